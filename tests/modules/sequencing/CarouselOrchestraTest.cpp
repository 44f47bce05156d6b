// VOLTAGE CAROUSEL window, orders, reset modes, address, gates and CV; PULSE ORCHESTRA beat sources,
// Euclidean thinning, swing, shapes and the host song position.
#include "modules/logic/UtilityRig.h"
#include "modules/sequencing/CycleFloor.h"
#include "modules/sequencing/VoltageCarousel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelto::morva
{
namespace
{

// Feeds voltages into two modules and one floor helper and compares the results with hand-computed
// steps, sample counts and levels. Each fixture puts its module at id 10 behind numbered sources;
// a test sets parameters, ticks or holds a source, renders samples, then reads ports, the display
// or the carousel's reading. Module state carries over between statements, so an expectation often
// depends on the position or clock period left by the lines before it.
enum CarouselOut { cvOut = 0, gateOut = 1, triggerOut = 2, clockOut = 3, endOut = 4 };
enum CarouselParameter { pLength = 1, pDirection = 2, pGateWidth = 3, pRange = 5, pBipolar = 6, pRun = 7, pStep1 = 8,
                         pGate1 = 16, pResetMode = 24, pFirst = 25 };

class Carousel : public test::UtilityRig
{
protected:
    void SetUp() override
    {
        source(1); // clock
        source(2); // reset
        source(3); // address
        source(4); // rate CV
        rack.add(10, ModuleType::voltageCarousel);
        patch(1, 0, 10, 0);
        patch(2, 0, 10, 1);
    }
    struct Tick { int step; bool end; };
    // `count` clock ticks 100 samples apart: the displayed step (1-based) and END at each tick.
    std::vector<Tick> play(int count)
    {
        std::vector<Tick> out;
        for (int i = 0; i < count; ++i)
        {
            tick(1);
            out.push_back({ static_cast<int>(display(10)), high(10, endOut) });
            step(99);
        }
        return out;
    }
    std::vector<int> steps(int count)
    {
        std::vector<int> out;
        for (const Tick& t : play(count))
            out.push_back(t.step);
        return out;
    }
    const CarouselReading& reading()
    {
        return engine.slot(engine.findModuleSlot(10)).state<VoltageCarouselState>().reading;
    }
};

// Lane cycles: the floor of a position gives std::floor's bits on both sides of 0, at the cap and past it.
TEST(CycleFloor, GivesTheLibraryFloorBitForBit)
{
    // 4503599627370495.5 is 2^52 - 0.5, the largest double that still has a fraction. The literals
    // for 2^53 + 1 and 2^62 - 1 round to 2^53 and 2^62. The nextafter value is the negative number
    // closest to 0 and must floor to -1, where truncation would give 0.
    const double cases[] = { 0.0, -0.0, 0.25, 0.999999, 1.0, 3.5, -0.25, -1.0, -1.5, -2.0, 4503599627370495.5,
                             -4503599627370495.5, 9007199254740993.0, 4611686018427387903.0, 4611686018427387904.0,
                             -4611686018427387904.0, 1e300, -1e300, std::nextafter(0.0, -1.0),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    for (const double y : cases)
    {
        const double expected = std::floor(y);
        const double got = cycleFloor(y);
        // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
        EXPECT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << y;
    }
    EXPECT_TRUE(std::isnan(cycleFloor(std::nan(""))));
}

// First step 3 and length 4 make a window of steps 3 to 6. The carousel starts on 3, so the first
// tick already moves to 4; the fourth wraps from 6 to 3 and END rises on that arrival. With length
// 1 each tick is a wrap, so END comes every time.
TEST_F(Carousel, ForwardWindowWrapsAndRaisesEnd)
{
    rack.setParameter(10, pFirst, 3.0f);
    rack.setParameter(10, pLength, 4.0f);
    const auto ticks = play(6);
    const int expected[] = { 4, 5, 6, 3, 4, 5 };
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(ticks[i].step, expected[i]) << i;
        EXPECT_EQ(ticks[i].end, expected[i] == 3) << i;
    }
    rack.setParameter(10, pLength, 1.0f);
    step(); // the shrunk window repositions without a step event
    for (const Tick& t : play(3))
    {
        EXPECT_EQ(t.step, 3);
        EXPECT_TRUE(t.end);
    }
}

TEST_F(Carousel, OrdersReversePendulumAndRandom)
{
    rack.setParameter(10, pLength, 4.0f);
    rack.setParameter(10, pDirection, 1.0f);
    EXPECT_EQ(steps(5), (std::vector<int> { 4, 3, 2, 1, 4 }));

    rack.setParameter(10, pDirection, 2.0f);
    tick(2);
    step();
    const auto pendulum = play(8);
    // The pendulum plays each end once. END comes on the first tick after a turn, not at the turn:
    // at index 3, going down from 4, and at index 6, going up from 1.
    const int positions[] = { 2, 3, 4, 3, 2, 1, 2, 3 };
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(pendulum[i].step, positions[i]) << i;
        EXPECT_EQ(pendulum[i].end, i == 3 || i == 6) << i;
    }

    rack.setParameter(10, pLength, 5.0f);
    rack.setParameter(10, pDirection, 3.0f);
    // Runs the module's random sequence in parallel. The draws line up only if the module's
    // generator stands at its seed when the random order begins; each tick takes one draw.
    std::uint32_t x = test::seedFor(10);
    for (const Tick& t : play(40))
    {
        const int position = static_cast<int>(test::xorshift(x) % 5u);
        EXPECT_EQ(t.step, position + 1);
        EXPECT_EQ(t.end, position == 0);
    }
}

// The window position is the absolute step minus the first step. Absolute index 2, shown as 3,
// becomes position 1 once the window starts at index 1, so the step stays and the next tick gives
// 4. A length of 2 leaves positions 0 and 1, so position 2 falls back to 0, shown as step 2.
TEST_F(Carousel, MovingTheWindowKeepsTheAbsoluteStep)
{
    EXPECT_EQ(steps(2), (std::vector<int> { 2, 3 }));
    rack.setParameter(10, pFirst, 2.0f);
    step();
    EXPECT_FLOAT_EQ(display(10), 3.0f);
    EXPECT_EQ(reading().windowPosition, 1);
    EXPECT_EQ(reading().firstStep, 1);

    EXPECT_EQ(steps(1), (std::vector<int> { 4 }));

    rack.setParameter(10, pLength, 2.0f); // position 2 is outside a window of 2
    step();
    EXPECT_FLOAT_EQ(display(10), 2.0f);
    EXPECT_FALSE(high(10, triggerOut)) << "no step event without a tick";
    EXPECT_EQ(steps(1), (std::vector<int> { 3 }));
}

// An immediate reset moves to step 1 without playing it, so the next clock goes on to step 2. In
// the deferred mode a reset only sets resetPending, and the next clock lands on step 1 and plays
// it instead of advancing.
TEST_F(Carousel, ResetImmediateOrOnTheNextClock)
{
    steps(3);
    EXPECT_FLOAT_EQ(display(10), 4.0f);
    tick(2);
    EXPECT_FLOAT_EQ(display(10), 1.0f) << "immediate reset";
    EXPECT_FALSE(high(10, triggerOut));
    EXPECT_EQ(steps(1), (std::vector<int> { 2 })) << "the next clock advances to the second step";

    rack.setParameter(10, pResetMode, 1.0f);
    steps(2);
    tick(2);
    EXPECT_FLOAT_EQ(display(10), 4.0f);
    EXPECT_TRUE(reading().resetPending);
    tick(1);
    EXPECT_FLOAT_EQ(display(10), 1.0f) << "the next clock plays the first step";
    EXPECT_TRUE(high(10, gateOut));
    EXPECT_FALSE(reading().resetPending);
    step();

    // Preparing the engine drops a pending reset; the position survives.
    steps(2);
    tick(2);
    EXPECT_TRUE(reading().resetPending);
    engine.prepare(48000.0);
    step();
    EXPECT_FALSE(reading().resetPending);
    EXPECT_FLOAT_EQ(display(10), 3.0f);
    EXPECT_EQ(steps(1), (std::vector<int> { 4 }));
}

// Eight steps share 10 V, so each covers 1.25 V: 3.3 V is 2.64 steps up, index 2, shown as 3. No
// clock ticks here; a change of the addressed step is itself the step event.
TEST_F(Carousel, AddressPicksTheStepAndPlaysEachNewOne)
{
    patch(3, 0, 10, 3);
    rack.setParameter(10, pDirection, 4.0f);
    set(3, 3.3f);
    step();
    EXPECT_FLOAT_EQ(display(10), 3.0f);
    EXPECT_TRUE(high(10, triggerOut)) << "a move while running is a step event";
    EXPECT_FALSE(high(10, endOut));
    step(100);
    EXPECT_FALSE(high(10, triggerOut));
    int events = 0;
    // Raises the address by 0.125 V a time, ten values per step. The 60 samples after each reading
    // outlast the 48-sample trigger, so no pulse is counted twice.
    for (int v = 0; v < 80; ++v)
    {
        set(3, static_cast<float>(v) * 0.125f);
        step();
        events += high(10, triggerOut) && value(10, triggerOut) == 10.0f ? 1 : 0;
        step(60);
    }
    EXPECT_EQ(events, 8) << "back to step 1, then seven new steps";
}

TEST_F(Carousel, GatesTriggersAndTheInternalClock)
{
    rack.setParameter(10, static_cast<std::uint8_t>(pGate1 + 1), 0.0f); // step 2 gate off
    tick(1);
    EXPECT_FLOAT_EQ(display(10), 2.0f);
    EXPECT_FALSE(high(10, gateOut));
    EXPECT_EQ(highCount(trace(10, triggerOut, 99)) + 1, 48) << "trigger still pulses";

    // A measured external clock sets the gate length: 100-sample period, width 0.5.
    tick(1);
    step(99);
    EXPECT_TRUE(reading().clockPeriodValid);
    EXPECT_NEAR(reading().runningTempo, 60.0f * 48000.0f / 100.0f, 0.01f);
    tick(1);
    EXPECT_EQ(highCount(trace(10, gateOut, 99)) + 1, 50);
    EXPECT_NEAR(reading().gateLength, 50.0f * 1000.0f / 48000.0f, 1e-4f);
    EXPECT_TRUE(reading().stepped);
    EXPECT_TRUE(reading().lastStepGated);

    // Internal clock: 120 BPM, width 0.5 at 48 kHz gives 12,000-sample gates.
    rack.disconnect(1);
    // The first internal edge comes a full step after the cable is removed. Edges fall near
    // 24,000, 48,000 and 72,000 samples, and the last gate ends near 84,000, just inside the
    // trace.
    std::vector<float> gate = trace(10, gateOut, 24000 * 3 + 12100);
    EXPECT_EQ(risingEdges(gate), 3);
    EXPECT_NEAR(highCount(gate), 3 * 12000, 3);
    EXPECT_NEAR(reading().runningTempo, 120.0f, 1e-3f);

    patch(4, 0, 10, 7);
    set(4, 1.0f);
    step();
    EXPECT_NEAR(reading().tempo, 240.0f, 1e-3f);
    gate = trace(10, gateOut, 24000 * 2);
    EXPECT_NEAR(risingEdges(gate), 4, 1);
    EXPECT_NEAR(static_cast<double>(highCount(gate)) / risingEdges(gate), 6000.0, 600.0);
}

// Full scale is 1, 2, 4 or 8 V for range 0 to 3. Bipolar maps the knob to (2 * knob - 1) times
// full scale: 0.75 in range 1 gives 0.5 * 2 = 1 V.
TEST_F(Carousel, CvRangesPolarityAndStop)
{
    struct Case { float knob; float range; bool bipolar; float volts; };
    const Case cases[] = { { 1.0f, 0, false, 1.0f }, { 0.5f, 2, false, 2.0f }, { 0.0f, 3, true, -8.0f },
                           { 1.0f, 3, true, 8.0f }, { 0.75f, 1, true, 1.0f } };
    for (const Case& c : cases)
    {
        rack.setParameter(10, pStep1, c.knob);
        rack.setParameter(10, pRange, c.range);
        rack.setParameter(10, pBipolar, c.bipolar ? 1.0f : 0.0f);
        step();
        EXPECT_FLOAT_EQ(value(10, cvOut), c.volts) << c.knob << " range " << c.range;
    }
    set(1, 5.0f);
    step();
    EXPECT_TRUE(high(10, clockOut));
    EXPECT_TRUE(high(10, gateOut));
    rack.setParameter(10, pRun, 0.0f);
    step();
    EXPECT_FALSE(high(10, clockOut));
    EXPECT_FALSE(high(10, gateOut));
    EXPECT_FALSE(reading().running);
}

enum OrchestraParameter { oTempo = 0, oSwing = 1, oRateA = 2, oPhaseA = 3, oShapeA = 4, oChanceA = 5, oRateB = 6,
                          oPhaseB = 7, oShapeB = 8, oClockMode = 18, oHitsA = 19, oRotateA = 20 };

// Clock and run stay unpatched here because a cable alone changes the behaviour: a connected clock
// replaces the internal tempo, and a connected run input must be high for the lanes to sound.
class Orchestra : public test::UtilityRig
{
protected:
    void SetUp() override
    {
        source(1); // clock
        source(2); // reset
        source(3); // run
        rack.add(10, ModuleType::pulseOrchestra);
        patch(2, 0, 10, 1);
    }
};

TEST_F(Orchestra, InternalTempoGivesOneGatePerBeat)
{
    const auto gate = trace(10, 0, 24000 * 4);
    EXPECT_EQ(risingEdges(gate), 4);
    EXPECT_NEAR(highCount(gate), 4 * 12000, 4);
    EXPECT_FLOAT_EQ(display(10), 120.0f);
}

// The hits agree with (c * 5) mod 16 < 5: cycle 4 gives 4 and sounds, cycle 5 gives 9 and rests.
// Rotation by 1 moves each hit one cycle earlier, and the one at 0 wraps to 15.
TEST_F(Orchestra, EuclideanHitsAndRotation)
{
    rack.setParameter(10, oTempo, 300.0f);
    rack.setParameter(10, oRateA, 10.0f); // 16 cycles per beat: 600 samples each
    rack.setParameter(10, oHitsA, 5.0f);
    auto sounding = [this]() {
        tick(2);
        std::vector<int> out;
        for (int c = 0; c < 16; ++c)
        {
            // A quarter of the way into the 600-sample cycle lies inside the 300-sample gate,
            // clear of both of its edges.
            step(150);
            if (high(10, 0))
                out.push_back(c);
            step(450);
        }
        return out;
    };
    EXPECT_EQ(sounding(), (std::vector<int> { 0, 4, 7, 10, 13 }));
    rack.setParameter(10, oRotateA, 1.0f);
    EXPECT_EQ(sounding(), (std::vector<int> { 3, 6, 9, 12, 15 }));
    rack.setParameter(10, oHitsA, 0.0f);
    EXPECT_TRUE(sounding().empty());
}

// The first half takes 0.5 + swing / 4 of the cycle: 0.75 gives 0.6875, or 16,500 of 24,000
// samples, and the gate is high for that stretch. The cosine is checked with swing back at 0,
// where mid-cycle is 12,000 samples after the reset.
TEST_F(Orchestra, SwingStretchesTheFirstHalfOfEachCycle)
{
    rack.setParameter(10, oSwing, 0.75f);
    const auto gate = trace(10, 0, 24000 * 4);
    EXPECT_NEAR(highCount(gate) / 4.0, 0.6875 * 24000, 4);

    rack.setParameter(10, oSwing, 0.0f);
    rack.setParameter(10, oShapeA, 3.0f); // cosine bump peaks mid-cycle
    tick(2);
    step(12000);
    EXPECT_NEAR(value(10, 0), 10.0f, 1e-3f);
}

TEST_F(Orchestra, PhaseOffsetStartsCyclesLater)
{
    rack.setParameter(10, oRateB, 4.0f);
    rack.setParameter(10, oShapeB, 1.0f); // ramp
    rack.setParameter(10, oPhaseB, 0.5f);
    rack.setParameter(10, oShapeA, 1.0f);
    step(6000);
    EXPECT_NEAR(value(10, 0), 2.5f, 0.01f);
    EXPECT_NEAR(value(10, 1), 7.5f, 0.01f);
}

TEST_F(Orchestra, RandomShapeHoldsALevelPerCycleAndChanceThinsCycles)
{
    rack.setParameter(10, oTempo, 300.0f);
    rack.setParameter(10, oRateA, 10.0f); // 600-sample cycles
    rack.setParameter(10, oShapeA, 4.0f);
    rack.setParameter(10, oChanceA, 0.75f);
    int sounding = 0;
    std::vector<float> levels;
    // Each pass renders 100 + 400 + 100 samples, one whole cycle, so both readings fall in the
    // same cycle. A cycle dropped by chance reads 0 V.
    for (int c = 0; c < 400; ++c)
    {
        step(100);
        const float level = value(10, 0);
        step(400);
        EXPECT_FLOAT_EQ(value(10, 0), level) << "held for the cycle";
        EXPECT_GE(level, 0.0f);
        EXPECT_LE(level, 10.0f);
        sounding += level > 0.0f ? 1 : 0;
        step(100);
    }
    EXPECT_NEAR(sounding, 300, 40);
}

TEST_F(Orchestra, ExternalClockSetsTheBeatAndRunGatesIt)
{
    patch(1, 0, 10, 0);
    std::vector<float> gate;
    for (int p = 0; p < 4; ++p)
    {
        tick(1);
        gate.push_back(value(10, 0));
        const auto rest = trace(10, 0, 23999);
        gate.insert(gate.end(), rest.begin(), rest.end());
    }
    EXPECT_NEAR(display(10), 120.0f, 1e-3f);
    // First beat: position held at 0 until the second edge; later beats half high.
    EXPECT_EQ(highCount({ gate.begin(), gate.begin() + 24000 }), 24000);
    EXPECT_NEAR(highCount({ gate.begin() + 48000, gate.begin() + 72000 }), 12000, 2);

    patch(3, 0, 10, 2); // run connected and low
    step();
    for (std::size_t lane = 0; lane < 4; ++lane)
        EXPECT_EQ(value(10, lane), 0.0f) << "a stopped lane gives 0 V, lane " << lane;
    // This edge comes 24,001 samples after the last one. If it were counted, the tempo would read
    // about 119.995, outside the tolerance.
    tick(1);
    step(100);
    set(3, 5.0f);
    step();
    EXPECT_NEAR(display(10), 120.0f, 1e-3f) << "edges while stopped are not counted";
}

// A clock patched but silent holds the beat position: each lane value still follows its knobs and the
// swing, and a reset still starts a new cycle (a fresh random level).
TEST_F(Orchestra, HeldPositionFollowsKnobsAndResets)
{
    patch(1, 0, 10, 0);
    step(10);
    // Each row turns one knob and keeps those set before it, so the order matters. With the beat
    // held at 0, the phase offset alone places lane B in its cycle. At swing 0.75 the first half
    // ends at 0.6875, so phase 0.75 gives w = 0.5 + 0.5 * 0.0625 / 0.3125 = 0.6, past the gate.
    struct Row
    {
        std::uint8_t knob;
        float value;
        float lane;
    };
    const Row rows[] = {
        { oShapeB, 2.0f, 5.0f },        // triangle at w = 0.25
        { oShapeB, 1.0f, 2.5f },        // ramp
        { oSwing, 0.75f, 1.818182f },   // w = 0.125 / 0.6875
        { oPhaseB, 0.5f, 3.636364f },   // w = 0.25 / 0.6875
        { oShapeB, 0.0f, 10.0f },       // gate, first part
        { oPhaseB, 0.75f, 0.0f },       // gate, w = 0.6
    };
    for (const Row& row : rows)
    {
        rack.setParameter(10, row.knob, row.value);
        step(2);
        EXPECT_NEAR(value(10, 1), row.lane, 1e-4f) << "knob " << int(row.knob) << " = " << row.value;
    }

    rack.setParameter(10, oShapeB, 4.0f); // random level per cycle
    step(2);
    std::vector<float> levels { value(10, 1) };
    for (int r = 0; r < 4; ++r)
    {
        tick(2);
        step(2);
        levels.push_back(value(10, 1));
    }
    std::sort(levels.begin(), levels.end());
    EXPECT_EQ(std::unique(levels.begin(), levels.end()), levels.end()) << "each reset draws a new level";
}

TEST_F(Orchestra, HostModeFollowsTheSongPosition)
{
    rack.setParameter(10, oClockMode, 1.0f);
    rack.setParameter(10, oShapeA, 1.0f);
    rack.transport(90.0, true, 3.25, true);
    step();
    EXPECT_NEAR(value(10, 0), 2.5f, 1e-4f);
    EXPECT_FLOAT_EQ(display(10), 90.0f);
    rack.transport(90.0, false, 5.5, true);
    step();
    EXPECT_FLOAT_EQ(value(10, 0), 0.0f) << "host stopped";

    // A huge song position is capped before it becomes a cycle number.
    for (double position : { 1.0e300, 9.0e18, 4.0e18 })
    {
        // 4.0e18 lies below 2^62, 9.0e18 between 2^62 and 2^63, and 1.0e300 beyond any 64-bit
        // integer.
        rack.transport(120.0, true, position, true);
        step();
        for (std::size_t port = 0; port < 4; ++port)
        {
            EXPECT_TRUE(std::isfinite(value(10, port)));
            EXPECT_GE(value(10, port), 0.0f);
            EXPECT_LE(value(10, port), 10.0f);
        }
    }
}

// Cycle numbers far past 32 bits and float precision still tell each cycle apart: a random level is
// drawn when the song position enters a new cycle and held within one.
TEST_F(Orchestra, LargeCycleNumbersDrawOnePerCycle)
{
    rack.setParameter(10, oClockMode, 1.0f);
    rack.setParameter(10, oShapeA, 4.0f);
    auto levelAt = [this](double position) {
        rack.transport(120.0, true, position, true);
        step();
        return value(10, 0);
    };
    // 5.0e9 is past 2^32. At 1.0e15 doubles are 0.125 apart, so these quarter-beat positions are
    // still exact, while neighbouring floats lie millions apart and would merge the cycles.
    for (const double start : { 0.0, 5.0e9, 1.0e15 })
    {
        const float first = levelAt(start + 0.25);
        EXPECT_EQ(levelAt(start + 0.75), first) << start;
        const float next = levelAt(start + 1.25);
        EXPECT_NE(next, first) << start;
        EXPECT_EQ(levelAt(start + 1.5), next) << start;
    }
}

} // namespace
} // namespace kelto::morva
