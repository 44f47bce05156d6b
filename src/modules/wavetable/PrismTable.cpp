// PRISM TABLE, one voice per channel; the bank level follows the pitch so that no partial passes
// 0.45 of the sample rate.
#include "modules/wavetable/PrismTable.h"

#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/oscillators/OscillatorLanes.h"
#include "modules/shared/PrismWaveBank.h"
#include "modules/shared/SimdLanes.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
enum PrismIn { prismPitch = 0, prismFm, prismXCv, prismYCv, prismWarpCv, prismSync };
enum PrismOut { prismMain = 0, prismQuadrature, prismSub };
enum PrismParameter { pCoarse = 0, pFine, pX, pY, pWarp, pEdge, pFmDepth, pLevel, pSubLevel };

using ChannelArray = std::array<float, polyChannelCount>;

// MAIN and QUADRATURE: 0 V when not finite, else limited to +-10 V.
constexpr float outputLimit = 10.0f;

// Per voice: the frequency and the bank level 0..6; the lookup's morph values and phases.
struct PrismPitch
{
    ChannelArray frequency;
    ChannelArray level;
    PrismVoices voices;
};

// The knob values the pitch and shape of every voice start from.
struct PrismKnobs
{
    float tune, fmDepth, x, y, warp, edge, maxHz;
};

// Frequency, morph, warp and bank level of voices v..v+3 from their inputs (a mono input feeds every
// voice).
void pitchAndShape(const PortSignals& in, std::size_t v, const PrismKnobs& k, PrismPitch& out)
{
    using V = fast::FloatLanes;
    const fast::LaneTag<V> tag;
    const V octaves = (fast::loadChannels(in[prismPitch], v, tag) + V(k.tune))
        + fast::loadChannels(in[prismFm], v, tag) * V(k.fmDepth) * V(0.2f);
    // A non-number gives fast::exp2's smallest power, so the limits hold it at 1 Hz.
    const V f = fast::clampLanes(V(middleCHz) * fast::exp2(octaves), V(1.0f), V(k.maxHz));
    const V warp = fast::clampOrLanes(V(k.warp) + fast::loadChannels(in[prismWarpCv], v, tag) * V(0.09f), -0.9f, 0.9f, k.warp);
    const V partials = (V(k.maxHz) / f) / (V(1.0f + 6.0f * k.edge) + V(4.0f) * osc::magnitudeLanes(warp));
    const V level = fast::log2(xsimd::select(partials < V(1.0f), V(1.0f), partials));
    fast::store(f, &out.frequency[v]);
    fast::store(fast::clampLanes(level, V(0.0f), V(6.0f)), &out.level[v]);
    fast::store(warp, &out.voices.warp[v]);
    fast::store(fast::clampOrLanes(V(k.x) + fast::loadChannels(in[prismXCv], v, tag) * V(0.1f), 0.0f, 1.0f, k.x),
                &out.voices.x[v]);
    fast::store(fast::clampOrLanes(V(k.y) + fast::loadChannels(in[prismYCv], v, tag) * V(0.1f), 0.0f, 1.0f, k.y),
                &out.voices.y[v]);
}

// The lookup shape of voice v.
PrismShape shapeOf(const PrismVoices& voices, std::size_t v)
{
    return { voices.x[v], voices.y[v], voices.warp[v], voices.edge, voices.levelA[v], voices.levelB[v], voices.levelMix[v] };
}

// MAIN and QUADRATURE waves of voices 0..n-1 at their phases: one voice alone through the pair lookup
// (it measures faster there), more voices four at a time.
void wavesOf(const PrismWaveBank& bank, const PrismVoices& voices, std::size_t n, ChannelArray& main,
             ChannelArray& quadrature)
{
    if (n == 1)
    {
        const auto waves = prismWavePair(bank, shapeOf(voices, 0), voices.phase[0]);
        main[0] = waves[0];
        quadrature[0] = waves[1];
        return;
    }
    prismWaveVoices(bank, voices, n, main, quadrature);
}

// Sync, then both phases of voices 0..n-1 one sample on; their phases, bank levels and sub turns for
// the lookup (padding lanes up to the next four read as level mix 0 and turn 0).
void advanceVoices(ModuleContext& x, PrismTableState& state, std::size_t n, PrismPitch& pitch, ChannelArray& subTurns)
{
    const float period = x.engine.samplePeriod();
    for (std::size_t v = 0; v < n; ++v)
    {
        PrismTableVoice& voice = state.voices[v];
        if (risingEdge(x.input(prismSync, v), voice.previousSync))
        {
            voice.phase = 0.0;
            voice.subPhase = 0.0;
        }
        // Both phases stay in 0..1 and an increment is at most 0.45: one step down wraps them.
        const double increment = static_cast<double>(pitch.frequency[v] * period);
        voice.phase += increment;
        voice.phase -= voice.phase >= 1.0 ? 1.0 : 0.0;
        voice.subPhase += increment * 0.5;
        voice.subPhase -= voice.subPhase >= 1.0 ? 1.0 : 0.0;
        subTurns[v] = static_cast<float>(voice.subPhase);
        pitch.voices.phase[v] = voice.phase;
        const float level = pitch.level[v];
        pitch.voices.levelA[v] = static_cast<std::size_t>(level); // level >= 0: truncation is the floor
        pitch.voices.levelB[v] = std::min<std::size_t>(pitch.voices.levelA[v] + 1, 6);
        pitch.voices.levelMix[v] = level - static_cast<float>(pitch.voices.levelA[v]);
    }
    const std::size_t padded = n == 1 ? n : (n + fast::laneCount - 1) / fast::laneCount * fast::laneCount;
    for (std::size_t v = n; v < padded; ++v)
    {
        subTurns[v] = 0.0f;
        pitch.voices.levelMix[v] = 0.0f;
    }
}

// Lanes to channels c.. of an output: all four, or the first alone when the module runs one voice.
void storeChannels(const fast::FloatLanes& v, PolySignal& out, std::size_t c, std::size_t n)
{
    if (n == 1)
        out.values[0] = _mm_cvtss_f32(v);
    else
        fast::storeLanes(v, &out.values[c]);
}

// MAIN and QUADRATURE at their gain (0 V when not finite, else within +-10 V) and the sub sine.
void writeOutputs(ModuleContext& x, std::size_t n, const ChannelArray& main, const ChannelArray& quadrature,
                  const ChannelArray& subTurns, float gain, float subGain)
{
    using V = fast::FloatLanes;
    for (std::size_t v = 0; v < n; v += fast::laneCount)
    {
        storeChannels(osc::safeLanes(fast::loadLanes(&main[v]) * V(gain), outputLimit), x.out[prismMain], v, n);
        storeChannels(osc::safeLanes(fast::loadLanes(&quadrature[v]) * V(gain), outputLimit), x.out[prismQuadrature],
                      v, n);
        storeChannels(fast::sinTurns(fast::loadLanes(&subTurns[v])) * V(subGain), x.out[prismSub], v, n);
    }
}

} // namespace

void processPrismTable(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, prismPitch, prismFm, prismXCv, prismYCv, prismWarpCv, prismSync);
    setChannels(x.out, prismMain, 3, n);
    PrismTableState& state = x.slot.state<PrismTableState>();
    state.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& c = state.controls.values;

    const double sampleRate = x.engine.sampleRate();
    const PrismKnobs knobs { (c[pCoarse] + c[pFine]) / 12.0f, c[pFmDepth], c[pX], c[pY], c[pWarp],
                             std::clamp(c[pEdge], 0.0f, 1.0f), static_cast<float>(0.45 * sampleRate) };

    PrismPitch pitch;
    for (std::size_t v = 0; v < n; v += fast::laneCount)
        pitchAndShape(x.in, v, knobs, pitch);
    pitch.voices.edge = knobs.edge;

    ChannelArray subTurns;
    advanceVoices(x, state, n, pitch, subTurns);
    ChannelArray mainWave, quadratureWave;
    wavesOf(x.engine.prismBank(), pitch.voices, n, mainWave, quadratureWave);
    writeOutputs(x, n, mainWave, quadratureWave, subTurns, 5.0f * c[pLevel], 5.0f * c[pSubLevel]);
    clearLanesPast(x.out, prismMain, 3, n);

    x.engine.setDisplayValue(x.slotIndex, pitch.frequency[0]);
    const PrismTableVoice& first = state.voices[0];
    PrismReading& r = x.slot.reading<PrismReading>();
    r.frequency = pitch.frequency[0];
    r.x = pitch.voices.x[0];
    r.y = pitch.voices.y[0];
    r.warp = pitch.voices.warp[0];
    r.edge = c[pEdge];
    r.fmDepth = c[pFmDepth];
    r.level = c[pLevel];
    r.subLevel = c[pSubLevel];
    r.sampleRate = static_cast<float>(sampleRate);
    r.main = x.out[prismMain].values[0];
    r.quadrature = x.out[prismQuadrature].values[0];
    r.sub = x.out[prismSub].values[0];
    r.phase = first.phase;
    r.subPhase = first.subPhase;
    r.harmonicLevel = pitch.level[0];
    r.voiceCount = static_cast<std::uint8_t>(n);
    r.syncHigh = first.previousSync >= 1.0f;
    r.valid = true;
}

} // namespace kelto::morva
