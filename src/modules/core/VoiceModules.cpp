// MORVA VCO (band-limited saw and pulse by polynomial steps, sine, naive triangle), CASCADE VCF
// (trapezoidal state-variable filter with tanh input drive), ORBIT LFO and CONTOUR (linear attack,
// exponential decay and release). Pitch in V/oct with 0 V = middle C; outputs in volts.
#include "modules/core/VoiceModules.h"

#include "engine/RackEngine.h"
#include "modules/oscillators/OscillatorMath.h"
#include "modules/shared/FastMath.h"
#include "modules/shared/SimdLanes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelto::morva
{

namespace
{
enum VcoIn { vcoPitch = 0, vcoFm = 1, vcoPwm = 2, vcoSync = 3 };
enum VcoOut { vcoSine = 0, vcoSaw = 1, vcoPulse = 2, vcoTriangle = 3 };
enum VcoParameter { vcoCoarse = 0, vcoFine = 1, vcoPulseWidth = 2, vcoFmDepth = 3, vcoLevel = 4 };
enum VcfIn { vcfAudio = 0, vcfCutoffCv = 1, vcfResonanceCv = 2 };
enum VcfOut { vcfLowpass = 0, vcfBandpass = 1, vcfHighpass = 2 };
enum VcfParameter { vcfCutoff = 0, vcfResonance = 1, vcfDrive = 2, vcfCvDepth = 3 };
enum LfoIn { lfoReset = 0, lfoRateCv = 1 };
enum LfoOut { lfoSine = 0, lfoTriangle = 1, lfoSquare = 2, lfoSaw = 3 };
enum LfoParameter { lfoRate = 0, lfoDepth = 1, lfoRateDepth = 2 };
enum ContourIn { contourGate = 0, contourRetrigger = 1 };
enum ContourOut { contourEnvelope = 0, contourInverse = 1 };
enum ContourParameter { contourAttack = 0, contourDecay = 1, contourSustain = 2, contourRelease = 3, contourCurve = 4 };
enum ContourStage : std::uint8_t { stageIdle = 0, stageAttack = 1, stageDecay = 2, stageSustain = 3, stageRelease = 4 };

// Per-channel values of one sample, padded to whole groups of vector lanes.
using ChannelArray = std::array<float, polyChannelCount>;

// v limited to lo..hi (finite v).
template <typename V>
V limitLanes(V v, float lo, float hi) noexcept
{
    using L = fast::Lanes<V>;
    v = L::select(v < V(lo), V(lo), v);
    return L::select(v > V(hi), V(hi), v);
}

// The polynomial step correction in lanes; a single channel takes the branching form (same bits).
inline float polyStepLanes(float p, float d) noexcept
{
    return osc::polyStep(p, d);
}
template <typename V>
V polyStepLanes(V p, V d) noexcept
{
    using L = fast::Lanes<V>;
    const V a = p / d;
    const V rising = V(2.0f) * a - a * a - V(1.0f);
    const V b = (p - V(1.0f)) / d;
    const V falling = b * b + V(2.0f) * b + V(1.0f);
    return L::select(p < d, rising, L::select(p > V(1.0f) - d, falling, V(0.0f)));
}

// A new integrator state: 0 when not finite, else limited to +-20.
template <typename V>
V integratorLanes(V v) noexcept
{
    using L = fast::Lanes<V>;
    return L::select((v - v) == V(0.0f), limitLanes(v, -20.0f, 20.0f), V(0.0f));
}

} // namespace

void processMorvaVco(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, vcoPitch, vcoFm, vcoPwm, vcoSync);
    setChannels(x.out, vcoSine, 4, n);
    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxFrequency = static_cast<float>(0.45 * sampleRate);
    const float tune = (x.parameter(vcoCoarse) + x.parameter(vcoFine)) / 12.0f;
    const float fmDepth = x.parameter(vcoFmDepth);
    const float amplitude = 5.0f * x.parameter(vcoLevel);
    ChannelArray volts {};
    ChannelArray width {};
    for (std::size_t c = 0; c < n; ++c)
    {
        if (risingEdge(x.input(vcoSync, c), x.slot.channels[c].previousTrigger))
            x.slot.channels[c].phase = 0.0;
        volts[c] = x.input(vcoPitch, c) + tune + x.input(vcoFm, c) * fmDepth * 0.2f;
        width[c] = x.parameter(vcoPulseWidth) + 0.05f * x.input(vcoPwm, c);
    }
    ChannelArray frequency {};
    ChannelArray step {};
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        V f = V(middleCHz) * fast::exp2(fast::load(&volts[c], tag));
        f = L::select(f > V(maxFrequency), V(maxFrequency), L::select(f >= V(1.0f), f, V(1.0f)));
        fast::store(f, &frequency[c]);
        fast::store(f * V(period), &step[c]);
    });
    x.engine.setDisplayValue(x.slotIndex, frequency[0]);

    ChannelArray phase {};
    for (std::size_t c = 0; c < n; ++c)
    {
        double& p = x.slot.channels[c].phase;
        p += static_cast<double>(step[c]);
        p -= std::floor(p);
        phase[c] = static_cast<float>(p);
    }
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const V t = fast::load(&phase[c], tag);
        const V d = limitLanes(fast::load(&step[c], tag), 0.000001f, 0.5f);
        const V w = limitLanes(fast::load(&width[c], tag), 0.05f, 0.95f);
        const V saw = (V(2.0f) * t - V(1.0f)) - polyStepLanes(t, d);
        V t2 = t - w + V(1.0f);
        t2 = L::select(t2 >= V(1.0f), t2 - V(1.0f), t2);
        const V pulse = L::select(t < w, V(1.0f), V(-1.0f)) + polyStepLanes(t, d) - polyStepLanes(t2, d);
        const V centred = t - V(0.5f);
        const V triangle = V(1.0f) - V(4.0f) * L::select(centred < V(0.0f), V(0.0f) - centred, centred);
        fast::store(fast::sinTurns(t) * V(amplitude), &x.out[vcoSine].values[c]);
        fast::store(saw * V(amplitude), &x.out[vcoSaw].values[c]);
        fast::store(pulse * V(amplitude), &x.out[vcoPulse].values[c]);
        fast::store(triangle * V(amplitude), &x.out[vcoTriangle].values[c]);
    });
    clearLanesPast(x.out, vcoSine, 4, n);
}

void processCascadeVcf(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, vcfAudio);
    setChannels(x.out, vcfLowpass, 3, n);
    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxCutoff = static_cast<float>(0.42 * sampleRate);
    const float driveFactor = 1.0f + 8.0f * x.parameter(vcfDrive);
    const float cutoffKnob = x.parameter(vcfCutoff);
    const float cvDepth = x.parameter(vcfCvDepth);
    const float resonance = x.parameter(vcfResonance);
    ChannelArray audio {};
    ChannelArray cutoffCv {};
    ChannelArray resonanceCv {};
    ChannelArray low {};
    ChannelArray band {};
    for (std::size_t c = 0; c < n; ++c)
    {
        audio[c] = x.input(vcfAudio, c);
        cutoffCv[c] = x.input(vcfCutoffCv, c);
        resonanceCv[c] = x.input(vcfResonanceCv, c);
        low[c] = x.slot.channels[c].filterLow;
        band[c] = x.slot.channels[c].filterBand;
    }
    ChannelArray cutoff {};
    ChannelArray damping {};
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        V f = V(cutoffKnob) * fast::exp2(fast::load(&cutoffCv[c], tag) * V(cvDepth));
        f = L::select(f > V(maxCutoff), V(maxCutoff), L::select(f >= V(10.0f), f, V(10.0f)));
        const V r = V(resonance) + V(0.05f) * fast::load(&resonanceCv[c], tag);
        const V k = L::select(r < V(0.05f), V(1.9f), V(2.0f) * (V(1.0f) - L::select(r < V(0.99f), r, V(0.99f))));
        const V in = V(5.0f) * fast::tanh(V(0.2f * driveFactor) * fast::load(&audio[c], tag));

        const V g = fast::tanPi(f * V(period));
        const V a1 = V(1.0f) / (V(1.0f) + g * (g + k));
        const V a2 = g * a1;
        const V a3 = g * a2;
        const V sb = fast::load(&band[c], tag);
        const V sl = fast::load(&low[c], tag);
        const V e = in - sl;
        const V bandOut = a1 * sb + a2 * e;
        const V lowOut = sl + a2 * sb + a3 * e;
        fast::store(integratorLanes(V(2.0f) * bandOut - sb), &band[c]);
        fast::store(integratorLanes(V(2.0f) * lowOut - sl), &low[c]);
        fast::store(lowOut, &x.out[vcfLowpass].values[c]);
        fast::store(bandOut, &x.out[vcfBandpass].values[c]);
        fast::store((in - k * bandOut) - lowOut, &x.out[vcfHighpass].values[c]);
        fast::store(f, &cutoff[c]);
        fast::store(k, &damping[c]);
    });
    clearLanesPast(x.out, vcfLowpass, 3, n);
    for (std::size_t c = 0; c < n; ++c)
    {
        x.slot.channels[c].filterLow = low[c];
        x.slot.channels[c].filterBand = band[c];
    }

    x.engine.setDisplayValue(x.slotIndex, cutoff[0]);
    CascadeVcfState& response = x.slot.state<CascadeVcfState>();
    response.cutoff = cutoff[0];
    response.resonance = 1.0f / damping[0];
    response.drive = driveFactor;
    response.sampleRate = static_cast<float>(sampleRate);
    response.channels = static_cast<std::uint8_t>(n);
    response.valid = 1;
}

void processOrbitLfo(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, lfoReset, lfoRateCv);
    setChannels(x.out, lfoSine, 4, n);
    const float period = x.engine.samplePeriod();
    const float depth = x.parameter(lfoDepth);
    for (std::size_t c = 0; c < n; ++c)
    {
        ChannelState& ch = x.slot.channels[c];
        if (risingEdge(x.input(lfoReset, c), ch.previousTrigger))
            ch.phase = 0.0;
        // An unpatched or zero rate CV leaves the knob's rate (2^0 is exactly 1).
        const float exponent = x.input(lfoRateCv, c) * x.parameter(lfoRateDepth);
        const float scaled = exponent == 0.0f ? x.parameter(lfoRate) : x.parameter(lfoRate) * fast::exp2(exponent);
        const float rate = std::clamp(scaled, 0.001f, 100.0f);
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, rate);
        ch.phase += static_cast<double>(rate * period);
        ch.phase -= std::floor(ch.phase);
        const auto t = static_cast<float>(ch.phase);
        x.out[lfoSine].values[c] = fast::sinTurns(t) * depth;
        x.out[lfoTriangle].values[c] = (1.0f - 4.0f * std::fabs(t - 0.5f)) * depth;
        x.out[lfoSquare].values[c] = (t < 0.5f ? 1.0f : -1.0f) * depth;
        x.out[lfoSaw].values[c] = (2.0f * t - 1.0f) * depth;
    }
}

void processContour(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, contourGate, contourRetrigger);
    setChannels(x.out, contourEnvelope, 2, n);
    const float period = x.engine.samplePeriod();
    const float attackStep = period / std::max(x.parameter(contourAttack), 0.001f);
    const float decayCoefficient = std::min(6.0f * period / std::max(x.parameter(contourDecay), 0.001f), 1.0f);
    const float releaseCoefficient = std::min(6.0f * period / std::max(x.parameter(contourRelease), 0.001f), 1.0f);
    const float sustain = x.parameter(contourSustain);
    const float curve = x.parameter(contourCurve);
    ContourState& bends = x.slot.state<ContourState>();
    if (!sameBits(curve, bends.curve))
    {
        bends.curve = curve;
        for (std::size_t c = 0; c < polyChannelCount; ++c)
            bends.shaped[c] = RackEngine::shapeEnvelope(bends.level[c], curve);
    }
    for (std::size_t c = 0; c < n; ++c)
    {
        ChannelState& ch = x.slot.channels[c];
        const float g = x.input(contourGate, c);
        const float r = x.input(contourRetrigger, c);
        const bool gateRise = g >= 1.0f && ch.previousTrigger < 1.0f;
        const bool retrigger = r >= 1.0f && ch.previousTrigger2 < 1.0f;
        const bool gateFall = g < 1.0f && ch.previousTrigger >= 1.0f;
        if (gateRise || retrigger)
            ch.stage = stageAttack;
        else if (gateFall)
            ch.stage = stageRelease;
        ch.previousTrigger = g;
        ch.previousTrigger2 = r;

        switch (ch.stage)
        {
            case stageAttack:
                ch.level += attackStep;
                if (ch.level >= 1.0f)
                {
                    ch.level = 1.0f;
                    ch.stage = stageDecay;
                }
                break;
            case stageDecay:
                ch.level += (sustain - ch.level) * decayCoefficient;
                if (std::fabs(ch.level - sustain) < 0.0001f)
                    ch.stage = stageSustain;
                break;
            case stageSustain: ch.level = sustain; break;
            case stageRelease:
                ch.level += (0.0f - ch.level) * releaseCoefficient;
                if (ch.level < 0.00001f)
                {
                    ch.level = 0.0f;
                    ch.stage = stageIdle;
                }
                break;
            default: break;
        }
        if (!sameBits(ch.level, bends.level[c]))
        {
            bends.level[c] = ch.level;
            bends.shaped[c] = RackEngine::shapeEnvelope(ch.level, curve);
        }
        const float y = bends.shaped[c];
        x.out[contourEnvelope].values[c] = 10.0f * y;
        x.out[contourInverse].values[c] = 10.0f * (1.0f - y);
    }
}

} // namespace kelto::morva
