/*
 * Each sample first restarts the measurement if the connection changed, then looks for an upward
 * crossing of 1 V, which ends one count of samples and begins the next.
 */
#include "modules/shared/CarouselTiming.h"

#include <cmath>
#include <limits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

bool CarouselTiming::observe(bool clockConnected, float clockValue)
{
    const std::uint8_t connected = clockConnected ? 1 : 0;
    if (configured == 0 || external != connected) {
        configured = 1;
        external = connected;
        samplesSinceEdge = 0;
        period = 0.0;
        // Starting from 0 makes a clock already at 1 V or more when plugged in count as an edge at
        // once.
        previousValue = 0.0f;
        sawEdge = 0;
        periodValid = 0;
    }
    if (!clockConnected)
        return false;
    if (!std::isfinite(clockValue))
        clockValue = 0.0f;

    if (samplesSinceEdge < std::numeric_limits<std::uint64_t>::max())
        ++samplesSinceEdge;
    const std::uint64_t count = samplesSinceEdge;

    if (clockValue < 1.0f || previousValue >= 1.0f) {
        previousValue = clockValue;
        return false;
    }
    previousValue = clockValue;
    // The first edge only starts the count; later edges at samples 10 and 14 give a period of 4.
    if (sawEdge != 0) {
        period = count > 1 ? double(count) : 1.0;
        periodValid = 1;
    }
    sawEdge = 1;
    samplesSinceEdge = 0;
    return true;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
