// Per-channel input bits that cached values were worked out from, one row per input. Whoever keeps
// them works every channel's cache out again from the rows when a knob or the rate moves, so that each
// channel's cache agrees with its row at all times, whether the channel ran since or not: a channel's
// cache holds exactly where its inputs hold their bits, and no note of which channels ran is needed.
// Audio thread.
#pragma once

#include "engine/PolySignal.h"
#include "modules/filters/FilterLanes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::osc
{

template <std::size_t Inputs>
struct InputKeys
{
    std::array<std::array<float, polyChannelCount>, Inputs> rows {};

    // Stores channel c's values (or the lane group's from c) and tells whether they all held their bits.
    template <typename V>
    bool keep(const std::array<V, Inputs>& now, std::size_t c) noexcept
    {
        auto all = filters::matchBits(now[0], &rows[0][c]);
        for (std::size_t i = 1; i < Inputs; ++i)
            all = all && filters::matchBits(now[i], &rows[i][c]);
        return allLanes(all);
    }

    // keep for each input apart: bit i tells whether input i held its bits (all Inputs bits where keep
    // tells true).
    template <typename V>
    std::uint32_t keepEach(const std::array<V, Inputs>& now, std::size_t c) noexcept
    {
        std::array<decltype(filters::matchBits(now[0], nullptr)), Inputs> match;
        for (std::size_t i = 0; i < Inputs; ++i)
            match[i] = filters::matchBits(now[i], &rows[i][c]);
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

} // namespace kelto::morva::osc
