// CLOCKWORK (power-of-two clock divider with a count offset, pulse or square outputs and a measured
// tempo) and RATIO MESH (four lanes phase-locked to an incoming clock at eleven ratios, with a lock
// gate and a cycle pulse every four input pulses). Polyphonic.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

struct ClockworkChannel
{
    float previousClock = 0.0f;
    float previousReset = 0.0f;
    std::uint32_t counter = 0;
    std::uint32_t samplesSincePulse = 0;
    float tempo = 0.0f; // BPM, 0 = none
};

struct ClockworkState
{
    std::array<ClockworkChannel, 16> channels {};
    // The count offset and the phase knob it was worked out for (0 from +0 at the start).
    float phaseKnob = 0.0f;
    std::uint32_t phase = 0;
};
MORVA_MODULE_STATE(ClockworkState);

// RATIO MESH per channel: the clock input's last value, the flags (1 when they hold) for a clock pulse
// seen and a lock, the pulses counted since the lock, the samples since the last pulse, the measured
// period (samples) and the cycle pulse samples left.
struct RatioMeshState
{
    std::array<float, 16> previousClock {};
    std::array<float, 16> clockSeen {};
    std::array<float, 16> locked {};
    std::array<std::uint32_t, 16> counter {};
    std::array<std::uint32_t, 16> samplesSincePulse {};
    std::array<float, 16> period {};
    std::array<std::uint32_t, 16> cycleTimer {};
};
MORVA_MODULE_STATE(RatioMeshState);

inline constexpr std::array<float, 11> ratioMeshRatios { 1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 4.0f, 1.0f / 3.0f, 1.0f / 2.0f,
                                                         1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f };

void processClockwork(ModuleContext& context) noexcept;
void processRatioMesh(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
