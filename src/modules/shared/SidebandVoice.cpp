#include "modules/shared/SidebandVoice.h"

#include "dsp/DoubleBlock.h"
#include "dsp/LaneShuffles.h"
#include "dsp/SimdLanes.h"
#include "dsp/TablePoints.h"
#include "engine/PolySignal.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {
namespace {

constexpr std::array<double, 10> analyticA { 0.06417549070555578, 0.4238420047927924, 0.7406012753991236,
                                             0.8992203396980428,  0.9630777095426097, 0.9867657949806661,
                                             0.9952953509894087,  0.9983364955235321, 0.9994244061471442,
                                             0.999834794968427 };
constexpr std::array<double, 10> analyticB { 0.22671141469490874, 0.6028261717078873, 0.8364891623907358,
                                             0.9387409322059557,  0.9778603023299917, 0.9921043023254869,
                                             0.9971999616497248,  0.9990158474968932, 0.999674457707687,
                                             0.9999495695898059 };
constexpr std::array<double, 4> halfBandA { 0.057400994978585966, 0.39165423236151936, 0.7134185526517637,
                                            0.9040734932304489 };
constexpr std::array<double, 4> halfBandB { 0.2055704959237087, 0.5687542031047499, 0.8226126028976698,
                                            0.969394161514495 };

constexpr std::array<double, 18> dryCoefficients()
{
    std::array<double, 18> c {};
    for (std::size_t i = 0; i < 4; ++i) {
        c[2 * i] = halfBandA[i];
        c[2 * i + 1] = halfBandB[i];
    }
    for (std::size_t i = 0; i < 10; ++i)
        c[8 + i] = -analyticA[i];
    return c;
}

// A pair of lanes holds one voice's two sides; the wide lanes one voice (SSE2) or two (AVX2).
using fast::PairLanes;
using WideLanes = fast::DoubleLanes;
using fast::DoubleBlock;
using fast::lanewise;

// 0 for a magnitude below 1e-25.
template <typename D>
[[gnu::always_inline]] inline D flushedPart(const D& x)
{
    return xsimd::select(xsimd::abs(x) < D(1e-25), D(0.0), x);
}
template <typename B>
[[gnu::always_inline]] inline B flushed(const B& v)
{
    return lanewise([](const auto& x) MORVA_ALWAYS_INLINE { return flushedPart(x); }, v);
}

// A block of a row's lanes from `lane` on, and back.
template <typename B, typename Row>
[[gnu::always_inline]] inline B at(const Row& row, std::size_t lane)
{
    return B::load(row.data() + lane);
}
template <typename B, typename Row>
[[gnu::always_inline]] inline void put(const B& x, Row& row, std::size_t lane)
{
    x.store(row.data() + lane);
}

// First-order all-pass: y = c x + s; s = x - c y.
template <typename B, typename Row>
[[gnu::always_inline]] inline B allPass(double coefficient, Row& state, std::size_t lane, const B& x)
{
    const B c = B::splat(coefficient);
    const B y = c * x + at<B>(state, lane);
    put(flushed(x - c * y), state, lane);
    return y;
}

// Four first-order sections in series on states [0, 4) from `states`.
template <typename B, typename Row>
[[gnu::always_inline]] inline B branch(const std::array<double, 4>& coefficients, Row* states, std::size_t lane, B x)
{
    for (std::size_t i = 0; i < 4; ++i)
        x = allPass(coefficients[i], states[i], lane, x);
    return x;
}

// The quadrature filter's two chains of ten sections on one input, section by section side by side
// (they are independent), on the states of upsampled step `step`. Returns {A, B}.
template <typename B, std::size_t Voices>
[[gnu::always_inline]] inline std::array<B, 2> chains(SidebandBank<Voices>& s, std::size_t step, std::size_t lane,
                                                     const B& x)
{
    B xa = x;
    B xb = x;
    for (std::size_t i = 0; i < 10; ++i) {
        const B ca = B::splat(analyticA[i]);
        const B cb = B::splat(analyticB[i]);
        const B ya = ca * xa + at<B>(s.chainA[i][step], lane);
        const B yb = cb * xb + at<B>(s.chainB[i][step], lane);
        put(flushed(ca * ya - xa), s.chainA[i][step], lane);
        put(flushed(cb * yb - xb), s.chainB[i][step], lane);
        xa = ya;
        xb = yb;
    }
    return { xa, xb };
}

// Each lane's feedback: 10 tanh(g / 10) from the table for g = regeneration x damped, 10 with g's sign
// from |g| = 80 on, 0 without regeneration.
template <typename D>
[[gnu::always_inline]] inline D softLimitPart(const SidebandRate& rate, const D& regeneration, const D& damped)
{
    const D g = regeneration * damped;
    const D t = xsimd::abs(g) * D(0.1);
    const auto inTable = t < D(8.0);
    const fast::TablePoint<D> p = fast::tablePoint(rate.tanhTable.data(), xsimd::select(inTable, D(512.0) * t, D(0.0)));
    const D magnitude = D(10.0) * (fast::widenedLanes(p.entry, g) + fast::widenedLanes(p.step, g) * p.fraction);
    const D limited = xsimd::copysign(xsimd::select(inTable, magnitude, D(10.0)), g);
    return xsimd::select(regeneration == D(0.0), D(0.0), limited);
}
template <typename B>
[[gnu::always_inline]] inline B softLimits(const SidebandRate& rate, const B& regeneration, const B& damped)
{
    return lanewise([&](const auto& r, const auto& d) MORVA_ALWAYS_INLINE { return softLimitPart(rate, r, d); },
                    regeneration, damped);
}

// The table's sine at turns p, 0 <= p < 1, in each lane: linear between the points, in floats.
template <typename D>
[[gnu::always_inline]] inline D sinePart(const HarmonicSine& sine, const D& p)
{
    const fast::TablePoint<D> point = fast::tablePoint(sine.values.data(), D(4096.0) * p);
    using Q = fast::QuadLanes;
    return fast::widenedLanes(Q(point.entry) + Q(point.step) * Q(fast::narrowedLanes(point.fraction)), p);
}
template <typename B>
[[gnu::always_inline]] inline B sineLookups(const HarmonicSine& sine, const B& p)
{
    return lanewise([&](const auto& x) MORVA_ALWAYS_INLINE { return sinePart(sine, x); }, p);
}

// The phases one step on, wrapped to 0..1; a phase that does not land there restarts at 0.
template <typename B>
[[gnu::always_inline]] inline B advanced(const B& phase, const B& shift, double halfStep)
{
    return lanewise(
        [halfStep]<typename D>(const D& p, const D& f) MORVA_ALWAYS_INLINE {
            const D next = fast::fractionLanes(p + f * D(halfStep));
            return xsimd::select((next >= D(0.0)) & (next < D(1.0)), next, D(0.0));
        },
        phase, shift);
}

// A phase a quarter turn on, wrapped to 0..1.
template <typename B>
[[gnu::always_inline]] inline B quarterOn(const B& phase)
{
    return lanewise(
        []<typename D>(const D& p) MORVA_ALWAYS_INLINE {
            const D q = p + D(0.25);
            return xsimd::select(q >= D(1.0), q - D(1.0), q);
        },
        phase);
}

// One sample of the lanes [lane, lane + B::size).
template <typename B, std::size_t Voices>
void runLanes(SidebandBank<Voices>& s, SidebandFrame<Voices>& f, std::size_t lane, const SidebandShared& shared,
              const SidebandRate& rate, const HarmonicSine& sine)
{
    const B x = at<B>(f.input, lane);
    const B pole = B::splat(rate.decay2Pi);
    const B d = flushed((B::splat(1.0) + pole) * B::splat(0.5) * (x - at<B>(s.inputPrevious, lane))
                        + pole * at<B>(s.inputDc, lane));
    put(d, s.inputDc, lane);
    put(x, s.inputPrevious, lane);
    B dryOut = d;
    for (std::size_t i = 0; i < sidebandDryChain.size(); ++i)
        dryOut = allPass(sidebandDryChain[i], s.dry[i], lane, dryOut);
    const std::array<B, 2> upsampled { branch(halfBandA, s.interpolator.data(), lane, d),
                                       branch(halfBandB, s.interpolator.data() + 4, lane, d) };

    // Each of the two upsampled steps: PLUS and MINUS of both sides.
    const B regeneration = at<B>(f.regeneration, lane);
    const B damping = B::splat(shared.damping);
    const B shift = at<B>(f.shift, lane);
    const double halfStep = sidebandFinite(rate.halfSamplePeriod);
    B source = at<B>(s.crossed, lane);
    B feedbackPrevious = at<B>(s.feedbackPrevious, lane);
    B feedbackDc = at<B>(s.feedbackDc, lane);
    B damped = at<B>(s.damped, lane);
    B delayed = at<B>(s.delayed, lane);
    B phase = at<B>(s.phase, lane);
    // Without regeneration the feedback is 0: skipping the limiter keeps the outputs off the next
    // step's path, so a few voices are not held up by it.
    bool regenerating = false;
    fast::forEachPart([&](auto k) MORVA_ALWAYS_INLINE { regenerating |= xsimd::any(regeneration.part[k] != 0.0); },
                      std::make_index_sequence<B::parts> {});
    std::array<B, 2> plus;
    std::array<B, 2> minus;
    for (std::size_t k = 0; k < 2; ++k) {
        const B e = flushed((source - feedbackPrevious) + B::splat(rate.decay15Pi) * feedbackDc);
        feedbackDc = e;
        feedbackPrevious = source;
        damped = flushed(damped + damping * (e - damped));
        const B in = (regenerating ? softLimits(rate, regeneration, damped) : B::splat(0.0)) + upsampled[k];
        const auto [real, b] = chains(s, k, lane, in);
        const B imaginary = delayed;
        delayed = flushed(b);

        phase = advanced(phase, shift, halfStep);
        const B sinValue = sineLookups(sine, phase);
        const B cosValue = sineLookups(sine, quarterOn(phase));
        plus[k] = real * cosValue - sinValue * imaginary;
        minus[k] = real * cosValue + imaginary * sinValue;
        // The next feedback source of each voice (a pair of lanes, left then right): the left side takes the
        // right side's MINUS, the right the left's PLUS.
        source = lanewise([](const auto& p, const auto& m) MORVA_ALWAYS_INLINE { return fast::crossedPairs(p, m); },
                          plus[k], minus[k]);
    }
    put(source, s.crossed, lane);
    put(feedbackPrevious, s.feedbackPrevious, lane);
    put(feedbackDc, s.feedbackDc, lane);
    put(damped, s.damped, lane);
    put(delayed, s.delayed, lane);
    put(phase, s.phase, lane);

    const B half = B::splat(0.5);
    const B wetPlus = half * (branch(halfBandA, s.decimatorPlus.data(), lane, plus[1])
                              + branch(halfBandB, s.decimatorPlus.data() + 4, lane, plus[0]));
    const B wetMinus = half * (branch(halfBandA, s.decimatorMinus.data(), lane, minus[1])
                               + branch(halfBandB, s.decimatorMinus.data() + 4, lane, minus[0]));
    const B gain = B::splat(shared.level);
    const B wet = B::splat(shared.mix);
    put(gain * (dryOut + wet * (wetPlus - dryOut)), f.plus, lane);
    put(gain * (dryOut + wet * (wetMinus - dryOut)), f.minus, lane);
}

// The lanes from `lane` up to `lanes` in blocks of K wide vectors while they fill one, then of fewer;
// a last voice left over from the wide vectors in a pair of lanes.
template <std::size_t K, std::size_t Voices>
void runFrom(SidebandBank<Voices>& s, SidebandFrame<Voices>& f, std::size_t lane, std::size_t lanes,
             const SidebandShared& shared, const SidebandRate& rate, const HarmonicSine& sine)
{
    using B = DoubleBlock<WideLanes, K>;
    if constexpr (B::size <= SidebandBank<Voices>::lanes)
        for (; lane + B::size <= lanes; lane += B::size)
            runLanes<B>(s, f, lane, shared, rate, sine);
    if constexpr (K > 1)
        runFrom<K - 1>(s, f, lane, lanes, shared, rate, sine);
    else if (lane < lanes)
        runLanes<DoubleBlock<PairLanes, 1>>(s, f, lane, shared, rate, sine);
}

} // namespace

void fillSidebandSaturation(SidebandRate& rate)
{
    for (std::size_t i = 0; i < rate.tanhTable.size(); ++i)
        rate.tanhTable[i] = float(std::tanh(double(i) / 512.0));
}

void setSidebandSampleRate(SidebandRate& rate, double sampleRate)
{
    constexpr double pi = 3.141592653589793;
    rate.sampleRate = sampleRate;
    rate.halfSamplePeriod = 0.5 / sampleRate;
    rate.decay2Pi = std::exp(-2.0 * pi / sampleRate);
    rate.decay15Pi = std::exp(-15.0 * pi / sampleRate);
}

const std::array<double, 18> sidebandDryChain = dryCoefficients();

SidebandShared sidebandShared(const SidebandSettings& settings)
{
    return { std::clamp(sidebandFinite(settings.damping), 0.0, 1.0), std::clamp(sidebandFinite(settings.mix), 0.0, 1.0),
             sidebandFinite(settings.level) };
}

template <std::size_t Voices>
void runSidebandBank(SidebandBank<Voices>& bank, SidebandFrame<Voices>& frame, std::size_t voices,
                     const SidebandShared& shared, const SidebandRate& rate, const HarmonicSine& sine)
{
    runFrom<4>(bank, frame, 0, 2 * voices, shared, rate, sine);
}

// A single voice and a bank of a poly signal's channels.
template void runSidebandBank(SidebandBank<1>&, SidebandFrame<1>&, std::size_t, const SidebandShared&,
                              const SidebandRate&, const HarmonicSine&);
template void runSidebandBank(SidebandBank<polyChannelCount>&, SidebandFrame<polyChannelCount>&, std::size_t,
                              const SidebandShared&, const SidebandRate&, const HarmonicSine&);

std::array<double, 4> SidebandVoice::next(std::array<double, 2> input, SidebandSettings settings,
                                          const SidebandRate& rate, const HarmonicSine& sine, float reset)
{
    resetSidebandVoice(*this, 0, reset);
    SidebandFrame<1> frame;
    setSidebandVoice(frame, 0, input, settings);
    runSidebandBank(*this, frame, 1, sidebandShared(settings), rate, sine);
    return { frame.plus[0], frame.plus[1], frame.minus[0], frame.minus[1] };
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
