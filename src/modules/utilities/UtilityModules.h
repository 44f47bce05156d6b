// Pitch and voltage utilities: PITCH COMPASS (scale quantiser with a change gate), INTERVAL LEDGER
// (transpose, glide and three-interval fan-out), VOLTAGE PALETTE, MIRROR LAB, BUS BRANCH and
// VOLTAGE ALGEBRA. Pitch in V/oct (0 V = MIDI note 60); the two pitch types keep their running
// state in the per-type storage (PITCH COMPASS also its note table), the voltage types keep none.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>
#include <limits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// PITCH COMPASS: the quantised note of every note 0..127 under the scale and root it was made for
// (and the knob values they were read from), each channel's last note and change-gate samples left,
// and the gate length's samples.
struct PitchCompassState
{
    std::array<std::int32_t, 128> notes {};
    std::int32_t scale = 0;
    std::int32_t root = 0;
    float scaleKnob = 0.0f;
    float rootKnob = 0.0f;
    std::uint8_t ready = 0;
    std::array<std::int32_t, 16> lastNote { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    std::array<std::int32_t, 16> pulse {};
    double gateRate = 0.0;
    float gateSeconds = 0.0f;
    std::int32_t gateSamples = 0;
};
MORVA_MODULE_STATE(PitchCompassState);

// INTERVAL LEDGER per channel: the last target pitch (infinite until a target is seen, so that the
// first one is a move), the glided pitch and the change gate samples left; and the glide step with the
// glide and sample period it was worked out for.
inline constexpr auto noLedgerTargets = [] {
    std::array<float, 16> targets {};
    targets.fill(std::numeric_limits<float>::infinity());
    return targets;
}();

struct IntervalLedgerState
{
    std::array<float, 16> lastTarget = noLedgerTargets;
    std::array<float, 16> smoothed {};
    std::array<float, 16> pulse {};
    float glide = 0.0f;
    float samplePeriod = 0.0f;
    float glideStep = 1.0f;
};
MORVA_MODULE_STATE(IntervalLedgerState);

// One sample of one module (audio thread; no allocation, no lock), called by RackEngine::processModule.
void processPitchCompass(ModuleContext& context) noexcept;
void processIntervalLedger(ModuleContext& context) noexcept;
void processVoltagePalette(ModuleContext& context) noexcept;
void processMirrorLab(ModuleContext& context) noexcept;
void processBusBranch(ModuleContext& context) noexcept;
void processVoltageAlgebra(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
