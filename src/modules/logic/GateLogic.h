// LOGIC ARRAY (AND, OR, XOR, NOT A of two Schmitt-triggered inputs), GATE JURY (vote of four inputs:
// count, any, two, three, all, odd) and EDGE LANTERN (rise, fall and change pulses of four lanes).
// Polyphonic; gates are 10 V.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Input states per channel: 1 high, 0 low.
struct LogicArrayState
{
    std::array<float, 16> a {};
    std::array<float, 16> b {};
};
MORVA_MODULE_STATE(LogicArrayState);

struct GateJuryState
{
    std::array<std::array<float, 16>, 4> high {}; // [input][channel]: 1 high, 0 low
};
MORVA_MODULE_STATE(GateJuryState);

// Timers count whole samples (exact in float).
struct EdgeLanternLane
{
    std::array<float, 16> riseTimer {};
    std::array<float, 16> fallTimer {};
    std::uint16_t level = 0;   // bit c: channel c is high
    std::uint16_t running = 0; // bit c: a timer of channel c is not 0
};

struct EdgeLanternState
{
    std::array<EdgeLanternLane, 4> lanes {};
    // Pulse length in samples and the sample rate and length knob it was worked out for (a rate of 0:
    // none yet).
    double rate = 0.0;
    float length = 0.0f;
    float pulse = 0.0f;
};
MORVA_MODULE_STATE(EdgeLanternState);

void processLogicArray(ModuleContext& context) noexcept;
void processGateJury(ModuleContext& context) noexcept;
void processEdgeLantern(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
