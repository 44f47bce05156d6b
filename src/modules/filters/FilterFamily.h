// Engine prepare for the filter family: smoothing records, reading fields and filter states start
// afresh (DIODE RIDGE VCF's states are in the slot's channel records). Not on the audio thread's
// per-sample path; no allocation.
#pragma once

#include "engine/ModuleSlot.h"

namespace kelto::morva
{

void prepareFilterModule(ModuleSlot& slot) noexcept;

} // namespace kelto::morva
