#include "modules/filters/LadderDiode.h"

#include "dsp/FastMath.h"
#include "dsp/OscillatorLanes.h"
#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/filters/FilterMath.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{
namespace
{
using filters::controlLanes;

enum LadderInput : std::size_t { ladderAudio, ladderCutoffCv, ladderResonanceCv, ladderDriveCv };
enum LadderOutput : std::size_t { ladderTwoPole, ladderFourPole, ladderSaturated };
enum DiodeInput : std::size_t { diodeAudio, diodeCutoffCv, diodeResonanceCv, diodeCharacterCv };
enum DiodeOutput : std::size_t { diodeLowpass, diodeBandpass, diodeHighpass };

// Resonance and drive: the knob plus a tenth of the CV, limited to 0..1.
template <typename V>
V unitControl(float knob, V cv) noexcept
{
    return controlLanes(knob, 0.1f, cv, 0.0f, 1.0f);
}

template <typename V>
V diodeCharacter(float knob, V cv) noexcept
{
    return controlLanes(knob, 0.1f, cv, -1.0f, 1.0f);
}

// |y| below 1e-20 flushed to 0; the test reads |y| by clearing the sign bit (a -0 flushes as 0 does).
inline float flushTiny(float y) noexcept
{
    return std::fabs(y) < 1e-20f ? 0.0f : y;
}
inline fast::FloatLanes flushTiny(const fast::FloatLanes& y) noexcept
{
    return xsimd::select(xsimd::abs(y) < fast::FloatLanes(1e-20f), fast::FloatLanes(0.0f), y);
}

// One stage of the ladder: a one-pole step bent by a soft tanh, tiny values flushed to 0. The fast
// tanh is finite and within +-1 for any input, so the stage stays within +-1 / 0.22 without a limit.
template <typename V>
V ladderStage(V stored, V input, V a) noexcept
{
    const V next = stored + a * (input - stored);
    return flushTiny(fast::tanh(V(0.22f) * next) * V(1.0f / 0.22f));
}

// The saturated input stage (before its x5) for the fourth stage's output of the previous sample.
template <typename V>
V ladderInput(V audio, V resonance, V drive, V fourth) noexcept
{
    return fast::tanh(V(0.2f) * (V(1.0f) + V(7.0f) * drive) * (audio - V(0.92f) * resonance * fourth));
}

// Works out channel c's cutoff and stage coefficient (or the lane group's from c) when its cutoff CV
// or the knobs moved.
template <typename V>
void ladderCoefficients(LadderMorvaState& s, std::size_t c, V cutoffCv, bool knobsKept, float maxHz, float period) noexcept
{
    const auto& p = s.controls.values;
    if (s.channelKeys.keep(std::array<V, 1> { cutoffCv }, c) && knobsKept)
        return;
    const V cutoff = filters::exponentialFrequency(p[0], cutoffCv, p[3], 10.0f, maxHz);
    fast::store(cutoff, &s.cutoff[c]);
    fast::store(fast::clampLanes(filters::onePoleCoefficient(cutoff, period), 0.0001f, 0.96f), &s.coefficient[c]);
}

// What a ladder sample reads besides its state.
struct LadderSetup
{
    const PortSignals& in;
    const std::array<float, 5>& knobs;
    float level;
    float maxHz;
    float period;
    bool knobsKept;
};

// The input stage of channel c (or the lane group from c) with its coefficient brought up to date.
template <typename V>
V ladderInputStage(LadderMorvaState& s, const LadderSetup& l, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    ladderCoefficients(s, c, fast::loadChannels(l.in[ladderCutoffCv], c, tag), l.knobsKept, l.maxHz, l.period);
    return ladderInput(fast::loadChannels(l.in[ladderAudio], c, tag), unitControl(l.knobs[1], fast::loadChannels(l.in[ladderResonanceCv], c, tag)),
                       unitControl(l.knobs[2], fast::loadChannels(l.in[ladderDriveCv], c, tag)), fast::load(&s.stages[3][c], tag));
}

// One channel: the five tanh of a sample run back to back; the chain from the fourth stage to the
// next sample's input stage sets the pace.
void ladderAlone(ModuleContext& x, LadderMorvaState& s, const LadderSetup& l) noexcept
{
    const float u = ladderInputStage(s, l, 0, fast::LaneTag<float> {});
    x.out[ladderSaturated].values[0] = fast::clampFiniteLanes(l.level * 5.0f * u, 10.0f);
    const float a = s.coefficient[0];
    float y = 5.0f * u;
    for (std::size_t stage = 0; stage < 4; ++stage)
    {
        y = ladderStage(s.stages[stage][0], y, a);
        s.stages[stage][0] = y;
    }
    x.out[ladderTwoPole].values[0] = fast::clampFiniteLanes(l.level * s.stages[1][0], 10.0f);
    x.out[ladderFourPole].values[0] = fast::clampFiniteLanes(l.level * y, 10.0f);
}

// Channels in lane groups: the input stage, then each one-pole stage for all channels in turn; the
// lane groups of one pass are independent of each other, so that their long tanh chains overlap.
void ladderLanes(ModuleContext& x, LadderMorvaState& s, const LadderSetup& l, std::size_t n) noexcept
{
    using V = fast::FloatLanes;
    std::array<float, polyChannelCount> signal {};
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        const V u = ladderInputStage(s, l, c, fast::LaneTag<V> {});
        fast::storeLanes(V(5.0f) * u, &signal[c]);
        fast::storeLanes(fast::clampFiniteLanes(V(l.level) * V(5.0f) * u, 10.0f), &x.out[ladderSaturated].values[c]);
    }
    for (std::size_t stage = 0; stage < 4; ++stage)
        for (std::size_t c = 0; c < n; c += fast::laneCount)
        {
            const V stored = fast::loadLanes(&s.stages[stage][c]);
            const V y = ladderStage(stored, fast::loadLanes(&signal[c]), fast::loadLanes(&s.coefficient[c]));
            fast::storeLanes(fast::withinChannels(y, stored, c, n), &s.stages[stage][c]);
            fast::storeLanes(y, &signal[c]);
            if (stage == 1 || stage == 3)
                fast::storeLanes(fast::clampFiniteLanes(V(l.level) * y, 10.0f), &x.out[stage == 1 ? ladderTwoPole : ladderFourPole].values[c]);
        }
}

} // namespace

void processLadderMorva(ModuleContext& x) noexcept
{
    LadderMorvaState& s = x.slot.state<LadderMorvaState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, ladderAudio, ladderCutoffCv, ladderResonanceCv, ladderDriveCv);
    setChannels(x.out, ladderTwoPole, 3, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxHz = static_cast<float>(0.42 * sampleRate);
    const float level = std::clamp(p[4], 0.0f, 1.0f);
    const bool knobsKept = s.knobKeys.keep({ p[0], p[3], period });
    const PolySignal& resonanceCv = x.in[ladderResonanceCv];
    const PolySignal& driveCv = x.in[ladderDriveCv];

    const LadderSetup setup { x.in, p, level, maxHz, period, knobsKept };
    if (n == 1)
        ladderAlone(x, s, setup);
    else
        ladderLanes(x, s, setup, n);
    clearLanesPast(x.out, ladderTwoPole, 3, n);

    const float cutoff = s.cutoff[0];
    x.engine.setDisplayValue(x.slotIndex, cutoff);
    LadderResponseReading& r = x.slot.reading<LadderResponseReading>();
    r.cutoff = cutoff;
    r.resonance = unitControl(p[1], readChannel(resonanceCv, 0));
    r.drive = unitControl(p[2], readChannel(driveCv, 0));
    r.level = level;
    r.coefficient = s.coefficient[0];
    r.sampleRate = static_cast<float>(sampleRate);
    r.channels = static_cast<std::uint8_t>(n);
    r.valid = 1;
}

void processDiodeRidge(ModuleContext& x) noexcept
{
    DiodeRidgeState& s = x.slot.state<DiodeRidgeState>();
    s.controls.advance(x.slot.parameters, x.engine.rampLength());
    const auto& p = s.controls.values;

    const std::size_t n = channelsOf(x.in, diodeAudio, diodeCutoffCv, diodeResonanceCv, diodeCharacterCv);
    setChannels(x.out, diodeLowpass, 3, n);

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float maxHz = static_cast<float>(0.42 * sampleRate);
    const float drive = std::clamp(p[2], 0.0f, 1.0f);
    const float level = std::clamp(p[5], 0.0f, 1.0f);
    const bool knobsKept = s.knobKeys.keep({ p[0], p[1], p[2], p[3], p[4], period });
    const PolySignal& audio = x.in[diodeAudio];
    const PolySignal& cutoffCv = x.in[diodeCutoffCv];
    const PolySignal& resonanceCv = x.in[diodeResonanceCv];
    const PolySignal& characterCv = x.in[diodeCharacterCv];

    // The drive stage for all channels, then the filters: the lane groups of each pass overlap.
    std::array<float, polyChannelCount> driven {};
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const std::array<V, 3> cv { fast::loadChannels(cutoffCv, c, tag), fast::loadChannels(resonanceCv, c, tag),
                                    fast::loadChannels(characterCv, c, tag) };
        if (!s.channelKeys.keep(cv, c) || !knobsKept)
        {
            const V cutoff = filters::exponentialFrequency(p[0], cv[0], p[4], 10.0f, maxHz);
            const V k = V(2.0f) * (V(1.0f) - V(0.94f) * unitControl(p[1], cv[1]));
            const V damping = L::select(k < V(0.08f), V(0.08f), k);
            const V character = diodeCharacter(p[3], cv[2]);
            const V positive = V(1.0f) + V(drive) * (V(5.0f) + V(2.5f) * character);
            const V negative = V(1.0f) + V(drive) * (V(5.0f) - V(2.5f) * character);
            fast::store(cutoff, &s.cutoff[c]);
            fast::store(damping, &s.damping[c]);
            fast::store(positive, &s.positiveGain[c]);
            fast::store(negative, &s.negativeGain[c]);
            fast::store(fast::tanh(positive), &s.positiveNorm[c]);
            fast::store(fast::tanh(negative), &s.negativeNorm[c]);
            s.gains.store(filters::svfGains(cutoff, damping, period), c);
        }
        const V v = V(0.2f) * fast::loadChannels(audio, c, tag);
        const auto rising = v >= V(0.0f);
        const V gain = L::select(rising, fast::load(&s.positiveGain[c], tag), fast::load(&s.negativeGain[c], tag));
        const V norm = L::select(rising, fast::load(&s.positiveNorm[c], tag), fast::load(&s.negativeNorm[c], tag));
        fast::store(fast::divideLanes(V(5.0f) * fast::tanh(v * gain), norm), &driven[c]);
    });
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V k = fast::load(&s.damping[c], tag);
        const auto step = filters::svfStep(s.gains.load(c, tag), k, fast::load(&driven[c], tag), s.band, s.low, c, n);
        fast::store(fast::clampFiniteLanes(V(level) * step.low, 10.0f), &x.out[diodeLowpass].values[c]);
        fast::store(fast::clampFiniteLanes(V(level) * step.band, 10.0f), &x.out[diodeBandpass].values[c]);
        fast::store(fast::clampFiniteLanes(V(level) * step.high, 10.0f), &x.out[diodeHighpass].values[c]);
    });
    clearLanesPast(x.out, diodeLowpass, 3, n);

    const float cutoff = s.cutoff[0];
    x.engine.setDisplayValue(x.slotIndex, cutoff);
    DiodeResponseReading& r = x.slot.reading<DiodeResponseReading>();
    r.cutoff = cutoff;
    r.resonance = unitControl(p[1], readChannel(resonanceCv, 0));
    r.drive = drive;
    r.character = diodeCharacter(p[3], readChannel(characterCv, 0));
    r.level = level;
    r.sampleRate = static_cast<float>(sampleRate);
    r.channels = static_cast<std::uint8_t>(n);
    r.valid = 1;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
