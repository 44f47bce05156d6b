// PHASE ATLAS, channel 1 to 4 (outer), voice by voice (inner), so the held random values are drawn
// in that order from the module's one generator.
#include "modules/modulation/PhaseAtlas.h"

#include "dsp/FastMath.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/mixers/ChannelOutputs.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{


namespace
{
enum AtlasIn { atlasReset = 0, atlasRateCv = 1, atlasCv1 = 2, atlasReset1 = 6 };
enum AtlasOut { atlasWave1 = 0, atlasQuad1 = 4, atlasPulse1 = 8 };
enum AtlasParameter { atlasRate = 0, atlasMode = 1, atlasFirstChannel = 2 };
enum AtlasShape { shapeSine = 0, shapeTriangle, shapeSaw, shapeSquare, shapeHold };

// Low 24 bits of the next xorshift32 word, scaled to -1..1.
float drawHeld(std::uint32_t& state) noexcept
{
    return static_cast<float>(nextRandom(state) & 0xFFFFFFu) / 8388608.0f - 1.0f;
}

// x - floor(x) for a finite x >= 0, without the library call.
double wrapOnce(double x) noexcept
{
    return x - static_cast<double>(static_cast<std::int64_t>(x));
}

// The shape at phase p (0..1), in plain float or vector lanes.
template <int Shape, typename V>
V shapeAt(V p, V held) noexcept
{
    if constexpr (Shape == shapeSine)
        return fast::sinTurns(p);
    else if constexpr (Shape == shapeTriangle)
        return V(1.0f) - V(4.0f) * osc::magnitudeLanes(p - V(0.5f));
    else if constexpr (Shape == shapeSaw)
        return V(2.0f) * p - V(1.0f);
    else if constexpr (Shape == shapeSquare)
        return fast::Lanes<V>::select(p < V(0.5f), V(1.0f), V(-1.0f));
    else
        return held;
}

// What every voice of one channel shares in this sample.
struct AtlasChannel
{
    std::size_t k;
    std::size_t voices;
    double sampleRate, maxHz, masterRate, ratio, offset;
    float depth, level;
    const osc::Channels& reset;  // the common reset input
    const osc::Channels& rateCv; // the common rate CV
};

// The voices of channel k: phases voice by voice (the held values draw in that order), then the
// shapes in vector lanes with the shape fixed, so that the loops carry no switch.
template <int Shape>
void runChannel(ModuleContext& x, const AtlasChannel& c, std::array<PhaseAtlasVoice, 16>& voices) noexcept
{
    const std::size_t k = c.k;
    // Filled up to osc::lanesEnd(voices): by gather, or by the spare-lane clearing below.
    osc::Channels ownReset, scale, wavePhase, quadPhase, held;
    osc::gather(x.in[atlasReset1 + k], c.voices, ownReset);
    osc::gather(x.in[atlasCv1 + k], c.voices, scale);
    fast::forChannelLanes(c.voices, [&](std::size_t v, auto tag) {
        using V = typename decltype(tag)::type;
        const V cv = fast::load(&scale[v], tag);
        fast::store(fast::exp2(fast::clampLanes(fast::load(&c.rateCv[v], tag) + cv * V(c.depth), -20.0f, 20.0f)), &scale[v]);
    });
    for (std::size_t v = 0; v < c.voices; ++v)
    {
        PhaseAtlasVoice& voice = voices[v];
        if (risingEdge(std::max(c.reset[v], ownReset[v]), voice.previousReset))
        {
            voice.phase = 0.0;
            voice.held = drawHeld(x.slot.randomState);
        }
        const double f = fast::clampLanes(c.masterRate * static_cast<double>(scale[v]) * c.ratio, 0.0001, c.maxHz);
        if (k == 0 && v == 0)
            x.engine.setDisplayValue(x.slotIndex, static_cast<float>(f));
        voice.phase += f / c.sampleRate;
        if (voice.phase >= 1.0)
        {
            voice.phase -= std::floor(voice.phase);
            voice.held = drawHeld(x.slot.randomState);
        }
        const double a = wrapOnce(voice.phase + c.offset);
        wavePhase[v] = static_cast<float>(a);
        quadPhase[v] = static_cast<float>(wrapOnce(a + 0.25));
        held[v] = voice.held;
        x.out[atlasPulse1 + k].values[v] = a < 0.5 ? 10.0f : 0.0f;
    }
    for (osc::Channels* spare : { &wavePhase, &quadPhase, &held })
        fast::clearChannelsPast(spare->data(), c.voices);
    float* wave = x.out[atlasWave1 + k].values.data();
    float* quad = x.out[atlasQuad1 + k].values.data();
    fast::forChannelLanes(c.voices, [&](std::size_t v, auto tag) {
        using V = typename decltype(tag)::type;
        const V h = fast::load(&held[v], tag);
        storeWithinCount(fast::clampFiniteLanes(V(c.level) * shapeAt<Shape>(fast::load(&wavePhase[v], tag), h), 10.0f), wave + v, v, c.voices);
        storeWithinCount(fast::clampFiniteLanes(V(c.level) * shapeAt<Shape>(fast::load(&quadPhase[v], tag), h), 10.0f), quad + v, v, c.voices);
    });
}

using ChannelRun = void (*)(ModuleContext&, const AtlasChannel&, std::array<PhaseAtlasVoice, 16>&) noexcept;
constexpr ChannelRun channelRuns[] = { runChannel<shapeSine>, runChannel<shapeTriangle>, runChannel<shapeSaw>,
                                       runChannel<shapeSquare>, runChannel<shapeHold> };
} // namespace

double phaseAtlasRatio(int mode, int index) noexcept
{
    const double table = phaseAtlasRatios[static_cast<std::size_t>(std::clamp(index, 0, 10))];
    switch (mode)
    {
        case 1: return 1.0;
        case 2: return std::min(table, 1.0);
        case 3: return std::max(table, 1.0);
        default: return table;
    }
}

void processPhaseAtlas(ModuleContext& x) noexcept
{
    std::size_t n = 1;
    for (std::size_t port = 0; port < 10; ++port)
        n = std::max<std::size_t>(n, x.in[port].channelCount);
    n = std::min<std::size_t>(n, 16);
    setChannels(x.out, 0, 12, n);
    const double sampleRate = x.engine.sampleRate();
    const double maxHz = std::min(0.45 * sampleRate, 12000.0);
    const auto masterRate = static_cast<double>(x.parameter(atlasRate));
    const int mode = roundClamped(x.parameter(atlasMode), 0, 3);
    auto& channels = x.slot.state<PhaseAtlasState>().channels;
    osc::Channels reset, rateCv; // filled by gather up to osc::lanesEnd(n)
    osc::gather(x.in[atlasReset], n, reset);
    osc::gather(x.in[atlasRateCv], n, rateCv);
    for (std::size_t k = 0; k < 4; ++k)
    {
        const std::size_t p = atlasFirstChannel + 5 * k;
        const AtlasChannel channel { k,
                                     n,
                                     sampleRate,
                                     maxHz,
                                     masterRate,
                                     phaseAtlasRatio(mode, roundClamped(x.parameter(p), 0, 10)),
                                     static_cast<double>(fast::clampLanes(x.parameter(p + 1), 0.0f, 1.0f)),
                                     fast::clampLanes(x.parameter(p + 3), -2.0f, 2.0f),
                                     fast::clampLanes(x.parameter(p + 4), 0.0f, 10.0f),
                                     reset,
                                     rateCv };
        channelRuns[roundClamped(x.parameter(p + 2), 0, 4)](x, channel, channels[k]);
    }
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
