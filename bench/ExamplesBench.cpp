// The examples as a user plays them, through the plug-in processor: each loaded from its file in the
// examples folder installed beside the benchmark (with its samples) and played at 48 kHz in 256-sample blocks, with eight notes held
// for those played from notes and plucked tones at the host input for those that process it, after a
// second to settle. Reported as the share of one core it takes (counter core_percent: the process's
// CPU time over the played audio's duration).
#include "plugin/ExampleFolder.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "support/ExampleSamples.h"
#include "tools/examplepatches/ExamplePatches.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int settleBlocks = 188; // about a second
constexpr int heldNotes[] = { 48, 52, 55, 59, 60, 64, 67, 71 };
constexpr int inputFrames = 24000; // half a second, played over and over

// Plucked tones for the host input: 220 Hz left, 330 Hz right, struck at the start of the loop.
std::vector<float> pluckedTone(double hz)
{
    std::vector<float> tone(inputFrames);
    for (int i = 0; i < inputFrames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        tone[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::exp(-6.0 * t) * std::sin(2.0 * std::numbers::pi * hz * t));
    }
    return tone;
}

void playExample(benchmark::State& state, const examples::ExamplePatch& example)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaProcessor processor;
    processor.prepareToPlay(rate, block);
    const juce::File file = installedExamplesFolder().getChildFile(std::string(example.fileName));
    const juce::String failure = loadPatchFile(processor, file);
    if (failure.isNotEmpty() || !test::samplesLoaded(processor, example.patch))
    {
        state.SkipWithError(("not loaded: " + failure).toRawUTF8());
        return;
    }
    const bool input = example.play == PatchPlay::fromAudioInput;
    const std::vector<float> left = pluckedTone(220.0), right = pluckedTone(330.0);
    juce::AudioBuffer<float> buffer(2, block);
    int frame = 0;
    auto playBlock = [&](juce::MidiBuffer& midi) {
        buffer.clear();
        if (input)
        {
            buffer.copyFrom(0, 0, left.data() + frame, block);
            buffer.copyFrom(1, 0, right.data() + frame, block);
            frame = (frame + block) % (inputFrames - block);
        }
        processor.processBlock(buffer, midi);
    };
    juce::MidiBuffer midi;
    if (example.play == PatchPlay::fromNotes)
        for (int note : heldNotes)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    playBlock(midi);
    midi.clear();
    for (int b = 1; b < settleBlocks; ++b)
        playBlock(midi);
    const std::clock_t start = std::clock();
    for (auto _ : state)
    {
        playBlock(midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[block - 1]);
    }
    const double cpuSeconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    processor.releaseResources();
    const double audioSeconds = static_cast<double>(state.iterations()) * block / rate;
    state.counters["core_percent"] = 100.0 * cpuSeconds / audioSeconds;
}

const int registered = [] {
    static const std::vector<examples::ExamplePatch> all = examples::examplePatches();
    for (const examples::ExamplePatch& example : all)
    {
        const std::string file(example.fileName);
        benchmark::RegisterBenchmark(file.substr(0, file.find('.')).c_str(), playExample, example)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}();

} // namespace
} // namespace kelto::morva
