// The filter family's channel loops in lanes: a plain float for one channel or a vector of channels
// (four SSE2 or eight AVX2 lanes), all giving the same bits. The shared lane helpers the family uses,
// and the cache keys that let coefficients be worked out only when their controls change. Audio
// thread; pure and inline.
#pragma once

#include "engine/PolySignal.h"
#include "modules/ModuleContext.h"
#include "modules/oscillators/OscillatorLanes.h"
#include "modules/shared/SimdLanes.h"
#include "modules/utilities/SignalMath.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::filters
{

using fast::clampLanes;
using fast::exactLerp;
using fast::FloatLanes;
using fast::loadChannels;
using fast::withinChannels;
using morva::exactLerp;
using osc::limitLanes;
using osc::magnitudeLanes;
using osc::safeLanes;

// How many channels one value of V carries.
template <typename V>
inline constexpr std::size_t lanesOf = 1;
template <>
inline constexpr std::size_t lanesOf<FloatLanes> = fast::laneCount;

// Stores v at p and tells whether p held the same bits (in every lane) before.
inline bool keepBits(float v, float* p) noexcept
{
    const bool same = sameBits(v, *p);
    *p = v;
    return same;
}
inline bool keepBits(const FloatLanes& v, float* p) noexcept
{
    const bool same = fast::sameLaneBits(v, fast::loadLanes(p));
    fast::storeLanes(v, p);
    return same;
}

// The knob values (and sample period) that cached coefficients were worked out from; unprimed until
// the first call, so that a fresh state always works them out.
template <std::size_t Count>
struct KnobKeys
{
    std::array<float, Count> values {};
    bool primed = false;

    // Stores the values and tells whether they are the bits stored before.
    bool keep(const std::array<float, Count>& now) noexcept
    {
        bool same = primed;
        for (std::size_t i = 0; i < Count && same; ++i)
            same = sameBits(now[i], values[i]);
        if (same)
            return true;
        values = now;
        primed = true;
        return false;
    }
};

// The per-channel input bits that cached coefficients were worked out from, one row per input. A
// channel's cache holds only if the channel also ran on the sample before, where its knobs were
// checked: one that did not (never run yet, or past the channel count) may have missed a knob change
// and is worked out afresh. Each sample's calls run from channel 0 up.
template <std::size_t Inputs>
struct ChannelKeys
{
    std::array<std::array<float, polyChannelCount>, Inputs> inputs {};
    std::uint32_t ranBefore = 0; // bit c: channel c ran on the sample before
    std::uint32_t ranNow = 0;    // bit c: channel c ran on this sample

    // Stores channel c's values (or the lane group's from c) and tells whether they are all the bits
    // stored before and the cache held for them.
    template <typename V>
    bool keep(const std::array<V, Inputs>& now, std::size_t c) noexcept
    {
        if (c == 0)
        {
            ranBefore = ranNow;
            ranNow = 0;
        }
        const std::uint32_t mask = ((1u << lanesOf<V>) - 1u) << c;
        bool same = (ranBefore & mask) == mask;
        ranNow |= mask;
        for (std::size_t i = 0; i < Inputs; ++i)
            same = keepBits(now[i], &inputs[i][c]) && same;
        return same;
    }
};

} // namespace kelto::morva::filters
