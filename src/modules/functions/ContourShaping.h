// Per-sample maths shared by the function and envelope modules: the envelope curve applied to the
// levels of all channels at once, and time factors from octaves of CV. Audio thread.
#pragma once

#include "dsp/SimdLanes.h"
#include "engine/PolySignal.h"
#include "engine/RackEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

using ChannelLevels = std::array<float, polyChannelCount>;

// |curve| up to this leaves levels straight (only limited to 0..1).
inline constexpr float straightCurveLimit = 0.001f;

// Whether the envelope curve leaves levels straight.
inline bool straightCurve(float curve) noexcept
{
    return !(curve > straightCurveLimit) && !(curve < -straightCurveLimit);
}

// shapeLevels for two or more channels.
void shapeLevelLanes(ChannelLevels& levels, std::size_t n, float curve) noexcept;

// Each of levels 0..n-1 limited to 0..1 and bent by the envelope curve as RackEngine::shapeEnvelope
// does it: one channel through it, more in lanes with the fast power (absolute error 1e-6). The
// levels past n need no start value.
inline void shapeLevels(ChannelLevels& levels, std::size_t n, float curve) noexcept
{
    if (n == 1)
        levels[0] = RackEngine::shapeEnvelope(levels[0], curve);
    else
        shapeLevelLanes(levels, n, curve);
}

// 2^octaves, without the library call for the 0 of an unpatched or unscaled CV.
inline float timeFactor(float octaves) noexcept
{
    return octaves == 0.0f ? 1.0f : std::exp2(octaves);
}

// The time factors 2^(CV x scale limited to lo..hi) of channels 0..n-1 of a CV, worked out only when
// one is asked for: for one channel where asked for, for more all at the first question (exact, so
// that cycling functions keep their timing).
class TimeFactors
{
public:
    TimeFactors(const PolySignal& cv, std::size_t n, float scale, float lo, float hi) noexcept
        : cv_(cv), n_(n), scale_(scale), lo_(lo), hi_(hi)
    {
    }

    float operator[](std::size_t c) noexcept
    {
        if (n_ == 1)
            return timeFactor(std::clamp(readChannel(cv_, 0) * scale_, lo_, hi_));
        if (!ready_)
            workOutLanes();
        return factors_[c];
    }

    // Channel c, or the channels of a vector from c as lanes.
    float at(std::size_t c, fast::LaneTag<float>) noexcept { return (*this)[c]; }
    fast::FloatLanes at(std::size_t c, fast::LaneTag<fast::FloatLanes>) noexcept
    {
        if (!ready_)
            workOutLanes();
        return fast::loadLanes(&factors_[c]);
    }

private:
    void workOutLanes() noexcept;

    const PolySignal& cv_;
    std::size_t n_;
    float scale_, lo_, hi_;
    bool ready_ = false;
    ChannelLevels factors_;
};

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
