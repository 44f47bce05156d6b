// PULSE ORCHESTRA: four clocked modulation lanes on one beat position (internal tempo, host transport or
// an external clock); each lane runs at a rate multiple of the beat, thins its cycles with a 16-step
// Euclidean pattern and a chance, and shapes each cycle (gate, ramp, triangle, cosine bump, random).
#pragma once

#include "dsp/KnobKeys.h"
#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// A lane's cycle number before its first cycle: the lowest 64-bit integer, as a double.
inline constexpr double orchestraNoCycle = -9223372036854775808.0;

struct PulseOrchestraState
{
    double position = 0.0; // beats (quarter notes)
    float previousClock = 0.0f;
    float previousReset = 0.0f;
    std::uint64_t samplesSinceClock = 0;
    double clockPeriod = 0.0; // smoothed samples per clock pulse; 0 = not yet measured
    double clockStep = 0.0;   // 1 / clockPeriod, worked out when the period changes
    std::uint8_t clockSeen = 0;
    // Each lane's cycle number, a whole 64-bit integer held exactly as a double.
    std::array<double, 4> laneCycle { orchestraNoCycle, orchestraNoCycle, orchestraNoCycle, orchestraNoCycle };
    std::array<std::uint8_t, 4> laneActive {};
    std::array<float, 4> laneRandom {}; // 0..1
    // Each lane's rate multiple, phase and shape, and the lane knobs (rate, phase, shape, chance of each
    // lane) they were read from.
    KnobKeys<16> laneKnobs {};
    std::array<double, 4> laneMultiple {};
    std::array<double, 4> lanePhase {};
    std::array<std::uint8_t, 4> laneShape {};
};
MORVA_MODULE_STATE(PulseOrchestraState);

void processPulseOrchestra(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
