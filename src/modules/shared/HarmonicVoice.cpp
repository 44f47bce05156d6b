#include "modules/shared/HarmonicVoice.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva {
namespace {

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Settings with non-finite values replaced and ranges clamped, so no NaN reaches a key or an index.
HarmonicSettings sanitised(HarmonicSettings s)
{
    s.frequency = finiteOr(s.frequency, 0.0f);
    s.tilt = std::clamp(finiteOr(s.tilt, 0.0f), 0.0f, 1.0f);
    s.focus = std::clamp(finiteOr(s.focus, 0.0f), 0.0f, 1.0f);
    s.width = std::clamp(finiteOr(s.width, 0.05f), 0.05f, 1.0f);
    s.stretch = std::clamp(finiteOr(s.stretch, 0.0f), -0.2f, 0.2f);
    s.sampleRate = std::clamp(finiteOr(s.sampleRate, 48000.0f), 8000.0f, 384000.0f);
    return s;
}

bool partialAudible(const HarmonicSettings& s, int n)
{
    return s.frequency * harmonicPartialRatio(s.stretch, n) < 0.45f * s.sampleRate;
}

// x - floor(x); skips the floor for values already in 0..1.
double fraction(double x) { return (x >= 0.0 && x < 1.0) ? x : x - std::floor(x); }

} // namespace

void fillHarmonicSine(HarmonicSine& table)
{
    constexpr double twoPi = 6.283185307179586;
    for (std::size_t i = 0; i < 4096; ++i)
        table.values[i] = float(std::sin(twoPi * double(i) / 4096.0));
    table.values[4096] = table.values[0];
}

float harmonicSineLookup(const HarmonicSine& table, double phase)
{
    if (!std::isfinite(phase))
        phase = 0.0;
    const double x = fraction(phase) * 4096.0;
    const auto whole = std::size_t(x); // x >= 0, so truncation is the floor
    const auto j = whole % 4096;
    const float fr = float(x - double(whole));
    return table.values[j] + (table.values[j + 1] - table.values[j]) * fr;
}

float harmonicPartialRatio(float stretch, int n)
{
    return (stretch * float(n - 1) / 15.0f + 1.0f) * float(n);
}

const HarmonicWeights* HarmonicSpectrumCache::get(HarmonicSettings settings, int partialCount)
{
    const HarmonicSettings s = sanitised(settings);
    const int n = std::clamp(partialCount, 0, 16);
    int audibleNow = 0;
    for (int k = 1; k <= n; ++k)
        audibleNow += partialAudible(s, k) ? 1 : 0;

    const bool shapeKept = valid != 0 && n == count && s.tilt == tilt && s.focus == focus && s.width == width;
    if (shapeKept && audibleNow == audible)
        return &weights;
    if (!shapeKept) {
        raw.fill(0.0f);
        const float centre = std::fma(s.focus, float(n - 1), 1.0f);
        const float sigma = std::fma(0.65f * s.width, float(n), 0.5f);
        const float exponent = std::fma(-2.75f, s.tilt, -0.25f);
        for (int k = 1; k <= n; ++k) {
            const float z = (float(k) - centre) / sigma;
            const float g = std::exp(-0.5f * z * z);
            raw[std::size_t(k - 1)] = std::pow(float(k), exponent) * std::fma(0.8f, g, 0.2f);
        }
        count = n;
        tilt = s.tilt;
        focus = s.focus;
        width = s.width;
    }
    weights = harmonicNormalise(raw, audibleNow);
    audible = audibleNow;
    valid = 1;
    return &weights;
}

std::array<float, 3> HarmonicVoice::next(HarmonicSettings settings, int partialCount, float sampleTime,
                                         int fadeSamples, HarmonicSpectrumCache& cache, const HarmonicSine* sine)
{
    const HarmonicSettings s = sanitised(settings);
    const int n = std::clamp(partialCount, 0, 16);
    const HarmonicWeights& target = *cache.get(s, n);

    if (initialised == 0) {
        amplitudes = target;
        count = n;
        initialised = 1;
    } else if (n != count) {
        count = n;
        previous = amplitudes;
        fadeLength = fadeRemaining = std::max(fadeSamples, 1);
    }

    if (fadeRemaining < 1) {
        amplitudes = target;
    } else {
        const int r = fadeRemaining;
        fadeRemaining = r - 1;
        if (r == 1) {
            amplitudes = target;
        } else {
            const float t = float(fadeLength + 1 - r) / float(fadeLength);
            for (std::size_t k = 0; k < 16; ++k) {
                amplitudes.all[k] = previous.all[k] + (target.all[k] - previous.all[k]) * t;
                amplitudes.odd[k] = previous.odd[k] + (target.odd[k] - previous.odd[k]) * t;
                amplitudes.even[k] = previous.even[k] + (target.even[k] - previous.even[k]) * t;
            }
        }
    }

    if (!std::isfinite(sampleTime) || sampleTime <= 0.0f)
        sampleTime = 1.0f / s.sampleRate;
    const double increment = double(sampleTime * s.frequency);
    float mainSum = 0.0f, oddSum = 0.0f, evenSum = 0.0f;
    for (std::size_t k = 0; k < 16; ++k) {
        const int partial = int(k) + 1;
        const float ratio = harmonicPartialRatio(s.stretch, partial);
        phases[k] = fraction(phases[k] + increment * double(ratio));
        if (!(s.frequency * ratio < 0.45f * s.sampleRate)) {
            amplitudes.all[k] = amplitudes.odd[k] = amplitudes.even[k] = 0.0f;
            continue;
        }
        if (amplitudes.all[k] == 0.0f && amplitudes.odd[k] == 0.0f && amplitudes.even[k] == 0.0f)
            continue;
        const float v = sine != nullptr ? harmonicSineLookup(*sine, phases[k])
                                        : fast::sinTurns(float(phases[k]));
        mainSum += v * amplitudes.all[k];
        oddSum += v * amplitudes.odd[k];
        evenSum += v * amplitudes.even[k];
    }
    return { mainSum, oddSum, evenSum };
}

} // namespace kelto::morva
