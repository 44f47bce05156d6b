// WAYPOINT FUNCTION and CURVE ATELIER.
#include "modules/functions/SegmentFunctions.h"

#include "dsp/GateBits.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"
#include "modules/functions/ContourShaping.h"
#include "modules/shared/ChannelLoads.h"
#include "modules/shared/ShapeMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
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

// One sample of channel c's running segment (stage 1..4); returns the stage after it.
int waypointSegment(WaypointFunctionState& st, const WaypointSettings& s, bool gateHigh, TimeFactors& timeFactors,
                    std::size_t c, int stage) noexcept
{
    float& value = st.value[c];
    double& progress = st.progress[c];
    const auto segment = static_cast<std::size_t>(stage - 1);
    const float target = s.level[segment];
    if (s.mode >= 2 && stage == 3 && progress >= 1.0 && gateHigh)
    {
        value = target;
        return stage;
    }
    const float duration = std::clamp(s.time[segment] * timeFactors[c], 0.001f, 40.0f);
    progress = std::min(progress + 1.0 / (s.sampleRate * static_cast<double>(duration)), 1.0);
    const float p = static_cast<float>(progress);
    float shaped = p; // a straight curve: p^1 is p itself
    if (s.curve > 0.0f)
        shaped = std::pow(p, 1.0f + 4.0f * s.curve);
    else if (s.curve < 0.0f)
        shaped = 1.0f - std::pow(1.0f - p, 1.0f - 4.0f * s.curve);
    value = fast::exactLerp(st.segmentStart[c], target, shaped);
    if (progress < 1.0)
        return stage;
    value = target;
    if (stage == 4)
    {
        st.endCounter[c] = pulseSamples(s.sampleRate, endSeconds);
        stage = s.mode == 1 ? 1 : 0;
    }
    else if (!(s.mode >= 2 && stage == 3 && gateHigh))
        ++stage;
    else
        return stage;
    st.segmentStart[c] = target;
    progress = 0.0;
    return stage;
}

// What starts or stops one channel this sample: a trigger edge, a gate edge and level, a reset.
struct WaypointEvents
{
    bool trigger;
    bool gateEdge;
    bool gateHigh;
    bool reset;
};

// One sample of channel c's segments (the value before level scaling) and its end output.
[[gnu::always_inline]] inline void waypointStep(WaypointFunctionState& st, const WaypointSettings& s, const WaypointEvents& e,
                  TimeFactors& timeFactors, std::size_t c) noexcept
{
    float& value = st.value[c];
    double& progress = st.progress[c];
    std::uint32_t& endCounter = st.endCounter[c];
    int stage = static_cast<int>(st.stage[c]);
    if (e.reset)
    {
        value = 0.0f;
        st.segmentStart[c] = 0.0f;
        stage = 0;
        endCounter = 0;
        progress = 0.0;
    }
    else
    {
        if (e.trigger || (s.mode >= 2 && e.gateEdge))
        {
            stage = 1;
            st.segmentStart[c] = value;
            progress = 0.0;
            endCounter = 0;
        }
        if (stage >= 1 && stage <= 4)
            stage = waypointSegment(st, s, e.gateHigh, timeFactors, c, stage);
    }
    st.stage[c] = static_cast<float>(stage);
    st.end[c] = endCounter > 0 ? 10.0f : 0.0f;
    if (endCounter > 0)
        --endCounter;
}

// Channels 0..n-1 (n of two or more) that have work this sample, as bits: a segment running, an end
// pulse up, a trigger edge (a gate edge in gated mode) or a reset. Every channel's trigger and gate
// become the previous ones; edges, gate levels and resets land in the other masks.
struct WaypointMasks
{
    std::uint32_t busy = 0;
    std::uint32_t trigger = 0;
    std::uint32_t gateEdge = 0;
    std::uint32_t gateHigh = 0;
    std::uint32_t reset = 0;
};

// Whether the mode knob picks gated mode: roundClamped(knob, 0, 2) == 2 as one comparison.
bool waypointGated(float modeKnob) noexcept
{
    return modeKnob >= 1.5f;
}

WaypointMasks waypointMasks(const PortSignals& in, WaypointFunctionState& st, bool gated, std::size_t n) noexcept
{
    using fast::FloatLanes;
    const fast::LaneTag<FloatLanes> tag;
    const FloatLanes one(1.0f);
    WaypointMasks m;
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        const FloatLanes trigger = fast::loadChannels(in[wpTrigger], c, tag);
        const FloatLanes gate = fast::loadChannels(in[wpGate], c, tag);
        const FloatLanes previousTrigger = fast::loadLanes(&st.previousTrigger[c]);
        const FloatLanes previousGate = fast::loadLanes(&st.previousGate[c]);
        const auto triggerEdge = (trigger >= one) & (previousTrigger < one);
        const auto gateHigh = gate >= one;
        const auto gateEdge = gateHigh & (previousGate < one);
        const auto reset = fast::loadChannels(in[wpReset], c, tag) >= one;
        auto busy = (fast::loadLanes(&st.stage[c]) != FloatLanes(0.0f)) | (fast::loadLanes(&st.end[c]) != FloatLanes(0.0f))
                    | triggerEdge | reset;
        if (gated)
            busy = busy | gateEdge;
        fast::storeLanes(fast::withinChannels(trigger, previousTrigger, c, n), &st.previousTrigger[c]);
        fast::storeLanes(fast::withinChannels(gate, previousGate, c, n), &st.previousGate[c]);
        const auto bits = [c](const auto& lanes) { return laneBits(lanes) << c; };
        m.busy |= bits(busy);
        m.trigger |= bits(triggerEdge);
        m.gateEdge |= bits(gateEdge);
        m.gateHigh |= bits(gateHigh);
        m.reset |= bits(reset);
    }
    m.busy &= (1u << n) - 1u;
    return m;
}

// Channel c's seven outputs (the channels of a vector from c in lanes) from the state, handed to
// store(output, value): the value scaled by the level CV (`level`, null when unpatched) within +-10 V
// (a non-number or an infinity gives 0), its negative, the stage gates and the end pulse.
template <typename V, typename Store>
void waypointOutputs(const WaypointFunctionState& st, const PolySignal* level, std::size_t c, Store&& store) noexcept
{
    using L = fast::Lanes<V>;
    using std::abs;
    const fast::LaneTag<V> tag;
    V v = fast::load(&st.value[c], tag);
    if (level != nullptr)
        v = v * fast::clampLanes(fast::loadChannels(*level, c, tag) * V(0.1f), -1.0f, 1.0f);
    const V limit(std::numeric_limits<float>::max());
    const V volts = L::keep(abs(v) <= limit, fast::clampLanes(v, -10.0f, 10.0f));
    store(wpOutput, volts);
    store(wpNegative, -volts);
    const V stage = fast::load(&st.stage[c], tag);
    for (std::size_t k = 0; k < 4; ++k)
        store(wpStage1 + k, L::keep(stage == V(static_cast<float>(k + 1)), V(10.0f)));
    store(wpEnd, fast::load(&st.end[c], tag));
}
} // namespace

namespace
{
// The time factors of the time CV: half an octave a volt, within +-5 octaves.
TimeFactors waypointTimeFactors(const ModuleContext& x, std::size_t n) noexcept
{
    return TimeFactors(x.in[wpTimeCv], n, 0.5f, -5.0f, 5.0f);
}

// A single channel as plain values, out of the lane groups' way.
[[gnu::noinline]] void waypointAlone(ModuleContext& x, WaypointFunctionState& state) noexcept
{
    const WaypointSettings settings = waypointSettings(x);
    TimeFactors timeFactors = waypointTimeFactors(x, 1);
    const float gate = x.input(wpGate, 0);
    const WaypointEvents events { risingEdge(x.input(wpTrigger, 0), state.previousTrigger[0]),
                                  risingEdge(gate, state.previousGate[0]), gate >= 1.0f, x.input(wpReset, 0) >= 1.0f };
    waypointStep(state, settings, events, timeFactors, 0);
    const PolySignal* const level = x.in[wpLevelCv].connected == 1 ? &x.in[wpLevelCv] : nullptr;
    PortSignals& out = x.out;
    waypointOutputs<float>(state, level, 0, [&](std::size_t o, float v) { out[o].values[0] = v; });
}

// The segments of the channels with work (the knobs are read only for them).
void waypointBusy(const ModuleContext& x, WaypointFunctionState& state, const WaypointMasks& m, std::size_t n) noexcept
{
    const WaypointSettings settings = waypointSettings(x);
    TimeFactors timeFactors = waypointTimeFactors(x, n);
    for (std::uint32_t busy = m.busy; busy != 0; busy &= busy - 1u)
    {
        const auto c = static_cast<std::size_t>(std::countr_zero(busy));
        const std::uint32_t bit = 1u << c;
        const WaypointEvents events { (m.trigger & bit) != 0, (m.gateEdge & bit) != 0, (m.gateHigh & bit) != 0,
                                      (m.reset & bit) != 0 };
        waypointStep(state, settings, events, timeFactors, c);
    }
}

// Channels a lane group at a time; only those with work step their segments.
void waypointLanes(ModuleContext& x, WaypointFunctionState& state, std::size_t n) noexcept
{
    const WaypointMasks m = waypointMasks(x.in, state, waypointGated(x.parameter(wpMode)), n);
    if (m.busy != 0)
        waypointBusy(x, state, m, n);
    using V = fast::FloatLanes;
    const PolySignal* const level = x.in[wpLevelCv].connected == 1 ? &x.in[wpLevelCv] : nullptr;
    PortSignals& out = x.out;
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        waypointOutputs<V>(state, level, c, [&](std::size_t o, const V& v) {
            fast::storeLanes(fast::withinChannels(v, V(0.0f), c, n), &out[o].values[c]);
        });
    }
}
} // namespace

void processWaypointFunction(ModuleContext& x) noexcept
{
    WaypointFunctionState& state = x.slot.state<WaypointFunctionState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4);
    setChannels(x.out, 0, 7, n);
    if (n == 1)
        waypointAlone(x, state);
    else
        waypointLanes(x, state, n);
    x.engine.setDisplayValue(x.slotIndex, state.stage[0]);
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
        const float bendExponent = contourExponent(x.parameter(p + 3));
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
                v = level * functionContourWith(static_cast<float>(ct.phase), shape, contourExponent(w), bendExponent);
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

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
