// WAYPOINT FUNCTION and CURVE ATELIER.
#include "modules/functions/SegmentFunctions.h"

#include "engine/RackEngine.h"
#include "modules/functions/ContourShaping.h"
#include "modules/oscillators/OscillatorLanes.h"
#include "modules/shared/ShapeMath.h"
#include "modules/utilities/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelto::morva
{

namespace
{
enum WaypointIn { wpTrigger = 0, wpGate = 1, wpTimeCv = 2, wpLevelCv = 3, wpReset = 4 };
enum WaypointOut { wpOutput = 0, wpNegative = 1, wpStage1 = 2, wpEnd = 6 };
enum WaypointParameter { wpGlobalTime = 0, wpCurve = 1, wpMode = 2, wpTime1 = 3 };
enum AtelierIn { atReset = 0, atTriggerA = 1 };
enum AtelierOut { atEnvA = 0, atInverseA = 4, atEndA = 8 };

// The waypoint knobs of one sample: segment times with the global time applied, levels, curve, mode.
constexpr double endSeconds = 0.001;

struct WaypointSettings
{
    std::array<float, 4> time;
    std::array<float, 4> level;
    float curve;
    int mode;
    double sampleRate;
};

WaypointSettings waypointSettings(const ModuleContext& x) noexcept
{
    WaypointSettings s {};
    const float globalTime = std::clamp(x.parameter(wpGlobalTime), 0.25f, 4.0f);
    for (std::size_t k = 0; k < 4; ++k)
    {
        s.time[k] = x.parameter(wpTime1 + 2 * k) * globalTime;
        s.level[k] = std::clamp(x.parameter(wpTime1 + 2 * k + 1), -10.0f, 10.0f);
    }
    s.curve = std::clamp(x.parameter(wpCurve), -1.0f, 1.0f);
    s.mode = roundClamped(x.parameter(wpMode), 0, 2);
    s.sampleRate = x.engine.sampleRate();
    return s;
}

// The trigger, gate and reset inputs of one sample, per channel by the channel rule.
struct WaypointInputs
{
    explicit WaypointInputs(const ModuleContext& x, std::size_t n) noexcept
    {
        osc::gather(x.in[wpTrigger], n, trigger);
        osc::gather(x.in[wpGate], n, gate);
        osc::gather(x.in[wpReset], n, reset);
    }

    osc::Channels trigger, gate, reset;
};

// One sample of one channel's segments (the value before level scaling).
void waypointStep(const WaypointInputs& in, const WaypointSettings& s, WaypointChannel& ch, TimeFactors& timeFactors,
                  std::size_t c) noexcept
{
    const bool triggerEdge = risingEdge(in.trigger[c], ch.previousTrigger);
    const float g = in.gate[c];
    const bool gateEdge = risingEdge(g, ch.previousGate);
    const bool gateHigh = g >= 1.0f;
    if (in.reset[c] >= 1.0f)
    {
        ch.value = 0.0f;
        ch.segmentStart = 0.0f;
        ch.stage = 0;
        ch.endCounter = 0;
        ch.progress = 0.0;
        return;
    }
    if (triggerEdge || (s.mode >= 2 && gateEdge))
    {
        ch.stage = 1;
        ch.segmentStart = ch.value;
        ch.progress = 0.0;
        ch.endCounter = 0;
    }
    if (ch.stage < 1 || ch.stage > 4)
        return;
    const std::size_t segment = ch.stage - 1u;
    const float target = s.level[segment];
    if (s.mode >= 2 && ch.stage == 3 && ch.progress >= 1.0 && gateHigh)
    {
        ch.value = target;
        return;
    }
    const float duration = std::clamp(s.time[segment] * timeFactors[c], 0.001f, 40.0f);
    ch.progress = std::min(ch.progress + 1.0 / (s.sampleRate * static_cast<double>(duration)), 1.0);
    const float p = static_cast<float>(ch.progress);
    float shaped = p; // a straight curve: p^1 is p itself
    if (s.curve > 0.0f)
        shaped = std::pow(p, 1.0f + 4.0f * s.curve);
    else if (s.curve < 0.0f)
        shaped = 1.0f - std::pow(1.0f - p, 1.0f - 4.0f * s.curve);
    ch.value = exactLerp(ch.segmentStart, target, shaped);
    if (ch.progress < 1.0)
        return;
    ch.value = target;
    if (ch.stage == 4)
    {
        ch.endCounter = pulseSamples(s.sampleRate, endSeconds);
        ch.stage = s.mode == 1 ? 1 : 0;
        ch.segmentStart = target;
        ch.progress = 0.0;
    }
    else if (!(s.mode >= 2 && ch.stage == 3 && gateHigh))
    {
        ++ch.stage;
        ch.segmentStart = target;
        ch.progress = 0.0;
    }
}

// Value, stage and end pulse of each channel after its step, as floats for the output lanes; the
// spare lanes of the last group are zeroed, the others left unset.
struct WaypointOutputs
{
    explicit WaypointOutputs(std::size_t n) noexcept
    {
        for (std::size_t c = n; n > 1 && c % fast::laneCount != 0; ++c)
            value[c] = stage[c] = end[c] = 0.0f;
    }

    alignas(16) ChannelLevels value;
    alignas(16) ChannelLevels stage;
    alignas(16) ChannelLevels end;
};

template <typename V>
V waypointVolts(const ModuleContext& x, const WaypointOutputs& o, std::size_t c, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    using std::abs;
    V v = fast::load(&o.value[c], tag);
    if (x.in[wpLevelCv].connected == 1)
        v = v * fast::clampLanes(fast::loadChannels(x.in[wpLevelCv], c, tag) * V(0.1f), -1.0f, 1.0f);
    const V limit(std::numeric_limits<float>::max());
    return L::select(abs(v) <= limit, fast::clampLanes(v, -10.0f, 10.0f), V(0.0f));
}
} // namespace

void processWaypointFunction(ModuleContext& x) noexcept
{
    WaypointFunctionState& state = x.slot.state<WaypointFunctionState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4);
    setChannels(x.out, 0, 7, n);
    const WaypointSettings settings = waypointSettings(x);
    TimeFactors timeFactors(x.in[wpTimeCv], n, 0.5f, -5.0f, 5.0f);
    WaypointOutputs o(n);
    const WaypointInputs inputs(x, n);
    for (std::size_t c = 0; c < n; ++c)
    {
        WaypointChannel& ch = state.channels[c];
        waypointStep(inputs, settings, ch, timeFactors, c);
        o.value[c] = ch.value;
        o.stage[c] = static_cast<float>(ch.stage);
        o.end[c] = ch.endCounter > 0 ? 10.0f : 0.0f;
        if (ch.endCounter > 0)
            --ch.endCounter;
    }
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const V out = waypointVolts(x, o, c, tag);
        fast::store(out, &x.out[wpOutput].values[c]);
        fast::store(-out, &x.out[wpNegative].values[c]);
        const V stage = fast::load(&o.stage[c], tag);
        for (std::size_t k = 0; k < 4; ++k)
            fast::store(L::select(stage == V(static_cast<float>(k + 1)), V(10.0f), V(0.0f)), &x.out[wpStage1 + k].values[c]);
        fast::store(fast::load(&o.end[c], tag), &x.out[wpEnd].values[c]);
    });
    clearLanesPast(x.out, 0, 7, n);
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(state.channels[0].stage));
}

void processCurveAtelier(ModuleContext& x) noexcept
{
    CurveAtelierState& state = x.slot.state<CurveAtelierState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    setChannels(x.out, 0, 12, n);
    const double sampleRate = x.engine.sampleRate();
    const double period = 1.0 / sampleRate;
    const std::uint32_t endLength = pulseSamples(sampleRate, 0.001);
    for (std::size_t k = 0; k < 4; ++k)
    {
        const std::size_t p = 6 * k;
        const float time = x.parameter(p);
        const float shape = x.parameter(p + 1);
        const float warp = x.parameter(p + 2);
        const float bend = x.parameter(p + 3);
        const float level = std::clamp(x.parameter(p + 4), 0.0f, 10.0f);
        const bool cycle = x.parameter(p + 5) >= 0.5f;
        const std::size_t trigger = atTriggerA + 3 * k;
        TimeFactors timeFactors(x.in[trigger + 1], n, 1.0f, -10.0f, 10.0f);
        for (std::size_t c = 0; c < n; ++c)
        {
            AtelierContour& ct = state.contours[k][c];
            const bool resetEdge = risingEdge(x.input(atReset, c), ct.previousReset);
            const bool triggerEdge = risingEdge(x.input(trigger, c), ct.previousTrigger);
            // The time is read only where the contour runs, starts or crossfades.
            const bool timed = resetEdge || triggerEdge || cycle || ct.running == 1 || ct.crossfade >= 1;
            const float duration = timed ? std::clamp(time * timeFactors[c], 0.001f, 3600.0f) : 0.0f;
            // Crossfade length: worked out only where a retrigger starts or runs a crossfade.
            const auto fadeSamples = [&]
            { return pulseSamples(sampleRate, std::min(static_cast<double>(duration) / 8.0, 0.001)); };
            if (resetEdge)
            {
                ct.phase = 0.0;
                ct.running = cycle ? 1 : 0;
                ct.crossfade = 0;
                ct.endCounter = 0;
                ct.value = 0.0f;
            }
            else if (triggerEdge || (cycle && ct.lastCycle == 0 && ct.running == 0))
            {
                ct.hold = ct.value;
                ct.crossfade = fadeSamples();
                ct.phase = 0.0;
                ct.running = 1;
            }
            ct.lastCycle = cycle ? 1 : 0;

            float v = 0.0f;
            if (ct.running == 1)
            {
                const float w = std::clamp(warp + 0.2f * x.input(trigger + 2, c), -1.0f, 1.0f);
                v = level * functionContour(static_cast<float>(ct.phase), shape, w, bend);
            }
            if (ct.crossfade >= 1)
            {
                const float a = std::min(static_cast<float>(ct.crossfade) / static_cast<float>(fadeSamples()), 1.0f);
                v = v * (1.0f - a) + ct.hold * a;
                --ct.crossfade;
            }
            v = std::isfinite(v) ? std::clamp(v, 0.0f, level) : 0.0f;
            ct.value = v;
            if (ct.running == 1)
            {
                ct.phase += period / static_cast<double>(duration);
                if (ct.phase >= 1.0)
                {
                    ct.endCounter = endLength;
                    ct.running = cycle ? 1 : 0;
                    ct.phase = cycle ? ct.phase - std::floor(ct.phase) : 1.0;
                }
            }
            x.out[atEnvA + k].values[c] = v;
            x.out[atInverseA + k].values[c] = level - v;
            x.out[atEndA + k].values[c] = ct.endCounter > 0 ? 10.0f : 0.0f;
            if (ct.endCounter > 0)
                --ct.endCounter;
        }
    }
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(state.contours[0][0].phase));
}

} // namespace kelto::morva
