// PRISM TABLE: a polyphonic wavetable oscillator reading the engine's shared prism wave bank, with
// a quadrature output a quarter cycle later and a sine sub one octave down.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/ModuleControls.h"

#include <array>

namespace kelto::morva
{

struct PrismTableVoice
{
    double phase = 0.0;
    double subPhase = 0.0;
    float previousSync = 0.0f;
};

struct PrismTableState
{
    PrismControls controls {};
    std::array<PrismTableVoice, 16> voices {};
};
MORVA_MODULE_STATE(PrismTableState);

void processPrismTable(ModuleContext& context) noexcept;

} // namespace kelto::morva
