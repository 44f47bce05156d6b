// RESONANT BODY pool: 4 slots, each a modal/string/FM resonator part rendering 24-sample
// blocks at 48 kHz behind the resampling frame.
#pragma once

#include "engines/EnginePool.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

// Controls of one host sample, channel 0 of every input.
struct ResonantBodyControls
{
    float audio = 0.0f;        // IN, volts
    float note = 0.0f;         // V/OCT x 12 + 60 + coarse + fine
    float fm = 0.0f;           // FM, volts
    float strum = 0.0f;        // STRUM x 0.1
    float structure = 0.0f;
    float structureCv = 0.0f;  // volts
    float brightness = 0.0f;
    float brightnessCv = 0.0f; // volts
    float damping = 0.0f;
    float dampingCv = 0.0f;    // volts
    float position = 0.0f;
    float positionCv = 0.0f;   // volts
    float fmAmount = 0.0f;     // -1..1
    float level = 0.0f;        // output gain
    std::int32_t model = 0;     // 0..5
    std::int32_t polyphony = 1; // 1..4
    std::uint8_t internalExciter = 0;
};
static_assert(offsetof(ResonantBodyControls, model) == 14 * sizeof(float), "14 floats, then model and polyphony");

// What RESONANT BODY reads on every host sample; the rest of its controls only for a block.
struct ResonantBodySample
{
    float audio = 0.0f; // volts
    float strum = 0.0f; // STRUM x 0.1
    float level = 0.0f;
};

class ResonantBodyPool : public detail::PoolFrame<ResonantBodyPool>
{
public:
    static constexpr std::size_t slotCount = 4;

    // Odd and even outputs in volts, times the level; zeros for an unbound id.
    std::array<float, 2> process(std::uint32_t moduleId, const ResonantBodyControls& controls);
    // The same, with the controls of this sample built by `source` only when a block is rendered.
    std::array<float, 2> process(std::uint32_t moduleId, const ResonantBodySample& sample,
                                 const ControlSource<ResonantBodyControls>& source);
};

extern template class detail::PoolFrame<ResonantBodyPool>;

} // namespace kelto::morva
