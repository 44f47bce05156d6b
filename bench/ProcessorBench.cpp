// processBlock of the built-in default patch through the plug-in processor: 64-sample blocks at
// 48 kHz with a held chord, without MIDI or with 16 controller messages a block, reported as times
// faster than real time.
#include <benchmark/benchmark.h>

#include "plugin/MorvaProcessor.h"

namespace
{
// 16 controller messages spread over every block, on controllers nothing learned.
juce::MidiBuffer controllerStream(int block)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 16; ++i)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 20 + i % 4, (i * 8) % 128), i * block / 16);
    return midi;
}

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
    juce::MidiBuffer controllers = controllerStream(block);
    juce::MidiBuffer& each = state.range(0) == 0 ? none : controllers;
    buffer.clear();
    processor.processBlock(buffer, chord);
    for (auto _ : state)
    {
        processor.processBlock(buffer, each); // the block only reads its MIDI
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[block - 1]);
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * block / rate;
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(ProcessorDefaultPatch)->Arg(0)->Arg(1)->ArgName("controllers")->Unit(benchmark::kMicrosecond);
