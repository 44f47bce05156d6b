// Inspire Lab: the seed text and the six partial variations of the current patch (new timbre,
// filter, modulation, melody, rhythm and a subtle variation). A variation changes only parameter
// values, the host-control values bound to them, sequencer steps and the guide's title and seed;
// cables, positions, samples and locked modules stay whole. Pure; message thread.
#pragma once

#include "workshop/assistance/AutoPatchPlanner.h"

#include <cstdint>
#include <string_view>

namespace kelto::morva
{

enum class LabVariationKind : int
{
    timbre = 0,
    filter = 1,
    modulation = 2,
    melody = 3,
    rhythm = 4,
    subtle = 5,
};

inline constexpr int labVariationKindCount = 6;
inline constexpr const char* labMorphRefusal = "Disable scene morph before creating a Lab variation.";
inline constexpr const char* labNothingVaried = "No eligible unlocked controls. Add a sequencer for melody/rhythm variations.";

// Hexadecimal digits of text in order (others skipped), wrapping modulo 2^64; no digit gives 0.
std::uint64_t labSeedFromText(std::string_view text) noexcept;

// The variation of kind (0..5) of current with this seed; changed only when a value was written.
PatchAssistanceResult planLabVariation(const PatchSnapshot& current, int kind, std::uint64_t seed);

} // namespace kelto::morva
