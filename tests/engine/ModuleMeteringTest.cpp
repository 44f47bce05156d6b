// Metering module by module: a module nobody shows goes unmetered while the others stay metered.
// Each case runs beside a twin rack that meters everything: the sound is the same bit for bit, the
// metered modules' meters are the twin's, and an unmetered module's never read above the twin's nor
// below its own block-end values; metered again, it reads the twin's level from its first block.
#include "engine/RackEngine.h"
#include "support/AllocationCounter.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kelto::morva
{
namespace
{

using test::RackHarness;
namespace patch = test::defaultPatch;

constexpr std::array<std::uint32_t, 8> defaultModules { patch::midiCv, patch::vco,     patch::vcf, patch::vca,
                                                        patch::mainOutput, patch::contour, patch::lfo, patch::mixer };
constexpr std::size_t blockSize = 256;

// The meter that an output's block-end values alone give: 0.1 x the largest |value|, within 0..1.
float blockEndLevel(const PolySignal& signal)
{
    float peak = 0.0f;
    for (std::size_t c = 0; c < signal.channelCount; ++c)
        peak = std::max(peak, std::abs(signal.values[c]));
    return std::clamp(0.1f * peak, 0.0f, 1.0f);
}

// The default patch playing a chord that comes and goes, beside its twin that meters every module.
struct TwinRacks
{
    RackHarness rack { 48000.0 };
    RackHarness twin { 48000.0 };

    TwinRacks()
    {
        rack.buildDefaultPatch();
        twin.buildDefaultPatch();
    }

    void play(std::size_t block)
    {
        for (RackHarness* r : { &rack, &twin })
            for (const std::uint8_t note : { 48, 55, 64 })
            {
                if (block % 6 == 0)
                    r->noteOn(note, 0.9f, 17 * (note % 5));
                if (block % 6 == 3)
                    r->noteOff(note, 101);
            }
    }

    void renderBoth()
    {
        rack.renderBlock(blockSize);
        twin.renderBlock(blockSize);
    }

    static std::size_t outputCount(std::uint32_t id, const RackEngine& engine)
    {
        const ModuleSlot& slot = engine.slot(engine.findModuleSlot(id));
        std::size_t count = 0;
        for (const PortSpec& port : moduleSpec(slot.type).ports)
            count = port.direction == portDirectionOutput ? std::max<std::size_t>(count, port.index + 1) : count;
        return slot.type == ModuleType::audioOutput ? 2 : count; // MAIN OUTPUT meters its two inputs
    }

    // Renders `blocks` blocks with the metering that `metered` gives each block and module; checks the
    // sound and every meter against the twin.
    void runAndCompare(std::size_t blocks, const std::function<bool(std::size_t, std::uint32_t)>& metered)
    {
        std::array<bool, defaultModules.size()> meteredThroughout {};
        meteredThroughout.fill(true);
        for (std::size_t b = 0; b < blocks; ++b)
        {
            for (std::size_t m = 0; m < defaultModules.size(); ++m)
            {
                const bool on = metered(b, defaultModules[m]);
                rack.engine().setModuleMetered(defaultModules[m], on);
                ASSERT_EQ(rack.engine().moduleMetered(defaultModules[m]), on);
                meteredThroughout[m] = meteredThroughout[m] && on;
            }
            play(b);
            renderBoth();
            const auto ours = rack.blockLeft(blockSize);
            const auto theirs = twin.blockLeft(blockSize);
            for (std::size_t i = 0; i < blockSize; ++i)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(ours[i]), std::bit_cast<std::uint32_t>(theirs[i]))
                    << "block " << b << ", sample " << i;
            for (std::size_t m = 0; m < defaultModules.size(); ++m)
            {
                const std::uint32_t id = defaultModules[m];
                for (std::size_t port = 0; port < outputCount(id, rack.engine()); ++port)
                {
                    const float meter = rack.engine().outputActivity(id, port);
                    const float full = twin.engine().outputActivity(id, port);
                    const std::string where = "block " + std::to_string(b) + ", module " + std::to_string(id)
                                              + ", output " + std::to_string(port);
                    ASSERT_EQ(rack.engine().outputReading(id, port).value, twin.engine().outputReading(id, port).value)
                        << where;
                    if (meteredThroughout[m])
                    {
                        ASSERT_EQ(meter, full) << where;
                    }
                    ASSERT_LE(meter, full) << where << ": no level the output did not reach";
                    ASSERT_GE(meter, blockEndLevel(rack.output(id, port))) << where << ": no false zero";
                }
            }
        }
    }
};

class ModuleMetering : public ::testing::Test, protected TwinRacks
{
};

TEST(ModuleMeteringMixes, EverySoundsTheSameAndMeteredModulesReadAsIfAllWereMetered)
{
    struct Mix
    {
        const char* name;
        std::function<bool(std::size_t, std::uint32_t)> metered;
    };
    const std::array<Mix, 4> mixes { {
        { "none", [](std::size_t, std::uint32_t) { return false; } },
        { "half", [](std::size_t, std::uint32_t id) { return id % 2 == 0; } },
        { "one in turn", [](std::size_t b, std::uint32_t id) { return id != 1 + b % defaultModules.size(); } },
        { "changing every block", [](std::size_t b, std::uint32_t id) { return (b * 5 + id * 3) % 7 < 3; } },
    } };
    for (const Mix& mix : mixes)
    {
        SCOPED_TRACE(mix.name);
        TwinRacks racks;
        racks.runAndCompare(40, mix.metered);
    }
}

// A trigger inside the block that has fallen again by its end: unmetered, the meter misses it; metered
// again, the first block with a trigger reads it in full, as the twin does.
TEST_F(ModuleMetering, AModuleMeteredAgainReadsItsFullLevelFromTheFirstBlock)
{
    const auto pulse = [this](std::size_t b) {
        if (b % 4 == 1)
            for (RackHarness* r : { &rack, &twin })
            {
                r->noteOn(60, 1.0f, 20);
                r->noteOff(60, 60);
            }
    };
    for (std::size_t b = 0; b < 16; ++b)
    {
        const bool metered = b < 4 || b >= 9;
        rack.engine().setModuleMetered(patch::midiCv, metered);
        pulse(b);
        renderBoth();
        const float gate = rack.engine().outputActivity(patch::midiCv, 1);
        const float full = twin.engine().outputActivity(patch::midiCv, 1);
        if (metered)
            EXPECT_EQ(gate, full) << b;
        else if (b >= 5)
            EXPECT_LT(gate, full) << b << ": the block ends showed no trigger";
        else
            EXPECT_EQ(gate, full) << b << ": the level it had goes on decaying";
        EXPECT_EQ(rack.engine().outputActivity(patch::vco, 0), twin.engine().outputActivity(patch::vco, 0)) << b;
    }
    EXPECT_EQ(rack.engine().outputActivity(patch::midiCv, 1), twin.engine().outputActivity(patch::midiCv, 1));
}

TEST_F(ModuleMetering, SwitchingMeteringOnMetersEveryModuleAgainAndUnknownModulesStayMetered)
{
    rack.engine().setModuleMetered(patch::vco, false);
    rack.engine().setModuleMetered(99, false);
    rack.engine().setModuleMetered(0, false);
    EXPECT_FALSE(rack.engine().moduleMetered(patch::vco));
    EXPECT_TRUE(rack.engine().moduleMetered(99));
    EXPECT_TRUE(rack.engine().moduleMetered(patch::lfo));
    rack.engine().setMetering(true);
    EXPECT_TRUE(rack.engine().moduleMetered(patch::vco));

    // A module that takes the slot of an unmetered one is metered.
    rack.engine().setModuleMetered(patch::mixer, false);
    rack.remove(patch::mixer);
    rack.add(20, ModuleType::lfo);
    twin.remove(patch::mixer);
    twin.add(20, ModuleType::lfo);
    renderBoth();
    EXPECT_TRUE(rack.engine().moduleMetered(20));
    EXPECT_GT(rack.engine().outputActivity(20, 0), 0.0f);
    EXPECT_EQ(rack.engine().outputActivity(20, 0), twin.engine().outputActivity(20, 0));
}

TEST_F(ModuleMetering, ProcessAllocatesNothingWhileModulesGoUnmeteredAndBack)
{
    const std::array<RackMidiEvent, 3> chord { { { 0, 0, 48, 0.9f, 0 }, { 5, 0, 55, 0.9f, 0 }, { 9, 0, 64, 0.9f, 0 } } };
    std::array<float, blockSize> left {};
    std::array<float, blockSize> right {};
    test::AllocationCounter counter;
    for (std::size_t b = 0; b < 40; ++b)
    {
        for (const std::uint32_t id : defaultModules)
            rack.engine().setModuleMetered(id, (b + id) % 3 != 0);
        const int n = b % 2 == 0 ? static_cast<int>(blockSize) : 1;
        rack.engine().process(left.data(), right.data(), n, b == 0 ? std::span(chord) : std::span<const RackMidiEvent>(),
                              nullptr, {}, nullptr, nullptr);
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_GT(rack.engine().outputActivity(patch::vca, 0), 0.0f) << "the chord plays";
}

} // namespace
} // namespace kelto::morva
