// RHYTHM LATTICE and STATE RIVER. Lane work happens only on clock edges; the random draws come from
// the slot's xorshift32 state, one per lane per advancing edge.
#include "modules/sequencing/RhythmRiver.h"

#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
// Each name ending in A is the first of four consecutive ports, one per lane, so lane 2 reads its
// fill CV from input 5 and its rotation CV from input 9.
enum LatticeIn { latClock = 0, latReset = 1, latRun = 2, latFillCvA = 3, latRotateCvA = 7 };
enum LatticeOut { latGateA = 0, latCycleA = 4 };

enum RiverIn { riverData = 0, riverClock = 1, riverReset = 2 };
enum RiverParameter { riverThreshold = 0, riverLength = 1, riverDirection = 2, riverLoop = 3 };

constexpr std::uint64_t u64Max = ~std::uint64_t { 0 };

// Whether any lane's gate or cycle pulse runs, from the timers' bits together (a gate timer is +0 or
// whole samples above it).
bool anyTimer(const RhythmLatticeState& state) noexcept
{
    using Words = xsimd::batch<std::uint32_t, fast::QuadLanes::arch_type>;
    // The float timers are tested by raw bits, so they must be cleared to +0: a negative zero has
    // its sign bit set and would read as running.
    const Words gates = xsimd::bitwise_cast<Words>(fast::QuadLanes::load_unaligned(state.gateTimer.data()));
    return xsimd::any((gates | Words::load_unaligned(state.cycleTimer.data())) != Words(0u));
}

// A clock edge while running: each lane steps its pattern, starts its cycle pulse at the first step and
// its gate on a hit the chance lets through (out of line: edges are rare).
[[gnu::noinline]] void stepLanes(ModuleContext& x, RhythmLatticeState& state) noexcept
{
    const double rate = x.engine.sampleRate();
    // Until two edges have been timed, an eighth of a second stands in for the period: at 48000 Hz
    // that is 6000 samples, giving a 3000-sample gate.
    const double period = state.clockPeriod > 0.0 ? state.clockPeriod : rate / 8.0;
    const float gateLength = static_cast<float>(std::max(std::round(0.5 * period), 1.0));
    const std::uint32_t cycleLength = pulseSamples(rate, 0.001);
    std::uint32_t random = x.slot.randomState;
    for (std::size_t lane = 0; lane < 4; ++lane)
    {
        const std::size_t p = lane * 4;
        const int n = roundClamped(x.parameter(p), 1, 16);
        // The fill CV adds 1.6 hits per volt, so 10 V adds 16. The sum is limited to the step
        // count n, and k = 0 silences the lane's gate.
        const int k = roundClamped(x.parameter(p + 1) + x.input(latFillCvA + lane, 0) * 1.6f, 0, n);
        std::int64_t& step = state.step[lane];
        // The marker is tested first because its remainder would be negative. The modulo also
        // brings a step back in range when n shrinks: step 11 with n now 5 goes to 12 % 5 = 2.
        step = step == latticeNotStarted ? 0 : (step + 1) % n;
        if (step == 0)
            state.cycleTimer[lane] = cycleLength;
        // Drawn before the hit test, so pattern and chance settings never shift the random
        // sequence that the other lanes see.
        const std::uint32_t draw = nextRandom(random);
        if (k > 0)
        {
            const float rotation = x.parameter(p + 2) + x.input(latRotateCvA + lane, 0) * 1.5f;
            const auto rounded = static_cast<std::int64_t>(std::lround(rotation));
            // The second modulo makes negative rotations wrap upwards: -3 with n = 8 becomes 5.
            const std::int64_t rot = ((rounded % n) + n) % n;
            // Spreads k hits evenly over n steps: for n = 8, k = 3 and no rotation the products
            // modulo 8 are 0, 3, 6, 1, 4, 7, 2, 5, so steps 0, 3 and 6 hit.
            const bool hit = ((step + rot) * k) % n < k;
            const float chance = std::clamp(x.parameter(p + 3), 0.0f, 1.0f);
            // The low 24 bits give a value from 0 up to but not including 1, so a chance of 1
            // passes each hit and 0 passes none.
            if (hit && static_cast<float>(draw & 0xFFFFFFu) / 16777216.0f < chance)
                state.gateTimer[lane] = gateLength;
        }
    }
    x.slot.randomState = random;
}
} // namespace

void processRhythmLattice(ModuleContext& x) noexcept
{
    RhythmLatticeState& state = x.slot.state<RhythmLatticeState>();

    // Counting before the edge test makes edges 24 samples apart measure 24. The count holds at
    // its maximum instead of wrapping.
    if (state.clockSeen == 1 && state.samplesSinceClock < u64Max)
        ++state.samplesSinceClock;
    const bool stopped = x.in[latRun].connected == 1 && x.input(latRun, 0) < 1.0f;

    const float reset = x.input(latReset, 0);
    if (reset >= 1.0f && state.previousReset < 1.0f)
    {
        // Handled before the clock, so an edge on the same sample already plays step 0.
        state.step.fill(latticeNotStarted);
        state.gateTimer.fill(0.0f);
        state.cycleTimer.fill(0);
    }

    const float clock = x.input(latClock, 0);
    if (clock >= 1.0f && state.previousClock < 1.0f)
    {
        if (state.clockSeen == 1 && state.samplesSinceClock != 0)
            state.clockPeriod = static_cast<double>(state.samplesSinceClock);
        state.clockSeen = 1;
        state.samplesSinceClock = 0;
        // A stopped edge has still updated the period but leaves the steps alone, so playing
        // resumes where it paused with a current gate length.
        if (stopped)
        {
            state.gateTimer.fill(0.0f);
            state.cycleTimer.fill(0);
        }
        else
            stepLanes(x, state);
    }
    else if (stopped)
    {
        state.gateTimer.fill(0.0f);
        state.cycleTimer.fill(0);
    }

    if (anyTimer(state))
        for (std::size_t lane = 0; lane < 4; ++lane)
        {
            if (state.gateTimer[lane] > 0.0f)
            {
                // Written before the countdown, so a timer of N keeps the output high for N
                // samples, including the one with the edge.
                x.out[latGateA + lane].values[0] = 10.0f;
                state.gateTimer[lane] = std::max(state.gateTimer[lane] - 1.0f, 0.0f);
            }
            if (state.cycleTimer[lane] != 0)
            {
                x.out[latCycleA + lane].values[0] = 10.0f;
                --state.cycleTimer[lane];
            }
        }
    state.previousClock = clock;
    state.previousReset = reset;
    const std::int64_t stepA = state.step[0];
    x.engine.setDisplayValue(x.slotIndex, stepA == latticeNotStarted ? 0.0f : static_cast<float>(stepA + 1));
}

void processStateRiver(ModuleContext& x) noexcept
{
    StateRiverState& state = x.slot.state<StateRiverState>();
    const std::size_t n = channelsOf(x.in, riverData, riverClock, riverReset);
    setChannels(x.out, 0, 8, n);

    const float t = std::clamp(x.parameter(riverThreshold), 0.1f, 10.0f);
    const int length = roundClamped(x.parameter(riverLength), 1, 8);
    // For length 3 the mask is binary 111 and top is 100, the last stage.
    const std::uint32_t mask = (1u << length) - 1u;
    const std::uint32_t top = 1u << (length - 1);
    const bool forward = x.parameter(riverDirection) < 0.5f;
    const bool loop = x.parameter(riverLoop) >= 0.5f;

    for (std::size_t c = 0; c < n; ++c)
    {
        std::uint32_t& r = state.registers[c];
        const float clock = x.input(riverClock, c);
        // Reset acts on level: while high it holds the register at zero, and clock edges in that
        // time are lost because previousClock still follows below.
        if (x.input(riverReset, c) >= t)
        {
            r = 0;
        }
        else if (clock >= t && state.previousClock[c] < t)
        {
            const std::uint32_t d = x.input(riverData, c) >= t ? 1u : 0u;
            if (forward)
            {
                // With loop on, the stage about to drop out is XORed with the data: length 3,
                // register 100 and low data give 001, while high data inverts the returning bit to
                // 0.
                const std::uint32_t bit = d ^ ((loop && (r & top) != 0) ? 1u : 0u);
                r = ((r << 1) | bit) & mask;
            }
            else
            {
                const std::uint32_t bit = d ^ ((loop && (r & 1u) != 0) ? 1u : 0u);
                // Masking before the shift keeps stages beyond a just shortened length from
                // sliding back into the window.
                r = ((r & mask) >> 1) | (bit != 0 ? top : 0u);
            }
        }
        else
        {
            // A shorter length takes effect without waiting for a clock, and the cut stages stay
            // empty if the length grows again.
            r &= mask;
        }
        state.previousClock[c] = clock;
        for (int i = 0; i < length; ++i)
            if ((r >> i) & 1u)
                x.out[static_cast<std::size_t>(i)].values[c] = 10.0f;
    }
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
