// Performance morph and macros: the update every 16 samples, the snap after a full replacement,
// the 20 ms smoothing, target shapes, scene records, the morph CV and bad host values.
#include "engine/HandoverFixture.h"
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelto::morva
{
namespace
{

using test::addRecord;
using test::freshGraph;
using test::RackHarness;

// Each test writes host values, fills a fresh graph, publishes it, renders and then reads back the
// LFO's parameters or the engine's macro and morph values. Host slot 55 moves the morph and slot
// 56 moves macro 0. The engine follows a slot only while its generation equals that of the graph's
// binding, so this one constant is given to both sides. After a full replacement the first update
// snaps to the values in place, so one sample is often enough to check a result; later changes are
// smoothed and need time to settle.
constexpr std::uint64_t boundGeneration = 5;
constexpr std::uint32_t lfoId = 1;   // ORBIT LFO: parameter 0 rate (log 0.01..30 Hz), 1 depth (linear 0..10 V)
constexpr std::uint32_t sourceId = 9; // POLARIZER: output 0 = offset parameter (volts) with nothing patched

class Performance : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    RackEngine& engine = rack.engine();
    HostControlValues host;

    void SetUp() override
    {
        for (auto& slot : host.slots)
            slot.generation.store(boundGeneration);
        rack.setHostControls(&host);
    }

    void setHost(std::size_t slot, float value) { host.slots[slot].word.store(makeHostValueWord(value, 1)); }

    // A graph with the LFO (and the POLARIZER), every performance host slot bound under the same generation.
    RackGraphState& graph(float sourceVolts = 0.0f)
    {
        RackGraphState& g = freshGraph(engine);
        addRecord(g, lfoId, ModuleType::lfo);
        addRecord(g, sourceId, ModuleType::attenuverter).parameters[1] = sourceVolts;
        for (std::size_t s = 55; s < 64; ++s)
        {
            g.hostControls[s].binding.generation = boundGeneration;
            // Copies the word as it is now: a setHost call made after graph() reaches the engine
            // through `host` alone.
            g.hostControls[s].valueWord = host.slots[s].word.load();
        }
        return g;
    }

    // Low and high are fractions of the parameter's range, so 0.2 on the 0..10 V depth means 2 V.
    // Appends without a bounds check.
    static void addTarget(RackGraphState& g, std::uint8_t parameter, float low, float high, float curve,
                          std::uint8_t macro = 0)
    {
        PerformanceGraphTarget& t = g.performance.targets[g.performance.targetCount++];
        t = PerformanceGraphTarget { lfoId, ModuleType::lfo, parameter, low, high, curve, macro, 255 };
    }

    // Unlike a target's low and high, a and b are in the parameter's own units: a holds at morph
    // 0, b at morph 1.
    static void addScene(RackGraphState& g, std::uint8_t parameter, float a, float b)
    {
        g.performance.sceneRecords[g.performance.sceneRecordCount++] =
            PerformanceGraphRecord { lfoId, ModuleType::lfo, parameter, 255, a, b };
    }

    void publishAndRun(std::size_t samples, GraphUpdateKind kind = GraphUpdateKind::fullReplacement)
    {
        engine.publishGraphUpdate(kind);
        rack.render(samples, 1);
    }

    float lfoParameter(std::size_t p) const { return engine.slot(engine.findModuleSlot(lfoId)).parameters[p]; }
};

// Bound host slots alone do not start the updates: the counter stays at 0 and the snap stays
// pending.
TEST_F(Performance, NoTargetsAndNoSceneRecordsNeverUpdate)
{
    graph();
    publishAndRun(1000);
    EXPECT_EQ(engine.performanceCounter(), 0u);
    EXPECT_TRUE(engine.performanceSnapPending());
}

TEST_F(Performance, FirstSampleAfterFullReplacementSnapsThenAStepIsSmoothedOver20ms)
{
    setHost(56, 0.5f);
    addTarget(graph(), 1, 0.0f, 1.0f, 1.0f);
    publishAndRun(1);
    EXPECT_EQ(lfoParameter(1), 5.0f);
    EXPECT_EQ(engine.performanceCounter(), 1u);
    EXPECT_FALSE(engine.performanceSnapPending());

    setHost(56, 1.0f);
    // The first sample made the update at count 0, so these 15 bring the count to 16 and the next
    // update falls on the sample after them.
    rack.render(15, 1);
    EXPECT_EQ(lfoParameter(1), 5.0f) << "no update between the 16-sample marks";
    // Runs counts 16 to 960, both included, which gives updates at 16, 32, ... 960: exactly 60.
    rack.render(960 - 15, 1); // 20 ms: 60 updates of k = 1/60
    // Each update closes 1/60 of the remaining gap, so (59/60)^60, about 0.365, of the 0.5 step is
    // left: the macro reads about 0.818 and the depth 8.18 V.
    const double expected = 0.5 + 0.5 * (1.0 - std::pow(1.0 - 1.0 / 60.0, 60.0));
    EXPECT_NEAR(engine.macroValue(0), expected, 1e-4) << "about 63 % of the step in 20 ms";
    EXPECT_NEAR(lfoParameter(1), 10.0 * expected, 1e-3);
}

TEST_F(Performance, TargetShapesFollowLowHighAndTheLimitedCurve)
{
    struct Case
    {
        std::uint8_t parameter;
        // `macro` is the host value for slot 56; `expected` is in the parameter's units, volts or
        // Hz.
        float low, high, curve, macro, expected;
    };
    // The shape is low + (high - low) x macro^curve, mapped onto the parameter's range. With high
    // below low, 0.8 - 0.6 x 1 = 0.2 gives 2 V; in the last case -1 + 3 x 1 = 2 is held to 1,
    // giving 10 V.
    const Case cases[] = {
        { 1, 0.2f, 0.8f, 2.0f, 0.5f, 3.5f },                             // 0.2 + 0.6 x 0.25 of 0..10
        { 1, 0.0f, 1.0f, 10.0f, 0.5f, 10.0f * 0.0625f },                 // curve 10 acts as 4
        { 1, 0.0f, 1.0f, 0.1f, 0.5f, 10.0f * std::pow(0.5f, 0.25f) },    // curve 0.1 acts as 0.25
        { 1, 0.8f, 0.2f, 1.0f, 1.0f, 2.0f },                             // high below low
        { 0, 0.0f, 1.0f, 1.0f, 0.5f, 0.01f * std::sqrt(3000.0f) },       // logarithmic 0.01..30 Hz
        { 1, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f },
        { 1, -1.0f, 2.0f, 1.0f, 1.0f, 10.0f },                           // beyond the range: limited
    };
    for (const Case& c : cases)
    {
        setHost(56, c.macro);
        addTarget(graph(), c.parameter, c.low, c.high, c.curve);
        // Each case is a full replacement, so it snaps and nothing smoothed in the case before
        // carries over.
        publishAndRun(1);
        EXPECT_NEAR(lfoParameter(c.parameter), c.expected, 1e-4f * std::max(1.0f, c.expected))
            << c.low << " " << c.high << " " << c.curve << " " << c.macro;
    }
}

TEST_F(Performance, SceneRecordsFollowTheMorphAndMacroTargetsWinOverThem)
{
    setHost(55, 0.25f);
    RackGraphState& g = graph();
    g.performance.morphEnabled = 1;
    addScene(g, 1, 2.0f, 8.0f);  // -> 3.5 V at a quarter of the morph
    addScene(g, 0, 0.5f, 0.5f);  // A = B: fixed
    publishAndRun(1);
    EXPECT_NEAR(lfoParameter(1), 3.5f, 1e-5f);
    EXPECT_NEAR(lfoParameter(0), 0.5f, 1e-6f);
    setHost(55, 1.0f);
    // Half a second is 1500 updates, enough for the smoothed morph to settle from 0.25 to 1.
    rack.render(24000, 64);
    EXPECT_NEAR(lfoParameter(1), 8.0f, 1e-4f);
    EXPECT_NEAR(lfoParameter(0), 0.5f, 1e-6f);

    // The host morph is still at 1, so the scene record alone would give 8 V. Macro 0 is 1 in both
    // scenes, which makes the target 0.1 of 10 V wherever the morph stands.
    RackGraphState& both = graph();
    both.performance.morphEnabled = 1;
    addScene(both, 1, 2.0f, 8.0f);
    addTarget(both, 1, 0.0f, 0.1f, 1.0f);
    both.performance.sceneAMacros[0] = 1.0f;
    both.performance.sceneBMacros[0] = 1.0f;
    publishAndRun(1);
    EXPECT_NEAR(lfoParameter(1), 1.0f, 1e-6f) << "the macro target is written after the scene record";
}

TEST_F(Performance, MorphMovesTheMacrosBetweenTheTwoScenes)
{
    setHost(55, 0.5f);
    setHost(56, 0.0f); // ignored while the morph is on
    RackGraphState& g = graph();
    g.performance.morphEnabled = 1;
    g.performance.sceneAMacros[0] = 0.2f;
    g.performance.sceneBMacros[0] = 0.8f;
    addTarget(g, 1, 0.0f, 1.0f, 1.0f);
    publishAndRun(1);
    // Halfway from 0.2 to 0.8 is 0.5; had the host's 0 been followed, the depth would be 0 V.
    EXPECT_NEAR(engine.macroValue(0), 0.5f, 1e-6f);
    EXPECT_NEAR(lfoParameter(1), 5.0f, 1e-5f);
}

TEST_F(Performance, MorphCvAddsATenthOfItsVoltsTimesDepthAndIsLimited)
{
    struct Case
    {
        float volts, depth, host, expected;
    };
    // Sums before limiting: 0.2 + 0.5 = 0.7, 0.2 + 2 = 2.2 and 0.2 - 1 = -0.8.
    for (const Case& c : { Case { 5.0f, 1.0f, 0.2f, 0.7f }, Case { 10.0f, 2.0f, 0.2f, 1.0f },
                           Case { -10.0f, 1.0f, 0.2f, 0.0f } })
    {
        setHost(55, c.host);
        RackGraphState& g = graph(c.volts);
        g.performance.morphEnabled = 1;
        g.performance.morphSourceModuleId = sourceId;
        g.performance.morphSourcePort = 0;
        g.performance.morphDepth = c.depth;
        // Something must be driven or the performance never updates and the morph position would
        // not move.
        addScene(g, 1, 0.0f, 10.0f);
        publishAndRun(1);
        EXPECT_NEAR(engine.morphPosition(), c.host, 1e-6f) << "the source's previous output is still 0 V";
        rack.render(24000, 64);
        EXPECT_NEAR(engine.morphPosition(), c.expected, 1e-4f) << c.volts << " V, depth " << c.depth;
        EXPECT_GE(engine.morphPosition(), 0.0f);
        EXPECT_LE(engine.morphPosition(), 1.0f);
    }
}

TEST_F(Performance, NonFiniteHostValuesNeverLatch)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    setHost(55, nan);
    setHost(56, std::numeric_limits<float>::infinity());
    RackGraphState& g = graph();
    addTarget(g, 1, 0.0f, 1.0f, 1.0f);
    addScene(g, 0, 0.0f, 1.0f);
    // Covers the snap and three smoothed updates, at counts 16, 32 and 48.
    publishAndRun(64);
    EXPECT_EQ(engine.morphPosition(), 0.0f);
    EXPECT_EQ(engine.macroValue(0), 0.0f);

    // A NaN once inside the smoothing would stay there, since every later step builds on the last
    // value; reaching 0.5 shows that none got in.
    setHost(55, 0.5f);
    setHost(56, 0.5f);
    rack.render(24000, 64);
    EXPECT_NEAR(engine.morphPosition(), 0.5f, 1e-4f);
    EXPECT_NEAR(engine.macroValue(0), 0.5f, 1e-4f);
    EXPECT_TRUE(std::isfinite(lfoParameter(0)));
}

TEST_F(Performance, HostControlOfAnotherBindingGenerationIsNotFollowed)
{
    RackGraphState& g = graph();
    g.hostControls[56].binding.value = 0.3f;
    addTarget(g, 1, 0.0f, 1.0f, 1.0f);
    host.slots[56].generation.store(boundGeneration + 1); // rebound on the message thread, graph not yet here
    setHost(56, 0.9f);
    // 300 updates pass, so any pull towards the host's 0.9 would show against the exact 0.3.
    publishAndRun(4800);
    EXPECT_EQ(engine.macroValue(0), 0.3f) << "untargeted before: starts at the bound value, then holds";
    EXPECT_NEAR(lfoParameter(1), 3.0f, 1e-5f);
}

TEST_F(Performance, WithoutHostValuesTheBoundValuesServe)
{
    // Takes away the values that SetUp attached, leaving the bindings as the source.
    rack.setHostControls(nullptr);
    RackGraphState& g = graph();
    g.hostControls[56].binding.value = 0.4f;
    addTarget(g, 1, 0.0f, 1.0f, 1.0f);
    publishAndRun(32);
    EXPECT_EQ(engine.performanceCounter(), 32u);
    EXPECT_NEAR(lfoParameter(1), 4.0f, 1e-5f);
}

} // namespace
} // namespace kelto::morva
