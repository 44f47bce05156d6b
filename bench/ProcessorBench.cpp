// processBlock of the built-in default patch through the plug-in processor: 64-sample blocks at
// 48 kHz with a held chord, without MIDI or with 16 controller messages a block, with those
// controllers learned by none or some of the knobs, and 1,024-sample blocks of 10,000 controller
// messages (more than a block keeps); reported as times faster than real time.
#include <benchmark/benchmark.h>

#include "plugin/MorvaProcessor.h"

namespace
{
using namespace kelto::morva;

constexpr double rate = 48000.0;
constexpr int block = 64;

// 16 controller messages spread over a block, on controllers 20..23.
juce::MidiBuffer controllerStream()
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 16; ++i)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 20 + i % 4, (i * 8) % 128), i * block / 16);
    return midi;
}

// 10,000 controller messages over a block of `frames`, on 16 channels and 8 controllers.
juce::MidiBuffer controllerFlood(int frames)
{
    constexpr int messages = 10000;
    juce::MidiBuffer midi;
    for (int i = 0; i < messages; ++i)
        midi.addEvent(juce::MidiMessage::controllerEvent(1 + i % 16, 20 + (i / 16) % 8, i % 128), i * frames / messages);
    return midi;
}

// Plays the chord's first block, then one timed block of `frames` with `midi` per iteration.
void playBlocks(benchmark::State& state, MorvaProcessor& processor, juce::MidiBuffer& midi, int frames = block)
{
    juce::AudioBuffer<float> buffer(2, frames);
    juce::MidiBuffer chord;
    for (int note : { 48, 55, 60, 64 })
        chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    buffer.clear();
    processor.processBlock(buffer, chord);
    for (auto _ : state)
    {
        processor.processBlock(buffer, midi); // the block only reads its MIDI
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[frames - 1]);
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * frames / rate;
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

void ProcessorDefaultPatch(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaProcessor processor;
    processor.prepareToPlay(rate, block);
    juce::MidiBuffer midi = state.range(0) == 0 ? juce::MidiBuffer() : controllerStream();
    playBlocks(state, processor, midi);
}

// The first `bindings` knobs of the patch learn controllers 20..23 in turn.
void ProcessorLearnedControllers(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaProcessor processor;
    processor.prepareToPlay(rate, block);
    const auto wanted = static_cast<std::size_t>(state.range(0));
    std::size_t bound = 0;
    for (const ModulePlacement& m : processor.patchSnapshot().modules)
        for (std::size_t p = 0; p < moduleSpec(m.type).parameters.size() && bound < wanted; ++p, ++bound)
            processor.learnMidiController({ m.id, static_cast<std::uint8_t>(p) }, 0,
                                          static_cast<std::uint8_t>(20 + bound % 4), MidiLearnScale::linear);
    juce::MidiBuffer midi = controllerStream();
    playBlocks(state, processor, midi);
}

void ProcessorControllerFlood(benchmark::State& state)
{
    constexpr int frames = 1024;
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaProcessor processor;
    processor.prepareToPlay(rate, frames);
    juce::MidiBuffer midi = controllerFlood(frames);
    playBlocks(state, processor, midi, frames);
}
} // namespace

BENCHMARK(ProcessorDefaultPatch)->Arg(0)->Arg(1)->ArgName("controllers")->Unit(benchmark::kMicrosecond);
BENCHMARK(ProcessorLearnedControllers)->Arg(16)->ArgName("bindings")->Unit(benchmark::kMicrosecond);
BENCHMARK(ProcessorControllerFlood)->Unit(benchmark::kMicrosecond);
