// CLOCKWORK (power-of-two clock divider with a count offset, pulse or square outputs and a measured
// tempo) and RATIO MESH (four lanes phase-locked to an incoming clock at eleven ratios, with a lock
// gate and a cycle pulse every four input pulses). Polyphonic.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva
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

struct RatioMeshChannel
{
    float previousClock = 0.0f;
    float previousReset = 0.0f;
    std::uint8_t clockSeen = 0;
    std::uint8_t locked = 0;
    std::uint32_t counter = 0;
    std::uint32_t samplesSincePulse = 0;
    float period = 0.0f; // samples
    std::uint32_t cycleTimer = 0;
};

struct RatioMeshState
{
    std::array<RatioMeshChannel, 16> channels {};
};
MORVA_MODULE_STATE(RatioMeshState);

inline constexpr std::array<float, 11> ratioMeshRatios { 1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 4.0f, 1.0f / 3.0f, 1.0f / 2.0f,
                                                         1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f };

void processClockwork(ModuleContext& context) noexcept;
void processRatioMesh(ModuleContext& context) noexcept;

} // namespace kelto::morva
