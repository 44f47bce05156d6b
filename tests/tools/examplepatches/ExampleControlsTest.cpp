// Every example binds Rack Controls 1..N (four to eight) to knobs of its own modules at their
// positions, names each in its description, and leaves the knobs its scenes and macros move alone;
// loaded from its committed file, no knob moves, moving a Rack Control moves its knob, and the sound
// changes with it.
#include "engine/HostControlMapping.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "support/ExampleSamples.h"
#include "tools/examplepatches/ExamplePatches.h"
#include "tools/examplepatches/ExampleTestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace kelto::morva;
using namespace kelto::morva::examples;

namespace
{
constexpr std::size_t fewestControls = 4;
constexpr std::size_t mostControls = 8;
constexpr const char* controlsLead = " Rack Controls: ";

// Counts the bound slots from the first up to the first whose module is 0. A binding after a gap
// is not counted; the first test catches it by requiring module 0 in all remaining slots.
std::size_t boundControls(const PatchSnapshot& patch)
{
    std::size_t n = 0;
    while (n < patchHostControlCount && patch.hostControls[n].module != 0)
        ++n;
    return n;
}

// The names of "Rack Controls: 1 a, 2 b." at the end of a description, in order; empty when the
// sentence is missing or a number is not the next one.
std::vector<std::string> controlNames(const std::string& route)
{
    const std::size_t lead = route.find(controlsLead);
    if (lead == std::string::npos || route.back() != '.')
        return {};
    // Cuts off the lead and the final full stop: " Rack Controls: 1 Cut, 2 Res." leaves "1 Cut, 2
    // Res".
    const std::string list = route.substr(lead + std::string(controlsLead).size(),
                                          route.size() - 1 - lead - std::string(controlsLead).size());
    std::vector<std::string> names;
    // With <= a list ending in a separator gets one more turn, with an empty item, and is refused.
    // For "1 a, " the first item ends at 3, so at becomes 5, the list's size. Without a trailing
    // separator at ends up past the size and the loop stops.
    for (std::size_t at = 0; at <= list.size();)
    {
        const std::size_t end = std::min(list.find(", ", at), list.size());
        const std::string item = list.substr(at, end - at);
        const std::string number = std::to_string(names.size() + 1) + " ";
        // The item must begin with its own number and a space, and have something after them. "1
        // a, 3 b" fails at the second item, which has to start with "2 ".
        if (item.rfind(number, 0) != 0 || item.size() == number.size())
            return {};
        names.push_back(item.substr(number.size()));
        at = end + 2;
    }
    return names;
}

// The knob's position 0..1 on its range, geometric for a logarithmic range.
double knobPosition(const ParameterSpec& spec, float raw)
{
    // On a range of 20 to 20000 a raw value of 200 gives log(10) / log(1000), a third of the
    // travel. The minimum must be above zero here. The linear case below puts 2.5 on a range of 0
    // to 10 at 0.25.
    if (spec.logarithmic != 0)
        return std::log(raw / static_cast<double>(spec.minimum)) / std::log(spec.maximum / static_cast<double>(spec.minimum));
    return (raw - static_cast<double>(spec.minimum)) / (spec.maximum - static_cast<double>(spec.minimum));
}

bool movedByPerformance(const PatchWorkshopState& workshop, std::uint32_t module, std::uint8_t parameter)
{
    for (const PatchScene& scene : workshop.scenes)
        for (const auto& value : scene.values)
            if (value.module == module && value.parameter == parameter)
                return true;
    for (const auto& macro : workshop.macros)
        for (const PerformanceTarget& target : macro.targets)
            if (target.module == module && target.parameter == parameter)
                return true;
    return false;
}

juce::File committedFile(const ExamplePatch& example)
{
    // The tests that load files assert the variable first, so the empty fallback just keeps a null
    // pointer out of juce::File.
    const char* source = std::getenv("MORVA_SOURCE_DIR");
    return juce::File(source != nullptr ? source : "").getChildFile("examples").getChildFile(std::string(example.fileName));
}

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int soundBlocks = 375;  // 4 s
constexpr int releaseBlock = 120; // the chord's notes end at 1.3 s
constexpr int chord[] = { 48, 55, 60, 64 };
// -40 dB means that the difference has a hundredth of the first render's RMS level.
constexpr double smallestChangeDb = -40.0;

// Both channels of the example's first four seconds, with a chord for one played from notes and a
// tone at the input for one that processes it; the Rack Control slot at value first, when given.
std::vector<float> render(const ExamplePatch& example, std::optional<std::size_t> slot, float value)
{
    // A new processor for every render, so that no sounding voice or moved control carries over
    // from the one before.
    MorvaProcessor p;
    p.prepareToPlay(sampleRate, blockSize);
    // EXPECT rather than ASSERT, as gtest's ASSERT macros return without a value and this function
    // has to return the sound.
    EXPECT_EQ(loadPatchFile(p, committedFile(example)), juce::String());
    EXPECT_TRUE(test::samplesLoaded(p, example.patch));
    // Set after loading, because loading puts the controls at the patch's own values and would
    // undo the move.
    if (slot)
        p.getParameters()[static_cast<int>(*slot)]->setValue(value);
    std::vector<float> sound;
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int block = 0; block < soundBlocks; ++block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        for (const int note : chord)
            if (example.play == PatchPlay::fromNotes && (block == 0 || block == releaseBlock))
                midi.addEvent(block == 0 ? juce::MidiMessage::noteOn(1, note, 0.8f) : juce::MidiMessage::noteOff(1, note), 0);
        // The tone's phase comes from the sample's index in the whole render, so it runs on
        // without a click from block to block. The right input stays silent.
        if (example.play == PatchPlay::fromAudioInput)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(0, i, static_cast<float>(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0
                                                                        * (block * blockSize + i) / sampleRate)));
        p.processBlock(buffer, midi);
        // The result alternates 512 left samples with 512 right ones. Every render has this layout
        // and the same 384000 values, which lets changeDb compare them index by index.
        for (int c = 0; c < 2; ++c)
            sound.insert(sound.end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + blockSize);
    }
    return sound;
}

// The level of the difference of two renders over the first one's, in dB.
double changeDb(const std::vector<float>& from, const std::vector<float>& to)
{
    // Both renders must have the same length. The floor of 1e-30 keeps the logarithm finite:
    // identical renders whose summed squares are 100 give -320 dB, while a difference a tenth as
    // strong as the sound gives -20 dB.
    double power = 0.0, difference = 0.0;
    for (std::size_t i = 0; i < from.size(); ++i)
    {
        power += static_cast<double>(from[i]) * from[i];
        difference += (static_cast<double>(to[i]) - from[i]) * (static_cast<double>(to[i]) - from[i]);
    }
    return 10.0 * std::log10(std::max(difference, 1e-30) / std::max(power, 1e-30));
}

// The far end of the control's travel from where it stands.
float movedValue(float value)
{
    // The move covers at least half of the travel: 0.3 goes to 1, while 0.5 goes to 0.
    return value < 0.5f ? 1.0f : 0.0f;
}

float engineParameter(MorvaProcessor& p, std::uint32_t module, std::uint8_t parameter)
{
    // A module the engine does not hold yields NaN, which equals nothing, so the comparisons in
    // the test fail instead of passing by chance.
    const std::uint32_t slot = p.engine->findModuleSlot(module);
    return slot == noSlot ? std::numeric_limits<float>::quiet_NaN() : p.engine->slot(slot).parameters[parameter];
}
} // namespace

TEST(ExampleControls, EachBindsFourToEightOfItsKnobsAtTheirPositionsNamedInItsDescription)
{
    for (const ExamplePatch& example : examplePatches())
    {
        SCOPED_TRACE(std::string(example.fileName));
        const PatchSnapshot& patch = example.patch;
        const std::size_t bound = boundControls(patch);
        EXPECT_GE(bound, fewestControls);
        EXPECT_LE(bound, mostControls);
        for (std::size_t slot = bound; slot < patchHostControlCount; ++slot)
            EXPECT_EQ(patch.hostControls[slot].module, 0u) << "Rack Controls 1 to " << bound << " only; " << slot + 1;

        for (std::size_t slot = 0; slot < bound; ++slot)
        {
            SCOPED_TRACE("Rack Control " + std::to_string(slot + 1));
            const HostControlBinding& b = patch.hostControls[slot];
            const ModulePlacement* m = patch.findModule(b.module);
            // Asserted, not expected, because the lines below read through the pointer.
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->type, b.type);
            const ParameterSpec* spec = parameterSpec(b.type, b.parameter);
            ASSERT_NE(spec, nullptr);
            // The position is worked out here without hostControlToRaw and compared with a small
            // tolerance. The next check goes the other way, from control to knob, and has to match
            // exactly.
            EXPECT_NEAR(b.value, knobPosition(*spec, m->parameters[b.parameter]), 1e-6) << spec->label;
            EXPECT_EQ(hostControlToRaw(*spec, b.value), m->parameters[b.parameter]) << "the control puts the knob there";
            EXPECT_FALSE(movedByPerformance(patch.workshop, b.module, b.parameter))
                << spec->label << " is moved by a scene or a macro";
        }

        // A malformed sentence gives an empty list, which then differs from the bound count and
        // fails below.
        const std::vector<std::string> names = controlNames(patch.guide.route);
        EXPECT_EQ(names.size(), bound) << patch.guide.route;
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name used twice";
    }
}

TEST(ExampleControls, LoadingMovesNoKnobAndEachRackControlMovesItsKnob)
{
    ASSERT_NE(std::getenv("MORVA_SOURCE_DIR"), nullptr);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (const ExamplePatch& example : examplePatches())
    {
        SCOPED_TRACE(std::string(example.fileName));
        MorvaProcessor p;
        p.prepareToPlay(48000.0, buffer.getNumSamples());
        ASSERT_EQ(loadPatchFile(p, committedFile(example)), juce::String());
        buffer.clear();
        // The engine's parameters are read only after a block has run with the loaded patch, and
        // again after each moved control.
        p.processBlock(buffer, midi);

        const PatchSnapshot loaded = p.model.snapshot();
        // Modules are compared by index, so their order has to match too, and unequal counts must
        // end the test before the loop reads past an end.
        ASSERT_EQ(loaded.modules.size(), example.patch.modules.size());
        for (std::size_t i = 0; i < loaded.modules.size(); ++i)
            EXPECT_EQ(loaded.modules[i].parameters, example.patch.modules[i].parameters) << "module " << loaded.modules[i].id;

        const std::size_t bound = boundControls(example.patch);
        for (std::size_t slot = 0; slot < bound; ++slot)
        {
            SCOPED_TRACE("Rack Control " + std::to_string(slot + 1));
            const HostControlBinding& b = example.patch.hostControls[slot];
            const float knob = example.patch.findModule(b.module)->parameters[b.parameter];
            juce::AudioProcessorParameter& control = *p.getParameters()[static_cast<int>(slot)];
            EXPECT_EQ(control.getValue(), b.value);
            // Controls moved in earlier turns stay moved, so this also shows that none of them
            // touched this knob. Two controls bound to one knob would fail here.
            EXPECT_EQ(engineParameter(p, b.module, b.parameter), knob);

            const float moved = movedValue(b.value);
            control.setValue(moved);
            buffer.clear();
            p.processBlock(buffer, midi);
            const float expected = hostControlToRaw(*parameterSpec(b.type, b.parameter), moved);
            // Makes sure that the move asks for a different raw value; otherwise the last check
            // would pass with a control that does nothing.
            EXPECT_NE(expected, knob);
            EXPECT_FLOAT_EQ(engineParameter(p, b.module, b.parameter), expected);
        }
    }
}

// The parameter is an index into examplePatches(), so each example runs and reports as a test of
// its own.
class ExampleControlSound : public ::testing::TestWithParam<std::size_t>
{
};

TEST_P(ExampleControlSound, EachRackControlChangesIt)
{
    const ExamplePatch example = examplePatches().at(GetParam());
    ASSERT_NE(std::getenv("MORVA_SOURCE_DIR"), nullptr);
    // The reference render leaves every control where loading put it; without a slot the value
    // passed is ignored.
    const std::vector<float> standing = render(example, std::nullopt, 0.0f);
    for (std::size_t slot = 0; slot < boundControls(example.patch); ++slot)
    {
        // One control is moved per render, with the others as loaded, so a change in the sound
        // belongs to that control.
        const float moved = movedValue(example.patch.hostControls[slot].value);
        EXPECT_GT(changeDb(standing, render(example, slot, moved)), smallestChangeDb)
            << "Rack Control " << slot + 1 << " at " << moved;
    }
}

// Range leaves out its end, so the indexes run from 0 to one below the number of examples.
INSTANTIATE_TEST_SUITE_P(EveryExample, ExampleControlSound, ::testing::Range<std::size_t>(0, examplePatches().size()),
                         exampleTestName);
