// PHASE ALLOY and TETRA FOUNDRY, one voice per channel, a vector lane group of channels at a time (four
// or eight; one plain float for a single channel). Controls are read raw every sample (the frequencies worked out
// again only when their inputs or knobs change); frequencies are limited to 0.01 Hz .. 0.45 x sample
// rate; a rising sync edge zeroes every phase.
#include "modules/oscillators/PhaseAlloyTetra.h"

#include "dsp/ChannelLanes.h"
#include "dsp/FastMath.h"
#include "dsp/GateBits.h"
#include "dsp/LaneHalves.h"
#include "dsp/MinMaxLanes.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/OscillatorMath.h"
#include "dsp/ShortSine.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/shared/TriggerLanes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{


namespace
{
enum AlloyIn { alloyPitch = 0, alloySync, alloyFm, alloyIndexCv, alloyRatioCv, alloyFoldCv, alloyLevelCv };
enum AlloyOut { alloyMain = 0, alloyCarrier, alloyModulator, alloySub };
enum AlloyParameter { alloyCoarse = 0, alloyFine, alloyRatio, alloyIndex, alloyFold, alloyFeedback, alloyShape, alloyLevel };

enum TetraIn { tetraPitch = 0, tetraSync, tetraFm, tetraSpanCv, tetraShapeCv, tetraFoldCv, tetraRotateCv, tetraLevelCv };
enum TetraOut { tetraScan = 0, tetraSum, tetraCoreA };
enum TetraParameter { tetraCoarse = 0, tetraFine, tetraSpan, tetraCurve, tetraShape, tetraFold, tetraRotate, tetraFmDepth, tetraLevel };

constexpr auto middleC = static_cast<float>(osc::middleCDouble);
constexpr float nearRotation = 4194304.0f; // 2^22: the nearest whole number by rounding below it

// Output gain 5 x L x level of channel c (or of the lane group from c), L from the level CV input `port`
// only when it is patched.
template <typename V>
V outputGain(const PortSignals& in, std::size_t port, std::size_t c, fast::LaneTag<V> tag, float level) noexcept
{
    const V l = in[port].connected != 0 ? fast::clampLanes(fast::loadInput(in, port, c, tag) * V(0.1f), 0.0f, 1.0f) : V(1.0f);
    return V(5.0f) * l * V(level);
}

// A lane group of double phases from `phase` as float lanes, each rounded as a float cast rounds it.
fast::FloatLanes phaseLanes(const double* phase) noexcept
{
    using D = fast::DoubleLanes;
    return fast::floatsOf(D::load_unaligned(phase), D::load_unaligned(phase + D::size));
}

// A lane group of phases as phaseLanes gives them, then advanced by `scale` times their float steps and
// wrapped; of a group with fewer than a lane count of channels (`live`) only those move.
fast::FloatLanes phasesThenAdvance(double* phase, const float* step, double scale, std::size_t live) noexcept
{
    using D = fast::DoubleLanes;
    const D lowBefore = D::load_unaligned(phase);
    const D highBefore = D::load_unaligned(phase + D::size);
    const fast::FloatLanes steps = fast::loadLanes(step);
    D low = fast::belowOne(lowBefore + D(scale) * fast::lowDoubles(steps));
    D high = fast::belowOne(highBefore + D(scale) * fast::highDoubles(steps));
    if (live < fast::laneCount) [[unlikely]]
        fast::keepPastCount(low, high, lowBefore, highBefore, 0, live);
    low.store_unaligned(phase);
    high.store_unaligned(phase + D::size);
    return fast::floatsOf(lowBefore, highBefore);
}

// A lane group of phases advanced by their steps and wrapped (of a group with fewer than a lane count
// of channels, `live`, only those), returned as phaseLanes gives them.
fast::FloatLanes advanceGroup(double* phase, const double* step, std::size_t live) noexcept
{
    using D = fast::DoubleLanes;
    const D lowBefore = D::load_unaligned(phase);
    const D highBefore = D::load_unaligned(phase + D::size);
    D low = fast::belowOne(lowBefore + D::load_unaligned(step));
    D high = fast::belowOne(highBefore + D::load_unaligned(step + D::size));
    if (live < fast::laneCount) [[unlikely]]
        fast::keepPastCount(low, high, lowBefore, highBefore, 0, live);
    low.store_unaligned(phase);
    high.store_unaligned(phase + D::size);
    return fast::floatsOf(low, high);
}

// Which channels of the lane group from c below n see a rising sync edge on input `port` (bit k for
// channel c + k); each of them keeps its sync value as the previous one. A lane past n keeps its previous
// value, which cannot both reach 1 and stay below it.
[[gnu::always_inline]] inline unsigned syncEdges(const PortSignals& in, std::size_t port, float* previous, std::size_t c,
                                                  std::size_t n) noexcept
{
    using V = fast::FloatLanes;
    const V before = fast::loadLanes(previous + c);
    const V value = fast::withinChannels(fast::loadInput(in, port, c, fast::LaneTag<V> {}), before, c, n);
    fast::storeLanes(value, previous + c);
    return laneBits((value >= V(1.0f)) & (before < V(1.0f)));
}

// Calls zero(v) for each voice v of the lane group from c below n whose sync (input `port`) rises; a quiet
// sync (`quiet`, see quietSignal), which never rises, only becomes their previous value.
template <typename Zero>
[[gnu::always_inline]] inline void syncGroup(const PortSignals& in, std::size_t port, bool quiet, float* previous, std::size_t c,
                                             std::size_t n, Zero zero) noexcept
{
    if (quiet)
    {
        fast::storeLanes(fast::withinChannels(fast::FloatLanes(0.0f), fast::loadLanes(previous + c), c, n), previous + c);
        return;
    }
    const unsigned edges = syncEdges(in, port, previous, c, n);
    if (edges != 0) [[unlikely]]
        for (unsigned rising = edges; rising != 0; rising &= rising - 1)
            zero(c + static_cast<std::size_t>(std::countr_zero(rising)));
}

// What PHASE ALLOY reads once per sample.
struct AlloySetup
{
    float period;
    float maxHz;
    float tune;
    float shape;
    float feedback;
    float ratioKnob;
    float indexKnob;
    float foldKnob;
    float level;
};

// Channel c's (or its lane group's) carrier frequency and step for its pitch volts, out of line: they
// move seldom (a new note), where the ratio CV may move every sample.
template <typename V>
[[gnu::noinline]] void alloyFrequency(PhaseAlloyState& s, std::size_t c, V volts, float maxHz, float period) noexcept
{
    const V fc = fast::clampLanes(V(middleC) * fast::exp2(volts), 0.01f, maxHz);
    fast::store(fc, &s.frequency[c]);
    fast::store(fc * V(period), &s.carrierStep[c]);
}

// Channel c's (or its lane group's) ratio for its ratio CV.
template <typename V>
void storeAlloyRatio(PhaseAlloyState& s, std::size_t c, V ratioCv, float ratioKnob) noexcept
{
    fast::store(fast::clampLanes(V(ratioKnob) * fast::exp2(ratioCv), 0.0625f, 32.0f), &s.ratio[c]);
}

// Channel c's (or its lane group's) modulator step from its carrier frequency and ratio.
template <typename V>
void storeModulatorStep(PhaseAlloyState& s, std::size_t c, fast::LaneTag<V> tag, float maxHz, float period) noexcept
{
    const V fm = fast::clampLanes(fast::load(&s.frequency[c], tag) * fast::load(&s.ratio[c], tag), 0.01f, maxHz);
    fast::store(fm * V(period), &s.modulatorStep[c]);
}

// Every channel's steps again for a new ratio knob or rate, from the pitch volts and ratio CVs each
// channel last ran with.
[[gnu::noinline, gnu::cold]] void retuneAlloy(PhaseAlloyState& s, float ratioKnob, float maxHz, float period) noexcept
{
    using V = fast::FloatLanes;
    for (std::size_t c = 0; c < polyChannelCount; c += fast::laneCount)
    {
        alloyFrequency(s, c, fast::loadLanes(&s.pitchKeys.rows[0][c]), maxHz, period);
        storeAlloyRatio(s, c, fast::loadLanes(&s.ratioKeys.rows[0][c]), ratioKnob);
        storeModulatorStep(s, c, fast::LaneTag<V> {}, maxHz, period);
    }
}

// The setup of this sample, built where the voices run (a local there, not a record handed down); a
// new ratio knob or rate retunes every channel.
[[gnu::always_inline]] inline AlloySetup alloySetup(const ModuleContext& x, PhaseAlloyState& s) noexcept
{
    const float period = x.engine.samplePeriod();
    const auto maxHz = static_cast<float>(0.45 * x.engine.sampleRate());
    const float ratioKnob = x.parameter(alloyRatio);
    if (!s.knobKeys.keep({ ratioKnob, period, maxHz })) [[unlikely]]
        retuneAlloy(s, ratioKnob, maxHz, period);
    return { period,
             maxHz,
             (x.parameter(alloyCoarse) + x.parameter(alloyFine)) / 12.0f,
             fast::clampLanes(x.parameter(alloyShape), 0.0f, 1.0f),
             osc::pi * x.parameter(alloyFeedback),
             ratioKnob,
             x.parameter(alloyIndex),
             x.parameter(alloyFold),
             x.parameter(alloyLevel) };
}

// Works out channel c's (or its lane group's) phase steps when its pitch volts or ratio CV moved: the
// carrier frequency and step only when the volts moved, the ratio only when the CV moved.
template <typename V>
[[gnu::always_inline]] inline void alloySteps(PhaseAlloyState& s, std::size_t c, V volts, V ratioCv, const AlloySetup& a) noexcept
{
    const bool pitchKept = s.pitchKeys.keep(std::array<V, 1> { volts }, c);
    const bool ratioKept = s.ratioKeys.keep(std::array<V, 1> { ratioCv }, c);
    if (pitchKept && ratioKept)
        return;
    if (!pitchKept)
        alloyFrequency(s, c, volts, a.maxHz, a.period);
    if (!ratioKept)
        storeAlloyRatio(s, c, ratioCv, a.ratioKnob);
    storeModulatorStep(s, c, fast::LaneTag<V> {}, a.maxHz, a.period);
}

// The modulator of channel c (or its lane group) from its phase (in turns) and sine, and the carrier's angle
// from its phase, the modulator and the folded carrier of the sample before.
template <typename V>
std::array<V, 2> alloyModulation(const ModuleContext& x, std::size_t c, V carrierPhase, V modulatorPhase, V modulatorSine, V previous,
                                 const AlloySetup& a) noexcept
{
    const V index = fast::clampLanes(V(a.indexKnob) + fast::loadInput(x.in, alloyIndexCv, c, fast::LaneTag<V> {}), 0.0f, 16.0f);
    const V triangle = V(1.0f) - V(4.0f) * absLanes(modulatorPhase - V(0.5f)); // -0 and +0 give the same 1
    const V m = osc::lerpLanes(modulatorSine, triangle, V(a.shape));
    const V feedbackIn = fast::clampFiniteLanes(previous, 1.0f);
    return { m, V(osc::twoPi) * carrierPhase + index * m + V(a.feedback) * feedbackIn };
}

// The carrier of channel c (or its lane group) at its angle and the carrier folded.
template <typename V>
[[gnu::always_inline]] inline std::array<V, 2> carrierAndFold(const ModuleContext& x, std::size_t c, V angle, const AlloySetup& a) noexcept
{
    const V carrierWave = fast::sin(angle);
    const V fold = fast::clampLanes(V(a.foldKnob) + fast::loadInput(x.in, alloyFoldCv, c, fast::LaneTag<V> {}) * V(0.1f), 0.0f, 1.0f);
    return { carrierWave, osc::lerpLanes(carrierWave, fast::sin(V(osc::pi) * carrierWave * (V(0.5f) + V(2.5f) * fold)), fold) };
}

// The four outputs of channel c (or its lane group).
template <typename V>
[[gnu::always_inline]] inline void storeAlloyOutputs(ModuleContext& x, std::size_t c, V modulator, const std::array<V, 2>& carrier, V subSine,
                       const AlloySetup& a) noexcept
{
    const V g = outputGain(x.in, alloyLevelCv, c, fast::LaneTag<V> {}, a.level);
    fast::store(fast::clampFiniteLanes(g * carrier[1], 10.0f), &x.out[alloyMain].values[c]);
    fast::store(osc::finiteLanes(g * carrier[0]), &x.out[alloyCarrier].values[c]);
    fast::store(osc::finiteLanes(g * modulator), &x.out[alloyModulator].values[c]);
    fast::store(osc::finiteLanes(g * subSine), &x.out[alloySub].values[c]);
}

// Channel c's pitch volts (or its lane group's): pitch, tuning and a tenth of the FM input.
template <typename V>
V alloyVolts(const ModuleContext& x, std::size_t c, fast::LaneTag<V> tag, const AlloySetup& a) noexcept
{
    return fast::loadInput(x.in, alloyPitch, c, tag) + V(a.tune) + fast::loadInput(x.in, alloyFm, c, tag) * V(0.1f);
}

// A rising sync edge zeroes voice v's phases.
void syncAlloyVoice(PhaseAlloyState& s, std::size_t v) noexcept
{
    s.carrierPhase[v] = 0.0;
    s.modulatorPhase[v] = 0.0;
    s.subPhase[v] = 0.0;
}

// A single voice: plain floats, with the modulator's and the sub's sines in two lanes of a four-lane vector.
[[gnu::noinline]] void alloyVoiceAlone(ModuleContext& x, PhaseAlloyState& s) noexcept
{
    const AlloySetup a = alloySetup(x, s);
    alloySteps(s, 0, alloyVolts(x, 0, fast::LaneTag<float> {}, a), x.input(alloyRatioCv, 0), a);
    const auto modulatorPhase = static_cast<float>(s.modulatorPhase[0]);
    const fast::QuadLanes sines = osc::sinPhase(fast::QuadLanes { modulatorPhase, static_cast<float>(s.subPhase[0]), 0.0f, 0.0f });
    const auto [m, angle] = alloyModulation(x, 0, static_cast<float>(s.carrierPhase[0]), modulatorPhase, sines.get(0), s.previousOutput[0], a);
    const auto carrier = carrierAndFold(x, 0, angle, a);
    s.previousOutput[0] = carrier[1];
    storeAlloyOutputs(x, 0, m, carrier, sines.get(1), a);
    const auto step = static_cast<double>(s.carrierStep[0]);
    s.carrierPhase[0] = osc::advancePhase(s.carrierPhase[0], step);
    s.modulatorPhase[0] = osc::advancePhase(s.modulatorPhase[0], static_cast<double>(s.modulatorStep[0]));
    s.subPhase[0] = osc::advancePhase(s.subPhase[0], 0.5 * step);
}

// The lane group from c up to its carrier's angle: its sync edges, its steps and its double phases
// advanced once read, then the modulator; with the sub's sine and the folded carrier of the sample before.
struct AlloyFront
{
    fast::FloatLanes modulator;
    fast::FloatLanes angle;
    fast::FloatLanes sub;
    fast::FloatLanes previous;
};
[[gnu::always_inline]] inline AlloyFront alloyFront(const ModuleContext& x, PhaseAlloyState& s, const AlloySetup& a, std::size_t c,
                                                    std::size_t n, bool quiet) noexcept
{
    using V = fast::FloatLanes;
    const fast::LaneTag<V> tag;
    syncGroup(x.in, alloySync, quiet, s.previousSync.data(), c, n, [&](std::size_t v) { syncAlloyVoice(s, v); });
    alloySteps(s, c, alloyVolts(x, c, tag, a), fast::loadInput(x.in, alloyRatioCv, c, tag), a);
    const std::size_t live = n - c;
    const V modulatorPhase = phasesThenAdvance(&s.modulatorPhase[c], &s.modulatorStep[c], 1.0, live);
    const V carrierPhase = phasesThenAdvance(&s.carrierPhase[c], &s.carrierStep[c], 1.0, live);
    const V subPhase = phasesThenAdvance(&s.subPhase[c], &s.carrierStep[c], 0.5, live);
    const V previous = fast::loadLanes(&s.previousOutput[c]);
    const auto [m, angle] = alloyModulation(x, c, carrierPhase, modulatorPhase, osc::sinPhase(modulatorPhase), previous, a);
    return { m, angle, osc::sinPhase(subPhase), previous };
}

// The rest of the lane group from c: the carrier, its fold (kept as the previous output) and the outputs.
[[gnu::always_inline]] inline void alloyBack(ModuleContext& x, PhaseAlloyState& s, const AlloySetup& a, std::size_t c, std::size_t n,
                                             const AlloyFront& front) noexcept
{
    const auto carrier = carrierAndFold(x, c, front.angle, a);
    fast::storeLanes(fast::withinChannels(carrier[1], front.previous, c, n), &s.previousOutput[c]);
    storeAlloyOutputs(x, c, front.modulator, carrier, front.sub, a);
}

// Up to a lane count of channels: the one lane group in one pass.
[[gnu::noinline]] void alloyGroup(ModuleContext& context, PhaseAlloyState& s, std::size_t n) noexcept
{
    ModuleContext x = context; // a local copy, which the output stores cannot change
    const AlloySetup a = alloySetup(x, s);
    alloyBack(x, s, a, 0, n, alloyFront(x, s, a, 0, n, quietSignal(x.in[alloySync])));
}

// More channels: two passes over the lane groups (each up to its carrier's angle; then the rest), so that
// the groups' sine chains overlap.
[[gnu::noinline]] void alloyLanes(ModuleContext& context, PhaseAlloyState& s, std::size_t n) noexcept
{
    ModuleContext x = context; // a local copy, which the output stores cannot change
    const AlloySetup a = alloySetup(x, s);
    const bool quiet = quietSignal(x.in[alloySync]);
    std::array<AlloyFront, polyChannelCount / fast::laneCount> fronts;
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        fronts[c / fast::laneCount] = alloyFront(x, s, a, c, n, quiet);
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        alloyBack(x, s, a, c, n, fronts[c / fast::laneCount]);
}
} // namespace

void processPhaseAlloy(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, alloyPitch, alloySync, alloyFm, alloyIndexCv, alloyRatioCv, alloyFoldCv, alloyLevelCv);
    setChannels(x.out, alloyMain, 4, n);
    auto& s = x.slot.state<PhaseAlloyState>();
    if (n == 1)
    {
        if (risingEdge(x.input(alloySync, 0), s.previousSync[0]))
            syncAlloyVoice(s, 0);
        alloyVoiceAlone(x, s);
    }
    else if (n <= fast::laneCount)
        alloyGroup(x, s, n);
    else
        alloyLanes(x, s, n);
    clearLanesPast(x.out, alloyMain, 4, n);
    x.engine.setDisplayValue(x.slotIndex, s.frequency[0]);
}

namespace
{
// What TETRA FOUNDRY reads once per sample.
struct TetraSetup
{
    double period; // 1 / sample rate
    double maxHz;
    double tune; // (coarse + fine) / 12 volts
    float fmDepth; // volts of pitch per volt of FM
    float spanKnob;
    float shapeKnob;
    float foldKnob;
    float rotateKnob;
    float level;
};

using Doubles = fast::DoubleLanes;

// Pitch volts past which the base frequency sits at one of its limits either way.
constexpr double voltsReach = 64.0;

// Curved positions sign(p) |p|^e over 24: the outer cores stay at +-1 whatever the curve, the inner
// ones at +-(1/3)^e (each pair opposite, which coreFactors relies on).
[[gnu::noinline, gnu::cold]] void curvePositions(TetraFoundryState& s, float curve) noexcept
{
    const auto inner = static_cast<double>(std::pow(1.0f / 3.0f, std::exp2(fast::clampLanes(curve, -1.0f, 1.0f))));
    s.octavesPerSemitone = { -1.0 / 24.0, -inner / 24.0, inner / 24.0, 1.0 / 24.0 };
}

// Taylor coefficients (ln 2)^k / k! of 2^r, to r^11: for |r| <= 0.5 the series' remainder is below
// 1e-14 of 2^r.
constexpr std::size_t exp2Terms = 12;
constexpr std::array<double, exp2Terms> exp2Series = [] {
    std::array<double, exp2Terms> c {};
    c[0] = 1.0;
    for (std::size_t k = 1; k < exp2Terms; ++k)
        c[k] = c[k - 1] * 0.69314718055994530942 / static_cast<double>(k);
    return c;
}();
constexpr double integerMagic = 6755399441055744.0; // 1.5 x 2^52: x + it - it rounds x to an integer

// 2^x in double lanes for x in -1000..1000 within 1e-14 of it: a core's phase must not drift from
// the exact pitch's, as its stepped saw and its fold turn a phase error of e turns into an output
// error of up to 20 e / step (two seconds of a core at 0.0013 turns a step stay within -100 dB).
Doubles preciseExp2(const Doubles& x) noexcept
{
    using Int = xsimd::batch<std::int64_t, fast::LaneArch>;
    const Doubles shifted = x + Doubles(integerMagic);
    const Doubles r = x - (shifted - Doubles(integerMagic)); // -0.5..0.5, exact
    const auto c = [](std::size_t k) { return Doubles(exp2Series[k]); };
    const Doubles r2 = r * r;
    const Doubles r4 = r2 * r2;
    const Doubles low = ((c(0) + c(1) * r) + (c(2) + c(3) * r) * r2) + ((c(4) + c(5) * r) + (c(6) + c(7) * r) * r2) * r4;
    const Doubles p = low + ((c(8) + c(9) * r) + (c(10) + c(11) * r) * r2) * (r4 * r4);
    const Int whole = xsimd::bitwise_cast<Int>(shifted) - xsimd::bitwise_cast<Int>(Doubles(integerMagic));
    return p * xsimd::bitwise_cast<Doubles>((whole + Int(1023)) << 52);
}

// The clamped base frequency for the pitch input and the FM input at its depth (in volts).
Doubles tetraBase(const Doubles& pitch, const Doubles& fmVolts, const TetraSetup& t) noexcept
{
    const Doubles volts = fast::clampLanes(pitch + Doubles(t.tune) + fmVolts, Doubles(-voltsReach), Doubles(voltsReach));
    return fast::clampLanes(Doubles(osc::middleCDouble) * preciseExp2(volts), Doubles(0.01), Doubles(t.maxHz));
}

// The cores' frequencies over the base frequency, 2^(S p' / 24), for a span S in semitones: the
// inner and outer cores above the pitch, and those below as their reciprocals.
std::array<Doubles, 4> coreFactors(const Doubles& span, const std::array<double, 4>& octavesPerSemitone) noexcept
{
    const Doubles inner = preciseExp2(span * Doubles(octavesPerSemitone[2]));
    const Doubles outer = preciseExp2(span * Doubles(octavesPerSemitone[3]));
    return { Doubles(1.0) / outer, Doubles(1.0) / inner, inner, outer };
}

// The span in semitones.
template <typename V>
V coreSpan(V spanCv, const TetraSetup& t) noexcept
{
    return fast::clampLanes(V(t.spanKnob) + spanCv * V(3.6f), 0.0f, 48.0f);
}

// The phase step of a core whose frequency is `factor` times the base frequency f0.
Doubles tetraStep(const Doubles& f0, const Doubles& factor, const TetraSetup& t) noexcept
{
    return fast::clampLanes(f0 * factor, Doubles(0.01), Doubles(t.maxHz)) * Doubles(t.period);
}

// The width of a core's saw step correction for its phase step.
template <typename V>
V edgeWidth(V step) noexcept
{
    return fast::clampLanes(step, 0.000001f, 0.5f);
}

// A knob plus a tenth of its CV, limited to 0..1 (shape and fold).
template <typename V>
V unitControl(float knob, V cv) noexcept
{
    return fast::clampLanes(V(knob) + cv * V(0.1f), 0.0f, 1.0f);
}

// Which of channel c's (or its lane group's) base frequency and core factors hold for its pitch, FM
// and span CV inputs.
template <typename V>
std::array<bool, 2> tetraKept(TetraFoundryState& s, std::size_t c, const std::array<V, 3>& in) noexcept
{
    const std::uint32_t kept = s.channelKeys.keepEach(in, c);
    return { (kept & 3u) == 3u, (kept & 4u) != 0 };
}

// A core's steps from `low` (and `high`, the lanes after them) with their saw correction widths.
void storeCoreSteps(TetraFoundryState& s, std::size_t k, std::size_t c, const Doubles& low, const Doubles& high) noexcept
{
    using V = fast::FloatLanes;
    low.store_unaligned(&s.steps[k][c]);
    high.store_unaligned(&s.steps[k][c + Doubles::size]);
    const V width = edgeWidth(fast::floatsOf(low, high));
    fast::storeLanes(width, &s.edgeWidths[k][c]);
    fast::storeLanes(V(1.0f) - width, &s.farEdges[k][c]);
}

// Works out the core steps of the lane group from c for its pitch, FM and span CV inputs: the base
// frequency when the pitch or FM moved (`pitchKept` false), the four core factors when the span moved.
[[gnu::noinline]] void retuneLanes(TetraFoundryState& s, std::size_t c, const std::array<fast::FloatLanes, 3>& in, bool pitchKept,
                                   bool spanKept, const TetraSetup t) noexcept
{
    using V = fast::FloatLanes;
    constexpr std::size_t half = Doubles::size;
    if (!pitchKept)
    {
        const V fmVolts = in[1] * V(t.fmDepth);
        tetraBase(fast::lowDoubles(in[0]), fast::lowDoubles(fmVolts), t).store_unaligned(&s.frequency[c]);
        tetraBase(fast::highDoubles(in[0]), fast::highDoubles(fmVolts), t).store_unaligned(&s.frequency[c + half]);
    }
    if (!spanKept)
    {
        const V span = coreSpan(in[2], t);
        const auto low = coreFactors(fast::lowDoubles(span), s.octavesPerSemitone);
        const auto high = coreFactors(fast::highDoubles(span), s.octavesPerSemitone);
        for (std::size_t k = 0; k < 4; ++k)
        {
            low[k].store_unaligned(&s.factors[k][c]);
            high[k].store_unaligned(&s.factors[k][c + half]);
        }
    }
    const Doubles lowBase = Doubles::load_unaligned(&s.frequency[c]);
    const Doubles highBase = Doubles::load_unaligned(&s.frequency[c + half]);
    for (std::size_t k = 0; k < 4; ++k)
        storeCoreSteps(s, k, c, tetraStep(lowBase, Doubles::load_unaligned(&s.factors[k][c]), t),
                       tetraStep(highBase, Doubles::load_unaligned(&s.factors[k][c + half]), t));
}

// Every channel's core steps again for new tuning, FM depth, span, curve or rate knobs, from the inputs
// each channel last ran with.
[[gnu::noinline, gnu::cold]] void retuneTetra(TetraFoundryState& s, float curve, const TetraSetup t) noexcept
{
    curvePositions(s, curve);
    const auto& rows = s.channelKeys.rows;
    for (std::size_t c = 0; c < polyChannelCount; c += fast::laneCount)
        retuneLanes(s, c, { fast::loadLanes(&rows[0][c]), fast::loadLanes(&rows[1][c]), fast::loadLanes(&rows[2][c]) }, false, false, t);
}

// The setup of this sample, built where the voices run (a local there, not a record handed down); new
// tuning, FM depth, span, curve or rate knobs retune every channel.
[[gnu::always_inline]] inline TetraSetup tetraSetup(const ModuleContext& x, TetraFoundryState& s) noexcept
{
    const double rate = x.engine.sampleRate();
    const float coarse = x.parameter(tetraCoarse);
    const float fine = x.parameter(tetraFine);
    const float curve = x.parameter(tetraCurve);
    const TetraSetup t { 1.0 / rate,
                         0.45 * rate,
                         (static_cast<double>(coarse) + static_cast<double>(fine)) / 12.0,
                         x.parameter(tetraFmDepth) * 0.2f,
                         x.parameter(tetraSpan),
                         x.parameter(tetraShape),
                         x.parameter(tetraFold),
                         x.parameter(tetraRotate),
                         x.parameter(tetraLevel) };
    if (!s.knobKeys.keep({ t.spanKnob, curve, coarse, fine, t.fmDepth, x.engine.samplePeriod() })) [[unlikely]]
        retuneTetra(s, curve, t);
    return t;
}

// Works out the core steps of the lane group from c when its pitch, FM or span CV inputs moved.
void tetraStepLanes(TetraFoundryState& s, std::size_t c, const ModuleContext& x, const TetraSetup& t) noexcept
{
    using V = fast::FloatLanes;
    const fast::LaneTag<V> tag;
    const std::array<V, 3> in { fast::loadInput(x.in, tetraPitch, c, tag), fast::loadInput(x.in, tetraFm, c, tag),
                                fast::loadInput(x.in, tetraSpanCv, c, tag) };
    const auto [pitchKept, spanKept] = tetraKept(s, c, in);
    if (!(pitchKept && spanKept)) [[unlikely]]
        retuneLanes(s, c, in, pitchKept, spanKept, t);
}

// The same for a single voice, each value in every lane of double lanes, so that its bits are those of
// one channel of the polyphonic form.
void tetraStepsAlone(TetraFoundryState& s, const ModuleContext& x, const TetraSetup& t) noexcept
{
    const std::array<float, 3> in { x.input(tetraPitch, 0), x.input(tetraFm, 0), x.input(tetraSpanCv, 0) };
    const auto [pitchKept, spanKept] = tetraKept(s, 0, in);
    if (pitchKept && spanKept)
        return;
    if (!pitchKept)
        s.frequency[0] = tetraBase(Doubles(static_cast<double>(in[0])), Doubles(static_cast<double>(in[1] * t.fmDepth)), t).get(0);
    if (!spanKept)
    {
        const auto factors = coreFactors(Doubles(static_cast<double>(coreSpan(in[2], t))), s.octavesPerSemitone);
        for (std::size_t k = 0; k < 4; ++k)
            s.factors[k][0] = factors[k].get(0);
    }
    for (std::size_t k = 0; k < 4; ++k)
    {
        const double step = tetraStep(Doubles(s.frequency[0]), Doubles(s.factors[k][0]), t).get(0);
        const float width = edgeWidth(static_cast<float>(step));
        s.steps[k][0] = step;
        s.edgeWidths[k][0] = width;
        s.farEdges[k][0] = 1.0f - width;
    }
}

// lerpLanes(a, b, t). Where no lane's t is 1 (AtOne false) its choice of b never happens, and the
// plain sum gives the same bits.
template <bool AtOne, typename V>
[[gnu::always_inline]] inline V mix(V a, V b, V t) noexcept
{
    if constexpr (AtOne)
        return osc::lerpLanes(a, b, t);
    else
        return a + (b - a) * t;
}

// The core wave before its fold: sine to polynomial-stepped saw by `shape`, from its step correction
// width d and 1 - d. The correction, with its division, only where a lane sits within a step of the
// wrap. Inlined, so that a lane group's four cores share their constants and shape test.
template <bool AtOne, typename V>
[[gnu::always_inline]] inline V tetraWave(V phase, V d, V farEdge, V shape) noexcept
{
    const V rise = V(2.0f) * phase - V(1.0f);
    const V saw = fast::anyLane((phase < d) | (phase > farEdge)) ? rise - osc::polyStepLanes(phase, d) : rise;
    return mix<AtOne>(osc::shortSinPhase(phase), saw, shape);
}

// The sine fold's sin(pi w (0.5 + 2.5 F)) in turns: w times (0.5 + 2.5 F) / 2.
template <typename V>
V foldTurns(V fold) noexcept
{
    return V(0.25f) + V(1.25f) * fold;
}

// A core wave w with its sine fold by `fold` (turns = foldTurns(fold)).
template <bool AtOne, typename V>
[[gnu::always_inline]] inline V foldCore(V w, V fold, V turns) noexcept
{
    return mix<AtOne>(w, osc::shortSinTurns(w * turns), fold);
}

// The core wave and its fold.
template <typename V>
V tetraCore(V phase, V step, V shape, V fold) noexcept
{
    const V d = edgeWidth(step);
    return foldCore<true>(tetraWave<true>(phase, d, V(1.0f) - d, shape), fold, foldTurns(fold));
}

// The floor of a ring position in 0..4, where truncation gives it.
float wholePart(float position) noexcept
{
    return static_cast<float>(static_cast<int>(position));
}
fast::FloatLanes wholePart(const fast::FloatLanes& position) noexcept
{
    return xsimd::to_float(xsimd::to_int(position));
}

// The cores that ring slots i and i + 1 (from D back to A) hold for the whole part i of a ring position
// in 0..4 (4 is slot 0).
std::array<float, 2> ringPair(float position, const std::array<float, 4>& core) noexcept
{
    const auto slot = static_cast<std::size_t>(position) & 3u;
    return { core[slot], core[(slot + 1) & 3u] };
}
// The same in vector lanes: each core chosen by the two low bits of its slot's truncation (4 has none,
// so A).
std::array<fast::FloatLanes, 2> ringPair(const fast::FloatLanes& position, const std::array<fast::FloatLanes, 4>& core) noexcept
{
    using Int = fast::Lanes<fast::FloatLanes>::Int;
    const Int slot = xsimd::to_int(position);
    const auto odd = xsimd::bool_cast((slot & Int(1)) != Int(0));
    const auto upper = xsimd::bool_cast((slot & Int(2)) != Int(0));
    auto pick = [&](const fast::FloatLanes& inA, const fast::FloatLanes& inB, const fast::FloatLanes& inC, const fast::FloatLanes& inD) {
        return xsimd::select(upper, xsimd::select(odd, inD, inC), xsimd::select(odd, inB, inA));
    };
    return { pick(core[0], core[1], core[2], core[3]), pick(core[1], core[2], core[3], core[0]) };
}

// osc::floorLanes, in the AVX2 build's lanes by one rounding (its floor keeps the sign of a -0 too).
template <typename V>
V floorOf(V x) noexcept
{
    return osc::floorLanes(x);
}
#if MORVA_EIGHT_LANES
fast::FloatLanes floorOf(const fast::FloatLanes& x) noexcept
{
    return xsimd::floor(x);
}
#endif

// The fractional part of a rotation, 0 when not finite.
template <typename V>
V farRingFraction(V rotation) noexcept
{
    return fast::Lanes<V>::keep((rotation - rotation) == V(0.0f), rotation - floorOf(rotation));
}

// The same from the nearest whole number where every lane is below 2^22 (the rotation less its floor,
// rounded once either way; adding 0 gives a whole rotation +0 as taking its floor does). The AVX2
// build's lanes take the floor in one instruction, with no test.
template <typename V>
V ringFraction(V rotation) noexcept
{
    using L = fast::Lanes<V>;
#if MORVA_EIGHT_LANES
    if constexpr (std::is_same_v<V, fast::FloatLanes>)
        return farRingFraction(rotation);
#endif
    if (!allLanes(absLanes(rotation) < V(nearRotation))) [[unlikely]]
        return farRingFraction(rotation);
    const V f = rotation - fast::detail::nearest(rotation);
    return f + L::keep(f < V(0.0f), V(1.0f));
}

// SCAN and SUM of channel c (or of the channels in the lanes from c) from its cores.
template <typename V>
void storeScanAndSum(ModuleContext& x, std::size_t c, const std::array<V, 4>& core, V g, const TetraSetup& t) noexcept
{
    // Ring position 4R of the rotation's fractional part R (0 when not finite); 4 is slot 0.
    const V rotation = V(t.rotateKnob) + fast::loadInput(x.in, tetraRotateCv, c, fast::LaneTag<V> {}) * V(0.1f);
    const V fraction = ringFraction(rotation);
    const V position = V(4.0f) * fraction;
    const V whole = wholePart(position);
    const auto [slot, next] = ringPair(position, core);
    const V scan = osc::lerpLanes(slot, next, position - whole);
    fast::store(fast::clampFiniteLanes(g * scan, 10.0f), &x.out[tetraScan].values[c]);
    fast::store(fast::clampFiniteLanes(g * (core[0] + core[1] + core[2] + core[3]) * V(0.25f), 10.0f), &x.out[tetraSum].values[c]);
}

// Shape and fold of channel c (or its lane group).
template <typename V>
std::array<V, 2> shapeAndFold(const ModuleContext& x, std::size_t c, fast::LaneTag<V> tag, const TetraSetup& t) noexcept
{
    return { unitControl(t.shapeKnob, fast::loadInput(x.in, tetraShapeCv, c, tag)),
             unitControl(t.foldKnob, fast::loadInput(x.in, tetraFoldCv, c, tag)) };
}

// A single voice: its cores A..D run as the lanes of a four-lane vector, with the same bits as one
// channel of the polyphonic form.
[[gnu::noinline]] void tetraVoiceAlone(ModuleContext& x, TetraFoundryState& s) noexcept
{
    const TetraSetup t = tetraSetup(x, s);
    using V = fast::QuadLanes;
    tetraStepsAlone(s, x, t);
    std::array<float, 4> phase {}, step {};
    for (std::size_t k = 0; k < 4; ++k)
    {
        s.phases[k][0] = osc::advancePhase(s.phases[k][0], s.steps[k][0]);
        phase[k] = static_cast<float>(s.phases[k][0]);
        step[k] = static_cast<float>(s.steps[k][0]);
    }
    const fast::LaneTag<float> tag;
    const auto [shape, fold] = shapeAndFold(x, 0, tag, t);
    const V core = tetraCore(V::load_unaligned(phase.data()), V::load_unaligned(step.data()), V(shape), V(fold));
    const float g = outputGain(x.in, tetraLevelCv, 0, tag, t.level);
    const V out = fast::clampFiniteLanes(V(g) * core, 10.0f);
    for (std::size_t k = 0; k < 4; ++k)
        x.out[tetraCoreA + k].values[0] = out.get(k);
    storeScanAndSum(x, 0, std::array<float, 4> { core.get(0), core.get(1), core.get(2), core.get(3) }, g, t);
}

// The four cores of the lane group from c from their phases: the four waves, then their folds, so that the
// sine chains overlap.
template <bool AtOne>
std::array<fast::FloatLanes, 4> groupCores(const TetraFoundryState& s, std::size_t c, const std::array<fast::FloatLanes, 4>& phase,
                                           fast::FloatLanes shape, fast::FloatLanes fold) noexcept
{
    using V = fast::FloatLanes;
    const V turns = foldTurns(fold);
    std::array<V, 4> w {}, core {};
    for (std::size_t k = 0; k < 4; ++k)
        w[k] = tetraWave<AtOne>(phase[k], fast::loadLanes(&s.edgeWidths[k][c]), fast::loadLanes(&s.farEdges[k][c]), shape);
    for (std::size_t k = 0; k < 4; ++k)
        core[k] = foldCore<AtOne>(w[k], fold, turns);
    return core;
}

// groupCores where a lane of shape or fold is 1 (a knob at its end), out of the way of the usual group;
// the phases, advanced already, read again.
[[gnu::noinline]] std::array<fast::FloatLanes, 4> groupCoresAtOne(const TetraFoundryState& s, std::size_t c, fast::FloatLanes shape,
                                                                  fast::FloatLanes fold) noexcept
{
    std::array<fast::FloatLanes, 4> phase {};
    for (std::size_t k = 0; k < 4; ++k)
        phase[k] = phaseLanes(&s.phases[k][c]);
    return groupCores<true>(s, c, phase, shape, fold);
}

// A lane group of channels at a time: the group's sync edges, its steps and its phases advanced (only the
// channels below n move), then its cores (the mixes choose b at t = 1 only when a lane of shape or fold
// is 1), SCAN and SUM.
[[gnu::noinline]] void tetraLanes(ModuleContext& context, TetraFoundryState& s, std::size_t n) noexcept
{
    ModuleContext x = context; // a local copy, which the output stores cannot change
    const TetraSetup t = tetraSetup(x, s);

    using V = fast::FloatLanes;
    const fast::LaneTag<V> tag;
    const bool quiet = quietSignal(x.in[tetraSync]);
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        syncGroup(x.in, tetraSync, quiet, s.previousSync.data(), c, n, [&](std::size_t v) {
            for (auto& phases : s.phases)
                phases[v] = 0.0;
        });
        tetraStepLanes(s, c, x, t);
        const auto [shape, fold] = shapeAndFold(x, c, tag, t);
        const V g = outputGain(x.in, tetraLevelCv, c, tag, t.level);
        std::array<V, 4> phase {};
        for (std::size_t k = 0; k < 4; ++k)
            phase[k] = advanceGroup(&s.phases[k][c], &s.steps[k][c], n - c);
        const auto core = fast::anyLane((shape == V(1.0f)) | (fold == V(1.0f))) ? groupCoresAtOne(s, c, shape, fold)
                                                                                 : groupCores<false>(s, c, phase, shape, fold);
        for (std::size_t k = 0; k < 4; ++k)
            fast::storeLanes(fast::clampFiniteLanes(g * core[k], 10.0f), &x.out[tetraCoreA + k].values[c]);
        storeScanAndSum(x, c, core, g, t);
    }
}

} // namespace

// A single voice runs its cores in lanes; more run a lane group of channels at a time.
void processTetraFoundry(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, tetraPitch, tetraSync, tetraFm, tetraSpanCv, tetraShapeCv, tetraFoldCv, tetraRotateCv,
                                     tetraLevelCv);
    setChannels(x.out, tetraScan, 6, n);
    auto& s = x.slot.state<TetraFoundryState>();
    if (n == 1)
    {
        if (risingEdge(x.input(tetraSync, 0), s.previousSync[0]))
            for (auto& phases : s.phases)
                phases[0] = 0.0;
        tetraVoiceAlone(x, s);
    }
    else
        tetraLanes(x, s, n);
    clearLanesPast(x.out, tetraScan, 6, n);
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(s.frequency[0]));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
