// TIDAL FUNCTION and CHANCE GARDEN pools with their engines: measured rates, clocking,
// output ranges and levels, seeding per module, reset, scales and sweeps at extremes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "dsp/OscillatorLanes.h"
#include "engines/ChanceGardenPool.h"
#include "engines/TidalFunctionPool.h"
#include "engines/dspkit/Lanes.h"

namespace kelto::morva
{
namespace
{

const float nan = std::numeric_limits<float>::quiet_NaN();

// A free-running ramp at the given rate, used as the base for most of the tests below. The inputs
// stay unpatched until a test sets their flags, and pitchAmount is 1 so that a pitch of 1 V means
// one octave.
TidalFunctionControls loopingControls(float rate)
{
    TidalFunctionControls c;
    c.rate = rate;
    c.pitchAmount = 1.0f;
    c.slope = 0.5f;
    c.shape = 0.5f;
    c.smoothness = 0.5f;
    c.shift = 1.0f;
    c.level = 1.0f;
    c.mode = 1;       // LOOP
    c.outputMode = 0; // GATES
    c.range = 0;
    return c;
}

// Rising edges of the end-of-rise gate (OUT 3) over n samples.
int countCycles(TidalFunctionPool& pool, std::uint32_t id, const TidalFunctionControls& c, int n)
{
    int cycles = 0;
    float last = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float gate = pool.process(id, c)[2];
        // 2.5 V is half of the 5 V gate. The edge is counted as 0 or 1, and since last starts low,
        // a gate that is already high on the first sample counts as a cycle; callers allow for
        // that in their tolerance.
        cycles += last < 2.5f && gate >= 2.5f;
        last = gate;
    }
    return cycles;
}

// The outputs' limiting four lanes at a time gives, in every lane, the bits of the scalar form.
TEST(TidalFunctionPool, OutputLimitingInLanesMatchesTheScalarFormBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Covers both signs of NaN, infinity, zero and denormals, plus the floats directly above 1 and
    // 10, where the two limits must just begin to act.
    const float values[] = {nan, -nan, inf, -inf, 0.0f, -0.0f, 1e-42f, -1e-42f, 0.999f, -0.999f,
                            1.0f, -1.0f, std::nextafter(1.0f, 2.0f), -std::nextafter(1.0f, 2.0f), 9.99f, -10.0f,
                            std::nextafter(10.0f, 11.0f), -3e38f, 3e38f, 0.5f};
    constexpr std::size_t count = sizeof(values) / sizeof(values[0]);
    for (const float limit : {1.0f, 10.0f})
        for (std::size_t first = 0; first < count; ++first)
        {
            float in[4];
            // Lanes sit 5 places apart in the list of 20, so the four differ in every load: first
            // = 0 takes entries 0, 5, 10 and 15. As first runs through the list, each value visits
            // each lane.
            for (std::size_t lane = 0; lane < 4; ++lane)
                in[lane] = values[(first + lane * 5) % count];
            float out[4];
            dspkit::StoreLanes(out, fast::clampFiniteLanes(dspkit::LoadLanes(in), limit));
            for (std::size_t lane = 0; lane < 4; ++lane)
            {
                // Non-finite values become 0 before the limit is applied, so infinity gives 0 and
                // not the limit.
                const float expected = std::clamp(finiteOrZero(in[lane]), -limit, limit);
                // Compared as bits, because == would accept -0 for 0.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(out[lane]), std::bit_cast<std::uint32_t>(expected))
                    << "value " << in[lane] << " lane " << lane << " limit " << limit;
            }
        }
}

// SLOPE, SHAPE, SMOOTHNESS and SHIFT each take knob + 0.1 x CV, a non-finite sum as 0, limited to
// 0..1: a pair sounds bit for bit as its single limited knob.
TEST(TidalFunctionPool, EachKnobAndCvPairSoundsAsItsLimitedSum)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float knob; float cv; float same; };
    // The sums are knob + 0.1 x CV: 0.7 + 0.5 = 1.2 is limited to 1, and 0.2 - 0.5 = -0.3 to 0.
    // The fifth case spells out its sum so that it is computed in the same float arithmetic.
    const Case cases[] = {{0.3f, inf, 0.0f}, {0.3f, nan, 0.0f}, {0.7f, 5.0f, 1.0f}, {0.2f, -5.0f, 0.0f},
                          {0.25f, 2.5f, 0.25f + 0.1f * 2.5f}, {-0.0f, -0.0f, -0.0f}};
    using Field = float TidalFunctionControls::*;
    const std::pair<Field, Field> pairs[] = {{&TidalFunctionControls::slope, &TidalFunctionControls::slopeCv},
                                             {&TidalFunctionControls::shape, &TidalFunctionControls::shapeCv},
                                             {&TidalFunctionControls::smoothness, &TidalFunctionControls::smoothCv},
                                             {&TidalFunctionControls::shift, &TidalFunctionControls::shiftCv}};
    for (std::size_t k = 0; k < 4; ++k)
        for (const Case& c : cases)
        {
            TidalFunctionControls paired = loopingControls(480.0f);
            paired.outputMode = 2;
            paired.smoothness = 0.2f;
            // Copied before the pair is set, so the two control sets differ only in the knob and
            // CV under test.
            TidalFunctionControls single = paired;
            paired.*pairs[k].first = c.knob;
            paired.*pairs[k].second = c.cv;
            single.*pairs[k].first = c.same;
            TidalFunctionPool pool;
            pool.prepare(48000.0);
            ASSERT_TRUE(pool.activate(1));
            // Both settings run in one pool under different ids, which works because this module's
            // sound does not depend on its id.
            ASSERT_TRUE(pool.activate(2));
            // At 480 Hz a cycle lasts 100 samples, so this covers three cycles.
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ(pool.process(1, paired), pool.process(2, single)) << "control " << k << " cv " << c.cv;
        }
}

TEST(TidalFunctionPool, InternalRateFollowsRateAndVoltPerOctave)
{
    struct Case
    {
        double hostRate;
        float rate, pitch, amount, expectedHz;
    };
    // The rate is rate x 2^(pitch x amount): -1 V at amount 2 gives 100 / 4 = 25 Hz, and 0.5 V at
    // -2 gives 300 / 2 = 150 Hz. The last two cases meet an upper limit of 0.24 of the host rate:
    // 11520 Hz at 48 kHz and 1920 Hz at 8 kHz.
    const Case cases[] = {
        {48000.0, 100.0f, 0.0f, 1.0f, 100.0f},   {48000.0, 100.0f, 1.0f, 1.0f, 200.0f},
        {48000.0, 100.0f, -1.0f, 2.0f, 25.0f},   {44100.0, 100.0f, 0.0f, 1.0f, 100.0f},
        {96000.0, 300.0f, 0.5f, -2.0f, 150.0f},  {48000.0, 12000.0f, 0.0f, 1.0f, 11520.0f},
        {8000.0, 12000.0f, 0.0f, 1.0f, 1920.0f},
    };
    for (const Case& k : cases)
    {
        TidalFunctionPool pool;
        pool.prepare(k.hostRate);
        ASSERT_TRUE(pool.activate(5));
        TidalFunctionControls c = loopingControls(k.rate);
        c.pitch = k.pitch;
        c.pitchAmount = k.amount;
        // One second of samples, so the number of cycles is the frequency in hertz.
        const int n = static_cast<int>(k.hostRate);
        const int cycles = countCycles(pool, 5, c, n);
        // 1.5 cycles for where the count starts and ends, plus 0.2 percent, which matters at the
        // top: 11520 Hz allows about 24.5.
        EXPECT_NEAR(cycles, k.expectedHz, 1.5 + 0.002 * k.expectedHz) << k.rate << " Hz at " << k.hostRate;
    }
}

TEST(TidalFunctionPool, SlowestRateIsLimitedToAThousandthOfAHertz)
{
    TidalFunctionPool pool;
    pool.prepare(48000.0);
    pool.activate(1);
    TidalFunctionControls c = loopingControls(0.01f);
    // -10 V at amount 2 asks for 20 octaves below 0.01 Hz, about a hundred-millionth of a hertz
    // and far under the floor.
    c.pitch = -10.0f;
    c.pitchAmount = 2.0f;
    // OUT 2 is the linear contour 20 x phase - 5 V during the rise.
    const float start = pool.process(1, c)[1];
    float end = start;
    for (int i = 0; i < 96000; ++i)
        end = pool.process(1, c)[1];
    // The voltage gained, divided by 20, is the phase gained, and 96000 samples are 2 s. At 0.001
    // Hz the phase moves by 0.002, which is 0.04 V. The ramp must still be in its rise, or the
    // formula does not hold.
    const double cyclesPerSecond = (end - start) / 20.0 / 2.0;
    EXPECT_NEAR(cyclesPerSecond, 0.001, 0.0001);
}

TEST(TidalFunctionPool, ExternalClockSetsTheRateAtTheClockRatio)
{
    struct Case
    {
        int ratioIndex;
        double ratio;
    };
    // The index selects an entry in the module's ratio list and the second number is the ratio it
    // must give; below 1 the ramp runs slower than the clock.
    for (const Case k : {Case{3, 0.25}, Case{5, 0.5}, Case{8, 1.0}, Case{11, 2.0}, Case{13, 4.0}})
    {
        TidalFunctionPool pool;
        pool.prepare(48000.0);
        pool.activate(2);
        TidalFunctionControls c = loopingControls(1.0f);
        c.clockPatched = 1;
        c.clockRatio = k.ratioIndex;
        const int period = 4800; // 10 Hz clock
        int cycles = 0;
        float last = 0.0f;
        for (int i = 0; i < period * 60; ++i)
        {
            c.clock = (i % period) < period / 2 ? 0.5f : 0.0f; // 5 V gate, arrives as 0.5
            const float gate = pool.process(2, c)[2];
            // The first 20 clock periods are left for learning the tempo. The remaining 40 must
            // give 40 x ratio cycles: 10 at a quarter and 160 at four.
            if (i >= period * 20)
                cycles += last < 2.5f && gate >= 2.5f;
            // Updated during the learning time too, so a gate that is high when counting begins is
            // not taken for an edge.
            last = gate;
        }
        EXPECT_NEAR(cycles, 40 * k.ratio, 1.01) << "ratio " << k.ratio;
    }
}

TEST(TidalFunctionPool, UnpatchingTheClockReturnsToTheInternalRateAtOnce)
{
    TidalFunctionPool pool;
    pool.prepare(48000.0);
    pool.activate(3);
    // The internal 100 Hz and the 10 Hz clock are far apart, so the count tells which of the two
    // drives the ramp.
    TidalFunctionControls c = loopingControls(100.0f);
    c.clockPatched = 1;
    for (int i = 0; i < 48000; ++i)
    {
        c.clock = (i % 4800) < 2400 ? 0.5f : 0.0f;
        pool.process(3, c);
    }
    c.clockPatched = 0;
    // Counting starts on the first sample after unpatching, so a slow return to the internal rate
    // would lose cycles and fail.
    EXPECT_NEAR(countCycles(pool, 3, c, 48000), 100, 2);
    c.clockPatched = 1;
    int cycles = 0;
    float last = 0.0f;
    for (int i = 0; i < 4800 * 40; ++i)
    {
        c.clock = (i % 4800) < 2400 ? 0.5f : 0.0f;
        const float gate = pool.process(3, c)[2];
        // Again 20 periods to learn, then 20 to count. At the default clock ratio that makes one
        // cycle per clock period.
        if (i >= 4800 * 20)
            cycles += last < 2.5f && gate >= 2.5f;
        last = gate;
    }
    EXPECT_NEAR(cycles, 20, 1.01) << "the re-patched clock is learnt afresh";
}

// Every ramp mode reaches the module's +-5 V range with its full contour and never passes it.
TEST(TidalFunctionPool, ContoursSpanTheFullOutputRangeWithoutClipping)
{
    struct Case
    {
        int mode;
        float low, high;
    };
    // Mode 1 swings to both sides of zero, while modes 0 and 2 run from 0 up to 5 V.
    for (const Case k : {Case{0, 0.0f, 5.0f}, Case{1, -5.0f, 5.0f}, Case{2, 0.0f, 5.0f}})
    {
        for (int range = 0; range < 2; ++range)
        {
            TidalFunctionPool pool;
            pool.prepare(48000.0);
            pool.activate(4);
            TidalFunctionControls c = loopingControls(50.0f);
            c.mode = k.mode;
            c.range = range;
            // The trigger is driven in all three modes, since modes 0 and 2 need a gate to move at
            // all; it is high for 2000 of every 4800 samples.
            c.triggerPatched = 1;
            float lo = 1e9f, hi = -1e9f;
            int atCeiling = 0;
            for (int i = 0; i < 48000; ++i)
            {
                c.trigger = (i % 4800) < 2000 ? 0.5f : 0.0f;
                const float v = pool.process(4, c)[0];
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                // Counts samples within 0.0001 V of either end. A contour that only touches its
                // peak spends little time there, while a clipped one would sit there; the limit of
                // 480 is 1 percent of the run.
                atCeiling += std::fabs(v) >= 4.9999f;
            }
            EXPECT_GT(hi, k.high - 0.1f) << k.mode << "/" << range;
            EXPECT_LT(lo, k.low + 0.1f) << k.mode << "/" << range;
            EXPECT_LE(hi, 5.0f) << k.mode << "/" << range;
            EXPECT_GE(lo, -5.0f) << k.mode << "/" << range;
            EXPECT_LT(atCeiling, 480) << "no flat clipped top " << k.mode << "/" << range;
        }
    }
}

TEST(TidalFunctionPool, LevelAndLevelInputScaleEveryOutput)
{
    // Largest absolute value over all four outputs in ten cycles, from a fresh pool each time so
    // that runs differ only in level.
    auto peak = [](float level, float levelCv, bool patched) {
        TidalFunctionPool pool;
        pool.prepare(48000.0);
        pool.activate(9);
        TidalFunctionControls c = loopingControls(100.0f);
        c.level = level;
        c.levelCv = levelCv;
        c.levelPatched = patched ? 1 : 0;
        float p = 0.0f;
        for (int i = 0; i < 4800; ++i)
            for (float v : pool.process(9, c))
                p = std::max(p, std::fabs(v));
        return p;
    };
    const float full = peak(1.0f, 0.0f, false);
    EXPECT_NEAR(full, 5.0f, 0.01f);
    EXPECT_NEAR(peak(0.5f, 0.0f, false), 0.5f * full, 1e-4f);
    // The level input multiplies the knob: 0.5 x 0.5 = 0.25 of full.
    EXPECT_NEAR(peak(0.5f, 0.5f, true), 0.25f * full, 1e-4f);
    // A patched input at 0 mutes the output, whereas the same 0 on an unpatched input, as in the
    // first call, leaves it at full.
    EXPECT_EQ(peak(1.0f, 0.0f, true), 0.0f);
}

// Held AR contour at its top with the heaviest smoothing (two one-poles at half the frequency
// per sample): a new OUTPUT MODE empties the smoothing once, so the output restarts from 0 and
// climbs back with the two-pole step response; holding the new mode leaves it settled.
TEST(TidalFunctionPool, OutputModeChangeClearsTheSmoothingOnce)
{
    TidalFunctionPool pool;
    pool.prepare(48000.0);
    pool.activate(5);
    TidalFunctionControls c = loopingControls(100.0f); // k = (100 / 48000) / 2 per sample
    c.mode = 2;         // AR
    c.outputMode = 2;   // SLOPE / PHASE
    c.smoothness = 0.0f;
    c.triggerPatched = 1;
    c.trigger = 0.5f;   // gate held high: the contour rises and holds its top
    float settled = 0.0f;
    // One second is about 50 time constants of the smoothing, so the output has settled on the
    // held top before the mode changes.
    for (int i = 0; i < 48000; ++i)
        settled = pool.process(5, c)[0];
    ASSERT_GT(settled, 4.0f);

    c.outputMode = 0; // GATES: OUT 1 is the same contour
    std::vector<float> out;
    for (int i = 0; i < 48000; ++i)
        out.push_back(pool.process(5, c)[0]);
    EXPECT_LT(out[0], 0.001f * settled) << "the smoothing starts again from 0";
    const auto half = std::find_if(out.begin(), out.end(), [&](float v) { return v >= 0.5f * settled; });
    // The smoothing's step per sample, about 0.00104. Two equal poles in a row reach half height
    // when 1 - (1 + t)e^-t = 0.5, which is at t = 1.678, so after about 1611 samples, with 48
    // allowed to either side.
    const double k = 100.0 / 48000.0 / 2.0;
    EXPECT_NEAR(static_cast<double>(half - out.begin()), 1.678 / k, 0.05 / k) << "two-pole step response";
    // After half a second the response is complete, so a later dip could only come from the
    // smoothing being emptied again.
    for (std::size_t i = 24000; i < out.size(); ++i)
        ASSERT_NEAR(out[i], settled, 1e-3f) << "held mode: no second clear at " << i;
}

TEST(TidalFunctionPool, SweepOfModesExtremesAndNonFiniteControlsStaysBounded)
{
    const float values[] = {-100.0f, 0.0f, 0.5f, 1.0f, 100.0f, nan};
    for (double rate : {8000.0, 44100.0, 192000.0, 384000.0})
    {
        // One pool takes the whole sweep at a rate, so a NaN that got into its state would show in
        // the sets that follow.
        TidalFunctionPool pool;
        pool.prepare(rate);
        ASSERT_TRUE(pool.activate(11));
        int n = 0;
        for (float v : values)
        {
            // Runs one step beyond the valid 0..2 at both ends, as the output mode below does
            // around 0..3.
            for (int mode = -1; mode <= 3; ++mode)
            {
                for (int outputMode = -1; outputMode <= 4; ++outputMode)
                {
                    TidalFunctionControls c;
                    // Worked out once per control set and then held for 200 samples; the running
                    // count n changes the mix of gates from set to set.
                    c.trigger = (n % 7) < 3 ? 1.0f : v;
                    c.clock = (n % 13) < 5 ? 1.0f : v;
                    c.pitch = v;
                    c.slope = c.shape = c.smoothness = c.shift = v;
                    c.slopeCv = c.shapeCv = c.smoothCv = c.shiftCv = v;
                    // v == v is false only for NaN, which is passed on as it is. Other values
                    // become a rate that is not negative, up to 100 x 120 = 12000 Hz.
                    c.rate = v == v ? std::fabs(v) * 120.0f : nan;
                    c.pitchAmount = v;
                    c.level = 1.0f;
                    c.levelCv = v;
                    c.mode = mode;
                    c.outputMode = outputMode;
                    c.range = n % 2;
                    c.clockRatio = (n % 20) - 2;
                    c.triggerPatched = (n / 3) % 2;
                    c.clockPatched = (n / 5) % 2;
                    c.levelPatched = (n / 11) % 2;
                    for (int i = 0; i < 200; ++i, ++n)
                    {
                        for (float out : pool.process(11, c))
                        {
                            ASSERT_TRUE(std::isfinite(out)) << rate << " " << v;
                            ASSERT_LE(std::fabs(out), 5.0f) << rate << " " << v;
                        }
                    }
                }
            }
        }
    }
}

// Base settings for the garden tests. The rate is in semitones around 2 Hz, so 24 is two octaves
// up and a tick lasts 6000 samples at 48 kHz.
ChanceGardenControls gardenControls()
{
    ChanceGardenControls c;
    c.rate = 24.0f; // 2 Hz x 4 = 8 Hz
    c.bias = 0.5f;
    c.pulseWidth = 0.5f;
    c.spread = 0.7f;
    c.steps = 0.5f;
    c.level = 1.0f;
    c.length = 8;
    c.model = 0;
    c.range = 1;
    c.scale = 0;
    return c;
}

// In each array entries 0 to 2 are the gates, with the master gate at 1; entries 3 to 5 are the X
// voltages and entry 6 is Y. The tests below rely on this order.
std::vector<std::array<float, 7>> runGarden(ChanceGardenPool& pool, std::uint32_t id, const ChanceGardenControls& c,
                                            int n)
{
    std::vector<std::array<float, 7>> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back(pool.process(id, c));
    return out;
}

TEST(ChanceGardenPool, EachModuleIdHasItsOwnRepeatableSequence)
{
    ChanceGardenPool pool;
    pool.prepare(48000.0);
    pool.activate(1);
    pool.activate(2);
    const ChanceGardenControls c = gardenControls();
    std::vector<std::array<float, 7>> a, b;
    // The two modules take turns sample by sample, so a random sequence shared between them would
    // fail the replays below, where they run alone.
    for (int i = 0; i < 48000; ++i)
    {
        a.push_back(pool.process(1, c));
        b.push_back(pool.process(2, c));
    }
    EXPECT_NE(a, b);

    // Only id 1 is given up and bound again; id 2 stays bound, so its replay below tests prepare()
    // alone.
    pool.release(1);
    pool.activate(1);
    EXPECT_EQ(runGarden(pool, 1, c, 48000), a) << "re-added module repeats from the start";

    pool.prepare(48000.0);
    EXPECT_EQ(runGarden(pool, 2, c, 48000), b) << "prepare restarts from the id's seed";
}

TEST(ChanceGardenPool, ResetActsOnlyWhenPatchedAndOnItsRisingEdge)
{
    ChanceGardenControls c = gardenControls();
    c.loopRepeat = 0.5f;
    auto run = [&](bool patched, bool pulses) {
        // A new pool with the same id gives the same random sequence, so the runs differ only in
        // the reset input.
        ChanceGardenPool pool;
        pool.prepare(48000.0);
        pool.activate(7);
        ChanceGardenControls k = c;
        k.resetPatched = patched ? 1 : 0;
        std::vector<std::array<float, 7>> out;
        for (int i = 0; i < 96000; ++i)
        {
            k.reset = pulses && (i % 20000) > 10000 ? 0.5f : 0.0f; // held high for 10,000 samples
            out.push_back(pool.process(7, k));
        }
        return out;
    };
    const auto quiet = run(false, false);
    EXPECT_EQ(run(false, true), quiet) << "an unpatched reset does nothing";
    const auto reset = run(true, true);
    // Without this, a reset that never worked would pass the check above.
    EXPECT_NE(reset, quiet);
    // Held high after the edge changes nothing more than the edge itself.
    ChanceGardenPool pool;
    pool.prepare(48000.0);
    pool.activate(8);
    ChanceGardenControls k = c;
    k.resetPatched = 1;
    k.reset = 0.5f;
    pool.process(8, k); // the edge
    ChanceGardenPool twin;
    twin.prepare(48000.0);
    twin.activate(8);
    // Both pools see the edge on their first sample. The twin's reset then drops to 0 while the
    // other stays high, so equal output means that neither the held level nor the falling edge
    // acts.
    ChanceGardenControls edgeOnly = k;
    twin.process(8, edgeOnly);
    edgeOnly.reset = 0.0f;
    EXPECT_EQ(runGarden(pool, 8, k, 20000), runGarden(twin, 8, edgeOnly, 20000));
}

TEST(ChanceGardenPool, LevelScalesGatesAndVoltages)
{
    ChanceGardenPool full, half;
    full.prepare(48000.0);
    half.prepare(48000.0);
    // The same id in both pools, so both draw the same sequence and can be compared sample by
    // sample.
    full.activate(3);
    half.activate(3);
    ChanceGardenControls c = gardenControls();
    ChanceGardenControls h = c;
    h.level = 0.5f;
    std::set<float> gateLevels;
    for (int i = 0; i < 48000; ++i)
    {
        const auto a = full.process(3, c);
        const auto b = half.process(3, h);
        for (int k = 0; k < 3; ++k)
        {
            gateLevels.insert(b[k]);
            // Exact, because halving a float loses no bits at these sizes; the voltages below get
            // the usual few units of rounding.
            EXPECT_EQ(b[k], 0.5f * a[k]);
        }
        for (int k = 3; k < 7; ++k)
            EXPECT_FLOAT_EQ(b[k], 0.5f * a[k]);
    }
    // Full gates are 10 V, so at half level only 0 and 5 V may appear, with nothing in between.
    EXPECT_EQ(gateLevels, (std::set<float>{0.0f, 5.0f}));
}

// At full LOOP the X outputs replay their loop of LENGTH steps while Y keeps drawing new values
// (Y has no loop of its own).
TEST(ChanceGardenPool, FullLoopRepeatLoopsXButNotY)
{
    ChanceGardenPool pool;
    pool.prepare(48000.0);
    pool.activate(5);
    ChanceGardenControls c = gardenControls();
    c.loopRepeat = 1.0f;
    c.steps = 1.0f;
    c.scale = 2; // chromatic
    std::set<float> x1, y;
    // Ten seconds at 8 Hz are 80 ticks, ten passes through the loop of eight. The sets collect
    // each distinct voltage that was held.
    for (const auto& out : runGarden(pool, 5, c, 48000 * 10))
    {
        x1.insert(out[3]);
        y.insert(out[6]);
    }
    EXPECT_LE(x1.size(), 9u) << "the loop's eight values (and the start)";
    // Twice the loop length, which a Y that looped along with X could not reach.
    EXPECT_GT(y.size(), 16u);
}

TEST(ChanceGardenPool, MasterGateIsHighForTheFirstHalfOfEachTick)
{
    ChanceGardenPool pool;
    pool.prepare(48000.0);
    pool.activate(4);
    const auto out = runGarden(pool, 4, gardenControls(), 48000 * 4);
    int high = 0, edges = 0;
    // Starts at 1 because the edge test looks one sample back. A gate that rises on sample 0 is
    // therefore not counted, which the tolerance of one edge covers.
    for (std::size_t i = 1; i < out.size(); ++i)
    {
        high += out[i][1] > 0.0f;
        edges += out[i][1] > 0.0f && out[i - 1][1] == 0.0f;
    }
    EXPECT_NEAR(high / static_cast<double>(out.size()), 0.5, 0.01);
    EXPECT_NEAR(edges, 32, 1) << "8 Hz for four seconds";
}

TEST(ChanceGardenPool, ScaleKnobQuantizesTheXOutputs)
{
    // Pitch classes, in semitones above the root, that each scale setting may produce.
    struct Case
    {
        int scale;
        std::set<int> semitones;
    };
    const Case cases[] = {
        {2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {3, {0, 2, 3, 5, 7, 8, 10}},
        {4, {0, 2, 4, 7, 9}},
        {5, {0, 2, 4, 6, 8, 10}},
    };
    for (const Case& k : cases)
    {
        ChanceGardenPool pool;
        pool.prepare(48000.0);
        pool.activate(6);
        ChanceGardenControls c = gardenControls();
        c.scale = k.scale;
        c.steps = 1.0f;
        std::set<int> seen;
        for (const auto& o : runGarden(pool, 6, c, 48000 * 4))
        {
            for (int x = 3; x < 6; ++x)
            {
                // One volt is an octave, so 0.25 V reads as 3 semitones.
                const float semis = o[x] * 12.0f;
                const int nearest = static_cast<int>(std::lround(semis));
                ASSERT_NEAR(semis, nearest, 1e-3f) << "scale " << k.scale;
                // The remainder of a negative number is negative in C++, so 12 is added and the
                // remainder taken again: -1 becomes 11 and not -1.
                seen.insert(((nearest % 12) + 12) % 12);
            }
        }
        for (int s : seen)
            EXPECT_TRUE(k.semitones.count(s)) << "scale " << k.scale << " gave " << s;
        // Up to two notes may be missing, since four seconds of random draws need not hit the
        // whole scale. The check still rules out an output stuck on a few notes.
        EXPECT_GE(seen.size(), k.semitones.size() - 2) << "scale " << k.scale;
    }
}

// X 1 on an external clock with LOOP REPEAT in the middle replays its loop: every 16 ticks at
// LENGTH 16. Shortened to 4, it replays the loop's last four values, continuing at the old step
// modulo the new length (shortened at two neighbouring steps, so that the continuation cannot
// coincide with a restart at step 0 both times).
TEST(ChanceGardenPool, ShorterLengthWrapsTheStepIntoTheNewLoop)
{
    constexpr int period = 2400;
    for (int extraTicks : {0, 1})
    {
        ChanceGardenPool pool;
        pool.prepare(48000.0);
        pool.activate(5);
        ChanceGardenControls c = gardenControls();
        c.loopRepeat = 0.5f;
        c.length = 16;
        c.scale = 2;
        c.steps = 1.0f;
        c.xClockPatched = 1;
        // X 1 in the middle of each of `count` clock periods.
        const auto ticks = [&](int count) {
            std::vector<float> x;
            for (int t = 0; t < count; ++t)
                for (int i = 0; i < period; ++i)
                {
                    c.xClock = i < period / 2 ? 0.5f : 0.0f;
                    const float v = pool.process(5, c)[3];
                    // Sampled half a period after the clock's edge, where the new voltage has long
                    // arrived.
                    if (i == period / 2)
                        x.push_back(v);
                }
            return x;
        };
        // 40 or 39 ticks of lead-in, so the length is shortened at neighbouring steps of the loop
        // in the two rounds.
        ticks(40 - extraTicks); // the extractor learns the clock
        // Two passes of 16, so that the second can be checked against the first.
        const std::vector<float> loop16 = ticks(32);
        for (int t = 0; t < 16; ++t)
            ASSERT_EQ(loop16[t + 16], loop16[t]) << "LENGTH 16 replays its loop, tick " << t;
        // Enough different values that a run of four can be told from its neighbours; with many
        // repeats the search below could settle on the wrong place.
        ASSERT_GE(std::set<float>(loop16.begin(), loop16.end()).size(), 12u) << "the loop holds varied values";

        c.length = 4;
        const std::vector<float> loop4 = ticks(12);
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(loop4[t + 4], loop4[t]) << "LENGTH 4 replays four values, tick " << t;
        // The four are the old loop's last four steps, a run in the recording that tells where
        // step 0 lies and so which step the last tick at LENGTH 16 played.
        int run = -1;
        // Tries each place in the old loop as the start of the run and stops at the first that
        // fits. The order within loop4 is ignored, as the short loop may begin at any of its four
        // steps.
        for (int a = 0; a < 16 && run < 0; ++a)
        {
            bool match = true;
            for (int j = 0; j < 4; ++j)
                match = match && std::count(loop4.begin(), loop4.begin() + 4, loop16[(a + j) % 16]) == 1;
            run = match ? a : -1;
        }
        ASSERT_GE(run, 0) << "the short loop is four consecutive values of the long one";
        // The run holds steps 12 to 15, so step 0 lies four places after its start. With run = 5
        // the last tick played step (31 - 5 - 4) mod 16 = 6.
        const int lastStep = ((31 - run - 4) % 16 + 16) % 16; // recording index 31 = the last tick
        // In that example the next step is (6 + 1) mod 4 = 3, so the first short tick must repeat
        // recording index 5 + 3 = 8, the old step 15.
        EXPECT_EQ(loop4[0], loop16[(run + (lastStep + 1) % 4) % 16])
            << "continues at step " << lastStep << " modulo 4, shortened after " << extraTicks << " extra ticks";
    }
}

// A voltage setting turned during a run reaches the X and Y voltages from then on. X runs on its
// own clock, so that the change cannot reach them through the gate generator.
TEST(ChanceGardenPool, EachVoltageSettingTurnedMidRunChangesTheVoltages)
{
    struct Case
    {
        const char* name;
        // Applied to both pools before the run, to set up what a case needs; turn then changes one
        // pool only. The length case needs the loop fully on, since length has no effect on
        // voltages that do not repeat.
        void (*base)(ChanceGardenControls&);
        void (*turn)(ChanceGardenControls&);
    };
    const Case cases[] = {
        {"bias", [](ChanceGardenControls&) {}, [](ChanceGardenControls& c) { c.bias = 0.1f; }},
        {"spread", [](ChanceGardenControls&) {}, [](ChanceGardenControls& c) { c.spread = 0.1f; }},
        {"steps", [](ChanceGardenControls&) {}, [](ChanceGardenControls& c) { c.steps = 0.25f; }},
        {"scale", [](ChanceGardenControls&) {}, [](ChanceGardenControls& c) { c.scale = 2; }},
        {"loop repeat", [](ChanceGardenControls&) {}, [](ChanceGardenControls& c) { c.loopRepeat = 1.0f; }},
        {"length", [](ChanceGardenControls& c) { c.loopRepeat = 1.0f; }, [](ChanceGardenControls& c) { c.length = 2; }},
    };
    constexpr int period = 480; // 100 Hz X clock
    for (const Case& k : cases)
    {
        ChanceGardenControls c = gardenControls();
        c.steps = 0.75f;
        c.xClockPatched = 1;
        k.base(c);
        ChanceGardenControls turned = c;
        k.turn(turned);
        // Both pools are bound under the same id, so they draw the same sequence until the setting
        // is turned.
        ChanceGardenPool pool, twin;
        for (ChanceGardenPool* p : {&pool, &twin})
        {
            p->prepare(48000.0);
            p->activate(9);
        }
        bool differs = false;
        for (int i = 0; i < 200 * period; ++i)
        {
            // The clock goes to both control sets, so that switching from one to the other does
            // not add or lose an edge.
            c.xClock = turned.xClock = i % period < period / 2 ? 0.5f : 0.0f;
            // The setting is turned after 100 of the 200 clock periods, one second in.
            const bool late = i >= 100 * period;
            const auto a = pool.process(9, late ? turned : c);
            const auto b = twin.process(9, c);
            for (int x = 3; x < 7; ++x)
            {
                if (!late)
                {
                    // Up to the turn the pools must agree exactly, which shows that any later
                    // difference comes from the setting.
                    ASSERT_EQ(a[x], b[x]) << k.name;
                }
                differs = differs || a[x] != b[x];
            }
        }
        EXPECT_TRUE(differs) << k.name;
    }
}

TEST(ChanceGardenPool, SweepOfExtremesAndNonFiniteControlsStaysBounded)
{
    const float values[] = {-100.0f, 0.0f, 0.5f, 1.0f, 100.0f, nan};
    for (double rate : {8000.0, 44100.0, 192000.0, 384000.0})
    {
        ChanceGardenPool pool;
        pool.prepare(rate);
        ASSERT_TRUE(pool.activate(12));
        int n = 0;
        for (float v : values)
        {
            // Model runs from -1 to 7, one beyond 0..6 at both ends, and the other selectors are
            // derived from it: length goes from -5 to 19, range from -3 to 5 and scale from -2 to
            // 6, all past their limits on both sides.
            for (int model = -1; model <= 7; ++model)
            {
                ChanceGardenControls c;
                c.tClock = (n % 9) < 4 ? 1.0f : v;
                c.xClock = (n % 17) < 6 ? 1.0f : v;
                c.reset = (n % 301) == 0 ? 1.0f : v;
                c.rate = c.bias = c.jitter = c.pulseWidth = c.spread = c.steps = c.loopRepeat = v;
                c.rateCv = c.biasCv = c.jitterCv = c.spreadCv = c.stepsCv = v;
                c.level = 1.0f;
                c.length = model * 3 - 2;
                c.model = model;
                c.range = model - 2;
                c.scale = model - 1;
                c.tClockPatched = (n / 2) % 2;
                c.xClockPatched = (n / 3) % 2;
                c.resetPatched = (n / 5) % 2;
                for (int i = 0; i < 2000; ++i, ++n)
                {
                    const auto out = pool.process(12, c);
                    for (int k = 0; k < 3; ++k)
                        ASSERT_TRUE(out[k] == 0.0f || out[k] == 10.0f) << rate << " " << v;
                    for (int k = 3; k < 7; ++k)
                    {
                        ASSERT_TRUE(std::isfinite(out[k])) << rate << " " << v;
                        ASSERT_LE(std::fabs(out[k]), 10.0f) << rate << " " << v;
                    }
                }
            }
        }
    }
}

// Whether two pools side by side, given a field's values a and b, sound the same bits.
template <class Pool, class Controls, class Value, class Drive>
bool soundAlike(Controls base, Value Controls::*field, Value a, Value b, Drive drive)
{
    Pool first, second;
    for (Pool* pool : {&first, &second})
    {
        pool->prepare(48000.0);
        // The same id in both pools; garden sequences depend on the id, so different ones would
        // differ whatever the field.
        pool->activate(4);
    }
    Controls x = base, y = base;
    x.*field = a;
    y.*field = b;
    for (int i = 0; i < 48000; ++i)
    {
        // Writes the inputs that change over time into both sets before each sample. It must leave
        // the field under test alone, or the values to be compared would be overwritten.
        drive(x, i);
        drive(y, i);
        const auto p = first.process(4, x);
        const auto q = second.process(4, y);
        for (std::size_t k = 0; k < p.size(); ++k)
            if (std::bit_cast<std::uint32_t>(p[k]) != std::bit_cast<std::uint32_t>(q[k]))
                return false;
    }
    return true;
}

// A value beyond a field's range sounds as its limit, and the limit unlike the value next inside.
template <class Pool, class Controls, class Value, class Drive>
void expectSoundsAsItsLimit(Controls base, Value Controls::*field, Value raw, Value limit, Drive drive)
{
    Value inside;
    if constexpr (std::is_integral_v<Value>)
        inside = raw < limit ? limit + 1 : limit - 1;
    else
        inside = limit > 0.5f ? 0.75f : 0.25f;
    // The extra parentheses keep the macro from splitting its argument at commas.
    EXPECT_TRUE((soundAlike<Pool>(base, field, raw, limit, drive))) << raw << " against " << limit;
    // Shows that the field can be heard at all in this setup; a field without effect would pass
    // the first check for any limit.
    EXPECT_FALSE((soundAlike<Pool>(base, field, limit, inside, drive))) << limit << " against " << inside << " (beyond: " << raw << ")";
}

constexpr std::int32_t intMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t intMax = std::numeric_limits<std::int32_t>::max();
// Floats hold all whole numbers only up to 2^24 = 16777216, so 16777219 becomes 16777220 when
// converted. It must still end up at the limit.
constexpr std::int32_t beyondFloat = (1 << 24) + 3; // not a float: rounds on the way

// One integer field with a value outside its range and the limit it must sound as.
template <class Controls>
struct SelectorCase
{
    std::int32_t Controls::*field;
    std::int32_t raw;
    std::int32_t limit;
};

// The same for float fields that run from 0 to 1, where the value may also be NaN or infinite.
template <class Controls>
struct UnitCase
{
    float Controls::*field;
    float raw;
    float limit;
};

TEST(TidalChanceLimits, SelectorsAndLevelsBeyondTheirRangesSoundAsTheirLimits)
{
    const float inf = std::numeric_limits<float>::infinity();
    using T = TidalFunctionControls;
    const SelectorCase<T> tidalSelectors[] = {
        {&T::mode, -1, 0}, {&T::mode, 3, 2}, {&T::mode, intMin, 0}, {&T::mode, beyondFloat, 2},
        {&T::outputMode, -beyondFloat, 0}, {&T::outputMode, 4, 3}, {&T::outputMode, intMax, 3},
        {&T::clockRatio, -1, 0}, {&T::clockRatio, 17, 16}, {&T::clockRatio, intMin, 0}, {&T::clockRatio, intMax, 16}};
    // Values beyond the range go to the nearer end, but non-finite ones go to 0, so +infinity on
    // the level input mutes the output and does not open it fully.
    const UnitCase<T> tidalLevels[] = {{&T::level, 1.5f, 1.0f}, {&T::level, -0.5f, 0.0f}, {&T::level, nan, 0.0f},
                                       {&T::level, -inf, 0.0f}, {&T::levelCv, 2.0f, 1.0f}, {&T::levelCv, -0.5f, 0.0f},
                                       {&T::levelCv, inf, 0.0f}, {&T::levelCv, nan, 0.0f}};
    TidalFunctionControls tidal = loopingControls(100.0f);
    // Both inputs are patched because the clock ratio and the level input have no effect
    // otherwise, and the check against the value next inside would fail.
    tidal.clockPatched = 1;
    tidal.levelPatched = 1;
    // Neither level is 0, since the two multiply and a 0 in one would hide any change in the
    // other.
    tidal.level = 0.8f;
    tidal.levelCv = 0.6f;
    // A clock period of 300 samples is 160 Hz, giving the ratio many periods to act on within the
    // second.
    const auto clockAt = [](TidalFunctionControls& c, int i) { c.clock = (i % 300) < 150 ? 0.5f : 0.0f; };
    for (const auto& k : tidalSelectors)
        expectSoundsAsItsLimit<TidalFunctionPool>(tidal, k.field, k.raw, k.limit, clockAt);
    for (const auto& k : tidalLevels)
        expectSoundsAsItsLimit<TidalFunctionPool>(tidal, k.field, k.raw, k.limit, clockAt);

    using C = ChanceGardenControls;
    // The lowest length is 1 and not 0, as a loop needs at least one step.
    const SelectorCase<C> chanceSelectors[] = {
        {&C::length, 0, 1}, {&C::length, 17, 16}, {&C::length, intMin, 1}, {&C::length, beyondFloat, 16},
        {&C::model, -1, 0}, {&C::model, 7, 6}, {&C::model, intMax, 6}, {&C::range, -beyondFloat, 0},
        {&C::range, 3, 2}, {&C::scale, -1, 0}, {&C::scale, 6, 5}, {&C::scale, intMax, 5}};
    const UnitCase<C> chanceLevels[] = {{&C::level, 1.5f, 1.0f}, {&C::level, -0.5f, 0.0f}, {&C::level, nan, 0.0f},
                                        {&C::loopRepeat, 2.0f, 1.0f}, {&C::loopRepeat, -inf, 0.0f},
                                        {&C::loopRepeat, nan, 0.0f}};
    ChanceGardenControls garden = gardenControls();
    garden.level = 0.7f;
    // Half-way loop repeat makes the sequence loop, so that length can be heard.
    garden.loopRepeat = 0.5f;
    garden.scale = 2;
    garden.steps = 0.9f; // quantized to the scale
    // The garden runs on its internal clocks here, so nothing has to be written per sample.
    const auto steady = [](ChanceGardenControls&, int) {};
    for (const auto& k : chanceSelectors)
        expectSoundsAsItsLimit<ChanceGardenPool>(garden, k.field, k.raw, k.limit, steady);
    for (const auto& k : chanceLevels)
        expectSoundsAsItsLimit<ChanceGardenPool>(garden, k.field, k.raw, k.limit, steady);
}

} // namespace
} // namespace kelto::morva
