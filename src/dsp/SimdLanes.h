// Float lanes from xsimd, with the lane operations the fast approximations need: each lane gives the
// same bits as the plain float path. Four lanes (QuadLanes.h); eight (AVX2) in the AVX2 build of the
// module processing. Everything here and in the files that use it lives in the lane namespace of its
// build (dsp/LaneNamespace.h). Audio thread.
#pragma once

#include "dsp/ClampLanes.h"
#include "dsp/CompilerHints.h"
#include "dsp/FastMath.h"
#include "dsp/LaneNamespace.h"
#include "dsp/QuadLanes.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

#if MORVA_EIGHT_LANES
using LaneArch = xsimd::avx2;
#else
using LaneArch = QuadArch;
#endif
using FloatLanes = xsimd::batch<float, LaneArch>;

template <typename Arch>
struct Lanes<xsimd::batch<float, Arch>>
{
    using V = xsimd::batch<float, Arch>;
    using Int = xsimd::batch<std::int32_t, Arch>;
    using Mask = xsimd::batch_bool<float, Arch>;
    static V select(const Mask& m, const V& a, const V& b) noexcept { return xsimd::select(m, a, b); }
    // a where m holds, else +0: where a mask is held as float lanes of all ones or all zeros, one AND.
    static V keep(const Mask& m, const V& a) noexcept
    {
        if constexpr (x86Lanes<Arch>)
            return a & V(static_cast<typename V::register_type>(m));
        else
            return xsimd::select(m, a, V(0.0f));
    }
    static Int bits(const V& x) noexcept { return xsimd::bitwise_cast<Int>(x); }
    static V fromBits(const Int& i) noexcept { return xsimd::bitwise_cast<V>(i); }
    static V orBits(const V& a, const V& b) noexcept { return a | b; }
    static V toFloat(const Int& i) noexcept { return xsimd::to_float(i); }
    static V min(const V& a, const V& b) noexcept { return minLanes(a, b); }
    static V max(const V& a, const V& b) noexcept { return maxLanes(a, b); }
    static V divide(const V& a, const V& b) noexcept { return divideLanes(a, b); }
};

// What depends on the lane count has its own names in each width, as one program holds both.

inline constexpr std::size_t laneCount = FloatLanes::size;

// Lanes from and to float arrays of at least laneCount elements from `p`.
inline FloatLanes loadLanes(const float* p) noexcept
{
    return FloatLanes::load_unaligned(p);
}
inline void storeLanes(const FloatLanes& v, float* p) noexcept
{
    v.store_unaligned(p);
}

// The lane type a channel loop runs with, handed to its body as a tag.
template <typename V>
struct LaneTag
{
    using type = V;
};

inline float load(const float* p, LaneTag<float>) noexcept
{
    return *p;
}
template <typename Arch>
inline xsimd::batch<float, Arch> load(const float* p, LaneTag<xsimd::batch<float, Arch>>) noexcept
{
    return xsimd::batch<float, Arch>::load_unaligned(p);
}
inline void store(float v, float* p) noexcept
{
    *p = v;
}
template <typename Arch>
inline void store(const xsimd::batch<float, Arch>& v, float* p) noexcept
{
    v.store_unaligned(p);
}

// Whether a lane loop over n channels (two or more) may run them as one group of four lanes: in the
// eight-lane build, two to four channels would otherwise pay for eight.
inline constexpr bool fewInQuad(std::size_t n) noexcept
{
    return laneCount > QuadLanes::size && n <= QuadLanes::size;
}

// Runs body(c, tag) over channels 0..n-1 of arrays padded to a multiple of laneCount: one plain float
// for a single channel (it measures faster there), else groups of laneCount channels from c.
template <typename Body>
inline void forChannelLanes(std::size_t n, Body&& body) noexcept
{
    if (n == 1)
    {
        body(std::size_t { 0 }, LaneTag<float> {});
        return;
    }
    for (std::size_t c = 0; c < n; c += laneCount)
        body(c, LaneTag<FloatLanes> {});
}

// lerp(a, b, t): b at t = 1; t b + (1 - t) a when a and b do not share a sign; otherwise
// a + t (b - a), never passing b.
inline float exactLerp(float a, float b, float t) noexcept
{
    if (t == 1.0f)
        return b;
    if ((a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f))
        return t * b + (1.0f - t) * a;
    const float x = a + t * (b - a);
    return b > a ? std::min(b, x) : std::max(b, x);
}

// std::lerp(a, b, t) in each lane for t in 0..1, without branches and with the same bits: t b +
// (1 - t) a when a and b do not share a sign; b at t = 1; otherwise a + t (b - a) kept from passing b.
template <typename Arch>
inline xsimd::batch<float, Arch> exactLerp(const xsimd::batch<float, Arch>& a, const xsimd::batch<float, Arch>& b,
                                           const xsimd::batch<float, Arch>& t) noexcept
{
    using V = xsimd::batch<float, Arch>;
    const V zero(0.0f);
    const auto straddle = (xsimd::min(a, b) <= zero) & (xsimd::max(a, b) >= zero);
    const V x = a + t * (b - a);
    const V kept = xsimd::select(b > a, xsimd::min(x, b), xsimd::max(x, b));
    const V inner = xsimd::select(t == V(1.0f), b, kept);
    return xsimd::select(straddle, t * b + (V(1.0f) - t) * a, inner);
}

// Double lanes, half as many as the float lanes, for phases kept in double precision.
using DoubleLanes = xsimd::batch<double, LaneArch>;

// x - floor(x) in each lane of double lanes of any width, with the bits of the scalar form (NaN for an
// infinite or NaN x): adding and taking away 2^52 rounds a smaller magnitude to an integer; larger
// magnitudes are integers already.
template <typename Arch>
inline xsimd::batch<double, Arch> fractionLanes(const xsimd::batch<double, Arch>& x) noexcept
{
    using D = xsimd::batch<double, Arch>;
    const D integerStep(4503599627370496.0);
    const D magic = xsimd::copysign(integerStep, x);
    const D nearest = (x + magic) - magic;
    const D below = xsimd::select(nearest > x, nearest - D(1.0), nearest);
    return x - xsimd::select(xsimd::abs(x) < integerStep, below, x);
}

// Whether any lane of a comparison holds (a plain float's comparison is its one lane), also for four
// lanes in the eight-lane build.
inline bool anyLane(bool m) noexcept
{
    return m;
}
inline bool anyLane(const Lanes<FloatLanes>::Mask& m) noexcept
{
    return xsimd::any(m);
}
#if MORVA_EIGHT_LANES
inline bool anyLane(const Lanes<QuadLanes>::Mask& m) noexcept
{
    return xsimd::any(m);
}
#endif

// Whether every lane of a and b holds the same bits (a non-number matches itself, -0 differs from 0):
// the test for cached inputs, in a plain float or in lanes of either width.
inline bool sameLaneBits(float a, float b) noexcept
{
    return Lanes<float>::bits(a) == Lanes<float>::bits(b);
}
template <typename Arch>
inline bool sameLaneBits(const xsimd::batch<float, Arch>& a, const xsimd::batch<float, Arch>& b) noexcept
{
    using V = xsimd::batch<float, Arch>;
    return xsimd::all(Lanes<V>::bits(a) == Lanes<V>::bits(b));
}

// 2^x, e^x and x^y in a channel loop: libm for the plain float of a single channel (one value at a
// time it measures faster than the fast forms), the fast forms with their bounds in lanes.
inline float exp2Channel(float x) noexcept
{
    return std::exp2(x);
}
inline FloatLanes exp2Channel(const FloatLanes& x) noexcept
{
    return fast::exp2(x);
}
inline float expChannel(float x) noexcept
{
    return std::exp(x);
}
inline FloatLanes expChannel(const FloatLanes& x) noexcept
{
    return fast::exp2(x * FloatLanes(1.4426950408889634f));
}
inline float powChannel(float x, float y) noexcept
{
    return std::pow(x, y);
}
inline FloatLanes powChannel(const FloatLanes& x, const FloatLanes& y) noexcept
{
    return fast::pow(x, y);
}

// Each lane's index within its group.
template <typename V = FloatLanes>
inline V laneIndices() noexcept
{
    static constexpr auto laneIndex = [] {
        std::array<float, V::size> index {};
        for (std::size_t i = 0; i < V::size; ++i)
            index[i] = static_cast<float>(i);
        return index;
    }();
    return V::load_unaligned(laneIndex.data());
}

// The number of channels still to go from c before channel n (none or fewer when n is not above c),
// in every lane.
template <typename V = FloatLanes>
inline V channelsToGo(std::size_t c, std::size_t n) noexcept
{
    return V(static_cast<float>(static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(c)));
}

// The lanes of the group of channels from c that lie below channel n.
template <typename V = FloatLanes>
inline typename Lanes<V>::Mask channelsBelow(std::size_t c, std::size_t n) noexcept
{
    return laneIndices<V>() < channelsToGo<V>(c, n);
}

// Which lanes of a channel group hold channels below the count n, worked out once for the group's
// body. A single channel is a whole group, known when compiled. In lane groups `live` holds every lane
// but in the last group of a count that is not a multiple of the lane count, whose spare lanes keep
// their state and write 0.
struct WholeGroup
{
};
template <typename V>
struct LaneGroupOf
{
    typename Lanes<V>::Mask live;
    typename Lanes<V>::Mask spare; // the other lanes
    std::size_t end;                // the channel after the group's last live one
    bool whole;
};
// Always inlined: the group's body then keeps the masks in registers and tests `whole` where it is
// known, with no call made for a partial group.
template <typename V>
MORVA_ALWAYS_INLINE inline LaneGroupOf<V> laneGroup(std::size_t c, std::size_t n) noexcept
{
    using Mask = typename Lanes<V>::Mask;
    if (c + V::size <= n)
        return { Mask(true), Mask(false), c + V::size, true };
    const V index = laneIndices<V>();
    const V toGo = channelsToGo<V>(c, n);
    return { index < toGo, index >= toGo, n, false };
}

// `fresh` in the lanes of channels below n, `old` in the others: a state update that stops at the
// channel count.
template <typename V>
inline V withinChannels(const V& fresh, const V&, WholeGroup) noexcept
{
    return fresh;
}
template <typename V>
inline V withinChannels(const V& fresh, const V& old, const LaneGroupOf<V>& group) noexcept
{
    // A whole group makes no choice, which would lengthen each state's chain from one sample to the next.
    return group.whole ? fresh : xsimd::select(group.live, fresh, old);
}
inline float withinChannels(float fresh, float, std::size_t, std::size_t) noexcept
{
    return fresh;
}
inline FloatLanes withinChannels(const FloatLanes& fresh, const FloatLanes& old, std::size_t c, std::size_t n) noexcept
{
    if (c + laneCount <= n)
        return fresh;
    return xsimd::select(channelsBelow(c, n), fresh, old);
}

// v in the lanes of live channels, +0 in the spare ones: what a group writes to an output.
template <typename V>
inline V liveLanes(const V& v, WholeGroup) noexcept
{
    return v;
}
template <typename V>
inline V liveLanes(const V& v, const LaneGroupOf<V>& group) noexcept
{
    return group.whole ? v : Lanes<V>::keep(group.live, v);
}

// Whether a comparison holds in any live lane, or in every one.
inline bool anyLive(bool m, WholeGroup) noexcept
{
    return m;
}
template <typename Arch>
inline bool anyLive(const xsimd::batch_bool<float, Arch>& m, WholeGroup) noexcept
{
    return xsimd::any(m);
}
template <typename Arch>
inline bool anyLive(const xsimd::batch_bool<float, Arch>& m, const LaneGroupOf<xsimd::batch<float, Arch>>& group) noexcept
{
    return xsimd::any(m && group.live);
}
inline bool allLive(bool m, WholeGroup) noexcept
{
    return m;
}
template <typename Arch>
inline bool allLive(const xsimd::batch_bool<float, Arch>& m, const LaneGroupOf<xsimd::batch<float, Arch>>& group) noexcept
{
    return xsimd::all(m || group.spare);
}

// Channels n up to the end of their last lane group set to 0 in per-channel arrays (of whole lane
// groups), array(i) giving the i-th of `arrays`: the group that holds channel n keeps its lanes below n
// (one mask for every array); a single channel or whole groups leave nothing.
template <typename Array>
inline void clearChannelsPast(std::size_t n, std::size_t arrays, Array&& array) noexcept
{
    if (n < 2 || n % laneCount == 0)
        return;
    const std::size_t last = n - n % laneCount;
    const auto below = channelsBelow(last, n);
    for (std::size_t i = 0; i < arrays; ++i)
    {
        float* const group = array(i) + last;
        storeLanes(Lanes<FloatLanes>::keep(below, loadLanes(group)), group);
    }
}
inline void clearChannelsPast(float* values, std::size_t n) noexcept
{
    clearChannelsPast(n, 1, [values](std::size_t) { return values; });
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
