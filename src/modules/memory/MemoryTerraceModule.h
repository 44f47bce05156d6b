// MEMORY TERRACE: the eight-cell polyphonic CV memory wired to its slot.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/MemoryTerrace.h"

namespace kelto::morva
{

MORVA_MODULE_STATE(MemoryTerraceState);

void processMemoryTerrace(ModuleContext& context) noexcept;

} // namespace kelto::morva
