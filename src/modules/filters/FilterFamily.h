// Engine prepare for the filter family: smoothing records, reading fields, filter states and cached
// coefficients start afresh. Not on the audio thread's per-sample path; no allocation.
#pragma once

#include "engine/ModuleSlot.h"

namespace kelto::morva
{

void prepareFilterModule(ModuleSlot& slot) noexcept;

} // namespace kelto::morva
