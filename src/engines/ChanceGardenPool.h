// CHANCE GARDEN pool: 64 slots, each a random gate generator and a random voltage generator
// drawing from a private random state seeded by the module id, at the host rate.
#pragma once

#include "engines/EnginePool.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

// Controls of one host sample, channel 0 of every input.
struct ChanceGardenControls
{
    float tClock = 0.0f;     // T CLOCK x 0.1
    float xClock = 0.0f;     // X CLOCK x 0.1
    float reset = 0.0f;      // RESET x 0.1
    float rate = 0.0f;       // semitones, -48..48
    float rateCv = 0.0f;     // volts
    float bias = 0.0f;
    float biasCv = 0.0f;     // volts
    float jitter = 0.0f;
    float jitterCv = 0.0f;   // volts
    float pulseWidth = 0.0f;
    float spread = 0.0f;
    float spreadCv = 0.0f;   // volts
    float steps = 0.0f;
    float stepsCv = 0.0f;    // volts
    float loopRepeat = 0.0f;
    float level = 0.0f;
    std::int32_t length = 8; // 1..16
    std::int32_t model = 0;  // 0..6
    std::int32_t range = 0;  // 0..2
    std::int32_t scale = 0;  // 0..5
    std::uint8_t tClockPatched = 0;
    std::uint8_t xClockPatched = 0;
    std::uint8_t resetPatched = 0;
};
static_assert(offsetof(ChanceGardenControls, length) == 16 * sizeof(float), "16 floats, then four selectors and the flags");

class ChanceGardenPool : public detail::PoolFrame<ChanceGardenPool>
{
public:
    static constexpr std::size_t slotCount = 64;

    ChanceGardenPool();

    // T1, T2, T3, X1, X2, X3, Y in volts; zeros for an unbound id.
    std::array<float, 7> process(std::uint32_t moduleId, const ChanceGardenControls& controls);
};

extern template class detail::PoolFrame<ChanceGardenPool>;

} // namespace kelto::morva
