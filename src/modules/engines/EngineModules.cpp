// Record filling for the engine-backed types and the stereo effects, and their processModule cases.
#include "modules/engines/EngineModules.h"

#include "engine/RackEngine.h"
#include "modules/ModuleContext.h"

#include <emmintrin.h>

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

// in0 of four inputs as lanes.
inline __m128 firstValues(const PortSignals& in, std::size_t a, std::size_t b, std::size_t c, std::size_t d) noexcept
{
    const __m128 v = _mm_setr_ps(in[a].values[0], in[b].values[0], in[c].values[0], in[d].values[0]);
    return _mm_and_ps(v, _mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps()));
}

// selectorOf of four values side by side, lane by lane: limited to limitLow..limitHigh (the range
// widened by one), rounded halves away from zero, limited to low..high. A non-finite value reads 0,
// which gives low as selectorOf does while every low is 0 or more.
inline __m128i selectorLanes(__m128 values, __m128 limitLow, __m128 limitHigh, __m128 low, __m128 high) noexcept
{
    const __m128 finite = _mm_and_ps(values, _mm_cmpeq_ps(_mm_sub_ps(values, values), _mm_setzero_ps()));
    const __m128 limited = _mm_min_ps(_mm_max_ps(finite, limitLow), limitHigh);
    const __m128i whole = _mm_cvttps_epi32(limited);
    const __m128 remainder = _mm_sub_ps(limited, _mm_cvtepi32_ps(whole));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(remainder, _mm_set1_ps(0.5f)));
    const __m128i down = _mm_castps_si128(_mm_cmple_ps(remainder, _mm_set1_ps(-0.5f)));
    const __m128 rounded = _mm_cvtepi32_ps(_mm_add_epi32(_mm_sub_epi32(whole, up), down));
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(rounded, low), high));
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
    const __m128 a = firstValues(in, tfTrigger, tfClock, tfLevelCv, tfPitch);
    const __m128 b = firstValues(in, tfSlopeCv, tfShapeCv, tfSmoothCv, tfShiftCv);
    const __m128 tenth = _mm_mul_ps(a, _mm_set1_ps(0.1f)); // trigger, clock and level scaled
    const __m128 knobs = _mm_loadu_ps(&p[tfSlope]);        // slope, shape, smoothness, shift
    TidalFunctionControls c;
    float* f = &c.trigger;
    // trigger, clock, pitch, slope | slope CV, shape, shape CV, smoothness | smooth CV, shift, shift CV, rate
    _mm_storeu_ps(f, _mm_shuffle_ps(tenth, _mm_shuffle_ps(a, knobs, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(f + 4, _mm_unpacklo_ps(b, _mm_loadu_ps(&p[tfShape])));
    _mm_storeu_ps(f + 8, _mm_unpackhi_ps(b, _mm_unpackhi_ps(knobs, _mm_loadu_ps(&p[0]))));
    c.pitchAmount = p[tfPitchAmount];
    c.level = p[tfLevel];
    c.levelCv = std::clamp(_mm_cvtss_f32(_mm_movehl_ps(tenth, tenth)), 0.0f, 1.0f); // connected or not
    // mode 0..2, output mode 0..3, range (1 when -1..2 rounds above 0), clock ratio 0..16
    const __m128i selectors =
        selectorLanes(_mm_setr_ps(p[tfMode], p[tfOutputMode], p[tfRange], p[tfClockRatio]),
                      _mm_setr_ps(-1.0f, -1.0f, -2.0f, -1.0f), _mm_setr_ps(3.0f, 4.0f, 3.0f, 17.0f),
                      _mm_setr_ps(0.0f, 0.0f, 0.0f, 0.0f), _mm_setr_ps(2.0f, 3.0f, 1.0f, 16.0f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&c.mode), selectors);
    c.triggerPatched = patched(in, tfTrigger);
    c.clockPatched = patched(in, tfClock);
    c.levelPatched = patched(in, tfLevelCv);
    return c;
}

ChanceGardenControls chanceGardenControls(const PortSignals& in, const ModuleParameters& p) noexcept
{
    const __m128 a = firstValues(in, cgTClock, cgXClock, cgReset, cgRateCv);
    const __m128 b = firstValues(in, cgBiasCv, cgJitterCv, cgSpreadCv, cgStepsCv);
    const __m128 tenth = _mm_mul_ps(a, _mm_set1_ps(0.1f)); // the three gate inputs scaled
    const __m128 fromRate = _mm_loadu_ps(&p[cgRate]);      // rate, bias, jitter, pulse width
    const __m128 fromJitter = _mm_loadu_ps(&p[cgJitter]);  // jitter, pulse width, spread, steps
    const __m128 rateCvBias = _mm_unpackhi_ps(a, _mm_loadu_ps(&p[0]));  // in lanes 2 and 3
    const __m128 biasCvOn = _mm_unpacklo_ps(b, fromJitter);             // bias CV, jitter, jitter CV, pulse width
    const __m128 spreadOn = _mm_unpackhi_ps(fromJitter, b);             // spread, its CV, steps, its CV
    ChanceGardenControls c;
    float* f = &c.tClock;
    // T clock, X clock, reset, rate | rate CV, bias, bias CV, jitter | jitter CV, pulse width, spread,
    // spread CV | steps, steps CV, loop repeat, level
    _mm_storeu_ps(f, _mm_shuffle_ps(tenth, _mm_shuffle_ps(tenth, fromRate, _MM_SHUFFLE(0, 0, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(f + 4, _mm_shuffle_ps(rateCvBias, biasCvOn, _MM_SHUFFLE(1, 0, 3, 2)));
    _mm_storeu_ps(f + 8, _mm_shuffle_ps(biasCvOn, spreadOn, _MM_SHUFFLE(1, 0, 3, 2)));
    _mm_storeu_ps(f + 12, _mm_shuffle_ps(spreadOn, _mm_loadu_ps(&p[cgLoopRepeat]), _MM_SHUFFLE(3, 0, 3, 2)));
    // length 1..16, model 0..6, range 0..2, scale 0..5
    const __m128i selectors =
        selectorLanes(_mm_setr_ps(p[cgLength], p[cgModel], p[cgRange], p[cgScale]),
                      _mm_setr_ps(0.0f, -1.0f, -1.0f, -1.0f), _mm_setr_ps(17.0f, 7.0f, 3.0f, 6.0f),
                      _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f), _mm_setr_ps(16.0f, 6.0f, 2.0f, 5.0f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&c.length), selectors);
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
