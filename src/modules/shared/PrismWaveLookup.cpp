// Reads the PRISM TABLE bank with a warped phase, two-level band-limit blend and a sine fold.
#include "modules/shared/PrismWaveLookup.h"
#include "dsp/LaneHalves.h"
#include "dsp/LaneShuffles.h"
#include "dsp/SimdLanes.h"
#include "dsp/TablePoints.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {
namespace {

static_assert(prismFamilyCount == 4, "the lookup mixes the four families in one lane each");

// The four families of a point, one a lane, and a voice's MAIN and QUAD phases: in every build.
using fast::QuadLanes;
using fast::PairLanes;

// Four float lanes in the low lanes of fast::FloatLanes.
fast::FloatLanes widened(const QuadLanes& v)
{
#if MORVA_EIGHT_LANES
    return fast::zeroExtended(v);
#else
    return v;
#endif
}

// a + t step in each lane: the reading a fraction t (0 <= t < 1) of the way from a point's values a to the
// next's, a + step (within a unit in the last place of std::lerp between them).
template <typename V>
V stepped(V a, V step, V t)
{
    return a + t * step;
}

// t b + (1 - t) a in each lane for t in 0..1: a and b themselves at the ends, within a few units in the
// last place of std::lerp between them (the lookup stays within 1e-6 of std::lerp's, a test checks it).
template <typename V>
V twoSidedLerp(V a, V b, V t)
{
    return t * b + (V(1.0f) - t) * a;
}

// Phase pairs (MAIN, QUAD) of voices, D::size / 2 voices a vector, worked on stage by stage so that the voices'
// chains of dependent steps overlap.
template <typename D, std::size_t M>
using PhaseGroup = std::array<D, M>;

// The phase wraps' and warp sine's constants in every lane, kept in memory: the vector operations read them there,
// where a constant built from its scalar at each use costs a load and a shuffle. Plain arrays, so that no start-up
// code builds them (this file is built for AVX2 too, which only runs where the CPU has it).
// Keyed by the value's bits (bitsOf), as a template argument.
constexpr std::uint64_t bitsOf(double value)
{
    return std::bit_cast<std::uint64_t>(value);
}
template <std::uint64_t Bits>
alignas(32) constexpr std::array<double, 4> everyLane { std::bit_cast<double>(Bits), std::bit_cast<double>(Bits),
                                                        std::bit_cast<double>(Bits), std::bit_cast<double>(Bits) };
template <typename D, std::uint64_t Bits>
D inLanes()
{
    static_assert(D::size <= 4);
    return D::load_aligned(everyLane<Bits>.data());
}
template <typename D>
D halfTurnsOfTwoPi()
{
    return inLanes<D, bitsOf(2.0 * (prismTwoPi / 6.283185307179586))>();
}
template <typename D>
D signBit()
{
    return inLanes<D, bitsOf(-0.0)>();
}
template <typename D>
D oneTurn()
{
    return inLanes<D, bitsOf(1.0)>();
}
template <typename D>
D twoTurns()
{
    return inLanes<D, bitsOf(2.0)>();
}
// sin(pi a) / prismTwoPi = a (c0 + c1 a^2 + ... + c6 a^12) for a in -0.5..0.5, minimax, error below 7e-15.
template <typename D>
std::array<D, 7> warpCoefficients()
{
    return { inLanes<D, bitsOf(4.999999860860451702258e-01)>(),  inLanes<D, bitsOf(-8.224670105088282194106e-01)>(),
             inLanes<D, bitsOf(4.058712001336304708464e-01)>(),  inLanes<D, bitsOf(-9.537588625078779932523e-02)>(),
             inLanes<D, bitsOf(1.307369660316721795751e-02)>(),  inLanes<D, bitsOf(-1.171847781887337174333e-03)>(),
             inLanes<D, bitsOf(7.101131075011618588556e-05)>() };
}

// sin(prismTwoPi p) / prismTwoPi in double precision for p in 0..1: with u = 1 - 2 p (prismTwoPi / 2 pi), the sine is
// sin(pi u), read at the half turn a = min(|u|, 1 - |u|) that gives the same value, with u's sign. The
// polynomial runs in pairs of terms (c0 + c1 z) + (c2 + c3 z) z^2 + ..., a shorter chain than one term
// after another.
template <typename D, std::size_t M>
PhaseGroup<D, M> warpTerms(const PhaseGroup<D, M>& p)
{
    const std::array<D, 7> c = warpCoefficients<D>();
    PhaseGroup<D, M> sum;
    for (std::size_t k = 0; k < M; ++k) {
        const D u = oneTurn<D>() - p[k] * halfTurnsOfTwoPi<D>();
        const D magnitude = xsimd::abs(u);
        const D halfTurn = xsimd::min(magnitude, oneTurn<D>() - magnitude);
        const D a = xsimd::bitwise_xor(halfTurn, xsimd::bitwise_and(u, signBit<D>()));
        const D z = a * a;
        const D z2 = z * z;
        const D low = (c[0] + c[1] * z) + (c[2] + c[3] * z) * z2;
        const D high = (c[4] + c[5] * z) + c[6] * z2;
        sum[k] = (low + high * (z2 * z2)) * a;
    }
    return sum;
}

// Lanes of a voice field limited to lo..hi as fast::clampFiniteLanes limits them (0 lies within every
// range here): as they are where the caller limited
// them (`Limited`).
template <bool Limited>
fast::FloatLanes fieldLanes(const float* values, float lo, float hi)
{
    if constexpr (Limited)
        return fast::loadLanes(values);
    else
        return fast::clampFiniteLanes(fast::loadLanes(values), fast::FloatLanes(lo), fast::FloatLanes(hi));
}

// A shape with non-finite fields replaced and every field within its range.
PrismShape clampedShape(const PrismShape& shape)
{
    std::array<float, fast::laneCount> fields {};
    const fast::FloatLanes lo = widened(QuadLanes { 0.0f, 0.0f, -0.9f, 0.0f });
    const fast::FloatLanes hi = widened(QuadLanes { 1.0f, 1.0f, 0.9f, 1.0f });
    const fast::FloatLanes given = widened(QuadLanes { shape.x, shape.y, shape.warp, shape.edge });
    fast::storeLanes(fast::clampFiniteLanes(given, lo, hi), fields.data());
    PrismShape c;
    c.x = fields[0];
    c.y = fields[1];
    c.warp = fields[2];
    c.edge = fields[3];
    c.levelMix = std::isfinite(shape.levelMix) ? std::clamp(shape.levelMix, 0.0f, 1.0f) : 0.0f;
    c.levelA = std::min<std::size_t>(shape.levelA, prismLevelCount - 1);
    c.levelB = std::min<std::size_t>(shape.levelB, prismLevelCount - 1);
    return c;
}

// 1 in the lanes where m holds, else +0 (a comparison's lanes are all ones or all zeros): taking it away steps
// a lane down with the bits of a select.
template <typename D>
D oneWhere(const typename D::batch_bool_type& m)
{
    return xsimd::bitwise_and(D(m), oneTurn<D>());
}

// y less its floor for y in -1..2, not -0 (0 up when `MayBeNegative` is false): one step up or down; in
// the AVX2 build's double lanes by rounding down, the same bits. 1 itself stays where rounding reaches it.
template <typename D, bool MayBeNegative = true>
D belowOneTurn(D y)
{
#if MORVA_EIGHT_LANES
    if constexpr (std::is_same_v<D, fast::DoubleLanes>)
        return y - xsimd::floor(y);
#endif
    if constexpr (MayBeNegative)
        return y - (oneWhere<D>(y >= oneTurn<D>()) - oneWhere<D>(y < D(0.0)));
    else
        return y - oneWhere<D>(y >= oneTurn<D>());
}

// fractionLanes(fractionLanes(y)) for y in -1..2: one step up or down, and 1 itself (where rounding
// reaches it) to 0.
template <typename D>
D wrappedTurns(D y)
{
    const D r = y - (oneWhere<D>(y >= oneTurn<D>()) - oneWhere<D>(y < D(0.0)));
    return r - oneWhere<D>(r >= oneTurn<D>());
}

// fast::fractionLanes in any double lanes.
template <typename D>
D fractionOf(const D& x)
{
    return fast::fractionLanes(x);
}
#if MORVA_EIGHT_LANES
template <>
PairLanes fractionOf(const PairLanes& x)
{
    return fast::lowHalf(fast::fractionLanes(fast::zeroExtended(x)));
}
#endif

// fractionLanes of phase pairs, the common case of phases in 0..2 by one step down at most; a
// non-finite phase reads 0.
template <typename D>
D phaseFraction(D q)
{
    if (xsimd::all((q >= D(0.0)) & (q < twoTurns<D>())))
        return q - oneWhere<D>(q >= oneTurn<D>());
    return fractionOf(xsimd::select((q - q) == D(0.0), q, D(0.0)));
}

// Whether any warp is other than 0 (a non-number counts).
template <std::size_t N>
bool anyWarp(const std::array<float, N>& warp)
{
    if constexpr (N == fast::laneCount) {
        return xsimd::any(fast::loadLanes(warp.data()) != fast::FloatLanes(0.0f));
    } else {
        bool warped = false;
        for (float w : warp)
            warped = warped || w != 0.0f;
        return warped;
    }
}

// The warps beside the phase pairs of vector k: voice k's (vectors of one voice), or voices k's and k + 4's
// (the AVX2 build's group of eight, see phasePairsOf).
template <typename D, std::size_t N>
D warpPairs(const std::array<float, N>& warp, std::size_t k)
{
#if MORVA_EIGHT_LANES
    if constexpr (D::size == 4) {
        static_assert(N == 8);
        const double own = warp[k];
        const double later = warp[k + 4];
        return D { own, own, later, later };
    }
#endif
    return D(double(warp[k]));
}

// Phase pairs wrapped to 0..1 when some phase lay outside 0..1.75 (one not from the module's own wrap), out of
// the common path.
template <typename D, std::size_t M>
[[gnu::noinline]] PhaseGroup<D, M> wrapFarPhases(PhaseGroup<D, M> p)
{
    for (std::size_t k = 0; k < M; ++k)
        p[k] = phaseFraction(p[k]);
    return p;
}

// Phase pairs in 0..1 warped by their voices' warps, wrapped to 0..1; to 0..1 and 1 itself for a table
// point (which reads 1 as 0) when the phases came from the caller's own wrap, none -0 (`Limited`).
template <bool Limited = false, typename D, std::size_t M, std::size_t N>
[[gnu::always_inline]] inline void warpPhases(PhaseGroup<D, M>& p, const std::array<float, N>& warp)
{
    // No warp leaves the phase as it is (its sine term is exactly 0; a phase of 1 wrapped to 0 reads the
    // same point). The term stays within +-0.15.
    if (anyWarp(warp)) {
        const PhaseGroup<D, M> term = warpTerms(p);
        for (std::size_t k = 0; k < M; ++k) {
            const D y = p[k] + term[k] * warpPairs<D>(warp, k);
            p[k] = Limited ? belowOneTurn(y) : wrappedTurns(y);
        }
    }
}

// Phase pairs (MAIN, QUAD) of voices, D::size / 2 voices a vector, wrapped to 0..1 (one step down when every
// phase lay within 0..1.75, `within`, so that it and the phase a quarter cycle later lie within 0..2), then
// warped by their voices' warps.
template <typename D, std::size_t M, std::size_t N>
void wrapAndWarp(PhaseGroup<D, M>& p, bool within, const std::array<float, N>& warp)
{
    if (within) [[likely]]
        for (std::size_t k = 0; k < M; ++k)
            p[k] = p[k] - oneWhere<D>(p[k] >= oneTurn<D>());
    else
        p = wrapFarPhases(p);
    warpPhases(p, warp);
}

// One voice's phase (MAIN) and the phase a quarter cycle later (QUAD), warped and wrapped to 0..1.
PhaseGroup<PairLanes, 1> warpedPhases(double phase, float warp)
{
    PhaseGroup<PairLanes, 1> p { PairLanes { phase, phase + 0.25 } };
    wrapAndWarp(p, phase >= 0.0 && phase < 1.75, std::array<float, 1> { warp });
    return p;
}

// Voices looked up together: a vector of lanes.
constexpr std::size_t voiceGroup = fast::laneCount;

// The phase pairs of a group of voices, two voices a vector in the AVX2 build, one in the baseline.
using GroupPhases = PhaseGroup<fast::DoubleLanes, 2 * voiceGroup / fast::DoubleLanes::size>;

// The phase pairs of a group's halves of voices, q and r a quarter cycle later, as (MAIN, QUAD) pairs in the
// group's slot order (see VoicePoints): voice after voice in the baseline build; in the AVX2 build vector k
// holds voices k and k + 4.
GroupPhases phasePairsOf(const std::array<fast::DoubleLanes, 2>& q, const std::array<fast::DoubleLanes, 2>& r)
{
#if MORVA_EIGHT_LANES
    // Vector j: lane j of q[0], r[0], q[1] and r[1] (the rows turned to columns).
    return fast::transposed({ q[0], r[0], q[1], r[1] });
#else
    return { xsimd::zip_lo(q[0], r[0]), xsimd::zip_hi(q[0], r[0]), xsimd::zip_lo(q[1], r[1]),
             xsimd::zip_hi(q[1], r[1]) };
#endif
}

// The phase pairs of a group's voices from their phases, warped and wrapped to 0..1. Phases that lie within
// 0..1 already (`Limited`) leave only the quarter cycle later to wrap, by the one step down that wrapAndWarp
// takes.
template <bool Limited>
GroupPhases groupWarpedPhases(const double* phase, const std::array<float, voiceGroup>& warp)
{
    using D = fast::DoubleLanes;
    static_assert(2 * D::size == voiceGroup, "a group's phases are two vectors");
    std::array<D, 2> q, r;
    typename D::batch_bool_type within(true);
    for (std::size_t h = 0; h < 2; ++h) {
        q[h] = D::load_unaligned(phase + D::size * h);
        r[h] = q[h] + inLanes<D, bitsOf(0.25)>();
        if constexpr (Limited)
            r[h] = belowOneTurn<D, false>(r[h]);
        else
            within = within & (q[h] >= D(0.0)) & (q[h] < inLanes<D, bitsOf(1.75)>());
    }
    GroupPhases p = phasePairsOf(q, r);
    if constexpr (Limited)
        warpPhases<true>(p, warp);
    else
        wrapAndWarp(p, xsimd::all(within), warp);
    return p;
}

// Where the warped phases read the tables, MAIN then QUAD of each voice: the byte offset of point
// index[j] within a level's side-by-side row (the next point after it) and the fraction between.
template <std::size_t N>
struct TablePoints {
    static constexpr std::size_t size = (2 * N + fast::laneCount - 1) / fast::laneCount * fast::laneCount;
    std::array<std::int32_t, size> index;
    std::array<float, size> fraction;
};

using IntLanes = fast::Lanes<fast::FloatLanes>::Int;

// A point's and a level's row's bytes in the side-by-side copy: a place there is a level's row offset plus a
// point's offset.
constexpr std::int32_t pointBytes = sizeof(PrismLanePoint);
constexpr std::int32_t rowBytes = pointBytes * std::int32_t(prismTableSize);
static_assert(std::has_single_bit(unsigned(pointBytes)) && std::has_single_bit(unsigned(rowBytes)),
              "places are built by shifts");

// Lanes of turns 0..1 as table points: the floor of turns x 2048 (truncation, turns >= 0) wrapped to the
// table, as a byte offset within a row, and the fraction above it.
IntLanes pointsOf(fast::FloatLanes turns, float* fraction)
{
    const fast::FloatLanes position = turns * fast::FloatLanes(float(prismTableSize));
    const IntLanes whole = xsimd::batch_cast<std::int32_t>(position);
    (position - xsimd::batch_cast<float>(whole)).store_unaligned(fraction);
    return (whole & IntLanes(std::int32_t(prismTableSize - 1))) << std::countr_zero(unsigned(pointBytes));
}

// The points of one voice's warped phases into index[0..2) and fraction[0..2).
TablePoints<1> tablePoints(const PhaseGroup<PairLanes, 1>& warped)
{
    TablePoints<1> points;
    pointsOf(widened(QuadLanes(fast::narrowedLanes(warped[0]))), points.fraction.data()).store_unaligned(points.index.data());
    return points;
}

// The row offsets of levels 0..6 (a larger level, as an unsigned number, reads as the top, unless the caller
// limited them, `Limited`).
template <bool Limited>
IntLanes levelRows(const std::uint32_t* levels)
{
    IntLanes level = IntLanes::load_unaligned(reinterpret_cast<const std::int32_t*>(levels));
    if constexpr (!Limited) {
        const IntLanes top(std::int32_t(prismLevelCount - 1));
        level = xsimd::select((level > top) | (level < IntLanes(0)), top, level);
    }
    return level << std::countr_zero(unsigned(rowBytes));
}

// The lanes of a group's voices (voice after voice) of the first half of its slots (`half` 0, see VoicePoints) or
// the second, each twice: a voice's lane beside its MAIN and QUAD points.
IntLanes twice(const IntLanes& v, std::size_t half)
{
#if MORVA_EIGHT_LANES
    using Order = xsimd::batch<std::uint32_t, fast::LaneArch>;
    if (half == 0)
        return xsimd::swizzle(v, xsimd::batch_constant<Order, 0, 0, 4, 4, 1, 1, 5, 5>());
    return xsimd::swizzle(v, xsimd::batch_constant<Order, 2, 2, 6, 6, 3, 3, 7, 7>());
#else
    return half == 0 ? xsimd::zip_lo(v, v) : xsimd::zip_hi(v, v);
#endif
}

// Where the voices read the tables, in slots (slot s's MAIN point at 2 s, its QUAD point at 2 s + 1): their
// places on the lower and upper level and the fractions between points; and each slot's level mix (0 where both
// levels are one) and 1 less it. A group's slots hold its voices one after another in the baseline build, and
// in the AVX2 build voices 0, 4, 1, 5, 2, 6, 3, 7: two slots side by side hold voices k and k + 4, the two
// halves of a vector of eight voices.
struct VoicePoints {
    static constexpr std::size_t size = 2 * prismVoiceCount;
    std::array<std::int32_t, size> lower;
    std::array<std::int32_t, size> upper;
    std::array<float, size> fraction;
    PrismVoiceArray mix;
    PrismVoiceArray keep;
};

// The places of a group's voices, from the row offsets of their levels and their warped phases (fast::DoubleLanes);
// the upper level's taken as the row one on where the caller limited the levels (`Limited`).
template <bool Limited, std::size_t M>
void writePoints(const PhaseGroup<fast::DoubleLanes, M>& warped, const IntLanes& lower, const IntLanes& upper,
                 std::size_t first, VoicePoints& to)
{
    static_assert(M % 2 == 0, "voices are pointed a float lane vector at a time");
    for (std::size_t k = 0; k < M; k += 2) {
        const std::size_t at = 2 * first + fast::laneCount * (k / 2);
        const IntLanes point = pointsOf(fast::floatsOf(warped[k], warped[k + 1]), &to.fraction[at]);
        (twice(lower, k / 2) + point).store_unaligned(&to.lower[at]);
        if constexpr (!Limited)
            (twice(upper, k / 2) + point).store_unaligned(&to.upper[at]);
    }
}

// Reads the four families (one a lane) at a place (see pointBytes): from the side-by-side copy of the
// shared bank ...
struct SideBySideReader {
    explicit SideBySideReader(const PrismLanePoint* points)
        : values(reinterpret_cast<const std::byte*>(points->value.data())),
          steps(reinterpret_cast<const std::byte*>(points->step.data()))
    {
    }

    QuadLanes operator()(std::ptrdiff_t place, QuadLanes fraction) const
    {
        return stepped(QuadLanes::load_aligned(reinterpret_cast<const float*>(values + place)),
                       QuadLanes::load_aligned(reinterpret_cast<const float*>(steps + place)), fraction);
    }

    const std::byte* values; // the first point's values
    const std::byte* steps;  // and steps
};

// ... or gathered from any other bank.
struct GatheringReader {
    const PrismWaveBank& bank;

    QuadLanes operator()(std::ptrdiff_t place, QuadLanes fraction) const
    {
        const std::size_t level = std::min(std::size_t(place / rowBytes), prismLevelCount - 1);
        const std::size_t i0 = std::size_t(place % rowBytes / pointBytes);
        const std::size_t i1 = (i0 + 1) % prismTableSize;
        const QuadLanes at0 { bank[0][level][i0], bank[1][level][i0], bank[2][level][i0], bank[3][level][i0] };
        const QuadLanes at1 { bank[0][level][i1], bank[1][level][i1], bank[2][level][i1], bank[3][level][i1] };
        return stepped(at0, at1 - at0, fraction);
    }
};

// body(reader) with the reader that suits the bank (chosen once per call).
template <typename Body>
auto withReader(const PrismWaveBank& bank, Body&& body)
{
    if (const PrismLanePoint* points = prismLanePoints(bank))
        return body(SideBySideReader(points));
    return body(GatheringReader { bank });
}

// The four families (one a lane) interpolated at point j on both levels and mixed by the level
// fraction; one level alone where the mix gives it anyway (a fraction of 0 or 1, or one level twice).
template <typename Reader, std::size_t N>
QuadLanes familiesAt(const Reader& read, const PrismShape& shape, const TablePoints<N>& points, std::size_t j)
{
    const std::int32_t point = points.index[j];
    const auto place = [&](std::size_t level) { return std::int32_t(level) * rowBytes + point; };
    const QuadLanes fraction(points.fraction[j]);
    if (shape.levelMix == 0.0f || shape.levelA == shape.levelB)
        return read(place(shape.levelA), fraction);
    if (shape.levelMix == 1.0f)
        return read(place(shape.levelB), fraction);
    return twoSidedLerp(read(place(shape.levelA), fraction), read(place(shape.levelB), fraction),
                        QuadLanes(shape.levelMix));
}

// The sine fold by edge, its lanes built once for every mix it folds.
struct EdgeFold {
    explicit EdgeFold(float edge) : edge(edge), amount(edge), keep(1.0f - edge), turns(0.5f + 1.5f * edge) {}

    float edge;
    fast::FloatLanes amount; // edge
    fast::FloatLanes keep;   // 1 - edge
    fast::FloatLanes turns;  // half turns of the sine per unit of the mix
};

// Mixes folded by edge, each as twoSidedLerp from it to its sine by edge (no edge leaves them as they are):
// side by side, so that their sines share their constants.
template <std::size_t N>
[[gnu::always_inline]] inline std::array<fast::FloatLanes, N> foldedMixes(std::array<fast::FloatLanes, N> v,
                                                                          const EdgeFold& fold)
{
    if (fold.edge == 0.0f)
        return v;
    std::array<fast::FloatLanes, N> sine;
    for (std::size_t k = 0; k < N; ++k)
        sine[k] = fast::sin(v[k] * fast::FloatLanes(3.1415927f) * fold.turns);
    for (std::size_t k = 0; k < N; ++k)
        v[k] = fold.amount * sine[k] + fold.keep * v[k];
    return v;
}

// The top row and bottom row mixed by y, then folded by edge.
[[gnu::always_inline]] inline fast::FloatLanes foldedMix(fast::FloatLanes top, fast::FloatLanes bottom,
                                                         fast::FloatLanes y, const EdgeFold& fold)
{
    return foldedMixes<1>({ twoSidedLerp(top, bottom, y) }, fold)[0];
}

// Lanes 0 and 1 of a then of b, and lanes 2 and 3 of a then of b.
QuadLanes lowHalves(const QuadLanes& a, const QuadLanes& b)
{
    return xsimd::bitwise_cast<QuadLanes>(xsimd::zip_lo(xsimd::bitwise_cast<PairLanes>(a), xsimd::bitwise_cast<PairLanes>(b)));
}
QuadLanes highHalves(const QuadLanes& a, const QuadLanes& b)
{
    return xsimd::bitwise_cast<QuadLanes>(xsimd::zip_hi(xsimd::bitwise_cast<PairLanes>(a), xsimd::bitwise_cast<PairLanes>(b)));
}

// MAIN and QUAD of one shape: the families at both points (lanes 0 and 1 of `points`), mixed by x and
// y and folded. Lanes {MAIN, QUAD, MAIN, QUAD}: families 0 and 2 against 1 and 3 give the top and
// bottom rows.
template <typename Reader>
std::array<float, 2> pairAt(const Reader& read, const PrismShape& c, const TablePoints<1>& points)
{
    std::array<QuadLanes, 2> at; // MAIN, QUAD
    for (std::size_t j = 0; j < 2; ++j)
        at[j] = familiesAt(read, c, points, j);
    const QuadLanes first = xsimd::zip_lo(at[0], at[1]);
    const QuadLanes second = xsimd::zip_hi(at[0], at[1]);
    const QuadLanes rows = twoSidedLerp(lowHalves(first, second), highHalves(first, second), QuadLanes(c.x));
    const fast::FloatLanes folded =
        foldedMix(widened(rows), widened(highHalves(rows, rows)), fast::FloatLanes(c.y), EdgeFold(c.edge));
    std::array<float, fast::laneCount> out {};
    fast::storeLanes(folded, out.data());
    return { out[0], out[1] };
}

// Families of one point for the voices (one slot a row, see VoicePoints), turned to one family a lane vector of
// voices and mixed by x, y and edge.
using VoiceFamilies = std::array<std::array<float, prismFamilyCount>, prismVoiceCount>;

// The voices' families at MAIN's point and at QUAD's.
using PointFamilies = std::array<VoiceFamilies, 2>;

// Voices first.. (a vector of lanes) mixed by x and y, before their fold: their rows turned to one family a vector
// (in the AVX2 build two rows side by side hold voices k and k + 4).
[[gnu::always_inline]] inline fast::FloatLanes voicesMixed(const VoiceFamilies& families, std::size_t first,
                                                           fast::FloatLanes x, fast::FloatLanes y)
{
    constexpr std::size_t rowsApart = fast::laneCount / prismFamilyCount;
    std::array<fast::FloatLanes, prismFamilyCount> f;
    for (std::size_t j = 0; j < prismFamilyCount; ++j)
        f[j] = fast::FloatLanes::load_aligned(families[first + rowsApart * j].data());
    fast::transposeFours(f);
    return twoSidedLerp(twoSidedLerp(f[0], f[1], x), twoSidedLerp(f[2], f[3], x), y);
}

// The phases of `count` voices from `first`, fewer than a group, copied into `few` with 0 past them, and their
// warps past them set to 0.
[[gnu::noinline]] const double* fewPhases(const PrismVoices& voices, std::size_t first, std::size_t count,
                                          std::array<double, voiceGroup>& few, std::array<float, voiceGroup>& warp)
{
    few = {};
    std::copy_n(&voices.phase[first], count, few.begin());
    std::fill(warp.begin() + static_cast<std::ptrdiff_t>(count), warp.end(), 0.0f);
    return few.data();
}

// The level mixes of voices first.., 0 where both levels are one (as the caller gives them, `Limited`).
template <bool Limited>
fast::FloatLanes levelMixes(const PrismVoices& voices, std::size_t first, const IntLanes& lower, const IntLanes& upper)
{
    const fast::FloatLanes mix = fieldLanes<Limited>(&voices.levelMix[first], 0.0f, 1.0f);
    if constexpr (Limited)
        return mix;
    using Bits = fast::Lanes<fast::FloatLanes>;
    return Bits::fromBits(xsimd::select(lower == upper, IntLanes(0), Bits::bits(mix)));
}

// A group's lanes, voice after voice, in its slot order (see VoicePoints).
fast::FloatLanes inSlotOrder(const fast::FloatLanes& v)
{
#if MORVA_EIGHT_LANES
    using Order = xsimd::batch<std::uint32_t, fast::LaneArch>;
    return xsimd::swizzle(v, xsimd::batch_constant<Order, 0, 4, 1, 5, 2, 6, 3, 7>());
#else
    return v;
#endif
}

// The places and level mixes of `count` voices from `first` (at most a group).
template <bool Limited>
void pointGroup(const PrismVoices& voices, std::size_t first, std::size_t count, VoicePoints& to)
{
    std::array<float, voiceGroup> warp;
    fast::storeLanes(fieldLanes<Limited>(&voices.warp[first], -0.9f, 0.9f), warp.data());
    const IntLanes lower = levelRows<Limited>(&voices.levelA[first]);
    // A caller that limited the levels leaves levelB unset: the upper level is the row one on.
    const IntLanes upper = Limited ? lower + IntLanes(rowBytes) : levelRows<false>(&voices.levelB[first]);
    const fast::FloatLanes mix = levelMixes<Limited>(voices, first, lower, upper);
    const fast::FloatLanes slotMix = inSlotOrder(mix);
    fast::storeLanes(slotMix, &to.mix[first]);
    fast::storeLanes(fast::FloatLanes(1.0f) - slotMix, &to.keep[first]);
    const double* phase = &voices.phase[first];
    std::array<double, voiceGroup> few;
    if (count < voiceGroup) [[unlikely]]
        phase = fewPhases(voices, first, count, few, warp);
    writePoints<Limited>(groupWarpedPhases<Limited>(phase, warp), lower, upper, first, to);
}

// The families of slot s at both its points into row s: the upper level's times the mix and the lower's times 1
// less it, as twoSidedLerp mixes them. The upper level's place lies a row on from the lower's where the caller
// limited the levels (`Limited`).
template <bool Limited, typename Reader>
void readSlot(const Reader& read, std::size_t s, const VoicePoints& at, PointFamilies& families)
{
    const QuadLanes mix(at.mix[s]);
    const QuadLanes keep(at.keep[s]);
    for (std::size_t j = 0; j < 2; ++j) {
        const std::size_t p = 2 * s + j;
        const QuadLanes fraction(at.fraction[p]);
        const std::ptrdiff_t upper = Limited ? std::ptrdiff_t { at.lower[p] } + rowBytes : at.upper[p];
        (mix * read(upper, fraction) + keep * read(at.lower[p], fraction)).store_aligned(families[j][s].data());
    }
}

} // namespace

std::array<float, 2> prismWavePair(const PrismWaveBank& bank, PrismShape shape, double phase)
{
    const PrismShape c = clampedShape(shape);
    const auto warped = warpedPhases(phase, c.warp);
    const auto points = tablePoints(warped);
    return withReader(bank, [&](const auto& read) { return pairAt(read, c, points); });
}

double prismWarpedPhase(double phase, float warp)
{
    return warpedPhases(phase, warp)[0].get(0);
}

float prismWave(const PrismWaveBank& bank, PrismShape shape, double phase)
{
    return prismWavePair(bank, shape, phase)[0];
}

namespace {

// prismWaveVoices, its voices' fields limited here or by the caller (`Limited`).
template <bool Limited>
void waveVoices(const PrismWaveBank& bank, const PrismVoices& voices, std::size_t n, PrismVoiceArray& main,
                PrismVoiceArray& quadrature)
{
    // Stage by stage over the voices, so that their chains of dependent steps overlap.
    VoicePoints points;
    for (std::size_t first = 0; first < n; first += voiceGroup)
        pointGroup<Limited>(voices, first, std::min(voiceGroup, n - first), points);
    // Whole groups, two slots a step: a voice past n reads the points its group gave it, which reach no voice
    // below n.
    static_assert(voiceGroup % 2 == 0);
    const std::size_t groupEnd = (n + voiceGroup - 1) / voiceGroup * voiceGroup;
    alignas(32) PointFamilies families;
    withReader(bank, [&](const auto& read) {
        for (std::size_t s = 0; s < groupEnd; s += 2) {
            readSlot<Limited>(read, s, points, families);
            readSlot<Limited>(read, s + 1, points, families);
        }
    });
    const bool finite = Limited || std::isfinite(voices.edge);
    const EdgeFold fold(Limited ? voices.edge : finite ? std::clamp(voices.edge, 0.0f, 1.0f) : 0.0f);
    for (std::size_t v = 0; v < n; v += fast::laneCount) {
        const fast::FloatLanes x = fieldLanes<Limited>(&voices.x[v], 0.0f, 1.0f);
        const fast::FloatLanes y = fieldLanes<Limited>(&voices.y[v], 0.0f, 1.0f);
        const auto folded = foldedMixes<2>({ voicesMixed(families[0], v, x, y), voicesMixed(families[1], v, x, y) }, fold);
        fast::storeLanes(folded[0], &main[v]);
        fast::storeLanes(folded[1], &quadrature[v]);
    }
}

} // namespace

void prismWaveVoices(const PrismWaveBank& bank, const PrismVoices& voices, std::size_t n, PrismVoiceArray& main,
                     PrismVoiceArray& quadrature)
{
    n = std::min(n, prismVoiceCount);
    if (voices.limited)
        waveVoices<true>(bank, voices, n, main, quadrature);
    else
        waveVoices<false>(bank, voices, n, main, quadrature);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
