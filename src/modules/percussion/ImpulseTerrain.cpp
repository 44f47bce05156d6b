// IMPULSE TERRAIN, one struck voice per channel.
#include "modules/percussion/ImpulseTerrain.h"

#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/functions/ContourShaping.h"
#include "modules/shared/PrismWaveBank.h"
#include "modules/utilities/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
enum TerrainIn { iTrigger = 0, iPitch, iAccent, iChoke, iXCv, iYCv, iAmpTimeCv, iToneTimeCv, iMotionCv };
enum TerrainOut { oLeft = 0, oRight, oRaw, oAmp, oTone, oEnd };
enum TerrainParameter
{
    pFrequency = 0, pFine, pX, pY, pAmpTime, pAmpRise, pAmpCurve, pToneTime, pToneCurve, pMotion,
    pXDepth, pYDepth, pTravel, pWidth, pSweep, pAccent, pLevel, pMode
};

float finiteOr(float v, float fallback) noexcept { return std::isfinite(v) ? v : fallback; }
float unit(float v) noexcept { return std::clamp(finiteOr(v, 0.0f), 0.0f, 1.0f); }
float lerp(float a, float b, float t) noexcept { return a + (b - a) * t; }
float towards(float value, float target, float step) noexcept
{
    return value + std::clamp(target - value, -step, step);
}

// The four families at one position, each mixed between the two levels.
struct FamilyRead
{
    std::array<float, 4> f {};
};

FamilyRead readFamilies(const PrismWaveBank& bank, double position, std::size_t levelA, std::size_t levelB,
                        float mix) noexcept
{
    const double scaled = position * static_cast<double>(prismTableSize);
    const auto whole = std::floor(scaled);
    const auto frac = static_cast<float>(scaled - whole);
    const auto i0 = static_cast<std::size_t>(whole) % prismTableSize;
    const std::size_t i1 = (i0 + 1) % prismTableSize;
    FamilyRead r;
    for (std::size_t k = 0; k < prismFamilyCount; ++k)
    {
        const auto& a = bank[k][levelA];
        const auto& b = bank[k][levelB];
        const float va = lerp(a[i0], a[i1], frac);
        const float vb = lerp(b[i0], b[i1], frac);
        r.f[k] = lerp(va, vb, mix);
    }
    return r;
}

float terrainWave(const FamilyRead& r, float x, float y) noexcept
{
    return lerp(lerp(r.f[0], r.f[1], x), lerp(r.f[2], r.f[3], x), y);
}

// y = x - x_prev + R y_prev; non-finite y becomes 0; limited to +-4.
float dcBlock(float in, float& previousIn, float& previousOut, float pole) noexcept
{
    float y = in - previousIn + pole * previousOut;
    y = std::isfinite(y) ? std::clamp(y, -4.0f, 4.0f) : 0.0f;
    previousIn = std::isfinite(in) ? in : 0.0f;
    previousOut = y;
    return y;
}

// f(argument), worked out again only when the argument's bits change.
template <typename Function>
float cached(float argument, float& lastArgument, float& lastResult, Function f) noexcept
{
    if (!sameBits(argument, lastArgument))
    {
        lastArgument = argument;
        lastResult = f(argument);
    }
    return lastResult;
}

void stopContour(TerrainContour& contour) noexcept
{
    contour = TerrainContour {};
    contour.phase = 1.0;
}

float outputVolts(float v) noexcept { return std::isfinite(v) ? std::clamp(v, -10.0f, 10.0f) : 0.0f; }
} // namespace

void processImpulseTerrain(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, iTrigger, iPitch, iAccent, iChoke, iXCv, iYCv, iAmpTimeCv, iToneTimeCv,
                                     iMotionCv);
    setChannels(x.out, oLeft, 6, n);
    ImpulseTerrainState& state = x.slot.state<ImpulseTerrainState>();
    const DerivedConstants& k = x.engine.derivedConstants();
    state.controls.advance(x.slot.parameters, k.pulse5ms);
    const auto& c = state.controls.values;
    const PrismWaveBank& bank = x.engine.prismBank();

    const double sampleRate = x.engine.sampleRate();
    const auto rate = static_cast<float>(sampleRate);
    const float smoothing = k.smoothing1ms;
    const int mode = static_cast<int>(std::clamp(std::round(finiteOr(c[pMode], 0.0f)), 0.0f, 2.0f));
    const float levelTarget = unit(c[pLevel]);
    const float widthTarget = unit(c[pWidth]);
    const float travel = unit(c[pTravel]);

    for (std::size_t v = 0; v < n; ++v)
    {
        ImpulseTerrainVoice& voice = state.voices[v];
        // Non-finite inputs read as 0 V.
        const auto input = [&](std::size_t port) { return finiteOr(x.input(port, v), 0.0f); };
        const float t = x.input(iTrigger, v);
        const float kIn = x.input(iChoke, v);
        const bool triggerEdge = t >= 1.0f && voice.previousTrigger < 1.0f;
        if (kIn >= 1.0f && voice.previousChoke < 1.0f
            && (voice.amp.active != 0 || voice.tone.active != 0 || voice.droneGain > 0.0f))
            voice.chokeCountdown = k.pulse3ms;
        voice.previousTrigger = t;
        voice.previousChoke = kIn;

        const float liveAccent = unit(c[pAccent] + input(iAccent) * 0.1f);

        if (kIn < 1.0f && voice.chokeCountdown == 0 && (triggerEdge || (mode == 1 && voice.amp.active == 0)))
        {
            if (voice.amp.active == 0 && voice.droneGain < 0.0001f)
            {
                voice.phase = 0.0;
                voice.midIn = voice.sideIn = voice.midOut = voice.sideOut = 0.0f;
            }
            voice.latchedAccent = liveAccent;
            voice.amp.start(sampleRate);
            voice.tone.start(sampleRate);
        }

        const float accentTarget = mode == 2 ? liveAccent : voice.latchedAccent;
        const float droneTarget = mode == 2 ? 1.0f : 0.0f;

        voice.accent += (accentTarget - voice.accent) * smoothing;
        voice.level += (levelTarget - voice.level) * smoothing;
        voice.x += (unit(c[pX] + input(iXCv) * 0.1f) - voice.x) * smoothing;
        voice.y += (unit(c[pY] + input(iYCv) * 0.1f) - voice.y) * smoothing;
        const float motionTarget =
            std::clamp(finiteOr(c[pMotion] + input(iMotionCv) * 0.2f, finiteOr(c[pMotion], 0.0f)), -1.0f, 1.0f);
        voice.motion += (motionTarget - voice.motion) * smoothing;
        voice.width += (widthTarget - voice.width) * smoothing;
        if (voice.width < 0.00001f && c[pWidth] == 0.0f)
            voice.width = 0.0f;

        // A contour's time is read only while it runs.
        const auto contourTime = [&](const TerrainContour& contour, float time, std::size_t cv, float& lastCv,
                                     float& lastFactor)
        {
            if (contour.active == 0)
                return 0.0f;
            const float factor = cached(std::clamp(input(cv), -10.0f, 10.0f), lastCv, lastFactor, timeFactor);
            return std::clamp(time * factor, 0.001f, 120.0f);
        };
        const float ampTime = contourTime(voice.amp, c[pAmpTime], iAmpTimeCv, voice.ampTimeCv, voice.ampTimeFactor);
        const float toneTime =
            contourTime(voice.tone, c[pToneTime], iToneTimeCv, voice.toneTimeCv, voice.toneTimeFactor);

        const bool ended = voice.amp.advance(ampTime, c[pAmpRise], state.controls.ampCurveExponent, sampleRate);
        voice.tone.advance(toneTime, 0.12f + 0.08f * voice.motion, state.controls.toneCurveExponent, sampleRate);
        if (ended && voice.chokeCountdown == 0)
            voice.endCountdown = k.pulse1ms;

        const bool choking = voice.chokeCountdown > 0;
        voice.chokeGain =
            towards(voice.chokeGain, choking || kIn >= 1.0f ? 0.0f : 1.0f, k.reciprocalPulse3ms);
        if (choking && --voice.chokeCountdown == 0)
        {
            stopContour(voice.amp);
            stopContour(voice.tone);
            voice.chokeGain = 0.0f;
            voice.endCountdown = k.pulse1ms;
        }
        voice.droneGain = towards(voice.droneGain, droneTarget, k.rampStep2ms);

        const float a = voice.amp.value;
        const float tv = voice.tone.value;
        const float ga = voice.accent;
        const float effX = std::clamp(voice.x + c[pXDepth] * tv * ga, 0.0f, 1.0f);
        const float effY = std::clamp(voice.y + c[pYDepth] * (tv + (a - tv) * voice.motion) * ga, 0.0f, 1.0f);

        const float octaves = std::clamp(finiteOr(input(iPitch), 0.0f), -12.0f, 12.0f) + c[pFine] / 1200.0f
            + ga * a * c[pSweep] / 12.0f;
        float f = c[pFrequency] * cached(octaves, voice.octaves, voice.pitchRatio, [](float o) { return std::exp2(o); });
        f = std::isnan(f) ? 1.0f : std::clamp(f, 1.0f, 0.4f * rate);
        if (v == 0)
            x.engine.setDisplayValue(x.slotIndex, f);

        const float offset = 0.25f + (2.0f * tv - 1.0f) * 0.125f * travel * voice.motion;
        voice.phase += static_cast<double>(f) / sampleRate;
        voice.phase -= std::floor(voice.phase);
        const float f2 = std::fabs(f - (offset - voice.previousOffset) * rate);
        voice.previousOffset = offset;

        const float budget = 0.45f * rate / std::max(f, f2);
        const float budgetOctaves =
            cached(std::max(budget, 1.0f), voice.budget, voice.budgetOctaves, [](float b) { return std::log2(b); });
        const float level = std::clamp(budgetOctaves - 1.0f, 0.0f, 6.0f);
        const float whole = std::floor(level);
        const auto levelA = static_cast<std::size_t>(whole);
        const std::size_t levelB = std::min<std::size_t>(levelA + 1, 6);
        const float levelMix = level - whole;

        const double p1 = voice.phase;
        double p2 = static_cast<double>(offset) - voice.phase;
        p2 -= std::floor(p2);
        const float w1 = terrainWave(readFamilies(bank, p1, levelA, levelB, levelMix), effX, effY);
        const float w2 = terrainWave(readFamilies(bank, p2, levelA, levelB, levelMix), 1.0f - effX, 1.0f - effY);

        const float mid = dcBlock((w1 + w2) * 0.5f, voice.midIn, voice.midOut, k.pole5Hz);
        const float side = dcBlock((w1 - w2) * 0.5f, voice.sideIn, voice.sideOut, k.pole5Hz);

        const float e = a + (1.0f - a) * voice.droneGain;
        const float g = 5.0f * e * ga * voice.level * voice.chokeGain;
        const float ampOut = 10.0f * ga * a * voice.chokeGain;
        const float toneOut = 10.0f * tv * voice.chokeGain;
        x.out[oLeft].values[v] = outputVolts(g * (mid + voice.width * side));
        x.out[oRight].values[v] = outputVolts(g * (mid - voice.width * side));
        x.out[oRaw].values[v] = 5.0f * w1;
        x.out[oAmp].values[v] = ampOut;
        x.out[oTone].values[v] = toneOut;
        x.out[oEnd].values[v] = voice.endCountdown > 0 ? 10.0f : 0.0f;
        if (voice.endCountdown > 0)
            --voice.endCountdown;

        if (v == 0)
        {
            ImpulseTerrainReadingFields& r = x.slot.reading<ImpulseTerrainReadingFields>();
            TerrainContourReading& ampReading = r.contours[0];
            ampReading.position = static_cast<float>(voice.amp.phase);
            ampReading.rise = c[pAmpRise];
            ampReading.curve = c[pAmpCurve];
            ampReading.strength = ga * voice.chokeGain;
            ampReading.output = ampOut;
            ampReading.valid = true;
            TerrainContourReading& toneReading = r.contours[1];
            toneReading.position = static_cast<float>(voice.tone.phase);
            toneReading.rise = 0.12f + 0.08f * voice.motion;
            toneReading.curve = c[pToneCurve];
            toneReading.strength = voice.chokeGain;
            toneReading.output = toneOut;
            toneReading.valid = true;
            const bool chokeRunning = voice.chokeCountdown >= 1;
            r.stages[0] = chokeRunning && ampOut > 0.0f ? 4 : voice.amp.stage;
            r.stages[1] = chokeRunning && toneOut > 0.0f ? 4 : voice.tone.stage;
        }
    }
}

} // namespace kelto::morva
