// Same bit pattern: the test for a cached input (a non-number matches itself, -0 differs from 0).
// Pure, any thread.
#pragma once

#include "dsp/LaneNamespace.h"

#include <bit>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

inline bool sameBits(float a, float b) noexcept
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
