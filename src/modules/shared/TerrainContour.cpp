/*
 * Runs a one-shot contour sample by sample from a phase that climbs to 1. After start, each
 * advance of an active contour lands in advanceRunning, which moves the phase, shapes the segment
 * and fades from the held level, until the end clears the active flag.
 */
#include "modules/shared/TerrainContour.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {
namespace {

double usableRate(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
}

std::int32_t declickSamples(double sampleRate)
{
    // At 48000 Hz this is 24 samples; the cap precedes the cast to keep it in range, and the
    // minimum of 1 keeps the fade's divisor above zero.
    return std::max<std::int32_t>(std::int32_t(std::min(std::round(0.0005 * sampleRate), 1.0e6)), 1);
}

} // namespace

void TerrainContour::start(double sampleRate)
{
    held = value;
    declickRemaining = declickSamples(usableRate(sampleRate));
    phase = 0.0;
    stage = 1;
    active = 1;
}

bool TerrainContour::advanceRunning(float time, float rise, float curveExponent, double sampleRate)
{
    sampleRate = usableRate(sampleRate);
    const float seconds = std::clamp(std::isfinite(time) ? time : 0.0f, 0.001f, 120.0f);
    // Time is at least 0.001, so the initial stepSeconds of 0 forces the first calculation.
    if (seconds != stepSeconds || sampleRate != stepRate) {
        stepSeconds = seconds;
        stepRate = sampleRate;
        step = 1.0 / (sampleRate * double(seconds));
    }
    phase = std::min(phase + step, 1.0);
    if (!(phase < 1.0)) {
        value = 0.0f;
        stage = 0;
        active = 0;
        declickRemaining = 0;
        return true;
    }

    const float r = std::clamp(std::isfinite(rise) ? rise : 0.0f, 0.01f, 0.8f);
    const auto p = static_cast<float>(phase);
    stage = r <= p ? 2 : 1;
    // With r = 0.2 and p = 0.6 the fall is halfway: 0.4 / 0.8 = 0.5.
    const float x = std::clamp(stage == 1 ? p / r : (1.0f - p) / (1.0f - r), 0.0f, 1.0f);
    const float exponent = std::isfinite(curveExponent) ? curveExponent : 1.0f;
    const float y = exponent == 1.0f || x == 0.0f || x == 1.0f ? x : std::pow(x, exponent); // the power keeps these

    if (declickRemaining >= 1) {
        const std::int32_t n = declickSamples(sampleRate);
        // The first sample after a start has weight 0 and repeats the held level; the clamp covers
        // a rate that changed since then.
        const float w = std::clamp(1.0f - float(declickRemaining) / float(n), 0.0f, 1.0f);
        value = std::lerp(held, y, w);
        --declickRemaining;
    } else {
        value = y;
    }
    return false;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
