// PRISM TABLE, one voice per channel; the bank level follows the pitch so that no partial passes
// 0.45 of the sample rate.
#include "modules/wavetable/PrismTable.h"

#include "dsp/LaneHalves.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SimdLanes.h"
#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/shared/ChannelLoads.h"
#include "modules/shared/PrismWaveLookup.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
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

// The knob values the pitch and shape of every voice start from (edge limited to 0..1).
struct PrismKnobs
{
    float tune, fmDepth, x, y, warp, edge, maxHz;
};

// A shape knob plus a CV, limited to lo..hi: the knob alone, limited, where the sum is not a number.
fast::FloatLanes shapeLanes(float knob, const fast::FloatLanes& cv, float scale, float lo, float hi)
{
    using V = fast::FloatLanes;
    const V v = V(knob) + cv * V(scale);
    return fast::clampLanes(xsimd::select(v == v, v, V(knob)), V(lo), V(hi));
}

// The frequencies of voices v.. at pitches in octaves: those kept in the state when the pitches and the limit
// are the ones they came from.
fast::FloatLanes frequencies(PrismTableState& state, std::size_t v, const fast::FloatLanes& octaves, float maxHz)
{
    using V = fast::FloatLanes;
    const V limit(maxHz);
    if (fast::sameLaneBits(octaves, fast::loadLanes(&state.octaves[v]))
        && xsimd::all(fast::loadLanes(&state.frequencyLimit[v]) == limit))
        return fast::loadLanes(&state.frequency[v]);
    // fast::exp2's relative error of 1e-6 bounds the pitch (0.002 cent; only the phase drifts from the
    // exact pitch's). A non-number gives its smallest power, so the limits hold it at 1 Hz.
    const V f = fast::clampLanes(V(middleCHz) * fast::exp2(octaves), V(1.0f), limit);
    fast::storeLanes(octaves, &state.octaves[v]);
    fast::storeLanes(f, &state.frequency[v]);
    fast::storeLanes(limit, &state.frequencyLimit[v]);
    return f;
}

// Frequency, morph and warp of voices v.. from their inputs (a mono input feeds every voice).
void pitchAndShape(const PortSignals& in, PrismTableState& state, std::size_t v, const PrismKnobs& k, PrismPitch& out)
{
    using V = fast::FloatLanes;
    const fast::LaneTag<V> tag;
    const V octaves = (fast::loadChannels(in[prismPitch], v, tag) + V(k.tune))
        + fast::loadChannels(in[prismFm], v, tag) * V(k.fmDepth) * V(0.2f);
    const V f = frequencies(state, v, octaves, k.maxHz);
    fast::store(f, &out.frequency[v]);
    fast::store(shapeLanes(k.warp, fast::loadChannels(in[prismWarpCv], v, tag), 0.09f, -0.9f, 0.9f), &out.voices.warp[v]);
    fast::store(shapeLanes(k.x, fast::loadChannels(in[prismXCv], v, tag), 0.1f, 0.0f, 1.0f), &out.voices.x[v]);
    fast::store(shapeLanes(k.y, fast::loadChannels(in[prismYCv], v, tag), 0.1f, 0.0f, 1.0f), &out.voices.y[v]);
}

// Bank level 0..6 of voices v..v+3 from their frequency and warp.
void bankLevels(std::size_t v, const PrismKnobs& k, PrismPitch& out)
{
    using V = fast::FloatLanes;
    const V partials = fast::divideLanes(fast::divideLanes(V(k.maxHz), fast::loadLanes(&out.frequency[v])),
                                         V(1.0f + 6.0f * k.edge) + V(4.0f) * osc::magnitudeLanes(fast::loadLanes(&out.voices.warp[v])));
    const V level = fast::log2(xsimd::select(partials < V(1.0f), V(1.0f), partials));
    fast::store(fast::clampLanes(level, V(0.0f), V(6.0f)), &out.level[v]);
}

// The lookup shape of voice v: its upper level the one above the lower, at most the top.
PrismShape shapeOf(const PrismVoices& voices, std::size_t v)
{
    const std::size_t lower = voices.levelA[v];
    return { voices.x[v], voices.y[v], voices.warp[v], voices.edge, lower, std::min(lower + 1, prismLevelCount - 1),
             voices.levelMix[v] };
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

using fast::DoubleMask;
using FloatMask = fast::Lanes<fast::FloatLanes>::Mask;
using IntLanes = fast::Lanes<fast::FloatLanes>::Int;

// Level indices 0..6 into the lookup's.
void storeLevels(const IntLanes& levels, std::uint32_t* to)
{
    levels.store_unaligned(reinterpret_cast<std::int32_t*>(to));
}

// `fresh` where `live` holds, else `old`: every lane fresh in a full group.
template <bool Partial, typename V, typename M>
V liveOr(const M& live, const V& fresh, const V& old)
{
    if constexpr (Partial)
        return xsimd::select(live, fresh, old);
    else
        return fresh;
}

// Bank levels 0..6 of voices c.. as the lookup's lower level and the mix from it to the one above (0 where
// `live` does not hold).
template <bool Partial>
void splitLevels(fast::FloatLanes level, const FloatMask& live, std::size_t c, PrismVoices& voices)
{
    const IntLanes whole = xsimd::batch_cast<std::int32_t>(level); // level >= 0: truncation is the floor
    storeLevels(whole, &voices.levelA[c]);
    fast::storeLanes(liveOr<Partial>(live, level - xsimd::batch_cast<float>(whole), fast::FloatLanes(0.0f)),
                     &voices.levelMix[c]);
}

// A phase restarted where `restart` holds, one step on and wrapped; the old phase where `live` does not
// hold. Phases stay in 0..1 and a step is at most 0.45: one step down wraps them.
template <bool Partial>
fast::DoubleLanes steppedPhase(fast::DoubleLanes phase, fast::DoubleLanes step, DoubleMask restart, DoubleMask live)
{
    using fast::DoubleLanes;
    // A mask's lanes are all ones or all zeros: masking takes the place of a select.
    const DoubleLanes next = fast::belowOne(xsimd::bitwise_and(phase, ~DoubleLanes(restart)) + step);
    return liveOr<Partial>(live, next, phase);
}

// The lanes of channels c.. below n.
FloatMask liveLanes(std::size_t c, std::size_t n)
{
    static constexpr auto laneIndex = [] {
        std::array<float, fast::laneCount> index {};
        for (std::size_t i = 0; i < fast::laneCount; ++i)
            index[i] = static_cast<float>(i);
        return index;
    }();
    return fast::loadLanes(laneIndex.data()) + fast::FloatLanes(static_cast<float>(c))
           < fast::FloatLanes(static_cast<float>(n));
}

// Sync, then both phases of voices c.. one sample on (voices from n on keep theirs, in a partial group); their
// phases, bank levels and sub turns for the lookup (lanes from n on read as level mix 0 and turn 0).
template <bool Partial>
void advanceGroup(ModuleContext& x, PrismTableState& state, std::size_t c, std::size_t n, PrismPitch& pitch,
                  ChannelArray& subTurns)
{
    using V = fast::FloatLanes;
    using fast::DoubleLanes;
    const FloatMask live = liveLanes(c, n);
    const V sync = fast::loadChannels(x.in[prismSync], c, fast::LaneTag<V> {});
    const V previous = fast::loadLanes(&state.previousSync[c]);
    fast::storeLanes(liveOr<Partial>(live, sync, previous), &state.previousSync[c]);
    const auto restart = fast::doubleMasks((sync >= V(1.0f)) & (previous < V(1.0f)));
    const auto liveHalves = fast::doubleMasks(live);
    const auto steps = fast::doubleHalves(fast::loadLanes(&pitch.frequency[c]) * V(x.engine.samplePeriod()));
    std::array<DoubleLanes, 2> sub;
    for (std::size_t h = 0; h < 2; ++h)
    {
        const std::size_t v = c + DoubleLanes::size * h;
        const DoubleLanes& step = steps[h];
        const DoubleLanes phase =
            steppedPhase<Partial>(DoubleLanes::load_unaligned(&state.phase[v]), step, restart[h], liveHalves[h]);
        sub[h] = steppedPhase<Partial>(DoubleLanes::load_unaligned(&state.subPhase[v]), step * DoubleLanes(0.5),
                                       restart[h], liveHalves[h]);
        phase.store_unaligned(&state.phase[v]);
        sub[h].store_unaligned(&state.subPhase[v]);
        phase.store_unaligned(&pitch.voices.phase[v]);
    }
    fast::storeLanes(liveOr<Partial>(live, fast::floatsOf(sub[0], sub[1]), V(0.0f)), &subTurns[c]);
    splitLevels<Partial>(fast::loadLanes(&pitch.level[c]), live, c, pitch.voices);
}

// advanceGroup of a group that runs past the voices, out of the full groups' way.
[[gnu::noinline]] void advancePartialGroup(ModuleContext& x, PrismTableState& state, std::size_t c, std::size_t n,
                                           PrismPitch& pitch, ChannelArray& subTurns)
{
    advanceGroup<true>(x, state, c, n, pitch, subTurns);
}

// Lanes to channels c.. of an output: all of them, or the first alone when the module runs one voice.
void storeChannels(const fast::FloatLanes& v, PolySignal& out, std::size_t c, std::size_t n)
{
    if (n == 1)
        out.values[0] = v.get(0);
    else
        fast::storeLanes(v, &out.values[c]);
}

// MAIN and QUADRATURE at their gain (0 V when not finite, else within +-10 V) and the sub sine.
void writeOutputs(ModuleContext& x, std::size_t n, const ChannelArray& main, const ChannelArray& quadrature,
                  const ChannelArray& subTurns, float gain, float subGain)
{
    using V = fast::FloatLanes;
    PolySignal& mainOut = x.out[prismMain];
    PolySignal& quadratureOut = x.out[prismQuadrature];
    PolySignal& subOut = x.out[prismSub];
    for (std::size_t v = 0; v < n; v += fast::laneCount)
    {
        storeChannels(fast::clampFiniteLanes(fast::loadLanes(&main[v]) * V(gain), outputLimit), mainOut, v, n);
        storeChannels(fast::clampFiniteLanes(fast::loadLanes(&quadrature[v]) * V(gain), outputLimit), quadratureOut, v, n);
        storeChannels(fast::sinTurns(fast::loadLanes(&subTurns[v])) * V(subGain), subOut, v, n);
    }
}

// The knobs (an edge that is not a number stays one, as a clamp leaves it).
PrismKnobs knobsOf(const decltype(PrismControls::values)& c, double sampleRate)
{
    return { (c[pCoarse] + c[pFine]) / 12.0f, c[pFmDepth], c[pX], c[pY], c[pWarp], fast::clampLanes(c[pEdge], 0.0f, 1.0f),
             static_cast<float>(0.45 * sampleRate) };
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
    const PrismKnobs knobs = knobsOf(c, sampleRate);

    PrismPitch pitch;
    ChannelArray subTurns;
    // Stage by stage over the voices, so that their chains of dependent steps overlap.
    for (std::size_t v = 0; v < n; v += fast::laneCount)
        pitchAndShape(x.in, state, v, knobs, pitch);
    for (std::size_t v = 0; v < n; v += fast::laneCount)
        bankLevels(v, knobs, pitch);
    for (std::size_t v = 0; v < n; v += fast::laneCount)
        if (v + fast::laneCount <= n) [[likely]]
            advanceGroup<false>(x, state, v, n, pitch, subTurns);
        else
            advancePartialGroup(x, state, v, n, pitch, subTurns);
    pitch.voices.edge = knobs.edge;
    pitch.voices.limited = true;
    ChannelArray mainWave, quadratureWave;
    wavesOf(x.engine.prismBank(), pitch.voices, n, mainWave, quadratureWave);
    writeOutputs(x, n, mainWave, quadratureWave, subTurns, 5.0f * c[pLevel], 5.0f * c[pSubLevel]);
    clearLanesPast(x.out, prismMain, 3, n);

    x.engine.setDisplayValue(x.slotIndex, pitch.frequency[0]);
    PrismReading& r = x.slot.reading<PrismReading>();
    r.frequency = pitch.frequency[0];
    r.x = pitch.voices.x[0];
    r.y = pitch.voices.y[0];
    r.warp = pitch.voices.warp[0];
    // edge, fmDepth, level and subLevel: the knobs in their order, in one copy.
    static_assert(pFmDepth == pEdge + 1 && pLevel == pEdge + 2 && pSubLevel == pEdge + 3);
    static_assert(offsetof(PrismReading, subLevel) == offsetof(PrismReading, edge) + 3 * sizeof(float));
    std::memcpy(&r.edge, &c[pEdge], 4 * sizeof(float));
    r.sampleRate = static_cast<float>(sampleRate);
    r.main = x.out[prismMain].values[0];
    r.quadrature = x.out[prismQuadrature].values[0];
    r.sub = x.out[prismSub].values[0];
    r.phase = state.phase[0];
    r.subPhase = state.subPhase[0];
    r.harmonicLevel = pitch.level[0];
    r.voiceCount = static_cast<std::uint8_t>(n);
    r.syncHigh = state.previousSync[0] >= 1.0f;
    r.valid = true;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
