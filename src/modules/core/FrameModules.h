// The simplest module types: MIDI POLY CV, CURVE VCA, QUAD MIX, POLARIZER, MULTIPLE, NOISE LAB and
// MAIN OUTPUT. Volts in and out; per-sample, no allocation.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/ModuleRun.h"

#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// MIDI POLY CV's voice count, kept for the knob value it was rounded from (0 = not yet rounded).
struct MidiPolyCvState
{
    float voicesKnob = 0.0f;
    std::uint8_t voices = 1;
};
MORVA_MODULE_STATE(MidiPolyCvState);

struct NoiseLabState
{
    float pink = 0.0f;       // one-pole low-passed white
    double slowPhase = 0.0;  // SLOW sample-and-hold clock
    float held = 0.0f;       // last held white value
};
MORVA_MODULE_STATE(NoiseLabState);

// MAIN OUTPUT keeps the reciprocals of its soft-clip normaliser and summing norm, and its meter decay,
// for the values they were computed from.
struct MainOutputState
{
    float clipAmount = -1.0f; // amount 1 / tanh(drive) was computed for; -1 = none yet
    float inverseClipNorm = 1.0f;
    float period = -1.0f;     // sample period the meter decay was computed for
    float meterDecay = 1.0f;
    std::uint8_t channels = 1; // channel count the summing scale 1 / sqrt(channels) was computed for
    float inverseNorm = 1.0f;
};
MORVA_MODULE_STATE(MainOutputState);

void processMidiPolyCv(ModuleContext& context) noexcept;
void processCurveVca(ModuleContext& context) noexcept;
void processQuadMix(ModuleContext& context) noexcept;
// Run forms (modules/ModuleRun.h).
bool fitsMidiPolyCvRun(const ModuleContext& context) noexcept;
void runMidiPolyCv(ModuleContext& context, const MonoRun& run) noexcept;
void runCurveVca(ModuleContext& context, const MonoRun& run) noexcept;
void runQuadMix(ModuleContext& context, const MonoRun& run) noexcept;
void processPolarizer(ModuleContext& context) noexcept;
void processMultiple(ModuleContext& context) noexcept;
void processNoiseLab(ModuleContext& context) noexcept;
void processMainOutput(ModuleContext& context) noexcept;
void runMainOutput(ModuleContext& context, const MonoRun& run) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
