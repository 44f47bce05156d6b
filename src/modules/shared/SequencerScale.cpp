/*
 * Snaps notes to a scale and works out which pattern of a chain plays at a given tick. Both
 * functions are pure, clamping out-of-range settings instead of rejecting them. The chain position
 * is recomputed from the tick on each call, so no state needs resetting.
 */
#include "modules/shared/SequencerScale.h"

#include <algorithm>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

int quantizeSequencerNote(int note, int scale, int root)
{
    // Bit k set means k semitones above the root belongs to the scale; scale s reads entry s - 1.
    static constexpr std::array<std::uint16_t, 6> masks { 0xAB5, 0x5AD, 0x6AD, 0x295, 0x555, 0x9AD };

    const int n = std::clamp(note, 0, 127);
    if (scale < 1)
        return n;
    const unsigned mask = masks[std::size_t(std::min(scale - 1, 5))];
    const int rootClass = ((root % 12) + 12) % 12;
    const auto inScale = [&](int c) { return ((mask >> (((c - rootClass) % 12 + 12) % 12)) & 1u) != 0; };

    if (inScale(n))
        return n;
    // Search around the clamped note, lower first, so notes far out of range still land in the scale.
    for (int d = 1; d <= 6; ++d) {
        // At the range ends the clamp merely retests 0 or 127, and the other side supplies the
        // note.
        const int below = std::clamp(n - d, 0, 127);
        if (inScale(below))
            return below;
        const int above = std::clamp(n + d, 0, 127);
        if (inScale(above))
            return above;
    }
    return n;
}

std::pair<std::uint8_t, std::uint64_t> sequencerChainSelection(
    std::uint8_t chainEnabled, std::uint8_t selectedPattern, std::uint8_t chainLength,
    const std::array<std::uint8_t, 8>& chainPatterns,
    const std::array<std::uint8_t, 8>& patternRepeats, std::uint64_t tick)
{
    if ((chainEnabled & 1u) == 0)
        return unchainedSelection(selectedPattern);

    const std::size_t length = std::clamp<std::size_t>(chainLength, 1, 8);
    std::array<std::uint8_t, 8> pattern {};
    std::array<std::uint64_t, 8> repeats {};
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < length; ++i) {
        pattern[i] = std::min<std::uint8_t>(chainPatterns[i], 7);
        // Repeats belong to the pattern, not the chain position; 0 counts as 1.
        repeats[i] = std::clamp<std::uint64_t>(patternRepeats[pattern[i]], 1, 16);
        total += repeats[i];
    }
    total = std::max<std::uint64_t>(total, 1);

    // With repeats 2 and 1, tick 40 gives 2 % 3 = 2, so position 1 plays.
    std::uint64_t r = (tick / 16) % total;
    for (std::size_t i = 0; i < length; ++i) {
        if (r < repeats[i])
            return { pattern[i], i };
        r -= repeats[i];
    }
    return { std::min<std::uint8_t>(chainPatterns[0], 7), 0 };
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
