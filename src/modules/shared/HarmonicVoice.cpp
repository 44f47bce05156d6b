#include "modules/shared/HarmonicVoice.h"
#include "dsp/LaneHalves.h"
#include "dsp/LaneShuffles.h"
#include "dsp/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {
namespace {

using fast::FloatLanes;
// A voice's partials four at a time, and their phases two at a time, in every build.
using fast::QuadLanes;
using fast::PairLanes;
// Two phases, and the 32-bit words of four phases' tops.
using PhasePairLanes = xsimd::batch<HarmonicPhase, fast::QuadArch>;
using WordLanes = xsimd::batch<std::int32_t, fast::QuadArch>;

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Settings with non-finite values replaced and ranges clamped, so no NaN reaches a key or an index.
// Field by field: a load of several fields at once would wait for the caller's separate stores.
HarmonicSettings sanitised(HarmonicSettings s)
{
    s.frequency = finiteOr(s.frequency, 0.0f);
    s.tilt = std::clamp(finiteOr(s.tilt, 0.0f), 0.0f, 1.0f);
    s.focus = std::clamp(finiteOr(s.focus, 0.0f), 0.0f, 1.0f);
    s.width = std::clamp(finiteOr(s.width, 0.05f), 0.05f, 1.0f);
    s.stretch = std::clamp(finiteOr(s.stretch, 0.0f), -0.2f, 0.2f);
    s.sampleRate = std::clamp(finiteOr(s.sampleRate, 48000.0f), 8000.0f, 384000.0f);
    return s;
}

// Partials at or above this frequency are silent.
float audibleLimit(const HarmonicSettings& s) { return 0.45f * s.sampleRate; }

// The 20 bits of a phase's top word below its table point, and their unit as a fraction of a point.
constexpr std::uint32_t fractionMask = 0xfffff;
constexpr float fractionUnit = harmonicSineFractionUnit;
// A turn in units of 2^-64.
constexpr double fixedTurn = 0x1p64;

// The table's linear interpolation at a phase.
float tableSine(const HarmonicSine& table, HarmonicPhase phase)
{
    const auto top = static_cast<std::uint32_t>(phase >> 32);
    const std::size_t j = top >> 20;
    const float fr = static_cast<float>(static_cast<std::int32_t>(top & fractionMask)) * fractionUnit;
    return table.values[j] + (table.values[j + 1] - table.values[j]) * fr;
}

// The top 32 bits of four phases, two in each of `low` and `high`, in order.
WordLanes topWords(const PhasePairLanes& low, const PhasePairLanes& high)
{
    return xsimd::bitwise_cast<WordLanes>(
        fast::everyOtherInFours<true>(xsimd::bitwise_cast<QuadLanes>(low), xsimd::bitwise_cast<QuadLanes>(high)));
}

// The entry and slope of each of four points (0..4095) in one load each: {p0, slope 0, p1, slope 1} and
// {p2, slope 2, p3, slope 3}.
struct PointPairs {
    QuadLanes first;
    QuadLanes second;
};
PointPairs pointPairs(const HarmonicSine& table, const std::uint32_t* at)
{
    const auto pair = [&](std::size_t i) {
        double both;
        std::memcpy(&both, &table.slopes[2 * std::size_t { at[i] }], sizeof both);
        return both;
    };
    return { xsimd::bitwise_cast<QuadLanes>(PairLanes { pair(0), pair(1) }),
             xsimd::bitwise_cast<QuadLanes>(PairLanes { pair(2), pair(3) }) };
}

// The table points (0..4095) of top words, stored to `at` (aligned to the lanes) for pointPairs.
template <typename Words>
void storePoints(std::uint32_t* at, const Words& top)
{
    using Points = xsimd::batch<std::uint32_t, typename Words::arch_type>;
    (xsimd::bitwise_cast<Points>(top) >> 20).store_aligned(at);
}

// tableSine of four phases from their top words, with the same bits: a slope times the fraction's bits rounds as the
// rise times the fraction does (both scale by a power of two, the rise being 0 or far from the smallest floats).
[[gnu::always_inline]] inline QuadLanes tableSines(const HarmonicSine& table, const WordLanes& top)
{
    const QuadLanes fraction = xsimd::to_float(top & WordLanes(std::int32_t(fractionMask)));
    alignas(16) std::array<std::uint32_t, 4> at;
    storePoints(at.data(), top);
    const PointPairs points = pointPairs(table, at.data());
    const QuadLanes at0 = fast::everyOtherInFours<false>(points.first, points.second);
    const QuadLanes slope = fast::everyOtherInFours<true>(points.first, points.second);
    return at0 + slope * fraction;
}

#if MORVA_EIGHT_LANES
// The top words of two voices' four phases each, as their shuffle leaves them: {a0, a1, b0, b1 | a2, a3, b2, b3}.
// Taken to {a0, a1, a2, a3 | b0, b1, b2, b3}.
using WideWordLanes = xsimd::batch<std::int32_t, fast::LaneArch>;
using PhaseLanes = xsimd::batch<HarmonicPhase, fast::LaneArch>;

// The words of lanes 1 and 3 of each four of two sets of phases, four from `a` then four from `b` in each half.
WideWordLanes oddWords(const PhaseLanes& a, const PhaseLanes& b)
{
    return xsimd::bitwise_cast<WideWordLanes>(
        fast::everyOtherInFours<true>(xsimd::bitwise_cast<FloatLanes>(a), xsimd::bitwise_cast<FloatLanes>(b)));
}
WideWordLanes voiceOrder(const WideWordLanes& top)
{
    using Order = xsimd::batch<std::uint64_t, fast::LaneArch>;
    return xsimd::bitwise_cast<WideWordLanes>(
        xsimd::swizzle(xsimd::bitwise_cast<PhaseLanes>(top), xsimd::batch_constant<Order, 0, 2, 1, 3>()));
}

// tableSines of eight phases from their top words, lane for lane.
[[gnu::always_inline]] inline FloatLanes tableSines(const HarmonicSine& table, const WideWordLanes& top)
{
    const FloatLanes fraction = xsimd::to_float(top & WideWordLanes(std::int32_t(fractionMask)));
    alignas(32) std::array<std::uint32_t, 8> at;
    storePoints(at.data(), top);
    const auto low = pointPairs(table, &at[0]); // lanes 0, 1; 2, 3
    const auto high = pointPairs(table, &at[4]); // lanes 4, 5; 6, 7
    const FloatLanes first = fast::joinedHalves(low.first, high.first);
    const FloatLanes second = fast::joinedHalves(low.second, high.second);
    const FloatLanes at0 = fast::everyOtherInFours<false>(first, second);
    const FloatLanes slope = fast::everyOtherInFours<true>(first, second);
    return at0 + slope * fraction;
}
#endif

// fast::sinTurns of phases from their top words, each read as a turn of -0.5..0.5.
struct TurnSines {
    QuadLanes operator()(const WordLanes& top) const { return fast::sinTurns(xsimd::to_float(top) * QuadLanes(0x1p-32f)); }
#if MORVA_EIGHT_LANES
    // Top words in lane order, and in the shuffle order of two voices.
    FloatLanes inOrder(const WideWordLanes& top) const { return fast::sinTurns(xsimd::to_float(top) * FloatLanes(0x1p-32f)); }
    FloatLanes operator()(const WideWordLanes& top) const { return inOrder(voiceOrder(top)); }
#endif
};

// The fraction of a turn of a finite step, in units of 2^-64 (truncated).
HarmonicPhase fixedTurns(double x)
{
    const double f = x - std::floor(x); // 1 for a tiny negative x: a whole turn, 0
    constexpr HarmonicPhase halfTurn = HarmonicPhase { 1 } << 63;
    if (f < 0.5)
        return static_cast<HarmonicPhase>(static_cast<std::int64_t>(f * fixedTurn));
    if (f < 1.0)
        return static_cast<HarmonicPhase>(static_cast<std::int64_t>((f - 0.5) * fixedTurn)) + halfTurn;
    return 0;
}

// Advances each partial's phase by any step; a step that is not a number loses the phases, which start again
// from 0.
[[gnu::noinline]] void advanceAnySteps(std::array<HarmonicPhase, 16>& phases, double increment,
                                       const std::array<double, 16>& ratios)
{
    if (!std::isfinite(increment)) {
        phases.fill(0);
        return;
    }
    for (std::size_t k = 0; k < 16; ++k)
        phases[k] += fixedTurns(increment * ratios[k]);
}

// A step x below 2^m turns (m = 0, or 4 for steps of a turn or more) becomes phase units by one addition: the
// double x + 2^m holds x / 2^m in its 52 mantissa bits, so shifting out the exponent and the whole turns (12 + m
// bits) leaves the fraction of x in units of 2^-64, rounded to 2^(m-52) turn.
constexpr double wholeTurns = 16.0;
constexpr int mantissaShift = 12;
constexpr int wholeTurnsShift = 4;

// How each partial's phase steps this sample: by increment x its ratio, as x + offset shifted left by `shift`; D holds
// the partials stepped together.
template <typename D>
struct PhaseSteps {
    D increment;
    D offset;
    int shift;
};

// The steps for an increment (the largest ratio last). A step out of their range is made at once, out of line, and
// the steps returned add 0 (0 + 1 shifted left by 12 leaves no bit).
template <typename D>
[[gnu::always_inline]] inline PhaseSteps<D> phaseSteps(std::array<HarmonicPhase, 16>& phases, double increment,
                                                      const std::array<double, 16>& ratios)
{
    const double largest = increment * ratios[15];
    if (!(increment >= 0.0 && largest < wholeTurns)) {
        advanceAnySteps(phases, increment, ratios);
        return { D(0.0), D(1.0), mantissaShift };
    }
    const bool belowATurn = largest < 1.0;
    return { D(increment), D(belowATurn ? 1.0 : wholeTurns),
             belowATurn ? mantissaShift : mantissaShift + wholeTurnsShift };
}

// Steps the phases of partials k and k + 1; returns them.
[[gnu::always_inline]] inline PhasePairLanes stepPair(std::array<HarmonicPhase, 16>& phases, std::size_t k,
                                                      const PhaseSteps<PairLanes>& steps,
                                                      const std::array<double, 16>& ratios)
{
    const PairLanes x = steps.increment * PairLanes::load_unaligned(&ratios[k]) + steps.offset;
    const PhasePairLanes stepped =
        PhasePairLanes::load_unaligned(&phases[k]) + (xsimd::bitwise_cast<PhasePairLanes>(x) << steps.shift);
    stepped.store_unaligned(&phases[k]);
    return stepped;
}

#if MORVA_EIGHT_LANES
// Steps the phases of partials k .. k + 3; returns them.
[[gnu::always_inline]] inline PhaseLanes stepQuad(std::array<HarmonicPhase, 16>& phases, std::size_t k,
                                               const PhaseSteps<fast::DoubleLanes>& steps,
                                               const std::array<double, 16>& ratios)
{
    const fast::DoubleLanes x = steps.increment * fast::DoubleLanes::load_unaligned(&ratios[k]) + steps.offset;
    const PhaseLanes stepped =
        PhaseLanes::load_unaligned(&phases[k]) + (xsimd::bitwise_cast<PhaseLanes>(x) << steps.shift);
    stepped.store_unaligned(&phases[k]);
    return stepped;
}
#endif

// The partial numbers 1..16 and their log2.
constexpr std::array<float, 16> partialNumbers { 1.0f, 2.0f,  3.0f,  4.0f,  5.0f,  6.0f,  7.0f,  8.0f,
                                                 9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f };
const std::array<float, 16> partialLog2 = [] {
    std::array<float, 16> l {};
    for (std::size_t k = 0; k < 16; ++k)
        l[k] = std::log2(float(k + 1));
    return l;
}();

// Partials 1..n: k^(-0.25 - 2.75 tilt) x (0.2 + 0.8 g), g the bell exp(-z^2 / 2) of z = (k - centre) /
// sigma; 0 above n. Partials side by side in lanes, the powers as 2^(exponent x log2 k).
void rawSpectrum(std::array<float, 16>& raw, const HarmonicSettings& s, int n)
{
    const FloatLanes centre(std::fma(s.focus, float(n - 1), 1.0f));
    const FloatLanes sigma(std::fma(0.65f * s.width, float(n), 0.5f));
    const FloatLanes exponent(std::fma(-2.75f, s.tilt, -0.25f));
    const FloatLanes halfLog2e(-0.5f * 1.44269504f);
    for (std::size_t k = 0; k < 16; k += fast::laneCount) {
        const FloatLanes partial = fast::loadLanes(&partialNumbers[k]);
        const FloatLanes z = fast::divideLanes(partial - centre, sigma);
        const FloatLanes g = fast::exp2(halfLog2e * (z * z));
        const FloatLanes power = fast::exp2(exponent * fast::loadLanes(&partialLog2[k]));
        const FloatLanes value = power * (FloatLanes(0.8f) * g + FloatLanes(0.2f));
        fast::storeLanes(fast::Lanes<FloatLanes>::keep(partial <= FloatLanes(float(n)), value), &raw[k]);
    }
}

// Partials past the last with any of its three amplitudes add nothing (a zero amplitude times a finite wave).
std::size_t topOf(const HarmonicWeights& w)
{
    std::size_t top = 16;
    while (top > 0 && w.all[top - 1] == 0.0f && w.odd[top - 1] == 0.0f && w.even[top - 1] == 0.0f)
        --top;
    return top;
}

// Whether a sample time serves as it is.
bool usableSampleTime(float sampleTime) { return std::isfinite(sampleTime) && sampleTime > 0.0f; }

// sampleTime, a bad one taken as 1 / sample rate.
float checkedSampleTime(float sampleTime, const HarmonicSettings& s)
{
    return usableSampleTime(sampleTime) ? sampleTime : 1.0f / s.sampleRate;
}

} // namespace

void fillHarmonicSine(HarmonicSine& table)
{
    constexpr double twoPi = 6.283185307179586;
    for (std::size_t i = 0; i < 4096; ++i)
        table.values[i] = float(std::sin(twoPi * double(i) / 4096.0));
    table.values[4096] = table.values[0];
    fillHarmonicSlopes(table);
}

float harmonicSineLookup(const HarmonicSine& table, HarmonicPhase phase)
{
    return tableSine(table, phase);
}

float harmonicPartialRatio(float stretch, int n)
{
    return (stretch * float(n - 1) / 15.0f + 1.0f) * float(n);
}

const HarmonicWeights* HarmonicSpectrumCache::get(HarmonicSettings settings, int partialCount)
{
    return &weightsFor(sanitised(settings), std::clamp(partialCount, 0, 16));
}

namespace {

// The cache's ratios (and their double copies) for a new stretch.
[[gnu::noinline]] void keepRatios(HarmonicSpectrumCache& cache, float stretch)
{
    for (std::size_t k = 0; k < 16; ++k) {
        cache.ratios[k] = harmonicPartialRatio(stretch, int(k) + 1);
        cache.wideRatios[k] = double(cache.ratios[k]);
    }
    cache.stretch = stretch;
    cache.ratiosValid = 1;
}

// The cache's weights for a new shape (when `shapeKept` is false) or a new audible count.
[[gnu::noinline]] const HarmonicWeights& reshape(HarmonicSpectrumCache& cache, const HarmonicSettings& s, int n,
                                                 int audibleNow, bool shapeKept)
{
    if (!shapeKept) {
        rawSpectrum(cache.raw, s, n);
        cache.count = n;
        cache.tilt = s.tilt;
        cache.focus = s.focus;
        cache.width = s.width;
    }
    cache.weights = harmonicNormalise(cache.raw, audibleNow);
    cache.top = std::int32_t(topOf(cache.weights));
    cache.audible = audibleNow;
    cache.valid = 1;
    ++cache.generation;
    return cache.weights;
}

// The usual call finds the stretch and shape kept; the work of a change is out of line. Inline, so the voices
// make no call for it.
[[gnu::always_inline]] inline const HarmonicWeights& cachedWeights(HarmonicSpectrumCache& cache,
                                                                   const HarmonicSettings& s, int n)
{
    if (cache.ratiosValid == 0 || s.stretch != cache.stretch)
        keepRatios(cache, s.stretch);
    // The ratios rise with the partial number, so the top partial below the limit keeps all below it.
    const float limit = audibleLimit(s);
    int audibleNow = n;
    if (n > 0 && !(s.frequency * cache.ratios[std::size_t(n - 1)] < limit)) {
        audibleNow = 0;
        for (std::size_t k = 0; k + 1 < std::size_t(n); ++k)
            audibleNow += s.frequency * cache.ratios[k] < limit ? 1 : 0;
    }

    const bool shapeKept = cache.valid != 0 && n == cache.count && s.tilt == cache.tilt && s.focus == cache.focus
                           && s.width == cache.width;
    if (shapeKept && audibleNow == cache.audible)
        return cache.weights;
    return reshape(cache, s, n, audibleNow, shapeKept);
}

} // namespace

const HarmonicWeights& HarmonicSpectrumCache::weightsFor(const HarmonicSettings& s, int partialCount)
{
    return cachedWeights(*this, s, partialCount);
}

namespace {

// How far a crossfade of `length` samples with r left has come.
float fadeShare(std::int32_t length, std::int32_t r) { return float(length + 1 - r) / float(length); }

// The amplitudes of a voice's crossfade with r samples left (at least 2) towards `target`, between its previous
// amplitudes and the target ones (none silenced at the cut).
void fadedWeights(const HarmonicVoice& voice, const HarmonicWeights& target, int r, HarmonicWeights& a)
{
    const float t = fadeShare(voice.fadeLength, r);
    for (std::size_t k = 0; k < 16; ++k) {
        a.all[k] = voice.previous.all[k] + (target.all[k] - voice.previous.all[k]) * t;
        a.odd[k] = voice.previous.odd[k] + (target.odd[k] - voice.previous.odd[k]) * t;
        a.even[k] = voice.previous.even[k] + (target.even[k] - voice.previous.even[k]) * t;
    }
}

// One sample of a crossfade that has r samples left (at least 2) towards `target`: the voice's amplitudes between
// the previous and the target ones, those at the cut silenced; returns the end of those with an amplitude.
[[gnu::noinline]] std::size_t fadeAmplitudes(HarmonicVoice& voice, const HarmonicWeights& target, int r,
                                             const HarmonicSettings& s, const HarmonicSpectrumCache& cache)
{
    voice.heldCache = nullptr;
    voice.fadeRemaining = r - 1;
    HarmonicWeights& a = voice.amplitudes;
    fadedWeights(voice, target, r, a);
    const float limit = audibleLimit(s);
    // The ratios rise with the partial number: with the top partial audible, all are.
    if (!(s.frequency * cache.ratios[15] < limit))
        for (std::size_t k = 0; k < 16; ++k)
            if (!(s.frequency * cache.ratios[k] < limit))
                a.all[k] = a.odd[k] = a.even[k] = 0.0f;
    return topOf(a);
}

// Sets the voice's amplitudes for this sample (target, crossfade, partials at the cut silenced) and returns
// how many partials to evaluate. Leaves the cache's ratios at the settings' stretch.
[[gnu::always_inline]] inline std::size_t takeAmplitudes(HarmonicVoice& voice, const HarmonicSettings& s, int n,
                                                         int fadeSamples, HarmonicSpectrumCache& cache)
{
    const HarmonicWeights& target = cachedWeights(cache, s, n);
    if (voice.initialised == 0) {
        voice.count = n;
        voice.initialised = 1;
    } else if (n != voice.count) {
        voice.count = n;
        voice.previous = voice.amplitudes;
        voice.fadeLength = voice.fadeRemaining = std::max(fadeSamples, 1);
    }

    const int r = voice.fadeRemaining;
    if (r < 2) {
        // The target holds no amplitude at or past the cut (its weights cover the audible partials only).
        if (r == 1)
            voice.fadeRemaining = 0;
        if (voice.heldCache != &cache || voice.heldGeneration != cache.generation) {
            voice.amplitudes = target;
            voice.heldCache = &cache;
            voice.heldGeneration = cache.generation;
        }
        return std::size_t(cache.top);
    }
    return fadeAmplitudes(voice, target, r, s, cache);
}

} // namespace
namespace {

// A voice's sums four lanes wide: lane j adds the products of partials j, j + 4, j + 8 and j + 12 in that order.
// `oddEven` takes the odd set's amplitudes in lanes 0 and 2 (the first and third partial of a four) and the even
// set's in lanes 1 and 3: each set is +0 where the other holds its amplitudes, and adding +0 keeps a value.
template <typename V>
struct PartialLanes {
    V all;
    V oddEven;
};

// The voice's phases one sample on at `ratios`, and its sums in lanes of the waves of its partials below `top` times
// their amplitudes `a` by `sines` (a sum from +0 is never -0, so the zero products of the partials past `top` up to
// the next four change nothing).
template <typename Sines>
[[gnu::always_inline]] inline PartialLanes<QuadLanes> partialSums(HarmonicVoice& voice, double increment,
                                                                  std::size_t top, const HarmonicWeights& a,
                                                                  const std::array<double, 16>& ratios, Sines sines)
{
    const auto steps = phaseSteps<PairLanes>(voice.phases, increment, ratios);
    PartialLanes<QuadLanes> sums { QuadLanes(0.0f), QuadLanes(0.0f) };
    std::size_t k = 0;
    for (; k < top; k += 4) {
        const PhasePairLanes low = stepPair(voice.phases, k, steps, ratios);
        const PhasePairLanes high = stepPair(voice.phases, k + 2, steps, ratios);
        const QuadLanes wave = sines(topWords(low, high));
        sums.all = sums.all + wave * QuadLanes::load_unaligned(&a.all[k]);
        const QuadLanes oddEven = QuadLanes::load_unaligned(&a.odd[k]) + QuadLanes::load_unaligned(&a.even[k]);
        sums.oddEven = sums.oddEven + wave * oddEven;
    }
    for (std::size_t quiet = k; quiet < 16; quiet += PairLanes::size)
        stepPair(voice.phases, quiet, steps, ratios);
    return sums;
}

// The voice one sample on, for a checked sample time and a count within 0..16, the sines by `sines`: its sums in lanes.
template <typename Sines>
[[gnu::always_inline]] inline PartialLanes<QuadLanes> voiceSums(HarmonicVoice& voice, const HarmonicSettings& s, int n,
                                                                float sampleTime, int fadeSamples,
                                                                HarmonicSpectrumCache& cache, Sines sines)
{
    const std::size_t top = takeAmplitudes(voice, s, n, fadeSamples, cache);
    return partialSums(voice, double(sampleTime * s.frequency), top, voice.amplitudes, cache.wideRatios, sines);
}

// Whether voices 0..n-1 have the cache's partial count, tilt, focus and stretch and their top partial below the cut,
// a lane a voice (lanes past n count as matching).
bool fieldsMatch(const HarmonicVoiceFields& fields, std::size_t n, const HarmonicSpectrumCache& cache, float topRatio,
                 float limit)
{
    const FloatLanes yes(1.0f);
    bool match = true;
    for (std::size_t v = 0; v < n; v += fast::laneCount) {
        const FloatLanes count =
            xsimd::to_float(xsimd::batch<std::int32_t, fast::LaneArch>::load_unaligned(&fields.count[v]));
        const auto same = (count == FloatLanes(float(cache.count)))
                          & (fast::loadLanes(&fields.tilt[v]) == FloatLanes(cache.tilt))
                          & (fast::loadLanes(&fields.focus[v]) == FloatLanes(cache.focus))
                          & (fast::loadLanes(&fields.stretch[v]) == FloatLanes(cache.stretch))
                          & (fast::loadLanes(&fields.frequency[v]) * FloatLanes(topRatio) < FloatLanes(limit));
        const FloatLanes passed = fast::withinChannels(fast::Lanes<FloatLanes>::keep(same, yes), yes, v, n);
        match = match && xsimd::all(passed == yes);
    }
    return match;
}

// How voices 0..n-1 (some) stand in a crossfade with the partial count `count`: `together` when all are in one from the
// same amplitudes, each two samples or more from its end, `inStep` when at the same sample of it too; `lead` is how
// many samples the first voice has left beyond the voice nearest the end.
struct FadeStand {
    bool together = false;
    bool inStep = false;
    std::int32_t lead = 0;
};
FadeStand fadeStand(const std::array<HarmonicVoice, 16>& voices, std::size_t n, std::int32_t count)
{
    const HarmonicVoice& lead = voices[0];
    if (n == 0 || lead.fadeRemaining < 2)
        return {};
    bool same = true;
    std::int32_t least = lead.fadeRemaining;
    std::int32_t most = lead.fadeRemaining;
    for (std::size_t v = 0; v < n && same && least >= 2; ++v) {
        const HarmonicVoice& voice = voices[v];
        same = voice.initialised != 0 && voice.count == count && voice.fadeLength == lead.fadeLength
               && std::memcmp(&voice.previous, &lead.previous, sizeof lead.previous) == 0;
        least = std::min(least, voice.fadeRemaining);
        most = std::max(most, voice.fadeRemaining);
    }
    return { same && least >= 2, least == most, lead.fadeRemaining - least };
}

// How takeAmplitudes() would find voices 0..n-1, each with the cache's stretch, partial count, tilt and focus:
// settled when it would leave them and the cache as they are and give the cache's top (each voice has its top
// partial below the cut and holds the cache's current weights, so it has no crossfade); fading when it would give
// every voice the same amplitudes, one sample on in the same crossfade towards the cache's weights with no partial
// at the cut; spread when the voices stand at different samples of that crossfade. Keeps the fade's lead.
HarmonicBank bankState(const std::array<HarmonicVoice, 16>& voices, const HarmonicSettings& s,
                       const HarmonicVoiceFields& fields, std::size_t n, HarmonicSpectrumCache& cache)
{
    const std::int32_t count = cache.count;
    if (cache.valid == 0 || cache.ratiosValid == 0 || s.width != cache.width || cache.audible != count)
        return harmonicBankLoose;
    bool held = true;
    for (std::size_t v = 0; v < n; ++v)
        held = held && voices[v].heldCache == &cache && voices[v].heldGeneration == cache.generation;
    const float limit = audibleLimit(s);
    if (held) {
        const float topRatio = count > 0 ? cache.ratios[std::size_t(count - 1)] : 0.0f;
        return fieldsMatch(fields, n, cache, topRatio, limit) ? harmonicBankSettled : harmonicBankLoose;
    }
    const FadeStand stand = fadeStand(voices, n, count);
    if (!stand.together || !fieldsMatch(fields, n, cache, cache.ratios[15], limit))
        return harmonicBankLoose;
    cache.fadeLead = stand.lead;
    return stand.inStep ? harmonicBankFading : harmonicBankSpread;
}

// The last sample of a bank's crossfade in step, as takeAmplitudes() takes it in each voice: every voice holds the
// cache's weights from now on.
[[gnu::noinline, gnu::cold]] void endFade(std::array<HarmonicVoice, 16>& voices, std::size_t n,
                                          const HarmonicSpectrumCache& cache)
{
#pragma GCC unroll 1
    for (std::size_t v = 0; v < n; ++v) {
        HarmonicVoice& voice = voices[v];
        voice.fadeRemaining = 0;
        voice.amplitudes = cache.weights;
        voice.heldCache = &cache;
        voice.heldGeneration = cache.generation;
    }
}

// The table's sines of the phases.
struct TableSines {
    const HarmonicSine& table;
    QuadLanes operator()(const WordLanes& top) const { return tableSines(table, top); }
#if MORVA_EIGHT_LANES
    // Top words in lane order, and in the shuffle order of two voices.
    FloatLanes inOrder(const WideWordLanes& top) const { return tableSines(table, top); }
    FloatLanes operator()(const WideWordLanes& top) const { return inOrder(voiceOrder(top)); }
#endif
};

// The sums of the voices of a pass from `first` from their rows of lanes (all zero past the voices that run), each
// added across its lanes as next() adds them.
void storeSums(std::array<FloatLanes, 4>& all, std::array<FloatLanes, 4>& oddEven, std::size_t first,
               HarmonicSums& sums)
{
    fast::transposeFours(all);
    fast::transposeFours(oddEven);
    fast::storeLanes(((all[0] + all[1]) + all[2]) + all[3], &sums.main[first]);
    fast::storeLanes(oddEven[0] + oddEven[2], &sums.odd[first]);
    fast::storeLanes(oddEven[1] + oddEven[3], &sums.even[first]);
}

// Gives every slot of lane pass p the phases of its first, where alike lanes moved only that one on.
void settleAlike(HarmonicSpectrumCache& cache, std::size_t p)
{
    const auto bit = std::uint8_t(1u << p);
    if ((cache.alikePasses & bit) == 0)
        return;
    for (auto& partial : cache.lanePasses[p].phases)
        partial.fill(partial[0]);
    cache.alikePasses &= std::uint8_t(~bit);
}

// Copies the phases of the eight voices from `first` into the lanes of `pass`, or `back` from them. Out of line: a bank
// that stays in lanes leaves its phases there.
[[gnu::noinline, gnu::cold]] void movePassPhases(std::array<HarmonicVoice, 16>& voices, std::size_t first,
                                                 HarmonicSpectrumCache::LanePass& pass, bool back)
{
    for (std::size_t k = 0; k < 16; ++k)
        for (std::size_t j = 0; j < 8; ++j) {
            HarmonicPhase& own = voices[first + HarmonicSpectrumCache::laneOrder[j]].phases[k];
            HarmonicPhase& lane = pass.phases[k][j];
            if (back)
                own = lane;
            else
                lane = own;
        }
}

#if MORVA_EIGHT_LANES

// The voices that run in a bank's pass: what each takes this sample.
struct BankVoice {
    double increment = 0.0;
    std::size_t top = 0;
    const HarmonicWeights* amplitudes = nullptr;
    const std::array<double, 16>* ratios = nullptr;
};

// takeAmplitudes() of voice v with the shared settings and its own fields, unless the bank is settled (then the
// cache's weights and ratios serve as they are). `ratios` keeps the cache's ratios of the voice where `keepRatios`
// holds (a later voice of another stretch changes them).
[[gnu::always_inline]] inline BankVoice bankVoice(std::array<HarmonicVoice, 16>& voices, HarmonicSettings& s,
                                                  const HarmonicVoiceFields& fields, std::size_t v, bool settled,
                                                  float sampleTime, int fadeSamples, HarmonicSpectrumCache& cache,
                                                  bool keepRatios, std::array<double, 16>& ratios)
{
    const double increment = double(sampleTime * fields.frequency[v]);
    if (settled)
        return { increment, std::size_t(cache.top), &cache.weights, &cache.wideRatios };
    s.frequency = fields.frequency[v];
    s.tilt = fields.tilt[v];
    s.focus = fields.focus[v];
    s.stretch = fields.stretch[v];
    const std::size_t top = takeAmplitudes(voices[v], s, std::clamp(fields.count[v], 0, 16), fadeSamples, cache);
    if (!keepRatios)
        return { increment, top, &voices[v].amplitudes, &cache.wideRatios };
    ratios = cache.wideRatios;
    return { increment, top, &voices[v].amplitudes, &ratios };
}

// Whether voices first..first+count-1 have more than one stretch.
bool mixedStretch(const HarmonicVoiceFields& fields, std::size_t first, std::size_t count)
{
    bool mixed = false;
    for (std::size_t j = 1; j < count; ++j)
        mixed = mixed || fields.stretch[first + j] != fields.stretch[first];
    return mixed;
}

// The four lanes of a voice's sums in the low half of eight.
PartialLanes<FloatLanes> lowHalf(const PartialLanes<QuadLanes>& sums)
{
    return { fast::zeroExtended(sums.all), fast::zeroExtended(sums.oddEven) };
}

// Lanes of voice a's four partials in the low half and voice b's in the high half.
FloatLanes voicePair(const float* a, const float* b)
{
    return fast::joinedHalves(QuadLanes::load_unaligned(a), QuadLanes::load_unaligned(b));
}

// partialSums() of voices a and b side by side: a's lanes in the low half, b's in the high half.
template <typename Sines>
[[gnu::always_inline]] inline PartialLanes<FloatLanes> pairSums(HarmonicVoice& a, const BankVoice& at,
                                                                HarmonicVoice& b, const BankVoice& bt, Sines sines)
{
    const auto aSteps = phaseSteps<fast::DoubleLanes>(a.phases, at.increment, *at.ratios);
    const auto bSteps = phaseSteps<fast::DoubleLanes>(b.phases, bt.increment, *bt.ratios);
    const HarmonicWeights& aw = *at.amplitudes;
    const HarmonicWeights& bw = *bt.amplitudes;
    PartialLanes<FloatLanes> sums { FloatLanes(0.0f), FloatLanes(0.0f) };
    const std::size_t top = std::max(at.top, bt.top);
    std::size_t k = 0;
    for (; k < top; k += 4) {
        const PhaseLanes aPhases = stepQuad(a.phases, k, aSteps, *at.ratios);
        const PhaseLanes bPhases = stepQuad(b.phases, k, bSteps, *bt.ratios);
        const FloatLanes wave = sines(oddWords(aPhases, bPhases));
        sums.all = sums.all + wave * voicePair(&aw.all[k], &bw.all[k]);
        sums.oddEven = sums.oddEven + wave * (voicePair(&aw.odd[k], &bw.odd[k]) + voicePair(&aw.even[k], &bw.even[k]));
    }
    for (; k < 16; k += 4) {
        stepQuad(a.phases, k, aSteps, *at.ratios);
        stepQuad(b.phases, k, bSteps, *bt.ratios);
    }
    return sums;
}

// Voices in a pass: eight, voice j of the pass beside voice j + 4.
constexpr std::size_t bankGroup = 8;
constexpr std::size_t bankRows = bankGroup / 2;

// Rows of the lanes of voices first..first+count-1 (count at most a pass) with the shared settings and their own
// fields: eight voices, voice j of the eight beside voice j + 4 (the amplitudes of all eight taken first).
template <typename Sines>
void passSums(std::array<HarmonicVoice, 16>& voices, HarmonicSettings& s, const HarmonicVoiceFields& fields,
              std::size_t first, std::size_t count, bool settled, float sampleTime, int fadeSamples,
              HarmonicSpectrumCache& cache, Sines sines, std::array<FloatLanes, 4>& all,
              std::array<FloatLanes, 4>& oddEven)
{
    std::array<BankVoice, bankGroup> taken;
    std::array<std::array<double, 16>, bankGroup> ratios;
    const bool keepRatios = !settled && mixedStretch(fields, first, count);
    for (std::size_t j = 0; j < count; ++j)
        taken[j] = bankVoice(voices, s, fields, first + j, settled, sampleTime, fadeSamples, cache, keepRatios,
                             ratios[j]);
    for (std::size_t j = 0; j < std::min(count, bankRows); ++j) {
        HarmonicVoice& voice = voices[first + j];
        const BankVoice& t = taken[j];
        const PartialLanes<FloatLanes> lanes =
            j + bankRows < count ? pairSums(voice, t, voices[first + j + bankRows], taken[j + bankRows], sines)
                                 : lowHalf(partialSums(voice, t.increment, t.top, *t.amplitudes, *t.ratios, sines));
        all[j] = lanes.all;
        oddEven[j] = lanes.oddEven;
    }
}

// Partial k of a pass's eight voices stepped by its kept steps; returns the top words of its phases, one lane a voice.
[[gnu::always_inline]] inline WideWordLanes laneStep(HarmonicSpectrumCache::LanePass& pass, std::size_t k)
{
    HarmonicPhase* at = pass.phases[k].data();
    const HarmonicPhase* by = pass.steps[k].data();
    const PhaseLanes low = PhaseLanes::load_unaligned(at) + PhaseLanes::load_unaligned(by);
    const PhaseLanes high =
        PhaseLanes::load_unaligned(at + PhaseLanes::size) + PhaseLanes::load_unaligned(by + PhaseLanes::size);
    low.store_unaligned(at);
    high.store_unaligned(at + PhaseLanes::size);
    // Slots {0, 1, 2, 3} and {4, 5, 6, 7} hold voices {0, 1, 4, 5} and {2, 3, 6, 7}: their top words in voice order.
    return oddWords(low, high);
}

// Whether every slot of a pass holds the phases of its first slot.
bool phasesAlike(const HarmonicSpectrumCache::LanePass& pass)
{
    PhaseLanes differ(HarmonicPhase { 0 });
    for (const auto& row : pass.phases) {
        const PhaseLanes first(row[0]);
        differ = differ | (PhaseLanes::load_unaligned(row.data()) ^ first);
        differ = differ | (PhaseLanes::load_unaligned(row.data() + PhaseLanes::size) ^ first);
    }
    return xsimd::all(differ == PhaseLanes(HarmonicPhase { 0 }));
}

// Keeps in the cache's lanes the steps of the partials of the eight voices from `first`, as phaseSteps() makes them,
// and their phases (where the lanes do not hold them yet), when every one steps its partials by less than a turn (the
// ratios rise with the partial number); else false, and nothing kept. Out of line: the steps hold while the fields do.
[[gnu::noinline]] bool takeLanes(std::array<HarmonicVoice, 16>& voices, const HarmonicVoiceFields& fields,
                                 std::size_t first, float sampleTime, HarmonicSpectrumCache& cache)
{
    const std::array<double, 16>& ratios = cache.wideRatios;
    settleAlike(cache, first / bankGroup);
    HarmonicSpectrumCache::LanePass& pass = cache.lanePasses[first / bankGroup];
    const FloatLanes frequencies = fast::loadLanes(&fields.frequency[first]);
    const FloatLanes narrow = FloatLanes(sampleTime) * frequencies;
    const fast::DoubleLanes early = fast::lowDoubles(narrow);
    const fast::DoubleLanes late = fast::highDoubles(narrow);
    const fast::DoubleLanes largest(ratios[15]);
    const fast::DoubleLanes zero(0.0);
    const fast::DoubleLanes turn(1.0);
    if (!xsimd::all((early >= zero) & (early * largest < turn) & (late >= zero) & (late * largest < turn)))
        return false;
    // Voices {0, 1, 4, 5} and {2, 3, 6, 7}, as the slots hold them.
    const auto [low, high] = fast::pairedHalves(early, late);
    for (std::size_t k = 0; k < 16; ++k) {
        const fast::DoubleLanes ratio(ratios[k]);
        const auto steps = [&](const fast::DoubleLanes& increments) {
            return xsimd::bitwise_cast<PhaseLanes>(increments * ratio + fast::DoubleLanes(1.0)) << mantissaShift;
        };
        steps(low).store_unaligned(&pass.steps[k][0]);
        steps(high).store_unaligned(&pass.steps[k][PhaseLanes::size]);
    }
    const auto bit = std::uint8_t(1u << (first / bankGroup));
    if ((cache.lanePhases & bit) == 0)
        movePassPhases(voices, first, pass, false);
    cache.lanePhases |= bit;
    cache.steppedPasses |= bit;
    // One frequency gives every slot the same steps.
    const bool alike = xsimd::all(frequencies == FloatLanes(fields.frequency[first])) && phasesAlike(pass);
    cache.alikePasses = std::uint8_t(alike ? cache.alikePasses | bit : cache.alikePasses & ~bit);
    return true;
}

// laneSums() of a pass whose slots are alike, all taking the amplitudes `w` (`paired` holding the odd and even ones
// added, none from `top` on): the first slot steps on, and its sums, four partials a vector as partialSums() adds
// them, serve every lane.
template <typename Sines>
void alikeSums(HarmonicSpectrumCache::LanePass& pass, std::size_t first, const HarmonicWeights& w,
               const std::array<float, 16>& paired, std::size_t top, Sines sines, HarmonicSums& sums)
{
    QuadLanes all(0.0f), oddEven(0.0f);
    for (std::size_t k = 0; k < 16; k += 4) {
        alignas(16) std::array<HarmonicPhase, 4> now;
        for (std::size_t i = 0; i < 4; ++i)
            now[i] = pass.phases[k + i][0] += pass.steps[k + i][0];
        if (k < top) {
            const QuadLanes wave =
                sines(topWords(PhasePairLanes::load_aligned(&now[0]), PhasePairLanes::load_aligned(&now[2])));
            all = all + wave * QuadLanes::load_unaligned(&w.all[k]);
            oddEven = oddEven + wave * QuadLanes::load_unaligned(&paired[k]);
        }
    }
    std::array<float, 4> a, p;
    all.store_unaligned(a.data());
    oddEven.store_unaligned(p.data());
    fast::storeLanes(FloatLanes(((a[0] + a[1]) + a[2]) + a[3]), &sums.main[first]);
    fast::storeLanes(FloatLanes(p[0] + p[2]), &sums.odd[first]);
    fast::storeLanes(FloatLanes(p[1] + p[3]), &sums.even[first]);
}

// A partial's amplitudes in the lanes of a bank's voices: the same amplitudes `w` in every lane, `paired` holding
// the odd and even ones added.
struct SharedAmplitudes {
    const HarmonicWeights& w;
    const std::array<float, 16>& paired;
    PartialLanes<FloatLanes> operator()(std::size_t k) const { return { FloatLanes(w.all[k]), FloatLanes(paired[k]) }; }
};

// A partial's amplitudes in the lanes of voices at different samples of one crossfade, as fadedWeights() takes them:
// from the amplitudes `from` by `step` (the target's less those) times each lane's share of the fade.
struct SpreadAmplitudes {
    const HarmonicWeights& from;
    const HarmonicWeights& step;
    FloatLanes share;
    FloatLanes at(const std::array<float, 16>& a, const std::array<float, 16>& d, std::size_t k) const
    {
        return FloatLanes(a[k]) + FloatLanes(d[k]) * share;
    }
    PartialLanes<FloatLanes> operator()(std::size_t k) const
    {
        return { at(from.all, step.all, k), at(from.odd, step.odd, k) + at(from.even, step.even, k) };
    }
};

// The sums of eight voices from `first` of a bank that is settled or fading, one lane a voice, their phases and steps
// kept in `pass` (so each steps its partials by less than a turn): every voice takes its lane of `amplitudes`, with
// none from `top` on, and the cache's ratios. Row i adds the products of partials i, i + 4, i + 8 and i + 12 in that
// order, as a voice's lane i does in partialSums(); the partials from `top` on are left out (their zero products
// would leave sums that are never -0 as they are).
template <typename Amplitudes, typename Sines>
void laneSums(HarmonicSpectrumCache::LanePass& pass, std::size_t first, const Amplitudes& amplitudes,
              std::size_t top, Sines sines, HarmonicSums& sums)
{
    std::array<FloatLanes, 4> all, oddEven;
    all.fill(FloatLanes(0.0f));
    oddEven.fill(FloatLanes(0.0f));
    // One copy of the four rows keeps this sample's code short.
    for (std::size_t k = 0; k < 16; k += 4)
#pragma GCC unroll 4
        for (std::size_t i = 0; i < 4; ++i) {
            const WideWordLanes tops = laneStep(pass, k + i);
            if (k + i < top) {
                const FloatLanes wave = sines.inOrder(tops);
                const PartialLanes<FloatLanes> a = amplitudes(k + i);
                all[i] = all[i] + wave * a.all;
                oddEven[i] = oddEven[i] + wave * a.oddEven;
            }
        }
    fast::storeLanes(((all[0] + all[1]) + all[2]) + all[3], &sums.main[first]);
    fast::storeLanes(oddEven[0] + oddEven[2], &sums.odd[first]);
    fast::storeLanes(oddEven[1] + oddEven[3], &sums.even[first]);
}

#else

// Voices in a pass: four, one a row.
constexpr std::size_t bankGroup = 4;

// Rows of the lanes of voices first..first+count-1 (count at most a pass) with the shared settings and their own
// fields: voiceSums() of each voice in turn, one a row.
template <typename Sines>
void passSums(std::array<HarmonicVoice, 16>& voices, HarmonicSettings& s, const HarmonicVoiceFields& fields,
              std::size_t first, std::size_t count, bool settled, float sampleTime, int fadeSamples,
              HarmonicSpectrumCache& cache, Sines sines, std::array<FloatLanes, 4>& all,
              std::array<FloatLanes, 4>& oddEven)
{
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t v = first + j;
        PartialLanes<FloatLanes> lanes;
        if (settled) {
            lanes = partialSums(voices[v], double(sampleTime * fields.frequency[v]), std::size_t(cache.top),
                                cache.weights, cache.wideRatios, sines);
        } else {
            s.frequency = fields.frequency[v];
            s.tilt = fields.tilt[v];
            s.focus = fields.focus[v];
            s.stretch = fields.stretch[v];
            lanes = voiceSums(voices[v], s, std::clamp(fields.count[v], 0, 16), sampleTime, fadeSamples, cache, sines);
        }
        all[j] = lanes.all;
        oddEven[j] = lanes.oddEven;
    }
}

#endif

#if MORVA_EIGHT_LANES
// The odd and even amplitudes of `w` added, as a bank's lane sums take them.
void pairWeights(const HarmonicWeights& w, std::array<float, 16>& paired)
{
    for (std::size_t k = 0; k < 16; k += fast::laneCount)
        fast::storeLanes(fast::loadLanes(&w.odd[k]) + fast::loadLanes(&w.even[k]), &paired[k]);
}

// Voices first..first+7 of a bank fading in step one sample on, as fadeAmplitudes() takes them: each holds the
// cache's `faded` amplitudes.
void takeFadeStep(std::array<HarmonicVoice, 16>& voices, std::size_t first, const HarmonicSpectrumCache& cache)
{
    // One copy of the loop's body keeps this sample's code short.
#pragma GCC unroll 1
    for (std::size_t v = first; v < first + bankGroup; ++v) {
        HarmonicVoice& voice = voices[v];
        voice.heldCache = nullptr;
        voice.fadeRemaining -= 1;
        // A lane group at a time (a plain copy takes a quarter of that).
        for (std::size_t k = 0; k < 16; k += fast::laneCount) {
            fast::storeLanes(fast::loadLanes(&cache.faded.all[k]), &voice.amplitudes.all[k]);
            fast::storeLanes(fast::loadLanes(&cache.faded.odd[k]), &voice.amplitudes.odd[k]);
            fast::storeLanes(fast::loadLanes(&cache.faded.even[k]), &voice.amplitudes.even[k]);
        }
    }
}

// The target's amplitudes less the previous ones of a spread bank's voices.
void fadeSteps(const HarmonicWeights& from, const HarmonicWeights& target, HarmonicWeights& step)
{
    for (std::size_t k = 0; k < 16; k += fast::laneCount) {
        fast::storeLanes(fast::loadLanes(&target.all[k]) - fast::loadLanes(&from.all[k]), &step.all[k]);
        fast::storeLanes(fast::loadLanes(&target.odd[k]) - fast::loadLanes(&from.odd[k]), &step.odd[k]);
        fast::storeLanes(fast::loadLanes(&target.even[k]) - fast::loadLanes(&from.even[k]), &step.even[k]);
    }
}

// The lane sums of the eight voices from `first` of a spread bank, each voice one sample on in its crossfade, as
// fadeAmplitudes() takes it (the voices share their previous amplitudes; `step` is the target's less those).
template <typename Sines>
void spreadSums(std::array<HarmonicVoice, 16>& voices, HarmonicSpectrumCache::LanePass& pass, std::size_t first,
                const HarmonicWeights& step, std::size_t top, Sines sines, HarmonicSums& sums)
{
    const HarmonicWeights& from = voices[first].previous;
    alignas(32) std::array<float, bankGroup> shares;
    for (std::size_t j = 0; j < bankGroup; ++j)
        shares[j] = fadeShare(voices[first + j].fadeLength, voices[first + j].fadeRemaining);
    laneSums(pass, first, SpreadAmplitudes { from, step, fast::loadLanes(shares.data()) }, top, sines, sums);
    // One copy of the loop's body keeps this sample's code short.
#pragma GCC unroll 1
    for (std::size_t j = 0; j < bankGroup; ++j) {
        HarmonicVoice& voice = voices[first + j];
        voice.heldCache = nullptr;
        voice.fadeRemaining -= 1;
        const FloatLanes share(shares[j]);
        for (std::size_t k = 0; k < 16; k += fast::laneCount) {
            const auto faded = [&](const std::array<float, 16>& a, const std::array<float, 16>& d, float* to) {
                fast::storeLanes(fast::loadLanes(&a[k]) + fast::loadLanes(&d[k]) * share, to);
            };
            faded(from.all, step.all, &voice.amplitudes.all[k]);
            faded(from.odd, step.odd, &voice.amplitudes.odd[k]);
            faded(from.even, step.even, &voice.amplitudes.even[k]);
        }
    }
}
#endif

// voiceSums() of each voice, with the shared settings and the voice's own fields, a pass of voices at a time;
// `bank` as bankState() finds it (a fading bank's fade at least two samples from its end), `kept` as harmonicSums()
// finds it.
template <typename Sines>
[[gnu::always_inline]] inline void bankSums(std::array<HarmonicVoice, 16>& voices, const HarmonicSettings& shared,
                                            const HarmonicVoiceFields& fields, std::size_t n, float sampleTime,
                                            int fadeSamples, HarmonicSpectrumCache& cache, Sines sines,
                                            HarmonicSums& sums, HarmonicBank bank, [[maybe_unused]] bool kept)
{
    HarmonicSettings s = shared;
#if MORVA_EIGHT_LANES
    // Every voice of a fading bank takes the amplitudes its first voice takes.
    const bool fading = bank == harmonicBankFading;
    std::size_t top = std::size_t(cache.top);
    if (fading) {
        fadedWeights(voices[0], cache.weights, voices[0].fadeRemaining, cache.faded);
        top = topOf(cache.faded);
        pairWeights(cache.faded, cache.paired);
        cache.pairedGeneration = 0;
    } else if (bank == harmonicBankSettled && cache.pairedGeneration != cache.generation + 1) {
        pairWeights(cache.weights, cache.paired);
        cache.pairedGeneration = cache.generation + 1;
    }
    // A kept spread bank's steps and top are those its last sample found.
    const bool spread = bank == harmonicBankSpread;
    if (spread && !kept) {
        fadeSteps(voices[0].previous, cache.weights, cache.faded);
        cache.spreadTop = std::int32_t(std::max(top, topOf(voices[0].previous)));
    }
    if (spread)
        top = std::size_t(cache.spreadTop);
    const HarmonicWeights& weights = fading ? cache.faded : cache.weights;
#endif
    for (std::size_t first = 0; first < n; first += bankGroup) {
#if MORVA_EIGHT_LANES
        HarmonicSpectrumCache::LanePass& lanes = cache.lanePasses[first / bankGroup];
        const auto pass = std::uint8_t(1u << (first / bankGroup));
        // Kept steps come with kept phases.
        if (bank != harmonicBankLoose && n - first >= bankGroup
            && ((cache.steppedPasses & pass) != 0 || takeLanes(voices, fields, first, sampleTime, cache))) {
            if (spread) {
                spreadSums(voices, lanes, first, cache.faded, top, sines, sums);
                continue;
            }
            if ((cache.alikePasses & pass) != 0)
                alikeSums(lanes, first, weights, cache.paired, top, sines, sums);
            else
                laneSums(lanes, first, SharedAmplitudes { weights, cache.paired }, top, sines, sums);
            if (fading)
                takeFadeStep(voices, first, cache);
            continue;
        }
        if ((cache.lanePhases & pass) != 0) {
            settleAlike(cache, first / bankGroup);
            movePassPhases(voices, first, lanes, true);
            cache.lanePhases &= std::uint8_t(~pass);
        }
#endif
        std::array<FloatLanes, 4> all, oddEven;
        all.fill(FloatLanes(0.0f));
        oddEven.fill(FloatLanes(0.0f));
        passSums(voices, s, fields, first, std::min(bankGroup, n - first), bank == harmonicBankSettled, sampleTime,
                 fadeSamples, cache, sines, all, oddEven);
        storeSums(all, oddEven, first, sums);
    }
}

// Whether bankSums() reads nothing of the settings but the sample time: for a settled bank, or one whose voices all
// run in passes with kept steps.
bool readsOnlyLanes(const HarmonicSpectrumCache& cache, std::size_t n)
{
    const auto allPasses = std::uint8_t((1u << (n / bankGroup)) - 1u);
    return cache.bank == harmonicBankSettled
           || (cache.bank != harmonicBankLoose && n % bankGroup == 0 && cache.steppedPasses == allPasses);
}

} // namespace

std::array<float, 3> HarmonicVoice::next(HarmonicSettings settings, int partialCount, float sampleTime,
                                         int fadeSamples, HarmonicSpectrumCache& cache, const HarmonicSine* sine)
{
    const HarmonicSettings s = sanitised(settings);
    const int n = std::clamp(partialCount, 0, 16);
    const float step = checkedSampleTime(sampleTime, s);
    const PartialLanes<QuadLanes> lanes = sine != nullptr
                                              ? voiceSums(*this, s, n, step, fadeSamples, cache, TableSines { *sine })
                                              : voiceSums(*this, s, n, step, fadeSamples, cache, TurnSines {});
    std::array<float, 4> all, oddEven;
    lanes.all.store_unaligned(all.data());
    lanes.oddEven.store_unaligned(oddEven.data());
    return { ((all[0] + all[1]) + all[2]) + all[3], oddEven[0] + oddEven[2], oddEven[1] + oddEven[3] };
}

void harmonicPhasesBack(std::array<HarmonicVoice, 16>& voices, HarmonicSpectrumCache& cache)
{
    for (std::size_t p = 0; p < cache.lanePasses.size(); ++p)
        if ((cache.lanePhases & (1u << p)) != 0) {
            settleAlike(cache, p);
            movePassPhases(voices, 8 * p, cache.lanePasses[p], true);
        }
    cache.lanePhases = 0;
    cache.steppedPasses = 0;
}

void harmonicRestart(std::array<HarmonicVoice, 16>& voices, HarmonicSpectrumCache& cache, std::size_t v)
{
    voices[v].phases.fill(0);
    const std::size_t p = v / 8;
    settleAlike(cache, p);
    if ((cache.lanePhases & (1u << p)) != 0)
        for (auto& partial : cache.lanePasses[p].phases)
            partial[HarmonicSpectrumCache::laneOrder[v % 8]] = 0; // the order is its own inverse
}

void harmonicSums(std::array<HarmonicVoice, 16>& voices, const HarmonicSettings& shared,
                  const HarmonicVoiceFields& fields, std::size_t n, float sampleTime, int fadeSamples,
                  HarmonicSpectrumCache& cache, const HarmonicSine* sine, HarmonicSums& sums, bool unchanged)
{
    n = std::min<std::size_t>(n, 16);
    // A bank still settled or fading in step stays so; a settled one reads only the sample time of the settings
    // (usable, as it was).
    const bool kept = unchanged && cache.bank != harmonicBankLoose && usableSampleTime(sampleTime);
    // Steps kept by lane sums serve while a bank stays as it was (the four-lane build keeps none); the phases they
    // keep stay there.
    if (!kept)
        cache.steppedPasses = 0;
    HarmonicSettings safe = shared;
    float step = sampleTime;
    if (!kept) {
        safe = sanitised(shared);
        step = checkedSampleTime(sampleTime, safe);
        cache.bank = bankState(voices, safe, fields, n, cache);
    }
    if (cache.bank >= harmonicBankFading && voices[0].fadeRemaining - cache.fadeLead < 2) {
        // The voices of a spread bank end their crossfades apart, each on its own.
        if (cache.bank == harmonicBankSpread) {
            cache.bank = harmonicBankLoose;
        } else {
            endFade(voices, n, cache);
            cache.bank = harmonicBankSettled;
        }
    }
    // A kept bank whose passes all run on their kept lanes, or a settled one, reads only the sample time of the
    // settings (usable, as it was).
    if (kept && !readsOnlyLanes(cache, n))
        safe = sanitised(shared);
    const auto bank = HarmonicBank(cache.bank);
    if (sine != nullptr)
        bankSums(voices, safe, fields, n, step, fadeSamples, cache, TableSines { *sine }, sums, bank, kept);
    else
        bankSums(voices, safe, fields, n, step, fadeSamples, cache, TurnSines {}, sums, bank, kept);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
