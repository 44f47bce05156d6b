// ENTROPY ATLAS (white, pink and brown noise and a clocked stepped random voltage with a slewed copy
// and a chance pulse), DUST CHOIR (random grains of two detuned sines and noise placed in stereo) and
// CHAOS ORBIT (a clamped three-axis nonlinear system integrated with Euler steps of at most 0.01).
// Volts in and out; per-channel state in the per-type storage.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// ENTROPY ATLAS's channels, one array per value for lane loops, and the filter coefficients and pulse
// length with the sample rate and slew knob they were worked out for (a rate of 0: none yet).
struct EntropyAtlasState
{
    std::array<double, 16> phase {}; // internal clock, 0..1
    std::array<float, 16> brown {};
    std::array<float, 16> pink {};
    std::array<float, 16> stepped {};
    std::array<float, 16> slewed {};
    std::array<float, 16> pulse {}; // event pulse countdown, whole samples
    std::uint16_t clockBelow = 0xFFFF; // bit c: channel c's clock was below 1 V
    std::uint16_t resetBelow = 0xFFFF;
    double rate = 0.0;
    float period = 0.0f;
    float slewKnob = 0.0f;
    float pulseLength = 0.0f; // whole samples
    float pinkCoefficient = 0.0f;
    float slewCoefficient = 0.0f;
};
MORVA_MODULE_STATE(EntropyAtlasState);

// DUST CHOIR's grains, one array per value for lane loops, and the envelope decay and pulse length with
// the sample rate and decay knob they were worked out for (a rate of 0: none yet).
struct DustChoirState
{
    std::array<double, 16> phaseA {};
    std::array<double, 16> phaseB {};
    std::array<float, 16> envelope {};
    std::array<float, 16> detune {}; // octaves
    std::array<float, 16> pan {};    // -1..1
    std::array<float, 16> pulse {};  // event pulse countdown, whole samples
    std::uint16_t triggerBelow = 0xFFFF; // bit c: channel c's trigger was below 1 V
    double rate = 0.0;
    float period = 0.0f;
    float pulseLength = 0.0f; // whole samples
    float decayKnob = 0.0f;
    float decay = 0.0f;
};
MORVA_MODULE_STATE(DustChoirState);

// CHAOS ORBIT's channels, one array per axis for lane loops.
struct ChaosOrbitState
{
    std::array<float, 16> x {};
    std::array<float, 16> y {};
    std::array<float, 16> z {};
    std::uint16_t resetBelow = 0xFFFF; // bit c: channel c's reset was below 1 V
};
MORVA_MODULE_STATE(ChaosOrbitState);

void processEntropyAtlas(ModuleContext& context) noexcept;
void processDustChoir(ModuleContext& context) noexcept;
void processChaosOrbit(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
