// Inspiration planner: a complete, playable rack from a goal, a complexity and a 64-bit seed.
// Pure function of its arguments and the catalog (bit-identical for the same inputs); message thread.
#pragma once

#include "workshop/assistance/AutoPatchPlanner.h"

#include <cstdint>

namespace kelto::morva
{

struct InspireOptions
{
    bool selfPlaying = false;   // the sequencer plays and MIDI keys transpose; else the keyboard plays
    std::int32_t goal = 0;       // 0 any, 1 bass, 2 pad, 3 melody, 4 percussion, 5 ambient, 6 generative rhythm
    std::int32_t complexity = 1; // 0 simple, 1 balanced, 2 rich (other values act as 1)
};
static_assert(sizeof(InspireOptions) == 12);

inline constexpr std::size_t inspirationGoalCount = 7;

// Keeps only current.nextModuleId and current.nextCableId; the result replaces the whole patch.
PatchAssistanceResult planInspiration(const PatchSnapshot& current, InspireOptions options, std::uint64_t seed);

} // namespace kelto::morva
