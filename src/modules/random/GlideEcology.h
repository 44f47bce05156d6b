// SAMPLE GLIDE (polyphonic sample-and-hold with an asymmetric slew of the scaled input) and STATIC
// ECOLOGY (coloured noise, dust events, drift and held random voltages from the slot's xorshift32
// state). Volts in and out; per-channel state in the per-type storage.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

struct SampleGlideChannel
{
    float previousTrigger = 0.0f;
    float held = 0.0f;
    float slewed = 0.0f;
};

struct SampleGlideState
{
    std::array<SampleGlideChannel, 16> channels {};
    // Slew coefficients and the sample period and rise and fall times they were worked out for (a period
    // of 0: none yet).
    float period = 0.0f;
    float rise = 0.0f;
    float fall = 0.0f;
    float riseCoefficient = 0.0f;
    float fallCoefficient = 0.0f;
};
MORVA_MODULE_STATE(SampleGlideState);

// A channel's dust chance and the density it was worked out for.
struct StaticEcologyChannel
{
    float densityKey = 0.0f; // density (knob + CV) the dust chance was computed for
    float dustChance = 0.0f; // chance of a dust event per sample
    std::uint8_t chanceReady = 0;
};

// The channels' filters, events and edges, one array per value for lane loops.
struct StaticEcologyFilters
{
    std::array<float, 16> dark {};     // one-pole at 55 Hz
    std::array<float, 16> bright {};   // one-pole at 1800 Hz
    std::array<float, 16> envelope {}; // dust envelope
    std::array<float, 16> drift {};
    std::array<float, 16> held {};  // -1..1
    std::array<float, 16> pulse {}; // event pulse countdown, whole samples
    std::uint16_t clockBelow = 0xFFFF; // bit c: channel c's clock was below 1 V
    std::uint16_t resetBelow = 0xFFFF;
};

// Filter and envelope coefficients and the event pulse length, recomputed only when the sample rate
// or their knob changes (a rate of 0: none yet).
struct StaticEcologyCoefficients
{
    double rate = 0.0;
    float pulseLength = 0.0f; // whole samples
    float period = 0.0f;
    float driftRate = 0.0f;
    float decay = 0.0f;
    float dark = 0.0f;
    float bright = 0.0f;
    float drift = 0.0f;
    float envelopeDecay = 0.0f;
    float dustBound = 0.0f; // above the dust chance at every density
};

struct StaticEcologyState
{
    std::array<StaticEcologyChannel, 16> channels {};
    StaticEcologyFilters filters {};
    StaticEcologyCoefficients coefficients {};
};
MORVA_MODULE_STATE(StaticEcologyState);

void processSampleGlide(ModuleContext& context) noexcept;
void processStaticEcology(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
