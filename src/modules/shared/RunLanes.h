// A run form's loop over its samples in lanes: a vector of samples at a time, the last few one at a
// time. Per-lane arithmetic is that of a plain float, so a run in lanes gives the bits of one sample
// after another. Audio thread.
#pragma once

#include "dsp/CompilerHints.h"
#include "dsp/OscillatorLanes.h"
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

// A run's phases from `phase`, one sample after another as osc::advancePhase moves one channel's
// (stepAt(n): sample n's step), each first zeroed where `reset` rises to 1 V from the sample before it
// (`before` before the first) when `Resets`. Writes each sample's phase as a float to t; returns the
// last phase.
template <bool Resets, typename StepAt>
MORVA_ALWAYS_INLINE inline double runPhases(double phase, const float* reset, float before, std::size_t length,
                                            StepAt&& stepAt, float* t) noexcept
{
    for (std::size_t n = 0; n < length; ++n)
    {
        if constexpr (Resets)
        {
            if (reset[n] >= 1.0f && before < 1.0f) [[unlikely]]
                phase = 0.0;
            before = reset[n];
        }
        phase = osc::advancePhase(phase, static_cast<double>(stepAt(n)));
        t[n] = static_cast<float>(phase);
    }
    return phase;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
