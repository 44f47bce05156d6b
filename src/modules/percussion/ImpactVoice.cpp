// IMPACT VOICE: six drum models, channels run in vector lanes around a plain loop that handles the
// strikes, draws the noise (one slot xorshift32 word per channel and sample) and wraps the 64-bit phases.
#include "modules/percussion/PercussionVoices.h"

#include "engine/RackEngine.h"
#include "modules/percussion/PercussionLanes.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

using namespace percussion;

namespace
{
enum ImpactIn { imTrigger = 0, imAccent = 1, imPitch = 2, imToneCv = 3, imDecayCv = 4, imChoke = 5 };
enum ImpactOut { imMain = 0, imBody = 1, imNoise = 2 };
enum ImpactParameter { imModel = 0, imTune = 1, imDecay = 2, imTone = 3, imSnap = 4, imBodyLevel = 5, imDrive = 6, imLevel = 7 };

struct ImpactModel
{
    float baseHz;
    float sweep;
    float ratio;
};
constexpr ImpactModel impactModels[6] = {
    { 52.0f, 7.0f, 2.0f }, { 185.0f, 0.0f, 1.78f }, { 240.0f, 0.0f, 2.0f },
    { 610.0f, 0.0f, 1.4142135f }, { 118.0f, 0.0f, 2.713f }, { 105.0f, 2.0f, 2.0f },
};

// One clap burst x seconds after its start: e^(-x / 2.5 ms), 0 before it.
template <typename V>
V burst(V x) noexcept
{
    return fast::Lanes<V>::select(x >= V(0.0f), fast::expChannel(V(0.0f) - x / V(0.0025f)), V(0.0f));
}

// The sign of x as +-1 (0 counts as positive).
template <typename V>
V signOf(V x) noexcept
{
    return fast::Lanes<V>::select(x >= V(0.0f), V(1.0f), V(-1.0f));
}

// IMPACT VOICE's knobs and rates for one sample; `fresh` when its kept results are to be worked out again.
struct ImpactSettings
{
    float tone;
    float decay;
    float snap;
    float bodyLevel;
    float level;
    Drive drive;
    float period;
    float maxCutoff;
    float rate;
    bool fresh;
};

// IMPACT VOICE's per-channel values of one sample: inputs, the wrapped phases and the state carried.
// Left uninitialised: a sample fills the channels it runs (osc::lanesEnd), spare lanes with 0.
struct ImpactLanes
{
    osc::Channels toneCv, decayCv, noise, elapsed;
    osc::Channels bodyPhase, secondPhase;
    osc::Channels bodyEnvelope, noiseEnvelope, noiseLow, accent;

    void clear(std::size_t c) noexcept
    {
        for (osc::Channels* a : { &toneCv, &decayCv, &noise, &elapsed, &bodyPhase, &secondPhase, &bodyEnvelope,
                                  &noiseEnvelope, &noiseLow, &accent })
            (*a)[c] = 0.0f;
    }
};

// The noise filter of channel c's lanes (always runs); returns lp and sets hp.
template <typename V>
V filteredNoise(const ImpactSettings& k, ImpactVoiceState& m, ImpactLanes& s, std::size_t c, V t, V& hp, fast::LaneTag<V> tag) noexcept
{
    const V coefficient = recall(m.noiseFilter, c, t, k.fresh, [&k](V tone) {
        return lowPassCoefficient(osc::limitLanes(V(350.0f) + V(18000.0f) * tone * tone, 50.0f, k.maxCutoff), k.rate);
    });
    const V r = fast::load(&s.noise[c], tag);
    const V low = fast::load(&s.noiseLow[c], tag);
    const V lp = low + (r - low) * coefficient;
    fast::store(lp, &s.noiseLow[c]);
    hp = r - lp;
    return lp;
}

// The tone knob plus its CV of channel c's lanes, 0..1.
template <typename V>
V toneOf(const ImpactSettings& k, const ImpactLanes& s, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    return osc::limitLanes(V(k.tone) + V(0.1f) * fast::load(&s.toneCv[c], tag), 0.0f, 1.0f);
}

// 0 V on every output from channel c's lanes.
template <typename V>
void silence(PortSignals& out, std::size_t c, fast::LaneTag<V>) noexcept
{
    for (std::size_t o : { imMain, imBody, imNoise })
        fast::store(V(0.0f), &out[o].values[c]);
}

// IMPACT VOICE from channel c: the model's tone and noise, the three outputs and the envelopes' decay.
// Lanes whose envelopes are both 0 only run their noise filter and give 0 V.
template <typename V>
void impactLanes(int m, const ImpactSettings& k, ImpactVoiceState& memo, ImpactLanes& s, PortSignals& out, std::size_t c,
                 fast::LaneTag<V> tag) noexcept
{
    const V t = toneOf(k, s, c, tag);
    V hp;
    const V lp = filteredNoise(k, memo, s, c, t, hp, tag);
    const V bodyEnvelope = fast::load(&s.bodyEnvelope[c], tag);
    const V noiseEnvelope = fast::load(&s.noiseEnvelope[c], tag);
    if (!k.fresh && !fast::anyLane(bodyEnvelope > V(0.0f)) && !fast::anyLane(noiseEnvelope > V(0.0f)))
    {
        silence(out, c, tag);
        return;
    }
    const V scale = recall(memo.decayScale, c, V(0.2f) * fast::load(&s.decayCv[c], tag), k.fresh,
                           [](V a) { return fast::exp2Channel(a); });
    const V decay = osc::limitLanes(V(k.decay) * scale, 0.005f, 5.0f);
    const V p1 = fast::load(&s.bodyPhase[c], tag);
    const V p2 = fast::load(&s.secondPhase[c], tag);
    const V colored = exactLerp(lp, hp, t);
    const V sA = fast::sinTurns(p1);
    V tonal = V(0.0f);
    V noise = V(0.0f);
    V noiseDecay = V(0.72f) * decay;
    switch (m)
    {
        case 0:
            tonal = sA + V(0.18f) * fast::sinTurns(V(2.0f) * p1);
            noise = hp;
            noiseDecay = V(0.012f + 0.028f * k.snap);
            break;
        case 1:
            tonal = V(0.67f) * sA + V(0.33f) * fast::sinTurns(p2);
            noise = colored;
            break;
        case 2:
        {
            const V e = fast::load(&s.elapsed[c], tag);
            V b = burst(e) + V(0.85f) * burst(e - V(0.012f)) + V(0.72f) * burst(e - V(0.024f)) + V(0.6f) * burst(e - V(0.038f)) + V(0.22f);
            b = fast::Lanes<V>::select(b < V(1.5f), b, V(1.5f));
            noise = colored * b;
            break;
        }
        case 3:
            tonal = V(0.7f) * signOf(sA) * signOf(fast::sinTurns(p2));
            noise = V(0.6f) * hp;
            noiseDecay = V(0.24f) * decay;
            break;
        case 4:
            tonal = V(0.85f) * fast::sin(V(twoPi) * p1 + (V(1.0f) + V(4.0f) * t) * fast::sinTurns(p2));
            noise = V(0.3f) * colored;
            break;
        default:
            tonal = sA + V(0.24f) * fast::sinTurns(V(2.0f) * p1);
            noise = V(0.18f) * lp;
            noiseDecay = V(0.18f) * decay;
            break;
    }
    const V accent = fast::load(&s.accent[c], tag);
    const V bodyOut = V(5.0f) * accent * bodyEnvelope * tonal * V(k.bodyLevel);
    const V noiseOut = V(5.0f) * accent * V(k.snap) * noiseEnvelope * noise;
    const V mix = k.drive(V(0.2f * k.level) * (bodyOut + noiseOut));
    // Silent lanes give 0 V as a silent group does (their held phases would only sign the zero).
    const auto live = (bodyEnvelope > V(0.0f)) | (noiseEnvelope > V(0.0f));
    fast::store(fast::Lanes<V>::select(live, V(5.0f) * mix, V(0.0f)), &out[imMain].values[c]);
    fast::store(fast::Lanes<V>::select(live, bodyOut * V(k.level), V(0.0f)), &out[imBody].values[c]);
    fast::store(fast::Lanes<V>::select(live, noiseOut * V(k.level), V(0.0f)), &out[imNoise].values[c]);

    fast::store(decayed(bodyEnvelope, decayFactor(memo.bodyDecay, c, decay, k.period, k.fresh)), &s.bodyEnvelope[c]);
    const V noiseTime = fast::Lanes<V>::select(noiseDecay > V(0.003f), noiseDecay, V(0.003f));
    fast::store(decayed(noiseEnvelope, decayFactor(memo.noiseDecay, c, noiseTime, k.period, k.fresh)), &s.noiseEnvelope[c]);
}

// Whether a channel's voice sounds: a silent one holds its phases (a strike starts them at 0), so
// its pitch is not worked out.
bool sounding(const ImpactChannel& v) noexcept
{
    return v.bodyEnvelope > 0.0f || v.noiseEnvelope > 0.0f;
}

struct PhaseRates
{
    float period;
    float maxFrequency;
    float sweep;
};

// A sounding channel's phases advanced by its pitch (tune / 12 + pitch input, in octaves), into lanes.
void advancePhases(ImpactChannel& v, const ImpactModel& model, float octaves, const PhaseRates& r, ImpactLanes& lanes,
                   std::size_t c) noexcept
{
    if (!sameBits(octaves, v.pitchInput))
    {
        v.pitchInput = octaves;
        v.pitchFactor = std::exp2(octaves);
    }
    const float f = osc::limitLanes(model.baseHz * v.pitchFactor, 20.0f, r.maxFrequency);
    const double step = static_cast<double>(r.period) * static_cast<double>(f);
    lanes.bodyPhase[c] = wrap(v.bodyPhase, step * static_cast<double>(1.0f + r.sweep * v.bodyEnvelope * v.bodyEnvelope));
    lanes.secondPhase[c] = wrap(v.secondPhase, step * static_cast<double>(model.ratio));
}

// A rising edge on the trigger strikes channel c's voice: its phases from 0, both envelopes full, the
// accent read now. Returns whether it struck.
bool strike(const ModuleContext& x, ImpactChannel& v, float trigger, std::size_t c) noexcept
{
    if (!risingEdge(trigger, v.previousTrigger))
        return false;
    v.bodyPhase = v.secondPhase = 0.0;
    v.bodyEnvelope = v.noiseEnvelope = 1.0f;
    v.samples = 0;
    v.accent = accentOf(x, imAccent, c);
    return true;
}

// A noise sample -1..1 from the slot's random word.
float noiseSample(std::uint32_t& randomState) noexcept
{
    const std::uint32_t word = nextRandom(randomState);
    return static_cast<float>(word & 0xFFFFFFu) / 8388608.0f - 1.0f;
}

// A sample with every voice silent, none struck and nothing to work out again: only the noise filters
// run (their state carries on), every output is 0 V.
void silentSample(ModuleContext& x, const ImpactSettings& k, ImpactVoiceState& state, ImpactLanes& lanes, std::size_t n) noexcept
{
    for (std::size_t c = 0; c < n; ++c)
    {
        lanes.noise[c] = noiseSample(x.slot.randomState);
        lanes.noiseLow[c] = state.channels[c].noiseLow;
    }
    for (std::size_t c = n; c < osc::lanesEnd(n); ++c)
        lanes.clear(c);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        V hp;
        filteredNoise(k, state, lanes, c, toneOf(k, lanes, c, tag), hp, tag);
        silence(x.out, c, tag);
    });
    for (std::size_t c = 0; c < n; ++c)
        state.channels[c].noiseLow = lanes.noiseLow[c];
}

} // namespace

void processImpactVoice(ModuleContext& x) noexcept
{
    ImpactVoiceState& state = x.slot.state<ImpactVoiceState>();
    const int m = roundClamped(x.parameter(imModel), 0, 5);
    const ImpactModel& model = impactModels[m];
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5);
    setChannels(x.out, 0, 3, n);
    const double sampleRate = x.engine.sampleRate();
    const auto rate = static_cast<float>(sampleRate);
    const float period = x.engine.samplePeriod();
    const float maxFrequency = static_cast<float>(0.35 * sampleRate);
    const float snap = x.parameter(imSnap);
    const float tune = x.parameter(imTune) / 12.0f;
    const float drive = std::clamp(x.parameter(imDrive), 0.0f, 1.0f);
    const bool fresh = !keyHolds(state.key, sampleRate, n, { drive, 0.0f });
    if (fresh)
        state.driveTanh = Drive(drive).tanhK;
    const ImpactSettings settings { x.parameter(imTone), x.parameter(imDecay), snap, x.parameter(imBodyLevel),
                                    x.parameter(imLevel), Drive(drive, state.driveTanh), period,
                                    static_cast<float>(0.42 * sampleRate), rate, fresh };
    const float sweep = model.sweep * snap;

    ImpactLanes lanes;
    osc::Channels trigger;
    osc::gather(x.in[imTrigger], n, trigger);
    // Every voice silent since the last sample: only a strike can wake one, else only the noise runs.
    const bool strikesFirst = state.silent == 1 && !fresh;
    if (strikesFirst)
    {
        bool struck = false;
        for (std::size_t c = 0; c < n; ++c)
            struck = strike(x, state.channels[c], trigger[c], c) || struck;
        if (!struck)
        {
            osc::gather(x.in[imToneCv], n, lanes.toneCv);
            silentSample(x, settings, state, lanes, n);
            clearLanesPast(x.out, 0, 3, n);
            return;
        }
    }
    osc::Channels choke, pitch;
    osc::gather(x.in[imChoke], n, choke);
    osc::gather(x.in[imPitch], n, pitch);
    osc::gather(x.in[imToneCv], n, lanes.toneCv);
    osc::gather(x.in[imDecayCv], n, lanes.decayCv);
    for (std::size_t c = 0; c < n; ++c)
    {
        ImpactChannel& v = state.channels[c];
        if (!strikesFirst)
            strike(x, v, trigger[c], c);
        if (choke[c] >= 1.0f)
            v.bodyEnvelope = v.noiseEnvelope = 0.0f;
        if (sounding(v))
            advancePhases(v, model, tune + pitch[c], { period, maxFrequency, sweep }, lanes, c);
        else
        {
            lanes.bodyPhase[c] = static_cast<float>(v.bodyPhase);
            lanes.secondPhase[c] = static_cast<float>(v.secondPhase);
        }
        lanes.noise[c] = noiseSample(x.slot.randomState);
        lanes.bodyEnvelope[c] = v.bodyEnvelope;
        lanes.noiseEnvelope[c] = v.noiseEnvelope;
        lanes.noiseLow[c] = v.noiseLow;
        lanes.accent[c] = v.accent;
        lanes.elapsed[c] = static_cast<float>(v.samples) * period;
    }
    for (std::size_t c = n; c < osc::lanesEnd(n); ++c)
        lanes.clear(c);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) { impactLanes(m, settings, state, lanes, x.out, c, tag); });
    clearLanesPast(x.out, 0, 3, n);
    bool silent = true;
    for (std::size_t c = 0; c < n; ++c)
    {
        ImpactChannel& v = state.channels[c];
        v.bodyEnvelope = lanes.bodyEnvelope[c];
        v.noiseEnvelope = lanes.noiseEnvelope[c];
        v.noiseLow = lanes.noiseLow[c];
        const bool live = sounding(v);
        if (live && v.samples < counterLimit)
            ++v.samples;
        silent = silent && !live;
    }
    state.silent = silent ? 1 : 0;
}

} // namespace kelto::morva
