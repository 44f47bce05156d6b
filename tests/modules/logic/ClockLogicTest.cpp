// CLOCKWORK and RATIO MESH: divider pulse and square outputs, count offset, run gating, measured tempo,
// ratio lock and unlock, lane ratios and cycle pulses.
#include "modules/logic/UtilityRig.h"

namespace kelto::morva
{
namespace
{

class Clocks : public test::UtilityRig
{
protected:
    // Clock pulses of `width` samples every `period` samples; returns the trace of one output.
    std::vector<float> clocked(std::uint32_t clock, std::uint32_t id, std::size_t port, int pulses, int period,
                               int width = 10)
    {
        std::vector<float> out;
        for (int p = 0; p < pulses; ++p)
            for (int i = 0; i < period; ++i)
            {
                set(clock, i < width ? 5.0f : 0.0f);
                step();
                out.push_back(value(id, port));
            }
        return out;
    }
};

TEST_F(Clocks, ClockworkPulseModePassesEveryNthPulseAfterTheOffset)
{
    source(1);
    rack.add(10, ModuleType::clockwork);
    patch(1, 0, 10, 0);
    const auto d2 = clocked(1, 10, 0, 8, 100);
    // Pulse k (1-based) passes /2 when k is even.
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(d2[static_cast<std::size_t>(p * 100)] >= 1.0f, (p + 1) % 2 == 0) << "pulse " << p + 1;
    EXPECT_EQ(highCount(d2), 4 * 10) << "passed pulses keep their own width";

    rack.setParameter(10, 0, 1.0f); // phase 1: the next pulse (count 9) with k = 10 passes /2
    const auto shifted = clocked(1, 10, 0, 2, 100);
    EXPECT_TRUE(shifted[0] >= 1.0f);
    EXPECT_FALSE(shifted[100] >= 1.0f);
}

TEST_F(Clocks, ClockworkSquareModeTogglesOnInputEdges)
{
    source(1);
    rack.add(10, ModuleType::clockwork);
    rack.setParameter(10, 1, 1.0f);
    patch(1, 0, 10, 0);
    std::vector<bool> d2, d16;
    for (int p = 0; p < 32; ++p)
        for (int i = 0; i < 50; ++i)
        {
            set(1, i < 10 ? 5.0f : 0.0f);
            step();
            if (i == 25)
            {
                d2.push_back(high(10, 0));
                d16.push_back(high(10, 3));
            }
        }
    for (int p = 0; p < 32; ++p)
    {
        const int k = p + 1;
        EXPECT_EQ(d2[static_cast<std::size_t>(p)], (k & 1) == 0) << k;
        EXPECT_EQ(d16[static_cast<std::size_t>(p)], ((k >> 3) & 1) == 0) << k;
    }
}

TEST_F(Clocks, ClockworkMeasuresTempoAndStopsCountingWhileRunIsLow)
{
    source(1);
    source(2);
    source(3, 5.0f);
    rack.add(10, ModuleType::clockwork);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    patch(3, 0, 10, 2);
    clocked(1, 10, 0, 6, 24000, 100); // 120 BPM at 48 kHz
    EXPECT_NEAR(display(10), 120.0f, 0.01f);

    tick(2); // reset: count 0
    set(3, 0.0f);
    const auto stopped = clocked(1, 10, 0, 3, 100);
    EXPECT_EQ(highCount(stopped), 0);
    set(3, 5.0f);
    const auto d2 = clocked(1, 10, 0, 2, 100);
    EXPECT_FALSE(d2[0] >= 1.0f) << "first pulse after the reset is count 1";
    EXPECT_TRUE(d2[100] >= 1.0f);
}

TEST_F(Clocks, RatioMeshLocksOnTheSecondPulseAndFollowsTheRatio)
{
    source(1);
    rack.add(10, ModuleType::ratioMesh); // A 1:1, B x2, C x3, D /3
    rack.setParameter(10, 6, 10.0f);     // lane C: x8
    rack.setParameter(10, 9, 0.0f);      // lane D: /8
    patch(1, 0, 10, 0);
    const int period = 480;
    std::vector<float> a, c, d, lock;
    for (int p = 0; p < 18; ++p)
        for (int i = 0; i < period; ++i)
        {
            set(1, i < 10 ? 5.0f : 0.0f);
            step();
            a.push_back(value(10, 0));
            c.push_back(value(10, 2));
            d.push_back(value(10, 3));
            lock.push_back(value(10, 4));
        }
    EXPECT_EQ(highCount({ lock.begin(), lock.begin() + period }), 0) << "one pulse does not lock";
    EXPECT_TRUE(lock[period] >= 1.0f) << "locked on the second pulse";
    EXPECT_NEAR(display(10), 6000.0f, 0.01f);
    // From the second pulse on, lane A is a square locked to the clock.
    const std::vector<float> aLocked(a.begin() + period, a.begin() + 2 * period);
    EXPECT_EQ(risingEdges(aLocked), 1);
    EXPECT_EQ(highCount(aLocked), period / 2);
    const std::vector<float> cLocked(c.begin() + 2 * period, c.begin() + 3 * period);
    EXPECT_EQ(risingEdges(cLocked), 8);
    // /8: one cycle per eight pulses, aligned to the first pulse (count 0).
    const std::vector<float> dLocked(d.begin() + period, d.begin() + 16 * period);
    EXPECT_EQ(risingEdges(dLocked), 2); // from pulse 2 (first locked) and pulse 9
    EXPECT_TRUE(d[8 * period] >= 1.0f);
    EXPECT_FALSE(d[8 * period - 1] >= 1.0f);
}

TEST_F(Clocks, RatioMeshUnlocksAfterTwoAndAHalfPeriodsAndCyclesEveryFourPulses)
{
    source(1);
    rack.add(10, ModuleType::ratioMesh);
    patch(1, 0, 10, 0);
    const int period = 480;
    std::vector<float> cycle;
    for (int p = 0; p < 13; ++p)
        for (int i = 0; i < period; ++i)
        {
            set(1, i < 10 ? 5.0f : 0.0f);
            step();
            cycle.push_back(value(10, 5));
        }
    // Pulses 5, 9 and 13 (1-based) start 1 ms (48-sample) cycle pulses.
    EXPECT_EQ(risingEdges(cycle), 3);
    EXPECT_EQ(highCount(cycle), 3 * 48);
    EXPECT_TRUE(cycle[4 * period] >= 1.0f);
    EXPECT_TRUE(cycle[8 * period] >= 1.0f);

    // Clock stops: the lock holds 2.5 periods, then drops.
    const auto lock = trace(10, 4, 4 * period);
    // The trace starts one period after the last pulse; the lock drops once 1,201 samples have passed.
    EXPECT_EQ(highCount(lock), 1201 - period);
    EXPECT_FALSE(lock.back() >= 1.0f);
    EXPECT_FLOAT_EQ(display(10), 0.0f);
    // The next pulse restarts the count, the one after it locks again.
    tick(1);
    step(period - 1);
    EXPECT_FALSE(high(10, 4));
    tick(1);
    EXPECT_TRUE(high(10, 4));
}

TEST_F(Clocks, RatioMeshResetLevelClearsAndHoldsOff)
{
    source(1);
    source(2);
    rack.add(10, ModuleType::ratioMesh);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    for (int p = 0; p < 3; ++p)
    {
        tick(1);
        step(99);
    }
    EXPECT_TRUE(high(10, 4));
    set(2, 5.0f);
    step();
    EXPECT_FALSE(high(10, 4));
    tick(1);
    step(99);
    tick(1);
    EXPECT_FALSE(high(10, 4)) << "reset held high";
}

} // namespace
} // namespace kelto::morva
