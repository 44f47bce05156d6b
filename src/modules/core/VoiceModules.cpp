// MORVA VCO (band-limited saw and pulse by polynomial steps, sine, naive triangle), CASCADE VCF
// (trapezoidal state-variable filter with tanh input drive), ORBIT LFO and CONTOUR (linear attack,
// exponential decay and release). Pitch in V/oct with 0 V = middle C; outputs in volts.
#include "modules/core/VoiceModules.h"

#include "dsp/ChannelLanes.h"
#include "dsp/RationalTanh.h"
#include "dsp/SameBits.h"

#include "dsp/FastMath.h"
#include "dsp/MinMaxLanes.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/OscillatorMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/shared/RunLanes.h"
#include "modules/shared/TriggerLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum VcoIn { vcoPitch = 0, vcoFm = 1, vcoPwm = 2, vcoSync = 3 };
enum VcoOut { vcoSine = 0, vcoSaw = 1, vcoPulse = 2, vcoTriangle = 3 };
enum VcoParameter { vcoCoarse = 0, vcoFine = 1, vcoPulseWidth = 2, vcoFmDepth = 3, vcoLevel = 4 };
enum VcfIn { vcfAudio = 0, vcfCutoffCv = 1, vcfResonanceCv = 2 };
enum VcfOut { vcfLowpass = 0, vcfBandpass = 1, vcfHighpass = 2 };
enum VcfParameter { vcfCutoff = 0, vcfResonance = 1, vcfDrive = 2, vcfCvDepth = 3 };
enum LfoIn { lfoReset = 0, lfoRateCv = 1 };
enum LfoOut { lfoSine = 0, lfoTriangle = 1, lfoSquare = 2, lfoSaw = 3 };
enum LfoParameter { lfoRate = 0, lfoDepth = 1, lfoRateDepth = 2 };
enum ContourIn { contourGate = 0, contourRetrigger = 1 };
enum ContourOut { contourEnvelope = 0, contourInverse = 1 };
enum ContourParameter { contourAttack = 0, contourDecay = 1, contourSustain = 2, contourRelease = 3, contourCurve = 4 };
// CONTOUR stages as the lane values its state holds.
constexpr float stageIdle = 0.0f;
constexpr float stageAttack = 1.0f;
constexpr float stageDecay = 2.0f;
constexpr float stageSustain = 3.0f;
constexpr float stageRelease = 4.0f;

struct VcfKnobs
{
    float cutoff;
    float cvDepth;
    float resonance;
    float maxCutoff;
    float halfPeriod; // half the sample period: pi f / rate is 2 pi (f halfPeriod)
};

// The filter's cutoff (Hz), damping and trapezoidal integrator gains for one CV pair.
template <typename V>
struct VcfCoefficients
{
    V cutoff;
    V damping;
    V a1;
    V a2;
    V a3;
};

// sin and cos of 2 pi h, h in [0, 0.245]: a single channel evaluates both polynomials as two lanes of
// one vector (the bits of fast::sinCosTurns).
template <typename V>
fast::SineCosine<V> sinCosLanes(V h) noexcept
{
    return fast::sinCosTurns(h);
}
inline fast::SineCosine<float> sinCosLanes(float h) noexcept
{
    const float rest = 0.25f - h;
    const fast::QuadLanes p = fast::detail::sinQuarter(fast::QuadLanes { h, rest, rest, rest });
    return { p.get(0), p.get(1) };
}

// An integrator state: 0 when not finite, else limited to +-bound (fast::clampFiniteLanes; one channel takes
// the same steps in the low lane, without a branch, the same bits).
template <typename V>
V safeState(V x, float bound) noexcept
{
    return fast::clampFiniteLanes(x, bound);
}
inline float safeState(float x, float bound) noexcept
{
    using L = fast::Lanes<float>;
    return L::keep(x - x == 0.0f, L::min(L::max(x, -bound), bound));
}

// A cutoff limited to 10 Hz .. maxCutoff, as a maximum and a minimum (one instruction each): the
// engine's rates keep the highest cutoff above 10 Hz, and a non-number gives 10 Hz. A single channel's
// cutoff within the limits takes a predicted branch instead, off the sample's chain.
template <typename V>
V limitCutoff(V f, float maxCutoff) noexcept
{
    return fast::clampLanes(f, 10.0f, maxCutoff);
}
inline float limitCutoff(float f, float maxCutoff) noexcept
{
    if (f > 10.0f && f < maxCutoff) [[likely]]
        return f;
    return fast::clampLanes(f, 10.0f, maxCutoff);
}

// Inlined into a single channel's path, which uses its values at once. The knob's cutoff scales 2^n
// before the polynomial joins (fast::exp2Times): the CV reaches +-20 V and the depth +-1, so the
// product stays a normal float and keeps the bits of cutoff * exp2.
template <typename V>
[[gnu::always_inline]] inline VcfCoefficients<V> vcfCoefficients(V cutoffCv, V resonanceCv,
                                                                 const VcfKnobs& knobs) noexcept
{
    using L = fast::Lanes<V>;
    const V f = limitCutoff(fast::exp2Times(cutoffCv * V(knobs.cvDepth), V(knobs.cutoff)), knobs.maxCutoff);
    const V r = V(knobs.resonance) + V(0.05f) * resonanceCv;
    const V k = L::select(r < V(0.05f), V(1.9f), V(2.0f) * (V(1.0f) - L::select(r < V(0.99f), r, V(0.99f))));
    // With g = s / c: a1 = 1 / (1 + g (g + k)) = c^2 / (c^2 + s (s + k c)), a2 = g a1 = s c / (...) and
    // a3 = g a2 = s^2 / (...), so one division gives all three.
    const auto [s, c] = sinCosLanes(f * V(knobs.halfPeriod));
    const V inverse = fast::divideLanes(V(1.0f), c * c + s * (s + k * c));
    return { f, k, (c * c) * inverse, (s * c) * inverse, (s * s) * inverse };
}

// Channel 0's coefficients for mono CVs, worked out again only when a CV changes (checkKnobs forgets
// them when a knob or the rate does). The key is kept field by field: a copy through memory would be
// read back at once in wider loads, which stalls the sample. Inlined into both channel forms: a call
// would return the five values through memory.
[[gnu::always_inline]] inline VcfCoefficients<float> monoCoefficients(CascadeVcfState& state, float cutoffCv,
                                                                      float resonanceCv, const VcfKnobs& knobs) noexcept
{
    auto& kept = state.monoCoefficients;
    if (sameBits(cutoffCv, state.monoCutoffCv) && sameBits(resonanceCv, state.monoResonanceCv))
        return { kept[0], kept[1], kept[2], kept[3], kept[4] };
    const VcfCoefficients<float> k = vcfCoefficients(cutoffCv, resonanceCv, knobs);
    state.monoCutoffCv = cutoffCv;
    state.monoResonanceCv = resonanceCv;
    kept = { k.cutoff, k.damping, k.a1, k.a2, k.a3 };
    return k;
}

// The coefficients of channels c.. for poly CVs, kept per channel with the CVs they came from: a held
// CV needs no new ones.
template <typename V>
VcfCoefficients<V> polyCoefficients(CascadeVcfState& state, std::size_t c, V cutoffCv, V resonanceCv,
                                    const VcfKnobs& knobs, fast::LaneTag<V> tag) noexcept
{
    auto& kept = state.polyCoefficients;
    if (fast::sameLaneBits(cutoffCv, fast::load(&state.polyCutoffCv[c], tag))
        && fast::sameLaneBits(resonanceCv, fast::load(&state.polyResonanceCv[c], tag)))
        return { fast::load(&kept[0][c], tag), fast::load(&kept[1][c], tag), fast::load(&kept[2][c], tag),
                 fast::load(&kept[3][c], tag), fast::load(&kept[4][c], tag) };
    const VcfCoefficients<V> k = vcfCoefficients(cutoffCv, resonanceCv, knobs);
    fast::store(cutoffCv, &state.polyCutoffCv[c]);
    fast::store(resonanceCv, &state.polyResonanceCv[c]);
    fast::store(k.cutoff, &kept[0][c]);
    fast::store(k.damping, &kept[1][c]);
    fast::store(k.a1, &kept[2][c]);
    fast::store(k.a2, &kept[3][c]);
    fast::store(k.a3, &kept[4][c]);
    return k;
}

// Forgets the kept coefficients and works out the values kept with the knobs (rare: a knob or the
// rate changed).
[[gnu::noinline, gnu::cold]] void forgetCoefficients(CascadeVcfState& state, float drive, const RackEngine& engine) noexcept
{
    constexpr float none = std::numeric_limits<float>::quiet_NaN(); // matches no input
    state.monoCutoffCv = none;
    state.polyCutoffCv.fill(none);
    state.rate = engine.sampleRate();
    state.maxCutoff = static_cast<float>(0.42 * state.rate);
    state.halfPeriod = 0.5f * engine.samplePeriod();
    state.drive = 1.0f + 8.0f * drive;
    state.inputGain = 0.2f * state.drive;
    state.sampleRate = static_cast<float>(state.rate);
}

// Forgets the kept coefficients when a knob or the rate changes: the four knobs are one key group read
// from the slot, and the sample period follows the rate. Inlined: a call every sample would hold the
// sample's values through memory.
[[gnu::always_inline]] inline void checkKnobs(CascadeVcfState& state, const ModuleContext& x) noexcept
{
    static_assert(vcfCutoff == 0 && vcfResonance == 1 && vcfDrive == 2 && vcfCvDepth == 3);
    if (!state.knobs.keep(&x.slot.parameters[vcfCutoff]) || x.engine.sampleRate() != state.rate) [[unlikely]]
        forgetCoefficients(state, x.parameter(vcfDrive), x.engine);
}

// The knob's rate scaled by 2^exponent.
template <typename V>
V scaledRateOf(V exponent, float rateKnob) noexcept
{
    return V(rateKnob) * fast::exp2(exponent);
}

// ORBIT LFO's rate limits (Hz).
template <typename V>
V limitLfoRate(V rate) noexcept
{
    return fast::clampLanes(rate, 0.001f, 100.0f);
}

// Forgets every kept scaled rate when the knob moved.
inline void keepLfoRateKnob(OrbitLfoState& state, float rateKnob) noexcept
{
    if (!sameBits(rateKnob, state.rateKnob))
    {
        state.rateKnob = rateKnob;
        state.exponent.fill(std::numeric_limits<float>::quiet_NaN()); // matches no input
    }
}

// The knob's rate scaled by 2^exponent in channels c.., kept per channel with its exponent (all kept
// values forgotten when the knob moves): a held rate CV needs no new power.
template <typename V>
V scaledRate(OrbitLfoState& state, std::size_t c, V exponent, float rateKnob, fast::LaneTag<V> tag) noexcept
{
    keepLfoRateKnob(state, rateKnob);
    if (fast::sameLaneBits(exponent, fast::load(&state.exponent[c], tag)))
        return fast::load(&state.scaledRate[c], tag);
    const V scaled = scaledRateOf(exponent, state.rateKnob);
    fast::store(exponent, &state.exponent[c]);
    fast::store(scaled, &state.scaledRate[c]);
    return scaled;
}

// CONTOUR's level 0..1 bent by its curve: a power of 1 + 2 |curve| rising (curve > 0) or falling.
// Inlined: a call every moving sample would hold the sample's values and constants through memory.
template <typename V>
[[gnu::always_inline]] inline V shapeLanes(V level, float curve) noexcept
{
    const V x = fast::clampLanes(level, 0.0f, 1.0f);
    if (curve > 0.001f)
        return fast::pow(x, V(1.0f + 2.0f * curve));
    if (curve < -0.001f)
        return V(1.0f) - fast::pow(V(1.0f) - x, V(1.0f - 2.0f * curve));
    return x;
}

// Every channel's shaped level for a new curve (rare, so out of line).
[[gnu::noinline, gnu::cold]] void reshapeContour(ContourState& state, float curve) noexcept
{
    state.curve = curve;
    fast::forChannelLanes(polyChannelCount, [&](std::size_t c, auto tag) {
        fast::store(shapeLanes(fast::load(&state.level[c], tag), curve), &state.shaped[c]);
    });
}

// CONTOUR's attack step, decay and release coefficients (its kept rates) and sustain level.
struct ContourRates
{
    const std::array<float, 3>& kept;
    float sustain;
};

template <typename V>
struct ContourMove
{
    V stage;
    V level;
};

// One sample of CONTOUR's stages for lanes that all share the stage `shared`: only its step, with the
// bits of the per-lane choice below. Inlined: a run's sample loop would pass its level and rates
// through a call every sample.
template <typename V>
[[gnu::always_inline]] inline ContourMove<V> moveSharedStage(float shared, V stage, V level, const ContourRates& rates) noexcept
{
    using L = fast::Lanes<V>;
    const V sustain(rates.sustain);
    if (shared == stageAttack)
    {
        // The least of 1 and the climbed level, a non-number kept: the bits of selecting 1 at the top.
        const V climbed = level + V(rates.kept[0]);
        return { L::select(climbed >= V(1.0f), V(stageDecay), stage), L::min(V(1.0f), climbed) };
    }
    if (shared == stageDecay)
    {
        const V decayed = level + (sustain - level) * V(rates.kept[1]);
        return { L::select(absLanes(decayed - sustain) < V(0.0001f), V(stageSustain), stage), decayed };
    }
    if (shared == stageSustain)
        return { stage, sustain };
    if (shared == stageRelease)
    {
        const V released = level + (V(0.0f) - level) * V(rates.kept[2]);
        const auto silent = released < V(0.00001f);
        return { L::select(silent, V(stageIdle), stage), L::select(silent, V(0.0f), released) };
    }
    return { stage, level };
}

// One sample of CONTOUR's stages: a linear attack to 1, exponential decay to the sustain level and
// release to 0; a stage ends when its target is reached. Live lanes in one stage take only its step
// (spare lanes' moves are never kept), else each stage's test is used where it is made, so that few
// masks are held at once.
template <typename V, typename Group>
ContourMove<V> moveContour(V stage, V level, const ContourRates& rates, const Group& group) noexcept
{
    using L = fast::Lanes<V>;
    const float first = firstLane(stage);
    if (fast::allLive(stage == V(first), group))
        return moveSharedStage(first, stage, level, rates);
    const V sustain(rates.sustain);
    const auto attack = stage == V(stageAttack);
    const V climbed = level + V(rates.kept[0]);
    const auto top = climbed >= V(1.0f);
    V next = L::select(attack, L::min(V(1.0f), climbed), level);
    V nextStage = L::select(attack && top, V(stageDecay), stage);
    const auto decay = stage == V(stageDecay);
    const V decayed = level + (sustain - level) * V(rates.kept[1]);
    next = L::select(decay, decayed, next);
    nextStage = L::select(decay && absLanes(decayed - sustain) < V(0.0001f), V(stageSustain), nextStage);
    next = L::select(stage == V(stageSustain), sustain, next);
    const auto release = stage == V(stageRelease);
    const V released = level + (V(0.0f) - level) * V(rates.kept[2]);
    const auto silent = released < V(0.00001f);
    next = L::select(release, L::select(silent, V(0.0f), released), next);
    nextStage = L::select(release && silent, V(stageIdle), nextStage);
    return { nextStage, next };
}

// A single channel takes only its stage's step.
inline ContourMove<float> moveContour(float stage, float level, const ContourRates& rates, fast::WholeGroup) noexcept
{
    return moveSharedStage(stage, stage, level, rates);
}

// Whether v rises to 1 V from `previous`.
template <typename V>
auto risesToOne(V v, V previous) noexcept
{
    return v >= V(1.0f) && previous < V(1.0f);
}

// The stage a sample's edges leave: attack where the gate or retrigger rises (`start`), release where
// the gate falls below 1 V, else the stored one.
template <typename V, typename Mask>
V stageOnEdges(V stored, const Mask& start, V gate, V previousGate) noexcept
{
    using L = fast::Lanes<V>;
    const auto gateFall = gate < V(1.0f) && previousGate >= V(1.0f);
    return L::select(start, V(stageAttack), L::select(gateFall, V(stageRelease), stored));
}

// A channel resting at the sustain level or idle: a sample keeps its level, stage and shape.
template <typename V>
auto contourResting(V stage, V level, float sustain) noexcept
{
    return (stage == V(stageSustain) && level == V(sustain)) || stage == V(stageIdle);
}

// The kept rates for the knobs and sample period as they stand: three divisions, worked out again
// only when one of them changes.
inline const std::array<float, 3>& contourRates(ContourState& state, const ModuleContext& x, float period) noexcept
{
    const std::array<float, 4> key { x.parameter(contourAttack), x.parameter(contourDecay),
                                     x.parameter(contourRelease), period };
    if (!state.rateKeys.keep(key)) [[unlikely]]
        state.rates = { period / std::max(key[0], 0.001f), std::min(6.0f * period / std::max(key[1], 0.001f), 1.0f),
                        std::min(6.0f * period / std::max(key[2], 0.001f), 1.0f) };
    return state.rates;
}

// CONTOUR's envelope and inverse outputs (volts) of a shaped level.
template <typename V>
struct ContourOutputs
{
    V envelope;
    V inverse;
};
template <typename V>
ContourOutputs<V> contourOutputsOf(V shaped) noexcept
{
    return { V(10.0f) * shaped, V(10.0f) * (V(1.0f) - shaped) };
}

} // namespace

namespace
{
// The tune (semitones / 12 V) of the coarse and fine knobs, worked out again when they move; every
// channel's kept volts are forgotten when the sample period changes.
[[gnu::always_inline]] inline float vcoTune(MorvaVcoState& state, const ModuleContext& x) noexcept
{
    const float semitones = x.parameter(vcoCoarse) + x.parameter(vcoFine);
    if (!sameBits(semitones, state.semitones))
    {
        state.semitones = semitones;
        state.tune = semitones / 12.0f;
    }
    const float period = x.engine.samplePeriod();
    if (!sameBits(period, state.period))
    {
        state.period = period;
        state.volts.fill(std::numeric_limits<float>::quiet_NaN()); // matches no input
    }
    return state.tune;
}

// The pitch volts an FM input adds at its depth.
template <typename V>
V vcoFmPart(V fm, float fmDepth) noexcept
{
    return fm * V(fmDepth) * V(0.2f);
}

// The pulse width from the knob and a PWM input, 0.05..0.95.
template <typename V>
V vcoPulseWidthOf(V pwm, float pulseWidth) noexcept
{
    return fast::clampLanes(V(pulseWidth) + V(0.05f) * pwm, 0.05f, 0.95f);
}

// The frequency of pitch volts (Hz, 1 Hz .. maxFrequency), its step in cycles per sample and the step
// limited for the step corrections.
template <typename V>
struct VcoStep
{
    V frequency;
    V step;
    V edgeWidth;
};
template <typename V>
VcoStep<V> vcoStepOf(V volts, float maxFrequency, float period) noexcept
{
    // The limits as a maximum and a minimum: the engine's rates keep the highest above 1 Hz.
    const V f = fast::clampLanes(V(middleCHz) * fast::exp2(volts), 1.0f, maxFrequency);
    const V step = f * V(period);
    return { f, step, fast::clampLanes(step, 0.000001f, 0.5f) };
}

template <typename V>
struct VcoWaves
{
    V sine;
    V saw;
    V pulse;
    V triangle;
};

// The four waves at phases t, edge widths d and pulse widths w, scaled by the amplitude (volts).
template <typename V, typename Group>
[[gnu::always_inline]] inline VcoWaves<V> vcoWaves(V t, V d, V w, float amplitude, const Group& group) noexcept
{
    using L = fast::Lanes<V>;
    const V edge = osc::polyStepLanes(t, d, group);
    const V saw = (V(2.0f) * t - V(1.0f)) - edge;
    V t2 = t - w + V(1.0f);
    t2 = L::select(t2 >= V(1.0f), t2 - V(1.0f), t2);
    const V pulse = L::select(t < w, V(1.0f), V(-1.0f)) + edge - osc::polyStepLanes(t2, d, group);
    const V triangle = V(1.0f) - V(4.0f) * absLanes(t - V(0.5f));
    return { osc::sinPhase(t) * V(amplitude), saw * V(amplitude), pulse * V(amplitude), triangle * V(amplitude) };
}

template <typename Tag>
void morvaVco(ModuleContext& x, std::size_t n, Tag lanes) noexcept
{
    setChannels(x.out, vcoSine, 4, n);
    const float fmDepth = x.parameter(vcoFmDepth);
    const float pulseWidth = x.parameter(vcoPulseWidth);
    const float amplitude = 5.0f * x.parameter(vcoLevel);
    const PolySignal& pitch = x.in[vcoPitch];
    const PolySignal& fm = x.in[vcoFm];
    const PolySignal& pwm = x.in[vcoPwm];
    MorvaVcoState& state = x.slot.state<MorvaVcoState>();
    const float tune = vcoTune(state, x);
    const float period = state.period;
    const PolySignal& sync = x.in[vcoSync];
    // A mono FM or PWM input gives every channel group the same term from its channel 0, worked out
    // only where it is read (a single channel means every input is mono).
    const bool monoFm = fm.channelCount < 2;
    const bool monoPwm = pwm.channelCount < 2;
    PortSignals& out = x.out;
    forChannelGroups(n, lanes, [&](std::size_t c, auto tag, const auto& group) {
        using V = typename decltype(tag)::type;
        constexpr bool single = std::is_same_v<V, float>;
        const V fmPart = single || monoFm ? V(vcoFmPart(fm.values[0], fmDepth))
                                          : vcoFmPart(fast::loadChannels(fm, c, tag, group), fmDepth);
        const V volts = fast::loadChannels(pitch, c, tag, group) + V(tune) + fmPart;
        if (!fast::allLive(volts == fast::load(&state.volts[c], tag), group))
        {
            const VcoStep<V> s = vcoStepOf(volts, static_cast<float>(0.45 * x.engine.sampleRate()), period);
            if (c == 0)
                state.frequency = firstLane(s.frequency);
            fast::store(volts, &state.volts[c]);
            fast::store(s.step, &state.step[c]);
            fast::store(s.edgeWidth, &state.edgeWidth[c]);
        }
        resetOnRisingEdge(sync, state.previousSync.data(), state.phase.data(), c, group, tag);
        const V t = advancePhases(state.phase.data(), c, group, fast::load(&state.step[c], tag));
        const V d = fast::load(&state.edgeWidth[c], tag);
        const V w = single || monoPwm ? V(vcoPulseWidthOf(pwm.values[0], pulseWidth))
                                      : vcoPulseWidthOf(fast::loadChannels(pwm, c, tag, group), pulseWidth);
        const VcoWaves<V> waves = vcoWaves(t, d, w, amplitude, group);
        fast::store(fast::liveLanes(waves.sine, group), &out[vcoSine].values[c]);
        fast::store(fast::liveLanes(waves.saw, group), &out[vcoSaw].values[c]);
        fast::store(fast::liveLanes(waves.pulse, group), &out[vcoPulse].values[c]);
        fast::store(fast::liveLanes(waves.triangle, group), &out[vcoTriangle].values[c]);
    });
    x.engine.setDisplayValue(x.slotIndex, state.frequency);
}

} // namespace

void processMorvaVco(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, vcoPitch, vcoFm, vcoPwm, vcoSync);
    byLaneWidth(n, [&x](std::size_t count, auto lanes) { morvaVco(x, count, lanes); });
}

namespace
{
// A run's phases sample by sample, reset where SYNC rises to 1 V when it is fed; leaves the last phase
// and the last raw SYNC input (an unfed SYNC reads +0 throughout, which is what the step keeps).
template <typename StepAt>
[[gnu::always_inline]] inline void vcoRunPhases(bool synced, double& phase, float& previousSync, const MonoRun& run,
                                                float* phases, StepAt stepAt) noexcept
{
    const float* sync = run.in[vcoSync];
    phase = synced ? runPhases<true>(phase, sync, previousSync, run.length, stepAt, phases)
                   : runPhases<false>(phase, sync, previousSync, run.length, stepAt, phases);
    previousSync = sync[run.length - 1];
}

// The run's waves from its phases, edge widths edgeAt(n, tag) and PWM input, in lanes of samples.
template <typename EdgeAt>
[[gnu::always_inline]] inline void vcoRunWaves(const ModuleContext& x, const MonoRun& run, const float* phases,
                                               EdgeAt edgeAt) noexcept
{
    const float pulseWidth = x.parameter(vcoPulseWidth);
    const float amplitude = 5.0f * x.parameter(vcoLevel);
    forRunLanes(run.length, [&](std::size_t n, auto tag) {
        const auto w = vcoPulseWidthOf(fast::load(run.in[vcoPwm] + n, tag), pulseWidth);
        const auto waves = vcoWaves(fast::load(phases + n, tag), edgeAt(n, tag), w, amplitude, fast::WholeGroup {});
        fast::store(waves.sine, run.out[vcoSine] + n);
        fast::store(waves.saw, run.out[vcoSaw] + n);
        fast::store(waves.pulse, run.out[vcoPulse] + n);
        fast::store(waves.triangle, run.out[vcoTriangle] + n);
    });
}
} // namespace

// One channel over a run: the volts in lanes; where they hold the kept volts (a held pitch, no FM) the
// kept step serves every sample, else the steps of every sample in lanes, each sample taking that of
// the last volts that changed, as the kept values follow them. The phases sample by sample; the waves
// in lanes.
void runMorvaVco(ModuleContext& x, const MonoRun& run) noexcept
{
    MorvaVcoState& state = x.slot.state<MorvaVcoState>();
    const float tune = vcoTune(state, x);
    const float period = state.period;
    const float fmDepth = x.parameter(vcoFmDepth);
    const std::size_t length = run.length;
    const float kept = state.volts[0];
    alignas(32) std::array<float, monoRunCapacity> volts;
    bool held = true;
    forRunLanes(length, [&](std::size_t n, auto tag) {
        using V = typename decltype(tag)::type;
        const V v = fast::load(run.in[vcoPitch] + n, tag) + V(tune) + vcoFmPart(fast::load(run.in[vcoFm] + n, tag), fmDepth);
        fast::store(v, &volts[n]);
        held = held && allLanes(v == V(kept));
    });
    alignas(32) std::array<float, monoRunCapacity> phases;
    double phase = state.phase[0];
    float previousSync = state.previousSync[0];
    const bool synced = x.in[vcoSync].connected != 0;
    if (held)
    {
        const double step = static_cast<double>(state.step[0]);
        const auto stepAt = [step](std::size_t) { return step; };
        vcoRunPhases(synced, phase, previousSync, run, phases.data(), stepAt);
        const float edgeWidth = state.edgeWidth[0];
        vcoRunWaves(x, run, phases.data(), [edgeWidth](std::size_t, auto tag) {
            return typename decltype(tag)::type(edgeWidth);
        });
    }
    else
    {
        alignas(32) std::array<float, monoRunCapacity> frequency, steps, edgeWidths;
        const float maxFrequency = static_cast<float>(0.45 * x.engine.sampleRate());
        forRunLanes(length, [&](std::size_t n, auto tag) {
            const auto s = vcoStepOf(fast::load(&volts[n], tag), maxFrequency, period);
            fast::store(s.frequency, &frequency[n]);
            fast::store(s.step, &steps[n]);
            fast::store(s.edgeWidth, &edgeWidths[n]);
        });
        // Each sample's step is that of the last volts unlike the kept ones before them.
        float key = kept;
        float step = state.step[0];
        float edgeWidth = state.edgeWidth[0];
        float f = state.frequency;
        for (std::size_t n = 0; n < length; ++n)
        {
            if (!(volts[n] == key))
            {
                key = volts[n];
                step = steps[n];
                edgeWidth = edgeWidths[n];
                f = frequency[n];
            }
            steps[n] = step;
            edgeWidths[n] = edgeWidth;
        }
        state.volts[0] = key;
        state.step[0] = step;
        state.edgeWidth[0] = edgeWidth;
        state.frequency = f;
        const auto stepAt = [&steps](std::size_t n) { return static_cast<double>(steps[n]); };
        vcoRunPhases(synced, phase, previousSync, run, phases.data(), stepAt);
        vcoRunWaves(x, run, phases.data(), [&edgeWidths](std::size_t n, auto tag) { return fast::load(&edgeWidths[n], tag); });
    }
    state.phase[0] = phase;
    state.previousSync[0] = previousSync;
    x.engine.setDisplayValue(x.slotIndex, state.frequency);
}

namespace
{
// The drive stage: 5 V x tanh of the audio by the input gain.
template <typename V>
[[gnu::always_inline]] inline V vcfDriven(V audio, float inputGain) noexcept
{
    return V(5.0f) * fast::rationalTanh(V(inputGain) * audio);
}

template <typename V>
struct VcfOutputs
{
    V band;
    V low;
};

// One trapezoidal step: the band-pass and low-pass outputs from the driven input and the integrator
// states.
template <typename V>
[[gnu::always_inline]] inline VcfOutputs<V> vcfStep(V in, V band, V low, V a1, V a2, V a3) noexcept
{
    const V e = in - low;
    return { a1 * band + a2 * e, low + a2 * band + a3 * e };
}

// An integrator's next state from its output and its state, limited.
template <typename V>
[[gnu::always_inline]] inline V nextVcfState(V out, V state) noexcept
{
    return safeState(V(2.0f) * out - state, 20.0f);
}

template <typename V>
[[gnu::always_inline]] inline V vcfHighpassOf(V in, V damping, V band, V low) noexcept
{
    return (in - damping * band) - low;
}

// The response fields from channel 0's cutoff and damping; the resonance figure is worked out again
// only when the damping changes.
inline void setVcfResponse(CascadeVcfState& state, float cutoff, float damping) noexcept
{
    state.cutoff = cutoff;
    if (!sameBits(damping, state.damping))
    {
        state.damping = damping;
        state.resonance = 1.0f / damping;
    }
}

template <typename Tag>
void cascadeVcf(ModuleContext& x, std::size_t n, Tag lanes) noexcept
{
    setChannels(x.out, vcfLowpass, 3, n);
    CascadeVcfState& state = x.slot.state<CascadeVcfState>();
    checkKnobs(state, x);
    const VcfKnobs knobs { x.parameter(vcfCutoff), x.parameter(vcfCvDepth), x.parameter(vcfResonance),
                           state.maxCutoff, state.halfPeriod };
    const float inputGain = state.inputGain;
    const PolySignal& audio = x.in[vcfAudio];
    const PolySignal& cutoffCv = x.in[vcfCutoffCv];
    const PolySignal& resonanceCv = x.in[vcfResonanceCv];
    PortSignals& out = x.out;
    // Mono cutoff and resonance CVs give every channel channel 0's coefficients, worked out once.
    const bool monoControl = cutoffCv.channelCount < 2 && resonanceCv.channelCount < 2;
    VcfCoefficients<float> first; // set by the mono CVs or by channel 0
    if (monoControl)
        first = monoCoefficients(state, cutoffCv.values[0], resonanceCv.values[0], knobs);
    forChannelGroups(n, lanes, [&](std::size_t c, auto tag, const auto& group) {
        using V = typename decltype(tag)::type;
        VcfCoefficients<V> k;
        if (monoControl)
            k = { V(first.cutoff), V(first.damping), V(first.a1), V(first.a2), V(first.a3) };
        else
        {
            k = polyCoefficients(state, c, fast::loadChannels(cutoffCv, c, tag, group),
                                 fast::loadChannels(resonanceCv, c, tag, group), knobs, tag);
            if (c == 0)
                first = { firstLane(k.cutoff), firstLane(k.damping), 0.0f, 0.0f, 0.0f };
        }
        const V in = vcfDriven(fast::loadChannels(audio, c, tag, group), inputGain);
        const V sb = fast::load(&state.band[c], tag);
        const V sl = fast::load(&state.low[c], tag);
        const VcfOutputs<V> y = vcfStep(in, sb, sl, k.a1, k.a2, k.a3);
        fast::store(fast::withinChannels(nextVcfState(y.band, sb), sb, group), &state.band[c]);
        fast::store(fast::withinChannels(nextVcfState(y.low, sl), sl, group), &state.low[c]);
        fast::store(fast::liveLanes(y.low, group), &out[vcfLowpass].values[c]);
        fast::store(fast::liveLanes(y.band, group), &out[vcfBandpass].values[c]);
        fast::store(fast::liveLanes(vcfHighpassOf(in, k.damping, y.band, y.low), group), &out[vcfHighpass].values[c]);
    });

    x.engine.setDisplayValue(x.slotIndex, first.cutoff);
    setVcfResponse(state, first.cutoff, first.damping);
    state.channels = static_cast<std::uint8_t>(n);
    state.valid = 1;
}
} // namespace

void processCascadeVcf(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, vcfAudio);
    byLaneWidth(n, [&x](std::size_t count, auto lanes) { cascadeVcf(x, count, lanes); });
}

namespace
{
// Whether a CV holds the same bits through the run (an input no cable feeds reads +0s).
bool heldThroughRun(const ModuleContext& x, const MonoRun& run, std::size_t port) noexcept
{
    if (x.in[port].connected == 0)
        return true;
    const float* v = run.in[port];
    for (std::size_t n = 1; n < run.length; ++n)
        if (!sameBits(v[n], v[0]))
            return false;
    return true;
}

// nextVcfState for one sample of a run: a state within the limits is its own limit, so a predicted
// branch takes the limits off the chain from one sample to the next (the same bits).
[[gnu::always_inline]] inline float nextRunState(float out, float state) noexcept
{
    const float next = 2.0f * out - state;
    if (next >= -20.0f && next <= 20.0f) [[likely]]
        return next;
    return nextVcfState(out, state);
}

// The integrators through samples from..to-1 of a run, their states in `band` and `low`, gains(n)
// giving sample n's integrator gains: the band-pass and low-pass outputs.
template <typename Gains>
[[gnu::always_inline]] inline void integrateRun(float& band, float& low, const float* in, std::size_t from,
                                                std::size_t to, float* bandOut, float* lowOut, Gains&& gains) noexcept
{
    for (std::size_t n = from; n < to; ++n)
    {
        const auto [a1, a2, a3] = gains(n);
        const VcfOutputs<float> y = vcfStep(in[n], band, low, a1, a2, a3);
        band = nextRunState(y.band, band);
        low = nextRunState(y.low, low);
        bandOut[n] = y.band;
        lowOut[n] = y.low;
    }
}

struct VcfGains
{
    float a1, a2, a3;
};

// prepare(n, tag) over a run's samples as forRunLanes takes them, and integrate(from, to) over each lane
// group and then the tail, each after the next group is prepared: a group's lane work comes ahead of
// the recursion that waits on the group before it, and the CPU runs the two at once.
template <typename Prepare, typename Integrate>
[[gnu::always_inline]] inline void prepareAhead(std::size_t length, Prepare&& prepare, Integrate&& integrate) noexcept
{
    constexpr std::size_t lanes = fast::laneCount;
    const std::size_t whole = length - length % lanes;
    const auto prepareTail = [&] {
        for (std::size_t n = whole; n < length; ++n)
            prepare(n, fast::LaneTag<float> {});
    };
    if (whole == 0)
        prepareTail();
    else
        prepare(std::size_t { 0 }, fast::LaneTag<fast::FloatLanes> {});
    for (std::size_t n = 0; n < whole; n += lanes)
    {
        if (n + lanes < whole)
            prepare(n + lanes, fast::LaneTag<fast::FloatLanes> {});
        else
            prepareTail();
        integrate(n, n + lanes);
    }
    integrate(whole, length);
}
} // namespace

// The drive (and, with moving CVs, the coefficients) in lanes, a lane group ahead of the integrators,
// which alone go sample by sample; the high-pass output in lanes once they are done. CVs held through
// the run take the kept coefficients once; else the last sample's coefficients are kept with its CVs,
// as the per-sample step leaves its cache. The knobs hold still, so one check of them serves the run.
void runCascadeVcf(ModuleContext& x, const MonoRun& run) noexcept
{
    CascadeVcfState& state = x.slot.state<CascadeVcfState>();
    checkKnobs(state, x);
    const VcfKnobs knobs { x.parameter(vcfCutoff), x.parameter(vcfCvDepth), x.parameter(vcfResonance),
                           state.maxCutoff, state.halfPeriod };
    const float inputGain = state.inputGain;
    const std::size_t length = run.length;
    const std::size_t last = length - 1;
    const float* audio = run.in[vcfAudio];
    const float* cutoffCv = run.in[vcfCutoffCv];
    const float* resonanceCv = run.in[vcfResonanceCv];
    float* lowOut = run.out[vcfLowpass];
    float* bandOut = run.out[vcfBandpass];
    float* highOut = run.out[vcfHighpass];
    alignas(64) std::array<float, monoRunCapacity> in;
    float band = state.band[0];
    float low = state.low[0];
    const auto drive = [&](std::size_t n, auto tag) {
        fast::store(vcfDriven(fast::load(audio + n, tag), inputGain), in.data() + n);
    };
    VcfCoefficients<float> lastK;
    if (heldThroughRun(x, run, vcfCutoffCv) && heldThroughRun(x, run, vcfResonanceCv))
    {
        const VcfCoefficients<float> k = monoCoefficients(state, cutoffCv[0], resonanceCv[0], knobs);
        prepareAhead(length, drive, [&](std::size_t from, std::size_t to) {
            integrateRun(band, low, in.data(), from, to, bandOut, lowOut,
                         [&k](std::size_t) { return VcfGains { k.a1, k.a2, k.a3 }; });
        });
        forRunLanes(length, [&](std::size_t n, auto tag) {
            using V = typename decltype(tag)::type;
            fast::store(vcfHighpassOf(fast::load(in.data() + n, tag), V(k.damping), fast::load(bandOut + n, tag),
                                      fast::load(lowOut + n, tag)),
                        highOut + n);
        });
        lastK = k;
    }
    else
    {
        alignas(64) std::array<float, monoRunCapacity> cutoff, damping, a1, a2, a3;
        const auto prepare = [&](std::size_t n, auto tag) {
            using V = typename decltype(tag)::type;
            const VcfCoefficients<V> k
                = vcfCoefficients(fast::load(cutoffCv + n, tag), fast::load(resonanceCv + n, tag), knobs);
            fast::store(k.cutoff, cutoff.data() + n);
            fast::store(k.damping, damping.data() + n);
            fast::store(k.a1, a1.data() + n);
            fast::store(k.a2, a2.data() + n);
            fast::store(k.a3, a3.data() + n);
            drive(n, tag);
        };
        prepareAhead(length, prepare, [&](std::size_t from, std::size_t to) {
            integrateRun(band, low, in.data(), from, to, bandOut, lowOut,
                         [&](std::size_t n) { return VcfGains { a1[n], a2[n], a3[n] }; });
        });
        forRunLanes(length, [&](std::size_t n, auto tag) {
            fast::store(vcfHighpassOf(fast::load(in.data() + n, tag), fast::load(damping.data() + n, tag),
                                      fast::load(bandOut + n, tag), fast::load(lowOut + n, tag)),
                        highOut + n);
        });
        lastK = { cutoff[last], damping[last], a1[last], a2[last], a3[last] };
        state.monoCutoffCv = cutoffCv[last];
        state.monoResonanceCv = resonanceCv[last];
        state.monoCoefficients = { lastK.cutoff, lastK.damping, lastK.a1, lastK.a2, lastK.a3 };
    }
    state.band[0] = band;
    state.low[0] = low;

    // The resonance figure follows the damping alone: the last sample's sets it as each sample's would.
    x.engine.setDisplayValue(x.slotIndex, lastK.cutoff);
    setVcfResponse(state, lastK.cutoff, lastK.damping);
    state.channels = 1;
    state.valid = 1;
}

namespace
{
// ORBIT LFO's four waves at phase t, of amplitude `depth`.
template <typename V>
struct LfoWaves
{
    V sine, triangle, square, saw;
};
template <typename V>
[[gnu::always_inline]] inline LfoWaves<V> lfoWavesOf(V t, float depth) noexcept
{
    using L = fast::Lanes<V>;
    return { osc::sinPhase(t) * V(depth), (V(1.0f) - V(4.0f) * absLanes(t - V(0.5f))) * V(depth),
             L::select(t < V(0.5f), V(depth), V(-depth)), (V(2.0f) * t - V(1.0f)) * V(depth) };
}

template <typename Tag>
void orbitLfo(ModuleContext& x, std::size_t n, Tag lanes) noexcept
{
    setChannels(x.out, lfoSine, 4, n);
    const float period = x.engine.samplePeriod();
    const float depth = x.parameter(lfoDepth);
    const float rateKnob = x.parameter(lfoRate);
    const float rateDepth = x.parameter(lfoRateDepth);
    const PolySignal& rateCv = x.in[lfoRateCv];
    const PolySignal& reset = x.in[lfoReset];
    OrbitLfoState& state = x.slot.state<OrbitLfoState>();
    PortSignals& out = x.out;
    // A zero rate CV depth leaves the knob's rate whatever the (finite) CV: limited and stepped once.
    const bool rateCvIdle = rateDepth == 0.0f;
    const float knobRate = limitLfoRate(rateKnob);
    const float knobStep = knobRate * period;
    float shownRate = knobRate;
    forChannelGroups(n, lanes, [&](std::size_t c, auto tag, const auto& group) {
        using V = typename decltype(tag)::type;
        V step = V(knobStep);
        if (!rateCvIdle)
        {
            const V exponent = fast::loadChannels(rateCv, c, tag, group) * V(rateDepth);
            // An unpatched or zero rate CV leaves the knob's rate too (2^0 is exactly 1).
            if (!fast::allLive(exponent == V(0.0f), group))
            {
                const V rate = limitLfoRate(scaledRate(state, c, exponent, rateKnob, tag));
                if (c == 0)
                    shownRate = firstLane(rate);
                step = rate * V(period);
            }
        }
        resetOnRisingEdge(reset, state.previousReset.data(), state.phase.data(), c, group, tag);
        const V t = advancePhases(state.phase.data(), c, group, step);
        const LfoWaves<V> waves = lfoWavesOf(t, depth);
        fast::store(fast::liveLanes(waves.sine, group), &out[lfoSine].values[c]);
        fast::store(fast::liveLanes(waves.triangle, group), &out[lfoTriangle].values[c]);
        fast::store(fast::liveLanes(waves.square, group), &out[lfoSquare].values[c]);
        fast::store(fast::liveLanes(waves.saw, group), &out[lfoSaw].values[c]);
    });
    x.engine.setDisplayValue(x.slotIndex, shownRate);
}

// The phases of a run by the knob's step (steps null) or by each sample's, reset where the reset input
// rises when `resets`.
template <bool resets>
[[gnu::always_inline]] inline double lfoRunPhases(double phase, const MonoRun& run, float before, const float* steps,
                                                  float knobStep, float* t) noexcept
{
    const float* reset = run.in[lfoReset];
    if (steps == nullptr)
        return runPhases<resets>(phase, reset, before, run.length, [knobStep](std::size_t) { return knobStep; }, t);
    return runPhases<resets>(phase, reset, before, run.length, [steps](std::size_t n) { return steps[n]; }, t);
}

// Whether a run's phases from `phase` by a steady step are sums that never round: the phase and the
// step multiples of 2^-52 (a float step from 2^-29 up is one) whose sums stay below 2. Each step then
// adds and wraps exactly, so sample n's phase is phase + (n + 1) step, less 1 from 1 up, to the bit.
// The engine's rates and the rate limits keep every step within, so every phase stepped to is one.
inline bool exactLfoSums(double phase, double step) noexcept
{
    return step >= 0x1p-29 && step <= 1.0 / monoRunCapacity && phase >= 0.0 && phase < 1.0
        && std::floor(phase * 0x1p52) == phase * 0x1p52;
}

// The phases of a run by a steady step whose sums never round (exactLfoSums), in lanes of doubles:
// t[n] holds sample n's as a float. Returns the last phase.
inline double lfoSteadyPhases(double phase, double step, std::size_t length, float* t) noexcept
{
    alignas(64) static constexpr std::array<double, 8> counts { 1, 2, 3, 4, 5, 6, 7, 8 };
    forRunLanes(length, [&](std::size_t n, auto tag) {
        using V = typename decltype(tag)::type;
        if constexpr (std::is_same_v<V, float>)
            t[n] = static_cast<float>(osc::advancePhase(phase, static_cast<double>(n + 1) * step));
        else
        {
            using D = fast::DoubleLanes;
            static_assert(2 * D::size == V::size && V::size <= counts.size());
            const D from(static_cast<double>(n));
            const D low = fast::belowOne(D(phase) + (D::load_aligned(counts.data()) + from) * D(step));
            const D high = fast::belowOne(D(phase) + (D::load_aligned(counts.data() + D::size) + from) * D(step));
            fast::store(fast::floatsOf(low, high), t + n);
        }
    });
    return osc::advancePhase(phase, static_cast<double>(length) * step);
}

// Whether the reset input rises to 1 V anywhere in the run (`before`: its value before the run): the
// first sample against `before`, the others against the sample before them, in lanes.
inline bool lfoResetRises(const float* reset, float before, std::size_t length) noexcept
{
    bool rises = reset[0] >= 1.0f && before < 1.0f;
    forRunLanes(length - 1, [&](std::size_t n, auto tag) {
        using V = typename decltype(tag)::type;
        rises |= fast::anyLive(fast::load(reset + n + 1, tag) >= V(1.0f) && fast::load(reset + n, tag) < V(1.0f),
                               fast::WholeGroup {});
    });
    return rises;
}
} // namespace

void processOrbitLfo(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, lfoReset, lfoRateCv);
    byLaneWidth(n, [&x](std::size_t count, auto lanes) { orbitLfo(x, count, lanes); });
}

// The steps from the rate CV in lanes, the phases sample by sample (in lanes for the knob's step where
// their sums never round and no reset rises), the waves in lanes. The kept scaled rate ends as the
// last sample with a non-zero exponent leaves it: the kept value of a held exponent is the one a new
// power would give.
void runOrbitLfo(ModuleContext& x, const MonoRun& run) noexcept
{
    const std::size_t length = run.length;
    const float period = x.engine.samplePeriod();
    const float depth = x.parameter(lfoDepth);
    const float rateKnob = x.parameter(lfoRate);
    const float rateDepth = x.parameter(lfoRateDepth);
    OrbitLfoState& state = x.slot.state<OrbitLfoState>();
    const float knobRate = limitLfoRate(rateKnob);
    const float knobStep = knobRate * period;
    float shownRate = knobRate;

    // Steps: the knob's throughout (nullptr) unless a sample's exponent is not zero.
    alignas(32) std::array<float, monoRunCapacity> steps;
    const float* stepped = nullptr;
    if (rateDepth != 0.0f && x.in[lfoRateCv].connected)
    {
        const float* cv = run.in[lfoRateCv];
        std::size_t last = length;
        while (last > 0 && cv[last - 1] * rateDepth == 0.0f)
            --last;
        if (last > 0)
        {
            keepLfoRateKnob(state, rateKnob);
            // A zero exponent gives the knob's step (2^0 is exactly 1).
            forRunLanes(length, [&](std::size_t n, auto tag) {
                using V = typename decltype(tag)::type;
                const V exponent = fast::load(cv + n, tag) * V(rateDepth);
                fast::store(limitLfoRate(scaledRateOf(exponent, rateKnob)) * V(period), steps.data() + n);
            });
            const float exponent = cv[last - 1] * rateDepth;
            if (!sameBits(exponent, state.exponent[0]))
            {
                state.exponent[0] = exponent;
                state.scaledRate[0] = scaledRateOf(exponent, rateKnob);
            }
            if (last == length)
                shownRate = limitLfoRate(state.scaledRate[0]);
            stepped = steps.data();
        }
    }

    alignas(32) std::array<float, monoRunCapacity> t;
    const float before = state.previousReset[0];
    const double phase = state.phase[0];
    if (x.in[lfoReset].connected && lfoResetRises(run.in[lfoReset], before, length))
        state.phase[0] = lfoRunPhases<true>(phase, run, before, stepped, knobStep, t.data());
    else if (stepped == nullptr && exactLfoSums(phase, knobStep))
        state.phase[0] = lfoSteadyPhases(phase, knobStep, length, t.data());
    else
        state.phase[0] = lfoRunPhases<false>(phase, run, before, stepped, knobStep, t.data());
    state.previousReset[0] = run.in[lfoReset][length - 1];

    float* const sine = run.out[lfoSine];
    float* const triangle = run.out[lfoTriangle];
    float* const square = run.out[lfoSquare];
    float* const saw = run.out[lfoSaw];
    forRunLanes(length, [&](std::size_t n, auto tag) {
        const auto waves = lfoWavesOf(fast::load(t.data() + n, tag), depth);
        fast::store(waves.sine, sine + n);
        fast::store(waves.triangle, triangle + n);
        fast::store(waves.square, square + n);
        fast::store(waves.saw, saw + n);
    });
    x.engine.setDisplayValue(x.slotIndex, shownRate);
}

namespace
{
template <typename Tag>
void contour(ModuleContext& x, std::size_t n, Tag lanes) noexcept
{
    setChannels(x.out, contourEnvelope, 2, n);
    const float period = x.engine.samplePeriod();
    const float sustain = x.parameter(contourSustain);
    const float curve = x.parameter(contourCurve);
    ContourState& state = x.slot.state<ContourState>();
    // A channel group resting in sustain or idle needs no rates.
    auto stageRates = [&]() -> ContourRates { return { contourRates(state, x, period), sustain }; };
    if (!sameBits(curve, state.curve))
        reshapeContour(state, curve);
    const PolySignal& gate = x.in[contourGate];
    const PolySignal& retrigger = x.in[contourRetrigger];
    const bool quietRetrigger = quietSignal(retrigger);
    PortSignals& out = x.out;
    forChannelGroups(n, lanes, [&](std::size_t c, auto tag, const auto& group) {
        using V = typename decltype(tag)::type;
        const V g = fast::loadChannels(gate, c, tag, group);
        const V previousGate = fast::load(&state.previousGate[c], tag);
        const V previousRetrigger = fast::load(&state.previousRetrigger[c], tag);
        auto start = risesToOne(g, previousGate);
        // A quiet retrigger input (0 V) starts nothing and only becomes the previous value.
        V r = V(0.0f);
        if (!quietRetrigger)
        {
            r = fast::loadChannels(retrigger, c, tag, group);
            start = start || risesToOne(r, previousRetrigger);
        }
        const V stored = fast::load(&state.stage[c], tag);
        const V stage = stageOnEdges(stored, start, g, previousGate);
        fast::store(fast::withinChannels(g, previousGate, group), &state.previousGate[c]);
        fast::store(fast::withinChannels(r, previousRetrigger, group), &state.previousRetrigger[c]);

        // A channel resting at the sustain level or idle (no edge came) keeps its level, stage and shape.
        const V level = fast::load(&state.level[c], tag);
        V shaped = fast::load(&state.shaped[c], tag);
        if (!fast::allLive(contourResting(stage, level, sustain), group))
        {
            const ContourMove<V> move = moveContour(stage, level, stageRates(), group);
            fast::store(fast::withinChannels(move.stage, stored, group), &state.stage[c]);
            fast::store(fast::withinChannels(move.level, level, group), &state.level[c]);
            if (fast::anyLive(move.level != level, group))
                shaped = fast::withinChannels(shapeLanes(move.level, curve), shaped, group);
            fast::store(shaped, &state.shaped[c]);
        }
        const ContourOutputs<V> outputs = contourOutputsOf(shaped);
        fast::store(fast::liveLanes(outputs.envelope, group), &out[contourEnvelope].values[c]);
        fast::store(fast::liveLanes(outputs.inverse, group), &out[contourInverse].values[c]);
    });
    // Channel 0's stage and level, where the envelope reading looks.
    x.slot.channels[0].stage = static_cast<std::uint8_t>(state.stage[0]);
    x.slot.channels[0].level = state.level[0];
}
} // namespace

void processContour(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, contourGate, contourRetrigger);
    byLaneWidth(n, [&x](std::size_t count, auto lanes) { contour(x, count, lanes); });
}

namespace
{
// Whether no sample of a run can make an edge: every gate stays on the side of 1 V of the gate before
// it and no retrigger rises (a gate that is not a number counts as an edge). An unfed retrigger reads 0.
struct RunSides
{
    bool high = true; // every sample at 1 V or above
    bool low = true;  // every sample below 1 V
};
RunSides runSides(const float* values, std::size_t length) noexcept
{
    RunSides sides;
    forRunLanes(length, [&](std::size_t n, auto tag) {
        using V = typename decltype(tag)::type;
        const V v = fast::load(values + n, tag);
        sides.high = allLanes(v >= V(1.0f)) && sides.high;
        sides.low = allLanes(v < V(1.0f)) && sides.low;
    });
    return sides;
}

bool contourRunHeld(const ModuleContext& x, const MonoRun& run, float previousGate, float previousRetrigger) noexcept
{
    const RunSides gate = runSides(run.in[contourGate], run.length);
    if (!(previousGate >= 1.0f ? gate.high : previousGate < 1.0f && gate.low))
        return false;
    if (x.in[contourRetrigger].connected == 0)
        return true;
    const RunSides retrigger = runSides(run.in[contourRetrigger], run.length);
    return retrigger.low || (previousRetrigger >= 1.0f && retrigger.high);
}

// Samples from..to-1 of both outputs at one shaped level.
void fillContour(const MonoRun& run, std::size_t from, std::size_t to, float shaped) noexcept
{
    const ContourOutputs<float> outputs = contourOutputsOf(shaped);
    std::fill(run.out[contourEnvelope] + from, run.out[contourEnvelope] + to, outputs.envelope);
    std::fill(run.out[contourInverse] + from, run.out[contourInverse] + to, outputs.inverse);
}
} // namespace

// The stages and levels sample by sample, with the level each sample's shape is of; then the shapes
// (a power each) and outputs in lanes from the first sample whose level moved to the last, the
// samples before and after at the one shaped level they hold. A run with no edge takes no edge tests
// and ends its sample loop where the envelope comes to rest; one that rests throughout only fills
// its outputs.
void runContour(ModuleContext& x, const MonoRun& run) noexcept
{
    const std::size_t length = run.length;
    const float period = x.engine.samplePeriod();
    const float sustain = x.parameter(contourSustain);
    const float curve = x.parameter(contourCurve);
    ContourState& state = x.slot.state<ContourState>();
    if (!sameBits(curve, state.curve))
        reshapeContour(state, curve);
    const float* gate = run.in[contourGate];
    const float* retrigger = run.in[contourRetrigger];
    float stage = state.stage[0];
    float level = state.level[0];
    const float shapedBefore = state.shaped[0];
    float previousGate = state.previousGate[0];
    float previousRetrigger = state.previousRetrigger[0];
    const bool held = contourRunHeld(x, run, previousGate, previousRetrigger);
    if (held)
    {
        previousGate = gate[length - 1];
        previousRetrigger = retrigger[length - 1];
        if (contourResting(stage, level, sustain))
        {
            state.previousGate[0] = previousGate;
            state.previousRetrigger[0] = previousRetrigger;
            x.slot.channels[0].stage = static_cast<std::uint8_t>(stage);
            x.slot.channels[0].level = level;
            fillContour(run, 0, length, shapedBefore);
            return;
        }
    }
    // The rates, worked out at the first sample that moves (the knobs hold still through the run).
    std::array<float, 3> kept {};
    const ContourRates rates { kept, sustain };
    // shapedOf[n]: the level whose shape sample n shows, from sample `firstMoved` on.
    std::array<float, monoRunCapacity> shapedOf;
    float shapedLevel = level;
    std::size_t firstMoved = length, lastMoved = 0;
    const auto move = [&](std::size_t n) {
        const ContourMove<float> next = moveContour(stage, level, rates, fast::WholeGroup {});
        stage = next.stage;
        if (next.level != level)
        {
            shapedLevel = next.level;
            firstMoved = std::min(firstMoved, n);
            lastMoved = n;
        }
        level = next.level;
        shapedOf[n] = shapedLevel;
    };
    if (held)
    {
        kept = contourRates(state, x, period);
        for (std::size_t n = 0; n < length && !contourResting(stage, level, sustain); ++n)
            move(n);
    }
    else
    {
        bool ratesKept = false;
        for (std::size_t n = 0; n < length; ++n)
        {
            const float g = gate[n];
            const float r = retrigger[n];
            stage = stageOnEdges(stage, risesToOne(g, previousGate) || risesToOne(r, previousRetrigger), g, previousGate);
            previousGate = g;
            previousRetrigger = r;
            if (contourResting(stage, level, sustain))
            {
                shapedOf[n] = shapedLevel;
                continue;
            }
            if (!ratesKept)
            {
                kept = contourRates(state, x, period);
                ratesKept = true;
            }
            move(n);
        }
    }
    state.stage[0] = stage;
    state.level[0] = level;
    state.previousGate[0] = previousGate;
    state.previousRetrigger[0] = previousRetrigger;
    x.slot.channels[0].stage = static_cast<std::uint8_t>(stage);
    x.slot.channels[0].level = level;
    if (firstMoved == length)
    {
        fillContour(run, 0, length, shapedBefore);
        return;
    }
    fillContour(run, 0, firstMoved, shapedBefore);
    forRunLanes(lastMoved + 1 - firstMoved, [&](std::size_t i, auto tag) {
        const std::size_t n = firstMoved + i;
        const auto shaped = shapeLanes(fast::load(&shapedOf[n], tag), curve);
        fast::store(shaped, &shapedOf[n]);
        const auto outputs = contourOutputsOf(shaped);
        fast::store(outputs.envelope, run.out[contourEnvelope] + n);
        fast::store(outputs.inverse, run.out[contourInverse] + n);
    });
    state.shaped[0] = shapedOf[lastMoved];
    fillContour(run, lastMoved + 1, length, shapedOf[lastMoved]);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
