// PHASE ALLOY (two-operator phase modulation: a sine-to-triangle modulator drives a sine carrier
// with self-feedback and a sine wavefolder, plus a sine sub an octave down) and TETRA FOUNDRY (four
// sine-to-saw cores spread around the pitch by SPAN, folded, scanned around the ring and summed).
// Pitch in V/oct (0 V = 261.625565 Hz); outputs in volts. One voice per polyphony channel; phases in
// double precision in the per-type storage, so that they never drift.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>

namespace kelto::morva
{

struct PhaseAlloyVoice
{
    double carrierPhase = 0.0;
    double modulatorPhase = 0.0;
    double subPhase = 0.0;
    float previousSync = 0.0f;
    float previousOutput = 0.0f; // folded carrier before level, fed back
};

struct PhaseAlloyState
{
    std::array<PhaseAlloyVoice, 16> voices {};
};
MORVA_MODULE_STATE(PhaseAlloyState);

struct TetraFoundryVoice
{
    std::array<double, 4> phases {}; // cores A, B, C, D
    float previousSync = 0.0f;
};

struct TetraFoundryState
{
    std::array<TetraFoundryVoice, 16> voices {};
};
MORVA_MODULE_STATE(TetraFoundryState);

// Core positions of A, B, C, D around the played pitch, in units of half the span.
inline constexpr std::array<float, 4> tetraPositions { -1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f };

void processPhaseAlloy(ModuleContext& context) noexcept;
void processTetraFoundry(ModuleContext& context) noexcept;

} // namespace kelto::morva
