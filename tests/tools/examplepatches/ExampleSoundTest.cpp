// Every committed example, loaded as "Load patch..." loads a file and rendered for a few seconds at
// 48 kHz (with notes for those played from a keyboard, with a test signal at the host input for
// the one that processes it): it is heard, it never passes full scale and stays finite, it carries
// no DC and its two channels are about as loud; one that needs notes or input is silent without them.
// Every one played from notes sounds each note of a held chord, unless its description says that it
// plays one voice. The samples an example plays are loaded first, from the examples folder beside this test.
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "support/ExampleSamples.h"
#include "support/ModuleRig.h"
#include "tools/examplepatches/ExamplePatches.h"
#include "tools/examplepatches/ExampleTestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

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
constexpr double largestDc = 0.01;
constexpr double largestImbalanceDb = 6.0;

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
    std::array<double, 2> sum {};
    std::array<double, 2> sumSquares {};
    long frames = 0;
    float peak = 0.0f;
    bool finite = true;

    void measure(const juce::AudioBuffer<float>& buffer)
    {
        for (std::size_t channel = 0; channel < sum.size(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = buffer.getSample(static_cast<int>(channel), i);
                finite = finite && std::isfinite(v);
                peak = std::max(peak, std::abs(v));
                sum[channel] += v;
                sumSquares[channel] += static_cast<double>(v) * v;
            }
        frames += buffer.getNumSamples();
    }
    double rms() const { return std::sqrt((sumSquares[0] + sumSquares[1]) / static_cast<double>(2 * frames)); }
    double dc(std::size_t channel) const { return sum[channel] / static_cast<double>(frames); }
    double leftOverRightDb() const { return 10.0 * std::log10(sumSquares[0] / sumSquares[1]); }
};

// The committed file of the example loaded into the processor, its samples with it.
void loadCommitted(MorvaProcessor& processor, const ExamplePatch& example)
{
    const char* source = std::getenv("MORVA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const juce::File file = juce::File(source).getChildFile("examples").getChildFile(std::string(example.fileName));
    processor.prepareToPlay(sampleRate, blockSize);
    ASSERT_EQ(loadPatchFile(processor, file), juce::String());
    ASSERT_TRUE(test::samplesLoaded(processor, example.patch));
}

bool saysOneVoice(const PatchGuide& guide)
{
    return guide.route.find("one voice") != std::string::npos || guide.tips[0].find("one voice") != std::string::npos;
}

// The chord C4 E4 G4, held from the first block; its partials are read once every note has begun.
constexpr int chordNotes[] = { 60, 64, 67 };
constexpr int chordBlocks = 200;               // 2.1 s
constexpr std::size_t chordFromSample = 14400; // 0.3 s
constexpr std::size_t chordWindow = 65536;     // 1.37 s
constexpr double partialBand = 0.01;           // the partial is the strongest bin within 1 % of the note
constexpr double largestChordSpreadDb = 12.0;

double noteFrequency(int note)
{
    return 440.0 * std::exp2((note - 69) / 12.0);
}

// Strongest bin of a spectrum of chordWindow samples within the band about f.
double partialAt(const std::vector<double>& spectrum, double f)
{
    const double binHz = sampleRate / static_cast<double>(chordWindow);
    const auto first = static_cast<std::size_t>(f * (1.0 - partialBand) / binHz);
    const auto last = static_cast<std::size_t>(f * (1.0 + partialBand) / binHz) + 1;
    return *std::max_element(spectrum.begin() + static_cast<std::ptrdiff_t>(first),
                             spectrum.begin() + static_cast<std::ptrdiff_t>(last));
}

class ExampleSound : public ::testing::TestWithParam<std::size_t>
{
};
} // namespace

TEST_P(ExampleSound, IsHeardWithinFullScaleAndWaitsForWhatItNeeds)
{
    const ExamplePatch example = examplePatches().at(GetParam());
    MorvaProcessor processor;
    loadCommitted(processor, example);
    if (HasFatalFailure())
        return;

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
    if (example.play != PatchPlay::byItself)
    {
        EXPECT_LT(waiting.peak, silentPeak) << "plays before its notes or input";
    }

    Level level;
    for (int block = 0; block < renderBlocks; ++block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (example.play == PatchPlay::fromNotes)
            addNotes(midi, block);
        if (example.play == PatchPlay::fromAudioInput)
            fillInput(buffer, block);
        processor.processBlock(buffer, midi);
        level.measure(buffer);
    }
    processor.releaseResources();

    EXPECT_TRUE(level.finite);
    EXPECT_LE(level.peak, 1.0f);
    EXPECT_GT(level.rms(), audibleRms);
    for (std::size_t channel = 0; channel < level.sum.size(); ++channel)
        EXPECT_LE(std::abs(level.dc(channel)), largestDc) << "DC on channel " << channel;
    EXPECT_LE(std::abs(level.leftOverRightDb()), largestImbalanceDb) << "left over right in dB";
}

TEST_P(ExampleSound, SoundsEveryNoteOfAChordUnlessItPlaysOneVoice)
{
    const ExamplePatch example = examplePatches().at(GetParam());
    if (example.play != PatchPlay::fromNotes || saysOneVoice(example.patch.guide))
        GTEST_SKIP() << "not played from notes, or one voice";
    MorvaProcessor processor;
    loadCommitted(processor, example);
    if (HasFatalFailure())
        return;

    std::array<std::vector<float>, 2> sound;
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int block = 0; block < chordBlocks; ++block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        if (block == 0)
            for (const int note : chordNotes)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        processor.processBlock(buffer, midi);
        for (std::size_t channel = 0; channel < sound.size(); ++channel)
            sound[channel].insert(sound[channel].end(), buffer.getReadPointer(static_cast<int>(channel)),
                                  buffer.getReadPointer(static_cast<int>(channel)) + blockSize);
    }
    processor.releaseResources();

    std::array<double, std::size(chordNotes)> partialDb {};
    for (std::size_t channel = 0; channel < sound.size(); ++channel)
    {
        const std::vector<float> window(sound[channel].begin() + chordFromSample,
                                        sound[channel].begin() + chordFromSample + chordWindow);
        const std::vector<double> spectrum = test::magnitudeSpectrum(window);
        for (std::size_t k = 0; k < partialDb.size(); ++k)
            partialDb[k] += std::pow(partialAt(spectrum, noteFrequency(chordNotes[k])), 2.0);
    }
    for (double& p : partialDb)
        p = 10.0 * std::log10(std::max(p, 1e-30));
    const double loudest = *std::max_element(partialDb.begin(), partialDb.end());
    for (std::size_t k = 0; k < partialDb.size(); ++k)
        EXPECT_GE(partialDb[k], loudest - largestChordSpreadDb)
            << "note " << chordNotes[k] << " lies " << loudest - partialDb[k] << " dB below the loudest partial";
}

INSTANTIATE_TEST_SUITE_P(EveryExample, ExampleSound, ::testing::Range<std::size_t>(0, examplePatches().size()),
                         exampleTestName);
