// processBlock of the built-in default patch with learned controllers: 64-sample blocks at 48 kHz,
// 16 controller messages a block on four controllers, each bound to `bindings / 4` knobs (0: none
// bound), reported as times faster than real time.
#include <benchmark/benchmark.h>

#include "plugin/MorvaProcessor.h"

namespace
{
void ProcessorLearnedControllers(benchmark::State& state)
{
    using namespace kelto::morva;
    juce::ScopedJuceInitialiser_GUI juce;
    MorvaProcessor processor;
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    processor.prepareToPlay(rate, block);
    const auto wanted = static_cast<std::size_t>(state.range(0));
    std::size_t bound = 0;
    for (const ModulePlacement& m : processor.patchSnapshot().modules)
        for (std::size_t p = 0; p < moduleSpec(m.type).parameters.size() && bound < wanted; ++p, ++bound)
            processor.learnMidiController({ m.id, static_cast<std::uint8_t>(p) }, 0,
                                          static_cast<std::uint8_t>(20 + bound % 4), MidiLearnScale::linear);
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 16; ++i)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 20 + i % 4, (i * 8) % 128), i * block / 16);
    buffer.clear();
    processor.processBlock(buffer, midi);
    for (auto _ : state)
    {
        processor.processBlock(buffer, midi); // the block only reads its MIDI
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[block - 1]);
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * block / rate;
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(ProcessorLearnedControllers)->Arg(0)->Arg(16)->ArgName("bindings")->Unit(benchmark::kMicrosecond);
