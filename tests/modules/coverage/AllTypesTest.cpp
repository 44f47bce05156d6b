// Every one of the module types, alone in a rack with test signals on all of its inputs, gives
// finite outputs within +-20 V on every declared output, holds no value past an output's channel count
// and leaves the outputs past its declared ones clear, at 1, 5 and 16 channels and at 44.1, 48 and 96 kHz. Types whose processing has not been built yet stay silent; they are listed below.
#include "engine/RackEngine.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/AllocationCounter.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// Types that produce no signal yet (their processing lands with other work, or they need a
// sample file to play). A listed type that now produces signal is reported so that the list can
// shrink; a type missing from the list that stays silent fails the test.
const std::set<ModuleType> silentForNow = {
    ModuleType::clipCell, // plays only loaded samples
    ModuleType::hitConstellation, // plays only loaded samples
    ModuleType::scope, // a display: it has no outputs
};

// What one type did in the rig: every output finite and within 20 V, no value past an output's channel
// count, nothing written past its declared outputs, and whether any was non-zero.
struct Coverage
{
    bool bounded = true;
    bool sounded = false;
    std::string fault;
};

// One rack per setting: the rig stays, each type is added alone after it, run, checked and removed.
class CoverageRack
{
public:
    CoverageRack(int channels, double sampleRate)
        : rack_(sampleRate)
        , blocks_(static_cast<std::size_t>(0.15 * sampleRate) / blockSize)
    {
        test::buildSignalRig(rack_, channels, cableId_);
        test::feedRigTransport(rack_, (moduleTypeCount + 1) * blocks_ * blockSize, sampleRate);
    }

    // extreme: -1 every parameter at its minimum, +1 at its maximum, 0 the defaults.
    Coverage run(ModuleType type, int extreme = 0)
    {
        const std::uint32_t id = nextId_++;
        rack_.add(id, type);
        const auto parameters = moduleSpec(type).parameters;
        for (std::size_t p = 0; p < parameters.size() && extreme != 0; ++p)
            rack_.setParameter(id, static_cast<std::uint8_t>(p), extreme < 0 ? parameters[p].minimum : parameters[p].maximum);
        test::patchFromRig(rack_, id, type, cableId_);
        Coverage result;
        const ModuleSpec& spec = moduleSpec(type);
        std::size_t width = type == ModuleType::audioOutput ? 2 : 0; // MAIN OUTPUT meters on outputs 0 and 1
        for (const PortSpec& port : spec.ports)
            if (port.direction == portDirectionOutput)
                width = std::max<std::size_t>(width, port.index + 1u);
        for (std::size_t block = 0; block < blocks_ && result.bounded; ++block)
        {
            test::queueRigMidi(rack_, blockCounter_++, blockSize);
            rack_.renderBlock(blockSize);
            for (float s : rack_.blockLeft(blockSize))
            {
                if (!std::isfinite(s))
                {
                    result.bounded = false;
                    result.fault = "host output not finite";
                }
                result.sounded = result.sounded || (type == ModuleType::audioOutput && s != 0.0f);
            }
            for (const PortSpec& port : spec.ports)
            {
                if (port.direction != portDirectionOutput)
                    continue;
                const PolySignal& signal = rack_.output(id, port.index);
                const std::size_t count = std::clamp<std::size_t>(signal.channelCount, 1, 16);
                for (std::size_t c = 0; c < count; ++c)
                {
                    const float v = signal.values[c];
                    if (!std::isfinite(v) || std::fabs(v) > 20.0f)
                    {
                        std::ostringstream text;
                        text << "output " << port.id << " channel " << c << " = " << v << " at block " << block;
                        result.bounded = false;
                        result.fault = text.str();
                        break;
                    }
                    if (v != 0.0f)
                        result.sounded = true;
                }
                for (std::size_t c = count; c < polyChannelCount && result.bounded; ++c)
                    if (signal.values[c] != 0.0f)
                    {
                        result.bounded = false;
                        result.fault = "output " + std::string(port.id) + " holds a value in channel " + std::to_string(c)
                            + " past its " + std::to_string(count) + " channels";
                    }
            }
            for (std::size_t o = width; o < modulePortCount && result.bounded; ++o)
                if (!(rack_.output(id, o) == PolySignal {}))
                {
                    result.bounded = false;
                    result.fault = "output " + std::to_string(o) + " past the declared outputs was written";
                }
        }
        rack_.remove(id);
        return result;
    }

private:
    static constexpr std::size_t blockSize = 16;
    RackHarness rack_;
    std::size_t blocks_;
    std::uint32_t cableId_ = 1;
    std::uint32_t nextId_ = test::rigFirstFreeId;
    std::size_t blockCounter_ = 0;
};

struct Setting
{
    int channels;
    double sampleRate;
};

class AllTypes : public ::testing::TestWithParam<Setting>
{
};

TEST_P(AllTypes, EveryTypeAloneGivesFiniteBoundedOutputsAndOnlyListedTypesStaySilent)
{
    const Setting setting = GetParam();
    std::ostringstream nowSounding;
    std::ostringstream silent;
    CoverageRack rack { setting.channels, setting.sampleRate };
    for (const ModuleSpec& spec : moduleCatalog())
    {
        const Coverage result = rack.run(spec.type);
        EXPECT_TRUE(result.bounded) << spec.name << ": " << result.fault;
        const bool listed = silentForNow.contains(spec.type);
        if (!result.sounded)
            silent << " " << spec.name << ";";
        if (!listed)
            EXPECT_TRUE(result.sounded) << spec.name << " stays silent but is not listed as silent for now";
        else if (result.sounded)
            nowSounding << " " << spec.name << ";";
    }
    ::testing::Test::RecordProperty("silentTypes", silent.str());
    std::cout << "[ note ] silent in this rig:" << silent.str() << "\n";
    if (!nowSounding.str().empty())
        std::cout << "[ note ] listed as silent for now but sounding (remove from the list):" << nowSounding.str() << "\n";
}

TEST_P(AllTypes, EveryTypeStaysFiniteAndBoundedWithItsParametersAtTheirExtremes)
{
    const Setting setting = GetParam();
    CoverageRack rack { setting.channels, setting.sampleRate };
    for (const ModuleSpec& spec : moduleCatalog())
        for (int extreme : { -1, 1 })
        {
            const Coverage result = rack.run(spec.type, extreme);
            EXPECT_TRUE(result.bounded) << spec.name << (extreme < 0 ? " at minimum: " : " at maximum: ") << result.fault;
        }
}

TEST(AllTypesRealtime, EveryTypeProcessesSixteenChannelsWithoutAllocating)
{
    RackHarness rack { 48000.0 };
    std::uint32_t cableId = 1;
    test::buildSignalRig(rack, 16, cableId);
    rack.renderBlock(64);
    std::vector<float> left(256), right(256), host(256, 0.25f);
    const RackMidiEvent events[] = {
        { 0, static_cast<std::uint8_t>(RackMidiEventKind::Start), 0, 0.0f, 0 },
        { 10, static_cast<std::uint8_t>(RackMidiEventKind::Clock), 0, 0.0f, 0 },
        { 20, static_cast<std::uint8_t>(RackMidiEventKind::ControlChange), 74, 0.7f, 0 },
        { 30, static_cast<std::uint8_t>(RackMidiEventKind::PitchBend), 0, -0.3f, 0 },
    };
    std::uint32_t id = test::rigFirstFreeId;
    for (const ModuleSpec& spec : moduleCatalog())
    {
        rack.add(id, spec.type);
        test::patchFromRig(rack, id, spec.type, cableId);
        rack.engine().process(left.data(), right.data(), 256, events, nullptr, {}, host.data(), host.data());
        test::AllocationCounter counter;
        for (int block = 0; block < 8; ++block)
            rack.engine().process(left.data(), right.data(), 256, events, nullptr, {}, host.data(), host.data());
        EXPECT_EQ(counter.allocations(), 0u) << spec.name;
        rack.remove(id++);
    }
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndRates, AllTypes,
                         ::testing::Values(Setting { 1, 44100.0 }, Setting { 5, 48000.0 }, Setting { 16, 44100.0 }, Setting { 1, 96000.0 },
                                           Setting { 16, 96000.0 }),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                             return std::to_string(info.param.channels) + "Channels"
                                 + std::to_string(static_cast<int>(info.param.sampleRate)) + "Hz";
                         });

} // namespace
} // namespace kelto::morva
