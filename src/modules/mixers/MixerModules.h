// Mixers and routers: CROSSROADS (4x4 bipolar matrix), STAGE MIX (four strips, equal-power pan,
// send and stereo return), STEREO LATHE (mid-side width and balance), BLEND ARRAY (four crossfaders,
// linear to equal power), VECTOR PLANE (four-corner mix and its mirror) and PATHFINDER (addressable
// one-to-four / four-to-one switch). Volts in and out; PATHFINDER keeps its position, STAGE MIX its
// pan gains.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

struct PathfinderState
{
    std::uint8_t position = 0;  // 0..3
    std::int8_t direction = 1;  // ping-pong travel, +1 or -1
    float previousClock = 0.0f;
    float previousReset = 0.0f;
};
MORVA_MODULE_STATE(PathfinderState);

// STAGE MIX pan gains of each strip, worked out when its pan knob changes.
struct StageMixState
{
    std::array<float, 4> pan {};
    std::array<float, 4> panLeft {};
    std::array<float, 4> panRight {};
    std::uint8_t ready = 0;
};
MORVA_MODULE_STATE(StageMixState);

// BLEND ARRAY weights of a and b for the position and curve they were worked out for.
struct BlendWeights
{
    float position = 0.0f;
    float curve = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
};

// BLEND ARRAY weights of the four crossfaders (a lane each) for the positions and curve they were
// worked out for.
struct BlendQuad
{
    alignas(16) std::array<float, 4> position {};
    alignas(16) std::array<float, 4> a {};
    alignas(16) std::array<float, 4> b {};
    float curve = 0.0f;
};

// BLEND ARRAY: each crossfader's weights per channel (a poly position CV's, or a mono one's in
// channel 0 when some CV is poly), and all four faders' together when every position CV is mono;
// worked out when a bent curve's position or curve changes; the straight curve needs none.
struct BlendArrayState
{
    std::array<std::array<BlendWeights, 16>, 4> weights {};
    BlendQuad mono {};
};
MORVA_MODULE_STATE(BlendArrayState);

// One sample of one module (audio thread; no allocation, no lock), called by RackEngine::processModule.
void processCrossroads(ModuleContext& context) noexcept;
void processStageMix(ModuleContext& context) noexcept;
void processStereoLathe(ModuleContext& context) noexcept;
void processBlendArray(ModuleContext& context) noexcept;
void processVectorPlane(ModuleContext& context) noexcept;
void processPathfinder(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
