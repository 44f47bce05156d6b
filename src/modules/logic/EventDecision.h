// EVENT MORVA (two sections turning a trigger into delayed, repeated gates with an end pulse, a chance
// and an exponential time CV) and DECISION MESH (four Bernoulli gate routers correlated through one
// shared draw per sample). Polyphonic; random draws from the slot's xorshift32 state.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

enum class EventPhase : std::uint8_t { idle = 0, delay = 1, gate = 2, spacing = 3 };

struct EventMorvaChannel
{
    EventPhase phase = EventPhase::idle;
    std::uint8_t repeatsLeft = 0;
    std::uint32_t counter = 0;  // samples left in the current phase
    std::uint32_t endTimer = 0; // samples left of the end pulse
};

struct EventMorvaSection
{
    std::array<EventMorvaChannel, 16> channels {};
    std::uint16_t triggerBelow = 0xFFFF; // bit c: channel c's trigger was below 1 V
    std::uint16_t busy = 0; // bit c: channel c is in a sequence or its end pulse
};

struct EventMorvaState
{
    std::array<EventMorvaSection, 2> sections {};
};
MORVA_MODULE_STATE(EventMorvaState);

struct DecisionMeshState
{
    std::array<std::uint16_t, 4> triggerBelow { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF }; // [lane], bit c: below 1 V
    std::array<std::uint16_t, 4> decisions {};               // [lane], bit c: channel c routes to yes
};
MORVA_MODULE_STATE(DecisionMeshState);

void processEventMorva(ModuleContext& context) noexcept;
void processDecisionMesh(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
