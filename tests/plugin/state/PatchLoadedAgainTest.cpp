// A patch loaded again plays the bits it played when first loaded into a new processor: the examples
// whose modules draw random numbers, loaded one after another into one processor as a file, through
// UNDO and REDO, and as a host state.
#include "StateFixtures.h"

#include "plugin/PatchFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocks = 188; // two seconds

const std::array<const char*, 3> examples { "05-pendulum-strings.kmmpatch", "07-granular-cloud.kmmpatch",
                                            "08-particle-loom-rain.kmmpatch" };

juce::File exampleFile(const std::string& name)
{
    const char* source = std::getenv("MORVA_SOURCE_DIR");
    return juce::File(source != nullptr ? source : "").getChildFile("examples").getChildFile(name);
}

// Both channels of two seconds, with a chord held from the first block for the examples that
// wait for notes.
std::vector<float> play(MorvaProcessor& processor)
{
    std::vector<float> bits;
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            for (const int note : { 48, 55, 60, 64 })
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        buffer.clear();
        processor.processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            bits.insert(bits.end(), buffer.getReadPointer(channel), buffer.getReadPointer(channel) + blockSize);
    }
    return bits;
}

struct FreshLoad
{
    std::vector<float> sound;
    juce::MemoryBlock state;
};

FreshLoad loadIntoNewProcessor(const std::string& name)
{
    MorvaProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);
    EXPECT_EQ(loadPatchFile(processor, exampleFile(name)), juce::String()) << name;
    FreshLoad fresh;
    processor.getStateInformation(fresh.state);
    fresh.sound = play(processor);
    float peak = 0.0f;
    for (const float v : fresh.sound)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.01f) << name << " is heard";
    return fresh;
}

TEST(PatchLoadedAgain, PlaysAsWhenFirstLoadedIntoANewProcessor)
{
    std::map<std::string, FreshLoad> fresh;
    for (const char* name : examples)
        fresh[name] = loadIntoNewProcessor(name);

    MorvaProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);
    const auto expectFresh = [&](const std::string& name, const char* how) {
        EXPECT_TRUE(play(processor) == fresh[name].sound) << name << " " << how;
    };
    for (const char* name : { examples[0], examples[1], examples[2], examples[0] })
    {
        ASSERT_EQ(loadPatchFile(processor, exampleFile(name)), juce::String()) << name;
        expectFresh(name, "loaded as a file");
    }
    ASSERT_TRUE(processor.undoProjectEdit());
    expectFresh(examples[2], "restored by UNDO");
    ASSERT_TRUE(processor.redoProjectEdit());
    expectFresh(examples[0], "restored by REDO");
    const juce::MemoryBlock& state = fresh[examples[1]].state;
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    expectFresh(examples[1], "restored as a host state");
}

} // namespace
} // namespace kelto::morva
