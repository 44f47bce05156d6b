/*
 * Turns a track's settings into the steps it may play, and a running position into an index among
 * them. PlayableSteps gathers the unskipped steps; matrixOrderIndex builds a one-off OrderCursor,
 * which finds its place through divide or, for the random order, through matrixOrderHash.
 */
#include "modules/sequencer/MatrixOrder.h"

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

std::uint32_t matrixOrderHash(std::uint32_t moduleId, std::uint32_t channel, std::uint64_t j) noexcept
{
    // Only the low 32 bits of j count, so the random order repeats after 2^32 positions.
    std::uint32_t a = (moduleId * 0x9E3779B9u) ^ (channel * 0x85EBCA6Bu) ^ static_cast<std::uint32_t>(j);
    a ^= a >> 16;
    a *= 0x7FEB352Du;
    a ^= a >> 15;
    return a;
}

std::size_t matrixOrderIndex(std::uint8_t direction, std::uint64_t j, std::size_t n, std::uint32_t moduleId,
                             std::uint32_t channel) noexcept
{
    return matrix::OrderCursor(direction, j, n, moduleId, channel).index();
}

namespace matrix
{

PlayableSteps::PlayableSteps(const SequencerTrackSettings& settings,
                             const std::array<SequencerStep, sequencerStepCount>& steps) noexcept
    : start_(std::min<std::size_t>(settings.start, 15)), count_(boundedCount(settings.length, sequencerStepCount))
{
    std::uint32_t skipped = 0;
    for (std::size_t k = 0; k < sequencerStepCount; ++k)
        skipped |= (steps[k].skip & 1u) << k;
    const std::uint32_t window = (std::uint32_t { 1 } << count_) - 1u;
    // Rotates the skip bits so bit i is the window's i-th step. Start 14, length 4 and step 15
    // skipped give 0b0010, which lists 14, 0, 1.
    const std::uint32_t rotated = ((skipped >> start_) | (skipped << (sequencerStepCount - start_))) & window;
    if (rotated == 0)
        return;
    listed_ = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i)
        if (((rotated >> i) & 1u) == 0)
            index_[kept++] = static_cast<std::uint8_t>((start_ + i) % sequencerStepCount);
    // Zero when the whole window is skipped; callers must check before building an order.
    count_ = kept;
}

Division divide(std::uint64_t a, std::uint64_t n) noexcept
{
    if ((a >> 32) == 0 && (n >> 32) == 0)
    {
        const auto a32 = static_cast<std::uint32_t>(a);
        const auto n32 = static_cast<std::uint32_t>(n);
        return { a32 / n32, a32 % n32 };
    }
    return { a / n, a % n };
}

} // namespace matrix

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
