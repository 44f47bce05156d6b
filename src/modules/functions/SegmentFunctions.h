// WAYPOINT FUNCTION (four timed segments toward four levels: one-shot, loop or gated with a sustain
// at the third waypoint) and CURVE ATELIER (four contours of the shared function-contour family with
// time and warp CV, cycling, a restart crossfade and end pulses). Volts in and out.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

struct WaypointChannel
{
    double progress = 0.0;        // 0..1 through the current segment
    float value = 0.0f;           // volts before level scaling
    float previousTrigger = 0.0f;
    float previousGate = 0.0f;
    float segmentStart = 0.0f;
    std::uint32_t endCounter = 0;
    std::uint8_t stage = 0;       // 0 idle, 1..4 segment
};

struct WaypointFunctionState
{
    std::array<WaypointChannel, 16> channels {};
};
MORVA_MODULE_STATE(WaypointFunctionState);

struct AtelierContour
{
    double phase = 1.0;           // at rest at the end
    float previousTrigger = 0.0f;
    float previousReset = 0.0f;
    float value = 0.0f;
    float hold = 0.0f;            // output at the last start, origin of the crossfade
    std::uint32_t crossfade = 0;
    std::uint32_t endCounter = 0;
    std::uint8_t running = 0;
    std::uint8_t lastCycle = 0;
};

struct CurveAtelierState
{
    std::array<std::array<AtelierContour, 16>, 4> contours {}; // [A..D][channel]
};
MORVA_MODULE_STATE(CurveAtelierState);

// One sample of one module (audio thread; no allocation, no lock), called by RackEngine::processModule.
void processWaypointFunction(ModuleContext& context) noexcept;
void processCurveAtelier(ModuleContext& context) noexcept;

} // namespace kelto::morva
