// HARMONIC BASIN: a polyphonic additive oscillator of up to sixteen sine partials with main, odd
// and even sums and a sine sub one octave down.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/HarmonicVoice.h"
#include "modules/shared/ModuleControls.h"

#include <array>

namespace kelto::morva
{

struct HarmonicBasinState
{
    HarmonicControls controls {};
    std::array<HarmonicVoice, 16> voices {};
    HarmonicSpectrumCache cache {};
    std::array<double, 16> subPhases {};
    std::array<float, 16> previousSync {};
};
MORVA_MODULE_STATE(HarmonicBasinState);

void processHarmonicBasin(ModuleContext& context) noexcept;

} // namespace kelto::morva
