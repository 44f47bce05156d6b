// EVENT MORVA gate sequences and chance; DECISION MESH routing, correlation and determinism.
#include "modules/logic/UtilityRig.h"

namespace kelto::morva
{
namespace
{

using Events = test::UtilityRig;

// Start sample and length of every high run.
std::vector<std::pair<int, int>> runs(const std::vector<float>& v)
{
    std::vector<std::pair<int, int>> out;
    // A vector that begins high yields a run at index 0. Inside a run the previous sample is high,
    // so the scan needs no jump past it: { 5, 5, 0, 5 } gives (0, 2) and (3, 1).
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] >= 1.0f && (i == 0 || v[i - 1] < 1.0f))
        {
            std::size_t j = i;
            // A run still high at the end of the vector is cut there and gets the length seen so
            // far.
            while (j < v.size() && v[j] >= 1.0f)
                ++j;
            out.emplace_back(static_cast<int>(i), static_cast<int>(j - i));
        }
    return out;
}

TEST_F(Events, EventMorvaGateThenEndPulse)
{
    source(1);
    rack.add(10, ModuleType::eventMorva); // delay 0, width 0.08 s, one repeat
    patch(1, 0, 10, 0);
    set(1, 5.0f);
    std::vector<float> gate, end;
    // The input stays high for all 5,000 samples, so the single gate also shows that only a rising
    // edge triggers.
    for (int i = 0; i < 5000; ++i)
    {
        step();
        gate.push_back(value(10, 0));
        end.push_back(value(10, 1));
    }
    const auto g = runs(gate);
    ASSERT_EQ(g.size(), 1u);
    // 0.08 s at 48 kHz is 3,840 samples, so the gate covers indexes 0 to 3839, and with no delay
    // it begins on the trigger sample.
    EXPECT_EQ(g[0], std::make_pair(0, 3840));
    const auto e = runs(end);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].second, 48);
    EXPECT_EQ(e[0].first, 3839) << "the end pulse starts as the last gate sample ends";
}

TEST_F(Events, EventMorvaRepeatsDelayAndTimeCv)
{
    source(1);
    source(2); // time CV
    rack.add(10, ModuleType::eventMorva);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 2);
    rack.setParameter(10, 0, 0.01f); // delay 480
    rack.setParameter(10, 1, 0.01f); // width 480
    rack.setParameter(10, 2, 3.0f);
    rack.setParameter(10, 3, 0.02f); // spacing 960
    struct Case { float cv; int scale2; }; // time factor x2 (as scale2 / 2)
    // The factor is 2 to the power of the CV, with the CV held at -5 V or more. A scale2 of zero
    // marks the case beyond that limit, which has its own checks.
    for (const Case& c : { Case { 0.0f, 2 }, Case { 1.0f, 4 }, Case { -7.0f, 0 } })
    {
        set(2, c.cv);
        set(1, 5.0f);
        // The longest case, at x2, needs 960 + 3 * 960 + 2 * 1920 = 7,680 samples, so 8,000 hold
        // all three gates.
        const auto gate = trace(10, 0, 8000); // index 0 is the trigger sample
        set(1, 0.0f);
        const auto g = runs(gate);
        ASSERT_EQ(g.size(), 3u) << c.cv;
        if (c.scale2 > 0)
        {
            const int f = c.scale2;
            EXPECT_EQ(g[0].first, 480 * f / 2) << c.cv;
            EXPECT_EQ(g[0].second, 480 * f / 2);
            // Spacing runs from the end of one gate to the start of the next, not from start to
            // start.
            EXPECT_EQ(g[1].first - (g[0].first + g[0].second), 960 * f / 2);
            EXPECT_EQ(g[2].first - (g[1].first + g[1].second), 960 * f / 2);
        }
        else
        {
            // The factor stops at 1/32, so 480 / 32 = 15 samples; an unlimited -7 V would give 480
            // / 128, under 4 samples.
            EXPECT_EQ(g[0].first, 15) << "-5 V and below divide by 32";
            EXPECT_EQ(g[0].second, 15);
        }
        // The input is low during this time, which the next case needs for a fresh rising edge.
        step(4000);
    }
}

TEST_F(Events, EventMorvaNewTriggerRestartsAndResetSilences)
{
    source(1);
    source(2);
    rack.add(10, ModuleType::eventMorva);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    rack.setParameter(10, 2, 3.0f);
    tick(1);
    step(3840 + 100); // inside the first spacing
    EXPECT_FALSE(high(10, 0));
    tick(1);
    EXPECT_TRUE(high(10, 0)) << "a taken trigger restarts with all repeats";
    // Long enough for three gates of 3,840 samples, the two gaps of 5,760 between them and 1,000
    // more. The first gate is already high when the trace starts, and runs() counts it from index
    // 0.
    const auto g = runs(trace(10, 0, 3 * 3840 + 2 * 5760 + 1000));
    EXPECT_EQ(g.size(), 3u);
    set(2, 5.0f);
    // Reset is still high here, so it has to refuse a new trigger as well as end a sequence.
    tick(1);
    EXPECT_FALSE(high(10, 0));
    EXPECT_EQ(highCount(trace(10, 0, 5000)), 0);
}

TEST_F(Events, EventMorvaChanceTakesAboutHalfAndNeverInterrupts)
{
    source(1);
    rack.add(10, ModuleType::eventMorva);
    patch(1, 0, 10, 0);
    // A 96-sample gate is over before the next trigger about 200 samples later, so a high output
    // after a tick means that this trigger was taken.
    rack.setParameter(10, 1, 0.002f); // 96-sample gates
    rack.setParameter(10, 4, 0.5f);
    int taken = 0;
    for (int i = 0; i < 400; ++i)
    {
        tick(1);
        taken += high(10, 0) ? 1 : 0;
        step(199);
    }
    // For 400 draws at one half the mean is 200 and the standard deviation 10, so the bounds lie
    // four deviations out.
    EXPECT_GT(taken, 160);
    EXPECT_LT(taken, 240);
}

class Decisions : public test::UtilityRig
{
protected:
    void SetUp() override
    {
        source(1);
        rack.add(10, ModuleType::decisionMesh);
        // One source drives all four lanes, so they rise on the same sample. Lane D's cable is
        // made last and lane A's four back, which the tests use to find the cable to remove.
        for (std::uint8_t lane = 0; lane < 4; ++lane)
            patch(1, 0, 10, static_cast<std::uint8_t>(2 * lane));
    }
    // Triggers `count` gates of 20 samples; returns, per gate, bit k set when lane k went to yes.
    std::vector<int> route(int count)
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i)
        {
            set(1, 5.0f);
            step();
            int bits = 0;
            for (std::size_t lane = 0; lane < 4; ++lane)
            {
                // Lane k has its yes output at port 2k and its no output at 2k + 1. Exactly one of
                // them has to be high from the first sample of the gate.
                EXPECT_NE(high(10, 2 * lane), high(10, 2 * lane + 1)) << "a gate goes to exactly one side";
                bits |= high(10, 2 * lane) ? 1 << lane : 0;
            }
            // Goes on to the twentieth and last sample of the gate, where the choice has to be the
            // one made on the first.
            step(19);
            for (std::size_t lane = 0; lane < 4; ++lane)
                EXPECT_EQ(high(10, 2 * lane), (bits >> lane & 1) != 0) << "kept for the whole gate";
            set(1, 0.0f);
            // With the input low neither side may stay high, and the low time gives the next gate
            // its own rising edge.
            step(20);
            for (std::size_t port = 0; port < 8; ++port)
                EXPECT_FALSE(high(10, port));
            out.push_back(bits);
        }
        return out;
    }
};

TEST_F(Decisions, ChanceZeroAndOneRouteEverything)
{
    for (std::uint8_t lane = 0; lane < 4; ++lane)
        rack.setParameter(10, static_cast<std::uint8_t>(2 * lane), 0.0f);
    for (int bits : route(10))
        EXPECT_EQ(bits, 0);
    for (std::uint8_t lane = 0; lane < 4; ++lane)
        rack.setParameter(10, static_cast<std::uint8_t>(2 * lane), 1.0f);
    for (int bits : route(10))
        EXPECT_EQ(bits, 15);
}

TEST_F(Decisions, CorrelationTiesOrOpposesTheLanes)
{
    // Parameter 8 is the correlation. At 1 all lanes share one outcome, so only 0 and 15 can
    // occur.
    rack.setParameter(10, 8, 1.0f);
    int yes = 0;
    for (int bits : route(100))
    {
        EXPECT_TRUE(bits == 0 || bits == 15) << bits;
        yes += bits == 15;
    }
    EXPECT_GT(yes, 30);
    EXPECT_LT(yes, 70);
    rack.setParameter(10, 8, -1.0f);
    // At -1 neighbouring lanes oppose each other: lanes A and C agree, and B and D take the other
    // side.
    for (int bits : route(100))
        EXPECT_TRUE(bits == 0b0101 || bits == 0b1010) << bits;
    rack.setParameter(10, 8, 0.0f);
    int mixed = 0;
    for (int bits : route(100))
        mixed += bits != 0 && bits != 15 ? 1 : 0;
    // At even chances four independent lanes all agree in 2 of 16 cases, so about 87 of 100 gates
    // should be mixed.
    EXPECT_GT(mixed, 60) << "independent lanes disagree most of the time";
}

// Lane D fed by four voices' gates: each channel decides on its own rising edge only, so a later
// chance applies to the channels that rise after it and not to those already held.
TEST_F(Decisions, EachChannelDecidesOnItsOwnEdge)
{
    gates(2, 4);
    // Takes away the mono cable into lane D, the last one made by SetUp, so that the four voice
    // gates can feed it.
    rack.disconnect(nextCable - 1);
    patch(2, 1, 10, 6);
    // Gives 1 for yes, 0 for no and -1 when neither output is high, which tells an idle channel
    // from one sent to no.
    const auto routed = [&](std::size_t c) { return high(10, 6, c) ? 1 : (high(10, 7, c) ? 0 : -1); };
    rack.setParameter(10, 6, 1.0f);
    noteOn(60);
    step(2);
    EXPECT_EQ(routed(0), 1);
    rack.setParameter(10, 6, 0.0f);
    noteOn(62);
    step(2);
    EXPECT_EQ(routed(0), 1) << "a held gate keeps its decision";
    EXPECT_EQ(routed(1), 0);
    EXPECT_EQ(routed(2), -1);
    noteOff(60);
    step(2);
    rack.setParameter(10, 6, 1.0f);
    noteOn(64);
    noteOn(65);
    step(2);
    // Channel 1 was held through the change to chance 1 and must stay on no.
    EXPECT_EQ(routed(1), 0);
    // The two new notes can take any two of the free channels 0, 2 and 3, so the check counts them
    // and does not depend on how voices are assigned.
    EXPECT_EQ((routed(0) == 1) + (routed(2) == 1) + (routed(3) == 1), 2) << "two new gates go to yes";
}

// Lanes B..D held high on yes while lane A's trigger rises every other sample: each sample still
// routes the held lanes, edge or not.
TEST_F(Decisions, HeldLanesStayRoutedWhileAnotherLaneRises)
{
    // Removes lane A's cable, the first of the four made by SetUp, so that a second source can
    // trigger this lane alone.
    rack.disconnect(nextCable - 4);
    source(2);
    patch(2, 0, 10, 0);
    for (std::uint8_t lane = 1; lane < 4; ++lane)
        rack.setParameter(10, static_cast<std::uint8_t>(2 * lane), 1.0f);
    set(1, 5.0f);
    step();
    for (int i = 0; i < 8; ++i)
    {
        if (i % 2 == 0)
            tick(2);
        else
            step();
        for (std::size_t lane = 1; lane < 4; ++lane)
        {
            EXPECT_TRUE(high(10, 2 * lane)) << "sample " << i << " lane " << lane;
            EXPECT_FALSE(high(10, 2 * lane + 1)) << "sample " << i << " lane " << lane;
        }
    }
}

TEST_F(Decisions, ProbabilityCvAddsDepthAndStreamsFollowTheModuleId)
{
    source(2, 10.0f);
    patch(2, 0, 10, 1); // lane A: +10 V adds one full depth
    rack.setParameter(10, 0, 0.0f);
    step(); // the source runs after the mesh: let it settle
    for (int bits : route(10))
        EXPECT_EQ(bits & 1, 1);

    auto decisions = [](std::uint32_t id) {
        // Each call builds a new rig, so no state carries over between runs. TestBody is pure
        // virtual in gtest's Test and needs a body before the class can be created by hand.
        struct Rig : test::UtilityRig { void TestBody() override {} } rig;
        rig.source(1);
        rig.rack.add(id, ModuleType::decisionMesh);
        rig.patch(1, 0, id, 0);
        std::vector<bool> out;
        for (int i = 0; i < 64; ++i)
        {
            rig.tick(1);
            out.push_back(rig.high(id, 0));
            rig.step(3);
        }
        return out;
    };
    // The same id has to repeat all 64 decisions, while another id has to differ in at least one.
    EXPECT_EQ(decisions(21), decisions(21));
    EXPECT_NE(decisions(21), decisions(22));
}

} // namespace
} // namespace kelto::morva
