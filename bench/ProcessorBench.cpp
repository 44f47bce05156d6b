// processBlock of the built-in default patch through the plug-in processor: 64-sample blocks at
// 48 kHz with a held chord, reported as times faster than real time.
#include <benchmark/benchmark.h>

#include "plugin/MorvaProcessor.h"

namespace
{
void ProcessorDefaultPatch(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    kelto::morva::MorvaProcessor processor;
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    processor.prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer chord;
    for (int note : { 48, 55, 60, 64 })
        chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    juce::MidiBuffer none;
    buffer.clear();
    processor.processBlock(buffer, chord);
    for (auto _ : state)
    {
        processor.processBlock(buffer, none);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[block - 1]);
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * block / rate;
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(ProcessorDefaultPatch)->Unit(benchmark::kMicrosecond);
