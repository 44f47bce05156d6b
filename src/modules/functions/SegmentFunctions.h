// WAYPOINT FUNCTION (four timed segments toward four levels: one-shot, loop or gated with a sustain
// at the third waypoint) and CURVE ATELIER (four contours of the shared function-contour family with
// time and warp CV, cycling, a restart crossfade and end pulses). Volts in and out.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// WAYPOINT FUNCTION, per channel: the arrays every sample reads lie together.
struct WaypointFunctionState
{
    std::array<float, 16> previousTrigger {};
    std::array<float, 16> previousGate {};
    std::array<float, 16> stage {};        // 0 idle, 1..4 segment
    std::array<float, 16> end {};          // the end output, 10 V while a pulse runs
    std::array<float, 16> value {};        // volts before level scaling
    std::array<float, 16> segmentStart {};
    std::array<std::uint32_t, 16> endCounter {};
    std::array<double, 16> progress {};    // 0..1 through the current segment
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

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
