// VECTOR FOLD pool: 8 slots, each a cross-modulation processor rendering 96-frame blocks of
// 16-bit (carrier, modulator) frames at 96 kHz behind the resampling frame.
#pragma once

#include "engines/EnginePool.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

// Controls of one host sample, channel 0 of every input.
struct VectorFoldControls
{
    float carrier = 0.0f;        // volts
    float modulator = 0.0f;      // volts
    float algorithm = 0.0f;      // 0..8, unrounded
    float algorithmCv = 0.0f;    // volts
    float timbre = 0.0f;
    float timbreCv = 0.0f;       // volts
    float carrierDrive = 0.0f;
    float modulatorDrive = 0.0f;
    float pitch = 0.0f;          // coarse + fine, semitones
    float pitchCv = 0.0f;        // V/OCT, volts
    float level = 0.0f;          // output gain, 0..1 in effect
    std::int32_t carrierShape = 0; // 0..3
};
static_assert(offsetof(VectorFoldControls, carrierShape) == 11 * sizeof(float), "11 floats, then the carrier shape");

// What VECTOR FOLD reads on every host sample; the rest of its controls only for a block.
struct VectorFoldSample
{
    float carrier = 0.0f;   // volts
    float modulator = 0.0f; // volts
    float level = 0.0f;
};

class VectorFoldPool : public detail::PoolFrame<VectorFoldPool>
{
public:
    static constexpr std::size_t slotCount = 8;

    // Main and aux in volts, times the level limited to 0..1; zeros for an unbound id.
    std::array<float, 2> process(std::uint32_t moduleId, const VectorFoldControls& controls);
    // The same, with the controls of this sample built by `source` only when a block is rendered.
    std::array<float, 2> process(std::uint32_t moduleId, const VectorFoldSample& sample,
                                 const ControlSource<VectorFoldControls>& source);
};

extern template class detail::PoolFrame<VectorFoldPool>;

} // namespace kelto::morva
