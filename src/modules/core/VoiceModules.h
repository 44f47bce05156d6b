// The voice types of the default patch: MORVA VCO, CASCADE VCF, ORBIT LFO and CONTOUR. One voice per
// polyphony channel; running state in per-type states.
#pragma once

#include "dsp/KnobKeys.h"
#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/ModuleRun.h"

#include <array>
#include <cstdint>
#include <limits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// MORVA VCO's phase per channel; its step per channel (and its width for the step corrections), kept
// with the pitch volts and sample period it was computed for; channel 0's frequency for the display;
// the raw sync input of the previous sample per channel.
struct MorvaVcoState
{
    alignas(16) std::array<double, polyChannelCount> phase {}; // [0, 1)
    alignas(16) std::array<float, polyChannelCount> volts {};
    alignas(16) std::array<float, polyChannelCount> step {};      // cycles per sample
    alignas(16) std::array<float, polyChannelCount> edgeWidth {}; // step limited for the step corrections
    alignas(16) std::array<float, polyChannelCount> previousSync {};
    float frequency = 0.0f; // Hz, channel 0
    float semitones = 0.0f; // coarse + fine, for which `tune` was computed
    float tune = 0.0f;      // semitones / 12 V
    float period = 0.0f;    // 0 = nothing computed yet
};
MORVA_MODULE_STATE(MorvaVcoState);

// ORBIT LFO's phase and raw reset input of the previous sample per channel, and per channel the rate
// CV exponent with the knob's rate scaled by it, kept for the knob in `rateKnob` (-1: none yet).
struct OrbitLfoState
{
    alignas(16) std::array<double, polyChannelCount> phase {}; // [0, 1)
    alignas(16) std::array<float, polyChannelCount> previousReset {};
    alignas(16) std::array<float, polyChannelCount> exponent {};
    alignas(16) std::array<float, polyChannelCount> scaledRate {};
    float rateKnob = -1.0f;
};
MORVA_MODULE_STATE(OrbitLfoState);

// CASCADE VCF response fields, written from channel 0 every sample for the filter monitor, and the
// per-channel integrator states.
struct CascadeVcfState
{
    float cutoff = 0.0f;    // Hz
    float resonance = 0.0f; // 1 / damping
    float drive = 0.0f;     // drive factor
    float sampleRate = 0.0f;
    std::uint8_t channels = 0;
    std::uint8_t valid = 0;
    float damping = 0.0f; // damping k the resonance figure was computed for (0 = none yet)
    // The knobs (cutoff, resonance, drive, CV depth) and rate the kept values below were worked out
    // for (rate 0: none yet): the highest cutoff, half the sample period and the input gain.
    KnobKeys<4> knobs {};
    double rate = 0.0;
    float maxCutoff = 0.0f;
    float halfPeriod = 0.0f;
    float inputGain = 0.0f; // 0.2 x the drive factor
    // Channel 0's cutoff, damping and integrator gains while both CVs are mono, with the CVs they were
    // computed from (NaN: none).
    float monoCutoffCv = std::numeric_limits<float>::quiet_NaN();
    float monoResonanceCv = 0.0f;
    std::array<float, 5> monoCoefficients {};
    // Per-channel cutoff and resonance CVs while one of them is poly, with the coefficients worked out
    // from them.
    alignas(16) std::array<float, polyChannelCount> polyCutoffCv {};
    alignas(16) std::array<float, polyChannelCount> polyResonanceCv {};
    alignas(16) std::array<std::array<float, polyChannelCount>, 5> polyCoefficients {};
    alignas(16) std::array<float, polyChannelCount> low {};  // low-pass integrator
    alignas(16) std::array<float, polyChannelCount> band {}; // band-pass integrator
};
MORVA_MODULE_STATE(CascadeVcfState);

// CONTOUR's running state per channel: level, stage and the previous gate and retrigger inputs, with
// the level bent by the curve it was computed for. Channel 0's stage and level are also left in the
// slot's first ChannelState for the envelope reading.
struct ContourState
{
    alignas(16) std::array<float, polyChannelCount> level {};  // 0..1
    alignas(16) std::array<float, polyChannelCount> shaped {}; // level bent by `curve`
    alignas(16) std::array<float, polyChannelCount> stage {};  // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    alignas(16) std::array<float, polyChannelCount> previousGate {};
    alignas(16) std::array<float, polyChannelCount> previousRetrigger {};
    float curve = 0.0f;
    // Attack step, decay and release coefficients, kept with the attack, decay and release knobs and
    // the sample period they came from.
    KnobKeys<4> rateKeys {};
    std::array<float, 3> rates {};
};
MORVA_MODULE_STATE(ContourState);

void processMorvaVco(ModuleContext& context) noexcept;
// Its run form (modules/ModuleRun.h): every module of the type.
void runMorvaVco(ModuleContext& context, const MonoRun& run) noexcept;
void processCascadeVcf(ModuleContext& context) noexcept;
// Run form (modules/ModuleRun.h).
void runCascadeVcf(ModuleContext& context, const MonoRun& run) noexcept;
void processOrbitLfo(ModuleContext& context) noexcept;
// ORBIT LFO's run form (modules/ModuleRun.h).
void runOrbitLfo(ModuleContext& context, const MonoRun& run) noexcept;
void processContour(ModuleContext& context) noexcept;
// Run form (modules/ModuleRun.h).
void runContour(ModuleContext& context, const MonoRun& run) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
