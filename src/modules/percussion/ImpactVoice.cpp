// IMPACT VOICE: six drum models, channels run in groups of vector lanes around plain loops that draw
// the noise (one slot xorshift32 word per channel and sample) and strike; the 64-bit phases advance
// half a group to a vector. A group whose voices are all silent runs only its noise filters.
#include "modules/percussion/PercussionVoices.h"

#include "dsp/GateBits.h"
#include "dsp/SameBits.h"
#include "engine/RackEngine.h"
#include "modules/percussion/PercussionLanes.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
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
    return fast::Lanes<V>::keep(x >= V(0.0f), fast::expChannel(V(0.0f) - fast::divideLanes(x, V(0.0025f))));
}

// The sign of x as +-1 (0 counts as positive).
template <typename V>
V signOf(V x) noexcept
{
    return fast::Lanes<V>::select(x >= V(0.0f), V(1.0f), V(-1.0f));
}

// What the noise filters read in one sample; `fresh` when the kept results are to be worked out again.
struct NoiseSettings
{
    float tone;
    double sampleRate;
    bool fresh;
    std::size_t n; // channels
};

// IMPACT VOICE's knobs and rates for one sample of sounding voices.
struct ImpactSettings : NoiseSettings
{
    float decay;
    float snap;
    float bodyLevel;
    float level;
    Drive drive;
    float period;
};

// IMPACT VOICE's per-channel values of one sample: noise, and the wrapped phases and accent of the
// groups that sound. Left uninitialised: a sample fills the channels it runs, spare lanes with 0.
struct ImpactLanes
{
    osc::Channels noise, elapsed;
    osc::Channels bodyPhase, secondPhase;

    // 0 in the spare lanes from n of a group that runs past n.
    void clearPast(std::size_t n) noexcept
    {
        for (osc::Channels* a : { &noise, &elapsed, &bodyPhase, &secondPhase })
            fast::clearChannelsPast(a->data(), n);
    }
};

// The noise filter of channel c's lanes over their noise r (always runs; channels past n keep their
// state); returns lp and sets hp.
template <typename V>
[[gnu::always_inline]] inline V filteredNoise(const NoiseSettings& k, ImpactVoiceState& m, V r, std::size_t c, V t, V& hp,
                                              fast::LaneTag<V> tag) noexcept
{
    const V coefficient = recall(m.noiseFilter, c, t, k.fresh, [&k](V tone) {
        const float maxCutoff = static_cast<float>(0.42 * k.sampleRate);
        return lowPassCoefficient(fast::clampLanes(V(350.0f) + V(18000.0f) * tone * tone, 50.0f, maxCutoff),
                                  static_cast<float>(k.sampleRate));
    });
    const V low = fast::load(&m.noiseLow[c], tag);
    const V lp = low + (r - low) * coefficient;
    fast::store(fast::withinChannels(lp, low, c, k.n), &m.noiseLow[c]);
    hp = r - lp;
    return lp;
}

// The tone knob plus its CV of channel c's lanes, 0..1.
template <typename V>
V toneOf(const NoiseSettings& k, const PortSignals& in, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    return fast::clampLanes(V(k.tone) + V(0.1f) * fast::loadChannels(in[imToneCv], c, tag), 0.0f, 1.0f);
}

// 0 V on every output from channel c's lanes.
template <typename V>
void silence(PortSignals& out, std::size_t c, fast::LaneTag<V>) noexcept
{
    for (std::size_t o : { imMain, imBody, imNoise })
        fast::store(V(0.0f), &out[o].values[c]);
}

// IMPACT VOICE from channel c, a group with a sounding voice (or knobs to work out again): the model's
// tone and noise, the three outputs and the envelopes' decay. Always in line: as a call it costs the
// sounding groups more than it saves.
template <typename V>
[[gnu::always_inline]] inline void impactLanes(int m, const ImpactSettings& k, ImpactVoiceState& state, ImpactLanes& s,
                                               const PortSignals& in, PortSignals& out, std::size_t c,
                                               fast::LaneTag<V> tag) noexcept
{
    const V t = toneOf(k, in, c, tag);
    V hp;
    const V lp = filteredNoise(k, state, fast::load(&s.noise[c], tag), c, t, hp, tag);
    const V bodyEnvelope = fast::load(&state.bodyEnvelope[c], tag);
    const V noiseEnvelope = fast::load(&state.noiseEnvelope[c], tag);
    const V scale = recall(state.decayScale, c, V(0.2f) * fast::loadChannels(in[imDecayCv], c, tag), k.fresh,
                           [](V a) { return fast::exp2Channel(a); });
    const V decay = fast::clampLanes(V(k.decay) * scale, 0.005f, 5.0f);
    const V p1 = fast::load(&s.bodyPhase[c], tag);
    const V p2 = fast::load(&s.secondPhase[c], tag);
    const V colored = fast::exactLerp(lp, hp, t);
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
    const V accent = fast::load(&state.accent[c], tag);
    const V bodyOut = V(5.0f) * accent * bodyEnvelope * tonal * V(k.bodyLevel);
    const V noiseOut = V(5.0f) * accent * V(k.snap) * noiseEnvelope * noise;
    const V mix = k.drive.lean(V(0.2f * k.level) * (bodyOut + noiseOut));
    // Silent lanes give 0 V as a silent group does (their held phases would only sign the zero).
    const auto live = (bodyEnvelope > V(0.0f)) | (noiseEnvelope > V(0.0f));
    fast::store(fast::Lanes<V>::keep(live, V(5.0f) * mix), &out[imMain].values[c]);
    fast::store(fast::Lanes<V>::keep(live, bodyOut * V(k.level)), &out[imBody].values[c]);
    fast::store(fast::Lanes<V>::keep(live, noiseOut * V(k.level)), &out[imNoise].values[c]);

    const V body = decayed(bodyEnvelope, decayFactor(state.bodyDecay, c, decay, k.period, k.fresh));
    fast::store(fast::withinChannels(body, bodyEnvelope, c, k.n), &state.bodyEnvelope[c]);
    const V noiseTime = fast::Lanes<V>::select(noiseDecay > V(0.003f), noiseDecay, V(0.003f));
    const V noiseLeft = decayed(noiseEnvelope, decayFactor(state.noiseDecay, c, noiseTime, k.period, k.fresh));
    fast::store(fast::withinChannels(noiseLeft, noiseEnvelope, c, k.n), &state.noiseEnvelope[c]);
}

// Whether channel c's voice sounds: a silent one holds its phases (a strike starts them at 0), so
// its pitch is not worked out.
bool sounding(const ImpactVoiceState& state, std::size_t c) noexcept
{
    return state.bodyEnvelope[c] > 0.0f || state.noiseEnvelope[c] > 0.0f;
}

struct PhaseRates
{
    float period;
    float maxFrequency;
    float sweep;
};

// A sounding channel's phases advanced by its pitch (tune / 12 + pitch input, in octaves) and its
// body envelope's sweep, into lanes.
void advancePhases(ImpactVoiceState& state, const ImpactModel& model, float octaves, const PhaseRates& r,
                   ImpactLanes& lanes, std::size_t c) noexcept
{
    if (!sameBits(octaves, state.pitchInput[c]))
    {
        state.pitchInput[c] = octaves;
        state.pitchFactor[c] = std::exp2(octaves);
    }
    const float f = fast::clampLanes(model.baseHz * state.pitchFactor[c], 20.0f, r.maxFrequency);
    const double step = static_cast<double>(r.period) * static_cast<double>(f);
    const float body = state.bodyEnvelope[c];
    lanes.bodyPhase[c] = wrap(state.bodyPhase[c], step * static_cast<double>(1.0f + r.sweep * body * body));
    lanes.secondPhase[c] = wrap(state.secondPhase[c], step * static_cast<double>(model.ratio));
}

// A rising edge on the trigger strikes channel c's voice: its phases from 0, both envelopes full, the
// accent read now.
void strike(const ModuleContext& x, ImpactVoiceState& state, float trigger, std::size_t c) noexcept
{
    if (!risingEdge(trigger, state.previousTrigger[c]))
        return;
    state.bodyPhase[c] = state.secondPhase[c] = 0.0;
    state.bodyEnvelope[c] = state.noiseEnvelope[c] = 1.0f;
    state.samples[c] = 0;
    state.accent[c] = accentOf(x, imAccent, c);
}

// Noise -1..1 of a word of the slot's random sequence: its low 24 bits / 2^23 - 1.
constexpr float wordScale = 1.0f / 8388608.0f;

// The noise of channel c alone (one word).
float groupNoise(std::uint32_t& random, std::size_t, std::size_t, fast::LaneTag<float>) noexcept
{
    return static_cast<float>(nextRandom(random) & 0xFFFFFFu) * wordScale - 1.0f;
}

// The noise of a group's channels from c that runs past n: one word for each channel below n in
// channel order, 0 in the others (rare: out of line).
[[gnu::noinline, gnu::cold]] fast::FloatLanes partialNoise(std::uint32_t& random, std::size_t c, std::size_t n) noexcept
{
    alignas(32) std::array<float, fast::laneCount> noise {};
    for (std::size_t i = 0; c + i < n; ++i)
        noise[i] = groupNoise(random, c + i, n, fast::LaneTag<float> {});
    return fast::loadLanes(noise.data());
}

// The noise of a group's channels from c, one word per channel below n in channel order (0 past n),
// a whole group's words converted at once.
fast::FloatLanes groupNoise(std::uint32_t& random, std::size_t c, std::size_t n, fast::LaneTag<fast::FloatLanes>) noexcept
{
    if (c + fast::laneCount > n) [[unlikely]]
        return partialNoise(random, c, n);
    using Words = fast::Lanes<fast::FloatLanes>::Int;
    alignas(Words::arch_type::alignment()) std::array<std::int32_t, fast::laneCount> words;
    for (std::int32_t& word : words)
        word = static_cast<std::int32_t>(nextRandom(random) & 0xFFFFFFu);
    const fast::FloatLanes low = xsimd::to_float(Words::load_aligned(words.data()));
    return low * fast::FloatLanes(wordScale) - fast::FloatLanes(1.0f);
}

// Noise of channels 0..n-1 into the lanes, one word of the slot's random sequence per channel in
// channel order (0 in spare lanes).
void drawNoise(std::uint32_t& randomState, std::size_t n, ImpactLanes& lanes) noexcept
{
    std::uint32_t random = randomState;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) { fast::store(groupNoise(random, c, n, tag), &lanes.noise[c]); });
    randomState = random;
}

// The strikes of channels c..end-1 (a rising edge is rare: out of line).
[[gnu::noinline]] void strikeChannels(const ModuleContext& x, ImpactVoiceState& state, std::size_t c, std::size_t end) noexcept
{
    for (std::size_t i = c; i < end; ++i)
        strike(x, state, x.input(imTrigger, i), i);
}

// One sample of IMPACT VOICE's fixed parts: the model, its rates and the pitch inputs.
struct ImpactSample
{
    int model;
    const ImpactSettings& settings;
    PhaseRates rates;
    float tune;
    const PolySignal& pitch;
};

// The end of the channels from c that one run of V covers, at most n.
template <typename V>
std::size_t groupEnd(std::size_t c, std::size_t n, fast::LaneTag<V>) noexcept
{
    return std::min(c + sizeof(V) / sizeof(float), n);
}

// The strikes and chokes of channel c's lanes; returns whether a voice among them sounds.
template <typename V>
bool strikeLanes(const ModuleContext& x, ImpactVoiceState& state, std::size_t c, std::size_t n, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const V trigger = fast::loadChannels(x.in[imTrigger], c, tag);
    const V previous = fast::load(&state.previousTrigger[c], tag);
    if (fast::anyLane((trigger >= V(1.0f)) & (previous < V(1.0f))))
        strikeChannels(x, state, c, groupEnd(c, n, tag));
    else
        fast::store(fast::withinChannels(trigger, previous, c, n), &state.previousTrigger[c]);
    const V body = fast::load(&state.bodyEnvelope[c], tag);
    const V noise = fast::load(&state.noiseEnvelope[c], tag);
    const V zero(0.0f);
    // Envelopes are +0 or above: a choke changes nothing in a group where no voice below n sounds.
    if (!fast::anyLane(fast::withinChannels(fast::Lanes<V>::select(body > zero, body, noise), zero, c, n) > zero))
        return false;
    const auto choked = fast::loadChannels(x.in[imChoke], c, tag) >= V(1.0f);
    const V bodyLeft = fast::withinChannels(L::select(choked, V(0.0f), body), body, c, n);
    const V noiseLeft = fast::withinChannels(L::select(choked, V(0.0f), noise), noise, c, n);
    fast::store(bodyLeft, &state.bodyEnvelope[c]);
    fast::store(noiseLeft, &state.noiseEnvelope[c]);
    return fast::anyLane(fast::withinChannels(bodyLeft, zero, c, n) > zero)
        || fast::anyLane(fast::withinChannels(noiseLeft, zero, c, n) > zero);
}

// Channel 0's voice alone into lanes: its phases (advanced where it sounds) and the time since the
// strike (only the clap reads it).
void loadVoices(const ImpactSample& k, ImpactVoiceState& state, ImpactLanes& lanes, std::size_t c,
                fast::LaneTag<float>) noexcept
{
    if (sounding(state, c))
        advancePhases(state, impactModels[k.model], k.tune + fast::loadChannels(k.pitch, c, fast::LaneTag<float> {}), k.rates,
                      lanes, c);
    else
    {
        lanes.bodyPhase[c] = static_cast<float>(state.bodyPhase[c]);
        lanes.secondPhase[c] = static_cast<float>(state.secondPhase[c]);
    }
    if (k.model == 2)
        lanes.elapsed[c] = static_cast<float>(state.samples[c]) * k.rates.period;
}

using FloatLanes = fast::FloatLanes;
using DoubleLanes = fast::DoubleLanes;
using FloatMask = fast::Lanes<FloatLanes>::Mask;
using fast::DoubleMask;

// The lanes of an integer comparison as bits from bit 0.
std::uint32_t intLaneBits(const xsimd::batch_bool<std::int32_t, fast::LaneArch>& m) noexcept
{
    return laneBits(xsimd::bool_cast(m));
}

// The pitch factors of the channels of a group from c, worked out again (as one channel does) for the advancing
// channels whose pitch moved; channels that share a pitch (a mono pitch CV) share one exp2.
FloatLanes pitchFactors(ImpactVoiceState& state, const FloatLanes& octaves, std::uint32_t advancing, std::size_t c) noexcept
{
    using L = fast::Lanes<FloatLanes>;
    const auto kept = L::bits(octaves) == L::bits(fast::loadLanes(&state.pitchInput[c]));
    const std::uint32_t moved = advancing & ~intLaneBits(kept);
    if (moved != 0)
    {
        std::array<float, fast::laneCount> o;
        fast::storeLanes(octaves, o.data());
        float last = 0.0f;
        float factor = 1.0f; // exp2(last)
        for (std::size_t i = 0; i < fast::laneCount; ++i)
            if (((moved >> i) & 1u) != 0)
            {
                if (!sameBits(o[i], last))
                {
                    last = o[i];
                    factor = std::exp2(last);
                }
                state.pitchInput[c + i] = last;
                state.pitchFactor[c + i] = factor;
            }
    }
    return fast::loadLanes(&state.pitchFactor[c]);
}

// Half a group's phases advanced by their steps and wrapped as wrap() does, where `advance` holds.
DoubleLanes wrapLanes(double* phase, const DoubleLanes& step, const DoubleMask& advance) noexcept
{
    const DoubleLanes old = DoubleLanes::load_unaligned(phase);
    DoubleLanes p = old + step;
    const auto inside = (p > DoubleLanes(0.0)) & (p < DoubleLanes(1.0));
    if (!xsimd::all(inside))
        p = xsimd::select(inside, p, fast::fractionLanes(p));
    const DoubleLanes next = xsimd::select(advance, p, old);
    next.store_unaligned(phase);
    return next;
}

// One phase of a group's channels from c advanced by its step times `scale` where `advancing` holds, as
// floats for the lanes.
FloatLanes advanceLanes(std::array<double, 16>& phases, const DoubleLanes (&step)[2], const FloatLanes& scale,
                        const FloatMask& advancing, std::size_t c) noexcept
{
    const auto halves = fast::doubleMasks(advancing);
    const DoubleLanes low = wrapLanes(&phases[c], step[0] * fast::lowDoubles(scale), halves[0]);
    const DoubleLanes high = wrapLanes(&phases[c + DoubleLanes::size], step[1] * fast::highDoubles(scale), halves[1]);
    return fast::floatsOf(low, high);
}

// The voices of a group's channels from c into lanes, with the bits of one channel alone: phases
// (advanced where a voice below n sounds) and the time since the strike (only the clap reads it).
void loadVoices(const ImpactSample& k, ImpactVoiceState& state, ImpactLanes& lanes, std::size_t c,
                fast::LaneTag<FloatLanes> tag) noexcept
{
    const ImpactModel& model = impactModels[k.model];
    const FloatLanes body = fast::loadLanes(&state.bodyEnvelope[c]);
    const FloatLanes zero(0.0f);
    const auto sounds = (body > zero) | (fast::loadLanes(&state.noiseEnvelope[c]) > zero);
    const std::size_t n = k.settings.n;
    const std::uint32_t below = (1u << (n >= c + fast::laneCount ? fast::laneCount : n - c)) - 1u;
    const std::uint32_t advancingBits = laneBits(sounds) & below;
    const FloatMask advancing = laneMask(advancingBits, tag);
    const FloatLanes octaves = FloatLanes(k.tune) + fast::loadChannels(k.pitch, c, tag);
    const FloatLanes factor = pitchFactors(state, octaves, advancingBits, c);
    const FloatLanes f = fast::clampLanes(FloatLanes(model.baseHz) * factor, 20.0f, k.rates.maxFrequency);
    const DoubleLanes period(static_cast<double>(k.rates.period));
    const DoubleLanes step[2] = { period * fast::lowDoubles(f), period * fast::highDoubles(f) };
    const FloatLanes sweep = FloatLanes(1.0f) + FloatLanes(k.rates.sweep) * body * body;
    fast::storeLanes(advanceLanes(state.bodyPhase, step, sweep, advancing, c), &lanes.bodyPhase[c]);
    fast::storeLanes(advanceLanes(state.secondPhase, step, FloatLanes(model.ratio), advancing, c), &lanes.secondPhase[c]);
    if (k.model == 2)
        for (std::size_t i = c; i < c + fast::laneCount; ++i)
            lanes.elapsed[i] = static_cast<float>(state.samples[i]) * k.rates.period;
}

// The samples since the strike counted on by the voices of channel c's lanes below n that still sound.
void countSamples(ImpactVoiceState& state, std::size_t c, std::size_t n, fast::LaneTag<float> tag) noexcept
{
    for (std::size_t i = c, end = groupEnd(c, n, tag); i < end; ++i)
        if (sounding(state, i) && state.samples[i] < counterLimit)
            ++state.samples[i];
}
void countSamples(ImpactVoiceState& state, std::size_t c, std::size_t n, fast::LaneTag<FloatLanes>) noexcept
{
    using Counts = fast::Lanes<FloatLanes>::Int;
    const FloatLanes zero(0.0f);
    const auto sounds = (fast::loadLanes(&state.bodyEnvelope[c]) > zero) | (fast::loadLanes(&state.noiseEnvelope[c]) > zero);
    const Counts step = xsimd::to_int(fast::withinChannels(xsimd::select(sounds, FloatLanes(1.0f), zero), zero, c, n));
    // The counters as signed words: the limit (all bits set) is -1.
    auto* counters = reinterpret_cast<std::int32_t*>(&state.samples[c]);
    const Counts samples = Counts::load_unaligned(counters);
    xsimd::select(samples == Counts(-1), samples, samples + step).store_unaligned(counters);
}

// Whether each group of lanes has a voice to run (one sounds, or the knobs are to be worked out again).
using GroupsLive = std::array<bool, polyChannelCount / fast::laneCount>;

// One sample of the sounding voices from channel c: the model in line, then the samples counted.
template <typename V>
void soundGroup(const ModuleContext& x, PortSignals& out, const ImpactSample& k, ImpactVoiceState& state,
                ImpactLanes& lanes, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    impactLanes(k.model, k.settings, state, lanes, x.in, out, c, tag);
    countSamples(state, c, k.settings.n, tag);
}

// A group from channel c with no voice to run, over its noise r: only its noise filters run (their
// state carries on), and it gives 0 V.
template <typename V>
[[gnu::always_inline]] inline void quietGroup(const ModuleContext& x, const NoiseSettings& k, ImpactVoiceState& state,
                                              V r, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    V hp;
    filteredNoise(k, state, r, c, toneOf(k, x.in, c, tag), hp, tag);
    silence(x.out, c, tag);
}

// One sample of the voices from channel c.
template <typename V>
void runGroup(const ModuleContext& x, PortSignals& out, const ImpactSample& k, ImpactVoiceState& state, ImpactLanes& lanes,
              const GroupsLive& live, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    if (!live[c / fast::laneCount])
    {
        quietGroup(x, k.settings, state, fast::load(&lanes.noise[c], tag), c, tag);
        return;
    }
    soundGroup(x, out, k, state, lanes, c, tag);
}

// The voices of the groups that run into the lanes.
void loadLiveVoices(const ImpactSample& sample, ImpactVoiceState& state, ImpactLanes& lanes, const GroupsLive& live) noexcept
{
    fast::forChannelLanes(sample.settings.n, [&](std::size_t c, auto tag) {
        if (live[c / fast::laneCount])
            loadVoices(sample, state, lanes, c, tag);
    });
}

// The voices when a group has one to run (one sounds, or the kept results are to be worked out again):
// the noise, the model and knobs, the voices of the groups that run loaded into the lanes (the pitch
// input read only here), then every group. All are loaded before any runs, so that the lanes read
// values stored well before. Out of line, so that a module whose voices are all silent runs a short path.
[[gnu::noinline]] void soundVoices(ModuleContext& x, ImpactVoiceState& state, const GroupsLive& live,
                                   const NoiseSettings& noise, float drive) noexcept
{
    ImpactLanes lanes;
    drawNoise(x.slot.randomState, noise.n, lanes);
    lanes.clearPast(noise.n);
    const int m = roundClamped(x.parameter(imModel), 0, 5);
    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float snap = x.parameter(imSnap);
    const ImpactSettings settings { noise, x.parameter(imDecay), snap, x.parameter(imBodyLevel), x.parameter(imLevel),
                                    Drive(drive, state.driveTanh), period };
    const ImpactSample sample { m, settings, { period, static_cast<float>(0.35 * sampleRate), impactModels[m].sweep * snap },
                                x.parameter(imTune) / 12.0f, x.in[imPitch] };
    loadLiveVoices(sample, state, lanes, live);
    fast::forChannelLanes(noise.n, [&](std::size_t c, auto tag) { runGroup(x, x.out, sample, state, lanes, live, c, tag); });
}

// The drive's tanh for a new drive knob (out of line: rare).
[[gnu::noinline, gnu::cold]] float driveTanh(float drive) noexcept
{
    return Drive(drive).tanhK;
}

} // namespace

void processImpactVoice(ModuleContext& x) noexcept
{
    ImpactVoiceState& state = x.slot.state<ImpactVoiceState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5);
    setChannels(x.out, 0, 3, n);
    const double sampleRate = x.engine.sampleRate();
    const float drive = std::clamp(x.parameter(imDrive), 0.0f, 1.0f);
    const bool fresh = !keyHolds(state.key, sampleRate, n, { drive, 0.0f });
    if (fresh) [[unlikely]]
        state.driveTanh = driveTanh(drive);
    const NoiseSettings noise { x.parameter(imTone), sampleRate, fresh, n };
    // Strikes and chokes, then the groups (the noise words are drawn after the strikes, which read none).
    GroupsLive live;
    bool anyLive = false;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        live[c / fast::laneCount] = strikeLanes(x, state, c, n, tag) || fresh;
        anyLive = anyLive || live[c / fast::laneCount];
    });
    if (anyLive)
        soundVoices(x, state, live, noise, drive);
    else
    {
        std::uint32_t random = x.slot.randomState;
        fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
            quietGroup(x, noise, state, groupNoise(random, c, n, tag), c, tag);
        });
        x.slot.randomState = random;
    }
    clearLanesPast(x.out, 0, 3, n);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
