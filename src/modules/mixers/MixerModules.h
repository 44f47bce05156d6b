// Mixers and routers: CROSSROADS (4x4 bipolar matrix), STAGE MIX (four strips, equal-power pan,
// send and stereo return), STEREO LATHE (mid-side width and balance), BLEND ARRAY (four crossfaders,
// linear to equal power), VECTOR PLANE (four-corner mix and its mirror) and PATHFINDER (addressable
// one-to-four / four-to-one switch). Volts in and out; only PATHFINDER keeps state.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <cstdint>

namespace kelto::morva
{

struct PathfinderState
{
    std::uint8_t position = 0;  // 0..3
    std::int8_t direction = 1;  // ping-pong travel, +1 or -1
    float previousClock = 0.0f;
    float previousReset = 0.0f;
};
MORVA_MODULE_STATE(PathfinderState);

// One sample of one module (audio thread; no allocation, no lock), called by RackEngine::processModule.
void processCrossroads(ModuleContext& context) noexcept;
void processStageMix(ModuleContext& context) noexcept;
void processStereoLathe(ModuleContext& context) noexcept;
void processBlendArray(ModuleContext& context) noexcept;
void processVectorPlane(ModuleContext& context) noexcept;
void processPathfinder(ModuleContext& context) noexcept;

} // namespace kelto::morva
