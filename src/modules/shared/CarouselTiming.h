// VOLTAGE CAROUSEL's external clock edge detector and period meter: rising edges through 1.0 V
// (no hysteresis) and the samples between the last two of them. Audio thread only; plain data.
#pragma once

#include "dsp/LaneNamespace.h"

#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

struct CarouselTiming {
    std::uint64_t samplesSinceEdge = 0;
    double period = 0.0;           // samples between the last two rising edges, at least 1
    float previousValue = 0.0f;
    std::uint8_t configured = 0;
    std::uint8_t external = 0;     // the connected flag the record was set up for
    std::uint8_t sawEdge = 0;
    std::uint8_t periodValid = 0;

    // One sample of the CLOCK input; true on a rising edge of a connected clock. Plugging or
    // unplugging the clock clears the measurement.
    bool observe(bool clockConnected, float clockValue);
};

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
