// PRISM TABLE, one voice per channel; the bank level follows the pitch so that no partial passes
// 0.45 of the sample rate.
#include "modules/wavetable/PrismTable.h"

#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/oscillators/OscillatorLanes.h"
#include "modules/shared/PrismWaveBank.h"
#include "modules/shared/SimdLanes.h"

#include <algorithm>
#include <cmath>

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

// Per voice, before the clamps: pitch in octaves and the X, Y and WARP sums of knob and CV.
struct PrismInputs
{
    ChannelArray octaves {};
    ChannelArray x {};
    ChannelArray y {};
    ChannelArray warp {};
};

// Per voice: frequency, the clamped morph and warp, and the bank level 0..6.
struct PrismPitch
{
    ChannelArray frequency {};
    ChannelArray x {};
    ChannelArray y {};
    ChannelArray warp {};
    ChannelArray level {};
};

PrismPitch pitchAndShape(const PrismInputs& in, std::size_t n, const std::array<float, 9>& c, float maxHz)
{
    PrismPitch out;
    const float edge = std::clamp(c[pEdge], 0.0f, 1.0f);
    fast::forChannelLanes(n, [&](std::size_t v, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        // A non-number gives fast::exp2's smallest power, so the limits hold it at 1 Hz.
        const V f = fast::clampLanes(V(middleCHz) * fast::exp2(fast::load(&in.octaves[v], tag)), V(1.0f), V(maxHz));
        const V warp = fast::clampOrLanes(fast::load(&in.warp[v], tag), -0.9f, 0.9f, c[pWarp]);
        const V partials = (V(maxHz) / f) / (V(1.0f + 6.0f * edge) + V(4.0f) * osc::magnitudeLanes(warp));
        const V level = fast::log2(L::select(partials < V(1.0f), V(1.0f), partials));
        fast::store(f, &out.frequency[v]);
        fast::store(fast::clampOrLanes(fast::load(&in.x[v], tag), 0.0f, 1.0f, c[pX]), &out.x[v]);
        fast::store(fast::clampOrLanes(fast::load(&in.y[v], tag), 0.0f, 1.0f, c[pY]), &out.y[v]);
        fast::store(warp, &out.warp[v]);
        fast::store(fast::clampLanes(level, V(0.0f), V(6.0f)), &out.level[v]);
    });
    return out;
}

// The lookup shape of voice v.
PrismShape shapeOf(const PrismPitch& pitch, std::size_t v, float edge)
{
    PrismShape shape;
    shape.x = pitch.x[v];
    shape.y = pitch.y[v];
    shape.warp = pitch.warp[v];
    shape.edge = edge;
    shape.levelA = static_cast<std::size_t>(pitch.level[v]); // level >= 0: truncation is the floor
    shape.levelB = std::min<std::size_t>(shape.levelA + 1, 6);
    shape.levelMix = pitch.level[v] - static_cast<float>(shape.levelA);
    return shape;
}

// MAIN and QUADRATURE waves of voices 0..n-1 at their phases: one voice alone through the pair lookup
// (it measures faster there), more voices four at a time.
void wavesOf(const PrismWaveBank& bank, const PrismPitch& pitch, const PrismTableState& state, std::size_t n,
             float edge, ChannelArray& main, ChannelArray& quadrature)
{
    if (n == 1)
    {
        const auto waves = prismWavePair(bank, shapeOf(pitch, 0, edge), state.voices[0].phase);
        main[0] = waves[0];
        quadrature[0] = waves[1];
        return;
    }
    PrismVoices voices;
    voices.edge = edge;
    for (std::size_t v = 0; v < n; ++v)
    {
        const PrismShape shape = shapeOf(pitch, v, edge);
        voices.phase[v] = state.voices[v].phase;
        voices.x[v] = shape.x;
        voices.y[v] = shape.y;
        voices.warp[v] = shape.warp;
        voices.levelA[v] = shape.levelA;
        voices.levelB[v] = shape.levelB;
        voices.levelMix[v] = shape.levelMix;
    }
    prismWaveVoices(bank, voices, n, main, quadrature);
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
    const float period = x.engine.samplePeriod();
    const auto maxHz = static_cast<float>(0.45 * sampleRate);
    const PrismWaveBank& bank = x.engine.prismBank();
    const float tune = (c[pCoarse] + c[pFine]) / 12.0f;
    const float edge = std::clamp(c[pEdge], 0.0f, 1.0f);
    const float gain = 5.0f * c[pLevel];
    const float subGain = 5.0f * c[pSubLevel];

    PrismInputs in;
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
        in.octaves[v] = x.input(prismPitch, v) + tune + x.input(prismFm, v) * c[pFmDepth] * 0.2f;
        in.x[v] = c[pX] + x.input(prismXCv, v) * 0.1f;
        in.y[v] = c[pY] + x.input(prismYCv, v) * 0.1f;
        in.warp[v] = c[pWarp] + x.input(prismWarpCv, v) * 0.09f;
    }
    const PrismPitch pitch = pitchAndShape(in, n, c, maxHz);

    ChannelArray subTurns {};
    for (std::size_t v = 0; v < n; ++v)
    {
        PrismTableVoice& voice = state.voices[v];
        const double increment = static_cast<double>(pitch.frequency[v] * period);
        voice.phase += increment;
        voice.phase -= std::floor(voice.phase);
        voice.subPhase += increment * 0.5;
        voice.subPhase -= std::floor(voice.subPhase);
        subTurns[v] = static_cast<float>(voice.subPhase);
    }
    ChannelArray mainWave {}, quadratureWave {};
    wavesOf(bank, pitch, state, n, edge, mainWave, quadratureWave);
    fast::forChannelLanes(n, [&](std::size_t v, auto tag) {
        using V = typename decltype(tag)::type;
        fast::store(osc::safeLanes(fast::load(&mainWave[v], tag) * V(gain), outputLimit), &x.out[prismMain].values[v]);
        fast::store(osc::safeLanes(fast::load(&quadratureWave[v], tag) * V(gain), outputLimit),
                    &x.out[prismQuadrature].values[v]);
        fast::store(fast::sinTurns(fast::load(&subTurns[v], tag)) * V(subGain), &x.out[prismSub].values[v]);
    });
    clearLanesPast(x.out, prismMain, 3, n);

    x.engine.setDisplayValue(x.slotIndex, pitch.frequency[0]);
    const PrismTableVoice& first = state.voices[0];
    PrismReading& r = x.slot.reading<PrismReading>();
    r.frequency = pitch.frequency[0];
    r.x = pitch.x[0];
    r.y = pitch.y[0];
    r.warp = pitch.warp[0];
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
