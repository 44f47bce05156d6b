// HARMONY GRID quantizing, RHYTHM LATTICE Euclidean lanes and STATE RIVER shift registers.
#include "modules/logic/UtilityRig.h"

#include <string>

namespace kelto::morva
{
namespace
{

// Feeds voltages, clocks and resets to three modules, one fixture each, and compares the resulting
// notes, hit lists and stage patterns with hand-worked ones. A source added before the module
// reaches it on the same sample, while one added later arrives a sample late, and some expected
// gate counts rest on that. Module state carries over between helper calls, so a test that reuses
// a module for independent cases sets its parameters anew and, for the clocked lanes, resets it
// first.
class Harmony : public test::UtilityRig
{
protected:
    void SetUp() override
    {
        source(1);
        rack.add(10, ModuleType::harmonyGrid); // C major, nearest
        patch(1, 0, 10, 0);
        rack.setParameter(10, 4, 0.0f); // no hysteresis unless a case sets it
    }
    void degrees(std::initializer_list<int> on)
    {
        for (std::uint8_t k = 0; k < 12; ++k)
            rack.setParameter(10, static_cast<std::uint8_t>(6 + k), 0.0f);
        for (int k : on)
            rack.setParameter(10, static_cast<std::uint8_t>(6 + k), 1.0f);
    }
    // Works at 1 V an octave with 0 V as note 60: 61.5 goes in as 0.125 V, and the output is
    // rounded back to a whole note.
    int quantize(float semitones)
    {
        set(1, (semitones - 60.0f) / 12.0f);
        step();
        return static_cast<int>(std::lround(value(10, 0) * 12.0f)) + 60;
    }
};

TEST_F(Harmony, QuantizesByDirectionToTheScaleDegrees)
{
    struct Case { std::initializer_list<int> degrees; int direction; int root; float in; int out; };
    // Degrees count from the root: { 0, 7 } on root 2 allows 62 and 69. Directions 0, 1 and 2 are
    // nearest, down and up. A tie goes down, 61.0 to 60. An empty set acts as the root alone, so
    // 67.0 goes to 72, 5 away, and not to 60, 7 away.
    const Case cases[] = {
        { { 0, 2, 4, 5, 7, 9, 11 }, 0, 0, 61.5f, 62 },
        { { 0, 2, 4, 5, 7, 9, 11 }, 0, 0, 61.0f, 60 },
        { { 0, 2, 4, 5, 7, 9, 11 }, 1, 0, 63.9f, 62 },
        { { 0, 2, 4, 5, 7, 9, 11 }, 2, 0, 63.1f, 64 },
        { { 0 }, 0, 0, 65.0f, 60 },
        { { 0 }, 0, 0, 67.0f, 72 },
        { { 0 }, 1, 0, 70.0f, 60 },
        { {}, 0, 0, 67.0f, 72 },
        { {}, 2, 3, 64.0f, 75 },
        { { 0, 7 }, 0, 2, 62.4f, 62 },
        { { 0, 7 }, 0, 2, 68.0f, 69 },
    };
    for (const Case& c : cases)
    {
        degrees(c.degrees);
        rack.setParameter(10, 1, 0.0f);
        rack.setParameter(10, 2, static_cast<float>(c.direction));
        rack.setParameter(10, 0, static_cast<float>(c.root));
        EXPECT_EQ(quantize(c.in), c.out) << c.in << " direction " << c.direction << " root " << c.root;
        EXPECT_FLOAT_EQ(display(10), static_cast<float>(c.out));
    }
}

TEST_F(Harmony, TransposeShiftsTheInputBeforeQuantizing)
{
    source(2);
    patch(2, 0, 10, 5);
    degrees({ 0, 2, 4, 5, 7, 9, 11 });
    rack.setParameter(10, 1, 2.0f);
    EXPECT_EQ(quantize(60.0f), 62);
    set(2, 1.0f); // one octave by CV; the source runs after the grid
    step();
    EXPECT_EQ(quantize(60.0f), 74);
}

TEST_F(Harmony, HysteresisHoldsANoteUntilTheInputMovesFarEnough)
{
    degrees({ 0, 2, 4, 5, 7, 9, 11 });
    rack.setParameter(10, 4, 0.1f); // 1.2 + 0.5 = 1.7 semitones
    // The distance is taken from the held note. At 61.6 the input is 1.6 from 60 and the note
    // stays; at 61.75 it moves. From 62, an input of 60.4 is again 1.6 away and holds, while 60.2
    // is 1.8 away and lets go.
    EXPECT_EQ(quantize(60.0f), 60);
    EXPECT_EQ(quantize(61.6f), 60);
    EXPECT_EQ(quantize(61.75f), 62);
    EXPECT_EQ(quantize(60.4f), 62);
    EXPECT_EQ(quantize(60.2f), 60);
}

TEST_F(Harmony, ChangeGatesLastTheGateLengthAndFireOnEveryChannel)
{
    EXPECT_EQ(highCount(trace(10, 4, 1000)), 480) << "first quantization always changes";
    EXPECT_EQ(highCount(trace(10, 7, 10)), 0) << "channel D fired with A and has run out";
    set(1, 2.0f / 12.0f);
    const auto gate = trace(10, 4, 1000);
    EXPECT_EQ(highCount(gate), 480);
    EXPECT_FLOAT_EQ(value(10, 0), 2.0f / 12.0f) << "glide 0 jumps";
    EXPECT_EQ(channels(10, 8), 4);
    EXPECT_FLOAT_EQ(value(10, 8, 0), 2.0f / 12.0f);
    EXPECT_FLOAT_EQ(value(10, 8, 1), 0.0f);
}

TEST_F(Harmony, SampleInputHoldsAndGlideSlews)
{
    source(2);
    patch(2, 0, 10, 4);
    set(1, 7.0f / 12.0f);
    step(2);
    EXPECT_FLOAT_EQ(value(10, 0), 0.0f) << "sample connected and low: nothing quantized";
    tick(2);
    step();
    EXPECT_FLOAT_EQ(value(10, 0), 7.0f / 12.0f);
    set(1, 0.0f);
    // The sampling source sits after the grid, so its edge arrived in the extra step above, and
    // that sample used up one of the gate's 480. The input is now 0 V, but without a new sample
    // edge the output holds.
    const auto held = trace(10, 4, 1000);
    EXPECT_EQ(highCount(held), 479) << "the change gate of the sampled note";
    EXPECT_FLOAT_EQ(value(10, 0), 7.0f / 12.0f);

    rack.setParameter(10, 3, 0.1f);
    tick(2);
    // 4,800 samples are 0.1 s, one glide time constant, so 1/e of the way from 7 / 12 V to 0 V
    // remains, about 0.215 V.
    step(4800);
    EXPECT_NEAR(value(10, 0), 7.0f / 12.0f * std::exp(-1.0f), 0.01f);
}

class Lattice : public test::UtilityRig
{
protected:
    void SetUp() override
    {
        source(1); // clock
        source(2); // reset
        source(3); // run
        source(4); // fill CV A
        rack.add(10, ModuleType::rhythmLattice);
        patch(1, 0, 10, 0);
        patch(2, 0, 10, 1);
        patch(4, 0, 10, 3);
    }
    // Steps (0-based) of lane A that fire over `clocks` edges spaced `period` samples apart.
    std::vector<int> hits(int clocks, int period = 100, std::size_t port = 0)
    {
        std::vector<int> out;
        for (int i = 0; i < clocks; ++i)
        {
            tick(1);
            if (high(10, port))
                out.push_back(i);
            step(static_cast<std::size_t>(period - 1));
        }
        return out;
    }
    void lane(float steps, float fills, float rotate, float chance = 1.0f)
    {
        rack.setParameter(10, 0, steps);
        rack.setParameter(10, 1, fills);
        rack.setParameter(10, 2, rotate);
        rack.setParameter(10, 3, chance);
    }
};

TEST_F(Lattice, EuclideanPatternsAndRotation)
{
    hits(2); // measure the clock period: gates of 50 samples
    // After a reset the first clock plays step 0, so clock index and step agree. Hits agree with
    // (i * fills) mod steps < fills: for 12 and 5, step 3 gives 3 and fires, step 4 gives 8 and
    // rests. Rotate 1 shifts hits one step earlier, so 0 becomes 15.
    struct Case { float steps; float fills; float rotate; std::vector<int> hits; };
    const Case cases[] = {
        { 16, 4, 0, { 0, 4, 8, 12 } },
        { 16, 4, 1, { 3, 7, 11, 15 } },
        { 12, 5, 0, { 0, 3, 5, 8, 10 } },
        { 4, 0, 0, {} },
    };
    for (const Case& c : cases)
    {
        lane(c.steps, c.fills, c.rotate);
        tick(2);
        EXPECT_EQ(hits(static_cast<int>(c.steps)), c.hits) << c.steps << "/" << c.fills << " rotate " << c.rotate;
    }
    lane(16, 0, 0);
    set(4, 10.0f);
    tick(2);
    EXPECT_EQ(hits(16).size(), 16u) << "fill CV of +10 V fills every step";
}

TEST_F(Lattice, CyclePulsesStartEachLaneCycleAndTheDisplayShowsTheStep)
{
    tick(2);
    EXPECT_FLOAT_EQ(display(10), 0.0f);
    // Lane B has 12 steps: cycle pulses at clocks 0 and 12.
    EXPECT_EQ(hits(24, 100, 5), (std::vector<int> { 0, 12 }));
    EXPECT_FLOAT_EQ(display(10), 8.0f); // lane A step 23 mod 16 = 7
}

TEST_F(Lattice, GateLengthIsHalfTheMeasuredPeriod)
{
    lane(1, 1, 0);
    tick(1);
    EXPECT_EQ(highCount(trace(10, 0, 3999)) + 1, 3000) << "rate / 16 before a period is measured";
    tick(1);
    // The second edge measured 4,000 samples, which makes a 2,000-sample gate, still high when the
    // third edge comes 400 samples later. That edge must replace the remaining length with 200,
    // not add to it.
    step(399);
    tick(1);
    EXPECT_EQ(highCount(trace(10, 0, 399)) + 1, 200) << "120 pulses per second at 48 kHz";
}

TEST_F(Lattice, ChanceThinsHitsDependingOnTheModuleId)
{
    lane(1, 1, 0, 0.5f);
    const auto a = hits(400);
    EXPECT_GT(a.size(), 160u);
    EXPECT_LT(a.size(), 240u);

    auto pattern = [](std::uint32_t id) {
        // TestBody is pure virtual in gtest's Test class, so an empty one lets a rig be built by
        // hand. Each call starts from a new rig, which leaves the id as the only difference
        // between two patterns.
        struct Rig : test::UtilityRig { void TestBody() override {} } rig;
        rig.source(1);
        rig.rack.add(id, ModuleType::rhythmLattice);
        rig.rack.setParameter(id, 0, 1.0f);
        rig.rack.setParameter(id, 3, 0.5f);
        rig.patch(1, 0, id, 0);
        std::vector<bool> out;
        for (int i = 0; i < 64; ++i)
        {
            rig.tick(1);
            out.push_back(rig.high(id, 0));
            rig.step(20);
        }
        return out;
    };
    EXPECT_EQ(pattern(30), pattern(30));
    EXPECT_NE(pattern(30), pattern(31));
}

TEST_F(Lattice, RunLowSilencesAndHoldsTheSteps)
{
    patch(3, 0, 10, 2);
    set(3, 5.0f);
    step();
    hits(5);
    EXPECT_FLOAT_EQ(display(10), 5.0f);
    tick(1);
    set(3, 0.0f);
    step();
    for (std::size_t port = 0; port < 8; ++port)
        EXPECT_FALSE(high(10, port));
    hits(3);
    EXPECT_FLOAT_EQ(display(10), 6.0f) << "clock edges while stopped do not advance";
}

class River : public test::UtilityRig
{
protected:
    void SetUp() override
    {
        source(1);   // data
        gates(2, 2); // two-channel clock
        source(3);   // reset
        source(4);   // clock
        rack.add(10, ModuleType::stateRiver);
        patch(1, 0, 10, 0);
        patch(3, 0, 10, 2);
    }
    std::string stages(std::size_t channel = 0)
    {
        std::string s;
        for (std::size_t i = 0; i < 8; ++i)
            s += high(10, i, channel) ? '1' : '0';
        return s;
    }
};

TEST_F(River, LoopCirculatesASingleBitThroughTheLength)
{
    // Length 3 with the loop on feeds stage 3 back into stage 1. Data is high for one clock only,
    // so the single bit is back at stage 1 on the third further tick and never reaches stage 4.
    patch(4, 0, 10, 1);
    rack.setParameter(10, 1, 3.0f);
    rack.setParameter(10, 3, 1.0f);
    set(1, 5.0f);
    tick(4);
    set(1, 0.0f);
    step();
    EXPECT_EQ(stages(), "10000000");
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i)
    {
        tick(4);
        seen.push_back(stages());
        step();
    }
    EXPECT_EQ(seen, (std::vector<std::string> { "01000000", "00100000", "10000000", "01000000" }));
}

TEST_F(River, BackwardEntersAtTheTopStage)
{
    patch(4, 0, 10, 1);
    rack.setParameter(10, 2, 1.0f);
    set(1, 5.0f);
    tick(4);
    set(1, 0.0f);
    step();
    EXPECT_EQ(stages(), "00000001");
    tick(4);
    step();
    EXPECT_EQ(stages(), "00000010");
}

TEST_F(River, EachChannelShiftsOnItsOwnClock)
{
    patch(2, 1, 10, 1);
    set(1, 5.0f);
    // The single data channel feeds both shift channels, but only the one whose clock rises takes
    // the bit.
    noteOn(60); // channel 0 clocks
    step();
    EXPECT_EQ(channels(10, 0), 2);
    EXPECT_EQ(stages(0), "10000000");
    EXPECT_EQ(stages(1), "00000000");
    noteOn(62); // channel 1 clocks
    step();
    EXPECT_EQ(stages(1), "10000000");
}

TEST_F(River, ResetHeldHighClearsAndSwallowsClocks)
{
    patch(4, 0, 10, 1);
    set(1, 5.0f);
    tick(4);
    step();
    set(3, 5.0f);
    step();
    EXPECT_EQ(stages(), "00000000");
    set(4, 5.0f);
    // The clock rises here while reset is high and stays up after the release. The edge must count
    // as already seen, or it would shift in the data, still at 5 V, once reset falls.
    step();
    set(3, 0.0f);
    step(3);
    EXPECT_EQ(stages(), "00000000") << "a clock high across the end of the reset does not shift";
}

} // namespace
} // namespace kelto::morva
