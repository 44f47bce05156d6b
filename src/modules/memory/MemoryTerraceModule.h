// MEMORY TERRACE: the eight-cell polyphonic CV memory wired to its slot.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/MemoryTerrace.h"

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

MORVA_MODULE_STATE(MemoryTerraceState);

void processMemoryTerrace(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
