// LOGIC ARRAY (AND, OR, XOR, NOT A of two Schmitt-triggered inputs), GATE JURY (vote of four inputs:
// count, any, two, three, all, odd) and EDGE LANTERN (rise, fall and change pulses of four lanes).
// Polyphonic; gates are 10 V.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

struct LogicArrayState
{
    std::array<std::uint8_t, 16> a {};
    std::array<std::uint8_t, 16> b {};
};
MORVA_MODULE_STATE(LogicArrayState);

struct GateJuryState
{
    std::array<std::uint8_t, 16> states {}; // bit i: input i high
};
MORVA_MODULE_STATE(GateJuryState);

struct EdgeLanternLane
{
    std::array<float, 16> level {}; // 0.0 or 1.0
    std::array<std::uint32_t, 16> riseTimer {};
    std::array<std::uint32_t, 16> fallTimer {};
};

struct EdgeLanternState
{
    std::array<EdgeLanternLane, 4> lanes {};
};
MORVA_MODULE_STATE(EdgeLanternState);

void processLogicArray(ModuleContext& context) noexcept;
void processGateJury(ModuleContext& context) noexcept;
void processEdgeLantern(ModuleContext& context) noexcept;

} // namespace kelto::morva
