// Four output values of a pool side by side: the per-value limiting of the scalar pool code,
// lane for lane the same bits.
#pragma once

#include "engines/dspkit/Lanes.h"

namespace kelto::morva
{

// Each lane non-finite -> 0, then held within +-limit (what std::clamp(finiteOrZero(x), ...) gives).
inline dspkit::Lanes finiteWithin(dspkit::Lanes x, float limit) noexcept
{
    const dspkit::Lanes finite = dspkit::Select((x - x) == 0.0f, x, dspkit::Lanes(0.0f));
    return xsimd::max(xsimd::min(finite, dspkit::Lanes(limit)), dspkit::Lanes(-limit));
}

} // namespace kelto::morva
