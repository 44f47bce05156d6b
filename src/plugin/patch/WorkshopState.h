// Workshop rules: which parameters the enabled workshop owns, the normalisation that keeps a
// workshop valid for its patch, and its flattening into the engine's PerformanceGraph.
// Message thread (performanceParameter, in PerformanceParameter.h, is safe on any thread).
#pragma once

#include "engine/PerformanceGraph.h"
#include "plugin/patch/PatchSnapshot.h"
#include "engine/PerformanceParameter.h"

#include <cstdint>

namespace kelto::morva
{

inline constexpr std::size_t workshopNameLimit = 48;
inline constexpr std::size_t morphHostControlSlot = 55;
inline constexpr std::size_t firstMacroHostControlSlot = 56;

// True when the enabled workshop owns the parameter (a macro target, or a value stored in both
// morph scenes), so a direct edit of it is refused.
bool sceneOwnsParameter(const PatchWorkshopState& workshop, std::uint32_t module, std::uint8_t parameter);

// Brings patch.workshop into its invariants for patch.modules and patch.hostControls. Idempotent.
void normaliseWorkshop(PatchSnapshot& patch);

// Flattens a normalised workshop into graph (every field written). Allocates nothing.
void fillPerformanceGraph(const PatchSnapshot& patch, PerformanceGraph& graph) noexcept;
PerformanceGraph performanceGraph(const PatchSnapshot& patch) noexcept;

} // namespace kelto::morva
