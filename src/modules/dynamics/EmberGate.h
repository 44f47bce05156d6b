// EMBER GATE: two independent polyphonic low-pass gates, A and B. A strike sets an envelope to 1
// that decays exponentially; the envelope plus the CV opens both the level and the cutoff of a
// resonant trapezoidal state-variable low-pass, so a struck sound dulls as it fades. Volts in and
// out; per-voice envelope and filter state in the per-type storage.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>

namespace kelto::morva
{

struct EmberGateVoice
{
    float envelope = 0.0f; // 0..1, 1 right after a strike
    float previousStrike = 0.0f;
    float low = 0.0f;  // filter low-pass integrator
    float band = 0.0f; // filter band-pass integrator
};

// The per-sample decay factor of a gate, kept while its decay time and the sample rate stay.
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
    std::array<std::array<EmberGateVoice, 16>, 2> gates {}; // A, B
    std::array<EmberGateDecay, 2> decays {};
    std::array<EmberGateClosed, 2> closed {};
};
MORVA_MODULE_STATE(EmberGateState);

void processEmberGate(ModuleContext& context) noexcept;

} // namespace kelto::morva
