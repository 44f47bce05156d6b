// Per-sample maths shared by the function and envelope modules: the envelope curve applied to the
// levels of all channels at once, and time factors from octaves of CV. Audio thread.
#pragma once

#include "engine/PolySignal.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace kelto::morva
{

using ChannelLevels = std::array<float, polyChannelCount>;

// Each of levels 0..n-1 limited to 0..1 and bent by the envelope curve as RackEngine::shapeEnvelope
// does it: one channel through it, more in lanes with the fast power (absolute error 1e-6). The
// levels past n need no start value.
void shapeLevels(ChannelLevels& levels, std::size_t n, float curve) noexcept;

// 2^octaves, without the library call for the 0 of an unpatched or unscaled CV.
inline float timeFactor(float octaves) noexcept
{
    return octaves == 0.0f ? 1.0f : std::exp2(octaves);
}

} // namespace kelto::morva
