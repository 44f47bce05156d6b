// GRANULAR FIELD pool: 2 slots, each a grain-field adapter (granular, time-stretch, looping
// delay and spectral processor at 32 kHz behind the resampling frame).
#pragma once

#include "engines/EnginePool.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

// Controls of one host sample (GRANULAR FIELD fills it from its jacks and knobs; GRAIN
// CITADEL builds it from its own front end).
struct GranularFieldControls
{
    float left = 0.0f;        // volts
    float right = 0.0f;       // RIGHT when connected, else LEFT
    float position = 0.0f;
    float positionCv = 0.0f;  // volts
    float size = 0.0f;
    float sizeCv = 0.0f;      // volts
    float pitch = 0.0f;       // semitones, -48..48
    float pitchCv = 0.0f;     // volts, 1 V per octave
    float density = 0.0f;
    float densityCv = 0.0f;   // volts
    float texture = 0.0f;
    float dryWet = 0.0f;
    float spread = 0.0f;
    float feedback = 0.0f;
    float reverb = 0.0f;
    float freeze = 0.0f;      // larger of the knob and the input x 0.2
    float trigger = 0.0f;     // volts
    std::int32_t mode = 0;    // 0..3, playback mode
    std::int32_t quality = 0; // 0..3: bit 0 mono, bit 1 8-bit at half rate
    float outputGain = 1.0f;
};
static_assert(offsetof(GranularFieldControls, mode) == 17 * sizeof(float), "17 floats, mode, quality, output gain");
static_assert(offsetof(GranularFieldControls, outputGain) == 19 * sizeof(float));

// What GRANULAR FIELD reads on every host sample; the rest of its controls only for a block.
struct GranularFieldSample
{
    float left = 0.0f;    // volts
    float right = 0.0f;   // volts
    float trigger = 0.0f; // volts
};

class GranularFieldPool : public detail::PoolFrame<GranularFieldPool>
{
public:
    static constexpr std::size_t slotCount = 2;

    // Left and right in volts, unscaled; zeros for an unbound id.
    std::array<float, 2> process(std::uint32_t moduleId, const GranularFieldControls& controls);
    // The same, with the controls of this sample built by `source` only when a block is rendered.
    std::array<float, 2> process(std::uint32_t moduleId, const GranularFieldSample& sample,
                                 const ControlSource<GranularFieldControls>& source);
};

extern template class detail::PoolFrame<GranularFieldPool>;

} // namespace kelto::morva
