// The catalog's channel records against the engine: every type runs beside a four-channel source
// patched into no input, into each input alone and into all of its inputs, and every output's
// channel count must be the one its record gives.
#include "support/RackHarness.h"
#include "tools/modulereference/ChannelTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace kelto::morva;
using namespace kelto::morva::reference;

namespace
{
constexpr std::uint32_t sourceId = 1, moduleId = 2;
constexpr std::uint8_t sourceChannels = 4;

int knobVoices(ModuleType type)
{
    for (const auto& p : moduleSpec(type).parameters)
        if (p.id == "voices")
            return static_cast<int>(std::lround(p.defaultValue));
    return 0;
}

// Channels the record gives when the inputs in `patched` carry sourceChannels and the rest are unpatched.
int expectedChannels(ModuleType type, const PortSpec& output, std::uint64_t patched)
{
    switch (output.channels.rule)
    {
    case ChannelRule::everyInput:
    case ChannelRule::followsInputs:
    case ChannelRule::busCopy:
        return (recordInputs(type, output) & patched) != 0 ? sourceChannels : 1;
    case ChannelRule::fixedCount:
        return output.channels.count;
    case ChannelRule::voicesKnob:
        return knobVoices(type);
    case ChannelRule::mono:
    case ChannelRule::asWritten: // nothing is written: the source's gate stays low
        return 1;
    case ChannelRule::mixedDown:
        break;
    }
    return -1;
}

void checkPatched(ModuleType type, std::uint64_t patched)
{
    test::RackHarness rack;
    rack.add(sourceId, ModuleType::midiCv);
    rack.setParameter(sourceId, 0, sourceChannels); // VOICES
    rack.add(moduleId, type);
    const auto& spec = moduleSpec(type);
    std::uint32_t cable = 1;
    for (const auto& port : spec.ports)
        if (port.direction == portDirectionInput && (patched >> port.index & 1u) != 0)
            rack.connect(cable++, sourceId, 0, moduleId, port.index);
    rack.render(512);
    for (const auto& port : spec.ports)
    {
        if (port.direction == portDirectionOutput)
        {
            EXPECT_EQ(rack.output(moduleId, port.index).channelCount, expectedChannels(type, port, patched))
                << spec.id << " output " << port.id << " with inputs 0x" << std::hex << patched << " patched";
        }
    }
}
} // namespace

TEST(ReferenceChannels, EveryOutputCarriesTheChannelsItsRecordGives)
{
    for (const auto& spec : moduleCatalog())
    {
        std::uint64_t all = 0;
        checkPatched(spec.type, 0);
        for (const auto& port : spec.ports)
            if (port.direction == portDirectionInput)
            {
                all |= std::uint64_t { 1 } << port.index;
                checkPatched(spec.type, std::uint64_t { 1 } << port.index);
            }
        checkPatched(spec.type, all);
    }
}

TEST(ReferenceChannels, TextsNameTheRuleAndTheInputsALaneFollows)
{
    const auto port = [](ModuleType type, std::string_view id) -> const PortSpec& {
        for (const auto& p : moduleSpec(type).ports)
            if (p.id == id)
                return p;
        ADD_FAILURE() << id;
        return moduleSpec(type).ports.front();
    };
    const struct
    {
        ModuleType type;
        std::string_view port;
        std::string_view text;
    } cases[] = {
        { ModuleType::vco, "pitch", "poly" },
        { ModuleType::vco, "saw", "poly" },
        { ModuleType::vcf, "cutoffCv", "mono" },
        { ModuleType::edgeLantern, "riseB", "poly (from IN B, RESET)" },
        { ModuleType::edgeLantern, "reset", "poly" },
        { ModuleType::midiCv, "gate", "VOICES knob" },
        { ModuleType::matrixSequencer, "velocity", "16 channels" },
        { ModuleType::memoryTerrace, "cellA", "as written" },
        { ModuleType::memoryTerrace, "signal", "poly" },
        { ModuleType::memoryTerrace, "wrap", "mono" },
        { ModuleType::busBranch, "c2", "copy of its bus" },
        { ModuleType::noise, "white", "mono" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(channelText(c.type, port(c.type, c.port)), c.text) << c.port;
}
