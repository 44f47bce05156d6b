// SAMPLE GLIDE and STATIC ECOLOGY. Parameters are read unsmoothed every sample.
#include "modules/random/GlideEcology.h"

#include "dsp/ChannelLanes.h"
#include "dsp/FastMath.h"
#include "dsp/GateBits.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"
#include "modules/LaneDispatch.h"
#include "modules/random/DustChance.h"
#include "modules/shared/TriggerLanes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum GlideIn { glideSignal = 0, glideTrigger = 1 };
enum GlideOut { glideSampleHold = 0, glideSlew = 1 };
enum GlideParameter { glideAmount = 0, glideOffset = 1, glideRise = 2, glideFall = 3 };

enum EcologyIn { ecoColorCv = 0, ecoDensityCv = 1, ecoClock = 2, ecoReset = 3 };
enum EcologyOut { ecoTexture = 0, ecoDust = 1, ecoDrift = 2, ecoHold = 3, ecoEvent = 4 };
enum EcologyParameter { ecoColor = 0, ecoDensity = 1, ecoDecay = 2, ecoDriftRate = 3, ecoLevel = 4 };

constexpr float twoPi = 6.28318530717958647692f;
constexpr float inv2p23 = 1.0f / 8388608.0f;
constexpr float inv2p24 = 1.0f / 16777216.0f;

// Whether the kept coefficients were worked out for this rate and these knobs (checked in line: most
// samples need no more).
inline bool coefficientsHold(const StaticEcologyCoefficients& k, double rate, float period, float driftRate,
                             float decay) noexcept
{
    return sameBits(period, k.period) && rate == k.rate && sameBits(driftRate, k.driftRate)
        && sameBits(decay, k.decay);
}

[[gnu::noinline]] const StaticEcologyCoefficients& ecologyCoefficients(StaticEcologyState& state, double rate,
                                                                       float period, float driftRate, float decay) noexcept
{
    StaticEcologyCoefficients& k = state.coefficients;
    const bool periodChanged = !sameBits(period, k.period) || !(rate == k.rate);
    if (periodChanged)
    {
        k.rate = rate;
        k.pulseLength = static_cast<float>(pulseSamples(rate, 0.001));
        k.period = period;
        k.dark = 1.0f - std::exp(-twoPi * 55.0f * period);
        k.bright = 1.0f - std::exp(-twoPi * 1800.0f * period);
        k.dustBound = dustChanceBound(period);
        for (StaticEcologyChannel& ch : state.channels)
            ch.chanceReady = 0;
    }
    if (periodChanged || !sameBits(driftRate, k.driftRate))
    {
        k.driftRate = driftRate;
        const float driftHz = driftRate < 0.01f ? 0.01f : std::min(driftRate, 20.0f);
        k.drift = 1.0f - std::exp(-twoPi * driftHz * period);
    }
    if (periodChanged || !sameBits(decay, k.decay))
    {
        k.decay = decay;
        k.envelopeDecay = std::exp(-period / std::clamp(decay, 0.002f, 1.0f));
    }
    return k;
}

// Chance of a dust event per sample at density d, kept per channel.
float dustChance(StaticEcologyChannel& ch, float d, float period) noexcept
{
    if (ch.chanceReady == 0 || !sameBits(d, ch.densityKey))
    {
        ch.dustChance = dustChanceAt(d, period);
        ch.densityKey = d;
        ch.chanceReady = 1;
    }
    return ch.dustChance;
}

// The 24 bits of random words above their lowest `shift` bits, as floats.
inline float wordBits(const std::uint32_t* words, int shift, fast::LaneTag<float>) noexcept
{
    return static_cast<float>((words[0] >> shift) & 0xFFFFFFu);
}
inline fast::FloatLanes wordBits(const std::uint32_t* words, int shift, fast::LaneTag<fast::FloatLanes>) noexcept
{
    using Words = xsimd::batch<std::uint32_t, fast::LaneArch>;
    const Words w = (Words::load_unaligned(words) >> shift) & Words(0xFFFFFFu);
    return xsimd::to_float(xsimd::bitwise_cast<fast::Lanes<fast::FloatLanes>::Int>(w));
}

#if MORVA_EIGHT_LANES
using DrawLanes = xsimd::batch<std::uint32_t, fast::LaneArch>;

// Lane i alone, as a constant blend mask.
template <int i>
struct LaneAlone
{
    static constexpr bool get(std::size_t lane, std::size_t) noexcept { return lane == static_cast<std::size_t>(i); }
};

// Eight xorshift32 steps of `state` (the same value in every lane), step i's word kept in lane i: each
// word joins its lane by one blend, with no word stored and read back.
template <int... step>
inline DrawLanes eightDraws(DrawLanes& state, std::integer_sequence<int, step...>) noexcept
{
    DrawLanes words = state;
    const auto draw = [&]<int i>(std::integral_constant<int, i>) {
        state = state ^ (state << 13);
        state = state ^ (state >> 17);
        state = state ^ (state << 5);
        words = xsimd::select(xsimd::make_batch_bool_constant<DrawLanes, LaneAlone<i>>(), state, words);
    };
    (draw(std::integral_constant<int, step> {}), ...);
    return words;
}

// nextRandom() a lane group of times, the words stored in order from `to`.
inline void drawLaneGroup(std::uint32_t& random, std::uint32_t* to) noexcept
{
    DrawLanes state(random);
    eightDraws(state, std::make_integer_sequence<int, 8> {}).store_unaligned(to);
    random = state.get(0);
}
#else
inline void drawLaneGroup(std::uint32_t& random, std::uint32_t* to) noexcept
{
#pragma GCC unroll 4
    for (std::size_t i = 0; i < fast::laneCount; ++i)
        to[i] = nextRandom(random);
}
#endif

// The words of channels c..n-1 of a partly filled lane group, and 0 up to its end (rare: out of line).
[[gnu::noinline]] std::uint32_t drawPartialGroup(std::uint32_t random, std::size_t c, std::size_t n,
                                                 std::array<std::uint32_t, polyChannelCount>& words) noexcept
{
    for (; c < n; ++c)
        words[c] = nextRandom(random);
    for (std::size_t end = osc::lanesEnd(n); c < end; ++c)
        words[c] = 0;
    return random;
}

// One sample's random words of STATIC ECOLOGY's channels 0..n-1, one each in channel order, a whole
// lane group at a time while one fits; lanes up to lanesEnd(n) are filled (0 past n).
[[gnu::always_inline]] inline void drawEcology(ModuleContext& x, std::size_t n,
                                               std::array<std::uint32_t, polyChannelCount>& words) noexcept
{
    std::uint32_t random = x.slot.randomState;
    std::size_t c = 0;
    for (; c + fast::laneCount <= n; c += fast::laneCount)
        drawLaneGroup(random, &words[c]);
    if (c < n)
        random = drawPartialGroup(random, c, n, words);
    x.slot.randomState = random;
}

// Channel c's dust chance; a mono density CV gives every channel channel 0's.
float channelDustChance(ModuleContext& x, StaticEcologyState& state, std::size_t c) noexcept
{
    const std::size_t source = x.in[ecoDensityCv].channelCount < 2 ? 0 : c;
    return dustChance(state.channels[source], x.parameter(ecoDensity) + 0.1f * x.input(ecoDensityCv, source),
                      x.engine.samplePeriod());
}

// The dust chances of the lanes from channel c whose bits are set in `lanes`, 0 in the others (rare:
// out of line).
template <typename V>
[[gnu::noinline]] V dustChances(ModuleContext& x, StaticEcologyState& state, std::size_t c, std::uint32_t lanes,
              fast::LaneTag<V> tag) noexcept
{
    alignas(16) float chance[fast::laneCount] {};
    for (; lanes != 0; lanes &= lanes - 1)
    {
        const auto i = static_cast<std::size_t>(std::countr_zero(lanes));
        chance[i] = channelDustChance(x, state, c + i);
    }
    return fast::load(chance, tag);
}

// SAMPLE GLIDE's slew coefficients for a new sample period or rise or fall time (rare: out of line).
[[gnu::noinline, gnu::cold]] void glideCoefficients(SampleGlideState& state, float period, float rise, float fall) noexcept
{
    state.period = period;
    state.rise = rise;
    state.fall = fall;
    state.riseCoefficient = 1.0f - std::exp(-period / std::max(rise, 0.001f));
    state.fallCoefficient = 1.0f - std::exp(-period / std::max(fall, 0.001f));
}

// A reset edge clears the noise, envelope, drift, held value and pulse of the channels whose bits are
// set (rare: out of line).
[[gnu::noinline, gnu::cold]] void resetChannels(StaticEcologyFilters& f, std::uint32_t resets) noexcept
{
    for (; resets != 0; resets &= resets - 1)
    {
        const auto c = static_cast<std::size_t>(std::countr_zero(resets));
        for (std::array<float, 16>* a : { &f.dark, &f.bright, &f.envelope, &f.drift, &f.held, &f.pulse })
            (*a)[c] = 0.0f;
    }
}

} // namespace

void processSampleGlide(ModuleContext& x) noexcept
{
    SampleGlideState& state = x.slot.state<SampleGlideState>();
    const std::size_t n = channelsOf(x.in, glideSignal, glideTrigger);
    setChannels(x.out, glideSampleHold, 2, n);
    const float amount = x.parameter(glideAmount);
    const float offset = x.parameter(glideOffset);
    const float period = x.engine.samplePeriod();
    const float rise = x.parameter(glideRise);
    const float fall = x.parameter(glideFall);
    if (!sameBits(period, state.period) || !sameBits(rise, state.rise) || !sameBits(fall, state.fall)) [[unlikely]]
        glideCoefficients(state, period, rise, fall);
    const float riseCoefficient = state.riseCoefficient;
    const float fallCoefficient = state.fallCoefficient;
    for (std::size_t c = 0; c < n; ++c)
    {
        SampleGlideChannel& ch = state.channels[c];
        const float v = std::clamp(x.input(glideSignal, c) * amount + offset, -20.0f, 20.0f);
        if (risingEdge(x.input(glideTrigger, c), ch.previousTrigger))
            ch.held = v;
        const float coefficient = v < ch.slewed ? fallCoefficient : riseCoefficient;
        ch.slewed = sanitiseVolts(ch.slewed + (v - ch.slewed) * coefficient, 20.0f);
        x.out[glideSampleHold].values[c] = ch.held;
        x.out[glideSlew].values[c] = ch.slewed;
    }
    x.engine.setDisplayValue(x.slotIndex, state.channels[0].held);
}

namespace
{
// STATIC ECOLOGY over the channel count that picked this form: every input at one channel when `single`
// (then no lane code is built in).
template <bool single>
void staticEcology(ModuleContext& x, std::size_t channels) noexcept
{
    // Bound once, where the vector stores below cannot change them.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    StaticEcologyState& state = x.slot.state<StaticEcologyState>();
    const std::size_t n = single ? 1 : passedChannels(channels);
    setChannels(out, ecoTexture, 5, n);
    const float period = x.engine.samplePeriod();
    const double rate = x.engine.sampleRate();
    const float driftRate = x.parameter(ecoDriftRate);
    const float decay = x.parameter(ecoDecay);
    const StaticEcologyCoefficients& k = coefficientsHold(state.coefficients, rate, period, driftRate, decay)
        ? state.coefficients
        : ecologyCoefficients(state, rate, period, driftRate, decay);
    StaticEcologyFilters& f = state.filters;
    // A reset edge clears its channel's state before the sample and stops a dust event there.
    const std::uint32_t resets = risingEdgeBits(in[ecoReset], f.resetBelow, n);
    if (resets != 0) [[unlikely]]
        resetChannels(f, resets);
    const std::uint32_t clocked = risingEdgeBits(in[ecoClock], f.clockBelow, n);
    const bool clockConnected = in[ecoClock].connected == 1;
    const std::uint32_t clocks = clockConnected ? clocked : 0u;
    std::array<std::uint32_t, polyChannelCount> words;
    if constexpr (single)
        words[0] = nextRandom(x.slot.randomState);
    else
        drawEcology(x, n, words);
    const std::uint32_t drawing = channelBits(n) & ~resets;

    const float pulseLength = k.pulseLength;
    const float level = 5.0f * x.parameter(ecoLevel);
    const float color = x.parameter(ecoColor);
    forPickedLanes<single>(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const auto clock = laneMask(clocks >> c, tag);
        const std::uint32_t* word = &words[c];
        // Only a draw below the bound of every density's chance can be a dust event: the exact chance
        // is worked out for those channels alone (a chance of 0 is no event either way).
        const V draw = wordBits(word, 3, tag) * V(inv2p24);
        const std::uint32_t possible = laneBits(draw < V(k.dustBound)) & (drawing >> c);
        const V chance = possible == 0 ? V(0.0f) : dustChances(x, state, c, possible, tag);
        const auto dust = draw < chance;
        const V w = wordBits(word, 0, tag) * V(inv2p23) - V(1.0f);
        const V fresh = wordBits(word, 7, tag) * V(inv2p23) - V(1.0f);
        const V darkBefore = fast::load(&f.dark[c], tag);
        const V brightBefore = fast::load(&f.bright[c], tag);
        const V driftBefore = fast::load(&f.drift[c], tag);
        const V heldBefore = fast::load(&f.held[c], tag);
        const V envelope = L::select(dust, V(1.0f), fast::load(&f.envelope[c], tag));
        V pulse = L::select(dust, V(pulseLength), fast::load(&f.pulse[c], tag));
        const auto takesFresh = clockConnected ? clock : (clock || dust);
        const V held = L::select(takesFresh, fresh, heldBefore);

        const V dark = darkBefore + (w - darkBefore) * V(k.dark);
        const V bright = brightBefore + (w - brightBefore) * V(k.bright);
        const V colour = fast::clampLanes(V(color) + V(0.1f) * loadInput(in, ecoColorCv, c, tag), -1.0f, 1.0f);
        const auto darker = colour < V(0.0f);
        V texture = w + colour * (fast::clampLanes(V(1.8f) * (w - bright), -1.0f, 1.0f) - w);
        if (fast::anyLane(darker))
            texture = L::select(darker, w + absLanes(colour) * (fast::tanh(V(4.0f) * dark) - w), texture);
        const V drift = driftBefore + (V(5.0f) * w - driftBefore) * V(k.drift);
        const V dustValue = envelope * (V(0.72f) + V(0.28f) * absLanes(w));
        // Held values are random words in -1..1 (or 0): 5 V times them needs no limit.
        fast::store(V(5.0f) * held, &out[ecoHold].values[c]);
        fast::store(pulseOut(pulse), &out[ecoEvent].values[c]);
        const auto keep = [&](V value, float* p) { fast::store(fast::withinChannels(value, fast::load(p, tag), c, n), p); };
        keep(dark, &f.dark[c]);
        keep(bright, &f.bright[c]);
        keep(drift, &f.drift[c]);
        keep(held, &f.held[c]);
        keep(pulse, &f.pulse[c]);
        keep(envelope * V(k.envelopeDecay), &f.envelope[c]);

        fast::store(fast::clampFiniteLanes((V(0.72f) * texture + V(0.58f) * dustValue) * V(level), 10.0f),
                    &out[ecoTexture].values[c]);
        const V dustOut = dustValue * V(level);
        fast::store(L::keep((dustOut - dustOut) == V(0.0f), fast::clampLanes(dustOut, 0.0f, 10.0f)),
                    &out[ecoDust].values[c]);
        fast::store(fast::clampFiniteLanes(drift, 5.0f), &out[ecoDrift].values[c]);
    });
    clearLanesPast(out, ecoTexture, 5, n);
}
} // namespace

void processStaticEcology(ModuleContext& x) noexcept
{
    // Both forms out of line, so that this entry is only the choice between them.
    processSingleOrLanes<processOutOfLine<staticEcology<true>>, staticEcology<false>>(
        x, channelsOf(x.in, ecoColorCv, ecoDensityCv, ecoClock, ecoReset));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
