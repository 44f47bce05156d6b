// ENTROPY ATLAS, DUST CHOIR and CHAOS ORBIT. Parameters are read unsmoothed every sample.
#include "modules/random/EntropyChoirOrbit.h"

#include "dsp/ChannelLanes.h"
#include "dsp/ExactExp2Lanes.h"
#include "dsp/ExactSineLanes.h"
#include "dsp/FastMath.h"
#include "dsp/GateBits.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"
#include "modules/LaneDispatch.h"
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
enum AtlasIn { atlasClock = 0, atlasReset = 1, atlasRateCv = 2 };
enum AtlasOut { atlasWhite = 0, atlasPink = 1, atlasBrown = 2, atlasStepped = 3, atlasSlewed = 4, atlasEvent = 5 };
enum AtlasParameter { atlasRate = 0, atlasSlew = 1, atlasBias = 2, atlasSpread = 3, atlasChance = 4, atlasLevel = 5 };

enum ChoirIn { choirPitch = 0, choirTrigger = 1, choirDensityCv = 2, choirToneCv = 3 };
enum ChoirOut { choirLeft = 0, choirRight = 1, choirEvent = 2 };
enum ChoirParameter { choirDensity = 0, choirTone = 1, choirDecay = 2, choirTexture = 3, choirSpread = 4, choirLevel = 5 };

enum OrbitIn { orbitReset = 0, orbitRateCv = 1, orbitDriveCv = 2 };
enum OrbitOut { orbitX = 0, orbitY = 1, orbitZ = 2, orbitGate = 3 };
enum OrbitParameter { orbitRate = 0, orbitCoupling = 1, orbitDamping = 2, orbitDrive = 3, orbitScale = 4, orbitThreshold = 5 };

constexpr float twoPi = 6.28318530717958647692f;
constexpr std::uint32_t channelOffset = 0x85EBCA6Bu;

// DUST CHOIR's step: xorshift32 that never rests at 0; the new state is returned.
std::uint32_t choirWord(std::uint32_t& state) noexcept
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x == 0 ? 0x9E3779B9u : x;
    return state;
}

// The noise value in [-1, 1] of DUST CHOIR's state words (of a lane group of them in lanes).
constexpr double choirNoiseScale = 0x1p-23 + 0x1p-46;
inline float choirNoiseOf(const std::uint32_t* words, fast::LaneTag<float>) noexcept
{
    return static_cast<float>(static_cast<double>(words[0] & 0xFFFFFFu) * choirNoiseScale - 1.0);
}
inline fast::FloatLanes choirNoiseOf(const std::uint32_t* words, fast::LaneTag<fast::FloatLanes>) noexcept
{
    using I = xsimd::batch<std::int32_t, fast::LaneArch>;
    using D = fast::DoubleLanes;
    // 24 bits as floats exactly, then as doubles exactly.
    const fast::FloatLanes bits = xsimd::to_float(I::load_unaligned(reinterpret_cast<const std::int32_t*>(words)) & I(0xFFFFFF));
    const auto noise = [](const D& b) { return b * D(choirNoiseScale) - D(1.0); };
    return fast::floatsOf(noise(fast::lowDoubles(bits)), noise(fast::highDoubles(bits)));
}

// DUST CHOIR's step and the noise value of its new state.
float choirNoise(std::uint32_t& state) noexcept
{
    const std::uint32_t word = choirWord(state);
    return choirNoiseOf(&word, fast::LaneTag<float> {});
}

// Double lanes stored to channels from c below n.
void storeDoubleChannels(const fast::DoubleLanes& low, const fast::DoubleLanes& high, double* to, std::size_t c,
                         std::size_t n) noexcept
{
    constexpr std::size_t half = fast::DoubleLanes::size;
    if (c + fast::laneCount <= n)
    {
        low.store_unaligned(to + c);
        high.store_unaligned(to + c + half);
        return;
    }
    alignas(32) double values[fast::laneCount];
    low.store_aligned(values);
    high.store_aligned(values + half);
    for (std::size_t i = 0; c + i < n; ++i)
        to[c + i] = values[i];
}

// Rising edges at 1 V of channels 0..n-1 as bits against `below`, as risingEdgeBits gives them; a
// single channel's worked out in line.
template <bool single>
inline std::uint32_t edgesOf(const PolySignal& signal, std::uint16_t& below, std::size_t n) noexcept
{
    if constexpr (single)
    {
        const float value = signal.values[0];
        const std::uint32_t rising = value >= 1.0f ? below & 1u : 0u;
        below = static_cast<std::uint16_t>((below & ~1u) | (value < 1.0f ? 1u : 0u));
        return rising;
    }
    else
        return risingEdgeBits(signal, below, n);
}

// ENTROPY ATLAS's coefficients and pulse length for a new sample rate or slew knob (rare: out of line).
[[gnu::noinline, gnu::cold]] void atlasCoefficients(EntropyAtlasState& state, double rate, float period, float slewKnob) noexcept
{
    state.rate = rate;
    state.pulseLength = static_cast<float>(pulseSamples(rate, 0.001));
    state.period = period;
    state.slewKnob = slewKnob;
    state.pinkCoefficient = 1.0f - std::exp(-twoPi * 380.0f * period);
    state.slewCoefficient = 1.0f - std::exp(-period / std::clamp(slewKnob, 0.002f, 10.0f));
}

// ENTROPY ATLAS's random words of one sample in channel order: channel c steps the slot's state offset
// by c channel offsets.
void drawAtlas(std::uint32_t& state, std::size_t n, std::array<std::uint32_t, polyChannelCount>& words) noexcept
{
    std::uint32_t s = state;
    for (std::size_t c = 0; c < n; ++c)
    {
        const std::uint32_t k = static_cast<std::uint32_t>(c) * channelOffset;
        std::uint32_t r = s + k;
        words[c] = nextRandom(r);
        s = r - k;
    }
    state = s;
}

// The bits of random words from their `shift`th up, under `mask`, as floats (a 24-bit mask at most).
inline float wordValue(const std::uint32_t* words, int shift, std::uint32_t mask, fast::LaneTag<float>) noexcept
{
    return static_cast<float>((words[0] >> shift) & mask);
}
inline fast::FloatLanes wordValue(const std::uint32_t* words, int shift, std::uint32_t mask,
                                  fast::LaneTag<fast::FloatLanes>) noexcept
{
    using I = xsimd::batch<std::int32_t, fast::LaneArch>;
    const I w = I::load_unaligned(reinterpret_cast<const std::int32_t*>(words));
    return xsimd::to_float((w >> shift) & I(static_cast<std::int32_t>(mask)));
}

// Clears the noise, held values and pulses of the channels whose reset rose (rare: out of line).
[[gnu::noinline, gnu::cold]] void resetAtlasChannels(EntropyAtlasState& state, std::uint32_t resets) noexcept
{
    for (; resets != 0; resets &= resets - 1)
    {
        const auto c = static_cast<std::size_t>(std::countr_zero(resets));
        for (std::array<float, 16>* a : { &state.brown, &state.pink, &state.stepped, &state.slewed, &state.pulse })
            (*a)[c] = 0.0f;
    }
}

// Channel c's clock phase, or a lane group's from c, advanced by rate x periodD; a phase reaching 1
// keeps its fraction, and the lanes where it did are returned; channels from n keep theirs. In lanes the
// fraction takes one subtraction: a step is at most 2000 Hz over the engine's lowest rate, below 1.
inline bool advanceAtlasPhase(EntropyAtlasState& state, std::size_t c, std::size_t, float rate, double periodD) noexcept
{
    double& phase = state.phase[c];
    phase += static_cast<double>(rate) * periodD;
    if (!(phase >= 1.0))
        return false;
    phase -= std::floor(phase);
    return true;
}
inline fast::Lanes<fast::FloatLanes>::Mask advanceAtlasPhase(EntropyAtlasState& state, std::size_t c, std::size_t n,
                                                             const fast::FloatLanes& rate, double periodD) noexcept
{
    using D = fast::DoubleLanes;
    constexpr std::size_t half = D::size;
    const auto advance = [&](const D& before, const D& rateHalf) {
        const D phase = before + rateHalf * D(periodD);
        const auto wrapped = phase >= D(1.0);
        return std::pair { fast::belowOne(phase), xsimd::select(wrapped, D(1.0), D(0.0)) };
    };
    const auto [low, lowWrapped] = advance(D::load_unaligned(&state.phase[c]), fast::lowDoubles(rate));
    const auto [high, highWrapped] = advance(D::load_unaligned(&state.phase[c + half]), fast::highDoubles(rate));
    storeDoubleChannels(low, high, state.phase.data(), c, n);
    return fast::floatsOf(lowWrapped, highWrapped) != fast::FloatLanes(0.0f);
}

// ENTROPY ATLAS over the channel count that picked this form: every input at one channel when `single`.
template <bool single>
[[gnu::flatten]] void entropyAtlas(ModuleContext& x, std::size_t channels) noexcept
{
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    EntropyAtlasState& state = x.slot.state<EntropyAtlasState>();
    const std::size_t n = single ? 1 : passedChannels(channels);
    setChannels(out, atlasWhite, 6, n);

    const float period = x.engine.samplePeriod();
    const double periodD = static_cast<double>(period);
    const float slewKnob = x.parameter(atlasSlew);
    const double rate = x.engine.sampleRate();
    if (!(rate == state.rate) || !sameBits(period, state.period) || !sameBits(slewKnob, state.slewKnob)) [[unlikely]]
        atlasCoefficients(state, rate, period, slewKnob);
    const float pinkCoefficient = state.pinkCoefficient;
    const float slewCoefficient = state.slewCoefficient;
    const float pulseLength = state.pulseLength;
    const bool clockConnected = in[atlasClock].connected == 1;
    const float rateParameter = x.parameter(atlasRate);
    const float bias = x.parameter(atlasBias);
    const float spread = std::clamp(x.parameter(atlasSpread), 0.0f, 5.0f);
    const float chance = std::clamp(x.parameter(atlasChance), 0.0f, 1.0f);
    const float level = 5.0f * std::clamp(x.parameter(atlasLevel), 0.0f, 1.0f);

    const std::uint32_t clocks = edgesOf<single>(in[atlasClock], state.clockBelow, n);
    const std::uint32_t resets = edgesOf<single>(in[atlasReset], state.resetBelow, n);
    if (resets != 0) [[unlikely]]
        resetAtlasChannels(state, resets);
    std::array<std::uint32_t, polyChannelCount> words {};
    drawAtlas(x.slot.randomState, n, words);

    forPickedLanes<single>(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const std::uint32_t* word = &words[c];
        const V w = wordValue(word, 0, 0xFFFFFFu, tag) * V(0x1p-23f) - V(1.0f);
        const V rate = fast::clampLanes(V(rateParameter) * osc::exactExp2Lanes(loadInput(in, atlasRateCv, c, tag)), 0.01f, 2000.0f);
        const auto wrapped = advanceAtlasPhase(state, c, n, rate, periodD);
        const auto notReset = laneMask(~resets >> c, tag);
        const auto tick = (clockConnected ? laneMask(clocks >> c, tag) : wrapped) & notReset;
        const auto chosen = wordValue(word, 5, 0xFFFFu, tag) * V(0x1p-16f) < V(chance);
        const auto pulsed = tick & chosen;

        const V steppedBefore = fast::load(&state.stepped[c], tag);
        const V stepped = L::select(tick, fast::clampLanes(V(bias) + w * V(spread), -10.0f, 10.0f), steppedBefore);
        const V pinkBefore = fast::load(&state.pink[c], tag);
        const V pink = pinkBefore + (w - pinkBefore) * V(pinkCoefficient);
        const V brownBefore = fast::load(&state.brown[c], tag);
        const V brown = fast::clampLanes(brownBefore + V(0.012f) * w, -1.0f, 1.0f) * V(0.9997f);
        const V slewedBefore = fast::load(&state.slewed[c], tag);
        const V slewed = slewedBefore + (stepped - slewedBefore) * V(slewCoefficient);
        const V pulseBefore = fast::load(&state.pulse[c], tag);
        V pulse = L::select(pulsed, V(pulseLength), pulseBefore);

        fast::store(w * V(level), &out[atlasWhite].values[c]);
        fast::store(pink * V(level), &out[atlasPink].values[c]);
        fast::store(brown * V(level), &out[atlasBrown].values[c]);
        fast::store(stepped, &out[atlasStepped].values[c]);
        fast::store(slewed, &out[atlasSlewed].values[c]);
        fast::store(pulseOut(pulse), &out[atlasEvent].values[c]);
        fast::store(fast::withinChannels(stepped, steppedBefore, c, n), &state.stepped[c]);
        fast::store(fast::withinChannels(pink, pinkBefore, c, n), &state.pink[c]);
        fast::store(fast::withinChannels(brown, brownBefore, c, n), &state.brown[c]);
        fast::store(fast::withinChannels(slewed, slewedBefore, c, n), &state.slewed[c]);
        fast::store(fast::withinChannels(pulse, pulseBefore, c, n), &state.pulse[c]);
    });
    // A reset edge restarts its channel's clock after the sample's step.
    for (std::uint32_t rest = resets; rest != 0; rest &= rest - 1)
        state.phase[static_cast<std::size_t>(std::countr_zero(rest))] = 0.0;
    clearLanesPast(out, atlasWhite, 6, n);
    x.engine.setDisplayValue(x.slotIndex, rateParameter);
}
} // namespace

void processEntropyAtlas(ModuleContext& x) noexcept
{
    processSingleOrLanes<processOutOfLine<entropyAtlas<true>>, entropyAtlas<false>>(
        x, channelsOf(x.in, atlasClock, atlasReset, atlasRateCv));
}

namespace
{
// DUST CHOIR's envelope decay per sample and pulse length for a new sample rate or decay knob (rare: out
// of line).
[[gnu::noinline, gnu::cold]] void choirCoefficients(DustChoirState& state, double rate, float period, float decayKnob) noexcept
{
    state.rate = rate;
    state.pulseLength = static_cast<float>(pulseSamples(rate, 0.001));
    state.period = period;
    state.decayKnob = decayKnob;
    state.decay = std::exp(-period / std::clamp(decayKnob, 0.005f, 2.0f));
}

// A noise value at or below this starts no grain at any density: the event threshold falls as the rate
// rises, to its lowest at the rate's limit of 500.
float choirThresholdFloor(float period) noexcept
{
    return 1.0f - 2.0f * 500.0f * period;
}

// Whether noise value u starts a grain on channel c at the knob's density and the channel's CV.
[[gnu::noinline]] bool choirDensityEvent(ModuleContext& x, std::size_t c, float u, float density, float period) noexcept
{
    const float r = density * std::exp2(0.4f * x.input(choirDensityCv, c));
    const float threshold = r < 0.05f ? 1.0f - 0.1f * period : 1.0f - 2.0f * std::min(r, 500.0f) * period;
    return u > threshold;
}

// A grain from this sample on channel c: full envelope, phases from 0, its detune and pan drawn from
// `random`, whose new state is returned.
[[gnu::noinline]] std::uint32_t startGrain(DustChoirState& state, std::size_t c, std::uint32_t random, float pulseLength) noexcept
{
    state.envelope[c] = 1.0f;
    state.phaseA[c] = state.phaseB[c] = 0.0;
    state.detune[c] = 0.22f * choirNoise(random);
    state.pan[c] = choirNoise(random);
    state.pulse[c] = pulseLength;
    return random;
}

// DUST CHOIR's draws of one sample in channel order: each channel's event (a trigger edge, or a noise
// value against the density's threshold), a new grain's detune and pan, then the channel's grain noise,
// kept as its word.
template <bool single>
void drawGrains(ModuleContext& x, DustChoirState& state, std::size_t n, float pulseLength,
                std::array<std::uint32_t, polyChannelCount>& words) noexcept
{
    const std::uint32_t edges = edgesOf<single>(x.in[choirTrigger], state.triggerBelow, n);
    std::uint32_t random = x.slot.randomState;
    const bool triggerConnected = x.in[choirTrigger].connected == 1;
    if (triggerConnected && edges == 0 && random != 0) [[likely]]
        // No grain starts, and a state that is not 0 never steps to 0: plain xorshift steps.
        for (std::size_t c = 0; c < n; ++c)
            words[c] = nextRandom(random);
    else if (triggerConnected)
        for (std::size_t c = 0; c < n; ++c)
        {
            if (((edges >> c) & 1u) != 0)
                random = startGrain(state, c, random, pulseLength);
            words[c] = choirWord(random);
        }
    else
    {
        const float period = x.engine.samplePeriod();
        const float density = x.parameter(choirDensity);
        const float lowest = choirThresholdFloor(period);
        for (std::size_t c = 0; c < n; ++c)
        {
            const float u = choirNoise(random);
            if (u > lowest && choirDensityEvent(x, c, u, density, period)) [[unlikely]]
                random = startGrain(state, c, random, pulseLength);
            words[c] = choirWord(random);
        }
    }
    x.slot.randomState = random;
}

// The two phases of channel c, or of a lane group from c, advanced by step and 1.497 step (cycles of
// f x periodD) and wrapped to 0..1, as floats; channels from n keep theirs. In lanes the wrap takes one
// subtraction: f is at most 0.42 of the rate, so 1.497 steps stay below 1.
struct ChoirTurns
{
    float a;
    float b;
};
inline ChoirTurns advanceChoirPhases(DustChoirState& state, std::size_t c, std::size_t, float f, double periodD) noexcept
{
    const double step = static_cast<double>(f) * periodD;
    double& a = state.phaseA[c];
    double& b = state.phaseB[c];
    a += step;
    a -= std::floor(a);
    b += 1.497 * step;
    b -= std::floor(b);
    return { static_cast<float>(a), static_cast<float>(b) };
}

struct ChoirLaneTurns
{
    fast::FloatLanes a;
    fast::FloatLanes b;
};
inline ChoirLaneTurns advanceChoirPhases(DustChoirState& state, std::size_t c, std::size_t n, const fast::FloatLanes& f,
                                         double periodD) noexcept
{
    using D = fast::DoubleLanes;
    constexpr std::size_t half = D::size;
    const D stepLow = fast::lowDoubles(f) * D(periodD);
    const D stepHigh = fast::highDoubles(f) * D(periodD);
    const D aLow = fast::belowOne(D::load_unaligned(&state.phaseA[c]) + stepLow);
    const D aHigh = fast::belowOne(D::load_unaligned(&state.phaseA[c + half]) + stepHigh);
    const D bLow = fast::belowOne(D::load_unaligned(&state.phaseB[c]) + D(1.497) * stepLow);
    const D bHigh = fast::belowOne(D::load_unaligned(&state.phaseB[c + half]) + D(1.497) * stepHigh);
    storeDoubleChannels(aLow, aHigh, state.phaseA.data(), c, n);
    storeDoubleChannels(bLow, bHigh, state.phaseB.data(), c, n);
    return { fast::floatsOf(aLow, aHigh), fast::floatsOf(bLow, bHigh) };
}

// DUST CHOIR over the channel count that picked this form: every input at one channel when `single`.
template <bool single>
[[gnu::flatten]] void dustChoir(ModuleContext& x, std::size_t channels) noexcept
{
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    DustChoirState& state = x.slot.state<DustChoirState>();
    const std::size_t n = single ? 1 : passedChannels(channels);
    setChannels(out, choirLeft, 3, n);

    const double rate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const double periodD = static_cast<double>(period);
    const float decayKnob = x.parameter(choirDecay);
    if (!(rate == state.rate) || !sameBits(period, state.period) || !sameBits(decayKnob, state.decayKnob)) [[unlikely]]
        choirCoefficients(state, rate, period, decayKnob);
    const float decay = state.decay;
    const float pulseLength = state.pulseLength;
    const float toneShift = x.parameter(choirTone) / 12.0f;
    const float texture = std::clamp(x.parameter(choirTexture), 0.0f, 1.0f);
    const float tonal = 1.0f - texture;
    const float spread = std::clamp(x.parameter(choirSpread), 0.0f, 1.0f);
    const float gain = 0.72f * 5.0f * std::clamp(x.parameter(choirLevel), 0.0f, 1.0f);
    const float topHz = static_cast<float>(0.42 * rate);

    std::array<std::uint32_t, polyChannelCount> words {};
    drawGrains<single>(x, state, n, pulseLength, words);
    forPickedLanes<single>(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V exponent = ((loadInput(in, choirPitch, c, tag) + V(toneShift)) + V(0.2f) * loadInput(in, choirToneCv, c, tag))
            + fast::load(&state.detune[c], tag);
        const V f = fast::clampLanes(V(middleCHz) * osc::exactExp2Lanes(exponent), 20.0f, topHz);
        const auto turns = advanceChoirPhases(state, c, n, f, periodD);
        const V toneValue = V(0.68f) * fast::sinTurns(turns.a) + V(0.32f) * fast::sinTurns(turns.b);
        const V envelope = fast::load(&state.envelope[c], tag);
        const V voice = envelope * (V(tonal) * toneValue + V(texture) * choirNoiseOf(&words[c], tag));
        const V loud = V(gain) * voice;
        const V pan = V(spread) * fast::load(&state.pan[c], tag);
        fast::store(fast::clampFiniteLanes(loud * (V(1.0f) - pan), 20.0f), &out[choirLeft].values[c]);
        fast::store(fast::clampFiniteLanes(loud * (V(1.0f) + pan), 20.0f), &out[choirRight].values[c]);
        const V pulseBefore = fast::load(&state.pulse[c], tag);
        V pulse = pulseBefore;
        fast::store(pulseOut(pulse), &out[choirEvent].values[c]);
        fast::store(fast::withinChannels(pulse, pulseBefore, c, n), &state.pulse[c]);
        fast::store(fast::withinChannels(envelope * V(decay), envelope, c, n), &state.envelope[c]);
    });
    clearLanesPast(out, choirLeft, 3, n);
    x.engine.setDisplayValue(x.slotIndex, std::clamp(x.parameter(choirDensity) * std::exp2(0.4f * x.input(choirDensityCv, 0)),
                                                     0.05f, 500.0f));
}
} // namespace

void processDustChoir(ModuleContext& x) noexcept
{
    processSingleOrLanes<processOutOfLine<dustChoir<true>>, dustChoir<false>>(
        x, channelsOf(x.in, choirPitch, choirTrigger, choirDensityCv, choirToneCv));
}

namespace
{
// The channel numbers of a lane group from c, as floats.
inline float channelNumbers(std::size_t c, fast::LaneTag<float>) noexcept
{
    return static_cast<float>(c);
}
inline fast::FloatLanes channelNumbers(std::size_t c, fast::LaneTag<fast::FloatLanes>) noexcept
{
    static constexpr auto laneIndex = [] {
        std::array<float, fast::laneCount> index {};
        for (std::size_t i = 0; i < fast::laneCount; ++i)
            index[i] = static_cast<float>(i);
        return index;
    }();
    return fast::loadLanes(laneIndex.data()) + fast::FloatLanes(static_cast<float>(c));
}

// CHAOS ORBIT over the channel count that picked this form: every input at one channel when `single`.
template <bool single>
[[gnu::flatten]] void chaosOrbit(ModuleContext& x, std::size_t channels) noexcept
{
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    ChaosOrbitState& state = x.slot.state<ChaosOrbitState>();
    const std::size_t n = single ? 1 : passedChannels(channels);
    setChannels(out, orbitX, 4, n);

    const float period = x.engine.samplePeriod();
    const float scale = 0.5f * std::clamp(x.parameter(orbitScale), 0.5f, 5.0f);
    const float threshold = std::clamp(x.parameter(orbitThreshold), -1.0f, 1.0f);
    const float d = std::clamp(x.parameter(orbitDamping), 0.01f, 1.0f);
    const float k = std::clamp(x.parameter(orbitCoupling), 0.1f, 3.0f);
    const float rateParameter = x.parameter(orbitRate);
    const float drive = x.parameter(orbitDrive);
    const std::uint32_t resets = edgesOf<single>(in[orbitReset], state.resetBelow, n);
    float shownRate = 0.0f; // channel 0's rate, the one shown

    forPickedLanes<single>(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        V px = fast::load(&state.x[c], tag);
        V py = fast::load(&state.y[c], tag);
        V pz = fast::load(&state.z[c], tag);
        // A reset edge, or an orbit that has all but reached the origin, starts again.
        const auto nearOrigin = (absLanes(px) + absLanes(py)) + absLanes(pz) < V(1.0e-6f);
        const auto restart = laneMask(resets >> c, tag) | nearOrigin;
        if (fast::anyLane(restart)) [[unlikely]]
        {
            px = L::select(restart, V(0.13f) + V(0.003f) * channelNumbers(c, tag), px);
            py = L::select(restart, V(-0.07f), py);
            pz = L::select(restart, V(0.11f), pz);
        }
        const V rate = fast::clampLanes(V(rateParameter) * osc::exactExp2Lanes(V(0.4f) * loadInput(in, orbitRateCv, c, tag)), 0.005f, 100.0f);
        if (c == 0)
            shownRate = firstLane(rate);
        const V g = fast::clampLanes(V(drive) + V(0.2f) * loadInput(in, orbitDriveCv, c, tag), 0.05f, 4.0f);
        const V h = L::min(V(0.01f), rate * V(period));

        const V dx = (py - V(d) * px) + g * osc::exactSinLanes(V(1.7f) * pz);
        const V dy = (pz - V(k) * px) - V(d) * py;
        const V dz = (-py - V(d) * pz) + g * osc::exactSinLanes(V(1.3f) * px);
        const V nx = fast::clampLanes(px + h * dx, -2.0f, 2.0f);
        const V ny = fast::clampLanes(py + h * dy, -2.0f, 2.0f);
        const V nz = fast::clampLanes(pz + h * dz, -2.0f, 2.0f);

        fast::store(V(scale) * nx, &out[orbitX].values[c]);
        fast::store(V(scale) * ny, &out[orbitY].values[c]);
        fast::store(V(scale) * nz, &out[orbitZ].values[c]);
        fast::store(gateLanes<V>(nx >= V(threshold)), &out[orbitGate].values[c]);
        const auto keep = [&](const V& value, float* p) { fast::store(fast::withinChannels(value, fast::load(p, tag), c, n), p); };
        keep(nx, &state.x[c]);
        keep(ny, &state.y[c]);
        keep(nz, &state.z[c]);
    });
    clearLanesPast(out, orbitX, 4, n);
    x.engine.setDisplayValue(x.slotIndex, shownRate);
}
} // namespace

void processChaosOrbit(ModuleContext& x) noexcept
{
    processSingleOrLanes<processOutOfLine<chaosOrbit<true>>, chaosOrbit<false>>(
        x, channelsOf(x.in, orbitReset, orbitRateCv, orbitDriveCv));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
