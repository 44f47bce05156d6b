// EMBER GATE: two independent polyphonic low-pass gates, A and B. A strike sets an envelope to 1
// that decays exponentially; the envelope plus the CV opens both the level and the cutoff of a
// resonant trapezoidal state-variable low-pass, so a struck sound dulls as it fades. Volts in and
// out; per-voice envelope and filter state in the per-type storage.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// One gate's voices, per channel.
struct EmberGateVoices
{
    std::array<float, 16> envelope {}; // 0..1, 1 right after a strike
    std::array<float, 16> previousStrike {};
    std::array<float, 16> low {};  // filter low-pass integrator
    std::array<float, 16> band {}; // filter band-pass integrator
};

struct EmberGateDecay
{
    float seconds = 0.0f; // 0 until computed
    float period = 0.0f;
    float factor = 0.0f;
};

// A closed gate's filter coefficients (opening 0, so the cutoff is the tone), kept while the tone
// and the sample rate stay.
struct EmberGateClosed
{
    float tone = 0.0f;
    float period = 0.0f; // 0 until computed
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
};

struct EmberGateState
{
    std::array<EmberGateVoices, 2> gates {}; // A, B
    std::array<EmberGateDecay, 2> decays {};
    std::array<EmberGateClosed, 2> closed {};
};
MORVA_MODULE_STATE(EmberGateState);

void processEmberGate(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
