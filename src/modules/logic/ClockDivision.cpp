// CLOCKWORK (RATIO MESH is in RatioMesh.cpp). Edges are rising crossings of 1.0 V; counters wrap at
// their width.
#include "modules/logic/ClockDivision.h"

#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
// Counts clock edges per channel and derives four outputs, dividing by 2, 4, 8 and 16, from the
// low bits of the count plus the phase offset. Reset is handled first, then run, then the edge,
// tempo and outputs; previous input values and counts persist between samples.
enum ClockIn { inClock = 0, inReset = 1, inRun = 2 };
constexpr std::uint32_t u32Max = 0xFFFFFFFFu;

// CLOCKWORK's count offset, worked out again only when the phase knob changes.
std::uint32_t phaseOffset(ClockworkState& state, float knob) noexcept
{
    // The cleared knob and offset already agree, so no first-time flag is needed.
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
            // Tracking the clock while stopped keeps a level already high from counting as an edge
            // on restart.
            ch.previousClock = clock;
            continue;
        }
        if (clock >= 1.0f && ch.previousClock < 1.0f)
        {
            if (ch.samplesSincePulse != 0)
            {
                // 24000 samples at 48 kHz give 120 BPM; a later 130 moves the average to 122.
                const auto estimate = static_cast<float>(60.0 * rate / static_cast<double>(ch.samplesSincePulse));
                ch.tempo = ch.tempo == 0.0f ? estimate : 0.8f * ch.tempo + 0.2f * estimate;
            }
            ++ch.counter;
            ch.samplesSincePulse = 0;
        }
        // Stops at the maximum, as wrapping to 0 would read as no earlier pulse.
        if (ch.samplesSincePulse < u32Max)
            ++ch.samplesSincePulse;
        ch.previousClock = clock;
        const std::uint32_t k = ch.counter + phase;
        for (std::uint32_t d = 1; d <= 4; ++d)
        {
            // For d = 2, pulses pass at k = 4 and 8, while the square is high for k = 4, 5 and low
            // for 6, 7.
            const bool high = square ? ((k >> (d - 1)) & 1u) == 0 : clock >= 1.0f && (k & ((1u << d) - 1u)) == 0;
            x.out[d - 1].values[c] = high ? 10.0f : 0.0f;
        }
    }
    x.engine.setDisplayValue(x.slotIndex, state.channels[0].tempo);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
