// PRISM TABLE: a polyphonic wavetable oscillator reading the engine's shared prism wave bank, with
// a quadrature output a quarter cycle later and a sine sub one octave down.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/ModuleControls.h"

#include <array>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Per voice, side by side so that voices advance in lanes: the phase and sub phase (0..1) and the last
// sync value; and the pitches (octaves) last turned into frequencies, with those frequencies and their upper
// limits (0: none yet), kept while the pitches and the sample rate stay the same.
struct PrismTableState
{
    PrismControls controls {};
    alignas(16) std::array<double, 16> phase {};
    alignas(16) std::array<double, 16> subPhase {};
    alignas(16) std::array<float, 16> previousSync {};
    alignas(16) std::array<float, 16> octaves {};
    alignas(16) std::array<float, 16> frequency {};
    alignas(16) std::array<float, 16> frequencyLimit {};
};
MORVA_MODULE_STATE(PrismTableState);

void processPrismTable(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
