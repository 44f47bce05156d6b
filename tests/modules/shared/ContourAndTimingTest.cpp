/*
 * Steps a rise-and-fall contour and a clock-period meter one sample at a time, and checks a pure
 * function that turns a phase into a pair of frequencies. The contour and the meter carry state
 * between calls, so their tests depend on call order: the contour needs start before advance moves
 * it, and the meter needs two rising edges before its period is valid. Expected values are mostly
 * sample counts at 48 kHz, with a tolerance of one sample where contour positions accumulate.
 * Clock wraps the meter and adds up the edges it reports.
 */
#include "modules/shared/CarouselTiming.h"
#include "modules/shared/PhaseCanopySweep.h"
#include "modules/shared/TerrainContour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelto::morva {
namespace {

constexpr double sampleRate = 48000.0;

TEST(TerrainContour, RisesOverTheRiseFractionThenFallsAndEndsOnce)
{
    TerrainContour c;
    c.value = 0.0f;
    c.start(sampleRate);
    float peak = 0.0f;
    int peakAt = 0, endedAt = -1, ends = 0;
    float previous = 0.0f;
    // Runs 2000 samples past the expected end, so a contour that ended twice or restarted by
    // itself would show in the count.
    for (int i = 1; i <= 50000; ++i) {
        const bool ended = c.advance(1.0f, 0.1f, 1.0f, sampleRate);
        if (ended) {
            ++ends;
            endedAt = i;
            EXPECT_EQ(c.value, 0.0f);
            EXPECT_EQ(c.stage, 0);
        }
        if (c.value > peak) {
            peak = c.value;
            peakAt = i;
        }
        // Skips the samples around the peak near 4800 and the end near 48000, where the slope
        // changes. The fall takes 0.9 of 48000 samples, which gives 1/43200 per sample.
        if (i > 4810 && i < 47990) {
            EXPECT_NEAR(previous - c.value, 1.0f / 43200.0f, 1e-5f) << i; // linear fall
        }
        previous = c.value;
    }
    EXPECT_NEAR(peak, 1.0f, 1e-4f);
    EXPECT_NEAR(peakAt, 4800, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_NEAR(endedAt, 48000, 1);
}

TEST(TerrainContour, TimeOrRateChangedWhileRunningSetsThePaceOfTheRest)
{
    // Half of 0.1 s at 48 kHz, then the rest at the second time and rate.
    const struct { float time; double rate; int rest; } cases[] = {
        { 0.1f, sampleRate, 2400 }, { 0.2f, sampleRate, 4800 }, { 0.05f, sampleRate, 1200 }, { 0.1f, 96000.0, 4800 },
    };
    for (const auto& k : cases) {
        TerrainContour c;
        c.start(sampleRate);
        for (int i = 0; i < 2400; ++i)
            ASSERT_FALSE(c.advance(0.1f, 0.5f, 1.0f, sampleRate));
        // Starts at 1 because the call that returns true ends the loop without being counted. The
        // upper bound keeps a contour that never ends from hanging the test.
        int rest = 1;
        while (!c.advance(k.time, 0.5f, 1.0f, k.rate) && rest < 100000)
            ++rest;
        EXPECT_NEAR(rest, k.rest, 1) << k.time << " s at " << k.rate;
    }
}

TEST(TerrainContour, OutOfRangeArgumentsActAsTheirLimits)
{
    // Time 0 acts as 1 ms: 48 samples.
    TerrainContour c;
    c.start(sampleRate);
    int samples = 1;
    while (!c.advance(0.0f, 0.5f, 1.0f, sampleRate))
        ++samples;
    EXPECT_NEAR(samples, 48, 1);

    // Rise 0 acts as 0.01, rise 1 as 0.8: peak after 1% or 80% of the time.
    const struct { float rise; int peakAt; } cases[] = { { 0.0f, 10 }, { 1.0f, 800 } };
    for (const auto& k : cases) {
        TerrainContour d;
        d.start(sampleRate);
        // Drops the start blend, which would otherwise overlap a peak as early as sample 10 and
        // blur its position.
        d.declickRemaining = 0;
        int best = 0;
        float peak = -1.0f;
        for (int i = 1; i < 1000; ++i) {
            // 1000 / 48000 s makes the contour 1000 samples long, so a rise fraction reads
            // directly as a sample number.
            d.advance(1000.0f / 48000.0f, k.rise, 1.0f, sampleRate);
            if (d.value > peak) {
                peak = d.value;
                best = i;
            }
        }
        EXPECT_NEAR(best, k.peakAt, 1) << k.rise;
    }
}

TEST(TerrainContour, ExponentBendsTheSegments)
{
    TerrainContour c;
    c.start(sampleRate);
    for (int i = 0; i < 12000; ++i) // quarter of a 1 s contour, rise 0.5
        c.advance(1.0f, 0.5f, 4.0f, sampleRate);
    // Halfway through the rise the linear value is 0.5, and 0.5 to the power 4 is 0.0625.
    EXPECT_NEAR(c.value, 0.0625f, 1e-4f);
    EXPECT_EQ(c.stage, 1);
}

TEST(TerrainContour, RetriggerBlendsFromTheHeldLevelWithoutAStep)
{
    TerrainContour c;
    c.start(sampleRate);
    while (c.value < 0.8f)
        c.advance(1.0f, 0.5f, 1.0f, sampleRate);
    const float held = c.value;
    c.start(sampleRate);
    EXPECT_EQ(c.declickRemaining, 24);
    float previous = held;
    for (int i = 1; i <= 24; ++i) {
        c.advance(1.0f, 0.5f, 1.0f, sampleRate);
        // Fading the held level out over 24 samples moves at most about held / 24 per sample,
        // 0.033 for 0.8. The extra 1e-3 leaves room for the new rise, about 1/24000 per sample.
        EXPECT_LT(std::abs(c.value - previous), held / 24.0f + 1e-3f) << i;
        previous = c.value;
    }
    // Sample 25 of a 24000-sample rise: once the blend has run out, the level must be the plain
    // contour with nothing of the old one left.
    const float shape = float(25.0 / 48000.0 / 0.5);
    c.advance(1.0f, 0.5f, 1.0f, sampleRate);
    EXPECT_NEAR(c.value, shape, 1e-5f);
}

TEST(TerrainContour, IdleContourOutputsZeroAndNeverEnds)
{
    TerrainContour c;
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(c.advance(0.0f, 0.1f, 1.0f, sampleRate));
    EXPECT_EQ(c.value, 0.0f);
}

TEST(TerrainContour, NonFiniteArgumentsStayFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TerrainContour c;
    c.start(nan);
    for (int i = 0; i < 100; ++i) {
        c.advance(nan, nan, nan, std::numeric_limits<double>::infinity());
        ASSERT_TRUE(std::isfinite(c.value));
    }
}

TEST(PhaseCanopySweep, SweepsExponentiallyAroundTheCentre)
{
    // A quarter cycle is the top of the sweep: 500 Hz raised by 2 octaves is 2000 Hz. With full
    // spread the second channel sits at the opposite extreme, 500 / 4 = 125 Hz.
    const auto f = phaseCanopyFrequencies(0.25, 500.0f, 2.0f, 1.0f, 0.0f, 20160.0f);
    EXPECT_NEAR(f[0], 2000.0f, 0.01f);
    EXPECT_NEAR(f[1], 2000.0f, 0.01f);
    const auto stereo = phaseCanopyFrequencies(0.25, 500.0f, 2.0f, 1.0f, 1.0f, 20160.0f);
    EXPECT_NEAR(stereo[0], 2000.0f, 0.01f);
    EXPECT_NEAR(stereo[1], 125.0f, 0.01f);
    const auto flat = phaseCanopyFrequencies(0.7, 800.0f, 4.0f, 0.0f, 0.3f, 20160.0f);
    EXPECT_EQ(flat[0], 800.0f);
    // Whole cycles drop out of the phase, so 2.25 must equal 0.25 exactly.
    EXPECT_EQ(phaseCanopyFrequencies(2.25, 500.0f, 2.0f, 1.0f, 0.0f, 20160.0f)[0], f[0]);
}

TEST(PhaseCanopySweep, StaysWithinTwentyHertzAndTheMaximum)
{
    // Unlimited, these would be 80 / 16 = 5 Hz and 4000 x 16 = 64000 Hz.
    EXPECT_EQ(phaseCanopyFrequencies(0.75, 80.0f, 4.0f, 1.0f, 0.0f, 20160.0f)[0], 20.0f);
    EXPECT_EQ(phaseCanopyFrequencies(0.25, 4000.0f, 4.0f, 1.0f, 0.0f, 20160.0f)[0], 20160.0f);
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float v : bad)
        for (float g : phaseCanopyFrequencies(double(v), v, v, v, v, 20160.0f))
            EXPECT_TRUE(g >= 20.0f && g <= 20160.0f) << v;
}

struct Clock {
    CarouselTiming timing;
    int edges = 0;
    void run(bool connected, float value, int samples)
    {
        for (int i = 0; i < samples; ++i)
            edges += timing.observe(connected, value) ? 1 : 0;
    }
    // Pulses of 10 V, one sample high, every `period` samples.
    void pulses(int count, int period)
    {
        for (int n = 0; n < count; ++n) {
            run(true, 10.0f, 1);
            run(true, 0.0f, period - 1);
        }
    }
};

TEST(CarouselTiming, MeasuresThePeriodBetweenRisingEdges)
{
    Clock c;
    c.run(true, 10.0f, 1);
    EXPECT_EQ(c.edges, 1);
    EXPECT_EQ(c.timing.periodValid, 0);
    // 11999 low samples after the one high sample put the next edge exactly 12000 samples after
    // the first.
    c.run(true, 0.0f, 11999);
    c.run(true, 10.0f, 1);
    EXPECT_EQ(c.edges, 2);
    EXPECT_EQ(c.timing.periodValid, 1);
    EXPECT_EQ(c.timing.period, 12000.0);
    EXPECT_DOUBLE_EQ(60.0 * sampleRate / c.timing.period, 240.0);
}

TEST(CarouselTiming, PeriodTableGivesTheTempo)
{
    const struct { int period; double bpm; } table[] = {
        { 12000, 240.0 }, { 24000, 120.0 }, { 48000, 60.0 }, { 16000, 180.0 }, { 2, 1440000.0 },
    };
    for (const auto& row : table) {
        Clock c;
        c.pulses(3, row.period);
        EXPECT_EQ(c.edges, 3) << row.period;
        EXPECT_EQ(c.timing.period, double(row.period));
        EXPECT_DOUBLE_EQ(60.0 * sampleRate / c.timing.period, row.bpm) << row.period;
    }
}

TEST(CarouselTiming, HeldClockGivesOneEdge)
{
    Clock c;
    c.run(true, 5.0f, 1000);
    EXPECT_EQ(c.edges, 1);
    c.run(true, 0.999f, 3);
    c.run(true, 1.0f, 1); // the threshold is 1.0 V without hysteresis
    EXPECT_EQ(c.edges, 2);
}

TEST(CarouselTiming, ReplugDiscardsThePeriod)
{
    Clock c;
    c.pulses(3, 500);
    EXPECT_EQ(c.timing.period, 500.0);
    c.run(false, 10.0f, 10);
    EXPECT_EQ(c.timing.periodValid, 0);
    const int before = c.edges;
    c.run(false, 0.0f, 10);
    EXPECT_EQ(c.edges, before); // unplugged: no edges
    // The first edge after replugging only starts a new measurement; the second, 300 samples
    // later, completes it, so neither the old 500 nor the unplugged gap leaks in.
    c.pulses(1, 300);
    EXPECT_EQ(c.timing.periodValid, 0);
    c.pulses(1, 300);
    EXPECT_EQ(c.timing.periodValid, 1);
    EXPECT_EQ(c.timing.period, 300.0);
}

TEST(CarouselTiming, NotANumberCountsAsLow)
{
    Clock c;
    c.run(true, std::numeric_limits<float>::quiet_NaN(), 10);
    EXPECT_EQ(c.edges, 0);
    // The edge here shows that the NaN samples left the input low; had they counted as high, 10 V
    // would bring no rise.
    c.run(true, 10.0f, 1);
    EXPECT_EQ(c.edges, 1);
}

} // namespace
} // namespace kelto::morva
