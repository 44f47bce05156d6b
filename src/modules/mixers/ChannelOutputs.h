// Output stores of a channel loop that keep the channels at and past the count at 0, whatever the
// lane width: a group of lanes may reach past the count. Audio thread.
#pragma once

#include "dsp/SimdLanes.h"

#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Channel c (a plain float) or the group of lanes from c into `target`, 0 in lanes of channels from n.
template <typename V>
inline void storeWithinCount(const V& value, float* target, std::size_t c, std::size_t n) noexcept
{
    fast::store(fast::withinChannels(value, V(0.0f), c, n), target);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
