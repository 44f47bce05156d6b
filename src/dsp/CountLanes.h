// Lanes of per-channel counts and flags: a mask's lanes as integer lanes (as bits: laneBits), unsigned
// counts loaded, converted and stored, and a countdown that holds a gate high while it runs. Audio thread.
#pragma once

#include "dsp/LaneBits.h"
#include "dsp/SimdLanes.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

using CountLanes = Lanes<FloatLanes>::Int;
using LaneMask = Lanes<FloatLanes>::Mask;

// A mask as integer lanes of all ones or zeros.
inline CountLanes maskCounts(const LaneMask& m) noexcept
{
    return xsimd::bitwise_cast<CountLanes>(Lanes<FloatLanes>::keep(m, xsimd::bitwise_cast<FloatLanes>(CountLanes(-1))));
}

inline CountLanes loadCounts(const std::uint32_t* p) noexcept
{
    return CountLanes::load_unaligned(reinterpret_cast<const std::int32_t*>(p));
}

// `fresh` stored in the channels below n, the others kept.
inline void storeCountsWithin(const CountLanes& fresh, std::uint32_t* p, std::size_t c, std::size_t n) noexcept
{
    const FloatLanes old = xsimd::bitwise_cast<FloatLanes>(loadCounts(p));
    xsimd::bitwise_cast<CountLanes>(withinChannels(xsimd::bitwise_cast<FloatLanes>(fresh), old, c, n))
        .store_unaligned(reinterpret_cast<std::int32_t*>(p));
}

// Each unsigned count as a float, rounded once as a plain conversion rounds it: the two 16-bit halves
// convert exactly and their sum rounds.
inline FloatLanes countsAsFloat(const CountLanes& counts) noexcept
{
    const CountLanes half(0xFFFF);
    return xsimd::to_float((counts >> 16) & half) * FloatLanes(65536.0f) + xsimd::to_float(counts & half);
}

// act(channel) for each lane of the group from c whose bit is set.
template <typename Act>
inline void forEachLane(std::uint32_t bits, std::size_t c, Act&& act) noexcept
{
    for (; bits != 0; bits &= bits - 1)
        act(c + static_cast<std::size_t>(std::countr_zero(bits)));
}

// One more in the counts of channels c.. where `counting` holds, up to the largest unsigned count.
inline void countSample(std::uint32_t* counts, std::size_t c, const LaneMask& counting) noexcept
{
    const CountLanes count = loadCounts(counts + c);
    const CountLanes step = xsimd::select(count != CountLanes(-1), maskCounts(counting), CountLanes(0));
    (count - step).store_unaligned(reinterpret_cast<std::int32_t*>(counts + c));
}

// The countdowns of channels c..: `volts` where one runs, else 0; a running one counts down a sample
// (channels from n keep theirs).
inline FloatLanes countdownGate(std::uint32_t* timers, std::size_t c, std::size_t n, float volts) noexcept
{
    const CountLanes timer = loadCounts(timers + c);
    const auto idle = timer == CountLanes(0);
    storeCountsWithin(xsimd::select(idle, timer, timer - CountLanes(1)), timers + c, c, n);
    const CountLanes high(std::bit_cast<std::int32_t>(volts));
    return xsimd::bitwise_cast<FloatLanes>(xsimd::select(idle, CountLanes(0), high));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
