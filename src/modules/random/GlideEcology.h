// SAMPLE GLIDE (polyphonic sample-and-hold with an asymmetric slew of the scaled input) and STATIC
// ECOLOGY (coloured noise, dust events, drift and held random voltages from the slot's xorshift32
// state). Volts in and out; per-channel state in the per-type storage.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva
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
};
MORVA_MODULE_STATE(SampleGlideState);

struct StaticEcologyChannel
{
    float dark = 0.0f;     // one-pole at 55 Hz
    float bright = 0.0f;   // one-pole at 1800 Hz
    float envelope = 0.0f; // dust envelope
    float previousClock = 0.0f;
    float held = 0.0f;     // -1..1
    float drift = 0.0f;
    std::uint32_t pulse = 0; // event pulse countdown
    float previousReset = 0.0f;
    float densityKey = 0.0f;     // density (knob + CV) the dust chance was computed for
    float dustChance = 0.0f;     // chance of a dust event per sample
    std::uint8_t chanceReady = 0;
};

// Filter and envelope coefficients, recomputed only when the sample period or their knob changes.
struct StaticEcologyCoefficients
{
    float period = 0.0f;
    float driftRate = 0.0f;
    float decay = 0.0f;
    float dark = 0.0f;
    float bright = 0.0f;
    float drift = 0.0f;
    float envelopeDecay = 0.0f;
    std::uint8_t ready = 0;
};

struct StaticEcologyState
{
    std::array<StaticEcologyChannel, 16> channels {};
    StaticEcologyCoefficients coefficients {};
};
MORVA_MODULE_STATE(StaticEcologyState);

void processSampleGlide(ModuleContext& context) noexcept;
void processStaticEcology(ModuleContext& context) noexcept;

} // namespace kelto::morva
