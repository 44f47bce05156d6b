// IMPULSE TERRAIN: a polyphonic struck voice whose tone contour travels through the prism wave bank;
// two reads of the bank (at the phase and at a mirrored, travelling phase) give a stereo pair.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/ModuleControls.h"
#include "modules/shared/TerrainContour.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

inline constexpr std::size_t impulseTerrainVoiceCount = 16;

// One value a voice.
template <typename T>
using TerrainVoiceArray = std::array<T, impulseTerrainVoiceCount>;

template <typename T>
constexpr TerrainVoiceArray<T> filledVoices(T value) noexcept
{
    TerrainVoiceArray<T> a {};
    a.fill(value);
    return a;
}

// The voices, one array a field so that the channel loops read and write them in vector lanes.
struct ImpulseTerrainState
{
    ImpulseTerrainControls controls {};
    TerrainVoiceArray<TerrainContour> amp = filledVoices(TerrainContour { 1.0 });
    TerrainVoiceArray<TerrainContour> tone = filledVoices(TerrainContour { 1.0 });
    TerrainVoiceArray<double> phase {};
    TerrainVoiceArray<float> previousTrigger {}, previousChoke {}, latchedAccent {}, accent {}, level {}, droneGain {};
    TerrainVoiceArray<float> chokeGain = filledVoices(1.0f);
    TerrainVoiceArray<float> x {}, y {}, motion {}, width {};
    TerrainVoiceArray<float> previousOffset = filledVoices(0.25f);
    TerrainVoiceArray<float> midIn {}, sideIn {}, midOut {}, sideOut {}; // DC blockers
    TerrainVoiceArray<std::int32_t> chokeCountdown {}, endCountdown {};
    // Last arguments and results of the per-sample powers and logarithm, reused while they repeat.
    TerrainVoiceArray<float> octaves {}, pitchRatio = filledVoices(1.0f);
    TerrainVoiceArray<float> budget = filledVoices(1.0f), budgetOctaves {};
    TerrainVoiceArray<float> ampTimeCv {}, ampTimeFactor = filledVoices(1.0f);
    TerrainVoiceArray<float> toneTimeCv {}, toneTimeFactor = filledVoices(1.0f);
};
MORVA_MODULE_STATE(ImpulseTerrainState);

void processImpulseTerrain(ModuleContext& x) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
