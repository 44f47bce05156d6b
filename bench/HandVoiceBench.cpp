// The speed limit of a voice: the default patch's work at each held note written by hand as plain C++
// (no engine, no dispatch), beside the rack's default patch, both at 48 kHz in 64-sample blocks with
// 1 to 16 voices; the counter ns_per_frame is the time per output frame. Each hand-written voice: a
// polyBLEP sawtooth, a four-pole ladder low-pass (four one-pole stages, resonance fed back through a
// rational tanh-like saturation) whose cutoff the shared LFO and the voice's envelope move, a
// linear-attack exponential-decay envelope on the cutoff and on a VCA of the CURVE VCA response; then
// the MAIN OUTPUT's level and soft clip on a stereo pair. The voices' loop is branch-free so that the
// compiler may run it on vector lanes.
#include "DefaultPatchBenchSupport.h"
#include "modules/ModuleContext.h"
#include "support/RackHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{

using namespace kelto::morva;

constexpr double rate = 48000.0;
constexpr std::size_t block = 64;

constexpr float period = static_cast<float>(1.0 / rate);
constexpr float pi = 3.14159265f;
constexpr float sawVolts = 5.0f * 0.8f;        // VCO level
constexpr float inputGain = 0.2f * 2.2f;       // CASCADE VCF's input gain at drive 0.15, per volt
constexpr float filterVolts = 5.0f;            // filter units to volts
constexpr float cutoffHz = 1800.0f;
constexpr float cvDepth = 0.35f;               // octaves per volt of cutoff CV
constexpr float lfoStep = 1.0f * period;       // 1 Hz
constexpr float lfoVolts = 5.0f;
constexpr float envelopeVolts = 2.0f;          // envelope's share of the cutoff CV at full level
constexpr float minCutoff = 10.0f;
constexpr float maxCutoff = static_cast<float>(0.42 * rate);
constexpr float feedback = 4.0f * 0.25f;       // resonance 0.25 of the ladder's 0..4
constexpr float attackStep = period / 0.02f;
constexpr float decayCoefficient = 6.0f * period / 0.2f;
constexpr float sustain = 0.72f;
constexpr float vcaResponse = 0.35f;
constexpr float outputGain = 0.2f * 0.8f;      // MAIN OUTPUT volts to full scale, times its level
constexpr float clipAmount = 0.2f;
constexpr float clipDrive = 1.0f + 4.0f * clipAmount;

// x limited to lo..hi by arithmetic alone (no branch, so the voices' loop stays one vector loop).
float limit(float x, float lo, float hi)
{
    return 0.5f * (lo + hi + std::fabs(x - lo) - std::fabs(x - hi));
}

// tanh-like: x (27 + x^2) / (27 + 9 x^2) on x limited to +-3, reaching +-1 there.
float saturate(float x)
{
    x = limit(x, -3.0f, 3.0f);
    return x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
}

// 2^x for x in (-64, 64): the whole part into the exponent bits, a cubic for the fraction.
float exp2Approx(float x)
{
    const int whole = static_cast<int>(x + 64.0f) - 64;
    const float f = x - static_cast<float>(whole);
    const float mantissa = 1.0f + f * (0.6951786f + f * (0.2262704f + f * 0.0781022f));
    return std::bit_cast<float>(std::bit_cast<std::int32_t>(mantissa) + whole * (1 << 23));
}

constexpr int maxVoices = 16;
using VoiceLanes = std::array<float, maxVoices>;

// The held voices, stepped together one sample at a time (so that independent voices overlap and may
// share vector lanes), with the patch's one LFO shared by them all.
struct HandVoiceBank
{
    int count;
    float lfoPhase = 0.0f;
    VoiceLanes step {}; // saw cycles per sample
    VoiceLanes inverseStep {}, phase {}, envelope {}, decaying {}, stage0 {}, stage1 {}, stage2 {}, stage3 {}, out {};

    explicit HandVoiceBank(int voices)
        : count(std::clamp(voices, 1, maxVoices))
    {
        for (int v = 0; v < count; ++v)
        {
            const float note = static_cast<float>(bench::heldNote(v));
            step[v] = middleCHz * std::exp2((note - 60.0f) / 12.0f) * period;
            inverseStep[v] = 1.0f / step[v];
        }
    }

    // One LFO sample (volts): sin(2 pi phase) = sin(pi x) ~ 4 x (1 - |x|) with x = 1 - 2 phase.
    float stepLfo()
    {
        lfoPhase += lfoStep;
        lfoPhase -= lfoPhase >= 1.0f ? 1.0f : 0.0f;
        const float x = 1.0f - 2.0f * lfoPhase;
        return lfoVolts * 4.0f * x * (1.0f - std::fabs(x));
    }

    // Writes `frames` samples of the voices' sum (volts) to mix.
    void render(float* mix, std::size_t frames)
    {
        for (std::size_t i = 0; i < frames; ++i)
        {
            const float lfo = stepLfo();
            for (int v = 0; v < count; ++v)
            {
                const float advanced = phase[v] + step[v];
                const float p = advanced - static_cast<float>(static_cast<int>(advanced));
                phase[v] = p;
                // The polyBLEP around the wrap: -(1 - u)^2 just after it, (1 + u)^2 just before it, u = offset / step.
                const float rise = 1.0f - limit(p * inverseStep[v], 0.0f, 1.0f);
                const float fall = 1.0f + limit((p - 1.0f) * inverseStep[v], -1.0f, 0.0f);
                const float saw = 2.0f * p - 1.0f + rise * rise - fall * fall;

                const float raised = envelope[v] + attackStep;
                const float attacked = limit(raised, 0.0f, 1.0f);
                const float decayed = envelope[v] + (sustain - envelope[v]) * decayCoefficient;
                const float level = attacked + (decayed - attacked) * decaying[v];
                decaying[v] = std::max(decaying[v], static_cast<float>(static_cast<int>(raised)));
                envelope[v] = level;

                const float cutoff =
                    limit(cutoffHz * exp2Approx(cvDepth * (lfo + envelopeVolts * level)), minCutoff, maxCutoff);
                const float w = 2.0f * pi * period * cutoff;
                const float g = w / (1.0f + w);
                stage0[v] += g * (saturate(inputGain * sawVolts * saw - feedback * stage3[v]) - stage0[v]);
                stage1[v] += g * (stage0[v] - stage1[v]);
                stage2[v] += g * (stage1[v] - stage2[v]);
                stage3[v] += g * (stage2[v] - stage3[v]);
                const float gain = (1.0f - vcaResponse) * level + vcaResponse * level * level;
                out[v] = filterVolts * stage3[v] * gain;
            }
            float sum = 0.0f;
            for (int v = 0; v < count; ++v)
                sum += out[v];
            mix[i] = sum;
        }
    }
};

// The MAIN OUTPUT stage: the voices' sum scaled by 1 / sqrt(voices) and its level, soft clipped.
void writeOutput(const float* mix, float* left, float* right, std::size_t frames, float norm)
{
    const float inverseClipNorm = 1.0f / saturate(clipDrive);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const float x = mix[i] * norm * outputGain;
        left[i] = right[i] = x + (saturate(x * clipDrive) * inverseClipNorm - x) * clipAmount;
    }
}

// Runs the benchmark loop over renderBlock (one block a step) and reports the time per output frame.
template <typename Render>
void timeFrames(benchmark::State& state, Render renderBlock)
{
    std::size_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        renderBlock();
        frames += block;
    }
    const double elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters["ns_per_frame"] = elapsed / static_cast<double>(std::max<std::size_t>(frames, 1));
}

void HandVoices(benchmark::State& state)
{
    HandVoiceBank voices(static_cast<int>(state.range(0)));
    const float norm = 1.0f / std::sqrt(static_cast<float>(voices.count));
    std::array<float, block> mix {}, left {}, right {};
    timeFrames(state, [&] {
        voices.render(mix.data(), block);
        writeOutput(mix.data(), left.data(), right.data(), block, norm);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(HandVoices)->RangeMultiplier(2)->Range(1, 16)->ArgName("voices");

// The rack's default patch as EngineBench's DefaultPatch runs it (AVX2 copy where the CPU has it), with
// the output meters on (as while the editor shows them) or off.
void engineVoices(benchmark::State& state, bool metered)
{
    test::RackHarness rack(rate);
    rack.engine().setMetering(metered);
    rack.buildDefaultPatch();
    bench::holdDefaultPatchNotes(rack, static_cast<int>(state.range(0)), block);
    timeFrames(state, [&] { rack.renderBlock(block); });
}
void EngineVoices(benchmark::State& state)
{
    engineVoices(state, true);
}
void EngineVoicesUnmetered(benchmark::State& state)
{
    engineVoices(state, false);
}
BENCHMARK(EngineVoices)->RangeMultiplier(2)->Range(1, 16)->ArgName("voices");
BENCHMARK(EngineVoicesUnmetered)->RangeMultiplier(2)->Range(1, 16)->ArgName("voices");

} // namespace
