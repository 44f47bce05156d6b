// RATIO MESH: four lanes phase-locked to a clock's measured period. A single channel runs plainly;
// several run a lane group at a time, with the clock pulses, resets, time-outs and the locked
// channels' phases (a few lanes now and then, or those the clock keeps locked) channel by channel.
#include "modules/logic/ClockDivision.h"

#include "dsp/CountLanes.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/mixers/ChannelOutputs.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum MeshIn { meshClock = 0, meshReset = 1, meshRun = 2, meshRatioCvA = 3 };
enum MeshOut { meshLaneA = 0, meshLock = 4, meshCycle = 5 };

constexpr float high = 10.0f;       // volts of a gate output
constexpr float edgeVolts = 1.0f;   // where a clock, reset or run input counts as high
constexpr float timeOut = 2.5f;     // periods without a pulse that end the lock
constexpr float set = 1.0f;         // a flag's value when it holds
constexpr std::uint32_t u32Max = 0xFFFFFFFFu;

// What every channel reads: the knobs, the cycle pulse's length and whether the run input is patched.
struct MeshSetup
{
    const float* knobs;
    std::uint32_t cyclePulse;
    bool runConnected;
};

// The lanes' knobs, read when a channel is locked and running: ratio knob, offset and width (cycles).
struct LaneKnobs
{
    std::array<float, 4> ratios;
    std::array<double, 4> offsets;
    std::array<double, 4> widths;
};

LaneKnobs laneKnobs(const float* knobs) noexcept
{
    LaneKnobs k;
    for (std::size_t lane = 0; lane < 4; ++lane)
    {
        const std::size_t base = lane * 3;
        k.ratios[lane] = knobs[base];
        k.offsets[lane] = static_cast<double>(std::clamp(knobs[base + 1], 0.0f, 1.0f));
        k.widths[lane] = static_cast<double>(std::clamp(knobs[base + 2], 0.01f, 0.99f));
    }
    return k;
}

// A reset clears channel c but its clock's last value.
void resetChannel(RatioMeshState& s, std::size_t c) noexcept
{
    s.clockSeen[c] = 0.0f;
    s.locked[c] = 0.0f;
    s.counter[c] = 0;
    s.samplesSincePulse[c] = 0;
    s.period[c] = 0.0f;
    s.cycleTimer[c] = 0;
}

// A clock pulse of channel c: the second and later measure the period and lock; every fourth pulse
// counted starts the cycle pulse.
void clockPulse(RatioMeshState& s, std::size_t c, std::uint32_t cyclePulse) noexcept
{
    if (s.clockSeen[c] != 0.0f && s.samplesSincePulse[c] != 0)
    {
        s.period[c] = static_cast<float>(s.samplesSincePulse[c]);
        s.locked[c] = set;
        ++s.counter[c];
        if (s.counter[c] % 4 == 0)
            s.cycleTimer[c] = cyclePulse;
    }
    else
    {
        s.clockSeen[c] = set;
        s.counter[c] = 0;
    }
    s.samplesSincePulse[c] = 0;
}

// The measured period, at least one sample.
float meshPeriod(const RatioMeshState& s, std::size_t c) noexcept
{
    return std::max(s.period[c], 1.0f);
}

// A lock that has waited too long for a pulse ends.
void unlock(RatioMeshState& s, std::size_t c) noexcept
{
    s.clockSeen[c] = 0.0f;
    s.locked[c] = 0.0f;
    s.counter[c] = 0;
    s.cycleTimer[c] = 0;
}

bool timedOut(const RatioMeshState& s, std::size_t c) noexcept
{
    return s.locked[c] != 0.0f && static_cast<float>(s.samplesSincePulse[c]) > timeOut * meshPeriod(s, c);
}

// The four lanes of locked channel c: high through the first part of each cycle at its ratio.
void lanePhases(const PortSignals& in, PortSignals& out, const RatioMeshState& s, const LaneKnobs& k, std::size_t c) noexcept
{
    const double beat = static_cast<double>(s.counter[c])
        + static_cast<double>(s.samplesSincePulse[c]) / static_cast<double>(meshPeriod(s, c));
    for (std::size_t lane = 0; lane < 4; ++lane)
    {
        const int index = roundClamped(k.ratios[lane] + readChannel(in[meshRatioCvA + lane], c), 0, 10);
        double f = beat * static_cast<double>(ratioMeshRatios[static_cast<std::size_t>(index)]) + k.offsets[lane];
        f -= std::floor(f);
        out[meshLaneA + lane].values[c] = f < k.widths[lane] ? high : 0.0f;
    }
}

void meshAlone(const PortSignals& in, PortSignals& out, RatioMeshState& s, const MeshSetup& m) noexcept
{
    const bool running = !m.runConnected || readChannel(in[meshRun], 0) >= edgeVolts;
    const float clock = readChannel(in[meshClock], 0);
    const bool edge = clock >= edgeVolts && s.previousClock[0] < edgeVolts;
    s.previousClock[0] = clock;
    if (readChannel(in[meshReset], 0) >= edgeVolts)
    {
        resetChannel(s, 0);
        return;
    }
    if (edge)
        clockPulse(s, 0, m.cyclePulse);
    if (timedOut(s, 0))
        unlock(s, 0);
    if (s.locked[0] != 0.0f)
    {
        if (running)
            lanePhases(in, out, s, laneKnobs(m.knobs), 0);
        out[meshLock].values[0] = high;
    }
    if (s.cycleTimer[0] != 0)
    {
        out[meshCycle].values[0] = high;
        --s.cycleTimer[0];
    }
    if (s.samplesSincePulse[0] < u32Max)
        ++s.samplesSincePulse[0];
}

using V = fast::FloatLanes;

// One lane group from c of a count n; channels from n keep their state.
void meshGroup(const PortSignals& in, PortSignals& out, RatioMeshState& s, const MeshSetup& m, std::size_t c,
               std::size_t n) noexcept
{
    const fast::LaneTag<V> tag;
    const fast::LaneMask within = fast::channelsBelow(c, n);
    const V clock = fast::loadInput(in, meshClock, c, tag);
    const V previousClock = fast::loadLanes(&s.previousClock[c]);
    fast::storeLanes(fast::withinChannels(clock, previousClock, c, n), &s.previousClock[c]);
    const fast::LaneMask reset = (fast::loadInput(in, meshReset, c, tag) >= V(edgeVolts)) & within;
    const fast::LaneMask edge = (clock >= V(edgeVolts)) & (previousClock < V(edgeVolts)) & ~reset & within;
    if (xsimd::any(reset | edge))
    {
        fast::forEachLane(laneBits(reset), c, [&](std::size_t channel) { resetChannel(s, channel); });
        fast::forEachLane(laneBits(edge), c, [&](std::size_t channel) { clockPulse(s, channel, m.cyclePulse); });
    }
    const fast::CountLanes since = fast::loadCounts(&s.samplesSincePulse[c]);
    fast::LaneMask locked = (fast::loadLanes(&s.locked[c]) != V(0.0f)) & within;
    const V period = fast::maxLanes(fast::loadLanes(&s.period[c]), V(1.0f));
    if (const fast::LaneMask late = locked & (fast::countsAsFloat(since) > V(timeOut) * period); xsimd::any(late))
    {
        fast::forEachLane(laneBits(late), c, [&](std::size_t channel) { unlock(s, channel); });
        locked = locked & ~late;
    }
    const fast::LaneMask running = m.runConnected ? fast::loadInput(in, meshRun, c, tag) >= V(edgeVolts) : within;
    if (const std::uint32_t phasing = laneBits(locked & running); phasing != 0)
    {
        const LaneKnobs k = laneKnobs(m.knobs);
        fast::forEachLane(phasing, c, [&](std::size_t channel) { lanePhases(in, out, s, k, channel); });
    }
    storeWithinCount(fast::Lanes<V>::keep(locked, V(high)), &out[meshLock].values[c], c, n);
    storeWithinCount(fast::countdownGate(s.cycleTimer.data(), c, n, high), &out[meshCycle].values[c], c, n);
    // A sample more since the last pulse; not on a reset.
    fast::countSample(s.samplesSincePulse.data(), c, within & ~reset);
}

// The lane groups out of line: a single channel keeps its frame small. Flattened: the profile of the
// played racks, which seldom reach it, would leave its helpers out of line.
[[gnu::noinline, gnu::flatten]] void meshGroups(const PortSignals& in, PortSignals& out, RatioMeshState& s, const MeshSetup& m,
                                  std::size_t n) noexcept
{
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        meshGroup(in, out, s, m, c, n);
}
} // namespace

// Flattened as the lane groups are.
[[gnu::flatten]] void processRatioMesh(ModuleContext& x) noexcept
{
    RatioMeshState& s = x.slot.state<RatioMeshState>();
    const std::size_t n = channelsOf(x.in, meshClock, meshReset, meshRun, meshRatioCvA, meshRatioCvA + 1,
                                     meshRatioCvA + 2, meshRatioCvA + 3);
    setChannels(x.out, meshLaneA, 6, n);
    const MeshSetup m { x.slot.parameters.data(), static_cast<std::uint32_t>(x.engine.derivedConstants().pulse1ms),
                        x.in[meshRun].connected == 1 };
    if (n == 1)
        meshAlone(x.in, x.out, s, m);
    else
        meshGroups(x.in, x.out, s, m, n);
    const double rate = x.engine.sampleRate();
    x.engine.setDisplayValue(x.slotIndex,
                             s.locked[0] != 0.0f ? static_cast<float>(60.0 * rate / static_cast<double>(meshPeriod(s, 0))) : 0.0f);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
