// Cache keys that let coefficients be worked out only when their controls change: the bits of knob
// values and of per-channel inputs, compared a key group at a time, for a plain float (one channel) or
// vector lanes (four, or eight in the AVX2 build). Audio thread; pure and inline.
#pragma once

#include "dsp/ChannelCount.h"
#include "dsp/ChannelLanes.h"
#include "dsp/QuadLanes.h"
#include "dsp/SameBits.h"
#include "dsp/SimdLanes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// How many channels one value of V carries.
template <typename V>
inline constexpr std::size_t lanesOf = 1;
template <>
inline constexpr std::size_t lanesOf<fast::FloatLanes> = fast::laneCount;

// Stores v at p and tells whether p held the same bits (in every lane) before.
inline bool keepBits(float v, float* p) noexcept
{
    const bool same = sameBits(v, *p);
    *p = v;
    return same;
}
inline bool keepBits(const fast::FloatLanes& v, float* p) noexcept
{
    const bool same = fast::sameLaneBits(v, fast::loadLanes(p));
    fast::storeLanes(v, p);
    return same;
}

// Which lanes of v hold the bits stored at p (true or false for a plain float); v is stored there.
inline bool matchBits(float v, float* p) noexcept
{
    const bool same = sameBits(v, *p);
    *p = v;
    return same;
}
inline auto matchBits(const fast::FloatLanes& v, float* p) noexcept
{
    using L = fast::Lanes<fast::FloatLanes>;
    const auto same = L::bits(v) == L::bits(fast::loadLanes(p));
    fast::storeLanes(v, p);
    return same;
}

// The bits of four floats, a key group.
using KeyLanes = xsimd::batch<std::uint32_t, fast::QuadArch>;

// The bits of Count floats in lane order, a group of four from i (the last group ends at the last
// value, overlapping the one before; fewer than four fill the low lanes). From memory (a pointer), four
// at a time are one load; from values held in registers (an array whose elements the compiler keeps
// apart) the group is built lane by lane, so that no store of single values is read back by a wider load.
template <std::size_t Count, typename Values>
KeyLanes keyGroup(const Values& v, std::size_t i) noexcept
{
    static_assert(Count > 0);
    if constexpr (Count >= 4 && std::is_pointer_v<Values>)
        return xsimd::bitwise_cast<KeyLanes>(fast::QuadLanes::load_unaligned(v + std::min(i, Count - 4)));
    else
    {
        const std::size_t j = Count >= 4 ? std::min(i, Count - 4) : 0;
        const auto at = [&](std::size_t k) { return j + k < Count ? v[j + k] : 0.0f; };
        return xsimd::bitwise_cast<KeyLanes>(fast::QuadLanes { at(0), at(1), at(2), at(3) });
    }
}

// Whether the Count floats from a and b all hold the same bits, compared four at a time (each group
// index a constant, so that an array in registers stays there).
template <std::size_t Count, typename Values>
bool sameKeys(const Values& a, const float* b) noexcept
{
    return [&]<std::size_t... G>(std::index_sequence<G...>) {
        xsimd::batch_bool<std::uint32_t, fast::QuadArch> same(true);
        ((same = same & (keyGroup<Count>(a, 4 * G) == keyGroup<Count>(b, 4 * G))), ...);
        return xsimd::all(same);
    }(std::make_index_sequence<(Count + 3) / 4> {});
}

// The knob values (and sample period) that cached coefficients were worked out from; unprimed until
// the first call, so that a fresh state always works them out.
template <std::size_t Count>
struct KnobKeys
{
    std::array<float, Count> values {};
    bool primed = false; // values holds the knobs of a call

    // Stores the Count values from `now` (in memory, or an array of values in registers) and tells
    // whether they are the bits stored before.
    bool keep(const float* now) noexcept { return keepFrom(now); }
    bool keep(const std::array<float, Count>& now) noexcept { return keepFrom(now); }

private:
    template <typename Values>
    bool keepFrom(const Values& now) noexcept
    {
        if (sameKeys<Count>(now, values.data()) && primed) [[likely]]
            return true;
        [&]<std::size_t... I>(std::index_sequence<I...>) { ((values[I] = now[I]), ...); }(std::make_index_sequence<Count> {});
        primed = true;
        return false;
    }
};

// Per-channel input bits that cached values were worked out from, one row per input. Audio thread.
template <std::size_t Inputs>
struct InputKeys
{
    std::array<std::array<float, polyChannelCount>, Inputs> rows {};

    // Stores channel c's values (or the lane group's from c) and tells whether they all held their bits.
    template <typename V>
    bool keep(const std::array<V, Inputs>& now, std::size_t c) noexcept
    {
        bool same = true;
        for (std::size_t i = 0; i < Inputs; ++i)
            same = keepBits(now[i], &rows[i][c]) && same;
        return same;
    }

    // keep for each input apart: bit i tells whether input i held its bits (all Inputs bits where keep
    // tells true).
    template <typename V>
    std::uint32_t keepEach(const std::array<V, Inputs>& now, std::size_t c) noexcept
    {
        std::array<decltype(matchBits(now[0], nullptr)), Inputs> match;
        for (std::size_t i = 0; i < Inputs; ++i)
            match[i] = matchBits(now[i], &rows[i][c]);
        auto all = match[0];
        for (std::size_t i = 1; i < Inputs; ++i)
            all = all && match[i];
        if (allLanes(all)) [[likely]]
            return (1u << Inputs) - 1u;
        std::uint32_t kept = 0;
        for (std::size_t i = 0; i < Inputs; ++i)
            kept |= static_cast<std::uint32_t>(allLanes(match[i])) << i;
        return kept;
    }
};

// Input keys whose cache holds for a channel only if the channel also ran on the sample before, where
// its knobs were checked: one that did not (never run yet, or past the channel count) may have missed
// a knob change and is worked out afresh. Each sample's calls run from channel 0 up.
template <std::size_t Inputs>
struct ChannelKeys
{
    InputKeys<Inputs> keys {};
    std::uint32_t ranBefore = 0; // bit c: channel c ran on the sample before
    std::uint32_t ranNow = 0;    // bit c: channel c ran on this sample

    // InputKeys::keep, true only where the cache also held.
    template <typename V>
    bool keep(const std::array<V, Inputs>& now, std::size_t c) noexcept
    {
        const bool held = ran<V>(c);
        return keys.keep(now, c) && held;
    }

    // InputKeys::keepEach, no bit where the cache did not hold.
    template <typename V>
    std::uint32_t keepEach(const std::array<V, Inputs>& now, std::size_t c) noexcept
    {
        const bool held = ran<V>(c);
        const std::uint32_t kept = keys.keepEach(now, c);
        return held ? kept : 0u;
    }

private:
    // Notes that channel c (or the lane group from c) runs and tells whether it ran on the sample before.
    template <typename V>
    bool ran(std::size_t c) noexcept
    {
        if (c == 0)
        {
            ranBefore = ranNow;
            ranNow = 0;
        }
        const std::uint32_t mask = ((1u << lanesOf<V>) - 1u) << c;
        ranNow |= mask;
        return (ranBefore & mask) == mask;
    }
};

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
