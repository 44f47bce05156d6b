// The rack's grid in HP columns and rows: its limits, and how a module takes its place on it
// beside the modules placed before it. JUCE-free; message thread.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <cstdint>

namespace kelto::morva
{

inline constexpr std::int32_t rackMinColumns = 42;
inline constexpr std::int32_t rackMaxColumns = 240;
inline constexpr std::int32_t rackMinRows = 1;
inline constexpr std::int32_t rackMaxRows = 8;

// Puts module on the grid of patch: its row clamped to the rack's rows, a negative column made 0,
// then moved right past every module of patch.modules in its row that it overlaps (passes in list
// order until one moves nothing); the rack widens to the module's right edge plus 2 HP. The module
// is not appended.
void placeOnRackGrid(PatchSnapshot& patch, ModulePlacement& module);

// Gives the rack columns x rows and places every module again, in list order.
void resizeRackGrid(PatchSnapshot& patch, std::int32_t columns, std::int32_t rows);

} // namespace kelto::morva
