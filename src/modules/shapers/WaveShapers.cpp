// FOLD CHAMBER, HARMONIC PRESS and RASTER MILL (UNDERTONE ARRAY is in UndertoneArray.cpp). Outputs are
// made finite and limited to +-20 V; counters are integers.
#include "modules/shapers/WaveShapers.h"

#include "dsp/OscillatorLanes.h"
#include "dsp/OscillatorMath.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "dsp/TanhLanes.h"
#include "engine/RackEngine.h"
#include "modules/mixers/ChannelOutputs.h"
#include "modules/mixers/ChannelSources.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{


namespace
{
enum FoldIn { foldSignal = 0, foldFoldCv, foldBiasCv, foldSymmetryCv };
enum FoldOut { foldMain = 0, foldResidue };
enum PressIn { pressSignal = 0, pressDriveCv, pressSymmetryCv };
enum PressOut { pressMain = 0, pressOdd, pressEven, pressResidue };
enum MillIn { millSignal = 0, millRateCv, millBitsCv, millReset };
enum MillOut { millMain = 0, millResidue, millTick };

constexpr float foldWindow = 5.0f;   // the identity part of the fold, +-volts
constexpr float foldPeriod = 20.0f;  // volts
constexpr float exactReduction = 4194304.0f; // 2^22 V: below it the lanes find the whole periods exactly

// A triangle of period 20 V between -5 and +5 V; within +-5 V it is the identity, taken as is so that
// a signal inside the window passes bit for bit.
float foldTriangle(float u) noexcept
{
    if (std::fabs(u) <= foldWindow)
        return u;
    float w = std::fmod(u + foldWindow, foldPeriod);
    if (w < 0.0f)
        w += foldPeriod;
    return w <= 10.0f ? w - foldWindow : 15.0f - w;
}

// The lanes of 2^22 V or more folded plainly, the others kept from `result`; out of line, as such
// lanes are rare.
[[gnu::noinline, gnu::cold]] fast::FloatLanes foldHugeLanes(fast::FloatLanes u, fast::FloatLanes result) noexcept
{
    float lanes[fast::laneCount];
    fast::storeLanes(u, lanes);
    for (float& lane : lanes)
        lane = foldTriangle(lane);
    return xsimd::select(xsimd::abs(u) >= fast::FloatLanes(exactReduction), fast::loadLanes(lanes), result);
}

// The same fold in lanes: u + 5 less its whole periods gives the bits of the remainder above (one
// period added or taken where the quotient rounded across a whole). The quotient is truncated: below
// 0 the remainder then lies a period low, exactly, and the first correction adds the period back. A
// lane of 2^22 V or more takes the plain fold.
fast::FloatLanes foldTriangle(fast::FloatLanes u) noexcept
{
    using V = fast::FloatLanes;
    using L = fast::Lanes<V>;
    const V a = u + V(foldWindow);
    V w = a - V(foldPeriod) * xsimd::to_float(xsimd::to_int(a * V(1.0f / foldPeriod)));
    // A difference is never -0, so adding or taking +0 keeps w's bits.
    w = w + L::keep(w < V(0.0f), V(foldPeriod));
    w = w - L::keep(w >= V(foldPeriod), V(foldPeriod));
    const V folded = L::select(w <= V(10.0f), w - V(foldWindow), V(15.0f) - w);
    const V magnitude = xsimd::abs(u);
    const V result = L::select(magnitude <= V(foldWindow), u, folded);
    return xsimd::any(magnitude >= V(exactReduction)) ? foldHugeLanes(u, result) : result;
}

// 2^(bits - 1), the quantiser's steps per polarity.
float quantiserSteps(int bits) noexcept
{
    return std::bit_cast<float>(static_cast<std::int32_t>(bits - 1 + 127) << 23);
}

// Nearest integer, halves away from zero, with the sign of x (std::round) for |x| < 2^23.
float roundHalfAway(float x) noexcept
{
    float whole = static_cast<float>(static_cast<std::int32_t>(x));
    const float part = x - whole;
    if (part >= 0.5f)
        whole += 1.0f;
    else if (part <= -0.5f)
        whole -= 1.0f;
    return std::copysign(whole, x);
}
} // namespace

void processFoldChamber(ModuleContext& x) noexcept
{
    // Local references, which the stores cannot change.
    const PortSignals& inputs = x.in;
    PortSignals& outputs = x.out;
    const std::size_t n = channelsOf(inputs, foldSignal, foldFoldCv, foldBiasCv, foldSymmetryCv);
    setChannels(outputs, foldMain, 2, n);
    const float drive = fast::clampLanes(x.parameter(0), 0.25f, 4.0f);
    const float foldKnob = x.parameter(1);
    const float biasKnob = x.parameter(2);
    const float symmetryKnob = x.parameter(3);
    const float mix = fast::clampLanes(x.parameter(4), 0.0f, 1.0f);
    const float level = fast::clampLanes(x.parameter(5), 0.0f, 1.0f);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const V in = fast::loadChannels(inputs[foldSignal], c, tag);
        const V foldCv = fast::loadChannels(inputs[foldFoldCv], c, tag);
        // A -0 limited to +0 gives the same gain.
        const V foldGain = V(1.0f) + V(7.0f) * fast::clampLanes(V(foldKnob) + V(0.1f) * foldCv, 0.0f, 1.0f);
        const V bias = fast::clampLanes(V(biasKnob) + fast::loadChannels(inputs[foldBiasCv], c, tag), -10.0f, 10.0f);
        const V symmetryCv = fast::loadChannels(inputs[foldSymmetryCv], c, tag);
        const V symmetry = fast::clampLanes(V(symmetryKnob) + V(0.1f) * symmetryCv, -1.0f, 1.0f);
        V y = in * V(drive) + bias;
        y = y * L::select(y < V(0.0f), V(1.0f) - V(0.45f) * symmetry, V(1.0f) + V(0.45f) * symmetry);
        const V folded = foldTriangle(foldGain * y);
        storeWithinCount(fast::clampFiniteLanes(V(level) * (in + V(mix) * (folded - in)), 20.0f), &outputs[foldMain].values[c], c, n);
        storeWithinCount(fast::clampFiniteLanes(V(level) * (folded - in), 20.0f), &outputs[foldResidue].values[c], c, n);
    });
}

namespace
{
// What HARMONIC PRESS reads when it works its outputs out.
struct PressSetup
{
    float driveKnob;
    float symmetryKnob;
    float oddLevel;
    float evenLevel;
    float mix;
    float level;
};

PressSetup pressSetup(const ModuleContext& x) noexcept
{
    return { x.parameter(0), x.parameter(1), x.parameter(2), x.parameter(3), x.parameter(4), fast::clampLanes(x.parameter(5), 0.0f, 1.0f) };
}

// The driven input v of channel c (or the lane group from c), from its drive.
template <typename V>
V pressDriven(const HarmonicPressState& s, std::size_t c, V in) noexcept
{
    return fast::clampLanes(V(0.2f) * in * fast::load(&s.drive[c], fast::LaneTag<V> {}), -4.0f, 4.0f);
}

// The outputs of channel c (or the lane group from c, 0 past the count n) from a = tanh(s + v),
// b = tanh(s - v) and the centre tanh(s), kept for the samples after (lanes only).
template <typename V>
void storePress(ModuleContext& x, HarmonicPressState& s, std::size_t c, std::size_t n, V in, V a, V b, V centre,
                const PressSetup& p) noexcept
{
    const V odd = V(0.5f) * (a - b) * V(p.oddLevel);
    const V even = (V(0.5f) * (a + b) - centre) * V(p.evenLevel);
    const V wet = V(5.0f) * (odd + even);
    const V m = V(p.level) * (in + V(p.mix) * (wet - in));
    const std::array<V, 4> outputs { fast::clampFiniteLanes(m, 20.0f), fast::clampFiniteLanes(V(p.level) * V(5.0f) * odd, 20.0f),
                                     fast::clampFiniteLanes(V(p.level) * V(5.0f) * even, 20.0f), fast::clampFiniteLanes(m - V(p.level) * in, 20.0f) };
    for (std::size_t o = 0; o < outputs.size(); ++o)
    {
        storeWithinCount(outputs[o], &x.out[pressMain + o].values[c], c, n);
        if constexpr (!std::is_same_v<V, float>)
            fast::store(outputs[o], &s.outputs[o][c]);
    }
}

// The outputs of channel c (or the lane group from c) worked out, with the drive, the symmetry s and
// tanh(s) first when the CVs or the knobs moved.
template <typename V>
[[gnu::noinline]] void pressFresh(ModuleContext& x, HarmonicPressState& s, std::size_t c, std::size_t n, V in,
                                  const std::array<V, 2>& controls, bool moved) noexcept
{
    const fast::LaneTag<V> tag;
    const PressSetup p = pressSetup(x);
    if (moved)
    {
        fast::store(fast::clampLanes(V(p.driveKnob) * fast::exp2Channel(V(0.25f) * controls[0]), 0.1f, 16.0f), &s.drive[c]);
        const V symmetry = fast::clampLanes(V(p.symmetryKnob) + V(0.1f) * controls[1], -1.5f, 1.5f);
        fast::store(symmetry, &s.symmetry[c]);
        fast::store(osc::tanhLanes(symmetry), &s.centre[c]);
    }
    const V v = pressDriven(s, c, in);
    const V symmetry = fast::load(&s.symmetry[c], tag);
    storePress(x, s, c, n, in, osc::tanhLanes(symmetry + v), osc::tanhLanes(symmetry - v), fast::load(&s.centre[c], tag), p);
}

// The outputs kept for the lane group from c (0 past the count n).
void repeatPress(ModuleContext& x, const HarmonicPressState& s, std::size_t c, std::size_t n) noexcept
{
    for (std::size_t o = 0; o < s.outputs.size(); ++o)
        storeWithinCount(fast::loadLanes(&s.outputs[o][c]), &x.out[pressMain + o].values[c], c, n);
}
} // namespace

// Channels a lane group at a time (one channel as plain floats), with tanh(s) kept until s moves and, in
// lanes, the outputs while the signal, the CVs and the knobs hold.
void processHarmonicPress(ModuleContext& x) noexcept
{
    using V = fast::FloatLanes;
    const std::size_t n = channelsOf(x.in, pressSignal, pressDriveCv, pressSymmetryCv);
    setChannels(x.out, pressMain, 4, n);
    auto& s = x.slot.state<HarmonicPressState>();
    const bool knobsKept = s.knobKeys.keep(x.slot.parameters.data());
    if (n == 1) [[unlikely]]
    {
        const std::array<float, 2> controls { x.in[pressDriveCv].values[0], x.in[pressSymmetryCv].values[0] };
        const bool controlsKept = s.channelKeys.keep(controls, 0) && knobsKept;
        pressFresh(x, s, 0, 1, x.in[pressSignal].values[0], controls, !controlsKept);
        return;
    }
    alignas(16) float spread[3][polyChannelCount];
    const float* const signal = channelSource(x.in[pressSignal], n, spread[0]);
    const float* const driveCv = channelSource(x.in[pressDriveCv], n, spread[1]);
    const float* const symmetryCv = channelSource(x.in[pressSymmetryCv], n, spread[2]);
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        const std::array<V, 2> controls { fast::loadLanes(driveCv + c), fast::loadLanes(symmetryCv + c) };
        const bool controlsKept = s.channelKeys.keep(controls, c) && knobsKept;
        const V in = fast::loadLanes(signal + c);
        // The controls' keys tell whether the group ran on the sample before (a single channel keeps no outputs).
        if (keepBits(in, &s.signal[c]) && controlsKept)
            repeatPress(x, s, c, n);
        else
            pressFresh(x, s, c, n, in, controls, !controlsKept);
    }
}

namespace
{
// What RASTER MILL reads once per sample.
struct MillSetup
{
    float bitsKnob;
    float divisionKnob;
    float bitsDepth; // 0.7 x the knob
    float rateDepth;
    float mix;
    float level;
};

// The quantiser's bits (2..16) and the hold length in samples (1..128) of channel c.
std::array<int, 2> millBitsAndHold(const ModuleContext& x, std::size_t c, const MillSetup& m) noexcept
{
    return { roundClamped(m.bitsKnob + m.bitsDepth * x.input(millBitsCv, c), 2, 16),
             roundClamped(m.divisionKnob * std::exp2(-0.25f * x.input(millRateCv, c) * m.rateDepth), 1, 128) };
}

// The knobs of a sample.
MillSetup millSetup(const ModuleContext& x) noexcept
{
    return { x.parameter(0), x.parameter(1), x.parameter(2) * 0.7f, x.parameter(3), x.parameter(4), fast::clampLanes(x.parameter(5), 0.0f, 1.0f) };
}

// The held value of a tick: the input quantised to `steps` steps per polarity, in volts.
float quantise(float in, float steps) noexcept
{
    const float scaled = std::isfinite(in) ? std::clamp(0.1f * in, -1.0f, 1.0f) * steps : 0.0f;
    const float q = std::clamp(roundHalfAway(scaled), -steps, steps - 1.0f);
    return 10.0f * q / steps;
}

// A single channel as plain values, out of the lane groups' way.
[[gnu::noinline]] void millAlone(ModuleContext& x, RasterMillState& s) noexcept
{
    const MillSetup m = millSetup(x);
    const float in = x.input(millSignal, 0);
    const auto [bits, hold] = millBitsAndHold(x, 0, m);
    if (risingEdge(x.input(millReset, 0), s.previousReset[0]))
        s.holdCounter[0] = 0;
    float tick = 0.0f;
    if (s.holdCounter[0] == 0)
    {
        s.held[0] = quantise(in, quantiserSteps(bits));
        tick = 10.0f;
    }
    // (counter + 1) mod hold; the division only when a shorter hold has overtaken the counter.
    s.holdCounter[0] += 1;
    if (s.holdCounter[0] >= hold)
        s.holdCounter[0] %= hold;
    const float out = m.level * (in + m.mix * (s.held[0] - in));
    x.out[millMain].values[0] = fast::clampFiniteLanes(out, 20.0f);
    x.out[millResidue].values[0] = fast::clampFiniteLanes(out - m.level * in, 20.0f);
    x.out[millTick].values[0] = tick;
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(hold + 256 * bits));
}

using MillLanes = fast::FloatLanes;
using MillInts = fast::Lanes<MillLanes>::Int;

// 1 where the comparison holds, else +0.
MillLanes oneWhere(const fast::Lanes<MillLanes>::Mask& m) noexcept
{
    return xsimd::select(m, MillLanes(1.0f), MillLanes(0.0f));
}

// roundClamped in lanes for whole-number limits lo >= 1, as whole-number floats (a whole number
// from an integer is never -0, so adding +0 keeps its bits).
MillLanes roundClampedLanes(const MillLanes& value, float lo, float hi) noexcept
{
    const MillLanes limited = fast::clampLanes(value, lo, hi);
    const MillLanes whole = xsimd::to_float(xsimd::to_int(limited));
    return whole + oneWhere(limited - whole >= MillLanes(0.5f));
}

// The lengths of the lanes that `exact` leaves out worked out again with libm's exp2, out of line.
[[gnu::noinline, gnu::cold]] MillLanes libmHoldLanes(const MillLanes& exponent, const MillLanes& length,
                                                     const fast::Lanes<MillLanes>::Mask& exact, float divisionKnob) noexcept
{
    std::array<float, fast::laneCount> e {}, l {};
    fast::storeLanes(exponent, e.data());
    fast::storeLanes(length, l.data());
    for (std::size_t i = 0; i < fast::laneCount; ++i)
        if (!exact.get(i))
            l[i] = divisionKnob * std::exp2(e[i]);
    return fast::loadLanes(l.data());
}

// The hold lengths of a lane group's channels (1..128 samples). The fast exp2 (relative error 1e-6) rounds
// to the length libm's gives unless the product lies within 4e-6 of a half-way point or the exponent
// is far out; those lanes take libm.
[[gnu::always_inline]] inline MillLanes holdLanes(const MillLanes& rateCv, const MillSetup& m) noexcept
{
    const MillLanes exponent = MillLanes(-0.25f) * rateCv * MillLanes(m.rateDepth);
    MillLanes length = MillLanes(m.divisionKnob) * fast::exp2(exponent);
    const MillLanes half = length - MillLanes(0.5f);
    const MillLanes fromHalf = xsimd::abs(half - fast::detail::nearest(half));
    const auto exact = (xsimd::abs(exponent) <= MillLanes(60.0f)) & (fromHalf > MillLanes(4e-6f) * length);
    if (!xsimd::all(exact)) [[unlikely]]
        length = libmHoldLanes(exponent, length, exact, m.divisionKnob);
    return roundClampedLanes(length, 1.0f, 128.0f);
}

// roundHalfAway in lanes (|x| < 2^23); the sign is x's, so a +0 or -0 whole number gives the same.
MillLanes roundHalfAwayLanes(const MillLanes& x) noexcept
{
    const MillLanes whole = xsimd::to_float(xsimd::to_int(x));
    const MillLanes part = x - whole;
    return xsimd::copysign(whole + oneWhere(part >= MillLanes(0.5f)) - oneWhere(part <= MillLanes(-0.5f)), x);
}

// quantise in lanes for 2..16 bits (the division by the power-of-two steps as the exact product with
// its reciprocal).
[[gnu::always_inline]] inline MillLanes quantiseLanes(const MillLanes& in, const MillLanes& bits) noexcept
{
    const MillInts exponent = xsimd::to_int(bits) - MillInts(1);
    const MillLanes steps = xsimd::bitwise_cast<MillLanes>((exponent + MillInts(127)) << 23);
    const MillLanes perStep = xsimd::bitwise_cast<MillLanes>((MillInts(127) - exponent) << 23);
    const MillLanes scaled = xsimd::select((in - in) == MillLanes(0.0f), fast::clampLanes(MillLanes(0.1f) * in, -1.0f, 1.0f) * steps, MillLanes(0.0f));
    const MillLanes q = fast::clampLanes(roundHalfAwayLanes(scaled), MillLanes(0.0f) - steps, steps - MillLanes(1.0f));
    return MillLanes(10.0f) * q * perStep;
}

// The lane group from channel c; held values, counters and reset levels stored only for channels below n.
[[gnu::always_inline]] inline void millGroup(ModuleContext& x, RasterMillState& s, const MillSetup& m, std::size_t c, std::size_t n) noexcept
{
    const fast::LaneTag<MillLanes> tag;
    // Local references, which the lane stores cannot change.
    const PortSignals& inputs = x.in;
    PortSignals& outputs = x.out;
    const MillLanes bits = roundClampedLanes(MillLanes(m.bitsKnob) + MillLanes(m.bitsDepth) * fast::loadChannels(inputs[millBitsCv], c, tag), 2.0f, 16.0f);
    const MillLanes hold = holdLanes(fast::loadChannels(inputs[millRateCv], c, tag), m);

    const MillLanes reset = fast::loadChannels(inputs[millReset], c, tag);
    const MillLanes previousReset = fast::loadLanes(&s.previousReset[c]);
    fast::storeLanes(fast::withinChannels(reset, previousReset, c, n), &s.previousReset[c]);
    const MillLanes stored = xsimd::to_float(MillInts::load_unaligned(&s.holdCounter[c]));
    const MillLanes counter = xsimd::select((reset >= MillLanes(1.0f)) & (previousReset < MillLanes(1.0f)), MillLanes(0.0f), stored);
    const auto tick = counter == MillLanes(0.0f);

    const MillLanes in = fast::loadChannels(inputs[millSignal], c, tag);
    const MillLanes oldHeld = fast::loadLanes(&s.held[c]);
    // The quantiser only when a lane takes a new value.
    const MillLanes held = xsimd::any(tick) ? xsimd::select(tick, quantiseLanes(in, bits), oldHeld) : oldHeld;
    fast::storeLanes(fast::withinChannels(held, oldHeld, c, n), &s.held[c]);
    // (counter + 1) mod hold; the division only when a shorter hold has overtaken the counter.
    MillLanes next = counter + MillLanes(1.0f);
    if (xsimd::any(next > hold))
        next = next - hold * xsimd::floor(fast::divideLanes(next, hold));
    next = xsimd::select(next == hold, MillLanes(0.0f), next);
    xsimd::to_int(fast::withinChannels(next, stored, c, n)).store_unaligned(&s.holdCounter[c]);

    const MillLanes out = MillLanes(m.level) * (in + MillLanes(m.mix) * (held - in));
    storeWithinCount(fast::clampFiniteLanes(out, 20.0f), &outputs[millMain].values[c], c, n);
    storeWithinCount(fast::clampFiniteLanes(out - MillLanes(m.level) * in, 20.0f), &outputs[millResidue].values[c], c, n);
    storeWithinCount(xsimd::select(tick, MillLanes(10.0f), MillLanes(0.0f)), &outputs[millTick].values[c], c, n);
    if (c == 0)
        x.engine.setDisplayValue(x.slotIndex, (hold + MillLanes(256.0f) * bits).get(0));
}

// A last lane group that runs past the count n, out of the whole groups' way.
[[gnu::noinline]] void millPartialGroup(ModuleContext& x, RasterMillState& s, const MillSetup& m, std::size_t c,
                                                   std::size_t n) noexcept
{
    millGroup(x, s, m, c, n);
}

// The lane groups in a function of their own, which reads the knobs itself, so that a single
// channel's path holds only its own values. A whole group is told that its count ends with it, so it keeps
// no code for lanes past the count.
[[gnu::noinline]] void millGroups(ModuleContext& x, RasterMillState& s, std::size_t n) noexcept
{
    const MillSetup m = millSetup(x);
    std::size_t c = 0;
    for (; c + fast::laneCount <= n; c += fast::laneCount)
        millGroup(x, s, m, c, c + fast::laneCount);
    if (c < n) [[unlikely]]
        millPartialGroup(x, s, m, c, n);
}
} // namespace

void processRasterMill(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, millSignal, millRateCv, millBitsCv, millReset);
    setChannels(x.out, millMain, 3, n);
    auto& s = x.slot.state<RasterMillState>();
    if (n == 1)
        millAlone(x, s);
    else
        millGroups(x, s, n);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
