/*
 * Builds the starting bank on top of the member defaults and pins the record sizes at compile
 * time.
 */
#include "engine/SequencerBank.h"

#include <type_traits>

namespace kelto::morva
{

static_assert(std::is_trivially_copyable_v<SequencerBank>, "banks are copied as plain bytes");
static_assert(sizeof(SequencerStep) == 10 && sizeof(SequencerTrackSettings) == 7);

SequencerBank makeDefaultSequencerBank()
{
    SequencerBank bank;
    constexpr std::uint8_t notes[4] = { 60, 64, 67, 72 };
    for (std::size_t i = 0; i < 4; ++i)
    {
        // Gates land on steps 0, 4, 8 and 12; the other steps keep gate 0.
        SequencerStep& step = bank.patterns[0].steps[0][i * 4];
        step.gate = 1;
        step.note = notes[i];
    }
    for (std::uint8_t i = 0; i < 8; ++i)
    {
        bank.chainPatterns[i] = i;
        bank.patternRepeats[i] = 1;
    }
    return bank;
}

} // namespace kelto::morva
