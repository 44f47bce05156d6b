// LOGIC ARRAY, GATE JURY and EDGE LANTERN: Schmitt thresholds, voting and edge pulses.
#include "modules/logic/UtilityRig.h"
#include "support/ModuleRig.h"

#include <vector>

namespace kelto::morva
{
namespace
{

using Logic = test::UtilityRig;

TEST_F(Logic, LogicArraySchmittThresholdRisesAboveAndFallsBelowTheBand)
{
    source(1);
    source(2, 0.0f);
    rack.add(10, ModuleType::logicArray); // threshold 2 V, hysteresis 0.2 V
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    struct Case { float a; bool high; };
    const Case sweep[] = { { 2.0f, false }, { 2.09f, false }, { 2.11f, true }, { 1.95f, true },
                           { 1.91f, true }, { 1.89f, false }, { 2.05f, false }, { 3.0f, true } };
    for (const Case& c : sweep)
    {
        set(1, c.a);
        step();
        EXPECT_EQ(high(10, 3), !c.high) << c.a << " V"; // NOT A
        EXPECT_EQ(high(10, 1), c.high) << c.a << " V";  // OR with B low
    }
    EXPECT_FLOAT_EQ(display(10), 2.0f);
}

TEST_F(Logic, LogicArrayTruthTableAndPolyphonicA)
{
    gates(1, 4);
    source(2);
    rack.add(10, ModuleType::logicArray);
    rack.setParameter(10, 1, 0.0f);
    patch(1, 1, 10, 0);
    patch(2, 0, 10, 1);
    noteOn(60);
    noteOn(62); // voices 0 and 1 high, 2 and 3 low
    for (float b : { 0.0f, 5.0f })
    {
        set(2, b);
        step();
        for (std::size_t c = 0; c < 4; ++c)
        {
            const bool a = c < 2;
            const bool bHigh = b > 1.0f;
            EXPECT_EQ(channels(10, 0), 4);
            EXPECT_EQ(high(10, 0, c), a && bHigh) << "AND ch " << c;
            EXPECT_EQ(high(10, 1, c), a || bHigh) << "OR ch " << c;
            EXPECT_EQ(high(10, 2, c), a != bHigh) << "XOR ch " << c;
            EXPECT_EQ(high(10, 3, c), !a) << "NOT ch " << c;
        }
    }
}

// A mono input high while two channels run, then four: the two new channels start from their own
// (low) state, not from what the first two saw.
TEST_F(Logic, ChannelsAddedLaterStartFromTheirOwnState)
{
    gates(1, 2);
    source(2, 5.0f);
    rack.add(10, ModuleType::logicArray); // threshold 2 V, hysteresis 0.2 V
    rack.add(11, ModuleType::edgeLantern);
    patch(2, 0, 10, 0);
    patch(1, 1, 10, 1); // B sets two channels
    patch(2, 0, 11, 0);
    patch(1, 1, 11, 4); // reset sets two channels
    run(4800); // past the rise pulses
    set(2, 2.0f); // inside the band: each channel keeps its state
    param(1, 0, 4.0f);
    step();
    ASSERT_EQ(channels(10, 0), 4);
    ASSERT_EQ(channels(11, 0), 4);
    for (std::size_t c = 0; c < 4; ++c)
    {
        EXPECT_EQ(high(10, 3, c), c >= 2) << "NOT A ch " << c;
        EXPECT_EQ(high(11, 0, c), c >= 2) << "rise ch " << c;
    }
}

TEST_F(Logic, GateJuryVotesWithHysteresisBelowTheThreshold)
{
    for (std::uint32_t i = 1; i <= 4; ++i)
        source(i);
    rack.add(10, ModuleType::gateJury);
    rack.setParameter(10, 0, 2.0f);
    rack.setParameter(10, 1, 0.5f);
    for (std::uint8_t i = 0; i < 4; ++i)
        patch(i + 1u, 0, 10, i);

    set(1, 2.0f);
    step();
    EXPECT_TRUE(high(10, 1)) << "2 V reaches the threshold";
    set(1, 1.5f);
    step();
    EXPECT_TRUE(high(10, 1)) << "stays high down to 1.5 V";
    set(1, 1.49f);
    step();
    EXPECT_FALSE(high(10, 1));
    set(1, 1.9f);
    step();
    EXPECT_FALSE(high(10, 1)) << "from low it needs the full threshold";

    set(1, 3.0f);
    set(2, 3.0f);
    set(3, 3.0f);
    step();
    EXPECT_FLOAT_EQ(value(10, 0), 7.5f);
    EXPECT_TRUE(high(10, 1));
    EXPECT_TRUE(high(10, 2));
    EXPECT_TRUE(high(10, 3));
    EXPECT_FALSE(high(10, 4));
    EXPECT_TRUE(high(10, 5));
    EXPECT_FLOAT_EQ(display(10), 3.0f);
    set(4, 3.0f);
    step();
    EXPECT_TRUE(high(10, 4));
    EXPECT_FALSE(high(10, 5));
    EXPECT_FLOAT_EQ(value(10, 0), 10.0f);
}

TEST_F(Logic, EdgeLanternPulsesLastTheSetLengthAndOverlap)
{
    source(1);
    source(2);
    rack.add(10, ModuleType::edgeLantern); // threshold 1 V, length 0.01 s = 480 samples
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 4);

    set(1, 5.0f);
    const auto rise = trace(10, 0, 600);
    EXPECT_EQ(highCount(rise), 480);
    EXPECT_TRUE(rise.front() >= 1.0f);

    // Up and down within 100 samples: overlapping rise and fall, one continuous change pulse.
    set(1, 0.0f);
    step(600);
    set(1, 5.0f);
    std::vector<float> change;
    std::vector<float> fall;
    for (int i = 0; i < 1000; ++i)
    {
        if (i == 100)
            set(1, 0.0f);
        step();
        change.push_back(value(10, 8));
        fall.push_back(value(10, 4));
    }
    EXPECT_EQ(risingEdges(change), 1);
    EXPECT_EQ(highCount(change), 580);
    EXPECT_EQ(highCount(fall), 480);
}

TEST_F(Logic, EdgeLanternPulseFollowsTheLengthKnobAndTheSampleRate)
{
    source(1);
    rack.add(10, ModuleType::edgeLantern);
    patch(1, 0, 10, 0);
    struct Case { double rate; float length; int samples; };
    const Case cases[] = { { 48000.0, 0.01f, 480 }, { 48000.0, 0.002f, 96 }, { 96000.0, 0.002f, 192 },
                           { 96000.0, 0.0f, 96 } };
    for (const Case& c : cases)
    {
        engine.prepare(c.rate);
        param(10, 1, c.length);
        set(1, 0.0f);
        step(1000);
        set(1, 5.0f);
        EXPECT_EQ(highCount(trace(10, 0, 1000)), c.samples) << c.rate << " " << c.length;
    }
}

// Four channels rise together; after 100 samples the input is unpatched (one channel) while channel 0
// falls and its note ends, then patched again: channels 1..3 kept their running pulses (no new edge)
// and finish them, channel 0 stays quiet.
TEST_F(Logic, EdgeLanternChannelsPastTheCountKeepTheirPulses)
{
    gates(1, 4);
    rack.add(10, ModuleType::edgeLantern);
    param(10, 1, 0.1f); // 4800-sample pulses
    for (std::uint8_t note : { 60, 62, 64, 65 })
        noteOn(note);
    patch(1, 1, 10, 0);
    step(100);
    rack.disconnect(nextCable - 1);
    noteOff(60);
    step(5000);
    EXPECT_EQ(channels(10, 0), 1);
    patch(1, 1, 10, 0);
    std::array<int, 4> high {};
    for (int i = 0; i < 5000; ++i)
    {
        step();
        for (std::size_t c = 0; c < 4; ++c)
            high[c] += value(10, 0, c) >= 1.0f ? 1 : 0;
    }
    EXPECT_EQ(high[0], 0);
    for (std::size_t c = 1; c < 4; ++c)
        EXPECT_EQ(high[c], 4700) << "ch " << c;
}

// Eight channels, channel 4 never rising: after the others rise the count drops to 5, so channels
// 5..7 lie past it in a group whose only channel inside sees nothing. Back at 8 they finish their
// pulses (kept, not counted down while away).
TEST(EdgeLanternCounts, ChannelsPastTheCountBesideAQuietChannelKeepTheirPulses)
{
    test::SlotRig rig(ModuleType::edgeLantern, 900, 48000.0);
    rig.set(1, 0.1f); // 4800-sample pulses
    std::vector<float> levels(8, 0.0f);
    rig.feedChannels(0, levels);
    rig.step();
    for (std::size_t c = 0; c < levels.size(); ++c)
        levels[c] = c == 4 ? 0.0f : 10.0f;
    rig.feedChannels(0, levels);
    rig.run(100);
    rig.feedChannels(0, { levels.begin(), levels.begin() + 5 });
    rig.run(50);
    rig.feedChannels(0, levels);
    int pulsing = 0;
    for (int i = 0; i < 5000; ++i)
    {
        rig.step();
        pulsing += rig.value(0, 6) >= 1.0f ? 1 : 0;
    }
    EXPECT_EQ(pulsing, 4700);
}

TEST_F(Logic, EdgeLanternResetHeldHighSilencesAndReleaseGivesNoRise)
{
    source(1);
    source(2, 5.0f);
    rack.add(10, ModuleType::edgeLantern);
    patch(1, 0, 10, 1); // lane B
    patch(2, 0, 10, 4);
    step();
    set(1, 5.0f);
    auto during = trace(10, 9, 200);
    EXPECT_EQ(highCount(during), 0);
    set(2, 0.0f);
    auto after = trace(10, 9, 200);
    EXPECT_EQ(highCount(after), 0) << "input already high when the reset ends";
    EXPECT_EQ(channels(10, 1), 1);
}

} // namespace
} // namespace kelto::morva
