// HARMONIC BASIN, one additive voice per channel sharing the module's spectrum cache.
#include "modules/additive/HarmonicBasin.h"

#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/utilities/SignalMath.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelto::morva
{

namespace
{
enum BasinIn { bPitch = 0, bFm, bPartialsCv, bTiltCv, bFocusCv, bStretchCv, bSync };
enum BasinOut { bMain = 0, bOdd, bEven, bSub };
enum BasinParameter { bCoarse = 0, bFine, bPartials, bTilt, bFocus, bWidth, bStretch, bFold, bLevel };

float safeClamp(float v, float lo, float hi, float fallback) noexcept
{
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

float outputVolts(float v) noexcept { return std::isfinite(v) ? std::clamp(v, -10.0f, 10.0f) : 0.0f; }

// round(raw) limited to 1..16, halves away from zero (std::round without its library call); a
// non-number counts 1.
int partialCountOf(float raw) noexcept
{
    if (!(raw >= 1.0f))
        return 1;
    if (raw >= 16.0f)
        return 16;
    const int whole = static_cast<int>(raw);
    return whole + (raw - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}
} // namespace

void processHarmonicBasin(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, bPitch, bFm, bPartialsCv, bTiltCv, bFocusCv, bStretchCv, bSync);
    setChannels(x.out, bMain, 4, n);
    HarmonicBasinState& state = x.slot.state<HarmonicBasinState>();
    const int ramp = x.engine.rampLength();
    state.controls.advance(x.slot.parameters, ramp);
    const auto& c = state.controls.values;

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const auto maxHz = static_cast<float>(0.45 * sampleRate);
    const float tune = (c[bCoarse] + c[bFine]) / 12.0f;
    const float width = safeClamp(c[bWidth], 0.05f, 1.0f, 0.05f);
    const float fold = safeClamp(c[bFold], 0.0f, 1.0f, 0.0f);
    const float g = 5.0f * c[bLevel];
    const HarmonicSine& sine = x.engine.harmonicSine();

    for (std::size_t v = 0; v < n; ++v)
    {
        HarmonicVoice& voice = state.voices[v];
        const float s = x.input(bSync, v);
        if (s >= 1.0f && state.previousSync[v] < 1.0f)
        {
            voice.phases.fill(0.0);
            state.subPhases[v] = 0.0;
        }
        state.previousSync[v] = s;

        // A non-number gives fast::exp2's smallest power, so the clamp holds it at 1 Hz.
        const float frequency =
            std::clamp(middleCHz * fast::exp2(x.input(bPitch, v) + x.input(bFm, v) * 0.1f + tune), 1.0f, maxHz);

        HarmonicSettings settings;
        settings.frequency = frequency;
        settings.tilt = safeClamp(c[bTilt] + x.input(bTiltCv, v) * 0.1f, 0.0f, 1.0f, std::clamp(c[bTilt], 0.0f, 1.0f));
        settings.focus =
            safeClamp(c[bFocus] + x.input(bFocusCv, v) * 0.1f, 0.0f, 1.0f, std::clamp(c[bFocus], 0.0f, 1.0f));
        settings.width = width;
        settings.stretch = safeClamp(c[bStretch] + x.input(bStretchCv, v) * 0.02f, -0.2f, 0.2f,
                                     std::clamp(c[bStretch], -0.2f, 0.2f));
        settings.fold = fold;
        settings.level = c[bLevel];
        settings.sampleRate = static_cast<float>(sampleRate);

        const int partials = partialCountOf(c[bPartials] + x.input(bPartialsCv, v) * 1.5f);

        const auto sums = voice.next(settings, partials, period, ramp, state.cache, &sine);
        const float m = sums[0];

        double& subPhase = state.subPhases[v];
        subPhase += 0.5 * static_cast<double>(frequency) / sampleRate;
        subPhase -= std::floor(subPhase);

        const float folded =
            fast::sin(std::clamp(m, -1.0f, 1.0f) * (1.0f + 6.0f * fold) * std::numbers::pi_v<float> / 2.0f);
        const float main = outputVolts(g * (m + (folded - m) * fold));
        x.out[bMain].values[v] = main;
        x.out[bOdd].values[v] = outputVolts(g * sums[1]);
        x.out[bEven].values[v] = outputVolts(g * sums[2]);
        x.out[bSub].values[v] = outputVolts(g * fast::sinTurns(static_cast<float>(subPhase)));

        if (v == 0)
        {
            x.engine.setDisplayValue(x.slotIndex, frequency);
            HarmonicReading& r = x.slot.reading<HarmonicReading>();
            r.frequency = frequency;
            r.tilt = settings.tilt;
            r.focus = settings.focus;
            r.width = width;
            r.stretch = settings.stretch;
            r.fold = fold;
            r.level = c[bLevel];
            r.sampleRate = settings.sampleRate;
            r.partials = voice.amplitudes.all;
            std::uint8_t active = 0;
            for (float a : voice.amplitudes.all)
                active += a > 0.0f ? 1 : 0;
            r.voiceCount = static_cast<std::uint8_t>(n);
            r.partialCount = static_cast<std::uint8_t>(partials);
            r.activePartialCount = active;
            r.crossfading = voice.fadeRemaining > 0;
            r.syncHigh = s >= 1.0f;
            r.valid = true;
        }
    }
}

} // namespace kelto::morva
