// TONE HORIZON: stereo tilt equaliser around a one-pole crossover at the pivot, with tanh drive and
// dry/wet mix; the untilted low and high parts are outputs too. SPECTRAL DELTA: three band-pass
// ridges (state-variable filters) at a centre and one spread below and above, behind a tanh drive,
// summed with a spectral tilt. Audio in volts; both leave their response reading in the slot.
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

// TONE HORIZON's crossover, tilt gains and drive curve, worked out from channel 0's CVs and the knobs.
struct ToneSettings
{
    float pivot = 0.0f;       // Hz
    float coefficient = 0.0f; // crossover one-pole
    float leftTilt = 0.0f;    // dB
    float rightTilt = 0.0f;
    float leftLowGain = 0.0f;
    float leftHighGain = 0.0f;
    float rightLowGain = 0.0f;
    float rightHighGain = 0.0f;
    float drive = 0.0f;
    float driveGain = 0.0f;
    float driveNorm = 0.0f; // tanh of the drive gain
};

struct ToneHorizonState
{
    ToneControls controls {};
    std::array<float, 16> lowLeft {};
    std::array<float, 16> lowRight {};
    KnobKeys<8> keys {}; // the CVs, knobs and rate the settings were worked out from
    ToneSettings settings {};
};
MORVA_MODULE_STATE(ToneHorizonState);

struct SpectralDeltaState
{
    SpectralControls controls {};
    std::array<std::array<float, 16>, 3> low {};  // ridges A, B, C: ic2
    std::array<std::array<float, 16>, 3> band {}; // ridges A, B, C: ic1
    // Per channel, worked out when the CVs, the knobs or the rate change.
    KnobKeys<4> knobKeys {};
    ChannelKeys<4> channelKeys {};
    std::array<std::array<float, 16>, 3> ridges {}; // Hz
    std::array<float, 16> spread {};
    std::array<float, 16> resonance {};
    std::array<float, 16> damping {}; // k
    std::array<filters::SvfGainChannels, 3> gains {};
};
MORVA_MODULE_STATE(SpectralDeltaState);

void processToneHorizon(ModuleContext& context) noexcept;
void processSpectralDelta(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
