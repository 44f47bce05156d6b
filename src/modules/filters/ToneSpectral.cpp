#include "modules/filters/ToneSpectral.h"

#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/filters/FilterMath.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelto::morva
{
namespace
{
using filters::safe;

enum ToneInput : std::size_t { toneLeft, toneRight, toneTiltCv, tonePivotCv, toneDriveCv };
enum ToneOutput : std::size_t { toneLeftOut, toneRightOut, toneLow, toneHigh };
enum SpectralInput : std::size_t { spectralSignal, spectralPitch, spectralCutoffCv, spectralSpreadCv, spectralResonanceCv };
enum SpectralOutput : std::size_t { ridgeAOut, ridgeBOut, ridgeCOut, spectralMix };

struct ToneSide
{
    float lowGain;
    float highGain;
};

// One side's crossover, tilt, drive and mix; returns the result and updates the low state.
inline float toneSide(float x, float& low, float a, ToneSide gains, float driveGain, float driveNorm, float drive,
                      float mix, float& high) noexcept
{
    low = safe(low + (x - low) * a, 20.0f);
    high = x - low;
    const float tilted = low * gains.lowGain + high * gains.highGain;
    const float saturated = fast::tanh(driveGain * tilted) / driveNorm;
    const float driven = exactLerp(tilted, saturated, drive);
    return exactLerp(x, driven, mix);
}

} // namespace

void processToneHorizon(ModuleContext& x) noexcept
{
    ToneHorizonState& s = x.slot.state<ToneHorizonState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, toneLeft, toneRight, toneTiltCv, tonePivotCv, toneDriveCv);
    setChannels(x.out, toneLeftOut, 4, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxPivot = static_cast<float>(0.42 * sampleRate);
    const float pivot = filters::limitHz(p[0] * std::exp2(0.2f * x.input(tonePivotCv, 0)), 20.0f, maxPivot);
    const float tilt = std::clamp(p[1] + 2.4f * x.input(toneTiltCv, 0), -18.0f, 18.0f);
    const float offset = 6.0f * std::clamp(p[2], -1.0f, 1.0f);
    const float drive = std::clamp(p[3] + 0.1f * x.input(toneDriveCv, 0), 0.0f, 1.0f);
    const float mix = std::clamp(p[4], 0.0f, 1.0f);
    const float level = std::clamp(p[5], 0.0f, 1.0f);
    const float a = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * pivot * period);
    const float leftTilt = std::clamp(tilt + offset, -18.0f, 18.0f);
    const float rightTilt = std::clamp(tilt - offset, -18.0f, 18.0f);
    const ToneSide left { std::pow(10.0f, -leftTilt / 40.0f), std::pow(10.0f, leftTilt / 40.0f) };
    const ToneSide right { std::pow(10.0f, -rightTilt / 40.0f), std::pow(10.0f, rightTilt / 40.0f) };
    const float driveGain = 1.0f + 5.0f * drive;
    const float driveNorm = fast::tanh(driveGain);
    const bool rightConnected = x.in[toneRight].connected != 0;

    ToneResponseReading& r = x.slot.reading<ToneResponseReading>();
    r.pivot = pivot;
    r.coefficient = a;
    r.leftTilt = leftTilt;
    r.rightTilt = rightTilt;
    r.leftLowGain = left.lowGain;
    r.rightLowGain = right.lowGain;
    r.leftHighGain = left.highGain;
    r.rightHighGain = right.highGain;
    r.drive = drive;
    r.mix = mix;
    r.level = level;
    r.sampleRate = static_cast<float>(sampleRate);
    r.channels = static_cast<std::uint8_t>(n);
    r.rightUnpatched = rightConnected ? 0 : 1;
    r.valid = 1;
    x.engine.setDisplayValue(x.slotIndex, pivot);

    for (std::size_t c = 0; c < n; ++c)
    {
        const float xl = x.input(toneLeft, c);
        const float xr = rightConnected ? x.input(toneRight, c) : xl;
        float highL = 0.0f;
        float highR = 0.0f;
        const float outL = toneSide(xl, s.lowLeft[c], a, left, driveGain, driveNorm, drive, mix, highL);
        const float outR = toneSide(xr, s.lowRight[c], a, right, driveGain, driveNorm, drive, mix, highR);
        x.out[toneLeftOut].values[c] = safe(level * outL, 10.0f);
        x.out[toneRightOut].values[c] = safe(level * outR, 10.0f);
        x.out[toneLow].values[c] = safe(level * (s.lowLeft[c] + s.lowRight[c]) / 2.0f, 10.0f);
        x.out[toneHigh].values[c] = safe(level * (highL + highR) / 2.0f, 10.0f);
    }
}

void processSpectralDelta(ModuleContext& x) noexcept
{
    SpectralDeltaState& s = x.slot.state<SpectralDeltaState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, spectralSignal, spectralPitch, spectralCutoffCv, spectralSpreadCv,
                                     spectralResonanceCv);
    setChannels(x.out, ridgeAOut, 4, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxHz = static_cast<float>(0.42 * sampleRate);
    const float level = std::clamp(p[5], 0.0f, 1.0f);
    const float tilt = std::clamp(p[3], -1.0f, 1.0f);
    const float wA = 1.0f - 0.75f * tilt;
    const float wC = 1.0f + 0.75f * tilt;
    const float norm = std::max(wA + 1.0f + wC, 0.001f);

    for (std::size_t c = 0; c < n; ++c)
    {
        const float centre = filters::limitHz(
            p[0] * std::exp2(x.input(spectralPitch, c) + 0.2f * x.input(spectralCutoffCv, c)), 10.0f, maxHz);
        const float spread = std::clamp(p[1] + 0.1f * x.input(spectralSpreadCv, c), 0.0f, 4.0f);
        const float resonance = std::clamp(p[2] + 0.05f * x.input(spectralResonanceCv, c), 0.05f, 0.98f);
        const float ridges[3] { filters::limitHz(centre * std::exp2(-spread), 10.0f, maxHz), centre,
                                filters::limitHz(centre * std::exp2(spread), 10.0f, maxHz) };
        if (c == 0)
        {
            SpectralResponseReading& r = x.slot.reading<SpectralResponseReading>();
            r.centre = centre;
            r.ridgeA = ridges[0];
            r.ridgeB = ridges[1];
            r.ridgeC = ridges[2];
            r.spread = spread;
            r.resonance = resonance;
            r.tilt = tilt;
            r.drive = p[4];
            r.level = level;
            r.sampleRate = static_cast<float>(sampleRate);
            r.channels = static_cast<std::uint8_t>(n);
            r.valid = 1;
            x.engine.setDisplayValue(x.slotIndex, centre);
        }
        const float k = 2.0f * (1.0f - resonance);
        const float u = 5.0f * fast::tanh(x.input(spectralSignal, c) * (0.2f + 1.6f * p[4]));
        float out[3];
        for (std::size_t ridge = 0; ridge < 3; ++ridge)
        {
            const auto step = filters::svfStep(ridges[ridge], k, u, period, s.band[ridge][c], s.low[ridge][c]);
            out[ridge] = safe(level * step.band, 20.0f);
            x.out[ridgeAOut + ridge].values[c] = out[ridge];
        }
        x.out[spectralMix].values[c] = safe((wA * out[0] + out[1] + wC * out[2]) / norm, 20.0f);
    }
}

} // namespace kelto::morva
