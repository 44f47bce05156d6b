// PULSE ORCHESTRA. Lane cycle y = beat position x rate + phase; cycles are evaluated (Euclidean hit,
// chance draw, random level) once, when a lane enters a new cycle.
#include "modules/sequencing/PulseOrchestra.h"

#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/sequencing/CycleFloor.h"

#include <algorithm>
#include <cmath>

#if MORVA_EIGHT_LANES
#endif

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum OrchestraIn { orcClock = 0, orcReset = 1, orcRun = 2 };
enum OrchestraParameter { pTempo = 0, pSwing = 1, pRateA = 2, pClockMode = 18, pHitsA = 19 };

constexpr std::array<double, 11> rates { 1.0 / 16.0, 1.0 / 8.0, 1.0 / 4.0, 1.0 / 2.0, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0, 16.0 };
constexpr std::uint64_t u64Max = ~std::uint64_t { 0 };
// Lane positions are capped before they become integer cycles: a huge host song position would
// otherwise overflow the cycle number.
constexpr double cycleCap = orchestraCycleCap;
constexpr float twoPiSingle = 6.2831854820251465f;

// The lanes' rate multiples and shapes rounded from their knobs, and their phases.
[[gnu::noinline]] void roundLaneKnobsAfresh(const float* knobs, PulseOrchestraState& s) noexcept
{
    for (std::size_t lane = 0; lane < 4; ++lane)
    {
        s.laneMultiple[lane] = rates[static_cast<std::size_t>(roundClamped(knobs[4 * lane], 0, 10))];
        s.lanePhase[lane] = static_cast<double>(knobs[4 * lane + 1]);
        s.laneShape[lane] = static_cast<std::uint8_t>(roundClamped(knobs[4 * lane + 2], 0, 4));
    }
}

// The lanes' rate multiples and shapes rounded again only when a lane knob changes.
void roundLaneKnobs(const ModuleContext& x, PulseOrchestraState& s) noexcept
{
    const float* const knobs = &x.slot.parameters[pRateA];
    if (!s.laneKnobs.keep(knobs))
        roundLaneKnobsAfresh(knobs, s);
}

// Each lane's place within its cycle (y less its floor), its floor, and a bit for each lane whose floor
// is not the cycle number it holds.
struct LanePlaces
{
    alignas(32) std::array<double, 4> fraction;
    alignas(32) std::array<double, 4> whole;
    unsigned moved;
};

LanePlaces placeLanes(const PulseOrchestraState& s) noexcept
{
    LanePlaces places;
#if MORVA_EIGHT_LANES
    using D = fast::DoubleLanes;
    const D scaled = D(s.position) * D::load_unaligned(s.laneMultiple.data());
    const D y = xsimd::min(D(cycleCap), scaled + D::load_unaligned(s.lanePhase.data()));
    const D whole = xsimd::floor(y);
    (y - whole).store_aligned(places.fraction.data());
    whole.store_aligned(places.whole.data());
    places.moved = 0;
    for (std::size_t lane = 0; lane < 4; ++lane)
        places.moved |= places.whole[lane] == s.laneCycle[lane] ? 0u : 1u << lane;
#else
    places.moved = 0;
    for (std::size_t lane = 0; lane < 4; ++lane)
    {
        const double y = std::min(s.position * s.laneMultiple[lane] + s.lanePhase[lane], cycleCap);
        places.whole[lane] = cycleFloor(y);
        places.fraction[lane] = y - places.whole[lane];
        places.moved |= places.whole[lane] == s.laneCycle[lane] ? 0u : 1u << lane;
    }
#endif
    return places;
}

// A lane whose floor moved off its cycle number enters that cycle: its Euclidean hit, chance draw and
// random level, out of line as most samples stay within their cycles. A floor that is not a 64-bit
// integer converts to the lowest one, the number held before the first cycle.
[[gnu::noinline]] void enterCycle(const ModuleContext& x, PulseOrchestraState& s, std::size_t lane, double whole,
                                  std::uint32_t& random) noexcept
{
    const auto cycle = static_cast<std::int64_t>(whole);
    if (cycle == static_cast<std::int64_t>(s.laneCycle[lane]))
        return;
    s.laneCycle[lane] = static_cast<double>(cycle);
    const long hits = std::lround(x.parameter(pHitsA + 2 * lane));
    const std::int64_t rotate = roundClamped(x.parameter(pHitsA + 2 * lane + 1), 0, 15);
    bool hit = false;
    if (hits > 15)
        hit = true;
    else if (hits >= 1)
    {
        // Non-negative modulo: a cycle may sit below 0 when the phase offset is negative.
        const std::int64_t product = ((cycle + rotate) % 16 + 16) % 16 * hits;
        hit = product % 16 < hits;
    }
    const float chance = std::clamp(x.parameter(pRateA + 4 * lane + 3), 0.0f, 1.0f);
    const std::uint32_t first = nextRandom(random);
    s.laneActive[lane] = hit && (chance == 1.0f || static_cast<float>(first & 0xFFFFFFu) / 16777216.0f < chance) ? 1 : 0;
    const std::uint32_t second = nextRandom(random);
    s.laneRandom[lane] = static_cast<float>(second & 0xFFFFFFu) / 16777216.0f;
}

// Whether the lanes run this sample, and the tempo shown.
struct OrchestraClock
{
    bool running;
    float display;
};

// The position from the clock input: a rising edge moves to the next whole beat, and between edges
// the position glides by the smoothed clock period.
[[gnu::noinline]] OrchestraClock followClock(const ModuleContext& x, PulseOrchestraState& s, bool stopped, float tempo) noexcept
{
    const float clock = x.input(orcClock, 0);
    if (!stopped && clock >= 1.0f && s.previousClock < 1.0f)
    {
        if (s.clockSeen == 1 && s.samplesSinceClock != 0)
        {
            const double samples = static_cast<double>(s.samplesSinceClock);
            s.clockPeriod = s.clockPeriod == 0.0 ? samples : 0.8 * s.clockPeriod + 0.2 * samples;
            s.clockStep = 1.0 / s.clockPeriod;
            s.position = std::floor(s.position) + 1.0;
        }
        else
        {
            s.position = 0.0;
        }
        s.clockSeen = 1;
        s.samplesSinceClock = 0;
    }
    s.previousClock = clock;
    if (!stopped && s.clockSeen == 1)
    {
        if (s.clockPeriod > 1.0)
            s.position += s.clockStep;
        if (s.samplesSinceClock < u64Max)
            ++s.samplesSinceClock;
    }
    return { !stopped, s.clockPeriod > 1.0 ? static_cast<float>(60.0 * x.engine.sampleRate() / s.clockPeriod) : tempo };
}

// The position from the host's song position.
[[gnu::noinline]] OrchestraClock followTransport(const ModuleContext& x, PulseOrchestraState& s, bool stopped) noexcept
{
    s.clockSeen = 0;
    s.clockPeriod = 0.0;
    s.previousClock = 0.0f;
    s.position = std::clamp(x.engine.songPosition(), 0.0, cycleCap);
    return { !stopped && x.engine.transportPlaying(), static_cast<float>(x.engine.tempo()) };
}
} // namespace

void processPulseOrchestra(ModuleContext& x) noexcept
{
    PulseOrchestraState& s = x.slot.state<PulseOrchestraState>();
    const float tempo = x.parameter(pTempo);

    const float reset = x.input(orcReset, 0);
    if (reset >= 1.0f && s.previousReset < 1.0f)
    {
        s.position = 0.0;
        s.clockSeen = 0;
        s.samplesSinceClock = 0;
        s.clockPeriod = 0.0;
        s.laneCycle.fill(orchestraNoCycle);
    }
    s.previousReset = reset;

    const bool stopped = x.in[orcRun].connected == 1 && x.input(orcRun, 0) < 1.0f;
    OrchestraClock clock { !stopped, tempo };
    if (x.in[orcClock].connected == 1)
        clock = followClock(x, s, stopped, tempo);
    else if (x.parameter(pClockMode) >= 0.5f && x.engine.transportPositionValid())
        clock = followTransport(x, s, stopped);
    else
    {
        s.clockSeen = 0;
        s.clockPeriod = 0.0;
        s.previousClock = 0.0f;
        if (!stopped)
            s.position += static_cast<double>(tempo) / 60.0 * static_cast<double>(x.engine.samplePeriod());
    }
    x.engine.setDisplayValue(x.slotIndex, clock.display);
    if (!clock.running)
        return;

    const double swing = std::clamp(x.parameter(pSwing), 0.0f, 0.75f);
    const double p = 0.5 + 0.25 * swing;
    roundLaneKnobs(x, s);
    const LanePlaces places = placeLanes(s);
    std::uint32_t random = x.slot.randomState;
    for (std::size_t lane = 0; lane < 4; ++lane)
    {
        if ((places.moved >> lane & 1u) != 0)
            enterCycle(x, s, lane, places.whole[lane], random);
        if (s.laneActive[lane] == 0)
            continue;
        const double f = places.fraction[lane];
        const double w = f < p ? 0.5 * f / p : 0.5 + 0.5 * (f - p) / (1.0 - p);
        float value = 0.0f;
        switch (s.laneShape[lane])
        {
            case 0: value = w < 0.5 ? 10.0f : 0.0f; break;
            case 1: value = static_cast<float>(10.0 * w); break;
            case 2: value = static_cast<float>(10.0 * (1.0 - std::fabs(2.0 * w - 1.0))); break;
            case 3: value = 5.0f - 5.0f * std::cos(twoPiSingle * static_cast<float>(w)); break;
            default: value = 10.0f * s.laneRandom[lane]; break;
        }
        x.out[lane].values[0] = value;
    }
    x.slot.randomState = random;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
