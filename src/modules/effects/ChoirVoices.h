// VELVET CHOIR's eight voices (two channels of four) for one sample, in lanes: the fades of the voices
// switched on and off (10 ms, at once on the first sample), the sine LFO of each voice turned from the
// LFO's own sine and cosine by its offset's, the wander likewise, the delays in samples smoothed over
// 2 ms, then each channel's four wet taps (4-point Lagrange, linear below 2 samples) and feedback taps
// (linear) at once in float lanes, summed with the voices' weights.
#pragma once

#include "modules/effects/ModulationVoices.h"

#include <array>

namespace kelto::morva::detail
{

struct ChoirVoiceSettings
{
    double baseMs = 0.0;
    double effectiveMs = 0.0;
    double wander = 0.0;
    double sampleRate = 44100.0;
    float spread = 0.0f;
    int enabledVoices = 1;
};

// What the voices of one sample give each channel (any of the three types).
struct VoiceSums
{
    std::array<double, 2> wet{};
    std::array<double, 2> feedback{};
    float wave = 0.0f; // the LFO's own wave at its phase, rounded to float
};

// Advances the voice gains and smoothed delays of st; reads the slot's lines, which must be sized. Audio thread.
VoiceSums runChoirVoices(ModulationState& st, const std::array<EffectRing, 2>& lines,
                              const ChoirVoiceSettings& s) noexcept;

} // namespace kelto::morva::detail
