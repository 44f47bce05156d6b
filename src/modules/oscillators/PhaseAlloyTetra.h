// PHASE ALLOY (two-operator phase modulation: a sine-to-triangle modulator drives a sine carrier
// with self-feedback and a sine wavefolder, plus a sine sub an octave down) and TETRA FOUNDRY (four
// sine-to-saw cores spread around the pitch by SPAN, folded, scanned around the ring and summed).
// Pitch in V/oct (0 V = 261.625565 Hz); outputs in volts. One voice per polyphony channel; phases in
// double precision in the per-type storage, so that they never drift.
#pragma once

#include "dsp/KnobKeys.h"
#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Per channel; the carrier frequency is worked out when the channel's pitch volts change, the ratio
// when its ratio CV changes, and both for every channel when the ratio knob or the rate change.
struct PhaseAlloyState
{
    std::array<double, 16> carrierPhase {};
    std::array<double, 16> modulatorPhase {};
    std::array<double, 16> subPhase {};
    std::array<float, 16> previousSync {};
    std::array<float, 16> previousOutput {}; // folded carrier before level, fed back
    KnobKeys<3> knobKeys {};
    InputKeys<1> pitchKeys {};
    InputKeys<1> ratioKeys {};
    std::array<float, 16> frequency {};     // carrier Hz
    std::array<float, 16> ratio {};         // modulator over carrier, limited
    std::array<float, 16> carrierStep {};   // turns per sample
    std::array<float, 16> modulatorStep {};
};
MORVA_MODULE_STATE(PhaseAlloyState);

// Per channel; the base frequency is worked out when the channel's pitch or FM input changes, the
// cores' factors 2^(S p' / 24) when its span CV changes, the core steps and their saw correction
// widths when either changes; all of them for every channel when a tuning, FM depth, span or curve
// knob or the rate change. Frequencies and steps are doubles, so that the cores' phases keep the
// pitch of the double-precision form.
struct TetraFoundryState
{
    std::array<std::array<double, 16>, 4> phases {}; // cores A, B, C, D
    std::array<float, 16> previousSync {};
    KnobKeys<6> knobKeys {};
    InputKeys<3> channelKeys {}; // pitch, FM, span CV
    std::array<double, 4> octavesPerSemitone {}; // curved core positions over 24
    std::array<double, 16> frequency {};         // base Hz
    std::array<std::array<double, 16>, 4> factors {}; // core frequency over base frequency
    std::array<std::array<double, 16>, 4> steps {};   // core phase steps, turns per sample
    std::array<std::array<float, 16>, 4> edgeWidths {}; // steps limited for the saw's step correction
    std::array<std::array<float, 16>, 4> farEdges {};   // 1 - edge width
};
MORVA_MODULE_STATE(TetraFoundryState);

// Core positions of A, B, C, D around the played pitch, in units of half the span.
inline constexpr std::array<float, 4> tetraPositions { -1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f };

void processPhaseAlloy(ModuleContext& context) noexcept;
void processTetraFoundry(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
