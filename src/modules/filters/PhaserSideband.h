// PHASE CANOPY: stereo phaser of six first-order all-pass stages per side whose corner a sine LFO
// sweeps around a centre (right LFO offset by the stereo control), with crossfaded stage count and
// wet feedback. SIDEBAND WEAVE: stereo frequency shifter, a voice per channel in one SidebandBank giving
// the upper and lower sidebands of each side. Audio in volts; both leave their reading in the slot.
#pragma once

#include "dsp/KnobKeys.h"
#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/ModuleControls.h"
#include "modules/shared/SidebandVoice.h"

#include <array>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

struct PhaseCanopyState
{
    PhaseCanopyControls controls {};
    double phase = 0.0; // LFO, 0..1
    float previousReset = 0.0f;
    std::array<std::array<std::array<float, 16>, 6>, 2> allPass {}; // [side][stage][channel]
    std::array<std::array<float, 16>, 2> feedback {};                // [side][channel]: last wet value
};
MORVA_MODULE_STATE(PhaseCanopyState);

struct SidebandWeaveState
{
    SidebandControls controls {};
    SidebandBank<polyChannelCount> bank {};
    SidebandFrame<polyChannelCount> frame {}; // this sample's lanes in and out
    KnobKeys<2> dampingKeys {}; // the damping and rate the coefficient was worked out from
    double dampingCoefficient = 0.0;
};
MORVA_MODULE_STATE(SidebandWeaveState);

void processPhaseCanopy(ModuleContext& context) noexcept;
void processSidebandWeave(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
