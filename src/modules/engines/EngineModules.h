// Engine-backed module types (SPECTRUM VOICE .. GRANULAR FIELD, GRAIN CITADEL) and the six stereo
// effects: each sample fills its pool's control record from the module's inputs and raw parameters,
// calls the pool with the module id and copies the results to the outputs. The slot keeps no signal
// state; voices, buffers and engines live in the pools. Called by RackEngine::processModule on the
// audio thread; nothing here allocates or locks.
//
// The run* templates take the pool as a parameter so tests can stand a recording fake in for it.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/GrainRecall.h"
#include "engine/ModuleSlot.h"
#include "engine/PolySignal.h"
#include "engine/catalog/ModuleCatalog.h"
#include "engines/ChanceGardenPool.h"
#include "engines/GrainCitadelPool.h"
#include "engines/GranularFieldPool.h"
#include "engines/ParticleLoomPool.h"
#include "engines/ResonantBodyPool.h"
#include "engines/SpectrumVoicePool.h"
#include "engines/TidalFunctionPool.h"
#include "engines/VectorFoldPool.h"
#include "modules/ModuleContext.h"
#include "modules/effects/EffectPoolFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

using ModuleParameters = std::array<float, 32>;

// selectorOf for a value that is not a whole number within low..high.
std::int32_t roundedSelector(float value, std::int32_t low, std::int32_t high) noexcept;

// Integer selector: round half away from zero, then limit (low and high well below 2^23). A whole
// value within the range (a stepped knob) is its own selector, found inline.
inline std::int32_t selectorOf(float value, std::int32_t low, std::int32_t high) noexcept
{
    if (value >= static_cast<float>(low) && value <= static_cast<float>(high))
    {
        const auto whole = static_cast<std::int32_t>(value);
        if (static_cast<float>(whole) == value)
            return whole;
    }
    return roundedSelector(value, low, high);
}

// ---- Control records, filled as the types' tables say ----
// SPECTRUM VOICE runs as many voices as `pitch` has channels, 1..4.
std::size_t spectrumVoiceCount(const PortSignals& in) noexcept;
SpectrumVoiceControls spectrumVoiceControls(const PortSignals& in, const ModuleParameters& p, std::size_t voice) noexcept;
// The level of every SPECTRUM VOICE sample (the controls' level).
float spectrumVoiceLevel(const ModuleParameters& p) noexcept;

// What an engine module builds its controls from when its engine renders a block.
struct EngineModuleInputs
{
    const PortSignals& in;
    const ModuleParameters& parameters;
};
// spectrumVoiceControls of an EngineModuleInputs (as a pool control source's build).
SpectrumVoiceControls spectrumVoiceControlsOf(const void* inputs, std::size_t voice) noexcept;
ResonantBodyControls resonantBodyControls(const PortSignals& in, const ModuleParameters& p) noexcept;
// The part of the controls read on every sample (the same values as the full record's).
ResonantBodySample resonantBodySample(const PortSignals& in, const ModuleParameters& p) noexcept;
ParticleLoomControls particleLoomControls(const PortSignals& in, const ModuleParameters& p) noexcept;
ParticleLoomSample particleLoomSample(const PortSignals& in, const ModuleParameters& p) noexcept;
TidalFunctionControls tidalFunctionControls(const PortSignals& in, const ModuleParameters& p) noexcept;
ChanceGardenControls chanceGardenControls(const PortSignals& in, const ModuleParameters& p) noexcept;
VectorFoldControls vectorFoldControls(const PortSignals& in, const ModuleParameters& p) noexcept;
VectorFoldSample vectorFoldSample(const PortSignals& in, const ModuleParameters& p) noexcept;
GranularFieldControls granularFieldControls(const PortSignals& in, const ModuleParameters& p) noexcept;
GranularFieldSample granularFieldSample(const PortSignals& in, const ModuleParameters& p) noexcept;
GrainCitadelInputs grainCitadelInputs(const PortSignals& in) noexcept;
// Types 91..96: channel 0 of inputs 0..7 (a missing input reads 0) and input 1's connected flag.
PowerEffectInputs stereoEffectInputs(ModuleType type, const PortSignals& in) noexcept;
// Types 91..96: ECHO ATLAS 8, AETHER VAULT 4, TRIAD FURNACE and the modulation effects 5.
std::size_t stereoEffectOutputCount(ModuleType type) noexcept;
float stereoEffectDisplayValue(ModuleType type, const ModuleParameters& p) noexcept;

// GRAIN CITADEL parameters a bank load rewrites.
inline constexpr std::size_t grainTimeParameter = 20;
inline constexpr std::size_t grainModeParameter = 21;
inline constexpr std::size_t grainHoldParameter = 22;
// Its button parameters, in action order: trigger, save, reload, save-arm.
inline constexpr std::array<std::size_t, 4> grainActionParameters { 23, 27, 28, 31 };

// GRAIN CITADEL: the pool also takes a rise of a button parameter as a press. A button found high
// on the first sample after the module was added (a replayed graph) or after prepare (which resets
// the pool's slot) is passed to the pool as 0 until it has been seen low, so stored values never
// press a button; presses by commands reach the pool as requests all the same.
struct GrainCitadelState
{
    std::uint8_t primed = 0;                // 0 until the first sample after add or prepare
    std::array<std::uint8_t, 4> live {};    // 1: the button has been low since, pass it as it is
};
MORVA_MODULE_STATE(GrainCitadelState);

// The parameters as the pool gets them: buttons not yet seen low read 0.
ModuleParameters grainCitadelPoolParameters(GrainCitadelState& state, const ModuleParameters& parameters) noexcept;

namespace engine_modules_detail
{
inline void write(PolySignal& out, std::size_t channel, float value) noexcept
{
    out.values[channel] = value;
    out.connected = 1;
}

template <std::size_t N>
inline void writeAll(PortSignals& out, const std::array<float, N>& values, std::size_t count) noexcept
{
    for (std::size_t o = 0; o < count && o < N; ++o)
        write(out[o], 0, values[o]);
}
} // namespace engine_modules_detail

// ---- One sample of each type against a pool ----
template <class Pool>
void runSpectrumVoice(Pool& pool, std::uint32_t id, const PortSignals& in, const ModuleParameters& p, PortSignals& out) noexcept
{
    const std::size_t voices = spectrumVoiceCount(in);
    out[0].channelCount = static_cast<std::uint8_t>(voices);
    out[1].channelCount = static_cast<std::uint8_t>(voices);
    const EngineModuleInputs inputs{in, p};
    const SpectrumVoiceControlSource source{&inputs, &spectrumVoiceControlsOf};
    const float level = spectrumVoiceLevel(p);
    for (std::size_t v = 0; v < voices; ++v)
    {
        const std::array<float, 2> r = pool.process(id, v, level, source);
        engine_modules_detail::write(out[0], v, r[0]);
        engine_modules_detail::write(out[1], v, r[1]);
    }
}

template <class Pool, class Controls>
void runEnginePool(Pool& pool, std::uint32_t id, const Controls& controls, PortSignals& out) noexcept
{
    const auto r = pool.process(id, controls);
    engine_modules_detail::writeAll(out, r, r.size());
}

// The controls Build(in, parameters) of an EngineModuleInputs (as a pool control source's build).
template <auto Build>
auto controlsFrom(const void* inputs) noexcept
{
    const auto& source = *static_cast<const EngineModuleInputs*>(inputs);
    return Build(source.in, source.parameters);
}

// One sample of a block engine: the per-sample values now, the rest of the controls
// (Build(in, parameters)) only when the engine renders a block.
template <auto Build, class Pool, class Sample>
void runEnginePoolOnDemand(Pool& pool, std::uint32_t id, const Sample& sample, const PortSignals& in,
                           const ModuleParameters& parameters, PortSignals& out) noexcept
{
    const EngineModuleInputs inputs{in, parameters};
    using Controls = decltype(Build(in, parameters));
    const auto r = pool.process(id, sample, ControlSource<Controls>{&inputs, &controlsFrom<Build>});
    engine_modules_detail::writeAll(out, r, r.size());
}

// GRAIN CITADEL: `parameters` are the module's own (a bank load rewrites time, mode and hold);
// `notify(const GrainRecall&)` offers a bank-load notice to the ring and returns false when full.
template <class Pool, class Notify>
void runGrainCitadel(Pool& pool, GrainCitadelState& state, std::uint32_t id, std::uint64_t bankGeneration,
                     const PortSignals& in, ModuleParameters& parameters, PortSignals& out, Notify&& notify) noexcept
{
    const GrainCitadelOutput r = pool.process(id, grainCitadelPoolParameters(state, parameters), grainCitadelInputs(in));
    engine_modules_detail::write(out[0], 0, r.left);
    engine_modules_detail::write(out[1], 0, r.right);
    if (r.bankLoaded != 1)
        return;
    GrainRecall recall;
    recall.moduleId = id;
    recall.bankGeneration = bankGeneration;
    recall.oldTime = parameters[grainTimeParameter];
    recall.oldMode = parameters[grainModeParameter];
    recall.oldHold = parameters[grainHoldParameter];
    recall.newTime = static_cast<float>(r.loadedTime);
    recall.newMode = static_cast<float>(r.loadedMode);
    recall.newHold = 1.0f;
    parameters[grainTimeParameter] = recall.newTime;
    parameters[grainModeParameter] = recall.newMode;
    parameters[grainHoldParameter] = recall.newHold;
    notify(static_cast<const GrainRecall&>(recall)); // a full ring drops it; the parameters stay
}

// Types 91..96 against the power or the modulation effect pool; returns the display value.
template <class Pool>
float runStereoEffect(Pool& pool, ModuleType type, std::uint32_t id, const PortSignals& in, const ModuleParameters& p,
                      PortSignals& out) noexcept
{
    const std::array<float, 8> r = pool.process(type, id, p, stereoEffectInputs(type, in));
    const std::size_t count = stereoEffectOutputCount(type);
    for (std::size_t o = 0; o < count; ++o)
    {
        out[o].channelCount = 1;
        engine_modules_detail::write(out[o], 0, r[o]);
    }
    return stereoEffectDisplayValue(type, p);
}

// ---- RackEngine::processModule cases ----
void processSpectrumVoice(ModuleContext& x) noexcept;
void processResonantBody(ModuleContext& x) noexcept;
void processParticleLoom(ModuleContext& x) noexcept;
void processTidalFunction(ModuleContext& x) noexcept;
void processChanceGarden(ModuleContext& x) noexcept;
void processVectorFold(ModuleContext& x) noexcept;
void processGranularField(ModuleContext& x) noexcept;
void processGrainCitadel(ModuleContext& x) noexcept;
void prepareGrainCitadel(GrainCitadelState& state) noexcept; // RackEngine::prepare resets the pool's slot
void processPowerEffect(ModuleContext& x) noexcept;      // ECHO ATLAS, AETHER VAULT, TRIAD FURNACE
void processModulationEffect(ModuleContext& x) noexcept; // CHROME CURRENT, VELVET CHOIR, DRIFT ENSEMBLE

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
