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
};

struct StaticEcologyState
{
    std::array<StaticEcologyChannel, 16> channels {};
};
MORVA_MODULE_STATE(StaticEcologyState);

void processSampleGlide(ModuleContext& context) noexcept;
void processStaticEcology(ModuleContext& context) noexcept;

} // namespace kelto::morva
