// An input's channels for a channel loop in one pass: copied whole where the signal holds them all,
// one value for a mono signal or a single channel, else read channel by channel. Audio thread.
#pragma once

#include "engine/PolySignal.h"
#include "modules/oscillators/OscillatorLanes.h"

#include <algorithm>
#include <cstddef>

namespace kelto::morva
{

// Channels 0 .. osc::lanesEnd(n) - 1 of an input, each as readChannel reads it.
inline void gatherChannels(const PolySignal& signal, std::size_t n, osc::Channels& values) noexcept
{
    const std::size_t count = signal.channelCount;
    if (n == 1)
        values[0] = signal.values[0];
    else if (count < 2)
        values.fill(signal.values[0]);
    else if (count >= osc::lanesEnd(n))
        std::copy(signal.values.begin(), signal.values.end(), values.begin());
    else
        osc::gather(signal, n, values);
}

} // namespace kelto::morva
