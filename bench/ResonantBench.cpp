// Resonator engine speed: every model at polyphony 1 and 4, as the part alone (48 kHz, 24-sample
// blocks) and through the RESONANT BODY pool at a 44.1 kHz host rate. Counter x_realtime: seconds
// of audio rendered per second of processor time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engines/ResonantBodyPool.h"
#include "engines/resonant/Part.h"

namespace {

// Renders one second of audio per iteration, either straight from a resonator part in blocks or
// sample by sample through the pool. Both benchmarks take the model and the polyphony from the
// same argument grid and use matching patch values, so their results can be set side by side. Each
// strikes four times a second, and its position counter runs on across iterations, so the strum
// pattern does not restart.
constexpr size_t kBlock = 24;
// 48000 / 24 gives 2000 blocks, exactly one second with no remainder.
constexpr size_t kBlocksPerSecond = 48000 / kBlock;

void PartModelBench(benchmark::State& state) {
  const auto model = static_cast<resonant::PartModel>(state.range(0));
  const int polyphony = static_cast<int>(state.range(1));
  auto part = std::make_unique<resonant::Part>();
  std::vector<uint16_t> memory(32768);
  part->Init(memory.data());
  part->SetModel(model);
  part->SetPolyphony(polyphony);

  resonant::Patch patch{0.4f, 0.6f, 0.7f, 0.3f};
  resonant::PerformanceState performance{false, true, 0.0f, 48.0f, 0.0f, 3};
  std::vector<float> in(kBlock), out(kBlock), aux(kBlock);
  uint32_t noise = 1;
  size_t block = 0;
  for (auto _ : state) {
    for (size_t b = 0; b < kBlocksPerSecond; ++b, ++block) {
      // A strum every 250 ms walks through a few notes; a quiet noise input keeps the exciters busy.
      performance.strum = block % 500 == 0;
      // 500 blocks of 24 samples are 12000 samples, or 250 ms. The notes step through 48, 51, 54,
      // 57 and 60, then start over.
      if (performance.strum) performance.note = 48.0f + static_cast<float>((block / 500) % 5) * 3.0f;
      for (float& x : in) {
        // Unsigned arithmetic wraps, which keeps the generator repeatable from its seed of 1. The
        // shift leaves 23 bits, 0 to 8388607, which scale to just under 0.02 and shift down to
        // about -0.01 to 0.01.
        noise = noise * 1664525u + 1013904223u;
        x = static_cast<float>(noise >> 9) * (0.02f / 8388608.0f) - 0.01f;
      }
      part->Process(performance, patch, in.data(), out.data(), aux.data(), kBlock);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(aux.data());
  }
  // One iteration is 1.0 second of audio; the flag multiplies that by the iterations and divides
  // by the time, so 10 iterations in 0.5 s report 20.
  state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void PoolModelBench(benchmark::State& state) {
  const double rate = 44100.0;
  kelto::morva::ResonantBodyPool pool;
  pool.prepare(rate);
  pool.activate(1);
  kelto::morva::ResonantBodyControls c;
  c.note = 48.0f;
  c.structure = 0.4f;
  c.brightness = 0.6f;
  c.damping = 0.7f;
  c.position = 0.3f;
  c.level = 1.0f;
  c.model = static_cast<int32_t>(state.range(0));
  c.polyphony = static_cast<int32_t>(state.range(1));
  c.internalExciter = 1;
  const size_t samples = static_cast<size_t>(rate);
  size_t n = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    for (size_t i = 0; i < samples; ++i, ++n) {
      // 11025 samples are 250 ms at 44.1 kHz; the strum input stays at 0.5 for the first 100 of
      // them, about 2.3 ms, then returns to 0.
      c.strum = (n % 11025) < 100 ? 0.5f : 0.0f;
      std::array<float, 2> r = pool.process(1, c);
      sink += r[0] + r[1];
    }
    benchmark::DoNotOptimize(sink);
  }
  state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void ModelsAndPolyphony(benchmark::internal::Benchmark* b) {
  b->ArgNames({"model", "polyphony"});
  for (int model = 0; model < 6; ++model) {
    for (int polyphony : {1, 4}) b->Args({model, polyphony});
  }
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(PartModelBench)->Apply(ModelsAndPolyphony);
BENCHMARK(PoolModelBench)->Apply(ModelsAndPolyphony);
