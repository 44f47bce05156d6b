// Every committed example, loaded as "Load patch..." loads a file and rendered for a few seconds at
// 48 kHz (with notes for those played from a keyboard, with a test signal at the host input for
// the one that processes it): it is heard, it never passes full scale and stays finite; one that
// needs notes or input is silent without them. The samples an example plays are loaded first, from
// the examples folder installed beside this test.
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "support/ExampleSamples.h"
#include "tools/examplepatches/ExamplePatches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

using namespace kelto::morva;
using namespace kelto::morva::examples;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int renderBlocks = 300; // 3.2 s
constexpr float audibleRms = 0.02f; // about -34 dBFS over the whole render
constexpr int waitingBlocks = 24;    // 0.26 s before the first note
constexpr float silentPeak = 0.001f; // -60 dBFS

struct Note
{
    int number;
    int onBlock;
    int offBlock;
};

// A chord held for a second, then a short line over it.
constexpr Note playedNotes[] = {
    { 48, 0, 90 }, { 55, 0, 90 }, { 60, 0, 90 }, { 64, 0, 90 },
    { 67, 110, 140 }, { 72, 150, 180 }, { 69, 190, 260 },
};

void addNotes(juce::MidiBuffer& midi, int block)
{
    for (const Note& n : playedNotes)
    {
        if (n.onBlock == block)
            midi.addEvent(juce::MidiMessage::noteOn(1, n.number, 0.8f), 0);
        if (n.offBlock == block)
            midi.addEvent(juce::MidiMessage::noteOff(1, n.number), 0);
    }
}

// Plucked tones at the host input: 220 Hz left, 330 Hz right, a new pluck every half second.
void fillInput(juce::AudioBuffer<float>& buffer, int block)
{
    for (int i = 0; i < blockSize; ++i)
    {
        const double t = static_cast<double>(block * blockSize + i) / sampleRate;
        const double pluck = std::exp(-6.0 * std::fmod(t, 0.5));
        buffer.setSample(0, i, static_cast<float>(0.5 * pluck * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
        buffer.setSample(1, i, static_cast<float>(0.5 * pluck * std::sin(2.0 * juce::MathConstants<double>::pi * 330.0 * t)));
    }
}

struct Level
{
    double sumSquares = 0.0;
    long samples = 0;
    float peak = 0.0f;
    bool finite = true;

    void measure(const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = buffer.getSample(channel, i);
                finite = finite && std::isfinite(v);
                peak = std::max(peak, std::abs(v));
                sumSquares += static_cast<double>(v) * v;
                ++samples;
            }
    }
    double rms() const { return std::sqrt(sumSquares / static_cast<double>(samples)); }
};

class ExampleSound : public ::testing::TestWithParam<std::size_t>
{
};
} // namespace

TEST_P(ExampleSound, IsHeardWithinFullScaleAndWaitsForWhatItNeeds)
{
    const ExamplePatch example = examplePatches().at(GetParam());
    const char* source = std::getenv("MORVA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const juce::File file = juce::File(source).getChildFile("examples").getChildFile(std::string(example.fileName));

    MorvaProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);
    ASSERT_EQ(loadPatchFile(processor, file), juce::String());
    ASSERT_TRUE(test::samplesLoaded(processor, example.patch));

    // Waiting for its notes or its input, an example that needs them is silent.
    juce::AudioBuffer<float> buffer(2, blockSize);
    Level waiting;
    for (int block = 0; block < waitingBlocks; ++block)
    {
        buffer.clear();
        juce::MidiBuffer none;
        processor.processBlock(buffer, none);
        waiting.measure(buffer);
    }
    EXPECT_TRUE(waiting.finite);
    EXPECT_LE(waiting.peak, 1.0f);
    if (example.play != ExamplePlay::byItself)
    {
        EXPECT_LT(waiting.peak, silentPeak) << "plays before its notes or input";
    }

    Level level;
    for (int block = 0; block < renderBlocks; ++block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (example.play == ExamplePlay::fromNotes)
            addNotes(midi, block);
        if (example.play == ExamplePlay::fromAudioInput)
            fillInput(buffer, block);
        processor.processBlock(buffer, midi);
        level.measure(buffer);
    }
    processor.releaseResources();

    EXPECT_TRUE(level.finite);
    EXPECT_LE(level.peak, 1.0f);
    EXPECT_GT(level.rms(), audibleRms);
}

INSTANTIATE_TEST_SUITE_P(EveryExample, ExampleSound, ::testing::Range<std::size_t>(0, examplePatches().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             std::string name(examplePatches().at(param.param).fileName);
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return "Example" + name;
                         });
