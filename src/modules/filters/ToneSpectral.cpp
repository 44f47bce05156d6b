/*
 * Processes one sample per call of a tilt equaliser and of a bank of three band-pass ridges,
 * running the polyphonic channels in lane groups. Each process function first advances its knob
 * controls, then checks the CVs, knobs and sample period against keys kept in the slot's state,
 * and repeats the costly exponentials only when one has changed. The equaliser applies one set of
 * settings, from channel 0's CVs, to its channels, while the ridges follow each channel's own CVs.
 * Filter memory lives in the same state, so each result depends on the samples before it.
 */
#include "modules/filters/ToneSpectral.h"

#include "dsp/FastMath.h"
#include "dsp/OscillatorLanes.h"
#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/filters/FilterMath.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{
namespace
{

enum ToneInput : std::size_t { toneLeft, toneRight, toneTiltCv, tonePivotCv, toneDriveCv };
enum ToneOutput : std::size_t { toneLeftOut, toneRightOut, toneLow, toneHigh };
enum SpectralInput : std::size_t { spectralSignal, spectralPitch, spectralCutoffCv, spectralSpreadCv, spectralResonanceCv };
// The ridge outputs must stay consecutive and in this order: the filter loop addresses them as
// ridgeAOut + ridge.
enum SpectralOutput : std::size_t { ridgeAOut, ridgeBOut, ridgeCOut, spectralMix };

// The settings for channel 0's CVs and the knobs (pivot, tilt, stereo offset, drive).
ToneSettings toneSettings(const ModuleContext& x, const std::array<float, 6>& p, float period, float maxPivot) noexcept
{
    ToneSettings t;
    // The CV moves the pivot by 0.2 octave per volt, so 5 V turns 1000 Hz into 2000 Hz.
    t.pivot = fast::clampLanes(p[0] * std::exp2(0.2f * x.input(tonePivotCv, 0)), 20.0f, maxPivot);
    // At 48 kHz a pivot of 1000 Hz gives about 0.123. The limits on the pivot keep the result
    // between 0 and 1, so the one-pole cannot overshoot.
    t.coefficient = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * t.pivot * period);
    const float tilt = std::clamp(p[1] + 2.4f * x.input(toneTiltCv, 0), -18.0f, 18.0f);
    const float offset = 6.0f * std::clamp(p[2], -1.0f, 1.0f);
    // The offset pushes the sides apart, and each is limited again afterwards: tilt 15 with offset
    // 6 gives 18 dB on the left and 9 dB on the right.
    t.leftTilt = std::clamp(tilt + offset, -18.0f, 18.0f);
    t.rightTilt = std::clamp(tilt - offset, -18.0f, 18.0f);
    // Dividing by 40 instead of 20 gives each band half the tilt in dB, with opposite signs: a
    // tilt of 12 dB makes the low gain about 0.50 and the high gain about 2.0.
    t.leftLowGain = std::pow(10.0f, -t.leftTilt / 40.0f);
    t.leftHighGain = std::pow(10.0f, t.leftTilt / 40.0f);
    t.rightLowGain = std::pow(10.0f, -t.rightTilt / 40.0f);
    t.rightHighGain = std::pow(10.0f, t.rightTilt / 40.0f);
    t.drive = std::clamp(p[3] + 0.1f * x.input(toneDriveCv, 0), 0.0f, 1.0f);
    t.driveGain = 1.0f + 5.0f * t.drive;
    // Dividing by this makes the saturated curve pass through 1 V at 1 V for every drive. The gain
    // is at least 1, so the divisor stays well above zero.
    t.driveNorm = fast::tanh(t.driveGain);
    return t;
}

// One side's crossover, tilt, drive and mix for channel c (or the lane group from c); returns the
// result and the high part, and updates the low state (below channel n).
template <typename V>
V toneSide(V x, std::array<float, 16>& lowState, std::size_t c, std::size_t n, const ToneSettings& t, float lowGain,
           float highGain, float mix, V& low, V& high) noexcept
{
    const V old = fast::load(&lowState[c], fast::LaneTag<V> {});
    low = fast::clampFiniteLanes(old + (x - old) * V(t.coefficient), 20.0f);
    // A lane group can reach past the last channel; those lanes get their old value back, so an
    // idle channel's memory does not move.
    fast::store(fast::withinChannels(low, old, c, n), &lowState[c]);
    // Taking the high part as the remainder makes the two parts add up to the input, so at zero
    // tilt, where both gains are 1, the crossover leaves the signal unchanged apart from rounding.
    high = x - low;
    const V tilted = low * V(lowGain) + high * V(highGain);
    const V saturated = fast::divideLanes(fast::tanh(V(t.driveGain) * tilted), V(t.driveNorm));
    const V driven = fast::exactLerp(tilted, saturated, V(t.drive));
    return fast::exactLerp(x, driven, V(mix));
}

} // namespace

void processToneHorizon(ModuleContext& x) noexcept
{
    ToneHorizonState& s = x.slot.state<ToneHorizonState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, toneLeft, toneRight, toneTiltCv, tonePivotCv, toneDriveCv);
    setChannels(x.out, toneLeftOut, 4, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    // The key must list whatever toneSettings reads, or a change would leave old settings in use.
    // The pivot limit needs no entry because it follows the sample rate, as the period does. Mix
    // and level are applied afresh on each sample.
    if (!s.keys.keep({ x.input(tonePivotCv, 0), x.input(toneTiltCv, 0), x.input(toneDriveCv, 0), p[0], p[1], p[2],
                       p[3], period }))
        s.settings = toneSettings(x, p, period, static_cast<float>(0.42 * sampleRate));
    const ToneSettings& t = s.settings;
    const float mix = std::clamp(p[4], 0.0f, 1.0f);
    const float level = std::clamp(p[5], 0.0f, 1.0f);
    const bool rightConnected = x.in[toneRight].connected != 0;

    ToneResponseReading& r = x.slot.reading<ToneResponseReading>();
    r.pivot = t.pivot;
    r.coefficient = t.coefficient;
    r.leftTilt = t.leftTilt;
    r.rightTilt = t.rightTilt;
    r.leftLowGain = t.leftLowGain;
    r.rightLowGain = t.rightLowGain;
    r.leftHighGain = t.leftHighGain;
    r.rightHighGain = t.rightHighGain;
    r.drive = t.drive;
    r.mix = mix;
    r.level = level;
    r.sampleRate = static_cast<float>(sampleRate);
    r.channels = static_cast<std::uint8_t>(n);
    r.rightUnpatched = rightConnected ? 0 : 1;
    r.valid = 1;
    x.engine.setDisplayValue(x.slotIndex, t.pivot);

    const PolySignal& left = x.in[toneLeft];
    // With the right input unpatched, the left signal feeds both sides, which still differ through
    // their own tilt gains.
    const PolySignal& right = rightConnected ? x.in[toneRight] : left;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V xl = fast::loadChannels(left, c, tag);
        const V xr = fast::loadChannels(right, c, tag);
        V lowL, lowR, highL, highR;
        const V outL = toneSide(xl, s.lowLeft, c, n, t, t.leftLowGain, t.leftHighGain, mix, lowL, highL);
        const V outR = toneSide(xr, s.lowRight, c, n, t, t.rightLowGain, t.rightHighGain, mix, lowR, highR);
        fast::store(fast::clampFiniteLanes(V(level) * outL, 10.0f), &x.out[toneLeftOut].values[c]);
        fast::store(fast::clampFiniteLanes(V(level) * outR, 10.0f), &x.out[toneRightOut].values[c]);
        // The low and high outputs average the two sides before tilt, drive and mix, with only the
        // level applied: lows of 4 V and 2 V at level 0.5 give 1.5 V.
        fast::store(fast::clampFiniteLanes(fast::divideLanes(V(level) * (lowL + lowR), V(2.0f)), 10.0f), &x.out[toneLow].values[c]);
        fast::store(fast::clampFiniteLanes(fast::divideLanes(V(level) * (highL + highR), V(2.0f)), 10.0f), &x.out[toneHigh].values[c]);
    });
    // The stores above write whole lane groups, so lanes beyond channel n can hold leftovers until
    // this clears them.
    clearLanesPast(x.out, toneLeftOut, 4, n);
}

void processSpectralDelta(ModuleContext& x) noexcept
{
    SpectralDeltaState& s = x.slot.state<SpectralDeltaState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, spectralSignal, spectralPitch, spectralCutoffCv, spectralSpreadCv,
                                     spectralResonanceCv);
    setChannels(x.out, ridgeAOut, 4, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxHz = static_cast<float>(0.42 * sampleRate);
    const float level = std::clamp(p[5], 0.0f, 1.0f);
    const float tilt = std::clamp(p[3], -1.0f, 1.0f);
    // The weights of the outer ridges move in opposite directions and the three always sum to 3:
    // tilt 1 gives 0.25, 1 and 1.75.
    const float wA = 1.0f - 0.75f * tilt;
    const float wC = 1.0f + 0.75f * tilt;
    const float norm = std::max(wA + 1.0f + wC, 0.001f);
    const float driveGain = 0.2f + 1.6f * p[4];
    const bool knobsKept = s.knobKeys.keep({ p[0], p[1], p[2], period });
    const PolySignal& signal = x.in[spectralSignal];

    // The drive stage for all channels, then the filters: the lane groups of each pass overlap.
    std::array<float, polyChannelCount> driven {};
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const std::array<V, 4> cv { fast::loadChannels(x.in[spectralPitch], c, tag),
                                    fast::loadChannels(x.in[spectralCutoffCv], c, tag),
                                    fast::loadChannels(x.in[spectralSpreadCv], c, tag),
                                    fast::loadChannels(x.in[spectralResonanceCv], c, tag) };
        // The channel key is tested first because keep also records the new CVs. If a knob change
        // skipped it, a CV going from 1 V to 2 V and back would match the old key and leave the
        // gains for 2 V in use.
        if (!s.channelKeys.keep(cv, c) || !knobsKept)
        {
            // Pitch counts a full octave per volt and the cutoff CV a fifth of one, so 1 V of
            // pitch plus 5 V of cutoff CV quadruples the knob's frequency.
            const V centre = fast::clampLanes(V(p[0]) * fast::exp2(cv[0] + V(0.2f) * cv[1]), 10.0f, maxHz);
            const V spread = filters::controlLanes(p[1], 0.1f, cv[2], 0.0f, 4.0f);
            const V resonance = filters::controlLanes(p[2], 0.05f, cv[3], 0.05f, 0.98f);
            // Resonance within 0.05 to 0.98 gives damping from 1.9 down to 0.04, so it never
            // reaches zero.
            const V k = V(2.0f) * (V(1.0f) - resonance);
            // Spread is in octaves: a centre of 400 Hz with spread 1 gives 200, 400 and 800 Hz.
            // Each outer ridge is limited separately, so near the limits the spacing becomes
            // uneven.
            const V ridges[3] { fast::clampLanes(centre * fast::exp2(-spread), 10.0f, maxHz), centre,
                                fast::clampLanes(centre * fast::exp2(spread), 10.0f, maxHz) };
            for (std::size_t ridge = 0; ridge < 3; ++ridge)
            {
                fast::store(ridges[ridge], &s.ridges[ridge][c]);
                s.gains[ridge].store(filters::svfGains(ridges[ridge], k, period), c);
            }
            fast::store(spread, &s.spread[c]);
            fast::store(resonance, &s.resonance[c]);
            fast::store(k, &s.damping[c]);
        }
        // The drive runs on every sample, outside the key test. A 5 V input at drive 0 gives 5
        // tanh(1), about 3.8 V.
        fast::store(V(5.0f) * fast::tanh(fast::loadChannels(signal, c, tag) * V(driveGain)), &driven[c]);
    });
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        // This must be the damping the stored gains were worked out with, so both are kept
        // together and read back here.
        const V k = fast::load(&s.damping[c], tag);
        const V u = fast::load(&driven[c], tag);
        V out[3];
        for (std::size_t ridge = 0; ridge < 3; ++ridge)
        {
            const auto step = filters::svfStep(s.gains[ridge].load(c, tag), k, u, s.band[ridge], s.low[ridge], c, n);
            // The level comes after the filter step and so never enters the filter memory. The mix
            // below sums these scaled values and must not apply it again.
            out[ridge] = fast::clampFiniteLanes(V(level) * step.band, 20.0f);
            fast::store(out[ridge], &x.out[ridgeAOut + ridge].values[c]);
        }
        fast::store(fast::clampFiniteLanes(fast::divideLanes(V(wA) * out[0] + out[1] + V(wC) * out[2], V(norm)), 20.0f),
                    &x.out[spectralMix].values[c]);
    });
    clearLanesPast(x.out, ridgeAOut, 4, n);

    SpectralResponseReading& r = x.slot.reading<SpectralResponseReading>();
    // The reading shows channel 0 and comes after the first pass, which may have just renewed
    // these values; otherwise they still hold from an earlier sample.
    r.centre = s.ridges[1][0];
    r.ridgeA = s.ridges[0][0];
    r.ridgeB = s.ridges[1][0];
    r.ridgeC = s.ridges[2][0];
    r.spread = s.spread[0];
    r.resonance = s.resonance[0];
    r.tilt = tilt;
    r.drive = p[4];
    r.level = level;
    r.sampleRate = static_cast<float>(sampleRate);
    r.channels = static_cast<std::uint8_t>(n);
    r.valid = 1;
    x.engine.setDisplayValue(x.slotIndex, r.centre);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
