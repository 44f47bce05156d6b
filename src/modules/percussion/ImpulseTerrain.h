// IMPULSE TERRAIN: a polyphonic struck voice whose tone contour travels through the prism wave bank;
// two reads of the bank (at the phase and at a mirrored, travelling phase) give a stereo pair.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/ModuleControls.h"
#include "modules/shared/TerrainContour.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

struct ImpulseTerrainVoice
{
    TerrainContour amp { 1.0 };
    TerrainContour tone { 1.0 };
    double phase = 0.0;
    float previousTrigger = 0.0f;
    float previousChoke = 0.0f;
    float latchedAccent = 0.0f;
    float accent = 0.0f;
    float level = 0.0f;
    float droneGain = 0.0f;
    float chokeGain = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float motion = 0.0f;
    float width = 0.0f;
    float previousOffset = 0.25f;
    float midIn = 0.0f, sideIn = 0.0f, midOut = 0.0f, sideOut = 0.0f; // DC blockers
    std::int32_t chokeCountdown = 0;
    std::int32_t endCountdown = 0;
    // Last arguments and results of the per-sample powers and logarithm, reused while they repeat.
    float octaves = 0.0f, pitchRatio = 1.0f;
    float budget = 1.0f, budgetOctaves = 0.0f;
    float ampTimeCv = 0.0f, ampTimeFactor = 1.0f;
    float toneTimeCv = 0.0f, toneTimeFactor = 1.0f;
};

struct ImpulseTerrainState
{
    ImpulseTerrainControls controls {};
    std::array<ImpulseTerrainVoice, 16> voices {};
};
MORVA_MODULE_STATE(ImpulseTerrainState);

void processImpulseTerrain(ModuleContext& context) noexcept;

} // namespace kelto::morva
