// MEMORY GATES and WINDOW SCOUT. Change, enter and exit pulses last 1 ms.
#include "modules/logic/MemoryWindow.h"

#include "dsp/ChannelLanes.h"
#include "dsp/GateBits.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"
#include "modules/LaneDispatch.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum WindowIn { winSignal = 0, winSample = 1, winLowCv = 2, winHighCv = 3 };
enum WindowOut { winBelow = 0, winInside = 1, winAbove = 2, winEnter = 3, winExit = 4, winPosition = 5 };
enum WindowParameter { winLow = 0, winHigh = 1, winHysteresis = 2 };

// The 1 ms pulse length, worked out again only when the sample rate changes.
std::uint32_t pulseLength(MillisecondPulse& pulse, double rate) noexcept
{
    if (!(rate == pulse.rate))
    {
        pulse.rate = rate;
        pulse.samples = pulseSamples(rate, 0.001);
    }
    return pulse.samples;
}

// MEMORY GATES' mode knob as std::lround classes it: below 1 (toggle) from anything under 0.5, a
// value that is not a number or one past the long range, 1 (set-reset) up to 1.5, else 2 (latch).
int memoryMode(float knob) noexcept
{
    constexpr float longRange = 9223372036854775808.0f; // 2^63
    if (!(knob >= 0.5f && knob < longRange))
        return 0;
    return knob < 1.5f ? 1 : 2;
}

// A section's mode, worked out again only when its knob changes.
int sectionMode(MemoryGatesSection& section, float knob) noexcept
{
    if (!sameBits(knob, section.modeKnob)) [[unlikely]]
    {
        section.modeKnob = knob;
        section.mode = memoryMode(knob);
    }
    return section.mode;
}

// The lanes where a mask does not hold: ~ flips the mask bits, where xsimd's ! compares against a false
// mask (in halves for eight lanes).
inline bool notLanes(bool m) noexcept
{
    return !m;
}
template <typename Mask>
inline Mask notLanes(const Mask& m) noexcept
{
    return ~m;
}

// The zone v (finite) falls in from zone `previous` (unclassified: no hysteresis yet). Each previous
// zone has its own bounds: below under low + h from below, under low - h from inside or above, under
// low unclassified; above over high - h from above, over high + h from below or inside, over high
// unclassified. Ordered bounds never hold both tests; with a bound that is not a number, below and
// inside test below first, above and unclassified test above first, and from above a lane not at or
// over low - h is below.
template <typename V>
inline V nextZone(V previous, V v, V low, V high, V h) noexcept
{
    using L = fast::Lanes<V>;
    const auto fromBelow = previous == V(0.0f);
    const auto fromAbove = previous == V(2.0f);
    const auto classified = previous >= V(0.0f);
    const V lowBound = L::select(fromBelow, low + h, L::select(classified, low - h, low));
    const V highBound = L::select(fromAbove, high - h, L::select(classified, high + h, high));
    const auto aboveFirst = fromAbove || notLanes(classified);
    const auto isBelow = (v < lowBound) || (fromAbove && notLanes(v >= lowBound));
    const auto isAbove = v > highBound;
    const V belowOrInside = L::select(isBelow && notLanes(aboveFirst && isAbove), V(0.0f), V(1.0f));
    return L::select(isAbove && notLanes(isBelow && notLanes(aboveFirst)), V(2.0f), belowOrInside);
}

// One channel: the same zone chosen by the previous one (it measures faster than the lane form).
inline float nextZone(float previous, float v, float low, float high, float h) noexcept
{
    if (previous == 0.0f)
        return v < low + h ? 0.0f : (v > high + h ? 2.0f : 1.0f);
    if (previous == 1.0f)
        return v < low - h ? 0.0f : (v > high + h ? 2.0f : 1.0f);
    if (previous == 2.0f)
        return v > high - h ? 2.0f : (v >= low - h ? 1.0f : 0.0f);
    return v > high ? 2.0f : (v < low ? 0.0f : 1.0f);
}

// v's place in the window, 0..10 V; a window narrower than 1 uV gives 10 V from its top, else 0.
template <typename V>
inline V windowPosition(V v, V low, V high, V width) noexcept
{
    using L = fast::Lanes<V>;
    const V position = V(10.0f) * fast::clampLanes(fast::divideLanes(v - low, width), 0.0f, 1.0f);
    return L::select(width > V(0.000001f), position, gateLanes<V>(v >= high));
}
inline float windowPosition(float v, float low, float high, float width) noexcept
{
    return width > 0.000001f ? 10.0f * std::clamp((v - low) / width, 0.0f, 1.0f) : gateLanes<float>(v >= high);
}
} // namespace

namespace
{
// What a section's channels step with.
struct MemorySetup
{
    int mode;
    float threshold;
    bool dataGates; // a connected data input below the threshold holds the toggle
    std::uint32_t pulse;
};

// Channel c of a section from its clock, data and reset values.
[[gnu::always_inline]] inline void memoryChannel(MemoryGatesSection& section, const MemorySetup& m, std::size_t c, float clock,
                                                 float d, float reset, PolySignal& qOut, PolySignal& notQOut,
                                                 PolySignal& changeOut) noexcept
{
    const float t = m.threshold;
    const bool edge = clock >= t && section.previousClock[c] < t;
    section.previousClock[c] = clock;
    const bool before = section.q[c] == 1;
    bool q = before;
    if (m.mode < 1)
        q = before != (edge && !(m.dataGates && d < t));
    else if (m.mode == 1)
        q = before || d >= t;
    else if (edge)
        q = d >= t;
    q = q && !(reset >= t);
    section.q[c] = q ? 1 : 0;
    std::uint32_t& timer = section.changeTimer[c];
    timer = q != before ? m.pulse : timer;
    qOut.values[c] = gateLanes<float>(q);
    notQOut.values[c] = gateLanes<float>(!q);
    changeOut.values[c] = gateLanes<float>(timer != 0);
    timer -= timer != 0 ? 1u : 0u;
}

// One section's channels (inlined for each section, so its ports and knobs sit at fixed places); a
// single channel reads each input's first value without the channel rule's tests.
[[gnu::always_inline]] inline void memorySection(const PortSignals& in, PortSignals& out, const float* knobs,
                                                 MemoryGatesSection& section, std::size_t s, std::uint32_t pulse) noexcept
{
    const PolySignal& clockIn = in[3 * s];
    const PolySignal& dataIn = in[3 * s + 1];
    const PolySignal& resetIn = in[3 * s + 2];
    PolySignal& qOut = out[3 * s];
    PolySignal& notQOut = out[3 * s + 1];
    PolySignal& changeOut = out[3 * s + 2];
    const std::size_t n = channelsOf(in, 3 * s, 3 * s + 1, 3 * s + 2);
    qOut.channelCount = notQOut.channelCount = changeOut.channelCount = static_cast<std::uint8_t>(n);
    const MemorySetup m { sectionMode(section, knobs[2 * s]), knobs[2 * s + 1], dataIn.connected == 1, pulse };
    if (n == 1)
    {
        memoryChannel(section, m, 0, clockIn.values[0], dataIn.values[0], resetIn.values[0], qOut, notQOut, changeOut);
        return;
    }
    for (std::size_t c = 0; c < n; ++c)
        memoryChannel(section, m, c, readChannel(clockIn, c), readChannel(dataIn, c), readChannel(resetIn, c), qOut, notQOut,
                      changeOut);
}
} // namespace

void processMemoryGates(ModuleContext& x) noexcept
{
    MemoryGatesState& state = x.slot.state<MemoryGatesState>();
    const std::uint32_t pulse = pulseLength(state.pulse, x.engine.sampleRate());
    // Bound once, where the first section's stores cannot change them.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    const float* const knobs = x.slot.parameters.data();
    memorySection(in, out, knobs, state.sections[0], 0, pulse);
    memorySection(in, out, knobs, state.sections[1], 1, pulse);
}

namespace
{
// WINDOW SCOUT, with every input at one channel when `single` (then no lane code is built in).
template <bool single>
void windowScout(ModuleContext& x) noexcept
{
    WindowScoutState& s = x.slot.state<WindowScoutState>();
    // Local references, which the stores cannot change, and the knobs read in each group rather than
    // held across all of them.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    const float* const knobs = x.slot.parameters.data();
    const std::size_t n = single ? 1 : channelsOf(in, winSignal, winSample, winLowCv, winHighCv);
    setChannels(out, winBelow, 6, n);
    const std::uint32_t pulseSamples = pulseLength(s.pulse, x.engine.sampleRate());
    const bool sampled = in[winSample].connected == 1;
    forPickedLanes<single>(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const V sample = loadInput(in, winSample, c, tag);
        const V heldBefore = fast::load(&s.held[c], tag);
        const V previousSample = fast::load(&s.previousSample[c], tag);
        const V signal = loadInput(in, winSignal, c, tag);
        const V held = sampled ? L::select(sample >= V(1.0f) && previousSample < V(1.0f), signal, heldBefore) : signal;
        fast::store(fast::withinChannels(held, heldBefore, c, n), &s.held[c]);
        fast::store(fast::withinChannels(sample, previousSample, c, n), &s.previousSample[c]);

        const V a = fast::clampLanes(V(knobs[winLow]) + loadInput(in, winLowCv, c, tag), -20.0f, 20.0f);
        const V b = fast::clampLanes(V(knobs[winHigh]) + loadInput(in, winHighCv, c, tag), -20.0f, 20.0f);
        const V low = L::min(b, a);
        const V high = L::max(b, a);
        const V width = high - low;
        const V narrow = V(0.49f) * width;
        const V h = L::min(narrow, V(std::clamp(knobs[winHysteresis], 0.0f, 2.0f)));
        const V v = fast::clampFiniteLanes(held, 20.0f);

        const V previous = fast::load(&s.zone[c], tag);
        const V zone = nextZone(previous, v, low, high, h);
        const auto nowInside = zone == V(1.0f);
        const auto wasInside = previous == V(1.0f);
        const auto classified = previous >= V(0.0f);
        const V enterBefore = fast::load(&s.enterTimer[c], tag);
        const V exitBefore = fast::load(&s.exitTimer[c], tag);
        const V pulse(static_cast<float>(pulseSamples));
        V enter = L::select(classified && nowInside && notLanes(wasInside), pulse, enterBefore);
        V exit = L::select(wasInside && notLanes(nowInside), pulse, exitBefore);
        fast::store(gateLanes<V>(zone == V(0.0f)), &out[winBelow].values[c]);
        fast::store(gateLanes<V>(nowInside), &out[winInside].values[c]);
        fast::store(gateLanes<V>(zone == V(2.0f)), &out[winAbove].values[c]);
        fast::store(pulseOut(enter), &out[winEnter].values[c]);
        fast::store(pulseOut(exit), &out[winExit].values[c]);
        fast::store(fast::withinChannels(zone, previous, c, n), &s.zone[c]);
        fast::store(fast::withinChannels(enter, enterBefore, c, n), &s.enterTimer[c]);
        fast::store(fast::withinChannels(exit, exitBefore, c, n), &s.exitTimer[c]);
        fast::store(windowPosition(v, low, high, width), &out[winPosition].values[c]);
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, firstLane(v));
    });
    clearLanesPast(out, winBelow, 6, n);
}
} // namespace

void processWindowScout(ModuleContext& x) noexcept
{
    processSingleOrLanes<processOutOfLine<windowScout<true>>, windowScout<false>>(
        x, channelsOf(x.in, winSignal, winSample, winLowCv, winHighCv));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
