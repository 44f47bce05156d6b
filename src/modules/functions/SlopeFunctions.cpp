// ARC WEAVER and DYNAMIC TRACE. Rise-fall functions move linearly at 1 / time per second and are
// shaped by the envelope curve; slew and follow move by a one-pole step whose speed the curve bends.
#include "modules/functions/SlopeFunctions.h"

#include "dsp/OscillatorLanes.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"
#include "modules/functions/ContourShaping.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum ArcIn { arcTriggerA = 0, arcSignalA = 1, arcTriggerB = 2, arcSignalB = 3, arcTimeCvA = 4, arcTimeCvB = 5 };
enum ArcOut { arcFunctionA = 0, arcEndA = 1, arcFunctionB = 2, arcEndB = 3, arcSum = 4, arcLogic = 5, arcMinimum = 6, arcMaximum = 7 };
enum ArcParameter { arcRise = 0, arcFall = 1, arcCurve = 2, arcMode = 3, arcLevel = 4, arcMixA = 10, arcMixB = 11,
                    arcLogicParam = 12, arcOffset = 13, arcTimeCvParamA = 14 };
enum TraceIn { traceSignal = 0, traceThresholdCv = 1 };
enum TraceOut { traceEnvelope = 0, traceGate = 1, traceInverse = 2 };
enum TraceParameter { traceAttack = 0, traceRelease = 1, traceGain = 2, traceThreshold = 3 };

// Step of a one-pole follower per sample, 1 - e^(-period / time).
float onePoleStep(float period, float time) noexcept
{
    return 1.0f - std::exp(-period / time);
}

// A rise or fall time with channel c's time CV applied.
float arcTime(float time, TimeFactors& factors, std::size_t c) noexcept
{
    return std::clamp(time * factors[c], 0.0001f, 60.0f);
}

// Slew (mode 2) or follow (mode 3) one sample toward the signal; returns the new value, -1..1.
float followSignal(float value, const ArcSettings& p, TimeFactors& factors, std::size_t c, float signal,
                   float period) noexcept
{
    const float target = p.mode == 2 ? std::clamp(0.1f * signal, -1.0f, 1.0f)
                                     : std::clamp(0.1f * std::fabs(signal), 0.0f, 1.0f);
    const float d = target - value;
    const float time = arcTime(target >= value ? p.rise : p.fall, factors, c);
    const float k = std::clamp(onePoleStep(period, time) * timeFactor(-2.0f * p.curve * (1.0f - std::min(std::fabs(d), 1.0f))),
                               0.0f, 1.0f);
    const float next = value + d * k;
    return std::isfinite(next) ? std::clamp(next, -1.0f, 1.0f) : 0.0f;
}

// The end gate's length in samples (a fall ends a few times a second at most).
[[gnu::noinline, gnu::cold]] float endPulseLength(double sampleRate) noexcept
{
    return static_cast<float>(pulseSamples(sampleRate, 0.0015));
}

struct ArcStep
{
    float period;
    double sampleRate; // the end gate's length comes from it where a fall ends
    std::size_t triggerIn;
    std::size_t timeCvIn;
    std::size_t n;
};

// k built again field by field for an out-of-line call, so that the caller's record need not be
// kept in memory whole.
ArcStep fieldCopy(const ArcStep& k) noexcept
{
    return { k.period, k.sampleRate, k.triggerIn, k.timeCvIn, k.n };
}

// A rise or fall per sample, period / time, for a time CV factor.
template <typename V>
V stepOf(float period, V time, V factor) noexcept
{
    return fast::divideLanes(V(period), fast::clampLanes(time * factor, 0.0001f, 60.0f));
}

// New uniform rise and fall steps for a time CV of `octaves` (out of line: they change with a knob, the
// rate or a moving mono time CV only).
[[gnu::noinline]] void newUniformSteps(ArcUniformSteps& steps, float rise, float fall, float period, float octaves) noexcept
{
    const float factor = timeFactor(octaves);
    steps.rise = stepOf(period, rise, factor);
    steps.fall = stepOf(period, fall, factor);
}

// A rise-fall function's rise and fall per sample under a mono or unscaled time CV, one for every
// channel: kept in the function's state while its knobs, the rate and the CV hold and checked at the
// first question (the engine's inputs are finite, so a CV times 0 is 0 on every channel).
class UniformSteps
{
public:
    UniformSteps(const ArcSettings& p, ArcUniformSteps& steps, const PolySignal& cv, float period) noexcept
        : p_(p), steps_(steps), cv_(cv), period_(period)
    {
    }

    template <typename V>
    V rise(std::size_t, fast::LaneTag<V>) noexcept
    {
        check();
        return V(steps_.rise);
    }
    template <typename V>
    V fall(std::size_t, fast::LaneTag<V>) noexcept
    {
        check();
        return V(steps_.fall);
    }

private:
    void check() noexcept
    {
        if (checked_)
            return;
        const float octaves = p_.timeCvDepth == 0.0f ? 0.0f : std::clamp(cv_.values[0] * p_.timeCvDepth, -8.0f, 8.0f);
        if (!steps_.keys.keep({ period_, octaves })) [[unlikely]]
            newUniformSteps(steps_, p_.rise, p_.fall, period_, octaves);
        checked_ = true;
    }

    const ArcSettings& p_;
    ArcUniformSteps& steps_;
    const PolySignal& cv_;
    float period_;
    bool checked_ = false;
};

// The same under a scaled poly time CV: one rise and fall per channel from its time factor.
class ScaledSteps
{
public:
    ScaledSteps(const ArcSettings& p, const PolySignal& cv, std::size_t n, float period) noexcept
        : p_(p), factors_(cv, n, p.timeCvDepth, -8.0f, 8.0f), period_(period)
    {
    }

    template <typename V>
    V rise(std::size_t c, fast::LaneTag<V> tag) noexcept
    {
        return stepOf(period_, V(p_.rise), factors_.at(c, tag));
    }
    template <typename V>
    V fall(std::size_t c, fast::LaneTag<V> tag) noexcept
    {
        return stepOf(period_, V(p_.fall), factors_.at(c, tag));
    }

private:
    const ArcSettings& p_;
    TimeFactors factors_;
    float period_;
};

// One sample of a rise-fall function (mode 0 one-shot, 1 cycling) from channel c: writes its value
// (the level before the curve) to levels and its end gate to ends.
template <typename Steps, typename V>
void riseAndFall(const PortSignals& in, ArcFunction& f, const ArcSettings& p, Steps& steps, const ArcStep& k,
                 std::size_t c, ChannelLevels& levels, ChannelLevels& ends, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const V input = fast::loadChannels(in[k.triggerIn], c, tag);
    float* const triggers = &f.at(&ArcGroup::previousTrigger, c);
    float* const stages = &f.at(&ArcGroup::stage, c);
    float* const values = &f.at(&ArcGroup::value, c);
    float* const counters = &f.at(&ArcGroup::endCounter, c);
    const V previousTrigger = fast::load(triggers, tag);
    const V previousStage = fast::load(stages, tag);
    const V previousValue = fast::load(values, tag);
    const V previousCounter = fast::load(counters, tag);
    const auto start = ((input >= V(1.0f)) & (previousTrigger < V(1.0f))) | (previousStage == V(p.selfStart));
    V stage = L::select(start, V(1.0f), previousStage);
    const auto rising = stage == V(1.0f);
    const auto falling = stage == V(2.0f);
    V value = previousValue;
    V counter = previousCounter;
    if (fast::anyLane(rising | falling))
    {
        const V risen = previousValue + steps.rise(c, tag);
        const V fallen = previousValue - steps.fall(c, tag);
        const auto top = rising & (risen >= V(1.0f));
        const auto bottom = falling & (fallen <= V(0.0f));
        value = L::select(rising, L::select(top, V(1.0f), risen), L::select(falling, L::select(bottom, V(0.0f), fallen), value));
        stage = L::select(top, V(2.0f), L::select(bottom, V(p.afterFall), stage));
        if (fast::anyLane(bottom)) [[unlikely]]
            counter = L::select(bottom, V(endPulseLength(k.sampleRate)), counter);
    }
    const auto ending = counter > V(0.0f);
    fast::store(L::keep(ending, V(10.0f)), &ends[c]);
    counter = L::select(ending, counter - V(1.0f), counter);
    fast::store(value, &levels[c]);
    fast::store(fast::withinChannels(input, previousTrigger, c, k.n), triggers);
    fast::store(fast::withinChannels(stage, previousStage, c, k.n), stages);
    fast::store(fast::withinChannels(value, previousValue, c, k.n), values);
    fast::store(fast::withinChannels(counter, previousCounter, c, k.n), counters);
}

// Whether every channel below n last ran mode m.
bool modeHolds(const ArcFunction& f, int m, std::size_t n) noexcept
{
    const auto mode = static_cast<std::uint8_t>(m);
    return std::all_of(f.lastMode.begin(), f.lastMode.begin() + static_cast<std::ptrdiff_t>(n), [mode](std::uint8_t last) { return last == mode; });
}

// Channels below n that last ran another mode start mode m at rest (a rise-fall one from 0).
[[gnu::noinline, gnu::cold]] void restartChannels(ArcFunction& f, int m, std::size_t n) noexcept
{
    for (std::size_t c = 0; c < n; ++c)
        if (m != f.lastMode[c])
        {
            f.at(&ArcGroup::stage, c) = 0.0f;
            f.at(&ArcGroup::endCounter, c) = 0.0f;
            if (m <= 1)
                f.at(&ArcGroup::value, c) = 0.0f;
            f.lastMode[c] = static_cast<std::uint8_t>(m);
        }
}

// One sample of a slew or follow function on channels 0..n-1: writes the magnitudes before the curve
// and end gates of 0. Out of line: it keeps the rise-fall path dense.
[[gnu::noinline]] void followChannels(const ModuleContext& x, ArcFunction& f, const ArcSettings& p, const ArcStep k,
                                      ChannelLevels& levels, ChannelLevels& ends) noexcept
{
    TimeFactors factors(x.in[k.timeCvIn], k.n, p.timeCvDepth, -8.0f, 8.0f);
    for (std::size_t c = 0; c < k.n; ++c)
    {
        f.at(&ArcGroup::previousTrigger, c) = x.input(k.triggerIn, c);
        f.at(&ArcGroup::stage, c) = 0.0f;
        f.at(&ArcGroup::endCounter, c) = 0.0f;
        float& value = f.at(&ArcGroup::value, c);
        value = followSignal(value, p, factors, c, x.input(k.triggerIn + 1, c), k.period);
        levels[c] = std::min(std::fabs(value), 1.0f);
    }
    std::fill_n(ends.begin(), osc::lanesEnd(k.n), 0.0f);
}

// The rise-fall lanes of channels 0..n-1 with their steps.
template <typename Steps>
[[gnu::always_inline]] inline void riseAndFallChannels(const ModuleContext& x, ArcFunction& f, const ArcSettings& p, Steps& steps,
                                                       const ArcStep& k, ChannelLevels& levels, ChannelLevels& ends) noexcept
{
    fast::forChannelLanes(k.n, [&](std::size_t c, auto tag) { riseAndFall(x.in, f, p, steps, k, c, levels, ends, tag); });
}

// Rise-fall under a scaled poly time CV, out of line: its time factors are worked out per channel.
[[gnu::noinline]] void scaledRiseAndFall(const ModuleContext& x, ArcFunction& f, const ArcSettings& p, const ArcStep k,
                                         ChannelLevels& levels, ChannelLevels& ends) noexcept
{
    ScaledSteps steps(p, x.in[k.timeCvIn], k.n, k.period);
    riseAndFallChannels(x, f, p, steps, k, levels, ends);
}

// One sample of one function on channels 0..n-1: writes the levels before the curve (the magnitude
// for slew and follow) and end gates.
void arcStep(const ModuleContext& x, ArcFunction& f, const ArcSettings& p, const ArcStep& k, ChannelLevels& levels,
             ChannelLevels& ends) noexcept
{
    const int m = p.mode;
    if (k.n > f.modeChannels) [[unlikely]]
    {
        if (!modeHolds(f, m, k.n))
            restartChannels(f, m, k.n);
        f.modeChannels = k.n;
    }
    if (m >= 2)
    {
        followChannels(x, f, p, fieldCopy(k), levels, ends);
        return;
    }
    const PolySignal& cv = x.in[k.timeCvIn];
    if (cv.channelCount >= 2 && p.timeCvDepth != 0.0f)
    {
        scaledRiseAndFall(x, f, p, fieldCopy(k), levels, ends);
        return;
    }
    UniformSteps steps(p, f.uniformSteps, cv, k.period);
    riseAndFallChannels(x, f, p, steps, k, levels, ends);
}

// A function's output in volts from its shaped levels from channel c.
template <typename V>
V arcVolts(ArcFunction& f, const ArcSettings& p, const ChannelLevels& shaped, std::size_t c,
           fast::LaneTag<V> tag) noexcept
{
    const V level = fast::load(&shaped[c], tag);
    const V s = p.mode >= 2 ? fast::Lanes<V>::select(fast::load(&f.at(&ArcGroup::value, c), tag) < V(0.0f), -level, level) : level;
    return fast::clampFiniteLanes(s * V(10.0f) * V(p.level), 10.0f);
}

// Function k's knobs, its mode rounded from its knob.
ArcSettings arcSettings(const ModuleContext& x, std::size_t k) noexcept
{
    const std::size_t base = 5 * k;
    const float curve = x.parameter(base + arcCurve);
    const int mode = roundClamped(x.parameter(base + arcMode), 0, 3);
    const bool cycling = mode == 1;
    return ArcSettings { x.parameter(base + arcRise), x.parameter(base + arcFall), curve, x.parameter(base + arcLevel),
                         x.parameter(arcTimeCvParamA + k), mode, straightCurve(curve), cycling ? 0.0f : -1.0f, cycling ? 1.0f : 0.0f };
}

// ARC WEAVER's settings from its knobs (out of line: they change with a knob only); the functions check
// their channels' modes and work out their steps afresh.
[[gnu::noinline, gnu::cold]] void readArcKnobs(const ModuleContext& x, ArcWeaverState& state) noexcept
{
    for (ArcFunction& f : state.functions)
    {
        f.modeChannels = 0;
        f.uniformSteps.keys = {};
    }
    state.knobs = { { arcSettings(x, 0), arcSettings(x, 1) },
                    std::clamp(x.parameter(arcLogicParam), -1.0f, 1.0f),
                    x.parameter(arcOffset),
                    x.parameter(arcMixA),
                    x.parameter(arcMixB) };
}

// DYNAMIC TRACE's follower steps for a new period, attack or release knob (out of line: rare).
[[gnu::noinline, gnu::cold]] void newTraceSteps(DynamicTraceState& state, float period, float attack, float release) noexcept
{
    state.period = period;
    state.attack = attack;
    state.release = release;
    state.attackStep = onePoleStep(period, std::clamp(attack, 0.001f, 1.0f));
    state.releaseStep = onePoleStep(period, std::clamp(release, 0.005f, 5.0f));
}

} // namespace

void processArcWeaver(ModuleContext& x) noexcept
{
    ArcWeaverState& state = x.slot.state<ArcWeaverState>();
    const std::size_t n = channelsOf(x.in, arcTriggerA, arcSignalA, arcTriggerB, arcSignalB);
    setChannels(x.out, 0, 8, n);
    if (!state.knobKeys.keep(x.slot.parameters.data()))
        readArcKnobs(x, state);
    const ArcKnobs& knobs = state.knobs;
    const auto& settings = knobs.functions;
    const float period = x.engine.samplePeriod();
    ChannelLevels levels[2];
    ChannelLevels ends[2];
    for (std::size_t k = 0; k < 2; ++k)
    {
        const ArcStep step { period, x.engine.sampleRate(), k == 0 ? arcTriggerA : arcTriggerB, arcTimeCvA + k, n };
        arcStep(x, state.functions[k], settings[k], step, levels[k], ends[k]);
        // Rise-fall values stay in 0..1 and slew and follow magnitudes are at most 1: only a bent curve
        // changes them.
        if (!settings[k].straight)
            shapeLevels(levels[k], n, settings[k].curve);
    }
    const float logic = knobs.logic; // read once: the output stores could alias the knobs
    const float offset = knobs.offset;
    const float mixA = knobs.mixA;
    const float mixB = knobs.mixB;
    PortSignals& out = x.out;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const V a = arcVolts(state.functions[0], settings[0], levels[0], c, tag);
        const V b = arcVolts(state.functions[1], settings[1], levels[1], c, tag);
        const V minimum = L::select(b < a, b, a);
        const V maximum = L::select(a < b, b, a);
        const V average = (a + b) * V(0.5f);
        const V logicValue = logic > 0.0f ? average + (maximum - average) * V(logic)
                                          : minimum + (average - minimum) * V(logic + 1.0f);
        const auto put = [&](std::size_t o, const V& v) { fast::store(fast::withinChannels(v, V(0.0f), c, n), &out[o].values[c]); };
        put(arcFunctionA, a);
        put(arcEndA, fast::load(&ends[0][c], tag));
        put(arcFunctionB, b);
        put(arcEndB, fast::load(&ends[1][c], tag));
        put(arcSum, fast::clampLanes(a * V(mixA) + b * V(mixB) + V(offset), -10.0f, 10.0f));
        put(arcLogic, fast::clampLanes(logicValue + V(offset), -10.0f, 10.0f));
        put(arcMinimum, minimum);
        put(arcMaximum, maximum);
    });
    x.engine.setDisplayValue(x.slotIndex, x.out[arcLogic].values[0]);
}

void processDynamicTrace(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, traceSignal, traceThresholdCv);
    setChannels(x.out, traceEnvelope, 3, n);
    const float period = x.engine.samplePeriod();
    const float gain = std::clamp(x.parameter(traceGain), 0.1f, 4.0f);
    const float attack = x.parameter(traceAttack);
    const float release = x.parameter(traceRelease);
    const float thresholdKnob = x.parameter(traceThreshold);
    DynamicTraceState& state = x.slot.state<DynamicTraceState>();
    if (!sameBits(state.period, period) || !sameBits(state.attack, attack) || !sameBits(state.release, release)) [[unlikely]]
        newTraceSteps(state, period, attack, release);
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const V input = fast::clampLanes(osc::magnitudeLanes(fast::loadChannels(in[traceSignal], c, tag)) * V(gain), 0.0f, 10.0f);
        const V previous = fast::load(&state.level[c], tag);
        const V step = L::select(input > previous, V(state.attackStep), V(state.releaseStep));
        const V level = fast::clampLanes(osc::finiteLanes(previous + (input - previous) * step), 0.0f, 10.0f);
        const V threshold = fast::clampLanes(V(thresholdKnob) + fast::loadChannels(in[traceThresholdCv], c, tag), 0.0f, 10.0f);
        const V lowered = threshold - V(0.1f);
        const V closeBelow = L::select(lowered < V(0.0f), V(0.0f), lowered); // hysteresis under the threshold
        const V wasOpen = fast::load(&state.open[c], tag);
        const V open = L::select(wasOpen == V(1.0f), L::keep(level > closeBelow, V(1.0f)),
                                 L::keep(level >= threshold, V(1.0f)));
        // Worked out before the stores: one test for a part group then serves them all.
        const V gate = fast::withinChannels(open * V(10.0f), V(0.0f), c, n);
        const V inverse = fast::withinChannels(V(10.0f) - level, V(0.0f), c, n);
        fast::store(fast::withinChannels(level, previous, c, n), &state.level[c]);
        fast::store(fast::withinChannels(open, wasOpen, c, n), &state.open[c]);
        fast::store(fast::withinChannels(level, V(0.0f), c, n), &out[traceEnvelope].values[c]);
        fast::store(gate, &out[traceGate].values[c]);
        fast::store(inverse, &out[traceInverse].values[c]);
    });
    x.engine.setDisplayValue(x.slotIndex, state.level[0]);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
