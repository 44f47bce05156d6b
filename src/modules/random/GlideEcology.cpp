// SAMPLE GLIDE and STATIC ECOLOGY. Parameters are read unsmoothed every sample.
#include "modules/random/GlideEcology.h"

#include "engine/RackEngine.h"
#include "modules/utilities/SignalMath.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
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

const StaticEcologyCoefficients& ecologyCoefficients(StaticEcologyState& state, float period, float driftRate,
                                                     float decay) noexcept
{
    StaticEcologyCoefficients& k = state.coefficients;
    const bool periodChanged = k.ready == 0 || !sameBits(period, k.period);
    if (periodChanged)
    {
        k.period = period;
        k.dark = 1.0f - std::exp(-twoPi * 55.0f * period);
        k.bright = 1.0f - std::exp(-twoPi * 1800.0f * period);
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
    k.ready = 1;
    return k;
}

// Chance of a dust event per sample at density d (0.1 Hz at 0 up to 100 Hz at 1), kept per channel.
float dustChance(StaticEcologyChannel& ch, float d, float period) noexcept
{
    if (ch.chanceReady == 0 || !sameBits(d, ch.densityKey))
    {
        const float rate = d < 0.0f ? 0.1f : 0.1f * std::pow(1000.0f, std::min(d, 1.0f));
        ch.dustChance = 1.0f - std::exp(-rate * period);
        ch.densityKey = d;
        ch.chanceReady = 1;
    }
    return ch.dustChance;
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
    const float riseCoefficient = 1.0f - std::exp(-period / std::max(x.parameter(glideRise), 0.001f));
    const float fallCoefficient = 1.0f - std::exp(-period / std::max(x.parameter(glideFall), 0.001f));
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

void processStaticEcology(ModuleContext& x) noexcept
{
    StaticEcologyState& state = x.slot.state<StaticEcologyState>();
    const std::size_t n = channelsOf(x.in, ecoColorCv, ecoDensityCv, ecoClock, ecoReset);
    setChannels(x.out, ecoTexture, 5, n);

    const float period = x.engine.samplePeriod();
    const std::uint32_t pulseLength = pulseSamples(x.engine.sampleRate(), 0.001);
    const bool clockConnected = x.in[ecoClock].connected == 1;
    const float density = x.parameter(ecoDensity);
    const StaticEcologyCoefficients& k =
        ecologyCoefficients(state, period, x.parameter(ecoDriftRate), x.parameter(ecoDecay));
    const float level = 5.0f * x.parameter(ecoLevel);
    const float color = x.parameter(ecoColor);

    const bool monoDensity = x.in[ecoDensityCv].channelCount < 2;
    float probability = 0.0f;
    std::uint32_t random = x.slot.randomState;
    for (std::size_t c = 0; c < n; ++c)
    {
        StaticEcologyChannel& ch = state.channels[c];
        const bool resetEdge = risingEdge(x.input(ecoReset, c), ch.previousReset);
        const bool clockEdge = risingEdge(x.input(ecoClock, c), ch.previousClock) && clockConnected;
        if (resetEdge)
        {
            ch.dark = ch.bright = ch.envelope = ch.held = ch.drift = 0.0f;
            ch.pulse = 0;
        }
        const std::uint32_t r = nextRandom(random);

        // A mono density CV gives every channel the same chance: computed once per sample.
        if (c == 0 || !monoDensity)
            probability = dustChance(ch, density + 0.1f * x.input(ecoDensityCv, c), period);
        const float u = static_cast<float>((r >> 3) & 0xFFFFFFu) * inv2p24;
        const float fresh = static_cast<float>((r >> 7) & 0xFFFFFFu) * inv2p23 - 1.0f;

        const bool dust = u < probability && !resetEdge;
        if (dust)
        {
            ch.envelope = 1.0f;
            ch.pulse = pulseLength;
            if (!clockConnected || clockEdge)
                ch.held = fresh;
        }
        else if (clockEdge)
        {
            ch.held = fresh;
        }

        const float w = static_cast<float>(r & 0xFFFFFFu) * inv2p23 - 1.0f;
        ch.dark += (w - ch.dark) * k.dark;
        ch.bright += (w - ch.bright) * k.bright;
        const float colour = std::clamp(color + 0.1f * x.input(ecoColorCv, c), -1.0f, 1.0f);
        const float texture = colour < 0.0f
            ? w + std::fabs(colour) * (fast::tanh(4.0f * ch.dark) - w)
            : w + colour * (std::clamp(1.8f * (w - ch.bright), -1.0f, 1.0f) - w);
        ch.drift += (5.0f * w - ch.drift) * k.drift;
        const float dustValue = ch.envelope * (0.72f + 0.28f * std::fabs(w));
        ch.envelope *= k.envelopeDecay;

        x.out[ecoTexture].values[c] = sanitiseVolts((0.72f * texture + 0.58f * dustValue) * level, 10.0f);
        const float dustOut = dustValue * level;
        x.out[ecoDust].values[c] = std::isfinite(dustOut) ? std::clamp(dustOut, 0.0f, 10.0f) : 0.0f;
        x.out[ecoDrift].values[c] = sanitiseVolts(ch.drift, 5.0f);
        x.out[ecoHold].values[c] = sanitiseVolts(5.0f * ch.held, 5.0f);
        if (ch.pulse > 0)
        {
            x.out[ecoEvent].values[c] = 10.0f;
            --ch.pulse;
        }
    }
    x.slot.randomState = random;
}

} // namespace kelto::morva
