// MEMORY GATES (two one-bit memories: toggle, set-reset or clocked data latch, with Q, NOT Q and a
// change pulse) and WINDOW SCOUT (below / inside / above classification against a window with
// hysteresis, enter and exit pulses and the position inside the window). Polyphonic.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

struct MemoryGatesSection
{
    std::array<std::uint8_t, 16> q {};
    std::array<float, 16> previousClock {};
    std::array<std::uint32_t, 16> changeTimer {};
};

struct MemoryGatesState
{
    std::array<MemoryGatesSection, 2> sections {};
};
MORVA_MODULE_STATE(MemoryGatesState);

inline constexpr std::uint32_t windowZoneUnclassified = 0xFFFFFFFFu;

struct WindowScoutChannel
{
    float previousSample = 0.0f;
    float held = 0.0f;
    std::uint32_t zone = windowZoneUnclassified; // 0 below, 1 inside, 2 above
    std::uint32_t enterTimer = 0;
    std::uint32_t exitTimer = 0;
};

struct WindowScoutState
{
    std::array<WindowScoutChannel, 16> channels {};
};
MORVA_MODULE_STATE(WindowScoutState);

void processMemoryGates(ModuleContext& context) noexcept;
void processWindowScout(ModuleContext& context) noexcept;

} // namespace kelto::morva
