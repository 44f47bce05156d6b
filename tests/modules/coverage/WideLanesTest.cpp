// The AVX2 build of the module processing and the slot loop (eight lanes a vector, four for some
// modules at two to four channels) gives the bits of the baseline build (four lanes): two racks, one on
// each build, take the same patch and MIDI and must hold the same outputs and meters after every block.
// Each type alone in the test-signal rig, with its knobs at their defaults and at random, while the
// channel count drops and comes back; and a rack of many types joined by random cables, where any
// difference would grow.
#include "engine/RackEngine.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

constexpr std::size_t blockSize = 32;

// A baseline rack and an AVX2 rack, driven alike; each rack's sound engines draw from its own random
// state.
class TwinRacks
{
public:
    explicit TwinRacks(int channels)
    {
        narrow_.engine().useWideLanes(false);
        both([&](RackHarness& rack) {
            std::uint32_t cableId = 1;
            test::buildSignalRig(rack, channels, cableId);
            test::feedRigTransport(rack, 1 << 14, 48000.0);
        });
    }

    template <typename Change>
    void both(Change&& change)
    {
        change(narrow_);
        change(wide_);
    }

    // The catalog ports of module `id` in one direction.
    std::vector<std::uint8_t> ports(std::uint32_t id, std::uint8_t direction) const
    {
        std::vector<std::uint8_t> found;
        const ModuleType type = narrow_.engine().slot(narrow_.engine().findModuleSlot(id)).type;
        for (const PortSpec& port : moduleSpec(type).ports)
            if (port.direction == direction)
                found.push_back(port.index);
        return found;
    }

    // Renders `blocks` blocks on both; the first output of `ids` that differs, or "".
    std::string runAndCompare(const std::vector<std::uint32_t>& ids, std::size_t blocks)
    {
        for (std::size_t b = 0; b < blocks; ++b)
        {
            both([&](RackHarness& rack) {
                test::queueRigMidi(rack, block_, blockSize);
                rack.renderBlock(blockSize);
            });
            ++block_;
            for (std::uint32_t id : ids)
                for (std::size_t port = 0; port < modulePortCount; ++port)
                {
                    const PolySignal& a = narrow_.output(id, port);
                    const PolySignal& w = wide_.output(id, port);
                    const float meterA = narrow_.engine().outputActivity(id, port);
                    const float meterW = wide_.engine().outputActivity(id, port);
                    if (a.channelCount != w.channelCount || std::memcmp(a.values.data(), w.values.data(), sizeof a.values) != 0
                        || std::memcmp(&meterA, &meterW, sizeof meterA) != 0)
                        return "module " + std::to_string(id) + " output " + std::to_string(port) + " at block " + std::to_string(b);
                }
            if (std::memcmp(narrow_.blockLeft(blockSize).data(), wide_.blockLeft(blockSize).data(), blockSize * sizeof(float)) != 0)
                return "host output at block " + std::to_string(b);
        }
        return {};
    }

private:
    RackHarness narrow_;
    RackHarness wide_;
    std::size_t block_ = 0;
};

float randomKnob(const ParameterSpec& parameter, std::uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    const float t = static_cast<float>(seed >> 8) / 16777216.0f;
    return parameter.minimum + t * (parameter.maximum - parameter.minimum);
}

class WideLanes : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (!cpuHasWideLanes())
            GTEST_SKIP() << "this build holds no AVX2 copy, or this CPU has no AVX2";
    }
};

TEST_P(WideLanes, EveryTypeAloneGivesTheBaselineBits)
{
    TwinRacks racks(GetParam());
    std::uint32_t id = test::rigFirstFreeId;
    std::uint32_t cableId = 100;
    std::uint32_t seed = 12345;
    for (const ModuleSpec& spec : moduleCatalog())
        for (bool randomKnobs : { false, true })
        {
            const std::uint32_t firstCable = cableId;
            std::vector<float> knobs;
            for (const ParameterSpec& parameter : spec.parameters)
                knobs.push_back(randomKnobs ? randomKnob(parameter, seed) : parameter.defaultValue);
            racks.both([&](RackHarness& rack) {
                cableId = firstCable;
                rack.add(id, spec.type);
                for (std::size_t p = 0; p < knobs.size(); ++p)
                    rack.setParameter(id, static_cast<std::uint8_t>(p), knobs[p]);
                test::patchFromRig(rack, id, spec.type, cableId);
            });
            // The rig's channels drop by three for a while: lanes past the count must hold still.
            std::string difference;
            for (int voices : { GetParam(), std::max(1, GetParam() - 3), GetParam() })
                if (difference.empty())
                {
                    racks.both([&](RackHarness& rack) { rack.setParameter(test::rigMidi, 0, static_cast<float>(voices)); });
                    difference = racks.runAndCompare({ id }, 15);
                }
            EXPECT_EQ(difference, "") << spec.id << (randomKnobs ? " with random knobs" : "");
            racks.both([&](RackHarness& rack) { rack.remove(id); });
            ++id;
        }
}

TEST_P(WideLanes, ARackOfRandomCablesGivesTheBaselineBits)
{
    TwinRacks racks(GetParam());
    std::vector<std::uint32_t> ids { test::rigMidi, test::rigLfo, test::rigVco, test::rigSlowLfo };
    std::uint32_t seed = 777u + static_cast<std::uint32_t>(GetParam());
    auto draw = [&](std::size_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::size_t>((seed >> 8) % n);
    };
    for (const ModuleSpec& spec : moduleCatalog())
    {
        if (spec.type == ModuleType::midiCv || spec.type == ModuleType::audioOutput || draw(2) == 0)
            continue;
        const std::uint32_t id = test::rigFirstFreeId + static_cast<std::uint32_t>(ids.size());
        racks.both([&](RackHarness& rack) { rack.add(id, spec.type); });
        ids.push_back(id);
    }
    for (std::uint32_t cableId = 100; cableId < 100 + 4 * ids.size();)
    {
        const std::uint32_t from = ids[draw(ids.size())];
        const std::uint32_t to = ids[draw(ids.size())];
        const std::vector<std::uint8_t> outs = racks.ports(from, portDirectionOutput);
        const std::vector<std::uint8_t> targets = racks.ports(to, portDirectionInput);
        if (outs.empty() || targets.empty())
            continue;
        const std::uint8_t output = outs[draw(outs.size())];
        const std::uint8_t input = targets[draw(targets.size())];
        racks.both([&](RackHarness& rack) { rack.connect(cableId, from, output, to, input); });
        ++cableId;
    }
    EXPECT_EQ(racks.runAndCompare(ids, 200), "");
}

INSTANTIATE_TEST_SUITE_P(Channels, WideLanes, ::testing::Values(1, 2, 3, 4, 5, 16),
                         [](const auto& info) { return std::to_string(info.param) + "ch"; });

} // namespace
} // namespace kelto::morva
