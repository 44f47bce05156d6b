// CLOCKWORK and RATIO MESH. Edges are rising crossings of 1.0 V; counters wrap at their width.
#include "modules/logic/ClockDivision.h"

#include "engine/RackEngine.h"
#include "modules/utilities/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
enum ClockIn { inClock = 0, inReset = 1, inRun = 2, inRatioCvA = 3 };
enum MeshOut { meshLaneA = 0, meshLock = 4, meshCycle = 5 };
constexpr std::uint32_t u32Max = 0xFFFFFFFFu;

// CLOCKWORK's count offset, worked out again only when the phase knob changes.
std::uint32_t phaseOffset(ClockworkState& state, float knob) noexcept
{
    if (!sameBits(knob, state.phaseKnob)) [[unlikely]]
    {
        state.phaseKnob = knob;
        state.phase = static_cast<std::uint32_t>(roundClamped(knob, 0, 15));
    }
    return state.phase;
}
} // namespace

void processClockwork(ModuleContext& x) noexcept
{
    ClockworkState& state = x.slot.state<ClockworkState>();
    const std::size_t n = channelsOf(x.in, inClock, inReset, inRun);
    setChannels(x.out, 0, 4, n);
    const std::uint32_t phase = phaseOffset(state, x.parameter(0));
    const bool square = x.parameter(1) >= 0.5f;
    const bool runConnected = x.in[inRun].connected == 1;
    const double rate = x.engine.sampleRate();
    for (std::size_t c = 0; c < n; ++c)
    {
        ClockworkChannel& ch = state.channels[c];
        const bool running = !runConnected || x.input(inRun, c) >= 1.0f;
        if (risingEdge(x.input(inReset, c), ch.previousReset))
        {
            ch.counter = 0;
            ch.samplesSincePulse = 0;
        }
        const float clock = x.input(inClock, c);
        if (!running)
        {
            ch.previousClock = clock;
            continue;
        }
        if (clock >= 1.0f && ch.previousClock < 1.0f)
        {
            if (ch.samplesSincePulse != 0)
            {
                const auto estimate = static_cast<float>(60.0 * rate / static_cast<double>(ch.samplesSincePulse));
                ch.tempo = ch.tempo == 0.0f ? estimate : 0.8f * ch.tempo + 0.2f * estimate;
            }
            ++ch.counter;
            ch.samplesSincePulse = 0;
        }
        if (ch.samplesSincePulse < u32Max)
            ++ch.samplesSincePulse;
        ch.previousClock = clock;
        const std::uint32_t k = ch.counter + phase;
        for (std::uint32_t d = 1; d <= 4; ++d)
        {
            const bool high = square ? ((k >> (d - 1)) & 1u) == 0 : clock >= 1.0f && (k & ((1u << d) - 1u)) == 0;
            x.out[d - 1].values[c] = high ? 10.0f : 0.0f;
        }
    }
    x.engine.setDisplayValue(x.slotIndex, state.channels[0].tempo);
}

void processRatioMesh(ModuleContext& x) noexcept
{
    RatioMeshState& state = x.slot.state<RatioMeshState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5, 6);
    setChannels(x.out, 0, 6, n);
    const double rate = x.engine.sampleRate();
    const std::uint32_t cyclePulse = pulseSamples(rate, 0.001);
    const bool runConnected = x.in[inRun].connected == 1;
    for (std::size_t c = 0; c < n; ++c)
    {
        RatioMeshChannel& ch = state.channels[c];
        const bool running = !runConnected || x.input(inRun, c) >= 1.0f;
        const float clock = x.input(inClock, c);
        const float reset = x.input(inReset, c);
        if (reset >= 1.0f)
        {
            ch = RatioMeshChannel {};
            ch.previousClock = clock;
            ch.previousReset = reset;
            if (c == 0)
                x.engine.setDisplayValue(x.slotIndex, 0.0f);
            continue;
        }
        const bool edge = clock >= 1.0f && ch.previousClock < 1.0f;
        ch.previousClock = clock;
        ch.previousReset = reset;
        if (edge)
        {
            if (ch.clockSeen == 1 && ch.samplesSincePulse != 0)
            {
                ch.period = static_cast<float>(ch.samplesSincePulse);
                ch.locked = 1;
                ++ch.counter;
                if (ch.counter % 4 == 0)
                    ch.cycleTimer = cyclePulse;
            }
            else
            {
                ch.clockSeen = 1;
                ch.counter = 0;
            }
            ch.samplesSincePulse = 0;
        }
        const float p = std::max(ch.period, 1.0f);
        if (ch.locked == 1 && static_cast<float>(ch.samplesSincePulse) > 2.5f * p)
        {
            ch.clockSeen = 0;
            ch.locked = 0;
            ch.counter = 0;
            ch.cycleTimer = 0;
        }
        if (ch.locked == 1)
        {
            if (running)
            {
                const double beat = static_cast<double>(ch.counter)
                    + static_cast<double>(ch.samplesSincePulse) / static_cast<double>(p);
                for (std::size_t lane = 0; lane < 4; ++lane)
                {
                    const std::size_t base = lane * 3;
                    const int index = roundClamped(x.parameter(base) + x.input(inRatioCvA + lane, c), 0, 10);
                    double f = beat * static_cast<double>(ratioMeshRatios[static_cast<std::size_t>(index)])
                        + static_cast<double>(std::clamp(x.parameter(base + 1), 0.0f, 1.0f));
                    f -= std::floor(f);
                    const float width = std::clamp(x.parameter(base + 2), 0.01f, 0.99f);
                    x.out[meshLaneA + lane].values[c] = f < static_cast<double>(width) ? 10.0f : 0.0f;
                }
            }
            x.out[meshLock].values[c] = 10.0f;
        }
        if (ch.cycleTimer != 0)
        {
            x.out[meshCycle].values[c] = 10.0f;
            --ch.cycleTimer;
        }
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, ch.locked == 1 ? static_cast<float>(60.0 * rate / static_cast<double>(p)) : 0.0f);
        if (ch.samplesSincePulse < u32Max)
            ++ch.samplesSincePulse;
    }
}

} // namespace kelto::morva
