// PRISM TABLE, one voice per channel; the bank level follows the pitch so that no partial passes
// 0.45 of the sample rate.
#include "modules/wavetable/PrismTable.h"

#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/shared/PrismWaveBank.h"
#include "modules/utilities/SignalMath.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelto::morva
{

namespace
{
enum PrismIn { prismPitch = 0, prismFm, prismXCv, prismYCv, prismWarpCv, prismSync };
enum PrismOut { prismMain = 0, prismQuadrature, prismSub };
enum PrismParameter { pCoarse = 0, pFine, pX, pY, pWarp, pEdge, pFmDepth, pLevel, pSubLevel };

} // namespace

void processPrismTable(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, prismPitch, prismFm, prismXCv, prismYCv, prismWarpCv, prismSync);
    setChannels(x.out, prismMain, 3, n);
    PrismTableState& state = x.slot.state<PrismTableState>();
    state.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& c = state.controls.values;

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const auto maxHz = static_cast<float>(0.45 * sampleRate);
    const PrismWaveBank& bank = x.engine.prismBank();
    const float tune = (c[pCoarse] + c[pFine]) / 12.0f;
    const float edge = std::clamp(c[pEdge], 0.0f, 1.0f);
    const float gain = 5.0f * c[pLevel];
    const float subGain = 5.0f * c[pSubLevel];

    for (std::size_t v = 0; v < n; ++v)
    {
        PrismTableVoice& voice = state.voices[v];
        const float s = x.input(prismSync, v);
        if (s >= 1.0f && voice.previousSync < 1.0f)
        {
            voice.phase = 0.0;
            voice.subPhase = 0.0;
        }
        voice.previousSync = s;

        const float octaves = x.input(prismPitch, v) + tune + x.input(prismFm, v) * c[pFmDepth] * 0.2f;
        // A non-number gives fast::exp2's smallest power, so the clamp holds it at 1 Hz.
        const float frequency = std::clamp(middleCHz * fast::exp2(octaves), 1.0f, maxHz);

        PrismShape shape;
        shape.x = std::clamp(c[pX] + x.input(prismXCv, v) * 0.1f, 0.0f, 1.0f);
        shape.y = std::clamp(c[pY] + x.input(prismYCv, v) * 0.1f, 0.0f, 1.0f);
        shape.warp = std::clamp(c[pWarp] + x.input(prismWarpCv, v) * 0.09f, -0.9f, 0.9f);
        shape.edge = edge;
        // NaN CV: clamp passes it, so fall back to the knob.
        if (std::isnan(shape.x))
            shape.x = std::clamp(c[pX], 0.0f, 1.0f);
        if (std::isnan(shape.y))
            shape.y = std::clamp(c[pY], 0.0f, 1.0f);
        if (std::isnan(shape.warp))
            shape.warp = std::clamp(c[pWarp], -0.9f, 0.9f);

        const double increment = static_cast<double>(frequency * period);
        voice.phase += increment;
        voice.phase -= std::floor(voice.phase);
        voice.subPhase += increment * 0.5;
        voice.subPhase -= std::floor(voice.subPhase);

        const float budget =
            std::max((maxHz / frequency) / (1.0f + 6.0f * edge + 4.0f * std::fabs(shape.warp)), 1.0f);
        const float level = std::clamp(fast::log2(budget), 0.0f, 6.0f);
        shape.levelA = static_cast<std::size_t>(level); // level >= 0: truncation is the floor
        shape.levelB = std::min<std::size_t>(shape.levelA + 1, 6);
        shape.levelMix = level - static_cast<float>(shape.levelA);

        const auto waves = prismWavePair(bank, shape, voice.phase);
        const float main = std::clamp(finiteOrZero(waves[0] * gain), -10.0f, 10.0f);
        const float quadrature = std::clamp(finiteOrZero(waves[1] * gain), -10.0f, 10.0f);
        const float sub =
            fast::sinTurns(static_cast<float>(voice.subPhase)) * subGain;
        x.out[prismMain].values[v] = main;
        x.out[prismQuadrature].values[v] = quadrature;
        x.out[prismSub].values[v] = sub;

        if (v == 0)
        {
            x.engine.setDisplayValue(x.slotIndex, frequency);
            PrismReading& r = x.slot.reading<PrismReading>();
            r.frequency = frequency;
            r.x = shape.x;
            r.y = shape.y;
            r.warp = shape.warp;
            r.edge = c[pEdge];
            r.fmDepth = c[pFmDepth];
            r.level = c[pLevel];
            r.subLevel = c[pSubLevel];
            r.sampleRate = static_cast<float>(sampleRate);
            r.main = main;
            r.quadrature = quadrature;
            r.sub = sub;
            r.phase = voice.phase;
            r.subPhase = voice.subPhase;
            r.harmonicLevel = level;
            r.voiceCount = static_cast<std::uint8_t>(n);
            r.syncHigh = s >= 1.0f;
            r.valid = true;
        }
    }
}

} // namespace kelto::morva
