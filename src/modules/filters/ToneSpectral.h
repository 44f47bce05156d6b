// TONE HORIZON: stereo tilt equaliser around a one-pole crossover at the pivot, with tanh drive and
// dry/wet mix; the untilted low and high parts are outputs too. SPECTRAL DELTA: three band-pass
// ridges (state-variable filters) at a centre and one spread below and above, behind a tanh drive,
// summed with a spectral tilt. Audio in volts; both leave their response reading in the slot.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/ModuleControls.h"

#include <array>

namespace kelto::morva
{

struct ToneHorizonState
{
    ToneControls controls {};
    std::array<float, 16> lowLeft {};
    std::array<float, 16> lowRight {};
};
MORVA_MODULE_STATE(ToneHorizonState);

struct SpectralDeltaState
{
    SpectralControls controls {};
    std::array<std::array<float, 16>, 3> low {};  // ridges A, B, C: ic2
    std::array<std::array<float, 16>, 3> band {}; // ridges A, B, C: ic1
};
MORVA_MODULE_STATE(SpectralDeltaState);

void processToneHorizon(ModuleContext& context) noexcept;
void processSpectralDelta(ModuleContext& context) noexcept;

} // namespace kelto::morva
