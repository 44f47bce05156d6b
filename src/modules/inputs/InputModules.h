// MIDI and host input modules: KEYBED BRIDGE, HOST INLET, MIDI PULSE BRIDGE, MIDI EXPRESSION,
// MIDI CONTROL BANK and MIDI TRIGGER GRID. No inputs; they turn the engine's MIDI state, host
// transport and host audio of the current sample into volts.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>
#include <limits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

inline constexpr std::int64_t noHostTick = std::numeric_limits<std::int64_t>::min();

// KEYBED BRIDGE: each voice's velocity volts, kept while its velocity and the curve keep their bits,
// and the voice count of its knob.
struct KeybedBridgeState
{
    float voicesKnob = 0.0f;
    std::uint8_t voices = 0; // 0 until worked out
    std::array<float, 4> velocity {}; // the velocity the volts were worked out for
    std::array<float, 4> volts {};
    float curve = 0.0f;
    std::uint8_t ready = 0;
};
MORVA_MODULE_STATE(KeybedBridgeState);

struct MidiPulseBridgeState
{
    std::int32_t clockCounter = 0;
    std::int32_t stepCounter = 0;
    std::int32_t startCounter = 0;
    std::int32_t stopCounter = 0;
    std::int64_t lastHostTick = noHostTick;
    std::uint8_t previousPlaying = 0;
    std::uint8_t previousSource = 0; // 0 MIDI, 1 host
};
MORVA_MODULE_STATE(MidiPulseBridgeState);

struct MidiExpressionState
{
    float bend = 0.0f;
    float mod = 0.0f;
    float pressure = 0.0f;
    float sustain = 0.0f;
    float expression = 0.0f;
    float breath = 0.0f;
};
MORVA_MODULE_STATE(MidiExpressionState);

struct MidiControlBankState
{
    std::array<float, 8> values {};
};
MORVA_MODULE_STATE(MidiControlBankState);

// One sample of one module (audio thread; no allocation, no lock), called by RackEngine::processModule.
void processKeybedBridge(ModuleContext& context) noexcept;
void processHostInlet(ModuleContext& context) noexcept;
void processMidiPulseBridge(ModuleContext& context) noexcept;
void processMidiExpression(ModuleContext& context) noexcept;
void processMidiControlBank(ModuleContext& context) noexcept;
void processMidiTriggerGrid(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
