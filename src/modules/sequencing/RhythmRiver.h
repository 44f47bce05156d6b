// RHYTHM LATTICE (four Euclidean gate lanes on one external clock, with chance and cycle pulses) and
// STATE RIVER (a polyphonic eight-stage gate shift register with optional loop feedback).
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>
#include <limits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

inline constexpr std::int64_t latticeNotStarted = std::numeric_limits<std::int64_t>::min();

struct RhythmLatticeState
{
    float previousClock = 0.0f;
    float previousReset = 0.0f;
    std::uint64_t samplesSinceClock = 0;
    double clockPeriod = 0.0; // samples; 0 = not yet measured
    std::uint8_t clockSeen = 0;
    std::array<std::int64_t, 4> step { latticeNotStarted, latticeNotStarted, latticeNotStarted, latticeNotStarted };
    std::array<float, 4> gateTimer {};          // samples of gate left
    std::array<std::uint32_t, 4> cycleTimer {}; // samples of cycle pulse left
};
MORVA_MODULE_STATE(RhythmLatticeState);

struct StateRiverState
{
    std::array<float, 16> previousClock {};
    std::array<std::uint32_t, 16> registers {}; // bit i is stage i + 1
};
MORVA_MODULE_STATE(StateRiverState);

void processRhythmLattice(ModuleContext& context) noexcept;
void processStateRiver(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
