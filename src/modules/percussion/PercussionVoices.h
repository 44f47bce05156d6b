// Percussion voices, one per polyphony channel: IMPACT VOICE (six synthesized drum models: swept
// tonal body plus filtered noise, accent, choke, drive), KINETIC SKIN (two coupled membranes with a
// noise exciter and a falling pitch bend) and ALLOY SWARM (phase-modulated inharmonic metal with a
// damping low-pass and a noise path). Triggers at 1 V; audio out in volts.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Results a voice keeps with the arguments they were worked out from, one per channel, so that an
// argument that stays costs no new exponential (see percussion::recall).
struct ChannelMemo
{
    std::array<float, 16> argument {};
    std::array<float, 16> result {};
};

// What every kept result depends on besides its argument: the sample rate, the channel count (a
// single channel works with libm, several with the lane forms) and the knobs a voice keeps values of.
struct MemoKey
{
    double sampleRate = 0.0; // 0 until the first sample
    std::uint32_t channels = 0;
    std::array<float, 2> knobs {};
};

// 2 to the power 0 in every channel: the pitch factor a voice starts with.
inline constexpr std::array<float, 16> unitFactors { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                     1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

struct ImpactVoiceState
{
    // Per channel: the phases, then the values the lanes read in place.
    std::array<double, 16> bodyPhase {};
    std::array<double, 16> secondPhase {};
    std::array<float, 16> bodyEnvelope {};
    std::array<float, 16> noiseEnvelope {};
    std::array<float, 16> previousTrigger {};
    std::array<float, 16> noiseLow {};          // one-pole low-pass of the noise
    std::array<float, 16> accent {};            // captured at the trigger
    std::array<float, 16> pitchInput {};        // tune / 12 + pitch input of the last sample
    std::array<float, 16> pitchFactor = unitFactors; // 2 to the power pitchInput
    std::array<std::uint32_t, 16> samples {};   // since the trigger while the voice sounds
    MemoKey key;
    float driveTanh = 1.0f;
    ChannelMemo decayScale, bodyDecay, noiseDecay, noiseFilter;
};
MORVA_MODULE_STATE(ImpactVoiceState);

struct SkinChannel
{
    double phaseA = 0.0;
    double phaseB = 0.0;
    std::uint32_t samples = 0;
    std::uint32_t endCounter = 0;
};

// What a voice works out from its sample rate and knobs, kept with its MemoKey.
struct VoiceConstants
{
    float driveTanh = 1.0f;
    float chokeDamping = 1.0f;
    float metalCoefficient = 0.0f; // ALLOY SWARM's damping low-pass
    std::uint32_t endLength = 1;
};

struct KineticSkinState
{
    std::array<SkinChannel, 16> channels {};
    // Per channel, read and written by the lanes in place: the membranes' amplitudes, the exciter level
    // and the exciter filter state.
    std::array<float, 16> amplitudeA {};
    std::array<float, 16> amplitudeB {};
    std::array<float, 16> exciter {};
    std::array<float, 16> exciterLow {};
    // Per channel, read four or sixteen at a time: the last trigger, and 1 while the voice sounds.
    std::array<float, 16> previousTrigger {};
    std::array<std::uint8_t, 16> active {};
    MemoKey key;
    VoiceConstants constants;
    std::uint8_t pulsing = 0; // 1: a channel below the count may have an end pulse running
    ChannelMemo decayScale, coupling, decayA, decayB, exciterDecay, exciterFilter;
};
MORVA_MODULE_STATE(KineticSkinState);

struct AlloyChannel
{
    double firstPhase = 0.0;
    double secondPhase = 0.0;
    float metalAmplitude = 0.0f;
    float noiseAmplitude = 0.0f;
    float previousTrigger = 0.0f;
    float metalLow = 0.0f;
    float noiseLow = 0.0f;
    std::uint32_t endCounter = 0;
    std::uint8_t active = 0;
};

struct AlloySwarmState
{
    std::array<AlloyChannel, 16> channels {};
    MemoKey key;
    VoiceConstants constants;
    ChannelMemo decayScale, metalDecay, noiseDecay, noiseFilter;
};
MORVA_MODULE_STATE(AlloySwarmState);

// One sample of one module (audio thread; no allocation, no lock), called by RackEngine::processModule.
void processImpactVoice(ModuleContext& context) noexcept;
void processKineticSkin(ModuleContext& context) noexcept;
void processAlloySwarm(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
