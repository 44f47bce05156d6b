// Pitch and voltage utilities: PITCH COMPASS (scale quantiser with a change gate), INTERVAL LEDGER
// (transpose, glide and three-interval fan-out), VOLTAGE PALETTE, MIRROR LAB, BUS BRANCH and
// VOLTAGE ALGEBRA. Pitch in V/oct (0 V = MIDI note 60); the two pitch types keep their running
// state in the slot's ChannelState records, the voltage types keep none.
#pragma once

#include "modules/ModuleContext.h"

namespace kelto::morva
{

// One sample of one module (audio thread; no allocation, no lock), called by RackEngine::processModule.
void processPitchCompass(ModuleContext& context) noexcept;
void processIntervalLedger(ModuleContext& context) noexcept;
void processVoltagePalette(ModuleContext& context) noexcept;
void processMirrorLab(ModuleContext& context) noexcept;
void processBusBranch(ModuleContext& context) noexcept;
void processVoltageAlgebra(ModuleContext& context) noexcept;

} // namespace kelto::morva
