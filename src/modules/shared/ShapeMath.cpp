/*
 * Maps control values to contour levels, formant frequencies and partial weights, keeping nothing
 * between calls. The contour path runs from phase through a time warp to a blend of two
 * neighbouring families, then through a power that bends the level. Amounts become powers in
 * contourExponent, which functionContour applies before handing over to functionContourWith. Most
 * non-finite controls are replaced first, so they don't spread into the results.
 */
#include "modules/shared/ShapeMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {
namespace {

constexpr float pi = 3.1415927f;

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float square(float v) { return v * v; }

float contourFamily(int family, float u)
{
    switch (family) {
    case 0: return 1.0f - std::abs(2.0f * u - 1.0f);
    case 1: return square(std::sin(pi * u));
    case 2: return std::min({ u / 0.15f, 1.0f, (1.0f - u) / 0.3f });
    case 3: return square(std::sin(2.0f * pi * u));
    // The index is capped because the warp's power can round a phase just below 1 up to 1, which
    // would give index 8.
    case 4: return functionContourSteps[std::size_t(std::min(int(8.0f * u), 7))];
    case 5: return (1.0f - u) * square(std::sin(3.0f * pi * u));
    case 6: return square(std::sin(pi * u)) * (1.0f - 0.85f * square(std::sin(2.0f * pi * u)));
    default: {
        const float c = 2.0f * u - 1.0f;
        return std::max(1.0f - c * c * c * c, 0.0f);
    }
    }
}

} // namespace

float contourExponent(float amount)
{
    amount = finiteOr(amount, 0.0f);
    // Amount 0.5 gives 2 and -0.5 gives 0.5; at -1 the power is already 0.25, so the lower limit
    // joins without a jump.
    return amount < -1.0f ? 0.25f : std::exp2(2.0f * std::min(amount, 1.0f));
}

float functionContour(float t, float shape, float warp, float bend)
{
    return functionContourWith(t, shape, contourExponent(warp), contourExponent(bend));
}

// A power of 1 leaves a value of 0..1 as it is (the library's power gives the same bits), and a
// whole shape takes its one family alone (the other's share is +0, the families never below +0).
float functionContourWith(float t, float shape, float warpExponent, float bendExponent)
{
    if (!(t > 0.0f && t < 1.0f))
        return 0.0f;
    const float u = warpExponent == 1.0f ? t : std::pow(t, warpExponent);

    const float s = std::clamp(finiteOr(shape, 0.0f), 0.0f, 7.0f);
    // Capped at 6 so that a + 1 stays a valid family: shape 7 becomes a = 6 with f = 1, while 2.25
    // mixes 75% of family 2 with 25% of family 3.
    const int a = std::min(int(s), 6);
    const float f = s - float(a);
    float v = contourFamily(a, u);
    if (f != 0.0f)
        v = v * (1.0f - f) + contourFamily(a + 1, u) * f;
    v = std::clamp(v, 0.0f, 1.0f);
    return bendExponent == 1.0f ? v : std::pow(v, bendExponent);
}

std::array<float, 3> formantFrequencies(float pitchHz, float position, float spread, float limitHz)
{
    pitchHz = finiteOr(pitchHz, 0.0f);
    position = std::clamp(finiteOr(position, 0.0f), 0.0f, 4.0f);
    spread = finiteOr(spread, 1.0f);
    if (std::isnan(limitHz))
        limitHz = 20.0f;

    const auto i = static_cast<std::size_t>(std::floor(position));
    // At position 4 both indices name the last vowel, so the lerp stays inside the table.
    const std::size_t j = std::min<std::size_t>(i + 1, 4);
    const float x = position - float(i);
    const float scale = pitchHz / 110.0f;

    std::array<float, 3> result {};
    for (std::size_t k = 0; k < 3; ++k) {
        const float g = std::lerp(formantVowels[i][k], formantVowels[j][k], x);
        // The power pivots on 1000 Hz: with spread 2, 800 Hz becomes 640 Hz, and a 220 Hz pitch
        // then doubles it to 1280 Hz.
        const float f = scale * (std::pow(g / 1000.0f, spread) * 1000.0f);
        // Below 20 Hz (or not a number) gives 20; the lower bound also wins over a limit below 20.
        result[k] = f >= 20.0f ? std::max(20.0f, std::min(limitHz, f)) : 20.0f;
    }
    return result;
}

HarmonicWeights harmonicNormalise(const std::array<float, 16>& weights, int count)
{
    HarmonicWeights out;
    const int n = std::clamp(count, 0, 16);
    float sum = 0.0f, sumOdd = 0.0f, sumEven = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float w = std::isfinite(weights[std::size_t(k)]) ? weights[std::size_t(k)] : 0.0f;
        out.all[std::size_t(k)] = w;
        sum += w;
        // Index 0 is partial 1, so even indices hold the odd partials.
        if ((k + 1) % 2 != 0) {
            out.odd[std::size_t(k)] = w;
            sumOdd += w;
        } else {
            out.even[std::size_t(k)] = w;
            sumEven += w;
        }
    }
    // Each set is divided by its own sum: weights 1, 0.5, 0.5 give 0.5, 0.25, 0.25 overall, but
    // 2/3 and 1/3 among the odd. A tiny or negative sum clears the set instead of dividing by it.
    const auto normalise = [](std::array<float, 16>& a, float total) {
        if (total > 1e-6f)
            for (float& v : a)
                v /= total;
        else
            a.fill(0.0f);
    };
    normalise(out.all, sum);
    normalise(out.odd, sumOdd);
    normalise(out.even, sumEven);
    return out;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
