// Record filling for the engine-backed types and the stereo effects, and their processModule cases.
#include "modules/engines/EngineModules.h"

#include "dsp/OscillatorMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/ModuleContext.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{
namespace
{

// Input values as the records take them: a non-finite value reads 0.
inline float in0(const PortSignals& in, std::size_t port) noexcept { return osc::finite(in[port].values[0]); }
// Only a flag of exactly 1 counts as connected, so the records always hold 0 or 1.
inline std::uint8_t patched(const PortSignals& in, std::size_t port) noexcept { return in[port].connected == 1 ? 1 : 0; }
// The left value stands in for an unconnected right input.
inline float rightOrLeft(const PortSignals& in, std::size_t left, std::size_t right) noexcept
{
    // The choice follows the connected flag alone: a connected right input carrying a non-finite
    // value reads 0 and does not fall back to the left.
    return in[right].connected == 1 ? in0(in, right) : in0(in, left);
}

using Quad = fast::QuadLanes;
using QuadInts = xsimd::batch<std::int32_t, Quad::arch_type>;

// in0 of four inputs as lanes, stored to `to`; the same lanes times 0.1 (a gate input's scale) to `tenth`.
inline void firstValues(const PortSignals& in, const std::array<std::size_t, 4>& ports, float* to, float* tenth) noexcept
{
    // Lane order is the order of `ports`, and callers index the stored arrays by it, so reordering
    // a port list means changing the reads below it too.
    const Quad v { in[ports[0]].values[0], in[ports[1]].values[0], in[ports[2]].values[0], in[ports[3]].values[0] };
    // A finite lane minus itself is 0, while an infinity or NaN gives NaN, which compares false,
    // so that lane becomes 0. This relies on IEEE arithmetic: a build that assumes finite maths
    // could fold the test away.
    const Quad finite = xsimd::select(v - v == Quad(0.0f), v, Quad(0.0f));
    finite.store_unaligned(to);
    // Callers without gate inputs among their four ports pass nullptr here.
    if (tenth != nullptr)
        (finite * Quad(0.1f)).store_unaligned(tenth);
}

// selectorOf of four values side by side, lane by lane: limited to limitLow..limitHigh (the range
// widened by one), rounded halves away from zero, limited to low..high, stored to `to`. A non-finite
// value reads 0, which gives low as selectorOf does while every low is 0 or more.
inline void selectorLanes(const Quad& values, const Quad& limitLow, const Quad& limitHigh, const Quad& low, const Quad& high,
                          std::int32_t* to) noexcept
{
    // Non-finite lanes have to go before the min and max below, whose result for a NaN depends on
    // operand order.
    const Quad finite = xsimd::select(values - values == Quad(0.0f), values, Quad(0.0f));
    // Limiting first keeps huge values within what the integer conversion can hold. With a range
    // of 0..16, a value of 1e12 becomes 17 here and 16 at the end.
    const Quad limited = xsimd::min(xsimd::max(finite, limitLow), limitHigh);
    // The conversion truncates towards zero, so the remainder keeps the value's sign. 2.5 gives
    // whole 2 and remainder 0.5, hence 3; -0.5 gives whole 0 and remainder -0.5, hence -1, which
    // the final limit lifts to a low of 0.
    const QuadInts whole = xsimd::to_int(limited);
    const Quad remainder = limited - xsimd::to_float(whole);
    // Halves are tested explicitly because the usual round-to-nearest mode sends ties to the even
    // number, which would turn 2.5 into 2 and disagree with selectorOf.
    const QuadInts up = xsimd::select(xsimd::bool_cast(remainder >= Quad(0.5f)), QuadInts(1), QuadInts(0));
    const QuadInts down = xsimd::select(xsimd::bool_cast(remainder <= Quad(-0.5f)), QuadInts(1), QuadInts(0));
    const Quad rounded = xsimd::to_float(whole + up - down);
    xsimd::to_int(xsimd::min(xsimd::max(rounded, low), high)).store_unaligned(to);
}

// SPECTRUM VOICE ports and parameters
enum : std::size_t { svPitch, svEngineCv, svFrequencyCv, svHarmonicsCv, svTimbreCv, svMorphCv, svTrigger, svLevelCv };
// Parameter positions count from 0 separately from the input ports above: svLevelCv is input 7
// while svLevel is parameter 11. Inserting or moving a name shifts every later index.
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
// The enums here are unscoped, so a port and a parameter cannot share a name; hence
// gfFreezeParameter (parameter 10) beside the input gfFreeze (port 3).
enum : std::size_t { gfMode, gfPosition, gfSize, gfPitch, gfDensity, gfTexture, gfDryWet, gfSpread, gfFeedback,
                     gfReverb, gfFreezeParameter, gfQuality };
// GRAIN CITADEL inputs; the nine CV inputs follow from posiCv
enum : std::size_t { gcLeft, gcRight, gcInVca, gcOutVca, gcHold, gcTrigger, gcVOct, gcAux, gcPosiCv };

// Input counts of the six effects (the inputs a type has, in port order).
std::size_t stereoEffectInputCount(ModuleType type) noexcept
{
    // A type without its own case gets 7, so an effect with fewer or more inputs needs a case
    // here.
    switch (type)
    {
        case ModuleType::echoAtlas: return 8;
        case ModuleType::triadFurnace: return 6;
        default: return 7; // AETHER VAULT and the three modulation effects
    }
}

} // namespace

// Slow path of selectorOf, reached for fractional, out-of-range and non-finite values. With a
// range of 0..5, 2.5 gives 3 and 1000 gives 5.
std::int32_t roundedSelector(float value, std::int32_t low, std::int32_t high) noexcept
{
    // Both infinities give low as well, so positive infinity does not select the highest choice. A
    // NaN would pass through std::clamp unchanged, so it has to be caught before the rounding.
    if (!std::isfinite(value))
        return low;
    // The extra one on each side keeps the number small for roundSmall and still lets the last
    // clamp decide the ends: for 0..5, 1000 is limited to 6 and then to 5.
    const float limited = std::clamp(value, static_cast<float>(low) - 1.0f, static_cast<float>(high) + 1.0f);
    return std::clamp(roundSmall(limited), low, high);
}

// A pitch input reporting zero channels still gives one voice, and the count never exceeds the
// voices a pool slot has. runSpectrumVoice also uses it as the channel count of both outputs, so
// sound and channel count agree.
std::size_t spectrumVoiceCount(const PortSignals& in) noexcept
{
    return std::clamp<std::size_t>(in[svPitch].channelCount, 1, SpectrumVoicePool::voicesPerSlot);
}

// Builds the record of one voice: inputs are read at that voice's channel through readChannel,
// while the parameters are shared by all voices.
SpectrumVoiceControls spectrumVoiceControls(const PortSignals& in, const ModuleParameters& p, std::size_t voice) noexcept
{
    const auto at = [&](std::size_t port) { return osc::finite(readChannel(in[port], voice)); };
    SpectrumVoiceControls c;
    // One volt is one octave, or 12 semitones, around note 60. With coarse and fine at 0, 0 V
    // gives 60, 1 V gives 72 and 0.5 V gives 66.
    c.note = at(svPitch) * 12.0f + 60.0f + p[svCoarse] + p[svFine];
    c.engine = p[svEngine];
    // Modulation inputs are scaled so that 5 V becomes 1.0; they are not limited here, so 10 V
    // becomes 2.0.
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
    // Gate scale: 10 V becomes 1.0.
    c.trigger = at(svTrigger) * 0.1f;
    // An unconnected level input counts as fully open, since reading it as 0 V would mute the
    // voice. When connected, 5 V gives 0.5, -3 V gives 0 and 12 V gives 1.
    c.levelCv = in[svLevelCv].connected == 1 ? std::clamp(at(svLevelCv) * 0.1f, 0.0f, 1.0f) : 1.0f;
    c.decay = p[svDecay];
    c.colour = p[svColour];
    c.level = spectrumVoiceLevel(p);
    // The flags describe the port and not the channel, so every voice of a sample gets the same
    // ones. They tell a connected input resting at 0 V from one with no cable.
    c.enginePatched = patched(in, svEngineCv);
    c.fmPatched = patched(in, svFrequencyCv);
    c.harmonicsPatched = patched(in, svHarmonicsCv);
    c.timbrePatched = patched(in, svTimbreCv);
    c.morphPatched = patched(in, svMorphCv);
    c.triggerPatched = patched(in, svTrigger);
    c.levelPatched = patched(in, svLevelCv);
    return c;
}

// Kept apart from the full record because runSpectrumVoice passes the level with every sample;
// spectrumVoiceControls calls it too, so the two values cannot drift apart.
float spectrumVoiceLevel(const ModuleParameters& p) noexcept
{
    return p[svLevel];
}

// The cast is unchecked: `inputs` must point to an EngineModuleInputs. That object holds
// references and lives on the stack of runSpectrumVoice, so the call has to happen before that
// function returns.
SpectrumVoiceControls spectrumVoiceControlsOf(const void* inputs, std::size_t voice) noexcept
{
    const auto& source = *static_cast<const EngineModuleInputs*>(inputs);
    return spectrumVoiceControls(source.in, source.parameters, voice);
}

// The values are in the field order of the sample record: audio in volts, strum with 10 V as 1.0,
// then level.
ResonantBodySample resonantBodySample(const PortSignals& in, const ModuleParameters& p) noexcept
{
    return {in0(in, rbAudio), in0(in, rbStrum) * 0.1f, p[rbLevel]};
}

// Starts from resonantBodySample so that audio, strum and level match the per-sample values
// exactly. The modulation inputs go in as plain volts, unlike those of SPECTRUM VOICE, which are
// scaled by 0.2.
ResonantBodyControls resonantBodyControls(const PortSignals& in, const ModuleParameters& p) noexcept
{
    const ResonantBodySample s = resonantBodySample(in, p);
    ResonantBodyControls c;
    c.audio = s.audio;
    // Same volt-per-octave rule as SPECTRUM VOICE: -1 V with both tuning parameters at 0 gives
    // note 48.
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
    // The lowest choice is 1, so a non-finite parameter gives a polyphony of 1 and never 0.
    c.polyphony = selectorOf(p[rbPolyphony], 1, 4);
    // A NaN fails the comparison and gives 0.
    c.internalExciter = p[rbInternalExciter] >= 0.5f ? 1 : 0;
    return c;
}

// With only the left input connected, both sides carry the left signal. The freeze input is scaled
// so that 10 V becomes 1.0.
ParticleLoomSample particleLoomSample(const PortSignals& in, const ModuleParameters& p) noexcept
{
    return {in0(in, plLeft), rightOrLeft(in, plLeft, plRight), in0(in, plFreeze) * 0.1f, p[plLevel]};
}

// Runs only when the pool asks for it through the source that runEnginePoolOnDemand passes, so
// nothing here may be relied on to happen on every sample.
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
    // Four of the modulation inputs pass a connected flag along with their volts; density passes
    // its volts only.
    c.timePatched = patched(in, plTimeCv);
    c.sizePatched = patched(in, plSizeCv);
    c.shapePatched = patched(in, plShapeCv);
    c.pitchPatched = patched(in, plPitchCv);
    return c;
}

// Built in full on every sample, since processTidalFunction goes through runEnginePool; this is
// why the inputs and selectors are handled four at a time.
TidalFunctionControls tidalFunctionControls(const PortSignals& in, const ModuleParameters& p) noexcept
{
    float a[4], b[4], tenth[4];
    // The first three lanes are read back from `tenth`, with 10 V as 1.0, and the pitch lane from
    // `a` in plain volts.
    firstValues(in, { tfTrigger, tfClock, tfLevelCv, tfPitch }, a, tenth);
    firstValues(in, { tfSlopeCv, tfShapeCv, tfSmoothCv, tfShiftCv }, b, nullptr);
    TidalFunctionControls c;
    c.trigger = tenth[0];
    c.clock = tenth[1];
    c.pitch = a[3];
    c.slope = p[tfSlope];
    c.slopeCv = b[0];
    c.shape = p[tfShape];
    c.shapeCv = b[1];
    c.smoothness = p[tfSmoothness];
    c.smoothCv = b[2];
    c.shift = p[tfShift];
    c.shiftCv = b[3];
    c.rate = p[tfRate];
    c.pitchAmount = p[tfPitchAmount];
    c.level = p[tfLevel];
    // 5 V gives 0.5 and 12 V gives 1. An unconnected input is not replaced by 1 as in SPECTRUM
    // VOICE; levelPatched carries that difference.
    c.levelCv = std::clamp(tenth[2], 0.0f, 1.0f); // connected or not
    // mode 0..2, output mode 0..3, range (1 when -1..2 rounds above 0), clock ratio 0..16
    std::int32_t selectors[4];
    // Lane order has to match in all five vectors and in the reads of `selectors` below. In the
    // range lane a parameter of 2 is held at 1 and -1 is lifted to 0; in the clock ratio lane 16.4
    // rounds to 16.
    selectorLanes(Quad { p[tfMode], p[tfOutputMode], p[tfRange], p[tfClockRatio] }, Quad { -1.0f, -1.0f, -2.0f, -1.0f },
                  Quad { 3.0f, 4.0f, 3.0f, 17.0f }, Quad(0.0f), Quad { 2.0f, 3.0f, 1.0f, 16.0f }, selectors);
    c.mode = selectors[0];
    c.outputMode = selectors[1];
    c.range = selectors[2];
    c.clockRatio = selectors[3];
    c.triggerPatched = patched(in, tfTrigger);
    c.clockPatched = patched(in, tfClock);
    c.levelPatched = patched(in, tfLevelCv);
    return c;
}

// Like TIDAL FUNCTION, this record is built in full on every sample.
ChanceGardenControls chanceGardenControls(const PortSignals& in, const ModuleParameters& p) noexcept
{
    float a[4], b[4], tenth[4];
    // The two clocks and the reset are read from `tenth` as gates, and the rate input from `a` in
    // volts.
    firstValues(in, { cgTClock, cgXClock, cgReset, cgRateCv }, a, tenth);
    firstValues(in, { cgBiasCv, cgJitterCv, cgSpreadCv, cgStepsCv }, b, nullptr);
    ChanceGardenControls c;
    c.tClock = tenth[0];
    c.xClock = tenth[1];
    c.reset = tenth[2];
    c.rate = p[cgRate];
    c.rateCv = a[3];
    c.bias = p[cgBias];
    c.biasCv = b[0];
    c.jitter = p[cgJitter];
    c.jitterCv = b[1];
    c.pulseWidth = p[cgPulseWidth];
    c.spread = p[cgSpread];
    c.spreadCv = b[2];
    c.steps = p[cgSteps];
    c.stepsCv = b[3];
    c.loopRepeat = p[cgLoopRepeat];
    c.level = p[cgLevel];
    // length 1..16, model 0..6, range 0..2, scale 0..5
    std::int32_t selectors[4];
    // Length sits in the first lane and is the only one starting at 1, so its lower pre-limit is
    // 0: a length of 0 or a non-finite one gives 1, and 8.5 gives 9.
    selectorLanes(Quad { p[cgLength], p[cgModel], p[cgRange], p[cgScale] }, Quad { 0.0f, -1.0f, -1.0f, -1.0f },
                  Quad { 17.0f, 7.0f, 3.0f, 6.0f }, Quad { 1.0f, 0.0f, 0.0f, 0.0f }, Quad { 16.0f, 6.0f, 2.0f, 5.0f }, selectors);
    c.length = selectors[0];
    c.model = selectors[1];
    c.range = selectors[2];
    c.scale = selectors[3];
    c.tClockPatched = patched(in, cgTClock);
    c.xClockPatched = patched(in, cgXClock);
    c.resetPatched = patched(in, cgReset);
    return c;
}

VectorFoldSample vectorFoldSample(const PortSignals& in, const ModuleParameters& p) noexcept
{
    return {in0(in, vfCarrier), in0(in, vfModulator), p[vfLevel]};
}

// Takes carrier, modulator and level from vectorFoldSample, so a block's record agrees with the
// per-sample values.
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
    // Only the tuning offset is summed here, without the note 60 base of the other pitched
    // records; the pitch input stays separate and in volts.
    c.pitch = p[vfCoarse] + p[vfFine];
    c.pitchCv = in0(in, vfPitch);
    c.level = s.level;
    c.carrierShape = selectorOf(p[vfCarrierShape], 0, 3);
    return c;
}

// The parameters are unnamed because no per-sample value depends on them; the argument keeps the
// signature in line with the other sample functions. The trigger stays in volts, without the gate
// scale used elsewhere.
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
    // The stronger of knob and input wins: 5 V counts as 1.0 and 2.5 V as 0.5. A low or negative
    // voltage cannot release a freeze set by the parameter.
    c.freeze = std::max(p[gfFreezeParameter], in0(in, gfFreeze) * 0.2f);
    c.trigger = s.trigger;
    c.mode = selectorOf(p[gfMode], 0, 3);
    c.quality = selectorOf(p[gfQuality], 0, 3);
    // This type has no level parameter, so its gain is fixed at unity.
    c.outputGain = 1.0f;
    return c;
}

// All values go in as volts without scaling. The right input is not replaced by the left as in the
// other stereo records; rightPatched is passed beside it instead.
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
    // The modulation inputs must stay contiguous and last in port order: element 0 reads port 8
    // and element 8 reads port 16.
    for (std::size_t i = 0; i < c.cv.size(); ++i)
    {
        c.cv[i] = in0(in, gcPosiCv + i);
        c.patched[i] = patched(in, gcPosiCv + i);
    }
    return c;
}

// Only the ports the type has are read; entries beyond that count keep the record's own defaults.
// For TRIAD FURNACE that means ports 0..5 are filled.
PowerEffectInputs stereoEffectInputs(ModuleType type, const PortSignals& in) noexcept
{
    PowerEffectInputs c;
    const std::size_t count = stereoEffectInputCount(type);
    for (std::size_t i = 0; i < count; ++i)
        c.inputs[i] = in0(in, i);
    // Port 1 is taken as the right input for all six effects.
    c.rightConnected = patched(in, 1);
    return c;
}

// runStereoEffect indexes the pool's result array of 8 values with this count and has no bound
// check, so no case may return more than 8.
std::size_t stereoEffectOutputCount(ModuleType type) noexcept
{
    switch (type)
    {
        case ModuleType::echoAtlas: return 8;
        case ModuleType::aetherVault: return 4;
        default: return 5;
    }
}

// Works from the stored parameters alone, so the reading does not follow modulation inputs.
float stereoEffectDisplayValue(ModuleType type, const ModuleParameters& p) noexcept
{
    switch (type)
    {
        // The parameter is in seconds: 0.35 shows as 350.
        case ModuleType::echoAtlas: return p[0] * 1000.0f; // time, ms
        case ModuleType::aetherVault: return p[2];         // decay, s
        case ModuleType::triadFurnace: return p[1];        // mid drive
        default: return p[0];                              // rate, Hz
    }
}

// The pool is called once per voice, and each call gets a source from which the full controls can
// be built on request.
void processSpectrumVoice(ModuleContext& x) noexcept
{
    runSpectrumVoice(x.engine.pools().spectrumVoice, x.slot.moduleId, x.in, x.slot.parameters, x.out);
}

// The three per-sample values are computed on every call, while the rest of the record is built
// only if the engine renders a block. That source refers to a local of the template, so it is
// valid only until the pool call returns.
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

// No on-demand source here: the complete record goes to the pool with every sample.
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

// The signals and the trigger go in on every sample; mode, quality, freeze and the remaining
// controls are taken when a block is rendered.
void processGranularField(ModuleContext& x) noexcept
{
    runEnginePoolOnDemand<granularFieldControls>(x.engine.pools().granularField, x.slot.moduleId,
                                                 granularFieldSample(x.in, x.slot.parameters), x.in,
                                                 x.slot.parameters, x.out);
}

// Returns a changed copy and leaves the module's stored parameters alone. Example: a button stored
// as 1 is passed as 0 on the first sample and while it stays at 1; once it reads 0 it becomes
// live, and the next 1 reaches the pool as a rise.
ModuleParameters grainCitadelPoolParameters(GrainCitadelState& state, const ModuleParameters& parameters) noexcept
{
    ModuleParameters passed = parameters;
    for (std::size_t k = 0; k < grainActionParameters.size(); ++k)
    {
        // Written as a negated comparison so that a NaN counts as low.
        const bool low = !(parameters[grainActionParameters[k]] >= 0.5f);
        // The first sample sets the flag either way, which overwrites whatever was left from
        // before a prepare. Later samples can only turn it on, so a live button stays live while
        // held.
        if (state.primed != 1)
            state.live[k] = low ? 1 : 0;
        else if (low)
            state.live[k] = 1;
        // Runs after the flag update, so a button becomes live on the same sample in which it is
        // first seen low.
        if (state.live[k] != 1)
            passed[grainActionParameters[k]] = 0.0f;
    }
    // Set after the loop because all four buttons have to take the first-sample branch; setting it
    // inside would leave the later ones with old flags.
    state.primed = 1;
    return passed;
}

// Clearing this one flag is enough, because the next sample then rewrites every entry of `live`.
void prepareGrainCitadel(GrainCitadelState& state) noexcept
{
    state.primed = 0;
}

// The slot's parameters are passed as modifiable: when the pool reports a loaded bank, time, mode
// and hold are overwritten in the slot itself, and the recall notice carries the old and new
// values.
void processGrainCitadel(ModuleContext& x) noexcept
{
    RackEngine& engine = x.engine;
    // The callback captures the engine by reference and is used only during this call. Its result
    // says whether the ring took the notice; the parameter changes stand even when it did not.
    runGrainCitadel(engine.grainCitadelPool(), x.slot.state<GrainCitadelState>(), x.slot.moduleId,
                    x.slot.grainBankGeneration, x.in, x.slot.parameters, x.out,
                    [&engine](const GrainRecall& recall) { return engine.pushGrainRecall(recall); });
}

// The outputs are written inside the template, which then returns the reading shown for this slot.
void processPowerEffect(ModuleContext& x) noexcept
{
    const float display = runStereoEffect(x.engine.pools().powerEffect, x.slot.type, x.slot.moduleId, x.in,
                                          x.slot.parameters, x.out);
    x.engine.setDisplayValue(x.slotIndex, display);
}

// Same path as processPowerEffect with the other pool; the module type passed along selects the
// input count, output count and reading.
void processModulationEffect(ModuleContext& x) noexcept
{
    const float display = runStereoEffect(x.engine.pools().modulationEffect, x.slot.type, x.slot.moduleId, x.in,
                                          x.slot.parameters, x.out);
    x.engine.setDisplayValue(x.slotIndex, display);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
