// A run form's loop over its samples in lanes: a vector of samples at a time, the last few one at a
// time. Per-lane arithmetic is that of a plain float, so a run in lanes gives the bits of one sample
// after another. Audio thread.
#pragma once

#include "dsp/CompilerHints.h"
#include "dsp/SimdLanes.h"

#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// body(n, tag) over samples 0..length-1: from sample n, fast::laneCount samples in fast::FloatLanes,
// then each of the last length % laneCount alone in a float.
template <typename Body>
MORVA_ALWAYS_INLINE inline void forRunLanes(std::size_t length, Body&& body) noexcept
{
    std::size_t n = 0;
    for (; n + fast::laneCount <= length; n += fast::laneCount)
        body(n, fast::LaneTag<fast::FloatLanes> {});
    for (; n < length; ++n)
        body(n, fast::LaneTag<float> {});
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
