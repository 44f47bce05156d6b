// FORMANT RIDGE and SWARM HELIX, one voice per channel, controls read raw every sample. Single
// precision apart from the phase accumulators. Voices that share their control inputs share the
// per-sample tables (ridge coefficients, strand ratios and pan gains), which are computed once.
#include "modules/oscillators/FormantSwarm.h"

#include "engine/RackEngine.h"
#include "modules/oscillators/OscillatorMath.h"
#include "modules/utilities/SignalMath.h"
#include "modules/shared/FastMath.h"

#include <cmath>

namespace kelto::morva
{

using osc::lerp;
using osc::limit;
using osc::safe;

namespace
{
enum RidgeIn { ridgePitch = 0, ridgeFm, ridgeTerrainCv, ridgeShiftCv, ridgeSync };
enum RidgeOut { ridgeMain = 0, ridgeRaw, ridgeBody, ridgeSub };
enum RidgeParameter { ridgeCoarse = 0, ridgeFine, ridgeSource, ridgeTerrain, ridgeShift, ridgeFocus, ridgeBodyMix, ridgeDrive, ridgeLevel };

enum HelixIn { helixPitch = 0, helixFm, helixDetuneCv, helixSpreadCv, helixSync };
enum HelixOut { helixLeft = 0, helixRight, helixMono, helixSub };
enum HelixParameter { helixCoarse = 0, helixFine, helixVoices, helixDetune, helixSpread, helixColour, helixWidth, helixFmDepth, helixLevel };

constexpr std::size_t maxStrands = 7;

// Ridge filter coefficients g = tan(pi fr / sr) for one terrain and shift setting.
struct RidgeTable
{
    float terrainCv = 0.0f;
    float shiftCv = 0.0f;
    bool valid = false;
    std::array<float, 3> g {};
};

// Strand ratios and pan gains for one detune and spread setting.
struct StrandTable
{
    float detune = 0.0f;
    float spread = 0.0f;
    bool valid = false;
    std::array<double, maxStrands> ratio {};
    std::array<double, maxStrands> offset {};
    std::array<float, maxStrands> left {};
    std::array<float, maxStrands> right {};
    float leftSum = 0.0f;
    float rightSum = 0.0f;
};
} // namespace

void processFormantRidge(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, ridgePitch, ridgeFm, ridgeTerrainCv, ridgeShiftCv, ridgeSync);
    setChannels(x.out, ridgeMain, 4, n);
    const double sampleRate = x.engine.sampleRate();
    const auto maxHz = static_cast<float>(0.45 * sampleRate);
    const auto ridgeMaxHz = static_cast<float>(0.42 * sampleRate);
    const float period = x.engine.samplePeriod();
    const float tune = (x.parameter(ridgeCoarse) + x.parameter(ridgeFine)) / 12.0f;
    const float source = limit(x.parameter(ridgeSource), 0.0f, 1.0f);
    const float focus = limit(x.parameter(ridgeFocus), 0.0f, 1.0f);
    const float damping = 2.0f * (1.0f - (0.25f + 0.7f * focus));
    const float bodyGain = 0.9f + 1.6f * focus;
    const float bodyMix = limit(x.parameter(ridgeBodyMix), 0.0f, 1.0f);
    const float drive = limit(x.parameter(ridgeDrive), 0.0f, 1.0f);
    const float driveK = 1.0f + 4.0f * drive;
    const float driveNorm = fast::tanh(driveK);
    const float g = 5.0f * limit(x.parameter(ridgeLevel), 0.0f, 1.0f);
    RidgeTable table;
    auto& voices = x.slot.state<FormantRidgeState>().voices;
    for (std::size_t v = 0; v < n; ++v)
    {
        FormantRidgeVoice& voice = voices[v];
        if (risingEdge(x.input(ridgeSync, v), voice.previousSync))
        {
            voice.phase = 0.0;
            voice.subPhase = 0.0;
        }
        const float f = limit(middleCHz * std::exp2(x.input(ridgePitch, v) + x.input(ridgeFm, v) * 0.1f + tune), 1.0f, maxHz);
        if (v == 0)
            x.engine.setDisplayValue(x.slotIndex, f);
        const float d = limit(static_cast<float>(static_cast<double>(f) / sampleRate), 0.000001f, 0.45f);
        voice.phase += static_cast<double>(d);
        voice.phase -= std::floor(voice.phase);
        voice.subPhase += 0.5 * static_cast<double>(d);
        voice.subPhase -= std::floor(voice.subPhase);
        const auto p = static_cast<float>(voice.phase);

        const float saw = 2.0f * p - 1.0f - osc::polyStep(p, d);
        const float triangle = 1.0f - 4.0f * std::fabs(p - 0.5f);
        const float raw = lerp(triangle, saw, source);

        const float terrainCv = x.input(ridgeTerrainCv, v);
        const float shiftCv = x.input(ridgeShiftCv, v);
        if (!table.valid || terrainCv != table.terrainCv || shiftCv != table.shiftCv)
        {
            const float position = 3.0f * limit(x.parameter(ridgeTerrain) + terrainCv * 0.1f, 0.0f, 1.0f);
            const std::size_t row = std::min<std::size_t>(static_cast<std::size_t>(position), 2);
            const float u = position - static_cast<float>(row);
            const float shift = std::exp2(limit(x.parameter(ridgeShift) + shiftCv * 0.1f, -2.0f, 2.0f));
            for (std::size_t r = 0; r < 3; ++r)
            {
                const float centre = limit(lerp(terrainMaps[row][r], terrainMaps[row + 1][r], u) * shift, 20.0f, ridgeMaxHz);
                table.g[r] = std::tan(osc::pi * centre * period);
            }
            table.terrainCv = terrainCv;
            table.shiftCv = shiftCv;
            table.valid = true;
        }
        std::array<float, 3> band {};
        for (std::size_t r = 0; r < 3; ++r)
            band[r] = osc::svfStep(raw, table.g[r], damping, voice.low[r], voice.band[r]).band;

        const float body = fast::tanh(bodyGain * (0.52f * band[0] + 0.34f * band[1] + 0.24f * band[2]));
        const float mix = lerp(raw, body, bodyMix);
        const float main = lerp(mix, fast::tanh(driveK * mix) / driveNorm, drive);

        x.out[ridgeMain].values[v] = safe(g * main, 10.0f);
        x.out[ridgeRaw].values[v] = safe(g * raw, 10.0f);
        x.out[ridgeBody].values[v] = safe(g * body, 10.0f);
        x.out[ridgeSub].values[v] = safe(g * fast::sinTurns(static_cast<float>(voice.subPhase)), 10.0f);
    }
}

void processSwarmHelix(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, helixPitch, helixFm, helixDetuneCv, helixSpreadCv, helixSync);
    setChannels(x.out, helixLeft, 4, n);
    const double sampleRate = x.engine.sampleRate();
    const auto maxHz = static_cast<float>(0.4 * sampleRate);
    const float tune = x.parameter(helixCoarse) / 12.0f + x.parameter(helixFine) / 1200.0f;
    const float fmDepth = x.parameter(helixFmDepth);
    const int strands = roundClamped(x.parameter(helixVoices), 1, 7);
    const float width = limit(x.parameter(helixWidth), 0.08f, 0.92f);
    const float colour = limit(x.parameter(helixColour), 0.0f, 1.0f);
    const float g = 5.0f * limit(x.parameter(helixLevel), 0.0f, 1.0f);
    StrandTable table;
    auto& voices = x.slot.state<SwarmHelixState>().voices;
    for (std::size_t v = 0; v < n; ++v)
    {
        SwarmHelixVoice& voice = voices[v];
        if (risingEdge(x.input(helixSync, v), voice.previousSync))
            voice.phase.reset();
        const float f = limit(middleCHz * std::exp2(x.input(helixPitch, v) + tune + x.input(helixFm, v) * fmDepth), 1.0f, maxHz);
        if (v == 0)
            x.engine.setDisplayValue(x.slotIndex, f);
        voice.phase.advance(static_cast<double>(f) / sampleRate);

        const float detune = limit(x.parameter(helixDetune) + x.input(helixDetuneCv, v) * 5.0f, 0.0f, 100.0f);
        const float spread = limit(x.parameter(helixSpread) + x.input(helixSpreadCv, v) * 0.1f, 0.0f, 1.0f);
        if (!table.valid || detune != table.detune || spread != table.spread)
        {
            table.leftSum = 0.0f;
            table.rightSum = 0.0f;
            for (int i = 0; i < strands; ++i)
            {
                const float p = strands == 1 ? 0.0f : 2.0f * static_cast<float>(i) / static_cast<float>(strands - 1) - 1.0f;
                table.ratio[i] = static_cast<double>(std::exp2(p * (0.72f + 0.28f * std::fabs(p)) * detune / 1200.0f));
                table.offset[i] = 0.11 * static_cast<double>(p);
                const float q = p * spread;
                table.left[i] = std::sqrt(std::max((1.0f - q) / 2.0f, 0.0f));
                table.right[i] = std::sqrt(std::max((1.0f + q) / 2.0f, 0.0f));
                table.leftSum += table.left[i];
                table.rightSum += table.right[i];
            }
            table.detune = detune;
            table.spread = spread;
            table.valid = true;
        }

        float sumLeft = 0.0f, sumRight = 0.0f, sum = 0.0f;
        for (int i = 0; i < strands; ++i)
        {
            const auto phi = static_cast<float>(voice.phase.strand(table.ratio[i], table.offset[i]));
            const float d = limit(static_cast<float>(static_cast<double>(f) * table.ratio[i] / sampleRate), 0.000001f, 0.49f);
            const float step = osc::polyStep(phi, d);
            const float saw = 2.0f * phi - 1.0f - step;
            float phi2 = phi - width + 1.0f;
            phi2 -= std::floor(phi2);
            const float pulse = (phi < width ? 1.0f : -1.0f) + step - osc::polyStep(phi2, d);
            const float y = lerp(saw, pulse, colour);
            sumLeft += y * table.left[i];
            sumRight += y * table.right[i];
            sum += y;
        }
        x.out[helixLeft].values[v] = safe(g * sumLeft / std::max(table.leftSum, 0.001f), 10.0f);
        x.out[helixRight].values[v] = safe(g * sumRight / std::max(table.rightSum, 0.001f), 10.0f);
        x.out[helixMono].values[v] = safe(g * sum / static_cast<float>(strands), 10.0f);
        x.out[helixSub].values[v] = osc::finite(g * fast::sinTurns(static_cast<float>(voice.phase.half())));
    }
}

} // namespace kelto::morva
