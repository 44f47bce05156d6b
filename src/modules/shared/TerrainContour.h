// IMPULSE TERRAIN's one-shot contour: rises over a fraction of a total time and falls over the
// rest, both segments bent by a curve exponent, with a 0.5 ms crossfade from the previous level
// when it is restarted. Audio thread only; plain data.
#pragma once

#include "dsp/LaneNamespace.h"

#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

struct TerrainContour {
    double phase = 0.0;               // position 0..1
    float value = 0.0f;               // output 0..1
    float held = 0.0f;                // output when last started
    std::int32_t declickRemaining = 0;
    std::uint8_t stage = 0;           // 0 idle, 1 rising, 2 falling
    std::uint8_t active = 0;
    float stepSeconds = 0.0f;         // time and rate the phase step was last worked out for
    double stepRate = 0.0;
    double step = 0.0;

    // Starts (or restarts) the contour from its current level.
    void start(double sampleRate);

    // One sample; time in seconds (0.001..120), rise the rising fraction (0.01..0.8),
    // curveExponent 0.25..4. Returns true on the sample in which the contour ends.
    bool advance(float time, float rise, float curveExponent, double sampleRate)
    {
        if (active == 0) {
            value = 0.0f;
            stage = 0;
            return false;
        }
        return advanceRunning(time, rise, curveExponent, sampleRate);
    }

    // advance of an active contour.
    bool advanceRunning(float time, float rise, float curveExponent, double sampleRate);
};

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
