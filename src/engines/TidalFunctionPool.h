// TIDAL FUNCTION pool: 64 slots, each a polyphonic slope generator with a clock ramp
// extractor, both running at the host rate (one sample per call, no block, no ring).
#pragma once

#include "engines/EnginePool.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

// Controls of one host sample, channel 0 of every input.
struct TidalFunctionControls
{
    float trigger = 0.0f;     // TRIGGER x 0.1
    float clock = 0.0f;       // CLOCK x 0.1
    float pitch = 0.0f;       // V/OCT, volts
    float slope = 0.0f;
    float slopeCv = 0.0f;     // volts
    float shape = 0.0f;
    float shapeCv = 0.0f;     // volts
    float smoothness = 0.0f;
    float smoothCv = 0.0f;    // volts
    float shift = 0.0f;
    float shiftCv = 0.0f;     // volts
    float rate = 1.0f;        // Hz, 0.01..12,000
    float pitchAmount = 0.0f; // -2..2
    float level = 0.0f;
    float levelCv = 0.0f;     // LEVEL x 0.1, limited to 0..1
    std::int32_t mode = 0;        // 0..2
    std::int32_t outputMode = 0;  // 0..3
    std::int32_t range = 0;       // 0 or 1
    std::int32_t clockRatio = 8;  // 0..16
    std::uint8_t triggerPatched = 0;
    std::uint8_t clockPatched = 0;
    std::uint8_t levelPatched = 0;
};
static_assert(offsetof(TidalFunctionControls, mode) == 15 * sizeof(float), "15 floats, then four selectors and the flags");

// Clock ratio of the CLOCK RATIO knob.
struct TidalClockRatio
{
    float ratio;
    std::int32_t denominator;
};

// The 17 clock ratios, indexed by the clamped CLOCK RATIO value.
extern const std::array<TidalClockRatio, 17> tidalClockRatios;

class TidalFunctionPool : public detail::PoolFrame<TidalFunctionPool>
{
public:
    static constexpr std::size_t slotCount = 64;

    TidalFunctionPool();

    // OUT 1..4 in volts; zeros for an unbound id.
    std::array<float, 4> process(std::uint32_t moduleId, const TidalFunctionControls& controls);
};

extern template class detail::PoolFrame<TidalFunctionPool>;

} // namespace kelto::morva
