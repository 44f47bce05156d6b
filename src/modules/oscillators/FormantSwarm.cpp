// FORMANT RIDGE and SWARM HELIX, one voice per channel, controls read raw every sample. Single
// precision apart from the phase accumulators. FORMANT RIDGE runs a vector lane group of channels at a
// time (four or eight); SWARM HELIX runs a single voice's strands four per four-lane vector, and from
// two voices on a lane group of voices at a time, one strand after the other.
#include "modules/oscillators/FormantSwarm.h"

#include "dsp/CompilerHints.h"
#include "dsp/ExactExp2Lanes.h"
#include "dsp/FastMath.h"
#include "dsp/LaneHalves.h"
#include "dsp/LaneShuffles.h"
#include "dsp/MinMaxLanes.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/OscillatorMath.h"
#include "dsp/RationalTanh.h"
#include "dsp/ReciprocalStep.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "dsp/SquareRootLanes.h"
#include "dsp/TablePoints.h"
#include "engine/RackEngine.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{


namespace
{
// The lane groups of channels 0..n-1: channel 0 alone as a plain float, or the groups in vector lanes
// with their loop kept a loop, so that the per-sample code holds one copy of the body.
template <typename Body>
inline void forGroups(std::size_t, fast::LaneTag<float> tag, Body&& body) noexcept
{
    body(std::size_t { 0 }, tag);
}
template <typename Body>
inline void forGroups(std::size_t n, fast::LaneTag<fast::FloatLanes> tag, Body&& body) noexcept
{
#pragma GCC unroll 1
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        body(c, tag);
}

// osc::lerpLanes with one t for all lanes, the choice at t = 1 made once.
template <typename V>
inline V lerpBy(V a, V b, float t) noexcept
{
    return t == 1.0f ? b : a + (b - a) * V(t);
}

// lerpBy's t for lanes in a loop: t in every lane and the lanes' choice at t = 1 as a mask, so that each
// lerp selects instead of testing t again.
template <typename V>
struct LaneBlend
{
    V t;
    typename fast::Lanes<V>::Mask whole;

    explicit LaneBlend(float weight) noexcept : t(weight), whole(t == V(1.0f)) {}
};
template <typename V>
inline V lerpBy(V a, V b, const LaneBlend<V>& t) noexcept
{
    return fast::Lanes<V>::select(t.whole, b, a + (b - a) * t.t);
}

enum RidgeIn { ridgePitch = 0, ridgeFm, ridgeTerrainCv, ridgeShiftCv, ridgeSync };
enum RidgeOut { ridgeMain = 0, ridgeRaw, ridgeBody, ridgeSub };
enum RidgeParameter { ridgeCoarse = 0, ridgeFine, ridgeSource, ridgeTerrain, ridgeShift, ridgeFocus, ridgeBodyMix, ridgeDrive, ridgeLevel };

enum HelixIn { helixPitch = 0, helixFm, helixDetuneCv, helixSpreadCv, helixSync };
enum HelixOut { helixLeft = 0, helixRight, helixMono, helixSub };
enum HelixParameter { helixCoarse = 0, helixFine, helixVoices, helixDetune, helixSpread, helixColour, helixWidth, helixFmDepth, helixLevel };

// The ridge filters' gains for terrain and shift knobs and CVs, damping and sample period into the
// table; the three ridges in vector lanes.
[[gnu::noinline]] void refreshRidgeGains(RidgeTable& table, const std::array<float, 6>& key, float ridgeMaxHz) noexcept
{
    const auto [terrainKnob, terrainCv, shiftKnob, shiftCv, damping, period] = key;
    const float position = 3.0f * fast::clampLanes(terrainKnob + terrainCv * 0.1f, 0.0f, 1.0f);
    const std::size_t row = std::min<std::size_t>(static_cast<std::size_t>(position), 2);
    const float u = position - static_cast<float>(row);
    const float shift = fast::exp2(fast::clampLanes(shiftKnob + shiftCv * 0.1f, -2.0f, 2.0f));
    using V = fast::QuadLanes;
    const auto& from = terrainMaps[row];
    const auto& to = terrainMaps[row + 1];
    const float fromLanes[4] = { from[0], from[1], from[2], from[2] };
    const float toLanes[4] = { to[0], to[1], to[2], to[2] };
    const V centre = fast::clampLanes(osc::lerpLanes(V::load_unaligned(fromLanes), V::load_unaligned(toLanes), V(u)) * V(shift), 20.0f, ridgeMaxHz);
    const V g = fast::tanPi(centre * V(period));
    const V a1 = fast::divideLanes(V(1.0f), V(1.0f) + g * (g + V(damping)));
    const V a2 = g * a1;
    a1.store_unaligned(table.gains[0].data());
    a2.store_unaligned(table.gains[1].data());
    (g * a2).store_unaligned(table.gains[2].data());
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t r = 0; r < 3; ++r)
            table.splat[a][r].fill(table.gains[a][r]);
    table.key = key;
    table.valid = true;
}

// The table's ridge gains for the key, worked out again when the key's bits differ from the table's.
void ridgeGains(RidgeTable& table, const std::array<float, 6>& key, float ridgeMaxHz) noexcept
{
    if (!table.valid || std::memcmp(key.data(), table.key.data(), sizeof key) != 0)
        refreshRidgeGains(table, key, ridgeMaxHz);
}

// Strand position p from -1 to +1 (0 for a single strand).
float strandPosition(std::size_t i, std::size_t strands) noexcept
{
    return strands == 1 ? 0.0f : 2.0f * static_cast<float>(i) / static_cast<float>(strands - 1) - 1.0f;
}

// The strand count and what follows from it alone: weights, positions, ratio shapes and phase offsets
// (lanes past the count zero).
void recountStrands(StrandTable& table, float voicesKnob) noexcept
{
    table.count = static_cast<std::size_t>(roundClamped(voicesKnob, 1, static_cast<int>(maxStrands)));
    for (std::size_t i = 0; i < strandLanes; ++i)
    {
        const bool used = i < table.count;
        const float p = used ? strandPosition(i, table.count) : 0.0f;
        table.weight[i] = used ? 1.0f : 0.0f;
        table.position[i] = p;
        table.shape[i] = p * (0.72f + 0.28f * std::fabs(p));
        table.offset[i] = 0.11 * static_cast<double>(p);
        table.ratio[i] = 0.0;
        table.stepRatio[i] = 0.0f;
    }
    table.voicesKnob = voicesKnob;
}

// Equal-power pan gains of strands at positions p for spread s, in vector lanes.
struct PanGains
{
    fast::FloatLanes left;
    fast::FloatLanes right;
};
PanGains panGains(const fast::FloatLanes& position, const fast::FloatLanes& spread) noexcept
{
    using V = fast::FloatLanes;
    using L = fast::Lanes<V>;
    const V q = position * spread;
    const V leftPower = fast::divideLanes(V(1.0f) - q, V(2.0f));
    const V rightPower = fast::divideLanes(V(1.0f) + q, V(2.0f));
    return { fast::squareRootLanes(L::select(leftPower < V(0.0f), V(0.0f), leftPower)),
             fast::squareRootLanes(L::select(rightPower < V(0.0f), V(0.0f), rightPower)) };
}

// Equal-power pan gains for spread s, a lane group of strands at a time, and the reciprocals of their sums.
void panStrands(StrandTable& table, float spread) noexcept
{
    using V = fast::FloatLanes;
    using L = fast::Lanes<V>;
    for (std::size_t i = 0; i < strandLanes; i += fast::laneCount)
    {
        const PanGains gains = panGains(fast::loadLanes(&table.position[i]), V(spread));
        const auto used = fast::loadLanes(&table.weight[i]) > V(0.0f);
        fast::storeLanes(L::keep(used, gains.left), &table.left[i]);
        fast::storeLanes(L::keep(used, gains.right), &table.right[i]);
    }
    float leftSum = 0.0f;
    float rightSum = 0.0f;
    for (std::size_t i = 0; i < strandLanes; ++i)
    {
        leftSum += table.left[i];
        rightSum += table.right[i];
    }
    table.scales = { 1.0f / std::max(leftSum, 0.001f), 1.0f / std::max(rightSum, 0.001f), 1.0f / static_cast<float>(table.count), 1.0f };
    table.spread = spread;
}

// A strand's ratio 2^(shape x detune / 1200), exactly 1 for the centre strand or no detune.
float strandRatio(float shape, float detune) noexcept
{
    const float exponent = shape * detune / 1200.0f;
    return exponent == 0.0f ? 1.0f : std::exp2(exponent);
}

// Brings the strand table to a `voices` knob, detune (cents) and spread, recomputing only the part
// whose controls changed: the ratios with the count or detune, the pan gains with the count or spread.
void refreshStrands(StrandTable& table, float voicesKnob, float detune, float spread) noexcept
{
    const bool recount = !table.valid || !sameBits(voicesKnob, table.voicesKnob);
    if (recount)
        recountStrands(table, voicesKnob);
    if (recount || !sameBits(detune, table.detune))
    {
        for (std::size_t i = 0; i < table.count; ++i)
        {
            const float ratio = strandRatio(table.shape[i], detune);
            table.ratio[i] = static_cast<double>(ratio);
            table.stepRatio[i] = ratio;
        }
        table.detune = detune;
        ++table.ratioVersion;
    }
    if (recount || !sameBits(spread, table.spread))
        panStrands(table, spread);
    table.valid = true;
}
// The same, with the test whether anything changed at the call.
[[gnu::always_inline]] inline void updateStrands(StrandTable& table, float voicesKnob, float detune, float spread) noexcept
{
    if (!table.valid || !sameBits(voicesKnob, table.voicesKnob) || !sameBits(detune, table.detune) || !sameBits(spread, table.spread))
        refreshStrands(table, voicesKnob, detune, spread);
}

// Works out voice v's frequency (limited to 1 Hz .. 0.4 x the sample rate) and phase step for pitch
// volts and a sample rate, unless they are those of the last time.
void retune(HelixTuning& tuning, std::size_t v, float volts, double sampleRate) noexcept
{
    if (sameBits(volts, tuning.volts[v]) && tuning.rate[v] == sampleRate)
        return;
    tuning.volts[v] = volts;
    tuning.rate[v] = sampleRate;
    tuning.frequency[v] = fast::clampLanes(middleCHz * std::exp2(volts), 1.0f, static_cast<float>(0.4 * sampleRate));
    tuning.increment[v] = static_cast<double>(tuning.frequency[v]) / sampleRate;
}

// retune for the voices of a lane group from c in vector lanes (all of them when any changed).
void retuneLanes(HelixTuning& tuning, std::size_t c, const osc::Channels& volts, double sampleRate) noexcept
{
    using V = fast::FloatLanes;
    using D = fast::DoubleLanes;
    const V exponent = fast::loadLanes(&volts[c]);
    const D rate(sampleRate);
    const std::size_t high = c + D::size;
    if (fast::sameLaneBits(exponent, fast::loadLanes(&tuning.volts[c]))
        && xsimd::all((D::load_unaligned(&tuning.rate[c]) == rate) & (D::load_unaligned(&tuning.rate[high]) == rate)))
        return;
    const V frequency = fast::clampLanes(V(middleCHz) * osc::exactExp2Lanes(exponent), 1.0f, static_cast<float>(0.4 * sampleRate));
    fast::storeLanes(exponent, &tuning.volts[c]);
    fast::storeLanes(frequency, &tuning.frequency[c]);
    rate.store_unaligned(&tuning.rate[c]);
    rate.store_unaligned(&tuning.rate[high]);
    (fast::lowDoubles(frequency) / rate).store_unaligned(&tuning.increment[c]);
    (fast::highDoubles(frequency) / rate).store_unaligned(&tuning.increment[high]);
}

// A small count or index (voices, channels, strands) in floating point, converted through int: one
// instruction, where an unsigned conversion takes a branch for values past the signed range.
template <typename T>
T smallCount(std::size_t k) noexcept
{
    return static_cast<T>(static_cast<int>(k));
}

// HelixPhase::advance of the voices of a double lane group from v in the lanes of `live`; returns their
// phase steps and half phases (HelixPhase::half, whose bits 0.5 x (odd + fraction) has: halving is exact
// and so takes nothing from the sum's one rounding).
struct AdvancedPair
{
    fast::DoubleLanes increment;
    fast::DoubleLanes half;
};

using fast::DoubleMask;
using WholeLanes = xsimd::batch<std::uint64_t, fast::LaneArch>; // the whole cycles of a double lane group

WholeLanes loadWhole(const std::uint64_t* from) noexcept
{
    return WholeLanes::load_unaligned(from);
}
void storeWhole(const WholeLanes& whole, std::uint64_t* to) noexcept
{
    whole.store_unaligned(to);
}

AdvancedPair advanceLanes(HelixPhases& phases, const HelixTuning& tuning, std::size_t v, const DoubleMask& live) noexcept
{
    using D = fast::DoubleLanes;
    const D fraction = D::load_unaligned(&phases.fraction[v]);
    const D increment = D::load_unaligned(&tuning.increment[v]);
    const D sum = fraction + increment;
    const auto wrapped = sum >= D(1.0); // the whole cycle the step completes: the sum is below 2
    const D advanced = xsimd::select(live, sum - xsimd::select(wrapped, D(1.0), D(0.0)), fraction);
    using Counts = xsimd::batch<std::int64_t, fast::LaneArch>;
    const Counts completed = xsimd::select(xsimd::bool_cast(live & wrapped), Counts(1), Counts(0));
    const WholeLanes counted = loadWhole(&phases.cycles[v]) + xsimd::bitwise_cast<WholeLanes>(completed);
    storeWhole(counted, &phases.cycles[v]);
    advanced.store_unaligned(&phases.fraction[v]);
    const D integerStep(4503599627370496.0); // 2^52: its bits with an integer below it added are that integer plus 2^52
    const D odd = xsimd::bitwise_cast<D>((counted & WholeLanes(1)) | xsimd::bitwise_cast<WholeLanes>(integerStep)) - integerStep;
    return { increment, D(0.5) * (odd + advanced) };
}

// Whether the whole cycles of the voices of a lane group from c differ from those `held` for them.
bool cyclesMoved(const HelixPhases& phases, const std::uint64_t* held, std::size_t c) noexcept
{
    constexpr std::size_t half = fast::DoubleLanes::size;
    const auto change = [&](std::size_t k) { return loadWhole(&phases.cycles[c + k]) ^ loadWhole(held + k); };
    return fast::anySetBits(change(0) | change(half));
}

// advanceLanes for the voices of a lane group from c (those in the lanes of `live`), their phase steps
// and half phases as floats in their lanes of `increments` and `half`.
void advanceGroup(HelixPhases& phases, const HelixTuning& tuning, std::size_t c, const fast::Lanes<fast::FloatLanes>::Mask& live,
                  osc::Channels& increments, osc::Channels& half) noexcept
{
    const auto masks = fast::doubleMasks(live);
    const AdvancedPair low = advanceLanes(phases, tuning, c, masks[0]);
    const AdvancedPair high = advanceLanes(phases, tuning, c + fast::DoubleLanes::size, masks[1]);
    fast::storeLanes(fast::floatsOf(low.increment, high.increment), &increments[c]);
    fast::storeLanes(fast::floatsOf(low.half, high.half), &half[c]);
}

// HelixPhase::carried in double lanes: frac(cycles x (ratio - 1)). The AVX2 build takes the floor in one
// instruction, and so gives +0 where fast::fractionLanes gives -0 (no whole cycles yet, a ratio below 1):
// the strand phases add a fraction x ratio of +0 or more to it, which takes the sign away.
fast::DoubleLanes carriedLanes(const fast::DoubleLanes& cycles, const fast::DoubleLanes& ratio) noexcept
{
    using D = fast::DoubleLanes;
    const D c = cycles * (ratio - D(1.0));
#if MORVA_EIGHT_LANES
    return c - xsimd::floor(c);
#else
    return fast::fractionLanes(c);
#endif
}

// Brings a single voice's carried strand phases to its whole cycles and the table's ratios.
void updateCarried(HelixCarried& single, const HelixPhase& phase, const StrandTable& table) noexcept
{
    if (single.cycles == phase.cycles && single.ratios == table.ratioVersion)
        return;
    using D = fast::DoubleLanes;
    const D cycles(static_cast<double>(phase.cycles));
    for (std::size_t i = 0; i < table.count; i += D::size)
        carriedLanes(cycles, D::load_unaligned(&table.ratio[i])).store_unaligned(&single.carried[i]);
    single.cycles = phase.cycles;
    single.ratios = table.ratioVersion;
}

// Two double lanes, as a single voice's strands run them in either build.
using DoublePair = xsimd::batch<double, fast::QuadLanes::arch_type>;

// x - floor(x) in each lane for |x| < 2^31, with the bits of the scalar form, and two or four lanes
// of it joined as floats. The AVX2 build rounds down in one instruction and joins the rounded floats;
// the baseline keeps the doubles until it joins them.
#if MORVA_EIGHT_LANES
fast::QuadLanes fractionOfSmall(const fast::DoubleLanes& x) noexcept
{
    return fast::narrowedLanes(x - xsimd::floor(x));
}
fast::QuadLanes fractionOfSmall(const DoublePair& x) noexcept
{
    return fractionOfSmall(fast::zeroExtended(x)); // zeros above
}
fast::QuadLanes joinPairs(const fast::QuadLanes& low, const fast::QuadLanes& high) noexcept
{
    return fast::joinedPairs(low, high);
}
fast::FloatLanes joinHalves(const fast::QuadLanes& low, const fast::QuadLanes& high) noexcept
{
    return fast::joinedHalves(low, high);
}
#else
DoublePair fractionOfSmall(const DoublePair& x) noexcept
{
    return fast::fractionLanes(x);
}
fast::FloatLanes joinHalves(const DoublePair& low, const DoublePair& high) noexcept
{
    return fast::floatsOf(low, high);
}
fast::QuadLanes joinPairs(const DoublePair& low, const DoublePair& high) noexcept
{
    return joinHalves(low, high);
}
#endif

// A double lane group's strand phases, HelixPhase::strand (carried + fraction x ratio + offset), rounded
// to float.
template <typename D>
[[gnu::always_inline]] inline auto strandPhasePair(const D& carried, const D& fraction, const D& ratio, const D& offset) noexcept
{
    return fractionOfSmall(carried + fraction * ratio + offset);
}

// Strands i..i+3's phases (0 in a pair of lanes wholly past the count).
fast::QuadLanes strandPhases(const HelixPhase& phase, const HelixCarried& single, const StrandTable& table, std::size_t i) noexcept
{
    using D = DoublePair;
    const D fraction(phase.fraction);
    const auto pair = [&](std::size_t k) {
        return strandPhasePair(D::load_unaligned(&single.carried[k]), fraction, D::load_unaligned(&table.ratio[k]),
                               D::load_unaligned(&table.offset[k]));
    };
    using Half = decltype(pair(i));
    return joinPairs(pair(i), i + 2 < table.count ? pair(i + 2) : Half(0.0f));
}

// The step correction (as polyStepLanes, from the reciprocal of the step), worked out only when a lane
// lies within one step d of its wrap: it is 0 everywhere else.
float wrapStep(float phase, float d) noexcept
{
    return phase < d || phase > 1.0f - d ? osc::polyStepBy(phase, d, 1.0f / d) : 0.0f;
}
fast::FloatLanes wrapStep(const fast::FloatLanes& phase, const fast::FloatLanes& d) noexcept
{
    using V = fast::FloatLanes;
    return xsimd::any((phase < d) | (phase > V(1.0f) - d)) ? osc::polyStepBy(phase, d, fast::divideLanes(V(1.0f), d)) : V(0.0f);
}

// Strand waves y in lanes from their phases and unlimited steps (increment x ratio); the step
// corrections are worked out only where a `used` lane lies within one step of an edge.
template <typename V>
[[gnu::always_inline]] inline V strandWave(const V& phi, const V& step, float width, const LaneBlend<V>& colour,
                                           const typename fast::Lanes<V>::Mask& used) noexcept
{
    using L = fast::Lanes<V>;
    // fast::clampLanes as the vector minimum and maximum (the same bits: the limits are not zero and the
    // product is a number); phi2 wrapped by taking away 1 where it reached 1, 0 elsewhere.
    const V d = xsimd::min(xsimd::max(step, V(0.000001f)), V(0.49f));
    V phi2 = phi - V(width) + V(1.0f);
    phi2 = phi2 - (V(1.0f) & V(phi2 >= V(1.0f)));
    const V square = L::select(phi < V(width), V(1.0f), V(-1.0f));
    const V rise = V(2.0f) * phi - V(1.0f);
    if (!fast::anyInBoth((xsimd::min(phi, phi2) < d) | (xsimd::max(phi, phi2) > V(1.0f) - d), used))
        return lerpBy(rise, square, colour);
    const V inverse = fast::divideLanes(V(1.0f), d);
    const V correction = osc::polyStepBy(phi, d, inverse);
    return lerpBy(rise - correction, (square + correction) - osc::polyStepBy(phi2, d, inverse), colour);
}

// The lanes of row i added up into lane i, (lane 0 + lane 2) + (lane 1 + lane 3), in that order on
// every architecture.
fast::QuadLanes laneSums(const std::array<fast::QuadLanes, 4>& rows) noexcept
{
    const auto pairs = [](const fast::QuadLanes& v) { return xsimd::bitwise_cast<fast::PairLanes>(v); };
    const fast::PairLanes ab = pairs(xsimd::zip_lo(rows[0], rows[1]) + xsimd::zip_hi(rows[0], rows[1]));
    const fast::PairLanes cd = pairs(xsimd::zip_lo(rows[2], rows[3]) + xsimd::zip_hi(rows[2], rows[3]));
    return xsimd::bitwise_cast<fast::QuadLanes>(xsimd::zip_lo(ab, cd)) + xsimd::bitwise_cast<fast::QuadLanes>(xsimd::zip_hi(ab, cd));
}

// The strands of one voice four at a time in the lanes of a four-lane vector, from the voice's phase
// and increment per sample; the step corrections only where a strand is near a wrap. Lanes past the count hold a finite
// wave that their zero gains and weight take out (the sums' first term is never -0, so the sign of
// those zeros cannot show). Returns the sums of the waves panned left, panned right and plain, and 0,
// each added up as laneSums adds a vector's lanes.
fast::QuadLanes sumStrands(const HelixPhase& phase, const HelixCarried& single, const StrandTable& table, float increment, float width,
                           float colour) noexcept
{
    using V = fast::QuadLanes;
    const LaneBlend<V> blend(colour);
    std::array<V, 4> sums { V(0.0f), V(0.0f), V(0.0f), V(0.0f) }; // left, right, mono, none
    for (std::size_t i = 0; i < table.count; i += V::size)
    {
        const V weight = V::load_unaligned(&table.weight[i]);
        const auto used = weight > V(0.0f);
        const V y = strandWave(strandPhases(phase, single, table, i), V(increment) * V::load_unaligned(&table.stepRatio[i]), width, blend, used);
        sums[0] = sums[0] + y * V::load_unaligned(&table.left[i]);
        sums[1] = sums[1] + y * V::load_unaligned(&table.right[i]);
        sums[2] = sums[2] + y * weight;
    }
    return laneSums(sums);
}

// From this many voices on, SWARM HELIX runs a lane group of voices per vector, a strand at a time (a
// single voice runs its strands in the lanes of a four-lane vector instead).
constexpr std::size_t voiceLanesFrom = 2;

// The voices of a lane group from c of those that run (below n): where its lanes start in their block of
// strands and their lanes' mask (all lanes, without working them out, for a group wholly below n).
struct GroupPlace
{
    std::size_t c;
    std::size_t at; // c % helixBlockVoices
    fast::Lanes<fast::FloatLanes>::Mask live;
};
GroupPlace groupPlace(std::size_t c, std::size_t n) noexcept
{
    using V = fast::FloatLanes;
    static constexpr float laneIndex[] = { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
    static_assert(std::size(laneIndex) >= fast::laneCount);
    if (c + fast::laneCount <= n)
        return { c, c % helixBlockVoices, fast::Lanes<V>::Mask(true) };
    return { c, c % helixBlockVoices, fast::loadLanes(laneIndex) + V(smallCount<float>(c)) < V(smallCount<float>(n)) };
}

// Such a group with its voices' phases and phase steps.
struct VoiceGroup : GroupPlace
{
    std::array<fast::DoubleLanes, 2> fraction; // HelixPhase::fraction of the group's low and high half
    fast::FloatLanes increment;
};

// Whether the keys `stored` of the live lanes differ from `fresh`.
bool keysDiffer(const float* stored, const fast::FloatLanes& fresh, const fast::Lanes<fast::FloatLanes>::Mask& live) noexcept
{
    const fast::FloatLanes held = fast::loadLanes(stored);
    return !fast::sameLaneBits(fast::Lanes<fast::FloatLanes>::select(live, fresh, held), held);
}

// The strand ratios of the group's voices for the table's strand count and their detunes, all lanes at
// once, and the strands' phase offsets. When the live voices share one detune, the table's ratios for it
// (worked out when it is not the table's detune) serve all lanes; else each lane takes
// 2^(shape x detune / 1200) with std::exp2's bits (strandRatio's: 2^0 is 1).
[[gnu::noinline]] void retuneVoiceRatios(HelixVoiceStrands& lanes, StrandTable& table, const osc::Channels& detunes, const GroupPlace& group) noexcept
{
    using V = fast::FloatLanes;
    using D = fast::DoubleLanes;
    const std::size_t at = group.at;
    const V detune = fast::loadLanes(&detunes[group.c]);
    const V shared(detunes[group.c]);
    const bool one = fast::sameLaneBits(fast::Lanes<V>::select(group.live, detune, shared), shared);
    const auto keep = [&](std::size_t i, const V& ratio) {
        HelixStrandLanes& strand = lanes.strand[i];
        D(table.offset[i]).store_unaligned(strand.offset.data());
        fast::storeLanes(ratio, &strand.stepRatio[at]);
        fast::lowDoubles(ratio).store_unaligned(&strand.ratio[at]);
        fast::highDoubles(ratio).store_unaligned(&strand.ratio[at + D::size]);
    };
    if (one)
    {
        updateStrands(table, table.voicesKnob, detunes[group.c], table.spread);
        for (std::size_t i = 0; i < table.count; ++i)
            keep(i, V(table.stepRatio[i]));
    }
    else // a loop of its own, so that the constants of the powers are set up once
        for (std::size_t i = 0; i < table.count; ++i)
            keep(i, osc::exactExp2Lanes(fast::divideLanes(V(table.shape[i]) * detune, V(1200.0f))));
    fast::storeLanes(V(static_cast<float>(table.count)), &lanes.ratioCount[at]);
    fast::storeLanes(one ? shared : detune, &lanes.ratioDetune[at]);
}

// Brings the strand ratios of the group's live voices to the table's strand count and their detunes;
// returns whether any changed.
bool updateVoiceRatios(HelixVoiceStrands& lanes, StrandTable& table, const osc::Channels& detunes, const GroupPlace& group) noexcept
{
    using V = fast::FloatLanes;
    if (!keysDiffer(&lanes.ratioCount[group.at], V(static_cast<float>(table.count)), group.live)
        && !keysDiffer(&lanes.ratioDetune[group.at], fast::loadLanes(&detunes[group.c]), group.live))
        return false;
    retuneVoiceRatios(lanes, table, detunes, group);
    return true;
}

// The pan gains and the reciprocals of their sums of the group's voices for the table's strand count and
// their spreads, all lanes at once.
void panVoices(HelixVoiceStrands& lanes, const StrandTable& table, const fast::FloatLanes& spread, std::size_t at) noexcept
{
    using V = fast::FloatLanes;
    using L = fast::Lanes<V>;
    const V count(static_cast<float>(table.count));
    V leftSum(0.0f);
    V rightSum(0.0f);
    for (std::size_t i = 0; i < table.count; ++i)
    {
        const PanGains gains = panGains(V(table.position[i]), spread);
        fast::storeLanes(gains.left, &lanes.strand[i].left[at]);
        fast::storeLanes(gains.right, &lanes.strand[i].right[at]);
        leftSum = leftSum + gains.left;
        rightSum = rightSum + gains.right;
    }
    const V least(0.001f);
    fast::storeLanes(fast::divideLanes(V(1.0f), L::select(leftSum < least, least, leftSum)), &lanes.leftScale[at]);
    fast::storeLanes(fast::divideLanes(V(1.0f), L::select(rightSum < least, least, rightSum)), &lanes.rightScale[at]);
    fast::storeLanes(count, &lanes.panCount[at]);
    fast::storeLanes(spread, &lanes.panSpread[at]);
}

// Brings the pan gains of the group's voices to the table's strand count and their spreads.
void updateVoicePans(HelixVoiceStrands& lanes, const StrandTable& table, const osc::Channels& spreads, const GroupPlace& group) noexcept
{
    using V = fast::FloatLanes;
    const std::size_t at = group.at;
    const V spread = fast::loadLanes(&spreads[group.c]);
    if (keysDiffer(&lanes.panCount[at], V(static_cast<float>(table.count)), group.live) || keysDiffer(&lanes.panSpread[at], spread, group.live))
        panVoices(lanes, table, spread, at);
}

// The whole cycles of voices v.. as double lanes, each converted by itself.
template <std::size_t... K>
fast::DoubleLanes wholeCyclesByLane(const HelixPhases& phases, std::size_t v, std::index_sequence<K...>) noexcept
{
    return { static_cast<double>(phases.cycles[v + K])... };
}

// The whole cycles `whole` of voices v.. as double lanes, exactly: below 2^52 (centuries of running)
// their bits with those of 2^52 set make 2^52 more than them; at or past it each lane is converted by
// itself, out of line.
[[gnu::noinline, gnu::cold]] fast::DoubleLanes wholeCyclesPast(const HelixPhases& phases, std::size_t v) noexcept
{
    return wholeCyclesByLane(phases, v, std::make_index_sequence<fast::DoubleLanes::size> {});
}
fast::DoubleLanes wholeCycles(const HelixPhases& phases, std::size_t v, const WholeLanes& whole) noexcept
{
    using D = fast::DoubleLanes;
    constexpr std::uint64_t integerStepBits = 0x4330000000000000; // the bits of 2^52
    if (fast::anySetBits(whole >> 52)) [[unlikely]]
        return wholeCyclesPast(phases, v);
    return xsimd::bitwise_cast<D>(whole | WholeLanes(integerStepBits)) - D(4503599627370496.0);
}

// The carried strand phases of the voices of a lane group from c for their whole cycles, a double lane
// group at a time: all of them when `all` (their ratios changed), else those whose cycles moved.
[[gnu::noinline]] void recarryVoices(HelixVoiceStrands& lanes, const HelixPhases& phases, std::size_t count, const GroupPlace& group, bool all) noexcept
{
    using D = fast::DoubleLanes;
    for (std::size_t k = 0; k < fast::laneCount; k += D::size)
    {
        const std::size_t v = group.c + k;
        const std::size_t l = group.at + k;
        const WholeLanes whole = loadWhole(&phases.cycles[v]);
        if (!all && !fast::anySetBits(whole ^ loadWhole(&lanes.carriedCycles[l])))
            continue;
        storeWhole(whole, &lanes.carriedCycles[l]);
        const D cycles = wholeCycles(phases, v, whole);
        for (std::size_t i = 0; i < count; ++i)
            carriedLanes(cycles, D::load_unaligned(&lanes.strand[i].ratio[l])).store_unaligned(&lanes.strand[i].carried[l]);
    }
}

// A lane group's (or channel 0's) detunes in cents and spreads from their CVs.
template <typename V>
V strandDetune(const HelixKnobs& k, const V& cv) noexcept
{
    return fast::clampLanes(V(k.detune) + cv * V(5.0f), 0.0f, 100.0f);
}
template <typename V>
V strandSpread(const HelixKnobs& k, const V& cv) noexcept
{
    return fast::clampLanes(V(k.spread) + cv * V(0.1f), 0.0f, 1.0f);
}

// The detune and spread CVs of a lane group's voices and the voice count, in every lane.
struct StrandCheck
{
    fast::FloatLanes detuneCv;
    fast::FloatLanes spreadCv;
    fast::FloatLanes voices;
};
StrandCheck strandCheck(const ModuleContext& x, std::size_t c, std::size_t n) noexcept
{
    const auto tag = fast::LaneTag<fast::FloatLanes> {};
    return { fast::loadChannels(x.in[helixDetuneCv], c, tag), fast::loadChannels(x.in[helixSpreadCv], c, tag),
             fast::FloatLanes(smallCount<float>(n)) };
}

// The bits in which the group's CVs and voice count differ from those of its last check.
WholeLanes strandKeyChange(const HelixVoiceStrands& lanes, const GroupPlace& group, const StrandCheck& key) noexcept
{
    using L = fast::Lanes<fast::FloatLanes>;
    const std::size_t at = group.at;
    const auto change = [&](const float* held, const fast::FloatLanes& fresh) {
        return xsimd::bitwise_cast<WholeLanes>(L::bits(fast::loadLanes(held)) ^ L::bits(fresh));
    };
    return change(&lanes.checkedDetuneCv[at], key.detuneCv) | change(&lanes.checkedSpreadCv[at], key.spreadCv)
        | change(&lanes.checkedVoices[at], key.voices);
}

// Whether the group's CVs and voice count hold the bits of its last check and its voices' whole cycles
// those of their carried phases: then its ratios, pan gains and carried phases stand as they are (the
// knobs that also shape them clear the checked voice counts when they move).
bool voiceStrandsHeld(const HelixVoiceStrands& lanes, const HelixPhases& phases, const GroupPlace& group, const StrandCheck& key) noexcept
{
    constexpr std::size_t half = fast::DoubleLanes::size;
    const auto moved = [&](std::size_t k) { return loadWhole(&phases.cycles[group.c + k]) ^ loadWhole(&lanes.carriedCycles[group.at + k]); };
    return !fast::anySetBits(strandKeyChange(lanes, group, key) | moved(0) | moved(half));
}

// Brings the ratios, pan gains and carried strand phases of the group of voices from c to the table's
// strand count, the voices' detunes and spreads and their whole cycles, and keeps the key of this check.
// Out of line, as most samples change none of them; it takes the group and the key afresh, so that the
// per-sample code need not keep them in memory for it. When only whole cycles moved, only the carried
// phases follow them.
[[gnu::noinline]] void recheckVoiceStrands(const ModuleContext& x, HelixVoiceStrands& lanes, StrandTable& table, const HelixPhases& phases,
                                           const HelixKnobs& k, std::size_t c, std::size_t n) noexcept
{
    const GroupPlace group = groupPlace(c, n);
    const StrandCheck key = strandCheck(x, c, n);
    if (!fast::anySetBits(strandKeyChange(lanes, group, key)))
    {
        recarryVoices(lanes, phases, table.count, group, false);
        return;
    }
    osc::Channels detunes, spreads;
    fast::storeLanes(strandDetune(k, key.detuneCv), &detunes[group.c]);
    fast::storeLanes(strandSpread(k, key.spreadCv), &spreads[group.c]);
    const bool ratiosChanged = updateVoiceRatios(lanes, table, detunes, group);
    updateVoicePans(lanes, table, spreads, group);
    if (ratiosChanged || cyclesMoved(phases, &lanes.carriedCycles[group.at], group.c))
        recarryVoices(lanes, phases, table.count, group, ratiosChanged);
    fast::storeLanes(key.detuneCv, &lanes.checkedDetuneCv[group.at]);
    fast::storeLanes(key.spreadCv, &lanes.checkedSpreadCv[group.at]);
    fast::storeLanes(key.voices, &lanes.checkedVoices[group.at]);
}

// Left, right and plain sums of strand waves of a lane group of voices.
struct StrandSums
{
    fast::FloatLanes left;
    fast::FloatLanes right;
    fast::FloatLanes mono;
};
StrandSums operator+(const StrandSums& a, const StrandSums& b) noexcept
{
    return { a.left + b.left, a.right + b.right, a.mono + b.mono };
}

// Strand i of the group's voices, the wave panned left, panned right and plain: the steps of sumStrands
// with the voices in the lanes.
StrandSums voiceStrand(const HelixVoiceStrands& lanes, const VoiceGroup& group, std::size_t i, float width,
                       const LaneBlend<fast::FloatLanes>& colour) noexcept
{
    using D = fast::DoubleLanes;
    const HelixStrandLanes& strand = lanes.strand[i];
    const std::size_t at = group.at;
    const D offset = D::load_unaligned(strand.offset.data());
    const auto half = [&](std::size_t k) {
        return strandPhasePair(D::load_unaligned(&strand.carried[at + D::size * k]), group.fraction[k],
                               D::load_unaligned(&strand.ratio[at + D::size * k]), offset);
    };
    const fast::FloatLanes step = group.increment * fast::loadLanes(&strand.stepRatio[at]);
    const fast::FloatLanes y = strandWave(joinHalves(half(0), half(1)), step, width, colour, group.live);
    return { y * fast::loadLanes(&strand.left[at]), y * fast::loadLanes(&strand.right[at]), y };
}

// The group's strand sums with the bits of sumStrands for each voice: that form adds strand k + 4 to
// strand k in lane k, from 0, and then the lanes as laneSums does, (lane 0 + lane 2) + (lane 1 +
// lane 3). Strands past the count add nothing there; adding the 0 last gives the sum's zero its sign.
StrandSums voiceStrandSums(const HelixVoiceStrands& lanes, const StrandTable& table, const VoiceGroup& group, float width, float colour) noexcept
{
    const std::size_t count = table.count;
    if (count == 0)
        MORVA_UNREACHABLE(); // the table always holds a strand
    const LaneBlend<fast::FloatLanes> blend(colour);
    std::array<StrandSums, strandLanes> strands;
    for (std::size_t i = 0; i < count; ++i)
        strands[i] = voiceStrand(lanes, group, i, width, blend);
    constexpr std::size_t single = fast::QuadLanes::size;
    const auto lane = [&](std::size_t k) { return k + single < count ? strands[k] + strands[k + single] : strands[k]; };
    StrandSums sums = lane(0);
    if (count > 2)
        sums = sums + lane(2);
    if (count > 1)
        sums = sums + (count > 3 ? lane(1) + lane(3) : lane(1));
    const fast::FloatLanes zero(0.0f);
    return sums + StrandSums { zero, zero, zero };
}
} // namespace

// Whether the table holds the ridge gains of a key whose CVs are the same on a lane group of channels.
bool groupHoldsKey(const RidgeTable& table, const std::array<float, 6>& key, const fast::FloatLanes& terrainCv,
                   const fast::FloatLanes& shiftCv) noexcept
{
    using fast::FloatLanes;
    return table.valid && sameBits(key[0], table.key[0]) && sameBits(key[2], table.key[2]) && sameBits(key[4], table.key[4])
        && sameBits(key[5], table.key[5]) && fast::sameLaneBits(terrainCv, FloatLanes(table.key[1]))
        && fast::sameLaneBits(shiftCv, FloatLanes(table.key[3]));
}

using RidgeGains = std::array<std::array<osc::Channels, 3>, 3>; // [ridge][a1, a2, a3][channel]

// The terrain and shift knobs and the CVs of a lane group of channels.
struct RidgeControls
{
    float terrainKnob;
    fast::FloatLanes terrainCv;
    float shiftKnob;
    fast::FloatLanes shiftCv;
};

// The ridge gains of the channels from c in vector lanes (as ridgeGains works them out for each), one
// ridge after the other.
void ridgeGainsLanes(const RidgeControls& controls, float damping, float period, float ridgeMaxHz, RidgeGains& gains, std::size_t c) noexcept
{
    using V = fast::FloatLanes;
    constexpr std::size_t lanes = fast::laneCount;
    std::array<float, lanes> position;
    fast::storeLanes(V(3.0f) * fast::clampLanes(V(controls.terrainKnob) + controls.terrainCv * V(0.1f), 0.0f, 1.0f), position.data());
    std::array<std::size_t, lanes> row;
    std::array<float, lanes> u;
    for (std::size_t k = 0; k < lanes; ++k)
    {
        row[k] = std::min<std::size_t>(static_cast<std::size_t>(position[k]), 2);
        u[k] = position[k] - static_cast<float>(row[k]);
    }
    const V shift = fast::exp2(fast::clampLanes(V(controls.shiftKnob) + controls.shiftCv * V(0.1f), -2.0f, 2.0f));
    for (std::size_t r = 0; r < 3; ++r)
    {
        std::array<float, lanes> from, to;
        for (std::size_t k = 0; k < lanes; ++k)
        {
            from[k] = terrainMaps[row[k]][r];
            to[k] = terrainMaps[row[k] + 1][r];
        }
        const V centre = fast::clampLanes(osc::lerpLanes(fast::loadLanes(from.data()), fast::loadLanes(to.data()), fast::loadLanes(u.data())) * shift,
                                         20.0f, ridgeMaxHz);
        const V g = fast::tanPi(centre * V(period));
        const V a1 = fast::divideLanes(V(1.0f), V(1.0f) + g * (g + V(damping)));
        const V a2 = g * a1;
        fast::storeLanes(a1, &gains[r][0][c]);
        fast::storeLanes(a2, &gains[r][1][c]);
        fast::storeLanes(g * a2, &gains[r][2][c]);
    }
}

// The key of channel v's ridge gains: terrain and shift knobs and CVs, damping and sample period.
std::array<float, 6> ridgeKey(const ModuleContext& x, std::size_t v, float damping) noexcept
{
    return { x.parameter(ridgeTerrain), x.input(ridgeTerrainCv, v), x.parameter(ridgeShift), x.input(ridgeShiftCv, v), damping,
             x.engine.samplePeriod() };
}

// The ridge gains of every channel in `gains`, a lane group at a time: a group whose CVs are the same
// takes the table's (worked out for them when they are not its key), others are worked out in lanes.
// Out of line: its vector locals would otherwise make all of channelGains realign its stack, also for
// mono CVs.
[[gnu::noinline]] void channelGainsLanes(const ModuleContext& x, RidgeTable& table, std::size_t end, float damping, float ridgeMaxHz,
                                         RidgeGains& gains) noexcept
{
    const auto fill = [&](std::size_t from, std::size_t count) {
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t a = 0; a < 3; ++a)
                std::fill_n(gains[r][a].begin() + static_cast<std::ptrdiff_t>(from), count, table.gains[a][r]);
    };
    for (std::size_t c = 0; c < end; c += fast::laneCount)
    {
        const auto tag = fast::LaneTag<fast::FloatLanes> {};
        if (groupHoldsKey(table, ridgeKey(x, c, damping), fast::loadChannels(x.in[ridgeTerrainCv], c, tag),
                          fast::loadChannels(x.in[ridgeShiftCv], c, tag)))
        {
            fill(c, fast::laneCount);
            continue;
        }
        const fast::FloatLanes terrainCv = fast::loadChannels(x.in[ridgeTerrainCv], c, tag);
        const fast::FloatLanes shiftCv = fast::loadChannels(x.in[ridgeShiftCv], c, tag);
        if (fast::sameLaneBits(terrainCv, fast::FloatLanes(terrainCv.get(0))) && fast::sameLaneBits(shiftCv, fast::FloatLanes(shiftCv.get(0))))
        {
            ridgeGains(table, ridgeKey(x, c, damping), ridgeMaxHz);
            fill(c, fast::laneCount);
            continue;
        }
        const RidgeControls controls { x.parameter(ridgeTerrain), terrainCv, x.parameter(ridgeShift), shiftCv };
        ridgeGainsLanes(controls, damping, x.engine.samplePeriod(), ridgeMaxHz, gains, c);
    }
}

// The ridge gains' highest centre frequency.
float ridgeMaxHzOf(const ModuleContext& x) noexcept
{
    return static_cast<float>(0.42 * x.engine.sampleRate());
}

// ridgeGains for CVs of one channel, out of line: most samples find the table holding them.
[[gnu::noinline]] void refreshMonoGains(const ModuleContext& x, RidgeTable& table, float damping) noexcept
{
    ridgeGains(table, ridgeKey(x, 0, damping), ridgeMaxHzOf(x));
}

// Whether the table holds the ridge gains of CVs of one channel and the sample period. Its key's knobs
// and damping need no check: reading the knobs clears the table.
bool holdsMonoCvs(const ModuleContext& x, const RidgeTable& table) noexcept
{
    return table.valid && sameBits(x.in[ridgeTerrainCv].values[0], table.key[1]) && sameBits(x.in[ridgeShiftCv].values[0], table.key[3])
        && sameBits(x.engine.samplePeriod(), table.key[5]);
}

// The ridge gains of every channel: in the table alone (returns true) when the terrain and shift CVs
// have one channel, else in `gains` (channelGainsLanes).
bool channelGains(ModuleContext& x, RidgeTable& table, std::size_t end, float damping, RidgeGains& gains) noexcept
{
    if (x.in[ridgeTerrainCv].channelCount < 2 && x.in[ridgeShiftCv].channelCount < 2)
    {
        if (!holdsMonoCvs(x, table)) [[unlikely]]
            refreshMonoGains(x, table, damping);
        return true;
    }
    channelGainsLanes(x, table, end, damping, ridgeMaxHzOf(x), gains);
    return false;
}

// Calls restart(v) for each channel v of the lane group from c (those below n) whose sync input rose
// through 1 V; out of line, as edges are rare.
template <typename Restart>
[[gnu::noinline]] void restartRisen(const PolySignal& sync, std::size_t c, std::size_t n, const std::array<float, 16>& previous,
                                    Restart& restart) noexcept
{
    for (std::size_t v = c; v < std::min(c + fast::laneCount, n); ++v)
        if (readChannel(sync, v) >= 1.0f && previous[v] < 1.0f)
            restart(v);
}

// Rising edges of a sync input on the channels of a lane group from c (or channel 0 alone; risingEdge):
// stores each channel's value as its previous one and calls restart(v) for each channel v with an edge.
template <typename Restart, typename Tag>
void syncGroup(const PolySignal& sync, std::size_t c, std::size_t n, std::array<float, 16>& previous, Restart& restart, Tag tag) noexcept
{
    using V = typename Tag::type;
    const V value = fast::loadChannels(sync, c, tag);
    const V before = fast::load(&previous[c], tag);
    if (fast::anyLane((value >= V(1.0f)) & (before < V(1.0f)))) [[unlikely]]
        restartRisen(sync, c, n, previous, restart);
    fast::store(fast::withinChannels(value, before, c, n), &previous[c]);
}

// Gain a of ridge r from the table in every lane: the four-lane form loads it ready in four lanes, the
// eight-lane one takes it from memory into all lanes with one instruction.
float sharedGain(const RidgeTable& table, std::size_t a, std::size_t r, fast::LaneTag<float>) noexcept
{
    return table.gains[a][r];
}
fast::FloatLanes sharedGain(const RidgeTable& table, std::size_t a, std::size_t r, fast::LaneTag<fast::FloatLanes>) noexcept
{
#if MORVA_EIGHT_LANES
    return fast::FloatLanes(table.gains[a][r]);
#else
    return fast::loadLanes(table.splat[a][r].data());
#endif
}

// osc::advancePhase in double lanes.
fast::DoubleLanes advancePhaseLanes(const fast::DoubleLanes& phase, const fast::DoubleLanes& step) noexcept
{
    using D = fast::DoubleLanes;
    const D p = phase + step;
    return xsimd::select(p >= D(1.0), p - D(1.0), p);
}

// The advanced phases and sub phases of the channels of a lane group from c below n into the state, out
// of line: the last lane group of channels may run past n. The lanes come by value, so that the
// caller keeps nothing in memory for this rare call.
[[gnu::noinline, gnu::cold]] void keepRunningPhases(FormantRidgeState& state, std::size_t c, std::size_t n, fast::DoubleLanes phaseLow,
                                                    fast::DoubleLanes phaseHigh, fast::DoubleLanes subLow, fast::DoubleLanes subHigh) noexcept
{
    using D = fast::DoubleLanes;
    std::array<double, fast::laneCount> p, s;
    phaseLow.store_unaligned(&p[0]);
    phaseHigh.store_unaligned(&p[D::size]);
    subLow.store_unaligned(&s[0]);
    subHigh.store_unaligned(&s[D::size]);
    for (std::size_t k = c; k < n; ++k)
    {
        state.phase[k] = p[k - c];
        state.subPhase[k] = s[k - c];
    }
}

// Channel 0's phase and sub phase alone, or those of a lane group from c (its channels below n move),
// advanced by their steps (the sub by half those); returned as floats.
std::array<float, 2> advancePhases(FormantRidgeState& state, std::size_t, std::size_t, float step) noexcept
{
    state.phase[0] = osc::advancePhase(state.phase[0], static_cast<double>(step));
    state.subPhase[0] = osc::advancePhase(state.subPhase[0], 0.5 * static_cast<double>(step));
    return { static_cast<float>(state.phase[0]), static_cast<float>(state.subPhase[0]) };
}
[[gnu::always_inline]] inline std::array<fast::FloatLanes, 2> advancePhases(FormantRidgeState& state, std::size_t c, std::size_t n,
                                                                           const fast::FloatLanes& step) noexcept
{
    using D = fast::DoubleLanes;
    const D d[2] = { fast::lowDoubles(step), fast::highDoubles(step) };
    D phase[2], subPhase[2];
    for (std::size_t k = 0; k < 2; ++k)
    {
        phase[k] = advancePhaseLanes(D::load_unaligned(&state.phase[c + D::size * k]), d[k]);
        subPhase[k] = advancePhaseLanes(D::load_unaligned(&state.subPhase[c + D::size * k]), D(0.5) * d[k]);
    }
    if (c + fast::laneCount <= n) [[likely]]
        for (std::size_t k = 0; k < 2; ++k)
        {
            phase[k].store_unaligned(&state.phase[c + D::size * k]);
            subPhase[k].store_unaligned(&state.subPhase[c + D::size * k]);
        }
    else
        keepRunningPhases(state, c, n, phase[0], phase[1], subPhase[0], subPhase[1]);
    return { fast::floatsOf(phase[0], phase[1]), fast::floatsOf(subPhase[0], subPhase[1]) };
}

// FORMANT RIDGE's settings from its knobs; the ridge gains are worked out afresh.
[[gnu::noinline, gnu::cold]] void readRidgeKnobs(const ModuleContext& x, FormantRidgeState& state) noexcept
{
    RidgeSettings& knobs = state.settings;
    const float focus = fast::clampLanes(x.parameter(ridgeFocus), 0.0f, 1.0f);
    knobs.tune = (x.parameter(ridgeCoarse) + x.parameter(ridgeFine)) / 12.0f;
    knobs.source = fast::clampLanes(x.parameter(ridgeSource), 0.0f, 1.0f);
    knobs.bodyMix = fast::clampLanes(x.parameter(ridgeBodyMix), 0.0f, 1.0f);
    knobs.drive = fast::clampLanes(x.parameter(ridgeDrive), 0.0f, 1.0f);
    knobs.damping = 2.0f * (1.0f - (0.25f + 0.7f * focus));
    knobs.bodyGain = 0.9f + 1.6f * focus;
    knobs.driveK = 1.0f + 4.0f * knobs.drive;
    knobs.driveNorm = fast::rationalTanh(knobs.driveK);
    knobs.g = 5.0f * fast::clampLanes(x.parameter(ridgeLevel), 0.0f, 1.0f);
    state.ridges.valid = false;
}

// Ridge gains (shared while the terrain, shift and focus stay the same), then each lane group in one
// pass (one plain float for a single channel): sync edges, pitch, frequency, the double phases, source,
// ridges, body and clipper. The group body is inlined, so that its captures are the caller's values.
template <typename Tag>
[[gnu::always_inline]] inline void ridgeChannels(ModuleContext& x, FormantRidgeState& state, std::size_t n, Tag tag) noexcept
{
    const double sampleRate = x.engine.sampleRate();
    const auto maxHz = static_cast<float>(0.45 * sampleRate);
    const float period = x.engine.samplePeriod();
    // Copies, not bindings: clang before 16 cannot capture a structured binding in a lambda.
    const RidgeSettings& knobs = state.settings;
    const float tune = knobs.tune, source = knobs.source, bodyMix = knobs.bodyMix, drive = knobs.drive;
    const float bodyGain = knobs.bodyGain, driveK = knobs.driveK, driveNorm = knobs.driveNorm, g = knobs.g;
    const float damping = knobs.damping;

    auto restart = [&](std::size_t v) {
        state.phase[v] = 0.0;
        state.subPhase[v] = 0.0;
    };
    RidgeGains gains;
    const bool sharedGains = channelGains(x, state.ridges, osc::lanesEnd(n), damping, gains);
    const RidgeTable& shared = state.ridges;

    forGroups(n, tag, [&](std::size_t c, auto lanes) MORVA_ALWAYS_INLINE {
        using V = typename decltype(lanes)::type;
        syncGroup(x.in[ridgeSync], c, n, state.previousSync, restart, lanes);
        const V fm = fast::loadChannels(x.in[ridgeFm], c, lanes);
        const V volts = fast::loadChannels(x.in[ridgePitch], c, lanes) + fm * V(0.1f) + V(tune);
        // Within fast::exp2's relative 1e-6 of the pitch (0.002 cent; only the phase drifts).
        const V f = fast::clampLanes(V(middleCHz) * fast::exp2(volts), 1.0f, maxHz);
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, firstLane(f));
        const V step = fast::clampLanes(f * V(period), 0.000001f, 0.45f);
        const auto [p, subPhase] = advancePhases(state, c, n, step);
        const V saw = (V(2.0f) * p - V(1.0f)) - wrapStep(p, step);
        const V triangle = V(1.0f) - V(4.0f) * osc::magnitudeLanes(p - V(0.5f));
        const V raw = lerpBy(triangle, saw, source);

        std::array<V, 3> ridge {};
        for (std::size_t r = 0; r < 3; ++r)
        {
            const V oldLow = fast::load(&state.low[r][c], lanes);
            const V oldBand = fast::load(&state.band[r][c], lanes);
            V lowState = oldLow;
            V bandState = oldBand;
            const auto gain = [&](std::size_t a) { return sharedGains ? sharedGain(shared, a, r, lanes) : fast::load(&gains[r][a][c], lanes); };
            ridge[r] = osc::svfBandLanes(raw, gain(0), gain(1), gain(2), lowState, bandState);
            fast::store(fast::withinChannels(lowState, oldLow, c, n), &state.low[r][c]);
            fast::store(fast::withinChannels(bandState, oldBand, c, n), &state.band[r][c]);
        }

        const V body = fast::rationalTanhOver(V(bodyGain) * (V(0.52f) * ridge[0] + V(0.34f) * ridge[1] + V(0.24f) * ridge[2]), V(1.0f));
        const V mix = lerpBy(raw, body, bodyMix);
        const V main = lerpBy(mix, fast::rationalTanhOver(V(driveK) * mix, V(driveNorm)), drive);
        const V gain(g); // read once: the output stores could alias the settings
        PortSignals& out = x.out;
        fast::store(fast::clampFiniteLanes(gain * main, 10.0f), &out[ridgeMain].values[c]);
        fast::store(fast::clampFiniteLanes(gain * raw, 10.0f), &out[ridgeRaw].values[c]);
        fast::store(fast::clampFiniteLanes(gain * body, 10.0f), &out[ridgeBody].values[c]);
        fast::store(fast::clampFiniteLanes(gain * osc::sinPhase(subPhase), 10.0f), &out[ridgeSub].values[c]);
    });
}

// A single channel, out of line, so that the lanes' code stays together.
[[gnu::noinline]] void ridgeSingleChannel(ModuleContext& x, FormantRidgeState& state) noexcept
{
    ridgeChannels(x, state, 1, fast::LaneTag<float> {});
}

// Knobs (their settings kept while they keep their bits), then a single channel or the lanes of channels.
void processFormantRidge(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, ridgePitch, ridgeFm, ridgeTerrainCv, ridgeShiftCv, ridgeSync);
    setChannels(x.out, ridgeMain, 4, n);
    FormantRidgeState& state = x.slot.state<FormantRidgeState>();
    if (!state.knobKeys.keep(x.slot.parameters.data()))
        readRidgeKnobs(x, state);
    if (n == 1)
        ridgeSingleChannel(x, state);
    else
        ridgeChannels(x, state, n, fast::LaneTag<fast::FloatLanes> {});
    clearLanesPast(x.out, ridgeMain, 4, n);
}

// The pitch volts of the channels from c, a lane group or channel 0 alone.
template <typename Tag>
void helixVolts(const ModuleContext& x, const HelixKnobs& k, std::size_t c, Tag tag, osc::Channels& volts) noexcept
{
    using V = typename Tag::type;
    const V fm = fast::loadChannels(x.in[helixFm], c, tag);
    fast::store(fast::loadChannels(x.in[helixPitch], c, tag) + V(k.tune) + fm * V(k.fmDepth), &volts[c]);
}

// A single voice: its strand phases in double lanes, the strand waves four at a time in lanes and the
// three sums' outputs in the lanes of one vector. Out of line, so that the lanes of voices keep their
// code together.
[[gnu::noinline]] void helixSingleVoice(ModuleContext& x, SwarmHelixState& state, const HelixKnobs& k) noexcept
{
    const auto tag = fast::LaneTag<float> {};
    osc::Channels volts;
    helixVolts(x, k, 0, tag, volts);
    HelixPhase phase = state.phases[0];
    auto restart = [&](std::size_t) { phase.reset(); };
    syncGroup(x.in[helixSync], 0, 1, state.previousSync, restart, tag);
    HelixTuning& tuning = state.tuning;
    retune(tuning, 0, volts[0], x.engine.sampleRate());
    phase.advance(tuning.increment[0]);
    state.phases.set(0, phase);
    x.engine.setDisplayValue(x.slotIndex, tuning.frequency[0]);

    StrandTable& table = state.strands;
    updateStrands(table, k.voices, strandDetune(k, fast::loadChannels(x.in[helixDetuneCv], 0, tag)),
                  strandSpread(k, fast::loadChannels(x.in[helixSpreadCv], 0, tag)));
    updateCarried(state.single, phase, table);
    using Q = fast::QuadLanes;
    std::array<float, Q::size> out;
    const Q sums = sumStrands(phase, state.single, table, static_cast<float>(tuning.increment[0]), k.width, k.colour);
    fast::clampFiniteLanes(Q(k.g) * sums * Q::load_unaligned(table.scales.data()), 10.0f).store_unaligned(out.data());
    x.out[helixLeft].values[0] = out[0];
    x.out[helixRight].values[0] = out[1];
    x.out[helixMono].values[0] = out[2];
    x.out[helixSub].values[0] = osc::finiteLanes(k.g * osc::sinPhase(static_cast<float>(phase.half())));
}

// Voices 0..n-1 (two or more) a lane group at a time: inputs, sync, frequency and phase step (kept while
// the volts and the rate stay the same), master phase, then the strands one after the other (their ratios,
// pan gains and carried phases kept per voice) and the sub's sine. Inlined into its one caller, which
// saves a call and a second frame per sample.
[[gnu::always_inline]] inline void helixVoiceLanes(ModuleContext& x, SwarmHelixState& state, const HelixKnobs& k, std::size_t n) noexcept
{
    using V = fast::FloatLanes;
    const auto tag = fast::LaneTag<V> {};
    const double sampleRate = x.engine.sampleRate();
    StrandTable& table = state.strands;
    auto& phases = state.phases;
    auto restart = [&](std::size_t v) { phases.set(v, {}); };
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        osc::Channels volts, increments, half;
        helixVolts(x, k, c, tag, volts);
        syncGroup(x.in[helixSync], c, n, state.previousSync, restart, tag);
        retuneLanes(state.tuning, c, volts, sampleRate);
        const GroupPlace place = groupPlace(c, n);
        advanceGroup(phases, state.tuning, c, place.live, increments, half);

        HelixVoiceStrands& lanes = state.voiceStrands[c / helixBlockVoices];
        if (!voiceStrandsHeld(lanes, phases, place, strandCheck(x, c, n))) [[unlikely]]
            recheckVoiceStrands(x, lanes, table, phases, k, c, n);
        const VoiceGroup group { place,
                                 { fast::DoubleLanes::load_unaligned(&phases.fraction[c]), fast::DoubleLanes::load_unaligned(&phases.fraction[c + fast::DoubleLanes::size]) },
                                 fast::loadLanes(&increments[c]) };
        const StrandSums sums = voiceStrandSums(lanes, table, group, k.width, k.colour);
        const V gain(k.g); // read once: the output stores could alias the knobs
        const V monoScale(table.scales[2]);
        const V leftScale = fast::loadLanes(&lanes.leftScale[group.at]);
        const V rightScale = fast::loadLanes(&lanes.rightScale[group.at]);
        PortSignals& out = x.out;
        fast::storeLanes(fast::clampFiniteLanes(gain * sums.left * leftScale, 10.0f), &out[helixLeft].values[c]);
        fast::storeLanes(fast::clampFiniteLanes(gain * sums.right * rightScale, 10.0f), &out[helixRight].values[c]);
        fast::storeLanes(fast::clampFiniteLanes(gain * sums.mono * monoScale, 10.0f), &out[helixMono].values[c]);
        fast::storeLanes(osc::finiteLanes(gain * osc::sinPhase(fast::loadLanes(&half[c]))), &out[helixSub].values[c]);
    }
    x.engine.setDisplayValue(x.slotIndex, state.tuning.frequency[0]);
}

// SWARM HELIX's settings from its knobs and the strand table's count from the voices knob; the lanes of
// voices check their strands afresh.
[[gnu::noinline, gnu::cold]] void readHelixKnobs(const ModuleContext& x, SwarmHelixState& state) noexcept
{
    state.knobs = { x.parameter(helixCoarse) / 12.0f + x.parameter(helixFine) / 1200.0f,
                    x.parameter(helixFmDepth),
                    x.parameter(helixVoices),
                    x.parameter(helixDetune),
                    x.parameter(helixSpread),
                    fast::clampLanes(x.parameter(helixWidth), 0.08f, 0.92f),
                    fast::clampLanes(x.parameter(helixColour), 0.0f, 1.0f),
                    5.0f * fast::clampLanes(x.parameter(helixLevel), 0.0f, 1.0f) };
    for (HelixVoiceStrands& lanes : state.voiceStrands)
        lanes.checkedVoices.fill(0.0f);
    StrandTable& table = state.strands;
    updateStrands(table, state.knobs.voices, table.detune, table.spread);
}

// Knobs (their settings kept while they keep their bits), then a single voice or the lanes of voices.
void processSwarmHelix(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, helixPitch, helixFm, helixDetuneCv, helixSpreadCv, helixSync);
    setChannels(x.out, helixLeft, 4, n);
    SwarmHelixState& state = x.slot.state<SwarmHelixState>();
    if (!state.knobKeys.keep(x.slot.parameters.data()))
        readHelixKnobs(x, state);
    if (n < voiceLanesFrom)
        helixSingleVoice(x, state, state.knobs);
    else
        helixVoiceLanes(x, state, state.knobs, n);
    clearLanesPast(x.out, helixLeft, 4, n);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
