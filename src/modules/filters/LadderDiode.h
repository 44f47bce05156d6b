// LADDER MORVA VCF: four-stage low-pass ladder, a tanh input stage with negative feedback from the
// fourth stage and four one-pole stages each bent by a soft tanh; outputs two-pole, four-pole and the
// saturated input. DIODE RIDGE VCF: asymmetric drive (character) into a state-variable filter with
// low-, band- and high-pass outputs. Audio in volts; both leave their response reading in the slot.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/ModuleControls.h"

#include <array>

namespace kelto::morva
{

struct LadderMorvaState
{
    LadderControls controls {};
    std::array<std::array<float, 16>, 4> stages {}; // stage 1..4 output per channel, previous sample
};
MORVA_MODULE_STATE(LadderMorvaState);

// The filter states live in the slot's ChannelState (filterLow, filterBand).
struct DiodeRidgeState
{
    DiodeControls controls {};
};
MORVA_MODULE_STATE(DiodeRidgeState);

void processLadderMorva(ModuleContext& context) noexcept;
void processDiodeRidge(ModuleContext& context) noexcept;

} // namespace kelto::morva
