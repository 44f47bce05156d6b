// Granular texture engine: each playback mode in each quality (times real time at 32 kHz), and
// the two heaviest single steps against one 64-sample host block at 48 kHz: restoring GRAIN
// CITADEL's four banks (with the load of the selected one) and one spectral hop.
#include "engines/GrainCitadelPool.h"
#include "engines/grainfield/GranularProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

// About 1.333 ms. The of_64_block counters are shares of it, so a step of 133 us reads as about
// 0.1.
constexpr double blockSeconds = 64.0 / 48000.0;

// Owns the work memory together with the processor that receives pointers to it in Init. The
// processor is declared last and so destroyed first, while both buffers still exist.
struct Engine
{
    std::vector<std::byte> large = std::vector<std::byte>(grainfield::GranularProcessor::kLargeBufferBytes);
    std::vector<std::byte> small = std::vector<std::byte>(grainfield::GranularProcessor::kSmallBufferBytes);
    std::unique_ptr<grainfield::GranularProcessor> processor = std::make_unique<grainfield::GranularProcessor>();

    Engine(int mode, int quality)
    {
        processor->Init(large.data(), large.size(), small.data(), small.size());
        processor->set_playback_mode(static_cast<grainfield::PlaybackMode>(mode));
        processor->set_quality(quality);
        processor->Prepare();
        // A reference to the processor's own parameters, so the writes below need no setter call.
        grainfield::Parameters& p = *processor->mutable_parameters();
        p.position = 0.2f;
        p.size = 0.5f;
        p.pitch = 5.0f;
        p.density = 0.9f; // many grains
        p.texture = 0.8f;
        p.dryWet = 0.7f;
        p.spread = 0.5f;
        p.feedback = 0.3f;
        p.reverb = 0.4f;
    }
};

void modeAndQuality(benchmark::State& state)
{
    Engine e(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    grainfield::ShortFrame in[32];
    grainfield::ShortFrame out[32];
    std::uint32_t phase = 0;
    std::size_t frames = 0;
    for (auto _ : state)
    {
        for (auto& f : in)
        {
            // The unsigned sum wraps around, which makes a sawtooth of 91000000 / 2^32 * 32000,
            // about 678 Hz.
            phase += 91000000u;
            // The signed shift leaves -16384 to 16383, half of the 16-bit range, so the negated
            // right channel always fits. The first value is 694.
            const auto s = static_cast<std::int16_t>(static_cast<std::int32_t>(phase) >> 17);
            f = {s, static_cast<std::int16_t>(-s)};
        }
        // Both Prepare calls and the making of the input lie inside the timed loop.
        e.processor->Prepare();
        e.processor->Process(in, out, 32);
        e.processor->Prepare();
        benchmark::DoNotOptimize(out);
        frames += 32;
    }
    // Seconds of audio per second of measured time: 32 frames are 1 ms, so an iteration of 0.1 ms
    // reads as 10.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 32000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(modeAndQuality)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})->ArgNames({"mode", "quality"});

void restoreFourBanks(benchmark::State& state)
{
    auto pool = std::make_unique<kelto::morva::GrainCitadelPool>();
    pool->prepare(48000.0);
    pool->activate(5);
    std::array<float, 32> parameters{};
    parameters[5] = parameters[10] = parameters[8] = 1.0f;
    kelto::morva::GrainCitadelInputs inputs;
    // Feeds 0.1 s of a sine of about 382 Hz before the save is requested.
    for (int i = 0; i < 4800; ++i)
    {
        inputs.left = inputs.right = 3.0f * std::sin(0.05f * static_cast<float>(i));
        pool->process(5, parameters, inputs);
    }
    // The order matters: the request comes first, then one process call in which it can be carried
    // out, and only then are the banks read.
    pool->request(5, kelto::morva::GrainCitadelAction::save);
    pool->process(5, parameters, inputs);
    const auto snapshot = pool->banks(5, 0, 0);
    std::array<std::vector<std::uint32_t>, 4> banks;
    // The one saved bank fills all four places, so every restore hands over four banks of equal
    // size.
    for (auto& b : banks)
        b = snapshot->banks[0];
    std::uint64_t generation = 1;
    for (auto _ : state)
    {
        // The generation counts up, so no restore repeats the number of an earlier one.
        pool->restoreBanks(5, &banks, generation++);
        benchmark::DoNotOptimize(pool->process(5, parameters, inputs)); // loads the selected bank
    }
    // The inverted rate is the measured time over iterations * blockSeconds, the mean share of a
    // block.
    state.counters["of_64_block"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(restoreFourBanks)->Unit(benchmark::kMicrosecond);

void spectralHop(benchmark::State& state)
{
    const int quality = static_cast<int>(state.range(0));
    Engine e(3, quality);
    grainfield::ShortFrame in[32];
    grainfield::ShortFrame out[32];
    std::uint32_t phase = 0;
    auto feedHop = [&]() {
        // 32 blocks of 32 frames make 1024 frames, 32 ms at 32 kHz. Prepare is not called in
        // between, which leaves its work to the timed call.
        for (int b = 0; b < 32; ++b)
        {
            for (auto& f : in)
            {
                phase += 91000000u;
                const auto s = static_cast<std::int16_t>(static_cast<std::int32_t>(phase) >> 17);
                f = {s, s};
            }
            e.processor->Process(in, out, 32);
        }
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        feedHop();
        state.ResumeTiming();
        e.processor->Prepare(); // one frame per channel: two transforms and the frame transformation
    }
    state.counters["of_64_block"] = benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(spectralHop)->Arg(0)->Arg(1)->ArgName("quality")->Unit(benchmark::kMicrosecond);

} // namespace
