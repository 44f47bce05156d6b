// Record filling for the engine-backed types and the stereo effects, and their processModule cases.
#include "modules/engines/EngineModules.h"

#include "engine/RackEngine.h"
#include "modules/ModuleContext.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{
namespace
{

// Input values as the records take them: a non-finite value reads 0.
inline float finite(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }
inline float in0(const PortSignals& in, std::size_t port) noexcept { return finite(in[port].values[0]); }
inline std::uint8_t patched(const PortSignals& in, std::size_t port) noexcept { return in[port].connected == 1 ? 1 : 0; }
// The left value stands in for an unconnected right input.
inline float rightOrLeft(const PortSignals& in, std::size_t left, std::size_t right) noexcept
{
    return in[right].connected == 1 ? in0(in, right) : in0(in, left);
}

// SPECTRUM VOICE ports and parameters
enum : std::size_t { svPitch, svEngineCv, svFrequencyCv, svHarmonicsCv, svTimbreCv, svMorphCv, svTrigger, svLevelCv };
enum : std::size_t { svEngine, svCoarse, svFine, svHarmonics, svTimbre, svMorph, svFmAmount, svTimbreAmount,
                     svMorphAmount, svDecay, svColour, svLevel };
// RESONANT BODY
enum : std::size_t { rbAudio, rbPitch, rbFm, rbStrum, rbStructureCv, rbBrightnessCv, rbDampingCv, rbPositionCv };
enum : std::size_t { rbModel, rbPolyphony, rbCoarse, rbFine, rbStructure, rbBrightness, rbDamping, rbPosition,
                     rbFmAmount, rbInternalExciter, rbLevel };
// PARTICLE LOOM
enum : std::size_t { plLeft, plRight, plTimeCv, plSizeCv, plShapeCv, plPitchCv, plDensityCv, plFreeze };
enum : std::size_t { plMedia, plTime, plSize, plShape, plPitch, plDensity, plFeedback, plMix, plReverb,
                     plTimeSpread, plPitchSpread, plLevel };
// TIDAL FUNCTION
enum : std::size_t { tfTrigger, tfClock, tfPitch, tfSlopeCv, tfShapeCv, tfSmoothCv, tfShiftCv, tfLevelCv };
enum : std::size_t { tfMode, tfOutputMode, tfRange, tfRate, tfSlope, tfShape, tfSmoothness, tfShift, tfPitchAmount,
                     tfClockRatio, tfLevel };
// CHANCE GARDEN
enum : std::size_t { cgTClock, cgXClock, cgReset, cgRateCv, cgBiasCv, cgJitterCv, cgSpreadCv, cgStepsCv };
enum : std::size_t { cgModel, cgRange, cgRate, cgBias, cgJitter, cgPulseWidth, cgSpread, cgSteps, cgLoopRepeat,
                     cgLength, cgScale, cgLevel };
// VECTOR FOLD
enum : std::size_t { vfCarrier, vfModulator, vfAlgorithmCv, vfTimbreCv, vfPitch };
enum : std::size_t { vfAlgorithm, vfTimbre, vfCarrierDrive, vfModulatorDrive, vfCarrierShape, vfCoarse, vfFine,
                     vfLevel };
// GRANULAR FIELD
enum : std::size_t { gfLeft, gfRight, gfTrigger, gfFreeze, gfPositionCv, gfSizeCv, gfPitchCv, gfDensityCv };
enum : std::size_t { gfMode, gfPosition, gfSize, gfPitch, gfDensity, gfTexture, gfDryWet, gfSpread, gfFeedback,
                     gfReverb, gfFreezeParameter, gfQuality };
// GRAIN CITADEL inputs; the nine CV inputs follow from posiCv
enum : std::size_t { gcLeft, gcRight, gcInVca, gcOutVca, gcHold, gcTrigger, gcVOct, gcAux, gcPosiCv };

// Input counts of the six effects (the inputs a type has, in port order).
std::size_t stereoEffectInputCount(ModuleType type) noexcept
{
    switch (type)
    {
        case ModuleType::echoAtlas: return 8;
        case ModuleType::triadFurnace: return 6;
        default: return 7; // AETHER VAULT and the three modulation effects
    }
}

} // namespace

std::int32_t roundedSelector(float value, std::int32_t low, std::int32_t high) noexcept
{
    if (!std::isfinite(value))
        return low;
    const float limited = std::clamp(value, static_cast<float>(low) - 1.0f, static_cast<float>(high) + 1.0f);
    return std::clamp(roundSmall(limited), low, high);
}

std::size_t spectrumVoiceCount(const PortSignals& in) noexcept
{
    return std::clamp<std::size_t>(in[svPitch].channelCount, 1, SpectrumVoicePool::voicesPerSlot);
}

SpectrumVoiceControls spectrumVoiceControls(const PortSignals& in, const ModuleParameters& p, std::size_t voice) noexcept
{
    const auto at = [&](std::size_t port) { return finite(readChannel(in[port], voice)); };
    SpectrumVoiceControls c;
    c.note = at(svPitch) * 12.0f + 60.0f + p[svCoarse] + p[svFine];
    c.engine = p[svEngine];
    c.engineCv = at(svEngineCv) * 0.2f;
    c.fmCv = at(svFrequencyCv) * 0.2f;
    c.harmonics = p[svHarmonics];
    c.harmonicsCv = at(svHarmonicsCv) * 0.2f;
    c.timbre = p[svTimbre];
    c.timbreCv = at(svTimbreCv) * 0.2f;
    c.morph = p[svMorph];
    c.morphCv = at(svMorphCv) * 0.2f;
    c.fmAmount = p[svFmAmount];
    c.timbreAmount = p[svTimbreAmount];
    c.morphAmount = p[svMorphAmount];
    c.trigger = at(svTrigger) * 0.1f;
    c.levelCv = in[svLevelCv].connected == 1 ? std::clamp(at(svLevelCv) * 0.1f, 0.0f, 1.0f) : 1.0f;
    c.decay = p[svDecay];
    c.colour = p[svColour];
    c.level = spectrumVoiceLevel(p);
    c.enginePatched = patched(in, svEngineCv);
    c.fmPatched = patched(in, svFrequencyCv);
    c.harmonicsPatched = patched(in, svHarmonicsCv);
    c.timbrePatched = patched(in, svTimbreCv);
    c.morphPatched = patched(in, svMorphCv);
    c.triggerPatched = patched(in, svTrigger);
    c.levelPatched = patched(in, svLevelCv);
    return c;
}

float spectrumVoiceLevel(const ModuleParameters& p) noexcept
{
    return p[svLevel];
}

SpectrumVoiceControls spectrumVoiceControlsOf(const void* inputs, std::size_t voice) noexcept
{
    const auto& source = *static_cast<const EngineModuleInputs*>(inputs);
    return spectrumVoiceControls(source.in, source.parameters, voice);
}

ResonantBodySample resonantBodySample(const PortSignals& in, const ModuleParameters& p) noexcept
{
    return {in0(in, rbAudio), in0(in, rbStrum) * 0.1f, p[rbLevel]};
}

ResonantBodyControls resonantBodyControls(const PortSignals& in, const ModuleParameters& p) noexcept
{
    const ResonantBodySample s = resonantBodySample(in, p);
    ResonantBodyControls c;
    c.audio = s.audio;
    c.note = in0(in, rbPitch) * 12.0f + 60.0f + p[rbCoarse] + p[rbFine];
    c.fm = in0(in, rbFm);
    c.strum = s.strum;
    c.structure = p[rbStructure];
    c.structureCv = in0(in, rbStructureCv);
    c.brightness = p[rbBrightness];
    c.brightnessCv = in0(in, rbBrightnessCv);
    c.damping = p[rbDamping];
    c.dampingCv = in0(in, rbDampingCv);
    c.position = p[rbPosition];
    c.positionCv = in0(in, rbPositionCv);
    c.fmAmount = p[rbFmAmount];
    c.level = s.level;
    c.model = selectorOf(p[rbModel], 0, 5);
    c.polyphony = selectorOf(p[rbPolyphony], 1, 4);
    c.internalExciter = p[rbInternalExciter] >= 0.5f ? 1 : 0;
    return c;
}

ParticleLoomSample particleLoomSample(const PortSignals& in, const ModuleParameters& p) noexcept
{
    return {in0(in, plLeft), rightOrLeft(in, plLeft, plRight), in0(in, plFreeze) * 0.1f, p[plLevel]};
}

ParticleLoomControls particleLoomControls(const PortSignals& in, const ModuleParameters& p) noexcept
{
    const ParticleLoomSample s = particleLoomSample(in, p);
    ParticleLoomControls c;
    c.left = s.left;
    c.right = s.right;
    c.time = p[plTime];
    c.timeCv = in0(in, plTimeCv);
    c.size = p[plSize];
    c.sizeCv = in0(in, plSizeCv);
    c.shape = p[plShape];
    c.shapeCv = in0(in, plShapeCv);
    c.pitch = p[plPitch];
    c.pitchCv = in0(in, plPitchCv);
    c.density = p[plDensity];
    c.densityCv = in0(in, plDensityCv);
    c.feedback = p[plFeedback];
    c.mix = p[plMix];
    c.reverb = p[plReverb];
    c.timeSpread = p[plTimeSpread];
    c.pitchSpread = p[plPitchSpread];
    c.freeze = s.freeze;
    c.level = s.level;
    c.media = selectorOf(p[plMedia], 0, 3);
    c.timePatched = patched(in, plTimeCv);
    c.sizePatched = patched(in, plSizeCv);
    c.shapePatched = patched(in, plShapeCv);
    c.pitchPatched = patched(in, plPitchCv);
    return c;
}

TidalFunctionControls tidalFunctionControls(const PortSignals& in, const ModuleParameters& p) noexcept
{
    TidalFunctionControls c;
    c.trigger = in0(in, tfTrigger) * 0.1f;
    c.clock = in0(in, tfClock) * 0.1f;
    c.pitch = in0(in, tfPitch);
    c.slope = p[tfSlope];
    c.slopeCv = in0(in, tfSlopeCv);
    c.shape = p[tfShape];
    c.shapeCv = in0(in, tfShapeCv);
    c.smoothness = p[tfSmoothness];
    c.smoothCv = in0(in, tfSmoothCv);
    c.shift = p[tfShift];
    c.shiftCv = in0(in, tfShiftCv);
    c.rate = p[tfRate];
    c.pitchAmount = p[tfPitchAmount];
    c.level = p[tfLevel];
    c.levelCv = std::clamp(in0(in, tfLevelCv) * 0.1f, 0.0f, 1.0f); // connected or not
    c.mode = selectorOf(p[tfMode], 0, 2);
    c.outputMode = selectorOf(p[tfOutputMode], 0, 3);
    c.range = selectorOf(p[tfRange], -1, 2) > 0 ? 1 : 0;
    c.clockRatio = selectorOf(p[tfClockRatio], 0, 16);
    c.triggerPatched = patched(in, tfTrigger);
    c.clockPatched = patched(in, tfClock);
    c.levelPatched = patched(in, tfLevelCv);
    return c;
}

ChanceGardenControls chanceGardenControls(const PortSignals& in, const ModuleParameters& p) noexcept
{
    ChanceGardenControls c;
    c.tClock = in0(in, cgTClock) * 0.1f;
    c.xClock = in0(in, cgXClock) * 0.1f;
    c.reset = in0(in, cgReset) * 0.1f;
    c.rate = p[cgRate];
    c.rateCv = in0(in, cgRateCv);
    c.bias = p[cgBias];
    c.biasCv = in0(in, cgBiasCv);
    c.jitter = p[cgJitter];
    c.jitterCv = in0(in, cgJitterCv);
    c.pulseWidth = p[cgPulseWidth];
    c.spread = p[cgSpread];
    c.spreadCv = in0(in, cgSpreadCv);
    c.steps = p[cgSteps];
    c.stepsCv = in0(in, cgStepsCv);
    c.loopRepeat = p[cgLoopRepeat];
    c.level = p[cgLevel];
    c.length = selectorOf(p[cgLength], 1, 16);
    c.model = selectorOf(p[cgModel], 0, 6);
    c.range = selectorOf(p[cgRange], 0, 2);
    c.scale = selectorOf(p[cgScale], 0, 5);
    c.tClockPatched = patched(in, cgTClock);
    c.xClockPatched = patched(in, cgXClock);
    c.resetPatched = patched(in, cgReset);
    return c;
}

VectorFoldSample vectorFoldSample(const PortSignals& in, const ModuleParameters& p) noexcept
{
    return {in0(in, vfCarrier), in0(in, vfModulator), p[vfLevel]};
}

VectorFoldControls vectorFoldControls(const PortSignals& in, const ModuleParameters& p) noexcept
{
    const VectorFoldSample s = vectorFoldSample(in, p);
    VectorFoldControls c;
    c.carrier = s.carrier;
    c.modulator = s.modulator;
    c.algorithm = p[vfAlgorithm];
    c.algorithmCv = in0(in, vfAlgorithmCv);
    c.timbre = p[vfTimbre];
    c.timbreCv = in0(in, vfTimbreCv);
    c.carrierDrive = p[vfCarrierDrive];
    c.modulatorDrive = p[vfModulatorDrive];
    c.pitch = p[vfCoarse] + p[vfFine];
    c.pitchCv = in0(in, vfPitch);
    c.level = s.level;
    c.carrierShape = selectorOf(p[vfCarrierShape], 0, 3);
    return c;
}

GranularFieldSample granularFieldSample(const PortSignals& in, const ModuleParameters&) noexcept
{
    return {in0(in, gfLeft), rightOrLeft(in, gfLeft, gfRight), in0(in, gfTrigger)};
}

GranularFieldControls granularFieldControls(const PortSignals& in, const ModuleParameters& p) noexcept
{
    const GranularFieldSample s = granularFieldSample(in, p);
    GranularFieldControls c;
    c.left = s.left;
    c.right = s.right;
    c.position = p[gfPosition];
    c.positionCv = in0(in, gfPositionCv);
    c.size = p[gfSize];
    c.sizeCv = in0(in, gfSizeCv);
    c.pitch = p[gfPitch];
    c.pitchCv = in0(in, gfPitchCv);
    c.density = p[gfDensity];
    c.densityCv = in0(in, gfDensityCv);
    c.texture = p[gfTexture];
    c.dryWet = p[gfDryWet];
    c.spread = p[gfSpread];
    c.feedback = p[gfFeedback];
    c.reverb = p[gfReverb];
    c.freeze = std::max(p[gfFreezeParameter], in0(in, gfFreeze) * 0.2f);
    c.trigger = s.trigger;
    c.mode = selectorOf(p[gfMode], 0, 3);
    c.quality = selectorOf(p[gfQuality], 0, 3);
    c.outputGain = 1.0f;
    return c;
}

GrainCitadelInputs grainCitadelInputs(const PortSignals& in) noexcept
{
    GrainCitadelInputs c;
    c.left = in0(in, gcLeft);
    c.right = in0(in, gcRight); // passed even when unconnected
    c.inVca = in0(in, gcInVca);
    c.outVca = in0(in, gcOutVca);
    c.hold = in0(in, gcHold);
    c.trigger = in0(in, gcTrigger);
    c.vOct = in0(in, gcVOct);
    c.aux = in0(in, gcAux);
    c.rightPatched = patched(in, gcRight);
    c.auxPatched = patched(in, gcAux);
    for (std::size_t i = 0; i < c.cv.size(); ++i)
    {
        c.cv[i] = in0(in, gcPosiCv + i);
        c.patched[i] = patched(in, gcPosiCv + i);
    }
    return c;
}

PowerEffectInputs stereoEffectInputs(ModuleType type, const PortSignals& in) noexcept
{
    PowerEffectInputs c;
    const std::size_t count = stereoEffectInputCount(type);
    for (std::size_t i = 0; i < count; ++i)
        c.inputs[i] = in0(in, i);
    c.rightConnected = patched(in, 1);
    return c;
}

std::size_t stereoEffectOutputCount(ModuleType type) noexcept
{
    switch (type)
    {
        case ModuleType::echoAtlas: return 8;
        case ModuleType::aetherVault: return 4;
        default: return 5;
    }
}

float stereoEffectDisplayValue(ModuleType type, const ModuleParameters& p) noexcept
{
    switch (type)
    {
        case ModuleType::echoAtlas: return p[0] * 1000.0f; // time, ms
        case ModuleType::aetherVault: return p[2];         // decay, s
        case ModuleType::triadFurnace: return p[1];        // mid drive
        default: return p[0];                              // rate, Hz
    }
}

void processSpectrumVoice(ModuleContext& x) noexcept
{
    runSpectrumVoice(x.engine.pools().spectrumVoice, x.slot.moduleId, x.in, x.slot.parameters, x.out);
}

void processResonantBody(ModuleContext& x) noexcept
{
    runEnginePoolOnDemand<resonantBodyControls>(x.engine.pools().resonantBody, x.slot.moduleId,
                                                resonantBodySample(x.in, x.slot.parameters), x.in, x.slot.parameters,
                                                x.out);
}

void processParticleLoom(ModuleContext& x) noexcept
{
    runEnginePoolOnDemand<particleLoomControls>(x.engine.pools().particleLoom, x.slot.moduleId,
                                                particleLoomSample(x.in, x.slot.parameters), x.in, x.slot.parameters,
                                                x.out);
}

void processTidalFunction(ModuleContext& x) noexcept
{
    runEnginePool(x.engine.pools().tidalFunction, x.slot.moduleId, tidalFunctionControls(x.in, x.slot.parameters),
                  x.out);
}

void processChanceGarden(ModuleContext& x) noexcept
{
    runEnginePool(x.engine.pools().chanceGarden, x.slot.moduleId, chanceGardenControls(x.in, x.slot.parameters), x.out);
}

void processVectorFold(ModuleContext& x) noexcept
{
    runEnginePoolOnDemand<vectorFoldControls>(x.engine.pools().vectorFold, x.slot.moduleId,
                                              vectorFoldSample(x.in, x.slot.parameters), x.in, x.slot.parameters,
                                              x.out);
}

void processGranularField(ModuleContext& x) noexcept
{
    runEnginePoolOnDemand<granularFieldControls>(x.engine.pools().granularField, x.slot.moduleId,
                                                 granularFieldSample(x.in, x.slot.parameters), x.in,
                                                 x.slot.parameters, x.out);
}

ModuleParameters grainCitadelPoolParameters(GrainCitadelState& state, const ModuleParameters& parameters) noexcept
{
    ModuleParameters passed = parameters;
    for (std::size_t k = 0; k < grainActionParameters.size(); ++k)
    {
        const bool low = !(parameters[grainActionParameters[k]] >= 0.5f);
        if (state.primed != 1)
            state.live[k] = low ? 1 : 0;
        else if (low)
            state.live[k] = 1;
        if (state.live[k] != 1)
            passed[grainActionParameters[k]] = 0.0f;
    }
    state.primed = 1;
    return passed;
}

void prepareGrainCitadel(GrainCitadelState& state) noexcept
{
    state.primed = 0;
}

void processGrainCitadel(ModuleContext& x) noexcept
{
    RackEngine& engine = x.engine;
    runGrainCitadel(engine.grainCitadelPool(), x.slot.state<GrainCitadelState>(), x.slot.moduleId,
                    x.slot.grainBankGeneration, x.in, x.slot.parameters, x.out,
                    [&engine](const GrainRecall& recall) { return engine.pushGrainRecall(recall); });
}

void processPowerEffect(ModuleContext& x) noexcept
{
    const float display = runStereoEffect(x.engine.pools().powerEffect, x.slot.type, x.slot.moduleId, x.in,
                                          x.slot.parameters, x.out);
    x.engine.setDisplayValue(x.slotIndex, display);
}

void processModulationEffect(ModuleContext& x) noexcept
{
    const float display = runStereoEffect(x.engine.pools().modulationEffect, x.slot.type, x.slot.moduleId, x.in,
                                          x.slot.parameters, x.out);
    x.engine.setDisplayValue(x.slotIndex, display);
}

} // namespace kelto::morva
