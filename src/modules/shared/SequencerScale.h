// Scale quantiser of MATRIX SEQUENCER and PITCH COMPASS, and the pattern-chain rule that picks
// the playing pattern and chain position from a sequencer's count of whole steps.
#pragma once

#include "dsp/LaneNamespace.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

// Nearest note of `scale` (0 chromatic, 1 major, 2 minor, 3 dorian, 4 major pentatonic,
// 5 whole tone, 6 harmonic minor; above 6 acts as 6) on `root`; returns 0..127.
// The lower neighbour wins a tie. Pure; any thread.
int quantizeSequencerNote(int note, int scale, int root);

// (pattern 0..7, chain position 0..7) from the bank's chain settings, passed as plain values.
// A chain pass of one pattern counts 16 steps. Pure; any thread.
std::pair<std::uint8_t, std::uint64_t> sequencerChainSelection(
    std::uint8_t chainEnabled, std::uint8_t selectedPattern, std::uint8_t chainLength,
    const std::array<std::uint8_t, 8>& chainPatterns,
    const std::array<std::uint8_t, 8>& patternRepeats, std::uint64_t tick);

// The selection while the chain is off: the selected pattern (above 7 acts as 7) at position 0.
inline std::pair<std::uint8_t, std::uint64_t> unchainedSelection(std::uint8_t selectedPattern) noexcept
{
    return { std::min<std::uint8_t>(selectedPattern, 7), 0 };
}

// The same rule read from a sequencer bank (any type with the bank's chain fields); a chain that is
// off is read in line, without copying the chain.
template <typename Bank>
std::pair<std::uint8_t, std::uint64_t> sequencerChainSelectionForTick(const Bank& bank,
                                                                      std::uint64_t tick)
{
    if ((bank.chainEnabled & 1u) == 0)
        return unchainedSelection(static_cast<std::uint8_t>(bank.selectedPattern));
    std::array<std::uint8_t, 8> chainPatterns {};
    std::array<std::uint8_t, 8> patternRepeats {};
    for (std::size_t i = 0; i < 8; ++i) {
        chainPatterns[i] = static_cast<std::uint8_t>(bank.chainPatterns[i]);
        patternRepeats[i] = static_cast<std::uint8_t>(bank.patternRepeats[i]);
    }
    return sequencerChainSelection(static_cast<std::uint8_t>(bank.chainEnabled),
                                   static_cast<std::uint8_t>(bank.selectedPattern),
                                   static_cast<std::uint8_t>(bank.chainLength), chainPatterns,
                                   patternRepeats, tick);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
