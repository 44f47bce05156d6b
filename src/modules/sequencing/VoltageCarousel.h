// VOLTAGE CAROUSEL: an eight-step CV and gate sequencer with a movable window (first step and length),
// five step orders (forward, reverse, pendulum, random, addressed), an internal BPM clock or an
// external clock, gate width, slew, four voltage ranges and an immediate or next-clock reset.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/CarouselTiming.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

// The carousel monitor's fields, rewritten every sample; block end packs them for the editor. Held by
// the engine, shared by both builds.
struct CarouselReading
{
    std::uint8_t firstStep = 0;      // 0..7
    std::uint8_t length = 8;         // 1..8
    std::uint8_t currentStep = 0;    // absolute step 0..7
    std::uint8_t windowPosition = 0; // 0..7
    std::uint8_t order = 0;          // 0 forward, 1 reverse, 2 pendulum, 3 random, 4 addressed
    bool resetPending = false;
    bool running = false;
    bool pendulumBackward = false;
    bool clockPatched = false;
    bool valid = false;
    float tempo = 0.0f;        // internal tempo after the rate CV, BPM
    float runningTempo = 0.0f; // tempo in force; measured with a clock patched, 0 until measured
    float gateWidth = 0.0f;
    float stepWidth = 0.0f;
    float gateLength = 0.0f;    // ms, last step event
    float gateRemaining = 0.0f; // ms, 0 while stopped
    bool stepped = false;
    bool clockPeriodValid = false;
    bool lastStepGated = false;
};

} // namespace kelto::morva

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

inline constexpr std::array<float, 4> voltageRanges { 1.0f, 2.0f, 4.0f, 8.0f };

struct VoltageCarouselState
{
    std::uint8_t position = 0;         // inside the window
    std::int8_t pendulumDirection = 1; // +1 forward, -1 backward
    float previousReset = 0.0f;
    std::uint8_t resetPending = 0;
    std::uint8_t initialised = 0;
    std::uint8_t previousFirst = 0;
    std::uint8_t previousLength = 8;
    double internalPhase = 0.0;
    float cv = 0.0f;
    std::uint32_t gateTimer = 0;
    std::uint32_t triggerTimer = 0;
    std::uint32_t endTimer = 0;
    float stepWidth = 0.0f;
    float lastGateLength = 0.0f; // ms
    std::uint8_t stepped = 0;
    std::uint8_t lastStepGated = 0;
    CarouselTiming timing {};
    CarouselReading reading {};
};
MORVA_MODULE_STATE(VoltageCarouselState);

void processVoltageCarousel(ModuleContext& context) noexcept;
// RackEngine::prepare: clears the pending reset, clock measurement, internal phase, gate timer, CV,
// last step event and reading; position, direction, window memory and trigger and end timers stay.
void prepareVoltageCarousel(VoltageCarouselState& state) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
