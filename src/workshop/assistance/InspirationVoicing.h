// Parameter writing shared by the inspiration planner's steps. Internal to the planner.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <cstdint>
#include <string_view>

namespace kelto::morva::planning
{

// Sets every parameter of the module whose catalog id is parameterId to value clamped to its range
// (NaN stays NaN); an id the type lacks changes nothing.
void setting(ModulePlacement& module, std::string_view parameterId, float value) noexcept;

// Voices a stereo effect of types 91..96 from a stream of its own family (other types: nothing).
// sequencer is the placed VOLTAGE CAROUSEL or null.
void voiceStereoEffect(ModulePlacement& effect, std::uint64_t seed, std::int32_t goal, std::size_t flavour,
                       const ModulePlacement* sequencer) noexcept;

} // namespace kelto::morva::planning
