// LOGIC ARRAY, GATE JURY and EDGE LANTERN: voltages become logic states through Schmitt triggers.
#include "modules/logic/GateLogic.h"

#include "dsp/ChannelLanes.h"
#include "dsp/GateBits.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"
#include "modules/LaneDispatch.h"
#include "modules/shared/TriggerLanes.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum LogicIn { logicA = 0, logicB = 1, logicThresholdCv = 2 };
enum LogicOut { logicAnd = 0, logicOr = 1, logicXor = 2, logicNotA = 3 };
enum JuryIn { juryInputA = 0, juryThresholdCv = 4 };
enum JuryOut { juryCount = 0, juryAny = 1, juryTwo = 2, juryThree = 3, juryAll = 4, juryOdd = 5 };
enum LanternIn { lanternInputA = 0, lanternReset = 4 };
enum LanternOut { lanternRiseA = 0, lanternFallA = 4, lanternChangeA = 8 };

// 1 where the mask holds, else 0: a stored logic state.
template <typename V, typename M>
inline V state(M high) noexcept
{
    return fast::Lanes<V>::keep(high, V(1.0f));
}

// EDGE LANTERN's pulse length worked out for a new sample rate or length knob (out of line: rare).
[[gnu::noinline, gnu::cold]] float newLanternPulse(EdgeLanternState& s, double rate, float length) noexcept
{
    s.rate = rate;
    s.length = length;
    s.pulse = static_cast<float>(pulseSamples(rate, std::clamp(length, 0.001f, 1.0f)));
    return s.pulse;
}

// EDGE LANTERN's pulse length, worked out again only when the sample rate or the length knob changes.
inline float lanternPulse(EdgeLanternState& s, double rate, float length) noexcept
{
    if (!(rate == s.rate) || !sameBits(length, s.length)) [[unlikely]]
        return newLanternPulse(s, rate, length);
    return s.pulse;
}

// Centred hysteresis: high stays while above t - h, low goes high at t + h. Returns the new state.
template <typename V>
inline V schmitt(V previous, V input, V t, float h) noexcept
{
    return fast::Lanes<V>::select(previous > V(0.5f), state<V>(input > t - V(h)), state<V>(input >= t + V(h)));
}
} // namespace

namespace
{
// LOGIC ARRAY over the channel count that picked this form: every input at one channel when `single`
// (then no lane code is built in).
template <bool single>
void logicArray(ModuleContext& x, std::size_t channels) noexcept
{
    // Bound once, where the vector stores below cannot change them.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    LogicArrayState& s = x.slot.state<LogicArrayState>();
    const std::size_t n = single ? 1 : passedChannels(channels);
    setChannels(out, logicAnd, 4, n);
    const float hysteresisParameter = x.parameter(1);
    const float h = std::isnan(hysteresisParameter) ? 0.0f : std::max(hysteresisParameter, 0.0f) / 2.0f;
    const float threshold = x.parameter(0);
    forPickedLanes<single>(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V t = fast::clampLanes(V(threshold) + loadInput(in, logicThresholdCv, c, tag), -10.0f, 10.0f);
        const V oldA = fast::load(&s.a[c], tag);
        const V oldB = fast::load(&s.b[c], tag);
        const V newA = schmitt(oldA, loadInput(in, logicA, c, tag), t, h);
        const V newB = schmitt(oldB, loadInput(in, logicB, c, tag), t, h);
        fast::store(fast::withinChannels(newA, oldA, c, n), &s.a[c]);
        fast::store(fast::withinChannels(newB, oldB, c, n), &s.b[c]);
        const auto a = newA > V(0.5f);
        const auto b = newB > V(0.5f);
        fast::store(gateLanes<V>(a && b), &out[logicAnd].values[c]);
        fast::store(gateLanes<V>(a || b), &out[logicOr].values[c]);
        fast::store(gateLanes<V>(a ^ b), &out[logicXor].values[c]);
        fast::store(fast::Lanes<V>::select(a, V(0.0f), V(10.0f)), &out[logicNotA].values[c]);
    });
    clearLanesPast(out, logicAnd, 4, n);
    x.engine.setDisplayValue(x.slotIndex, std::clamp(threshold + x.input(logicThresholdCv, 0), -10.0f, 10.0f));
}
} // namespace

void processLogicArray(ModuleContext& x) noexcept
{
    processSingleOrLanes<logicArray<true>, logicArray<false>>(x, channelsOf(x.in, logicA, logicB, logicThresholdCv));
}

void processGateJury(ModuleContext& x) noexcept
{
    // Bound once, where the vector stores below cannot change them.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    GateJuryState& s = x.slot.state<GateJuryState>();
    const std::size_t n = channelsOf(in, 0, 1, 2, 3, juryThresholdCv);
    setChannels(out, juryCount, 6, n);
    const float h = std::clamp(x.parameter(1), 0.0f, 2.0f);
    const float threshold = x.parameter(0);
    float displayCount = 0.0f;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const V t = fast::clampLanes(V(threshold) + loadInput(in, juryThresholdCv, c, tag), 0.1f, 10.0f);
        const auto judge = [&](std::size_t i) noexcept {
            const V v = loadInput(in, juryInputA + i, c, tag);
            const V before = fast::load(&s.high[i][c], tag);
            // t - h while high, else t less +0 (t is at least 0.1, so it keeps its bits).
            const V high = state<V>(v >= t - fast::Lanes<V>::keep(before > V(0.5f), V(h)));
            fast::store(fast::withinChannels(high, before, c, n), &s.high[i][c]);
            return high;
        };
        // The count starts from the first state: 0 + a state (+0 or 1) has the state's bits.
        V count = judge(0);
        for (std::size_t i = 1; i < 4; ++i)
            count += judge(i);
        if (c == 0)
            displayCount = firstLane(count);
        fast::store(V(2.5f) * count, &out[juryCount].values[c]);
        fast::store(gateLanes<V>(count >= V(1.0f)), &out[juryAny].values[c]);
        fast::store(gateLanes<V>(count >= V(2.0f)), &out[juryTwo].values[c]);
        fast::store(gateLanes<V>(count >= V(3.0f)), &out[juryThree].values[c]);
        fast::store(gateLanes<V>(count == V(4.0f)), &out[juryAll].values[c]);
        fast::store(gateLanes<V>(count == V(1.0f) || count == V(3.0f)), &out[juryOdd].values[c]);
    });
    clearLanesPast(out, juryCount, 6, n);
    x.engine.setDisplayValue(x.slotIndex, displayCount);
}

namespace
{
// EDGE LANTERN over the channel count that picked this form: every input at one channel when `single`
// (then no lane code is built in).
template <bool single>
void edgeLantern(ModuleContext& x, std::size_t count) noexcept
{
    // Bound once, where the byte and vector stores below cannot change them.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    EdgeLanternState& s = x.slot.state<EdgeLanternState>();
    const float t = std::clamp(x.parameter(0), 0.1f, 5.0f);
    const float pulse = lanternPulse(s, x.engine.sampleRate(), x.parameter(1));
    const std::size_t channels = single ? 1 : passedChannels(count);
    const std::uint32_t resets = highBits(in[lanternReset], channels, 1.0f);
    // Every input is read before the first store, as the count stores could overlap them as far as the types tell.
    std::array<std::size_t, 4> counts;
    std::array<std::uint32_t, 4> highs;
    for (std::size_t k = 0; k < 4; ++k)
    {
        counts[k] = single ? 1 : channelsOf(in, lanternInputA + k, lanternReset);
        highs[k] = highBits(in[lanternInputA + k], counts[k], t);
    }
    for (std::size_t k = 0; k < 4; ++k)
    {
        EdgeLanternLane& lane = s.lanes[k];
        const std::size_t n = single ? 1 : passedChannels(counts[k]);
        PolySignal& rise = out[lanternRiseA + k];
        PolySignal& fall = out[lanternFallA + k];
        PolySignal& change = out[lanternChangeA + k];
        rise.channelCount = fall.channelCount = change.channelCount = static_cast<std::uint8_t>(n);
        const std::uint32_t within = channelBits(n);
        const std::uint32_t high = highs[k];
        const std::uint32_t level = lane.level;
        // Channels without an edge or a running timer give 0 (the outputs hold) and keep their state.
        const std::uint32_t active = ((high ^ level) | lane.running) & within;
        lane.level = static_cast<std::uint16_t>((level & ~within) | high);
        if (active == 0)
            continue;
        const std::uint32_t rises = high & ~level;
        const std::uint32_t falls = level & ~high & within;
        std::uint32_t runs = 0;
        forPickedLanes<single>(n, [&](std::size_t c, auto tag) {
            using V = typename decltype(tag)::type;
            using L = fast::Lanes<V>;
            const auto inside = laneMask(within >> c, tag);
            const auto live = laneMask((within & ~resets) >> c, tag);
            const V riseBefore = fast::load(&lane.riseTimer[c], tag);
            const V fallBefore = fast::load(&lane.fallTimer[c], tag);
            const V riseTimer = L::select(laneMask(rises >> c, tag), V(pulse), riseBefore);
            const V fallTimer = L::select(laneMask(falls >> c, tag), V(pulse), fallBefore);
            const auto rising = riseTimer > V(0.0f) && live;
            const auto falling = fallTimer > V(0.0f) && live;
            fast::store(gateLanes<V>(rising), &rise.values[c]);
            fast::store(gateLanes<V>(falling), &fall.values[c]);
            fast::store(gateLanes<V>(rising || falling), &change.values[c]);
            // A running timer counts down; a reset or a finished one is 0; channels from n keep theirs.
            const V nextRise = L::select(inside, L::keep(rising, riseTimer - V(1.0f)), riseBefore);
            const V nextFall = L::select(inside, L::keep(falling, fallTimer - V(1.0f)), fallBefore);
            fast::store(nextRise, &lane.riseTimer[c]);
            fast::store(nextFall, &lane.fallTimer[c]);
            runs |= laneBits(nextRise != V(0.0f) || nextFall != V(0.0f)) << c;
        });
        lane.running = static_cast<std::uint16_t>((lane.running & ~laneGroupBits(n)) | runs);
    }
}

} // namespace

void processEdgeLantern(ModuleContext& x) noexcept
{
    processSingleOrLanes<edgeLantern<true>, edgeLantern<false>>(x, channelsOf(x.in, 0, 1, 2, 3, lanternReset));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
