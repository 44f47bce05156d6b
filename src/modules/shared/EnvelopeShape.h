// The envelope segment bend of CONTOUR, ARC WEAVER, TRANSIENT QUARTET and CONTOUR BANK, with the
// fast pow. Pure, inline, audio thread.
#pragma once

#include "modules/shared/FastMath.h"

#include <algorithm>

namespace kelto::morva
{

// x limited to 0..1, then x^(1 + 2 curve) for curve > 0.001, 1 - (1 - x)^(1 - 2 curve) for
// curve < -0.001, else x.
inline float shapeEnvelope(float x, float curve) noexcept
{
    x = std::clamp(x, 0.0f, 1.0f);
    if (curve > 0.001f)
        return fast::pow(x, 1.0f + 2.0f * curve);
    if (curve < -0.001f)
        return 1.0f - fast::pow(1.0f - x, 1.0f - 2.0f * curve);
    return x;
}

} // namespace kelto::morva
