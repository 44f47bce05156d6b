// MATRIX SEQUENCER step orders: the playable steps of a track, the order index of whole positions
// (forward, reverse, pendulum, hashed random) and the position hash. Pure, any thread.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/SequencerBank.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Hash of module id, channel (track t: t; lane L: 16 + L) and whole position j, all 32-bit. Pure.
std::uint32_t matrixOrderHash(std::uint32_t moduleId, std::uint32_t channel, std::uint64_t j) noexcept;
// Entry index 0..n-1 (n >= 1) of position j under a direction byte (0 forward and any unknown value,
// 1 reverse, 2 pendulum, 3 random). Pure.
std::size_t matrixOrderIndex(std::uint8_t direction, std::uint64_t j, std::size_t n, std::uint32_t moduleId,
                             std::uint32_t channel) noexcept;

namespace matrix
{
// A count byte where 0 acts as 1, at most `maximum`.
inline std::size_t boundedCount(std::uint8_t value, std::size_t maximum) noexcept
{
    return value == 0 ? 1 : std::min<std::size_t>(value, maximum);
}

// The playable steps of a track: its window, without skipped steps. A window without skips is
// read as start + k; only a window with skips is listed.
class PlayableSteps
{
public:
    PlayableSteps() = default; // none
    PlayableSteps(const SequencerTrackSettings& settings,
                  const std::array<SequencerStep, sequencerStepCount>& steps) noexcept;

    std::size_t count() const noexcept { return count_; }
    std::uint8_t operator[](std::size_t k) const noexcept
    {
        return listed_ ? index_[k] : static_cast<std::uint8_t>((start_ + k) % sequencerStepCount);
    }

private:
    std::size_t start_ = 0;
    std::size_t count_ = 0;
    bool listed_ = false;
    std::array<std::uint8_t, sequencerStepCount> index_ {};
};

// Whole position a divided by n (n >= 1), in 32 bits while a fits them.
struct Division
{
    std::uint64_t quotient;
    std::uint64_t remainder;
};

Division divide(std::uint64_t a, std::uint64_t n) noexcept;

// The order index of positions j, j + 1, ... of n entries: one division at the first position, then
// steps (the random order hashes each position).
class OrderCursor
{
public:
    OrderCursor(std::uint8_t direction, std::uint64_t j, std::size_t n, std::uint32_t moduleId,
                std::uint32_t channel) noexcept
        : direction_(direction), j_(j), n_(n), moduleId_(moduleId), channel_(channel)
    {
        if (n <= 1 || direction == 3)
            return;
        period_ = direction == 2 ? 2 * n - 2 : n;
        place_ = static_cast<std::size_t>(divide(j, period_).remainder);
    }

    std::size_t index() const noexcept
    {
        if (n_ <= 1)
            return 0;
        switch (direction_)
        {
            case 1: return n_ - 1 - place_;
            case 2: return place_ < n_ ? place_ : period_ - place_;
            case 3: return matrixOrderHash(moduleId_, channel_, j_) % static_cast<std::uint32_t>(n_);
            default: return place_;
        }
    }

    void advance() noexcept
    {
        ++j_;
        if (++place_ == period_)
            place_ = 0;
    }

private:
    std::uint8_t direction_;
    std::uint64_t j_;
    std::size_t n_;
    std::size_t period_ = 1;
    std::size_t place_ = 0;
    std::uint32_t moduleId_;
    std::uint32_t channel_;
};
} // namespace matrix

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
