// PHASE ATLAS: four polyphonic LFO channels on one master rate. The link mode ties their ratios
// (free, one common rate with phase offsets, divisions only, multiplications only); each channel
// has a phase offset, a shape (sine, triangle, saw, square, sample and hold), a CV in octaves per
// volt, a reset, and wave, quadrature and pulse outputs in volts. Per-voice state in the per-type
// storage; the held random values come from the slot's xorshift32 word.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

struct PhaseAtlasVoice
{
    double phase = 0.0; // 0..1
    float previousReset = 0.0f;
    float held = 0.0f;  // -1..1, new on every reset edge and cycle wrap
};

struct PhaseAtlasState
{
    std::array<std::array<PhaseAtlasVoice, 16>, 4> channels {};
};
MORVA_MODULE_STATE(PhaseAtlasState);

inline constexpr std::array<double, 11> phaseAtlasRatios { 1.0 / 8.0, 1.0 / 6.0, 1.0 / 4.0, 1.0 / 3.0, 1.0 / 2.0, 1.0,
                                                           2.0,       3.0,       4.0,       6.0,       8.0 };

// The channel ratio for link mode 0..3 and table index 0..10.
double phaseAtlasRatio(int mode, int index) noexcept;

void processPhaseAtlas(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
