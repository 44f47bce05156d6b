// HARMONIC BASIN: a polyphonic additive oscillator of up to sixteen sine partials with main, odd
// and even sums and a sine sub one octave down.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/shared/HarmonicVoice.h"
#include "modules/shared/ModuleControls.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// The inputs but sync (their channel counts and values), the knob values' bits, the voice count and the sample
// rate that the voices' fields came from (none before `valid`): the fields hold while these stay the same.
struct HarmonicFieldSource
{
    // Input p's lane groups from p x the lanes of the voice count on.
    std::array<float, 6 * 16> inputs {};
    // Input p's channel count in bits 8p..8p+7.
    std::uint64_t channelCounts = 0;
    std::array<std::uint32_t, 9> knobs {};
    double sampleRate = 0.0;
    std::uint32_t voiceCount = 0;
    std::uint8_t valid = 0;
};

struct HarmonicBasinState
{
    // First, so that a state that starts a cache line has each voice's phases on two lines.
    std::array<HarmonicVoice, 16> voices {};
    HarmonicControls controls {};
    HarmonicSpectrumCache cache {};
    std::array<double, 16> subPhases {};
    // What each voice's sub phase steps by a sample, and WIDTH and FOLD limited, worked out with the voices' fields.
    std::array<double, 16> subSteps {};
    float width = 0.0f;
    float fold = 0.0f;
    std::array<float, 16> previousSync {};
    HarmonicFieldSource source {};
    HarmonicVoiceFields fields {};
};
MORVA_MODULE_STATE(HarmonicBasinState);

void processHarmonicBasin(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
