// TWIN MORPH VCF: two state-variable filters spread equally below and above the cutoff, each output
// morphing low -> band -> high, the second in the opposite direction. FORMANT CHAMBER: three
// band-pass filters on a vowel's formants scaled to a root pitch, summed, odd (1 + 3) and even (2).
// Audio in volts; both leave their response reading in the slot.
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

struct TwinMorphState
{
    TwinControls controls {};
    std::array<std::array<float, 16>, 2> low {};  // filters A, B: ic2
    std::array<std::array<float, 16>, 2> band {}; // filters A, B: ic1
    // Per channel, worked out when the CVs, the knobs or the rate change.
    KnobKeys<5> knobKeys {};
    ChannelKeys<2> channelKeys {};
    std::array<float, 16> cutoff {};                   // Hz
    std::array<std::array<float, 16>, 2> frequency {}; // filters A, B (Hz)
    std::array<float, 16> spread {};
    std::array<filters::SvfGainChannels, 2> gains {};
};
MORVA_MODULE_STATE(TwinMorphState);

// A single channel's filters, formant j in lane j (the fourth lane spare): channel 0's integrators
// live here while the module runs one channel, and its gains are kept here with the CVs they came
// from (the per-channel arrays and keys serve two or more channels; a change between the forms works
// every gain out afresh).
struct FormantSingle
{
    alignas(16) std::array<float, 4> cv {}; // pitch, vowel and focus CVs
    alignas(16) std::array<float, 4> band {}; // ic1
    alignas(16) std::array<float, 4> low {};  // ic2
    alignas(16) std::array<float, 4> a1 {};
    alignas(16) std::array<float, 4> a2 {};
    alignas(16) std::array<float, 4> a3 {};
    bool held = false; // channel 0's integrators are here, not in the per-formant arrays
};

struct FormantChamberState
{
    FormantControls controls {};
    std::array<std::array<float, 16>, 3> low {};  // formants 1..3: ic2
    std::array<std::array<float, 16>, 3> band {}; // formants 1..3: ic1
    // Per channel, worked out when the CVs, the knobs or the rate change.
    KnobKeys<7> knobKeys {};
    KnobKeys<1> periodKey {};
    ChannelKeys<3> channelKeys {};
    std::array<float, 16> root {}; // Hz
    std::array<float, 16> vowel {};
    std::array<float, 16> focus {};
    std::array<std::array<float, 16>, 3> frequency {}; // formants 1..3 (Hz)
    std::array<float, 16> damping {};                   // k
    std::array<filters::SvfGainChannels, 3> gains {};
    FormantSingle single {};
};
MORVA_MODULE_STATE(FormantChamberState);

void processTwinMorph(ModuleContext& context) noexcept;
void processFormantChamber(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
