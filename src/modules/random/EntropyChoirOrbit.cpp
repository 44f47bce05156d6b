// ENTROPY ATLAS, DUST CHOIR and CHAOS ORBIT. Parameters are read unsmoothed every sample.
#include "modules/random/EntropyChoirOrbit.h"

#include "engine/RackEngine.h"
#include "modules/utilities/SignalMath.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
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

// DUST CHOIR's step: xorshift32 that never rests at 0; the noise value of the new state in [-1, 1].
float choirNoise(std::uint32_t& state) noexcept
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x == 0 ? 0x9E3779B9u : x;
    return static_cast<float>(static_cast<double>(state & 0xFFFFFFu) * (0x1p-23 + 0x1p-46) - 1.0);
}
} // namespace

void processEntropyAtlas(ModuleContext& x) noexcept
{
    EntropyAtlasState& state = x.slot.state<EntropyAtlasState>();
    const std::size_t n = channelsOf(x.in, atlasClock, atlasReset, atlasRateCv);
    setChannels(x.out, atlasWhite, 6, n);

    const float period = x.engine.samplePeriod();
    const std::uint32_t pulseLength = pulseSamples(x.engine.sampleRate(), 0.001);
    const bool clockConnected = x.in[atlasClock].connected == 1;
    const float rateParameter = x.parameter(atlasRate);
    const float bias = x.parameter(atlasBias);
    const float spread = std::clamp(x.parameter(atlasSpread), 0.0f, 5.0f);
    const float chance = std::clamp(x.parameter(atlasChance), 0.0f, 1.0f);
    const float pinkCoefficient = 1.0f - std::exp(-twoPi * 380.0f * period);
    const float slewCoefficient = 1.0f - std::exp(-period / std::clamp(x.parameter(atlasSlew), 0.002f, 10.0f));
    const float level = 5.0f * std::clamp(x.parameter(atlasLevel), 0.0f, 1.0f);

    std::uint32_t s = x.slot.randomState;
    for (std::size_t c = 0; c < n; ++c)
    {
        EntropyAtlasChannel& ch = state.channels[c];
        const bool clockEdge = risingEdge(x.input(atlasClock, c), ch.previousClock);
        const bool resetEdge = risingEdge(x.input(atlasReset, c), ch.previousReset);

        const std::uint32_t k = static_cast<std::uint32_t>(c) * channelOffset;
        std::uint32_t r = s + k;
        r = nextRandom(r);
        s = r - k;
        const float w = static_cast<float>(r & 0xFFFFFFu) / 8388608.0f - 1.0f;

        const float rate = std::clamp(rateParameter * std::exp2(x.input(atlasRateCv, c)), 0.01f, 2000.0f);
        ch.phase += static_cast<double>(rate) * static_cast<double>(period);
        bool wrapped = false;
        if (ch.phase >= 1.0)
        {
            ch.phase -= std::floor(ch.phase);
            wrapped = true;
        }

        bool tick = false;
        if (resetEdge)
        {
            ch.phase = 0.0;
            ch.brown = ch.pink = ch.stepped = ch.slewed = 0.0f;
            ch.pulse = 0;
        }
        else
        {
            tick = clockConnected ? clockEdge : wrapped;
        }
        if (tick)
        {
            ch.stepped = std::clamp(bias + w * spread, -10.0f, 10.0f);
            if (static_cast<float>((r >> 5) & 0xFFFFu) / 65536.0f < chance)
                ch.pulse = pulseLength;
        }

        ch.pink += (w - ch.pink) * pinkCoefficient;
        ch.brown = std::clamp(ch.brown + 0.012f * w, -1.0f, 1.0f) * 0.9997f;
        ch.slewed += (ch.stepped - ch.slewed) * slewCoefficient;

        x.out[atlasWhite].values[c] = w * level;
        x.out[atlasPink].values[c] = ch.pink * level;
        x.out[atlasBrown].values[c] = ch.brown * level;
        x.out[atlasStepped].values[c] = ch.stepped;
        x.out[atlasSlewed].values[c] = ch.slewed;
        if (ch.pulse > 0)
        {
            x.out[atlasEvent].values[c] = 10.0f;
            --ch.pulse;
        }
    }
    x.slot.randomState = s;
    x.engine.setDisplayValue(x.slotIndex, rateParameter);
}

void processDustChoir(ModuleContext& x) noexcept
{
    DustChoirState& state = x.slot.state<DustChoirState>();
    const std::size_t n = channelsOf(x.in, choirPitch, choirTrigger, choirDensityCv, choirToneCv);
    setChannels(x.out, choirLeft, 3, n);

    const double rate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const double periodD = static_cast<double>(period);
    const std::uint32_t pulseLength = pulseSamples(rate, 0.001);
    const bool triggerConnected = x.in[choirTrigger].connected == 1;
    const float density = x.parameter(choirDensity);
    const float tone = x.parameter(choirTone);
    const float decay = std::exp(-period / std::clamp(x.parameter(choirDecay), 0.005f, 2.0f));
    const float texture = std::clamp(x.parameter(choirTexture), 0.0f, 1.0f);
    const float spread = std::clamp(x.parameter(choirSpread), 0.0f, 1.0f);
    const float gain = 0.72f * 5.0f * std::clamp(x.parameter(choirLevel), 0.0f, 1.0f);
    const float topHz = static_cast<float>(0.42 * rate);

    std::uint32_t random = x.slot.randomState;
    for (std::size_t c = 0; c < n; ++c)
    {
        DustChoirChannel& ch = state.channels[c];
        bool event = false;
        const float trigger = x.input(choirTrigger, c);
        if (triggerConnected)
        {
            event = trigger >= 1.0f && ch.previousTrigger < 1.0f;
        }
        else
        {
            const float r = density * std::exp2(0.4f * x.input(choirDensityCv, c));
            const float u = choirNoise(random);
            const float threshold = r < 0.05f ? 1.0f - 0.1f * period : 1.0f - 2.0f * std::min(r, 500.0f) * period;
            event = u > threshold;
        }
        ch.previousTrigger = trigger;

        if (event)
        {
            ch.envelope = 1.0f;
            ch.phaseA = ch.phaseB = 0.0;
            ch.detune = 0.22f * choirNoise(random);
            ch.pan = choirNoise(random);
            ch.pulse = pulseLength;
        }

        float f = middleCHz
            * std::exp2(x.input(choirPitch, c) + tone / 12.0f + 0.2f * x.input(choirToneCv, c) + ch.detune);
        f = std::clamp(f, 20.0f, topHz);
        const double step = static_cast<double>(f) * periodD;
        ch.phaseA += step;
        ch.phaseA -= std::floor(ch.phaseA);
        ch.phaseB += 1.497 * step;
        ch.phaseB -= std::floor(ch.phaseB);
        const float toneValue = 0.68f * fast::sinTurns(static_cast<float>(ch.phaseA))
            + 0.32f * fast::sinTurns(static_cast<float>(ch.phaseB));

        const float m = choirNoise(random);
        const float voice = ch.envelope * ((1.0f - texture) * toneValue + texture * m);
        x.out[choirLeft].values[c] = sanitiseVolts(gain * voice * (1.0f - spread * ch.pan), 20.0f);
        x.out[choirRight].values[c] = sanitiseVolts(gain * voice * (1.0f + spread * ch.pan), 20.0f);
        if (ch.pulse > 0)
        {
            x.out[choirEvent].values[c] = 10.0f;
            --ch.pulse;
        }
        ch.envelope *= decay;
    }
    x.slot.randomState = random;
    x.engine.setDisplayValue(x.slotIndex,
                             std::clamp(density * std::exp2(0.4f * x.input(choirDensityCv, 0)), 0.05f, 500.0f));
}

void processChaosOrbit(ModuleContext& x) noexcept
{
    ChaosOrbitState& state = x.slot.state<ChaosOrbitState>();
    const std::size_t n = channelsOf(x.in, orbitReset, orbitRateCv, orbitDriveCv);
    setChannels(x.out, orbitX, 4, n);

    const float period = x.engine.samplePeriod();
    const float scale = 0.5f * std::clamp(x.parameter(orbitScale), 0.5f, 5.0f);
    const float threshold = std::clamp(x.parameter(orbitThreshold), -1.0f, 1.0f);
    const float d = std::clamp(x.parameter(orbitDamping), 0.01f, 1.0f);
    const float k = std::clamp(x.parameter(orbitCoupling), 0.1f, 3.0f);
    const float rateParameter = x.parameter(orbitRate);
    const float drive = x.parameter(orbitDrive);

    for (std::size_t c = 0; c < n; ++c)
    {
        ChaosOrbitChannel& ch = state.channels[c];
        const bool reset = risingEdge(x.input(orbitReset, c), ch.previousReset);
        if (reset || std::fabs(ch.x) + std::fabs(ch.y) + std::fabs(ch.z) < 1.0e-6f)
        {
            ch.x = 0.13f + 0.003f * static_cast<float>(c);
            ch.y = -0.07f;
            ch.z = 0.11f;
        }
        const float rate = std::clamp(rateParameter * std::exp2(0.4f * x.input(orbitRateCv, c)), 0.005f, 100.0f);
        const float g = std::clamp(drive + 0.2f * x.input(orbitDriveCv, c), 0.05f, 4.0f);
        const float h = std::min(rate * period, 0.01f);

        const float dx = ch.y - d * ch.x + g * std::sin(1.7f * ch.z);
        const float dy = ch.z - k * ch.x - d * ch.y;
        const float dz = -ch.y - d * ch.z + g * std::sin(1.3f * ch.x);
        ch.x = std::clamp(ch.x + h * dx, -2.0f, 2.0f);
        ch.y = std::clamp(ch.y + h * dy, -2.0f, 2.0f);
        ch.z = std::clamp(ch.z + h * dz, -2.0f, 2.0f);

        x.out[orbitX].values[c] = scale * ch.x;
        x.out[orbitY].values[c] = scale * ch.y;
        x.out[orbitZ].values[c] = scale * ch.z;
        x.out[orbitGate].values[c] = ch.x >= threshold ? 10.0f : 0.0f;
    }
    x.engine.setDisplayValue(x.slotIndex,
                             std::clamp(rateParameter * std::exp2(0.4f * x.input(orbitRateCv, 0)), 0.005f, 100.0f));
}

} // namespace kelto::morva
