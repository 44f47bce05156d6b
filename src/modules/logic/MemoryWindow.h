// MEMORY GATES (two one-bit memories: toggle, set-reset or clocked data latch, with Q, NOT Q and a
// change pulse) and WINDOW SCOUT (below / inside / above classification against a window with
// hysteresis, enter and exit pulses and the position inside the window). Polyphonic.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// A 1 ms pulse in whole samples and the sample rate it was worked out for.
struct MillisecondPulse
{
    double rate = 0.0;
    std::uint32_t samples = 1;
};

struct MemoryGatesSection
{
    std::array<std::uint8_t, 16> q {};
    std::array<float, 16> previousClock {};
    std::array<std::uint32_t, 16> changeTimer {};
    // The mode and the mode knob it was worked out for (toggle from +0 at the start).
    float modeKnob = 0.0f;
    int mode = 0;
};

struct MemoryGatesState
{
    std::array<MemoryGatesSection, 2> sections {};
    MillisecondPulse pulse {};
};
MORVA_MODULE_STATE(MemoryGatesState);

inline constexpr float windowZoneUnclassified = -1.0f;

// Per channel, as float lanes: the zone is 0 below, 1 inside, 2 above; timers count whole samples.
struct WindowScoutState
{
    WindowScoutState() { zone.fill(windowZoneUnclassified); }
    std::array<float, 16> previousSample {};
    std::array<float, 16> held {};
    std::array<float, 16> zone {};
    std::array<float, 16> enterTimer {};
    std::array<float, 16> exitTimer {};
    MillisecondPulse pulse {};
};
MORVA_MODULE_STATE(WindowScoutState);

void processMemoryGates(ModuleContext& context) noexcept;
void processWindowScout(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
