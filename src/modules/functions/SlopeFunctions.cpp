// ARC WEAVER and DYNAMIC TRACE. Rise-fall functions move linearly at 1 / time per second and are
// shaped by the envelope curve; slew and follow move by a one-pole step whose speed the curve bends.
#include "modules/functions/SlopeFunctions.h"

#include "engine/RackEngine.h"
#include "modules/functions/ContourShaping.h"
#include "modules/oscillators/OscillatorLanes.h"
#include "modules/utilities/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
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

struct ArcSettings
{
    float rise;
    float fall;
    float curve;
    float level;
    float timeCvDepth;
    int mode;
};

// A rise or fall time with channel c's time CV applied.
float arcTime(float time, TimeFactors& factors, std::size_t c) noexcept
{
    return std::clamp(time * factors[c], 0.0001f, 60.0f);
}

// Slew (mode 2) or follow (mode 3) one sample toward the signal; returns the new value, -1..1.
float followSignal(const ArcFunctionState& f, const ArcSettings& p, TimeFactors& factors, std::size_t c,
                   float signal, float period) noexcept
{
    const float target = p.mode == 2 ? std::clamp(0.1f * signal, -1.0f, 1.0f)
                                     : std::clamp(0.1f * std::fabs(signal), 0.0f, 1.0f);
    const float d = target - f.value;
    const float time = arcTime(target >= f.value ? p.rise : p.fall, factors, c);
    const float k = std::clamp(onePoleStep(period, time) * timeFactor(-2.0f * p.curve * (1.0f - std::min(std::fabs(d), 1.0f))),
                               0.0f, 1.0f);
    const float value = f.value + d * k;
    return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
}

// One sample of a rise-fall function (mode 0 one-shot, 1 cycling); writes its end gate.
void riseAndFall(ArcFunctionState& f, bool trigger, const ArcSettings& p, TimeFactors& factors, std::size_t c,
                 float period, std::uint32_t endLength, float& end) noexcept
{
    if (trigger || (p.mode == 1 && f.stage == 0))
        f.stage = 1;
    if (f.stage == 1)
    {
        f.value += period / arcTime(p.rise, factors, c);
        if (f.value >= 1.0f)
        {
            f.value = 1.0f;
            f.stage = 2;
        }
    }
    else if (f.stage == 2)
    {
        f.value -= period / arcTime(p.fall, factors, c);
        if (f.value <= 0.0f)
        {
            f.value = 0.0f;
            f.endCounter = endLength;
            f.stage = p.mode == 1 ? 1 : 0;
        }
    }
    end = 0.0f;
    if (f.endCounter > 0)
    {
        end = 10.0f;
        --f.endCounter;
    }
}

// One sample of one function on channel c: its level before the curve (the magnitude for slew and
// follow); writes its end gate.
float arcStep(ModuleContext& x, ArcFunctionState& f, const ArcSettings& p, TimeFactors& factors,
              std::size_t triggerIn, std::size_t c, float period, std::uint32_t endLength, float& end) noexcept
{
    const int m = p.mode;
    const bool trigger = risingEdge(x.input(triggerIn, c), f.previousTrigger);
    if (m != f.lastMode)
    {
        f.stage = 0;
        f.endCounter = 0;
        if (m <= 1)
            f.value = 0.0f;
        f.lastMode = static_cast<std::uint8_t>(m);
    }
    if (m >= 2)
    {
        f.stage = 0;
        f.endCounter = 0;
        f.value = followSignal(f, p, factors, c, x.input(triggerIn + 1, c), period);
        end = 0.0f;
        return std::min(std::fabs(f.value), 1.0f);
    }
    riseAndFall(f, trigger, p, factors, c, period, endLength, end);
    return f.value;
}

// A function's output in volts from its shaped level.
float arcVolts(const ArcFunctionState& f, const ArcSettings& p, float shaped) noexcept
{
    const float s = p.mode >= 2 && f.value < 0.0f ? -shaped : shaped;
    return sanitiseVolts(s * 10.0f * p.level, 10.0f);
}
} // namespace

void processArcWeaver(ModuleContext& x) noexcept
{
    ArcWeaverState& state = x.slot.state<ArcWeaverState>();
    const std::size_t n = channelsOf(x.in, arcTriggerA, arcSignalA, arcTriggerB, arcSignalB);
    setChannels(x.out, 0, 8, n);
    const float period = x.engine.samplePeriod();
    const std::uint32_t endLength = pulseSamples(x.engine.sampleRate(), 0.0015);
    ArcSettings settings[2];
    for (std::size_t k = 0; k < 2; ++k)
    {
        const std::size_t base = 5 * k;
        settings[k] = ArcSettings { x.parameter(base + arcRise), x.parameter(base + arcFall), x.parameter(base + arcCurve),
                                    x.parameter(base + arcLevel), x.parameter(arcTimeCvParamA + k),
                                    roundClamped(x.parameter(base + arcMode), 0, 3) };
    }
    TimeFactors factorsA(x.in[arcTimeCvA], n, settings[0].timeCvDepth, -8.0f, 8.0f);
    TimeFactors factorsB(x.in[arcTimeCvB], n, settings[1].timeCvDepth, -8.0f, 8.0f);
    ChannelLevels levels[2];
    ChannelLevels ends[2];
    for (std::size_t c = 0; c < n; ++c)
    {
        levels[0][c] = arcStep(x, state.functions[0][c], settings[0], factorsA, arcTriggerA, c, period, endLength, ends[0][c]);
        levels[1][c] = arcStep(x, state.functions[1][c], settings[1], factorsB, arcTriggerB, c, period, endLength, ends[1][c]);
    }
    shapeLevels(levels[0], n, settings[0].curve);
    shapeLevels(levels[1], n, settings[1].curve);
    const float logic = std::clamp(x.parameter(arcLogicParam), -1.0f, 1.0f);
    const float offset = x.parameter(arcOffset);
    const float mixA = x.parameter(arcMixA);
    const float mixB = x.parameter(arcMixB);
    for (std::size_t c = 0; c < n; ++c)
    {
        const float a = arcVolts(state.functions[0][c], settings[0], levels[0][c]);
        const float b = arcVolts(state.functions[1][c], settings[1], levels[1][c]);
        const float minimum = b < a ? b : a;
        const float maximum = a < b ? b : a;
        const float average = (a + b) * 0.5f;
        const float logicValue = logic > 0.0f ? average + (maximum - average) * logic
                                              : minimum + (average - minimum) * (logic + 1.0f);
        const float logicOut = std::clamp(logicValue + offset, -10.0f, 10.0f);
        x.out[arcFunctionA].values[c] = a;
        x.out[arcEndA].values[c] = ends[0][c];
        x.out[arcFunctionB].values[c] = b;
        x.out[arcEndB].values[c] = ends[1][c];
        x.out[arcSum].values[c] = std::clamp(a * mixA + b * mixB + offset, -10.0f, 10.0f);
        x.out[arcLogic].values[c] = logicOut;
        x.out[arcMinimum].values[c] = minimum;
        x.out[arcMaximum].values[c] = maximum;
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, logicOut);
    }
}

void processDynamicTrace(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, traceSignal, traceThresholdCv);
    setChannels(x.out, 0, modulePortCount, n);
    const float period = x.engine.samplePeriod();
    const float gain = std::clamp(x.parameter(traceGain), 0.1f, 4.0f);
    const float attack = std::clamp(x.parameter(traceAttack), 0.001f, 1.0f);
    const float release = std::clamp(x.parameter(traceRelease), 0.005f, 5.0f);
    const float thresholdKnob = x.parameter(traceThreshold);
    DynamicTraceState& state = x.slot.state<DynamicTraceState>();
    if (!sameBits(state.period, period) || !sameBits(state.attack, attack) || !sameBits(state.release, release))
    {
        state.period = period;
        state.attack = attack;
        state.release = release;
        state.attackStep = onePoleStep(period, attack);
        state.releaseStep = onePoleStep(period, release);
    }
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const V input = fast::clampLanes(osc::magnitudeLanes(fast::loadChannels(x.in[traceSignal], c, tag)) * V(gain), 0.0f, 10.0f);
        const V previous = fast::load(&state.level[c], tag);
        const V step = L::select(input > previous, V(state.attackStep), V(state.releaseStep));
        const V level = osc::limitLanes(osc::finiteLanes(previous + (input - previous) * step), 0.0f, 10.0f);
        const V threshold = fast::clampLanes(V(thresholdKnob) + fast::loadChannels(x.in[traceThresholdCv], c, tag), 0.0f, 10.0f);
        const V lowered = threshold - V(0.1f);
        const V closeBelow = L::select(lowered < V(0.0f), V(0.0f), lowered); // hysteresis under the threshold
        const V wasOpen = fast::load(&state.open[c], tag);
        const V open = L::select(wasOpen == V(1.0f), L::select(level > closeBelow, V(1.0f), V(0.0f)),
                                 L::select(level >= threshold, V(1.0f), V(0.0f)));
        fast::store(fast::withinChannels(level, previous, c, n), &state.level[c]);
        fast::store(fast::withinChannels(open, wasOpen, c, n), &state.open[c]);
        fast::store(level, &x.out[traceEnvelope].values[c]);
        fast::store(open * V(10.0f), &x.out[traceGate].values[c]);
        fast::store(V(10.0f) - level, &x.out[traceInverse].values[c]);
    });
    clearLanesPast(x.out, traceEnvelope, 3, n);
    x.engine.setDisplayValue(x.slotIndex, state.level[0]);
}

} // namespace kelto::morva
