/*
 * Feeds gates, signals and parameters into the memory module sample by sample and checks the state
 * it leaves: stored cells, read output, wrap pulse and readings. A Terrace keeps inputs and state
 * together; run() holds the inputs steady for a number of samples, and pulse() uses two of them to
 * make one WRITE edge. Cells, heads and gate levels carry over between calls, so the order of runs
 * and pulses within a test matters. Parameters and the head position count cells from 1, the cells
 * array from 0.
 */
#include "modules/shared/MemoryTerrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace kelto::morva {
namespace {

constexpr double sampleRate = 48000.0;

// Drives one MEMORY TERRACE with parameters and gate inputs, a sample at a time.
struct Terrace {
    std::unique_ptr<MemoryTerraceState> state = std::make_unique<MemoryTerraceState>();
    // By index: 0 READ CELL, 1 WRITE FIRST, 2 WRITE LENGTH, 3 write mode (0 clocked, 1 track), 4
    // depth of the read CV, 5 glide, 6 gain. The defaults read cell A, write through all eight
    // cells and leave the level unchanged.
    std::array<float, 8> parameters { 1.0f, 1.0f, 8.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f };
    std::array<float, 16> signal {};
    std::uint8_t channels = 1;
    float write = 0, reset = 0, readCv = 0, freeze = 0, clear = 0;

    void run(int samples = 1)
    {
        for (int i = 0; i < samples; ++i)
            state->next(signal, channels, write, reset, readCv, freeze, clear,
                        [this](std::size_t k) { return parameters[k]; }, sampleRate, 240);
    }
    // A WRITE pulse: high for one sample, then low for one.
    void pulse(float value)
    {
        signal[0] = value;
        write = 5.0f;
        run();
        write = 0.0f;
        run();
    }
};

TEST(MemoryTerrace, ClockedWritesFillTheWindowAndWrapWithAOneMillisecondPulse)
{
    Terrace t;
    t.parameters[1] = 3.0f; // WRITE FIRST: cell C
    t.parameters[2] = 4.0f; // WRITE LENGTH
    t.run();
    // The window starts at index 2 and spans four cells, so the fifth edge returns to index 2 and
    // overwrites the first value.
    const std::size_t expectedCells[] = { 2, 3, 4, 5, 2 };
    for (int n = 0; n < 5; ++n) {
        t.signal[0] = float(n + 1);
        t.write = 5.0f;
        t.run();
        EXPECT_EQ(t.state->cells[expectedCells[n]].values[0], float(n + 1)) << "edge " << n;
        EXPECT_EQ(t.state->wrapOut, n == 3 ? 10.0f : 0.0f) << "edge " << n;
        if (n == 3) {
            // The pulse lasts ceil(0.001 x 48000) = 48 samples.
            t.write = 0.0f;
            // The edge sample already counts as the first of the 48, and 100 more are enough to
            // see the pulse end.
            int high = 1;
            for (int s = 0; s < 100; ++s) {
                t.run();
                high += t.state->wrapOut == 10.0f ? 1 : 0;
            }
            EXPECT_EQ(high, 48);
        }
        t.write = 0.0f;
        t.run();
    }
    EXPECT_EQ(t.state->writtenMask, 0b00111100);
    EXPECT_EQ(t.state->reading.writeCell, 3);
    EXPECT_EQ(t.state->reading.writeLength, 4);
}

TEST(MemoryTerrace, WriteEdgeWithResetEdgeWritesNothingInClockedMode)
{
    Terrace t;
    t.parameters[1] = 2.0f;
    t.run();
    t.pulse(1.0f); // writes B, head on C
    t.signal[0] = 7.0f;
    t.write = 5.0f;
    t.reset = 5.0f;
    t.run();
    EXPECT_EQ(t.state->cells[2].values[0], 0.0f);
    // The index counts from the start of the window, not from cell A: 0 here stands for cell B,
    // where WRITE FIRST put it.
    EXPECT_EQ(t.state->writeIndex, 0);
    EXPECT_EQ(t.state->writtenMask, 0b10);
}

TEST(MemoryTerrace, TrackModeWritesTheHeadCellContinuously)
{
    Terrace t;
    t.parameters[3] = 1.0f;
    t.signal[0] = 2.0f;
    t.run();
    EXPECT_EQ(t.state->cells[0].values[0], 2.0f);
    t.signal[0] = 3.0f;
    t.run();
    EXPECT_EQ(t.state->cells[0].values[0], 3.0f);
    t.write = 5.0f; // step: writes A, then the new head B
    t.run();
    EXPECT_EQ(t.state->cells[1].values[0], 3.0f);
    EXPECT_EQ(t.state->writeIndex, 1);
    EXPECT_EQ(t.state->reading.writeMode, 1);
}

TEST(MemoryTerrace, FreezeIgnoresWritesWhileReadingGoesOn)
{
    Terrace t;
    t.run();
    t.pulse(4.0f);
    t.freeze = 5.0f;
    t.pulse(9.0f);
    EXPECT_EQ(t.state->cells[1].values[0], 0.0f);
    EXPECT_EQ(t.state->readOut[0], 4.0f);
    EXPECT_EQ(t.state->reading.freeze, 1);
    t.freeze = 0.5f; // between the thresholds: still high
    t.pulse(9.0f);
    EXPECT_EQ(t.state->cells[1].values[0], 0.0f);
    t.freeze = 0.0f;
    // Both pulses under freeze left the write head where it was, so this one lands in B and not
    // two cells further on.
    t.pulse(9.0f);
    EXPECT_EQ(t.state->cells[1].values[0], 9.0f);
}

TEST(MemoryTerrace, ClearEmptiesEveryCell)
{
    Terrace t;
    t.channels = 3;
    t.signal = { 1, 2, 3 };
    t.run();
    t.pulse(1.0f);
    t.pulse(2.0f);
    t.clear = 5.0f;
    t.run();
    for (const auto& cell : t.state->cells) {
        EXPECT_EQ(cell.channels, 1);
        EXPECT_EQ(cell.values, (std::array<float, 16> {}));
    }
    EXPECT_EQ(t.state->writtenMask, 0);
    EXPECT_EQ(t.state->reading.clear, 1);
}

TEST(MemoryTerrace, ReadHeadWrapsAndInterpolates)
{
    Terrace t;
    t.run();
    t.pulse(5.0f); // A = 5
    t.pulse(1.0f); // B = 1
    t.pulse(3.0f); // C = 3
    t.parameters[0] = 8.0f;
    t.readCv = 1.0f;
    // 300 samples exceed the 240 that run() passes to next, long enough for a changed parameter to
    // settle.
    t.run(300);
    EXPECT_EQ(t.state->readOut[0], 5.0f); // READ CELL 8 + 1 V x depth 1 wraps to A
    EXPECT_FLOAT_EQ(t.state->reading.headPosition, 1.0f);
    t.parameters[0] = 2.5f;
    t.readCv = 0.0f;
    t.run(300);
    EXPECT_FLOAT_EQ(t.state->readOut[0], 2.0f);
    EXPECT_FLOAT_EQ(t.state->reading.headPosition, 2.5f);
    t.readCv = -3.25f; // 1.5 - 3.25 = -1.75 -> 6.25 (cell G, a quarter toward H)
    // One sample is enough because the CV moves the head without the settling time a parameter
    // needs.
    t.run();
    EXPECT_FLOAT_EQ(t.state->reading.headPosition, 7.25f);
}

TEST(MemoryTerrace, GlideSlewsTenVoltsInTheGlideTime)
{
    Terrace t;
    t.parameters[5] = 1.0f;
    t.run(300);
    t.pulse(10.0f); // cell A = 10 V, read head on A
    // pulse() has already run two samples, so counting starts there. The cap of 100000 ends the
    // loop if the output stops short of 10 V.
    int samples = 2;
    while (t.state->readOut[0] < 10.0f && samples < 100000) {
        t.run();
        ++samples;
    }
    EXPECT_NEAR(samples, 48000, 2);

    Terrace fast;
    fast.run();
    fast.pulse(10.0f);
    EXPECT_EQ(fast.state->readOut[0], 10.0f);
}

TEST(MemoryTerrace, GainClipsAtTwentyVoltsAndFlagsIt)
{
    Terrace t;
    t.parameters[6] = 2.0f;
    t.run(300);
    t.pulse(15.0f);
    EXPECT_EQ(t.state->readOut[0], 20.0f);
    EXPECT_EQ(t.state->reading.clipped, 1);
}

// The flag reports the limit changing a value: neither a value that lands on the limit nor a
// non-finite read (replaced by 0 V) sets it.
TEST(MemoryTerrace, ClippedFlagIsSetOnlyWhenTheLimitChangesTheValue)
{
    struct Case {
        float cell;
        float expectedRead;
        std::uint8_t clipped;
    };
    // With gain 2, 15 V becomes 30 V and -12 V becomes -24 V, both cut to 20 V in size; 10 V
    // becomes exactly 20 V and passes unflagged.
    const Case cases[] = { { 15.0f, 20.0f, 1 }, { -12.0f, -20.0f, 1 }, { 10.0f, 20.0f, 0 }, { 4.0f, 8.0f, 0 },
                           { std::numeric_limits<float>::infinity(), 0.0f, 0 },
                           { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0 } };
    for (const Case& c : cases) {
        Terrace t;
        t.parameters[6] = 2.0f;
        t.run(300);
        t.state->cells[0].values[0] = c.cell; // a cell value the write path would never store
        t.run();
        EXPECT_EQ(t.state->readOut[0], c.expectedRead) << c.cell;
        EXPECT_EQ(t.state->reading.clipped, c.clipped) << c.cell;
    }
}

TEST(MemoryTerrace, PolyphonicWriteReadsBackPolyphonically)
{
    Terrace t;
    t.channels = 4;
    t.signal = { 1, 2, 3, 4, 99 };
    t.run();
    t.pulse(1.0f);
    EXPECT_EQ(t.state->cells[0].channels, 4);
    EXPECT_EQ(t.state->cells[0].values[4], 0.0f);
    EXPECT_EQ(t.state->readChannels, 4);
    EXPECT_EQ(t.state->readOut, (std::array<float, 16> { 1, 2, 3, 4 }));
    // Between a 4-channel and a 1-channel cell: 4 channels, the short cell repeats its channel.
    t.parameters[0] = 1.5f;
    t.run(300);
    EXPECT_EQ(t.state->readChannels, 4);
    // The fourth channel of A holds 4 V and the empty B gives its single 0 V, so halfway is 2 V.
    EXPECT_FLOAT_EQ(t.state->readOut[3], 2.0f);
}

TEST(MemoryTerrace, NonFiniteInputsNeverReachAnIndex)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -1e30f };
    for (float v : bad) {
        Terrace t;
        t.parameters.fill(v);
        t.signal.fill(v);
        // 200 channels is far more than the 16 a signal holds, so the count has to be limited
        // before it bounds a loop or an index.
        t.channels = 200;
        t.readCv = v;
        for (int i = 0; i < 50; ++i) {
            t.write = (i % 2) ? v : 5.0f;
            t.reset = v;
            t.run();
            for (float o : t.state->readOut)
                ASSERT_TRUE(std::isfinite(o) && std::abs(o) <= 20.0f) << v;
            // Positions from 8 up to 9 lie between H and A, so 9 itself must already have wrapped
            // to 1.
            ASSERT_GE(t.state->reading.headPosition, 1.0f);
            ASSERT_LT(t.state->reading.headPosition, 9.0f);
        }
    }
}

} // namespace
} // namespace kelto::morva
