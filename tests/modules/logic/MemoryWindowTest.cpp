// MEMORY GATES latch modes and WINDOW SCOUT zones, hysteresis, pulses and sampling.
#include "modules/logic/UtilityRig.h"
#include "support/ChannelsAlone.h"

namespace kelto::morva
{
namespace
{

using Memory = test::UtilityRig;

enum MemoryPort { qA = 0, notA = 1, changeA = 2, qB = 3 };

TEST_F(Memory, ToggleFlipsOnEveryClockEdgeWithAOneMillisecondChangePulse)
{
    source(1);
    rack.add(10, ModuleType::memoryGates); // A toggle, B set-reset
    patch(1, 0, 10, 0);
    for (int i = 0; i < 4; ++i)
    {
        set(1, 5.0f);
        const auto change = trace(10, changeA, 100);
        EXPECT_EQ(highCount(change), 48);
        EXPECT_EQ(high(10, qA), i % 2 == 0);
        EXPECT_EQ(high(10, notA), i % 2 != 0);
        set(1, 0.0f);
        step(10);
    }
}

TEST_F(Memory, ToggleIsEnabledByAConnectedDataInput)
{
    source(1);
    source(2);
    rack.add(10, ModuleType::memoryGates);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    tick(1);
    EXPECT_FALSE(high(10, qA)) << "data connected and low ignores clocks";
    set(2, 5.0f);
    step();
    tick(1);
    EXPECT_TRUE(high(10, qA));
}

TEST_F(Memory, SetResetLatchAndClockedDataLatch)
{
    source(1); // clock B
    source(2); // data B
    source(3); // reset B
    rack.add(10, ModuleType::memoryGates);
    patch(1, 0, 10, 3);
    patch(2, 0, 10, 4);
    patch(3, 0, 10, 5);

    tick(2);
    step();
    EXPECT_TRUE(high(10, qB)) << "set-reset: data sets and Q stays";
    set(2, 5.0f);
    set(3, 5.0f);
    step();
    EXPECT_FALSE(high(10, qB)) << "reset wins while both are high";
    set(3, 0.0f);
    step();
    EXPECT_TRUE(high(10, qB));

    set(2, 0.0f);
    set(3, 5.0f);
    step();
    set(3, 0.0f);
    rack.setParameter(10, 2, 2.0f); // clocked data
    set(2, 5.0f);
    step(5);
    EXPECT_FALSE(high(10, qB)) << "data alone does nothing";
    tick(1);
    EXPECT_TRUE(high(10, qB));
    set(2, 0.0f);
    step(5);
    EXPECT_TRUE(high(10, qB));
    tick(1);
    EXPECT_FALSE(high(10, qB));
}

// Section B's mode knob rounds to the nearest mode (halves up; anything below 0.5 or not a number is
// the toggle): data alone sets Q only in set-reset, and two clock edges with data high leave the
// toggle where it started and the data latch high.
TEST_F(Memory, ModeKnobRoundsToTheNearestMode)
{
    source(1);
    source(2);
    struct Case { float knob; int mode; };
    const Case cases[] = { { 0.0f, 0 }, { 0.49f, 0 }, { 0.5f, 1 }, { 1.49f, 1 }, { 1.5f, 2 }, { 2.0f, 2 },
                           { -3.0f, 0 }, { 7.0f, 2 }, { std::nanf(""), 0 } };
    for (const Case& c : cases)
    {
        rack.add(10, ModuleType::memoryGates);
        patch(1, 0, 10, 3);
        patch(2, 0, 10, 4);
        engine.slot(engine.findModuleSlot(10)).parameters[2] = c.knob;
        set(1, 0.0f);
        set(2, 5.0f);
        step();
        const bool dataAlone = high(10, qB);
        tick(1);
        step();
        tick(1);
        step();
        EXPECT_EQ(dataAlone, c.mode == 1) << c.knob;
        EXPECT_EQ(high(10, qB), c.mode != 0) << c.knob;
        set(2, 0.0f);
        rack.remove(10);
    }
}

// Each channel of both sections gives the bits of its inputs alone in every mode: clocks and data as
// squares of their own periods, resets as rare short highs, the inputs going from five channels to
// two and on to sixteen with section B's clock mono (each channel alone reads its inputs' first values).
TEST(MemoryGatesLanes, EveryChannelGivesTheBitsOfItsInputsAlone)
{
    const auto input = [](const PortSpec& port, std::size_t c, int n) {
        const int offset = n + 13 * static_cast<int>(c) + 29 * port.index;
        if (port.index % 3 == 2)
            return offset % 97 < 5 ? 5.0f : 0.0f;
        return (offset / (5 + 2 * static_cast<int>(c) + 3 * port.index)) % 2 == 0 ? 0.0f : 5.0f;
    };
    const auto count = [](const PortSpec& port, int n) -> std::size_t {
        if (port.index == 3)
            return 1;
        return n < 400 ? 5 : (n < 800 ? 2 : 16);
    };
    for (const float mode : { 0.0f, 1.0f, 2.0f })
    {
        const test::AloneComparison r =
            test::compareChannelsAlone(ModuleType::memoryGates, { { 0, mode }, { 2, mode } }, 16, 1200, input, count);
        EXPECT_EQ(r.largest, 0.0) << mode;
        EXPECT_GT(r.peak, 1.0) << mode;
        EXPECT_EQ(r.spareNonZero, 0) << mode;
    }
}

// The 1 ms change and enter pulses follow a new sample rate.
TEST_F(Memory, PulsesFollowANewSampleRate)
{
    source(1);
    rack.add(10, ModuleType::memoryGates);
    rack.add(11, ModuleType::windowScout); // window -1..1
    param(10, 1, 0.25f);                   // A threshold
    patch(1, 0, 10, 0);
    patch(1, 0, 11, 0);
    for (const double rate : { 48000.0, 96000.0, 44100.0 })
    {
        engine.prepare(rate);
        set(1, -5.0f);
        step(200);
        set(1, 0.5f); // a clock edge for the memory, inside the window for the scout
        int change = 0;
        int enter = 0;
        for (int i = 0; i < 200; ++i)
        {
            step();
            change += high(10, changeA) ? 1 : 0;
            enter += high(11, 3) ? 1 : 0;
        }
        const int expected = static_cast<int>(std::lround(rate * 0.001));
        EXPECT_EQ(change, expected) << rate;
        EXPECT_EQ(enter, expected) << rate;
    }
}

class Window : public test::UtilityRig
{
protected:
    void SetUp() override
    {
        source(1); // signal
        source(2); // sample
        rack.add(10, ModuleType::windowScout); // low -1, high 1, hysteresis 0.1
        patch(1, 0, 10, 0);
    }
    int zone()
    {
        return high(10, 0) ? 0 : high(10, 1) ? 1 : high(10, 2) ? 2 : -1;
    }
};

TEST_F(Window, ZonesFollowTheWindowWithHysteresis)
{
    set(1, -2.0f);
    step();
    EXPECT_EQ(zone(), 0);
    EXPECT_FALSE(high(10, 3)) << "first classification gives no pulse";
    struct Case { float volts; int zone; };
    const Case rising[] = { { -0.95f, 0 }, { -0.89f, 1 }, { 1.05f, 1 }, { 1.11f, 2 }, { 0.95f, 2 }, { 0.89f, 1 },
                            { -1.05f, 1 }, { -1.11f, 0 } };
    for (const Case& c : rising)
    {
        set(1, c.volts);
        step();
        EXPECT_EQ(zone(), c.zone) << c.volts << " V";
    }
}

TEST_F(Window, EnterAndExitPulsesButNoneOnAJumpAcross)
{
    set(1, -5.0f);
    step();
    set(1, 5.0f);
    step();
    EXPECT_EQ(zone(), 2);
    EXPECT_FALSE(high(10, 3));
    EXPECT_FALSE(high(10, 4));
    set(1, 0.0f);
    const auto enter = trace(10, 3, 100);
    EXPECT_EQ(highCount(enter), 48);
    set(1, -3.0f);
    const auto exit = trace(10, 4, 100);
    EXPECT_EQ(highCount(exit), 48);
}

TEST_F(Window, PositionAndSampledSignal)
{
    struct Case { float volts; float position; };
    for (const Case& c : { Case { 0.0f, 5.0f }, Case { -3.0f, 0.0f }, Case { 3.0f, 10.0f }, Case { 0.5f, 7.5f } })
    {
        set(1, c.volts);
        step();
        EXPECT_NEAR(value(10, 5), c.position, 1e-5f) << c.volts;
    }
    patch(2, 0, 10, 1);
    set(1, 0.0f);
    tick(2);
    EXPECT_EQ(zone(), 1);
    set(1, 5.0f);
    step(10);
    EXPECT_EQ(zone(), 1) << "held low: the held value stays classified";
    EXPECT_FLOAT_EQ(display(10), 0.0f);
    rack.setParameter(10, 0, 0.5f);
    step();
    EXPECT_EQ(zone(), 0) << "a boundary change reclassifies the held value";
}

} // namespace
} // namespace kelto::morva
