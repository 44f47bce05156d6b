/*
 * Replaces unusable inputs first, then evaluates the same sine sweep at two phases, one per
 * channel, and limits each result.
 */
#include "modules/shared/PhaseCanopySweep.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {
namespace {

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

} // namespace

std::array<float, 2> phaseCanopyFrequencies(double phase, float centre, float span, float depth, float stereo,
                                            float maximum)
{
    if (!std::isfinite(phase))
        phase = 0.0;
    centre = finiteOr(centre, 20.0f);
    span = finiteOr(span, 0.0f);
    depth = finiteOr(depth, 0.0f);
    stereo = finiteOr(stereo, 0.0f);
    // Only NaN is replaced here: positive infinity passes and leaves the sweep without an upper
    // limit.
    if (std::isnan(maximum))
        maximum = 20.0f;

    std::array<float, 2> result {};
    // In turns: stereo 1 puts the right side half a cycle away, so centre 400, span 2, depth 1 at
    // phase 0.25 gives about 1600 and 100 Hz.
    const double offsets[2] = { 0.0, 0.5 * double(stereo) };
    for (std::size_t side = 0; side < 2; ++side) {
        const double shifted = phase + offsets[side];
        // Wrapped in double before narrowing, so a large phase keeps its fraction; negative phases
        // also land in 0..1.
        const auto q = static_cast<float>(shifted - std::floor(shifted));
        const float f = centre * fast::exp2(depth * (span * fast::sinTurns(q)));
        // Below 20 Hz (or not a number) gives 20.
        result[side] = f >= 20.0f ? std::max(20.0f, std::min(maximum, f)) : 20.0f;
    }
    return result;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
