// ENTROPY ATLAS (white, pink and brown noise and a clocked stepped random voltage with a slewed copy
// and a chance pulse), DUST CHOIR (random grains of two detuned sines and noise placed in stereo) and
// CHAOS ORBIT (a clamped three-axis nonlinear system integrated with Euler steps of at most 0.01).
// Volts in and out; per-channel state in the per-type storage.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

struct EntropyAtlasChannel
{
    double phase = 0.0; // internal clock, 0..1
    float brown = 0.0f;
    float pink = 0.0f;
    float previousClock = 0.0f;
    float stepped = 0.0f;
    float slewed = 0.0f;
    std::uint32_t pulse = 0;
    float previousReset = 0.0f;
};

struct EntropyAtlasState
{
    std::array<EntropyAtlasChannel, 16> channels {};
};
MORVA_MODULE_STATE(EntropyAtlasState);

struct DustChoirChannel
{
    double phaseA = 0.0;
    double phaseB = 0.0;
    float envelope = 0.0f;
    float detune = 0.0f; // octaves
    float previousTrigger = 0.0f;
    float pan = 0.0f;    // -1..1
    std::uint32_t pulse = 0;
};

struct DustChoirState
{
    std::array<DustChoirChannel, 16> channels {};
};
MORVA_MODULE_STATE(DustChoirState);

struct ChaosOrbitChannel
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float previousReset = 0.0f;
};

struct ChaosOrbitState
{
    std::array<ChaosOrbitChannel, 16> channels {};
};
MORVA_MODULE_STATE(ChaosOrbitState);

void processEntropyAtlas(ModuleContext& context) noexcept;
void processDustChoir(ModuleContext& context) noexcept;
void processChaosOrbit(ModuleContext& context) noexcept;

} // namespace kelto::morva
