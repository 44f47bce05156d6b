// PARTICLE LOOM pool: 2 slots, each a granular delay texture processor rendering 12-frame
// stereo blocks at 48 kHz behind the resampling frame.
#pragma once

#include "engines/EnginePool.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

// Controls of one host sample, channel 0 of every input.
struct ParticleLoomControls
{
    float left = 0.0f;        // IN L, volts
    float right = 0.0f;       // IN R when connected, else IN L
    float time = 0.0f;
    float timeCv = 0.0f;      // volts
    float size = 0.0f;
    float sizeCv = 0.0f;      // volts
    float shape = 0.0f;
    float shapeCv = 0.0f;     // volts
    float pitch = 0.0f;       // semitones, -48..48
    float pitchCv = 0.0f;     // volts, 1 V per octave
    float density = 0.0f;
    float densityCv = 0.0f;   // volts
    float feedback = 0.0f;
    float mix = 0.0f;
    float reverb = 0.0f;
    float timeSpread = 0.0f;  // -1..1
    float pitchSpread = 0.0f; // -1..1
    float freeze = 0.0f;      // FREEZE x 0.1
    float level = 0.0f;       // output gain
    std::int32_t media = 0;   // 0..3
    std::uint8_t timePatched = 0;
    std::uint8_t sizePatched = 0;
    std::uint8_t shapePatched = 0;
    std::uint8_t pitchPatched = 0;
};
static_assert(offsetof(ParticleLoomControls, media) == 19 * sizeof(float), "19 floats, then media and the flags");

// What PARTICLE LOOM reads on every host sample; the rest of its controls only for a block.
struct ParticleLoomSample
{
    float left = 0.0f;   // volts
    float right = 0.0f;  // volts
    float freeze = 0.0f; // FREEZE x 0.1
    float level = 0.0f;
};

class ParticleLoomPool : public detail::PoolFrame<ParticleLoomPool>
{
public:
    static constexpr std::size_t slotCount = 2;

    // Left and right in volts, times the level; zeros for an unbound id.
    std::array<float, 2> process(std::uint32_t moduleId, const ParticleLoomControls& controls);
    // The same, with the controls of this sample built by `source` only when a block is rendered.
    std::array<float, 2> process(std::uint32_t moduleId, const ParticleLoomSample& sample,
                                 const ControlSource<ParticleLoomControls>& source);
};

extern template class detail::PoolFrame<ParticleLoomPool>;

} // namespace kelto::morva
