// The catalog's channel records against the engine: every type runs beside a four-channel source
// patched into no input, into each input alone and into all of its inputs, and every output's
// channel count must be the one its record gives.
#include "support/RackHarness.h"
#include "engine/catalog/reference/ChannelTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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
    case ChannelRule::firstChannel:
    case ChannelRule::displayed:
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

namespace
{
// Which voices of a two-voice saw sound: bit v for voice v.
constexpr unsigned noVoice = 0, firstVoice = 1, secondVoice = 2;

// Every output sample of module 2, and the rack's output, with `input` of its type fed by a
// two-voice saw (MIDI POLY CV, MORVA VCO, CURVE VCA) in which only the `sounding` voices sound.
std::vector<float> outputsFed(ModuleType type, std::uint8_t input, unsigned sounding)
{
    constexpr std::uint32_t vcoId = 3, vcaId = 4;
    constexpr std::uint8_t notes[2] = { 60, 67 };
    test::RackHarness rack;
    rack.add(sourceId, ModuleType::midiCv);
    rack.setParameter(sourceId, 0, 2); // VOICES
    rack.add(vcoId, ModuleType::vco);
    rack.add(vcaId, ModuleType::vca);
    rack.add(moduleId, type);
    rack.connect(1, sourceId, 0, vcoId, 0); // V/OCT
    rack.connect(2, sourceId, 1, vcaId, 1); // GATE into CV
    rack.connect(3, vcoId, 1, vcaId, 0);    // SAW
    rack.connect(4, vcaId, 0, moduleId, input);
    for (const std::uint8_t note : notes)
        rack.noteOn(note);
    for (unsigned v = 0; v < 2; ++v)
        if ((sounding >> v & 1u) == 0)
            rack.noteOff(notes[v]);
    std::vector<float> samples;
    for (int block = 0; block < 256; ++block)
    {
        rack.render(32, 32);
        for (const auto& port : moduleSpec(type).ports)
            if (port.direction == portDirectionOutput)
            {
                const PolySignal& out = rack.output(moduleId, port.index);
                samples.insert(samples.end(), out.values.begin(), out.values.begin() + out.channelCount);
            }
    }
    samples.insert(samples.end(), rack.left().begin(), rack.left().end());
    return samples;
}
} // namespace

// An audio input is marked as taking the first channel exactly when the second voice of a cable into
// it changes nothing that the module puts out, while the first voice does.
TEST(ReferenceChannels, FirstChannelMarksTheAudioInputsThatHearOneVoice)
{
    int marked = 0;
    for (const auto& spec : moduleCatalog())
        for (const auto& port : spec.ports)
        {
            if (port.direction != portDirectionInput || port.kind != SignalKind::audio)
                continue;
            SCOPED_TRACE(std::string(spec.id) + " " + std::string(port.id));
            const auto silent = outputsFed(spec.type, port.index, noVoice);
            const bool hearsFirst = outputsFed(spec.type, port.index, firstVoice) != silent;
            const bool hearsSecond = outputsFed(spec.type, port.index, secondVoice) != silent;
            if (port.channels.rule == ChannelRule::firstChannel)
            {
                ++marked;
                EXPECT_TRUE(hearsFirst);
                EXPECT_FALSE(hearsSecond);
            }
            else if (hearsFirst)
            {
                EXPECT_TRUE(hearsSecond) << "hears only the first channel, unmarked";
            }
        }
    EXPECT_GT(marked, 0);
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
        { ModuleType::velvetChoir, "left", "first channel" },
        { ModuleType::audioOutput, "right", "poly (mixed down)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(channelText(c.type, port(c.type, c.port)), c.text) << c.port;
}
