// IMPACT VOICE, KINETIC SKIN and ALLOY SWARM. Phases are 64-bit and wrapped by their floor; noise
// comes from the slot's xorshift32 word, one draw per sounding channel and sample.
#include "modules/percussion/PercussionVoices.h"

#include "engine/RackEngine.h"
#include "modules/utilities/SignalMath.h"
#include "modules/shared/FastMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kelto::morva
{

namespace
{
constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float fourPi = 4.0f * std::numbers::pi_v<float>;
constexpr std::uint32_t counterLimit = std::numeric_limits<std::uint32_t>::max();

enum ImpactIn { imTrigger = 0, imAccent = 1, imPitch = 2, imToneCv = 3, imDecayCv = 4, imChoke = 5 };
enum ImpactOut { imMain = 0, imBody = 1, imNoise = 2 };
enum ImpactParameter { imModel = 0, imTune = 1, imDecay = 2, imTone = 3, imSnap = 4, imBodyLevel = 5, imDrive = 6, imLevel = 7 };
enum SkinIn { skTrigger = 0, skAccent = 1, skPitch = 2, skTensionCv = 3, skMaterialCv = 4, skStrikeCv = 5,
              skCoupleCv = 6, skDecayCv = 7, skChoke = 8 };
enum SkinOut { skMain = 0, skSkinA = 1, skSkinB = 2, skExciter = 3, skEnd = 4 };
enum SkinParameter { skPitchHz = 0, skTension = 1, skMaterial = 2, skStrike = 3, skCouple = 4, skDecay = 5,
                     skBend = 6, skDrive = 7, skLevel = 8 };
enum AlloyIn { alTrigger = 0, alAccent = 1, alPitch = 2, alSpreadCv = 3, alDecayCv = 4, alChoke = 5 };
enum AlloyOut { alMain = 0, alMetal = 1, alNoise = 2, alEnd = 3 };
enum AlloyParameter { alPitchHz = 0, alSpread = 1, alInharmonicity = 2, alStrike = 3, alDecay = 4, alDamping = 5,
                      alNoiseLevel = 6, alDrive = 7, alLevel = 8 };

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

float burst(float x) noexcept
{
    return x >= 0.0f ? std::exp(-x / 0.0025f) : 0.0f;
}

float accentOf(const ModuleContext& x, std::size_t port, std::size_t c) noexcept
{
    return x.in[port].connected == 1 ? std::clamp(x.input(port, c) * 0.1f, 0.0f, 1.0f) : 1.0f;
}

float outputValue(float value, float gain) noexcept
{
    return sanitiseVolts(value * gain, 10.0f);
}

float wrap(double& phase, double step) noexcept
{
    phase += step;
    phase -= std::floor(phase);
    return static_cast<float>(phase);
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
    const float period = x.engine.samplePeriod();
    const float maxFrequency = static_cast<float>(0.35 * sampleRate);
    const float maxCutoff = static_cast<float>(0.42 * sampleRate);
    const float snap = x.parameter(imSnap);
    const float bodyLevel = x.parameter(imBodyLevel);
    const float level = x.parameter(imLevel);
    const float drive = std::clamp(x.parameter(imDrive), 0.0f, 1.0f);
    const float tune = x.parameter(imTune) / 12.0f;
    for (std::size_t c = 0; c < n; ++c)
    {
        ImpactChannel& v = state.channels[c];
        if (risingEdge(x.input(imTrigger, c), v.previousTrigger))
        {
            v.bodyPhase = v.secondPhase = 0.0;
            v.bodyEnvelope = v.noiseEnvelope = 1.0f;
            v.samples = 0;
            v.accent = accentOf(x, imAccent, c);
        }
        if (x.input(imChoke, c) >= 1.0f)
            v.bodyEnvelope = v.noiseEnvelope = 0.0f;
        const float f = std::clamp(model.baseHz * std::exp2(tune + x.input(imPitch, c)), 20.0f, maxFrequency);
        const float t = std::clamp(x.parameter(imTone) + 0.1f * x.input(imToneCv, c), 0.0f, 1.0f);
        const float decay = std::clamp(x.parameter(imDecay) * std::exp2(0.2f * x.input(imDecayCv, c)), 0.005f, 5.0f);
        const float sweep = 1.0f + model.sweep * snap * v.bodyEnvelope * v.bodyEnvelope;
        const float p1 = wrap(v.bodyPhase, static_cast<double>(period) * static_cast<double>(f) * static_cast<double>(sweep));
        const float p2 = wrap(v.secondPhase, static_cast<double>(period) * static_cast<double>(f) * static_cast<double>(model.ratio));

        const std::uint32_t word = nextRandom(x.slot.randomState);
        const float r = static_cast<float>(word & 0xFFFFFFu) / 8388608.0f - 1.0f;
        const float cutoff = std::clamp(350.0f + 18000.0f * t * t, 50.0f, maxCutoff);
        v.noiseLow += (r - v.noiseLow) * (1.0f - std::exp(-twoPi * cutoff / static_cast<float>(sampleRate)));
        const float lp = v.noiseLow;
        const float hp = r - lp;
        const float colored = exactLerp(lp, hp, t);

        const float sA = fast::sinTurns(p1);
        float tonal = 0.0f;
        float noise = 0.0f;
        float noiseDecay = 0.72f * decay;
        switch (m)
        {
            case 0:
                tonal = sA + 0.18f * fast::sinTurns(2.0f * p1);
                noise = hp;
                noiseDecay = 0.012f + 0.028f * snap;
                break;
            case 1:
                tonal = 0.67f * sA + 0.33f * fast::sinTurns(p2);
                noise = colored;
                break;
            case 2:
            {
                const float s = static_cast<float>(v.samples) * period;
                const float b = std::min(burst(s) + 0.85f * burst(s - 0.012f) + 0.72f * burst(s - 0.024f)
                                             + 0.6f * burst(s - 0.038f) + 0.22f,
                                         1.5f);
                noise = colored * b;
                break;
            }
            case 3:
            {
                const float sB = fast::sinTurns(p2);
                tonal = 0.7f * (sA >= 0.0f ? 1.0f : -1.0f) * (sB >= 0.0f ? 1.0f : -1.0f);
                noise = 0.6f * hp;
                noiseDecay = 0.24f * decay;
                break;
            }
            case 4:
                tonal = 0.85f * fast::sin(twoPi * p1 + (1.0f + 4.0f * t) * fast::sinTurns(p2));
                noise = 0.3f * colored;
                break;
            default:
                tonal = sA + 0.24f * fast::sinTurns(2.0f * p1);
                noise = 0.18f * lp;
                noiseDecay = 0.18f * decay;
                break;
        }
        const float bodyOut = 5.0f * v.accent * v.bodyEnvelope * tonal * bodyLevel;
        const float noiseOut = 5.0f * v.accent * snap * v.noiseEnvelope * noise;
        const float mix = driveBlend(0.2f * level * (bodyOut + noiseOut), drive);
        x.out[imMain].values[c] = 5.0f * mix;
        x.out[imBody].values[c] = bodyOut * level;
        x.out[imNoise].values[c] = noiseOut * level;

        if (v.bodyEnvelope > 0.0f)
        {
            v.bodyEnvelope *= std::exp(-period / decay);
            if (v.bodyEnvelope < 0.000001f)
                v.bodyEnvelope = 0.0f;
        }
        if (v.noiseEnvelope > 0.0f)
        {
            v.noiseEnvelope *= std::exp(-period / std::max(noiseDecay, 0.003f));
            if (v.noiseEnvelope < 0.000001f)
                v.noiseEnvelope = 0.0f;
        }
        if ((v.bodyEnvelope > 0.0f || v.noiseEnvelope > 0.0f) && v.samples < counterLimit)
            ++v.samples;
    }
}

void processKineticSkin(ModuleContext& x) noexcept
{
    KineticSkinState& state = x.slot.state<KineticSkinState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5, 6, 7, 8);
    setChannels(x.out, 0, 5, n);
    const double sampleRate = x.engine.sampleRate();
    const float rate = static_cast<float>(sampleRate);
    const float period = x.engine.samplePeriod();
    const std::uint32_t endLength = pulseSamples(sampleRate, 0.001);
    const float chokeDamping = std::exp(-period / 0.006f);
    const float gain = x.parameter(skLevel) * 5.0f;
    const float drive = std::clamp(x.parameter(skDrive), 0.0f, 1.0f);
    for (std::size_t c = 0; c < n; ++c)
    {
        SkinChannel& v = state.channels[c];
        const bool edge = risingEdge(x.input(skTrigger, c), v.previousTrigger);
        const bool choked = x.input(skChoke, c) >= 1.0f;
        const float tension = std::clamp(x.parameter(skTension) + 0.1f * x.input(skTensionCv, c), 0.0f, 1.0f);
        const float material = std::clamp(x.parameter(skMaterial) + 0.1f * x.input(skMaterialCv, c), 0.0f, 1.0f);
        const float strike = std::clamp(x.parameter(skStrike) + 0.1f * x.input(skStrikeCv, c), 0.0f, 1.0f);
        const float couple = std::min(x.parameter(skCouple) + 0.1f * x.input(skCoupleCv, c), 1.0f);
        const float decay = std::clamp(x.parameter(skDecay) * std::exp2(x.input(skDecayCv, c)), 0.01f, 20.0f);
        if (edge && !choked)
        {
            const float accent = accentOf(x, skAccent, c);
            v.amplitudeA = std::sqrt(1.0f - strike) * accent;
            v.amplitudeB = std::sqrt(strike) * accent;
            v.exciter = (0.25f + 0.75f * material) * accent;
            v.phaseA = 0.25;
            v.phaseB = 0.25 + 0.25 * static_cast<double>(strike);
            v.samples = 0;
            v.endCounter = 0;
            v.active = accent > 0.0001f ? 1 : 0;
        }
        if (v.active == 1)
        {
            const float q = choked ? chokeDamping : 1.0f;
            const float bend = x.parameter(skBend) * std::exp(-(static_cast<float>(v.samples) / rate) / 0.025f);
            const double f = std::clamp(static_cast<double>(x.parameter(skPitchHz))
                                            * std::exp2(static_cast<double>(x.input(skPitch, c)) + static_cast<double>(bend) / 12.0),
                                        10.0, 0.3 * sampleRate);
            const double fA = std::clamp(f * static_cast<double>(0.75f + 0.5f * tension), 10.0, 0.35 * sampleRate);
            const double fB = std::clamp(fA * static_cast<double>(1.35f + 2.2f * material + 0.15f * tension), 10.0, 0.42 * sampleRate);
            const float pA = wrap(v.phaseA, fA / sampleRate);
            const float pB = wrap(v.phaseB, fB / sampleRate);

            const float k = couple < 0.0f ? 1.0f : std::exp(-45.0f * couple / rate);
            const float exchange = (1.0f - k) * (v.amplitudeA - v.amplitudeB);
            v.amplitudeA = (v.amplitudeA - exchange) * std::exp(-period / decay) * q;
            v.amplitudeB = (v.amplitudeB + exchange) * std::exp(-period / ((0.55f + 0.9f * material) * decay)) * q;
            v.exciter *= std::exp(-period / (0.004f + 0.045f * material)) * q;

            const float w = nextBipolar(x.slot.randomState);
            v.exciterLow += (w - v.exciterLow) * (1.0f - std::exp(-twoPi * (400.0f + 7000.0f * material) / rate));
            const float exciter = v.exciter * (w - v.exciterLow);
            const float skinA = fast::sinTurns(pA) * v.amplitudeA;
            const float skinB = fast::sinTurns(pB) * v.amplitudeB;
            const float main = driveBlend(skinA + 0.82f * skinB + 0.55f * exciter, drive);
            x.out[skMain].values[c] = outputValue(main, gain);
            x.out[skSkinA].values[c] = outputValue(skinA, gain);
            x.out[skSkinB].values[c] = outputValue(skinB, gain);
            x.out[skExciter].values[c] = outputValue(exciter, gain);
            if (c == 0)
                x.engine.setDisplayValue(x.slotIndex, static_cast<float>(fA));
            if (v.samples < counterLimit)
                ++v.samples;
            if (v.amplitudeA + v.amplitudeB + v.exciter < 0.0001f)
            {
                v.active = 0;
                v.endCounter = endLength;
                v.amplitudeA = v.amplitudeB = v.exciter = 0.0f;
            }
        }
        x.out[skEnd].values[c] = v.endCounter > 0 ? 10.0f : 0.0f;
        if (v.endCounter > 0)
            --v.endCounter;
    }
}

void processAlloySwarm(ModuleContext& x) noexcept
{
    AlloySwarmState& state = x.slot.state<AlloySwarmState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5);
    setChannels(x.out, 0, 4, n);
    const double sampleRate = x.engine.sampleRate();
    const float rate = static_cast<float>(sampleRate);
    const float period = x.engine.samplePeriod();
    const std::uint32_t endLength = pulseSamples(sampleRate, 0.001);
    const float chokeDamping = std::exp(-period / 0.003f);
    const float strike = std::clamp(x.parameter(alStrike), 0.0f, 1.0f);
    const float inharmonicity = std::clamp(x.parameter(alInharmonicity), 0.0f, 1.0f);
    const float damping = std::clamp(x.parameter(alDamping), 0.0f, 1.0f);
    const float cutoff = std::clamp(900.0f + 15500.0f * (1.0f - damping), 100.0f, static_cast<float>(0.42 * sampleRate));
    const float metalCoefficient = 1.0f - std::exp(-twoPi * cutoff / rate);
    const float noiseLevel = std::clamp(x.parameter(alNoiseLevel), 0.0f, 1.0f);
    const float gain = std::clamp(x.parameter(alLevel), 0.0f, 1.0f) * 5.0f;
    const float drive = std::clamp(x.parameter(alDrive), 0.0f, 1.0f);
    for (std::size_t c = 0; c < n; ++c)
    {
        AlloyChannel& v = state.channels[c];
        const bool edge = risingEdge(x.input(alTrigger, c), v.previousTrigger);
        const bool choked = x.input(alChoke, c) >= 1.0f;
        if (edge && !choked)
        {
            const float accent = accentOf(x, alAccent, c);
            v.metalAmplitude = v.noiseAmplitude = accent;
            v.firstPhase = 0.125 + 0.125 * static_cast<double>(strike);
            v.secondPhase = 0.375 - 0.125 * static_cast<double>(strike);
            v.active = accent > 0.0001f ? 1 : 0;
            v.endCounter = 0;
            v.metalLow = v.noiseLow = 0.0f;
        }
        const float spread = std::clamp(x.parameter(alSpread) + 0.1f * x.input(alSpreadCv, c), 0.0f, 1.0f);
        const float decay = std::clamp(x.parameter(alDecay) * std::exp2(0.2f * x.input(alDecayCv, c)), 0.008f, 12.0f);
        const double f = std::clamp(static_cast<double>(x.parameter(alPitchHz))
                                        * std::exp2(static_cast<double>(x.input(alPitch, c))
                                                    + static_cast<double>(0.22f * strike * v.metalAmplitude)),
                                    20.0, 0.28 * sampleRate);
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, static_cast<float>(f));
        if (v.active == 1)
        {
            const double ratio = static_cast<double>(1.24f + 2.61f * spread + 0.47f * inharmonicity);
            const float p1 = wrap(v.firstPhase, f / sampleRate);
            const float p2 = wrap(v.secondPhase, ratio * f / sampleRate);
            std::uint32_t word = nextRandom(x.slot.randomState);
            if (word == 0)
                word = x.slot.randomState = slotRandomSeed;

            const float theta1 = twoPi * p1;
            const float theta2 = twoPi * p2;
            const float sA = fast::sin(theta1);
            const float sB = fast::sin(theta2);
            const float index = (0.4f + 3.6f * inharmonicity) * sB;
            const float metal = 0.26f * sA + 0.22f * sB + 0.2f * fast::sin(2.0f * theta1 + index)
                + 0.17f * fast::sin(3.0f * theta2 - 0.37f * index) + 0.28f * sA * fast::sin(1.5f * theta2);
            v.metalLow += (metal - v.metalLow) * metalCoefficient;
            const float damped = exactLerp(metal, v.metalLow, 0.82f * damping);

            const float r = static_cast<float>(word & 0xFFFFFFu) * 1.192093e-07f - 1.0f;
            v.noiseLow += (r - v.noiseLow) * (1.0f - std::exp(-twoPi * (800.0f + 12000.0f * spread) / rate));
            const float hp = r - v.noiseLow;

            const float metalOut = damped * v.metalAmplitude;
            const float noiseOut = v.noiseAmplitude * hp * noiseLevel;
            const float main = driveBlend(metalOut + noiseOut * (0.35f + 0.65f * strike), drive);
            x.out[alMain].values[c] = outputValue(main, gain);
            x.out[alMetal].values[c] = outputValue(metalOut, gain);
            x.out[alNoise].values[c] = outputValue(noiseOut, gain);

            const float q = choked ? chokeDamping : 1.0f;
            v.metalAmplitude *= std::exp(-period / decay) * q;
            v.noiseAmplitude *= std::exp(-period / std::max((0.16f + 0.46f * strike) * decay, 0.004f)) * q;
            if (v.metalAmplitude < 0.00001f && v.noiseAmplitude < 0.00001f)
            {
                v.metalAmplitude = v.noiseAmplitude = 0.0f;
                v.active = 0;
                v.endCounter = endLength;
            }
        }
        x.out[alEnd].values[c] = v.endCounter > 0 ? 10.0f : 0.0f;
        if (v.endCounter > 0)
            --v.endCounter;
    }
}

} // namespace kelto::morva
