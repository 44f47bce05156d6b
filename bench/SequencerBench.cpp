// Cost of one MATRIX SEQUENCER sample with all sixteen tracks running: every step gated, ratchets,
// timing offsets, conditions and probabilities spread over the steps, a mix of step orders and
// divisions, and four slewed lanes. Driven through RackEngine::processModule; time per iteration is
// ns per module-sample. Variants: internal clock with swing, external clock input, host lock.
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

namespace kelto::morva
{
namespace
{

// Loads a sequencer module with a dense, repeatable pattern and times it one sample per iteration
// under three clock sources. The setup writes straight into the module's bank, found through its
// slot, and then sets the knobs; this all happens before the timed loop. Inside the loop only the
// clock differs: a pulse on the first input, a host position moved on by one sample, or nothing at
// all for the internal clock.
enum class Clocking { internal, external, host };

// Values come from the indices by modulo, so tracks and steps differ while every run gets the same
// pattern.
void busyPattern(SequencerPattern& p)
{
    for (std::size_t t = 0; t < sequencerTrackCount; ++t)
    {
        SequencerTrackSettings& s = p.tracks[t];
        s.start = static_cast<std::uint8_t>(t % 5);
        // Lengths run from 8 to 16 steps: track 0 gets 8, track 8 gets 16 and track 9 is back at
        // 8.
        s.length = static_cast<std::uint8_t>(8 + t % 9);
        s.division = static_cast<std::uint8_t>(1 + t % 3);
        s.direction = static_cast<std::uint8_t>(t % 4);
        s.cvLink = static_cast<std::uint8_t>(t & 1);
        for (std::size_t i = 0; i < sequencerStepCount; ++i)
        {
            SequencerStep& step = p.steps[t][i];
            step.gate = 1;
            step.note = static_cast<std::uint8_t>(36 + (t * 7 + i * 5) % 48);
            step.ratchet = static_cast<std::uint8_t>(1 + (i % 4));
            // The remainder is cast to int before 30 is taken off, since unsigned subtraction
            // would wrap below zero. Offsets stay within -30 to 30: step 0 gives -30, step 4 gives
            // 52 - 30 = 22.
            step.timingOffset = static_cast<std::int8_t>(static_cast<int>((i * 13) % 61) - 30);
            step.condition = static_cast<std::uint8_t>(i % 8);
            // Stays within 50 to 100, so no step is given zero probability; step 8 gives 50 + 56 %
            // 51 = 55.
            step.probability = static_cast<std::uint8_t>(50 + (i * 7) % 51);
            step.slide = static_cast<std::uint8_t>(i % 3 == 0 ? 1 : 0);
        }
    }
    for (std::size_t l = 0; l < sequencerLaneCount; ++l)
    {
        for (std::size_t i = 0; i < sequencerStepCount; ++i)
            p.laneValues[l][i] = static_cast<std::uint8_t>((i * 37 + l * 11) % 128);
        p.laneSlew[l] = 1;
        p.laneCurve[l] = static_cast<std::uint8_t>(l % 3);
        p.laneDirection[l] = static_cast<std::uint8_t>(l);
        p.laneDivision[l] = static_cast<std::uint8_t>(1 + l);
    }
}

void sequencerCost(benchmark::State& state, Clocking clocking)
{
    test::RackHarness rack { 48000.0 };
    rack.add(1, ModuleType::matrixSequencer);
    RackEngine& engine = rack.engine();
    const std::size_t slot = engine.findModuleSlot(1);
    SequencerBank& bank = engine.bank(engine.slot(slot).bankIndex);
    // Each pattern in the bank is filled, so the chain set up below meets a busy one wherever it
    // goes.
    for (SequencerPattern& p : bank.patterns)
        busyPattern(p);
    bank.chainEnabled = 1;
    bank.chainLength = 4;
    bank.fillMask = 0x00F0;
    rack.setParameter(1, 3, 0.3f); // swing
    rack.setParameter(1, 1, 180.0f);
    rack.setParameter(1, 5, 2.0f); // minor
    if (clocking == Clocking::host)
        rack.setParameter(1, 7, 1.0f);

    PortSignals in {};
    PortSignals out {};
    if (clocking == Clocking::external)
        in[0].connected = 1;
    double song = 0.0;
    std::size_t n = 0;
    for (auto _ : state)
    {
        // A 5.0 pulse 20 samples long every 400 samples, which is 120 pulses a second at 48 kHz.
        // It starts high on the first sample.
        if (clocking == Clocking::external)
            in[0].values[0] = (n % 400) < 20 ? 5.0f : 0.0f;
        else if (clocking == Clocking::host)
        {
            // One sample's share of a beat at 180 BPM: 3 beats a second over 48000 samples, so a
            // beat takes 16000 iterations. The step must match the tempo passed below, or position
            // and tempo would disagree.
            song += 180.0 / (60.0 * 48000.0);
            engine.setHostTransport(180.0, true, song, true);
        }
        engine.processModule(slot, in, out);
        benchmark::DoNotOptimize(out[0].values.data());
        ++n;
    }
    // Each iteration is 1/48000 s of audio, so 96000 iterations in 0.01 s report 200.
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 48000.0, benchmark::Counter::kIsRate);
}

void BM_MatrixSequencerInternal(benchmark::State& state) { sequencerCost(state, Clocking::internal); }
void BM_MatrixSequencerExternal(benchmark::State& state) { sequencerCost(state, Clocking::external); }
void BM_MatrixSequencerHost(benchmark::State& state) { sequencerCost(state, Clocking::host); }
BENCHMARK(BM_MatrixSequencerInternal)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MatrixSequencerExternal)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MatrixSequencerHost)->Unit(benchmark::kNanosecond);

} // namespace
} // namespace kelto::morva
