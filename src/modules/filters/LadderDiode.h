// LADDER MORVA VCF: four-stage low-pass ladder, a tanh input stage with negative feedback from the
// fourth stage and four one-pole stages each bent by a soft tanh; outputs two-pole, four-pole and the
// saturated input. DIODE RIDGE VCF: asymmetric drive (character) into a state-variable filter with
// low-, band- and high-pass outputs. Audio in volts; both leave their response reading in the slot.
#pragma once

#include "dsp/KnobKeys.h"
#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/filters/FilterMath.h"
#include "modules/shared/ModuleControls.h"

#include <array>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

struct LadderMorvaState
{
    LadderControls controls {};
    std::array<std::array<float, 16>, 4> stages {}; // stage 1..4 output per channel, previous sample
    // Per channel, worked out when the cutoff CV, its knobs or the rate change.
    KnobKeys<3> knobKeys {};
    ChannelKeys<1> channelKeys {};
    std::array<float, 16> cutoff {};      // Hz
    std::array<float, 16> coefficient {}; // one-pole stage coefficient
};
MORVA_MODULE_STATE(LadderMorvaState);

struct DiodeRidgeState
{
    DiodeControls controls {};
    std::array<float, 16> low {};  // ic2 per channel
    std::array<float, 16> band {}; // ic1 per channel
    // Per channel, worked out when the CVs, the knobs or the rate change.
    KnobKeys<6> knobKeys {};
    ChannelKeys<3> channelKeys {};
    std::array<float, 16> cutoff {};       // Hz
    std::array<float, 16> damping {};      // k
    std::array<float, 16> positiveGain {}; // drive-stage gain of a positive input
    std::array<float, 16> negativeGain {};
    std::array<float, 16> positiveNorm {}; // tanh of the gain
    std::array<float, 16> negativeNorm {};
    filters::SvfGainChannels gains {};
};
MORVA_MODULE_STATE(DiodeRidgeState);

void processLadderMorva(ModuleContext& context) noexcept;
void processDiodeRidge(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
