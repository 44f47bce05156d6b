// UNDERTONE ARRAY: a Schmitt trigger per channel whose rising crossings are counted into the /2../5
// squares. A single channel runs plainly; several run a lane group at a time, with the crossings and
// resets (a few lanes now and then) handled channel by channel.
#include "modules/shapers/WaveShapers.h"

#include "dsp/CountLanes.h"
#include "dsp/OscillatorLanes.h"
#include "dsp/OscillatorMath.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/mixers/ChannelOutputs.h"
#include "modules/shared/ChannelLoads.h"

#include <limits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum UndertoneIn { underSignal = 0, underReset, underThresholdCv };
enum UndertoneOut { underDivide2 = 0, underMix = 4, underEdge = 5 };

constexpr float thresholdLimit = 10.0f; // volts either way
constexpr float mixLimit = 10.0f;
constexpr float edgeVolts = 10.0f;
constexpr float set = 1.0f; // a flag's value when it holds

// The knobs as one sample reads them, and the edge pulse's length.
struct UndertoneSetup
{
    float threshold;
    float halfHysteresis;
    float dry;
    std::array<float, 4> weights;
    float weightSum;
    bool mixing; // a weight sum to divide by
    float mixLevel;
    std::uint32_t pulseLength;
};

UndertoneSetup undertoneSetup(const ModuleContext& x) noexcept
{
    UndertoneSetup u;
    u.threshold = x.parameter(0);
    u.halfHysteresis = 0.5f * fast::clampLanes(x.parameter(1), 0.01f, 2.0f);
    u.dry = fast::clampLanes(x.parameter(6), 0.0f, 1.0f);
    for (std::size_t k = 0; k < 4; ++k)
        u.weights[k] = fast::clampLanes(x.parameter(2 + k), 0.0f, 1.0f);
    u.weightSum = u.dry + u.weights[0] + u.weights[1] + u.weights[2] + u.weights[3];
    u.mixing = u.weightSum > 0.0001f;
    u.mixLevel = fast::clampLanes(x.parameter(7), 0.0f, 1.0f);
    u.pulseLength = static_cast<std::uint32_t>(x.engine.derivedConstants().pulse1ms);
    return u;
}

// A reset disarms channel c: no count, period or pulse.
void resetChannel(UndertoneArrayState& s, std::size_t c) noexcept
{
    s.armed[c] = 0.0f;
    s.crossings[c] = 0;
    s.sinceCrossing[c] = 0;
    s.period[c] = 0.0f;
    s.pulse[c] = 0;
    for (auto& square : s.divided)
        square[c] = 0.0f;
}

// A rising crossing of channel c closes the interval since the last one (a 480-sample cycle measures
// 480), counts and starts the edge pulse.
void countCrossing(UndertoneArrayState& s, std::size_t c, std::uint32_t pulseLength) noexcept
{
    if (s.armed[c] != 0.0f && s.sinceCrossing[c] != 0)
        s.period[c] = static_cast<float>(static_cast<double>(s.sinceCrossing[c]) + 1.0);
    s.sinceCrossing[c] = 0;
    s.armed[c] = set;
    ++s.crossings[c];
    s.pulse[c] = pulseLength;
    const std::array<float, 4> squares = undertoneDividers(s.crossings[c]);
    for (std::size_t k = 0; k < 4; ++k)
        s.divided[k][c] = squares[k];
}

void showPeriod(const ModuleContext& x, const UndertoneArrayState& s) noexcept
{
    const float period = s.period[0];
    x.engine.setDisplayValue(x.slotIndex,
                             period > 0.0f ? static_cast<float>(x.engine.sampleRate() / static_cast<double>(period)) : 0.0f);
}

// The mix of the dry signal and the squares, before its level.
template <typename V>
V undertoneMix(const UndertoneSetup& u, const V& in, const std::array<V, 4>& squares) noexcept
{
    if (!u.mixing)
        return V(0.0f);
    return fast::divideLanes(V(u.dry) * in + V(u.weights[0]) * squares[0] + V(u.weights[1]) * squares[1] + V(u.weights[2]) * squares[2]
                                 + V(u.weights[3]) * squares[3],
                             V(u.weightSum));
}

void undertoneAlone(ModuleContext& x, UndertoneArrayState& s, const UndertoneSetup& u) noexcept
{
    const float in = x.input(underSignal, 0);
    const bool reset = risingEdge(x.input(underReset, 0), s.previousReset[0]);
    if (reset)
    {
        s.high[0] = 0.0f;
        resetChannel(s, 0);
    }
    const float threshold = fast::clampLanes(u.threshold + x.input(underThresholdCv, 0), -thresholdLimit, thresholdLimit);
    if (s.high[0] == 0.0f && in >= threshold + u.halfHysteresis)
    {
        s.high[0] = set;
        if (!reset)
            countCrossing(s, 0, u.pulseLength);
    }
    else
    {
        if (s.high[0] != 0.0f && in <= threshold - u.halfHysteresis)
            s.high[0] = 0.0f;
        if (s.armed[0] != 0.0f && s.sinceCrossing[0] < std::numeric_limits<std::uint32_t>::max())
            ++s.sinceCrossing[0];
    }
    std::array<float, 4> squares;
    for (std::size_t k = 0; k < 4; ++k)
    {
        squares[k] = s.divided[k][0];
        x.out[underDivide2 + k].values[0] = squares[k];
    }
    x.out[underMix].values[0] = fast::clampFiniteLanes(u.mixLevel * undertoneMix(u, in, squares), mixLimit);
    x.out[underEdge].values[0] = s.pulse[0] > 0 ? edgeVolts : 0.0f;
    if (s.pulse[0] > 0)
        --s.pulse[0];
}

using V = fast::FloatLanes;

// One lane group from c of a count n: the Schmitt states in lanes, then the events of the lanes that
// have one, then the counts and the outputs in lanes. Channels from n keep their state.
void undertoneGroup(ModuleContext& x, UndertoneArrayState& s, const UndertoneSetup& u, std::size_t c, std::size_t n) noexcept
{
    const fast::LaneTag<V> tag;
    const PortSignals& in = x.in;
    const V signal = fast::loadInput(in, underSignal, c, tag);
    const V resetIn = fast::loadInput(in, underReset, c, tag);
    const V previousReset = fast::loadLanes(&s.previousReset[c]);
    fast::storeLanes(fast::withinChannels(resetIn, previousReset, c, n), &s.previousReset[c]);
    const fast::LaneMask within = fast::channelsBelow(c, n);
    const fast::LaneMask reset = (resetIn >= V(1.0f)) & (previousReset < V(1.0f)) & within;

    const V threshold = fast::clampLanes(V(u.threshold) + fast::loadInput(in, underThresholdCv, c, tag), -thresholdLimit,
                                        thresholdLimit);
    const V oldHigh = fast::loadLanes(&s.high[c]);
    const fast::LaneMask high = (oldHigh != V(0.0f)) & ~reset;
    const fast::LaneMask up = ~high & (signal >= threshold + V(u.halfHysteresis)) & within;
    const fast::LaneMask down = high & (signal <= threshold - V(u.halfHysteresis));
    fast::storeLanes(fast::withinChannels(fast::Lanes<V>::keep(up | (high & ~down), V(set)), oldHigh, c, n), &s.high[c]);
    if (xsimd::any(reset | up))
    {
        fast::forEachLane(laneBits(reset), c, [&](std::size_t channel) { resetChannel(s, channel); });
        fast::forEachLane(laneBits(up & ~reset), c,
                          [&](std::size_t channel) { countCrossing(s, channel, u.pulseLength); });
    }

    // The armed lanes without a crossing count a sample.
    fast::countSample(s.sinceCrossing.data(), c, (fast::loadLanes(&s.armed[c]) != V(0.0f)) & ~up & within);

    std::array<V, 4> squares;
    for (std::size_t k = 0; k < 4; ++k)
    {
        squares[k] = fast::loadLanes(&s.divided[k][c]);
        storeWithinCount(squares[k], &x.out[underDivide2 + k].values[c], c, n);
    }
    storeWithinCount(fast::clampFiniteLanes(V(u.mixLevel) * undertoneMix(u, signal, squares), mixLimit), &x.out[underMix].values[c],
                     c, n);
    storeWithinCount(fast::countdownGate(s.pulse.data(), c, n, edgeVolts), &x.out[underEdge].values[c], c, n);
}

// The lane groups out of line: a single channel keeps its frame small. Flattened: the profile of the
// played racks, which seldom reach it, would leave its helpers out of line.
[[gnu::noinline, gnu::flatten]] void undertoneGroups(ModuleContext& x, UndertoneArrayState& s, const UndertoneSetup& u,
                                                     std::size_t n) noexcept
{
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        undertoneGroup(x, s, u, c, n);
}
} // namespace

std::array<float, 4> undertoneDividers(std::uint32_t e) noexcept
{
    return { e % 2 == 0 ? 5.0f : -5.0f, e % 3 <= 1 ? 5.0f : -5.0f, e % 4 <= 1 ? 5.0f : -5.0f, e % 5 <= 2 ? 5.0f : -5.0f };
}

// Flattened as the lane groups are.
[[gnu::flatten]] void processUndertoneArray(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, underSignal, underReset, underThresholdCv);
    setChannels(x.out, underDivide2, 6, n);
    auto& s = x.slot.state<UndertoneArrayState>();
    const UndertoneSetup u = undertoneSetup(x);
    if (n == 1)
        undertoneAlone(x, s, u);
    else
        undertoneGroups(x, s, u, n);
    showPeriod(x, s);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
