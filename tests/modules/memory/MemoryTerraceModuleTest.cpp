// MEMORY TERRACE through the module: clocked writes into a wrapping window, the wrap pulse, reset
// and write on one sample, freeze, clear, glide, per-cell channel counts and the reading.
#include "modules/memory/MemoryTerraceModule.h"
#include "engine/ModuleReadings.h"
#include "modules/oscillators/ModuleRig.h"

#include <cmath>
#include <cstring>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;

// Drives one module sample by sample and checks its cells, read output, wrap pulse and published
// reading. The fixture feeds every input 0 V, and write() turns a value into one clock pulse, so
// consecutive calls walk the write head through the window. Fed voltages hold until fed again, so
// a raised clock, reset, freeze or clear must be lowered before the next phase. Knobs and head
// position count cells from 1 but cell() counts from 0: knob value 7 is G, cell(6).
enum In : std::size_t { signalIn = 0, clockIn, resetIn, readCvIn, freezeIn, clearIn };
// The eight cells take outputs 0 to 7, so cellA + c is the output of cell c.
enum Out : std::size_t { cellA = 0, readOut = 8, wrapOut = 9 };
// These are parameter numbers and also index the reading's parameters array, so their order has to
// match the module's.
enum Parameter : std::uint8_t { readPosition = 0, writeFirst, writeLength, writeMode, readCvDepth, glide, readGain, readOffset };

class Terrace : public ::testing::Test
{
protected:
    ModuleRig rig { ModuleType::memoryTerrace };

    void SetUp() override
    {
        rig.feed(signalIn, 0.0f);
        rig.feed(clockIn, 0.0f);
        rig.feed(resetIn, 0.0f);
        rig.feed(readCvIn, 0.0f);
        rig.feed(freezeIn, 0.0f);
        rig.feed(clearIn, 0.0f);
    }
    // One clock pulse (two samples high, two low) with `value` on the signal input.
    void write(float value)
    {
        // The signal is set before the clock rises because the edge does the writing. The two low
        // samples at the end let the next call make a new edge.
        rig.feed(signalIn, value);
        rig.feed(clockIn, 5.0f);
        rig.run(2);
        rig.feed(clockIn, 0.0f);
        rig.run(2);
    }
    float cell(std::size_t c) const { return rig.value(cellA + c); }
};

TEST_F(Terrace, WritesWalkAWindowThatWrapsPastCellHAndPulsesWrap)
{
    rig.set(writeFirst, 7.0f); // G, H, A
    rig.set(writeLength, 3.0f);
    write(1.0f);
    write(2.0f);
    EXPECT_EQ(cell(6), 1.0f);
    EXPECT_EQ(cell(7), 2.0f);
    EXPECT_EQ(rig.value(wrapOut), 0.0f);
    // This write is spelled out because write() would run four samples and lose the start of the
    // pulse. The loop below reads before it steps, so the sample of the write counts too: 48000 x
    // 0.001 = 48 of the 200 samples are high.
    rig.feed(signalIn, 3.0f);
    rig.feed(clockIn, 5.0f);
    rig.step();
    EXPECT_EQ(cell(0), 3.0f);
    int wrapSamples = 0;
    for (int n = 0; n < 200; ++n)
    {
        wrapSamples += rig.value(wrapOut) == 10.0f ? 1 : 0;
        EXPECT_EQ(rig.channels(wrapOut), 1);
        rig.step();
    }
    EXPECT_EQ(wrapSamples, 48) << "1 ms at 48 kHz";
    rig.feed(clockIn, 0.0f);
    rig.run(2);
    write(4.0f);
    EXPECT_EQ(cell(6), 4.0f) << "the head starts the window again";
    EXPECT_EQ(cell(1), 0.0f) << "B lies outside the window";
}

// After two writes the head stands at C. The edge that arrives with reset changes neither C nor A,
// and it does not advance the restarted head, or the 7 would land on B.
TEST_F(Terrace, ResetAndWriteOnOneSampleRestartTheHeadWithoutWriting)
{
    write(1.0f); // A
    write(2.0f); // B
    rig.feed(signalIn, 9.0f);
    rig.feed(resetIn, 5.0f);
    rig.feed(clockIn, 5.0f);
    rig.run(2);
    EXPECT_EQ(cell(0), 1.0f);
    EXPECT_EQ(cell(2), 0.0f) << "the coinciding edge writes nothing";
    rig.feed(resetIn, 0.0f);
    rig.feed(clockIn, 0.0f);
    rig.run(2);
    write(7.0f);
    EXPECT_EQ(cell(0), 7.0f) << "the next write lands on the first cell";
    EXPECT_EQ(cell(1), 2.0f);
}

TEST_F(Terrace, FreezeHoldsTheCellsAndClearEmptiesThem)
{
    write(1.0f);
    rig.feed(freezeIn, 5.0f);
    write(2.0f);
    EXPECT_EQ(cell(1), 0.0f) << "frozen";
    EXPECT_EQ(rig.slot().reading<MemoryTerraceReading>().freeze, 1);
    rig.feed(freezeIn, 0.0f);
    write(3.0f);
    EXPECT_EQ(cell(1), 3.0f) << "the head did not move while frozen";

    // This write lands on C and gives it three channels, so the clear has a channel count to bring
    // back to one as well as voltages to zero.
    rig.feedChannels(signalIn, { 1.0f, 2.0f, 3.0f });
    rig.feed(clockIn, 5.0f);
    rig.run(2);
    rig.feed(clockIn, 0.0f);
    rig.feed(clearIn, 5.0f);
    rig.step();
    for (std::size_t c = 0; c < 8; ++c)
    {
        EXPECT_EQ(cell(c), 0.0f) << c;
        EXPECT_EQ(rig.channels(cellA + c), 1) << c;
    }
    write(5.0f); // clear still high: nothing written
    EXPECT_EQ(cell(0), 0.0f);
    rig.feed(clearIn, 0.0f);
    write(6.0f);
    EXPECT_EQ(cell(0), 6.0f) << "the head restarts at the window's first cell";
}

TEST_F(Terrace, CellsKeepTheirOwnChannelCounts)
{
    rig.feedChannels(signalIn, { 1.0f, 2.0f, 3.0f });
    rig.feed(clockIn, 5.0f);
    rig.run(2);
    rig.feed(clockIn, 0.0f);
    rig.run(2);
    write(4.0f);
    EXPECT_EQ(rig.channels(cellA), 3);
    EXPECT_EQ(rig.value(cellA, 2), 3.0f);
    EXPECT_EQ(rig.channels(cellA + 1), 1);
    EXPECT_EQ(rig.channels(cellA + 5), 1);
    EXPECT_EQ(rig.channels(readOut), 3) << "reading cell A";
    EXPECT_EQ(rig.value(readOut, 1), 2.0f);
    EXPECT_EQ(rig.channels(wrapOut), 1);
}

TEST_F(Terrace, ReadCvMovesTheHeadByChannelZeroOnly)
{
    write(1.0f);
    write(2.0f);
    write(3.0f);
    // Channel 0 moves the head from 1 to 1 + 1.5 = 2.5, and the output is 2 + 0.5 x (3 - 2) = 2.5.
    // Position and voltage agree because each of these cells holds its own number.
    rig.feedChannels(readCvIn, { 1.5f, 5.0f, -3.0f });
    rig.run(2);
    EXPECT_FLOAT_EQ(rig.value(readOut), 2.5f) << "half way from B to C";
    EXPECT_FLOAT_EQ(rig.display(), 2.5f);
    EXPECT_FLOAT_EQ(rig.slot().reading<MemoryTerraceReading>().headPosition, 2.5f);
}

TEST_F(Terrace, GlideSlewsTheReadHeadAtTenVoltsPerGlideTime)
{
    rig.set(writeLength, 1.0f); // every write lands on A
    rig.set(glide, 1.0f);
    rig.run(300);
    write(5.0f); // cell A, read by the head at 1
    std::vector<float> y = rig.record(readOut, 30000);
    // 10 V a second: 5 V is reached after half a second.
    const auto reached = std::find_if(y.begin(), y.end(), [](float v) { return v >= 5.0f; }) - y.begin();
    // write() has run 4 samples before recording starts, so the 24000 samples to 5 V end near
    // index 23996. If 5 V is never reached, find_if yields 30000 and the check fails.
    EXPECT_NEAR(static_cast<double>(reached), 24000.0 - 4.0, 4.0);
    EXPECT_NEAR(y[12000 - 4], 2.5f, 0.01f);

    rig.set(glide, 0.0f);
    rig.run(300);
    write(-3.0f);
    EXPECT_EQ(rig.value(readOut), -3.0f) << "no glide: the read jumps";
}

TEST_F(Terrace, ReadingIsTheStateRecord)
{
    write(2.0f);
    const MemoryTerraceState& s = rig.slot().state<MemoryTerraceState>();
    const MemoryTerraceReading& r = rig.slot().reading<MemoryTerraceReading>();
    // Every byte is compared, padding included, so the reading must be the state's own record or
    // an exact byte copy.
    EXPECT_EQ(std::memcmp(&r, &s.reading, sizeof r), 0);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.writtenMask, 1);
}

TEST_F(Terrace, SteppedKnobsTakeTheNearestStepWithHalvesUp)
{
    struct Case { Parameter knob; float value; float step; };
    // 2.5 tells halves-up from rounding to even, which would give 2. nextafter supplies the
    // largest float below the half, which has to go down.
    for (const Case& c : { Case { writeFirst, 2.5f, 3.0f }, Case { writeFirst, std::nextafter(2.5f, 0.0f), 2.0f },
                           Case { writeLength, 7.5f, 8.0f }, Case { writeLength, 1.49f, 1.0f },
                           Case { writeMode, 0.5f, 1.0f }, Case { writeMode, std::nextafter(0.5f, 0.0f), 0.0f } })
    {
        rig.set(c.knob, c.value);
        rig.step();
        EXPECT_EQ(rig.slot().reading<MemoryTerraceReading>().parameters[c.knob], c.step) << c.value;
    }
}

TEST(MemoryTerrace, ProcessingAllocatesNothing)
{
    test::expectNoAllocation(ModuleType::memoryTerrace);
}

TEST(MemoryTerrace, BlockEndPublishesTheReading)
{
    test::RackHarness rack;
    rack.add(3, ModuleType::memoryTerrace);
    rack.setParameter(3, writeLength, 4.0f);
    rack.render(128);
    const auto r = rack.engine().memoryTerraceReading(3);
    // Dereferencing an empty optional is undefined, so ASSERT ends the test before the reads
    // below.
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->valid);
    EXPECT_EQ(r->writeLength, 4);
}

} // namespace
} // namespace kelto::morva
