// Engine prepare for the filter family: smoothing records, reading fields, filter states and cached
// coefficients start afresh. Not on the audio thread's per-sample path; no allocation.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

void prepareFilterModule(ModuleSlot& slot) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
