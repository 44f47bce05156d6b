// ARC WEAVER, DYNAMIC TRACE, WAYPOINT FUNCTION, CURVE ATELIER, TRANSIENT QUARTET and CONTOUR BANK:
// shapes, stage order and times measured on rendered outputs at 48 kHz.
#include "engine/RackEngine.h"
#include "modules/functions/ContourShaping.h"
#include "modules/functions/EnvelopeBanks.h"
#include "modules/shared/ShapeMath.h"
#include "support/ModuleRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <functional>
#include <numbers>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

constexpr double rate = 48000.0;

class Functions : public ::testing::Test
{
protected:
    RackHarness rack { rate };
    RackEngine& engine = rack.engine();
    std::uint32_t nextCable = 1;

    void constant(std::uint32_t id, float volts)
    {
        rack.add(id, ModuleType::attenuverter);
        rack.setParameter(id, 1, volts);
    }
    void setConstant(std::uint32_t id, float volts) { rack.setParameter(id, 1, volts); }
    void patch(std::uint32_t from, std::uint8_t output, std::uint32_t to, std::uint8_t input)
    {
        rack.connect(nextCable++, from, output, to, input);
    }
    float value(std::uint32_t id, std::size_t port, std::size_t channel = 0) { return rack.output(id, port).values[channel]; }
    int channels(std::uint32_t id, std::size_t port) { return rack.output(id, port).channelCount; }
    void step() { rack.renderBlock(1); }
    // Renders sample by sample until the condition holds; returns the samples rendered (limit + 1 when never).
    int samplesUntil(const std::function<bool()>& condition, int limit = 1000000)
    {
        for (int n = 1; n <= limit; ++n)
        {
            step();
            if (condition())
                return n;
        }
        return limit + 1;
    }
    // A one-sample-wide 5 V pulse on constant `id`, rendered as the next sample.
    void pulse(std::uint32_t id)
    {
        setConstant(id, 5.0f);
        step();
        setConstant(id, 0.0f);
    }
};

TEST_F(Functions, ArcWeaverRisesAndFallsInItsTimesThenPulsesItsEnd)
{
    constant(1, 0.0f);
    rack.add(10, ModuleType::arcWeaver);
    patch(1, 0, 10, 0);
    step();
    pulse(1);
    const int rise = 1 + samplesUntil([&] { return value(10, 0) >= 10.0f; });
    const int fall = samplesUntil([&] { return value(10, 0) <= 0.0f; });
    EXPECT_NEAR(rise, 0.05 * rate, 2);
    EXPECT_NEAR(fall, 0.25 * rate, 2);
    EXPECT_EQ(value(10, 1), 10.0f) << "the end pulse starts with the fall's end";
    const int end = samplesUntil([&] { return value(10, 1) == 0.0f; });
    EXPECT_EQ(end, 72) << "1.5 ms";
}

TEST_F(Functions, ArcWeaverCyclesByItselfAndItsTimeCvScalesBothTimes)
{
    constant(1, 1.0f);
    rack.add(10, ModuleType::arcWeaver);
    patch(1, 0, 10, 4); // input index 4 is A's time CV
    rack.setParameter(10, 14, 1.0f);
    rack.setParameter(10, 3, 1.0f); // A cycles too
    rack.setParameter(10, 2, 0.0f);
    step();
    EXPECT_GT(value(10, 2), 0.0f) << "B cycles from the first sample";
    const int rise = 1 + samplesUntil([&] { return value(10, 0) >= 10.0f; });
    EXPECT_NEAR(rise, 0.1 * rate, 2) << "+1 V doubles the 50 ms rise";
    const int fall = samplesUntil([&] { return value(10, 0) <= 0.0f; });
    EXPECT_NEAR(fall, 0.5 * rate, 2);
    step();
    EXPECT_GT(value(10, 0), 0.0f) << "a cycling function rises again";
}

TEST_F(Functions, ArcWeaverSlewsAndFollowsAndKeepsItsValueAcrossModeChanges)
{
    constant(1, 5.0f);
    rack.add(10, ModuleType::arcWeaver);
    patch(1, 0, 10, 1);
    rack.setParameter(10, 3, 2.0f);
    rack.setParameter(10, 4, 0.5f);
    rack.render(24000, 256);
    EXPECT_NEAR(value(10, 0), 2.5f, 0.01f) << "glides to 5 V times the level";
    rack.setParameter(10, 3, 3.0f);
    setConstant(1, -5.0f);
    rack.render(24000, 256);
    EXPECT_NEAR(value(10, 0), 2.5f, 0.01f) << "follow rectifies";
    rack.setParameter(10, 3, 2.0f);
    step();
    EXPECT_NEAR(value(10, 0), 2.5f, 0.01f) << "slew starts from the kept value";
    rack.setParameter(10, 3, 0.0f);
    step();
    EXPECT_EQ(value(10, 0), 0.0f) << "the rise-fall modes start from 0";
}

TEST_F(Functions, ArcWeaverLogicBlendsFromTheLowerToTheHigherFunction)
{
    constant(1, 8.0f);
    constant(2, -4.0f);
    rack.add(10, ModuleType::arcWeaver);
    patch(1, 0, 10, 1);
    patch(2, 0, 10, 3);
    rack.setParameter(10, 3, 2.0f);
    rack.setParameter(10, 8, 2.0f);
    rack.setParameter(10, 0, 0.001f);
    rack.setParameter(10, 5, 0.001f);
    rack.setParameter(10, 6, 0.001f);
    rack.setParameter(10, 7, 0.0f);
    rack.setParameter(10, 13, 1.0f);
    struct Case { float logic; float expected; };
    for (const Case& c : { Case { -1.0f, -3.0f }, Case { 0.0f, 3.0f }, Case { 1.0f, 9.0f } })
    {
        rack.setParameter(10, 12, c.logic);
        rack.render(4800, 256);
        EXPECT_NEAR(value(10, 5), c.expected, 0.01f) << "logic " << c.logic;
    }
    EXPECT_NEAR(value(10, 6), -4.0f, 0.01f);
    EXPECT_NEAR(value(10, 7), 8.0f, 0.01f);
    EXPECT_NEAR(value(10, 4), 0.5f * 8.0f - 0.5f * 4.0f + 1.0f, 0.01f);
    EXPECT_NEAR(engine.moduleDisplayValue(10), 9.0f, 0.01f);
}

TEST_F(Functions, DynamicTraceGateHasHysteresisAndTakesTheWiderChannelCount)
{
    constant(1, 0.0f);
    rack.add(10, ModuleType::dynamicTrace);
    patch(1, 0, 10, 0);
    setConstant(1, 3.0f);
    const int rise = samplesUntil([&] { return value(10, 0) >= 2.0f; });
    EXPECT_EQ(value(10, 1), 10.0f) << "opens at 2 V";
    EXPECT_NEAR(rise, 0.012 * rate * std::log(3.0), 2);
    setConstant(1, 0.0f);
    samplesUntil([&] { return value(10, 0) < 1.95f; });
    EXPECT_EQ(value(10, 1), 10.0f) << "still open above 1.9 V";
    samplesUntil([&] { return value(10, 1) == 0.0f; });
    EXPECT_LE(value(10, 0), 1.9f);
    EXPECT_GT(value(10, 0), 1.89f);
    EXPECT_NEAR(value(10, 2), 10.0f - value(10, 0), 1e-6f);

    rack.setParameter(10, 0, 0.036f); // a new attack takes effect on the next rise
    rack.render(96000, 4096);
    setConstant(1, 3.0f);
    EXPECT_NEAR(samplesUntil([&] { return value(10, 0) >= 2.0f; }), 0.036 * rate * std::log(3.0), 2);

    rack.add(2, ModuleType::midiCv);
    rack.setParameter(2, 0, 5.0f);
    patch(2, 0, 10, 1);
    rack.render(2);
    for (std::size_t o = 0; o < 3; ++o)
        EXPECT_EQ(channels(10, o), 5);
}

// The level rises toward a louder input in the attack time and falls toward a quieter one in the
// release time, each on its own and within its limits (knobs set past them straight in the slot):
// 1 - 1/e of a 5 V step is reached in one time constant.
TEST(DynamicTrace, RisesInItsAttackAndFallsInItsReleaseWithinTheirLimits)
{
    struct Case { float attack; float release; float attackTime; float releaseTime; };
    const Case cases[] = { { 0.2f, 0.01f, 0.2f, 0.01f }, { 0.005f, 0.5f, 0.005f, 0.5f },
                           { 0.0001f, 9.0f, 0.001f, 5.0f }, { 3.0f, 0.001f, 1.0f, 0.005f } };
    // The single-precision step of a long time is off by up to about 1/200.
    const auto within = [](float time) { return 2.0 + 0.005 * time * rate; };
    for (const Case& c : cases)
    {
        test::SlotRig rig(ModuleType::dynamicTrace, 902, rate);
        rig.setRaw(0, c.attack);
        rig.setRaw(1, c.release);
        const auto samplesUntil = [&rig](const std::function<bool(float)>& reached) {
            int n = 1;
            for (rig.step(); !reached(rig.value(0)) && n < 1000000; rig.step())
                ++n;
            return n;
        };
        rig.feed(0, 5.0f);
        const float risen = 5.0f * (1.0f - std::exp(-1.0f));
        EXPECT_NEAR(samplesUntil([&](float level) { return level >= risen; }), c.attackTime * rate, within(c.attackTime))
            << c.attack;
        rig.run(static_cast<std::size_t>(20.0 * c.attackTime * rate));
        rig.feed(0, 0.0f);
        const float fallen = 5.0f * std::exp(-1.0f);
        EXPECT_NEAR(samplesUntil([&](float level) { return level <= fallen; }), c.releaseTime * rate, within(c.releaseTime))
            << c.release;
    }
}

TEST_F(Functions, WaypointFunctionTravelsItsFourSegmentsInTheirTimes)
{
    constant(1, 0.0f);
    rack.add(10, ModuleType::waypointFunction);
    patch(1, 0, 10, 0);
    step();
    pulse(1);
    EXPECT_EQ(value(10, 2), 10.0f);
    const float levels[] = { 8.0f, 3.0f, 6.0f, 0.0f };
    const double times[] = { 0.08, 0.18, 0.32, 0.42 };
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ(value(10, 2 + s), 10.0f) << "stage " << s + 1 << " gate";
        const int length = 1 + samplesUntil([&] { return value(10, 2 + s) == 0.0f; }, 100000);
        EXPECT_NEAR(length, times[s] * rate, 2) << "segment " << s + 1;
        EXPECT_FLOAT_EQ(value(10, 0), levels[s]);
        EXPECT_FLOAT_EQ(value(10, 1), -levels[s]);
    }
    EXPECT_EQ(value(10, 6), 10.0f);
    const int end = samplesUntil([&] { return value(10, 6) == 0.0f; });
    EXPECT_EQ(end, 48);
    rack.render(1000, 256);
    EXPECT_EQ(engine.moduleDisplayValue(10), 0.0f) << "one-shot ends idle";
}

TEST_F(Functions, WaypointFunctionGatedHoldsTheThirdLevelAndRetriggersFromWhereItIs)
{
    constant(1, 0.0f); // trigger
    constant(2, 0.0f); // gate
    rack.add(10, ModuleType::waypointFunction);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    rack.setParameter(10, 2, 2.0f);
    setConstant(2, 5.0f);
    rack.render(48000, 256);
    EXPECT_FLOAT_EQ(value(10, 0), 6.0f);
    EXPECT_EQ(value(10, 4), 10.0f);
    setConstant(2, 0.0f);
    const int fall = samplesUntil([&] { return value(10, 5) == 0.0f; });
    EXPECT_NEAR(fall, 0.42 * rate, 3);
    EXPECT_FLOAT_EQ(value(10, 0), 0.0f);

    rack.setParameter(10, 2, 0.0f);
    pulse(1);
    rack.render(0.04 * rate, 1);
    const float midway = value(10, 0);
    EXPECT_NEAR(midway, 4.0f, 0.01f);
    pulse(1);
    EXPECT_NEAR(value(10, 0), midway, 0.01f) << "a retrigger departs from the current value";
    EXPECT_EQ(value(10, 2), 10.0f);
}

TEST_F(Functions, WaypointFunctionLoopsAndHoldsAtRestWhileReset)
{
    constant(1, 0.0f);
    constant(2, 0.0f);
    rack.add(10, ModuleType::waypointFunction);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 4);
    rack.setParameter(10, 2, 1.0f);
    step();
    pulse(1);
    rack.render(static_cast<std::size_t>(1.0 * rate) + 100, 256);
    EXPECT_EQ(engine.moduleDisplayValue(10), 1.0f) << "the loop returns to segment 1 by itself";
    EXPECT_GT(value(10, 0), 0.0f);

    setConstant(2, 5.0f);
    step();
    EXPECT_EQ(value(10, 0), 0.0f);
    pulse(1);
    rack.render(100, 1);
    EXPECT_EQ(value(10, 0), 0.0f) << "triggers are ignored while reset is high";
    EXPECT_EQ(engine.moduleDisplayValue(10), 0.0f);
}

TEST_F(Functions, CurveAtelierRestsAtItsEndAndCyclesWhenSwitchedOn)
{
    constant(1, 0.0f);
    rack.add(10, ModuleType::curveAtelier);
    rack.setParameter(10, 0, 0.1f); // A: 0.1 s
    step();
    EXPECT_EQ(value(10, 0), 0.0f);
    EXPECT_EQ(value(10, 4), 10.0f);
    EXPECT_EQ(engine.moduleDisplayValue(10), 1.0f);

    rack.setParameter(10, 5, 1.0f);
    step();
    EXPECT_NEAR(engine.moduleDisplayValue(10), 1.0 / (0.1 * rate), 1e-6);
    const int pass = 1 + samplesUntil([&] { return value(10, 8) == 10.0f; });
    EXPECT_NEAR(pass, 0.1 * rate, 2);
    const int next = samplesUntil([&] { return value(10, 8) == 0.0f; });
    EXPECT_EQ(next, 48) << "1 ms end pulse";
    rack.setParameter(10, 5, 0.0f);
    const int finish = samplesUntil([&] { return value(10, 8) == 10.0f; });
    EXPECT_NEAR(finish + next, 0.1 * rate, 2) << "switching cycle off lets the pass finish";
    rack.render(10000, 256);
    EXPECT_EQ(engine.moduleDisplayValue(10), 1.0f);
    EXPECT_EQ(value(10, 0), 0.0f);
}

TEST_F(Functions, CurveAtelierTimeCvScalesTheDurationWithinItsLimits)
{
    constant(1, 0.0f);
    constant(2, 1.0f);
    rack.add(10, ModuleType::curveAtelier);
    patch(1, 0, 10, 1);
    patch(2, 0, 10, 2);
    rack.setParameter(10, 0, 0.05f);
    step();
    pulse(1);
    const int doubled = samplesUntil([&] { return value(10, 8) == 10.0f; });
    EXPECT_NEAR(doubled, 0.1 * rate, 2);
    rack.render(100, 1);
    setConstant(2, -20.0f);
    rack.setParameter(10, 0, 10.0f);
    step();
    pulse(1);
    const int shortest = samplesUntil([&] { return value(10, 8) == 10.0f; }, 10000);
    EXPECT_NEAR(shortest, 10.0 / 1024.0 * rate, 2);
    rack.render(100, 1);
    rack.setParameter(10, 0, 0.5f);
    step();
    pulse(1);
    EXPECT_NEAR(samplesUntil([&] { return value(10, 8) == 10.0f; }, 10000), 0.001 * rate, 1) << "never below 1 ms";
}

TEST_F(Functions, CurveAtelierRetriggerCrossfadesFromTheOldValue)
{
    constant(1, 0.0f);
    rack.add(10, ModuleType::curveAtelier);
    patch(1, 0, 10, 1);
    rack.setParameter(10, 1, 2.0f); // a contour that is high mid-way
    step();
    pulse(1);
    rack.render(24000, 1);
    const float before = value(10, 0);
    ASSERT_GT(before, 1.0f);
    pulse(1);
    EXPECT_NEAR(value(10, 0), before, 0.05f * before) << "no click at the restart";
    std::vector<float> fade;
    for (int i = 0; i < 60; ++i)
    {
        step();
        fade.push_back(value(10, 0));
    }
    EXPECT_LT(fade[48], 0.05f * before) << "the crossfade is over after 1 ms";
}

TEST_F(Functions, TransientQuartetNormalsItsVcaAndScalesDecayByCv)
{
    constant(1, 0.0f);
    constant(2, 1.0f);
    rack.add(10, ModuleType::transientQuartet);
    patch(1, 0, 10, 0);
    step();
    pulse(1);
    EXPECT_EQ(envelopeBankStage(engine.slot(engine.findModuleSlot(10)), 0), 1);
    const int attack = samplesUntil([&] { return value(10, 0) >= 10.0f; });
    EXPECT_NEAR(attack + 1, 0.005 * rate, 2);
    EXPECT_EQ(value(10, 1), value(10, 0)) << "an unpatched VCA repeats the envelope";
    const int decay = samplesUntil([&] { return value(10, 0) <= 0.0f; });
    EXPECT_NEAR(decay, 0.25 * rate, 2);
    EXPECT_EQ(envelopeBankStage(engine.slot(engine.findModuleSlot(10)), 0), 0);

    patch(2, 0, 10, 2);
    pulse(1);
    samplesUntil([&] { return value(10, 0) >= 10.0f; });
    EXPECT_NEAR(samplesUntil([&] { return value(10, 0) <= 0.0f; }), 0.5 * rate, 2) << "+1 V doubles the decay";
    setConstant(2, -12.0f);
    pulse(1);
    samplesUntil([&] { return value(10, 0) >= 10.0f; });
    EXPECT_NEAR(samplesUntil([&] { return value(10, 0) <= 0.0f; }), 0.25 / 256.0 * rate, 2);
}

// The four contours struck on one trigger, each with its own attack time: each reaches full in its
// own time, whichever contours share the sample's work.
TEST_F(Functions, TransientQuartetContoursRiseInTheirOwnAttackTimes)
{
    constexpr float attacks[4] = { 0.02f, 0.002f, 0.01f, 0.005f };
    constant(1, 0.0f);
    rack.add(10, ModuleType::transientQuartet);
    for (std::uint8_t k = 0; k < 4; ++k)
    {
        patch(1, 0, 10, static_cast<std::uint8_t>(3 * k));
        rack.setParameter(10, static_cast<std::uint8_t>(4 * k), attacks[k]);
    }
    step();
    pulse(1);
    std::array<int, 4> full {};
    for (int n = 1; n <= 2000; ++n)
    {
        for (std::size_t k = 0; k < 4; ++k)
            if (full[k] == 0 && value(10, 2 * k) >= 10.0f)
                full[k] = n;
        step();
    }
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(full[k], attacks[k] * rate, 2) << "contour " << k;
}

// A trigger held high through a whole contour strikes once; let go while the contour rests and raised
// again, it strikes anew.
TEST_F(Functions, TransientQuartetStrikesOnEveryRisingEdgeAndNotOnAHeldTrigger)
{
    constant(1, 5.0f);
    rack.add(10, ModuleType::transientQuartet);
    patch(1, 0, 10, 0);
    rack.setParameter(10, 1, 0.01f); // decay, s
    rack.render(2400, 1);
    EXPECT_EQ(value(10, 0), 0.0f) << "one contour, then rest";
    setConstant(1, 0.0f);
    rack.render(480, 1);
    setConstant(1, 5.0f);
    rack.render(240, 1);
    EXPECT_GT(value(10, 0), 5.0f) << "struck again";
}

// Halfway down a 0.1 s decay the shape bends the level, on one channel and on five in lanes; at the
// top (level 1) every shape gives the full 10 V.
TEST_F(Functions, TransientQuartetShapeBendsTheContourButKeepsItsEnds)
{
    constant(1, 0.0f);
    rack.add(2, ModuleType::midiCv);
    rack.setParameter(2, 0, 5.0f);
    rack.add(10, ModuleType::transientQuartet);
    patch(1, 0, 10, 0);
    rack.setParameter(10, 0, 0.001f); // attack, s
    rack.setParameter(10, 1, 0.1f);   // decay, s
    struct Case { float shape; float halfway; };
    for (std::size_t channelCount : { 1, 5 })
    {
        if (channelCount > 1)
            patch(2, 0, 10, 1); // five channels through A's VCA input
        for (const Case& k : { Case { 0.0f, 5.0f }, Case { 0.5f, 2.5f }, Case { -0.5f, 7.5f } })
        {
            rack.setParameter(10, 2, k.shape);
            pulse(1);
            samplesUntil([&] { return value(10, 0) >= 10.0f; });
            ASSERT_EQ(channels(10, 0), static_cast<int>(channelCount));
            EXPECT_EQ(value(10, 0, channelCount - 1), 10.0f) << k.shape;
            rack.render(2400, 1);
            EXPECT_NEAR(value(10, 0, channelCount - 1), k.halfway, 0.05f) << "shape " << k.shape << ", " << channelCount << " channels";
            samplesUntil([&] { return value(10, 0) <= 0.0f; });
        }
    }
}

// Runs module 10 for `samples` samples with trigger input 0 at eight channels, channel `struck` raised
// for the first (channel 8 lies past the count: nothing is struck).
void strikeChannel(RackEngine& engine, PortSignals& in, PortSignals& out, std::size_t struck, int samples)
{
    for (int n = 0; n < samples; ++n)
    {
        in[0] = PolySignal { 8, 1, {} };
        in[0].values[struck] = n == 0 ? 5.0f : 0.0f;
        engine.processModule(engine.findModuleSlot(10), in, out);
    }
}

// A module at rest over eight channels, struck on one channel in its second group and later on the
// first: each struck channel's output 0 is past 4 V after `rising` samples while the others stay at
// 0 V, and the module comes to rest again; `check` looks at the other outputs.
template <typename Check>
void expectEachStruckChannelRises(ModuleType type, PortSignals& in, int rising, Check&& check)
{
    RackHarness rack;
    rack.add(10, type);
    PortSignals out {};
    strikeChannel(rack.engine(), in, out, 8, 100);
    for (std::size_t struck : { 6, 0 })
    {
        strikeChannel(rack.engine(), in, out, struck, rising);
        for (std::size_t c = 0; c < 8; ++c)
        {
            EXPECT_EQ(out[0].values[c] > 4.0f, c == struck) << struck << " " << c;
            check(out, struck, c);
        }
        strikeChannel(rack.engine(), in, out, 8, 48000);
        EXPECT_EQ(out[0].values[struck], 0.0f);
    }
}

// TRANSIENT QUARTET half way up its 5 ms attack, the VCA fed -5 V.
TEST(TransientQuartet, AContourAtRestStrikesEachChannelThatRises)
{
    PortSignals in {};
    in[1] = PolySignal { 8, 1, {} };
    in[1].values.fill(-5.0f);
    expectEachStruckChannelRises(ModuleType::transientQuartet, in, 120, [](const PortSignals& out, std::size_t struck, std::size_t c) {
        EXPECT_EQ(out[1].values[c] < -2.0f, c == struck) << struck << " " << c;
    });
}

// Contour A struck once and run until it has come to rest, then one sample more: the sample that
// brought it to rest and the one at rest write the same output and VCA bits (the signs of zero of the
// VCA's product, +0 where it is not a number), under knobs of either sign or not finite, a VCA input
// of either sign or not finite, unpatched, on one channel and in lanes.
TEST(TransientQuartet, AContourAtRestWritesTheBitsOfTheSampleThatBroughtItToRest)
{
    const float inf = std::numeric_limits<float>::infinity();
    RackHarness rack;
    for (const std::uint8_t channels : { 1, 8 })
        for (const float level : { 0.8f, -0.5f, inf, std::numeric_limits<float>::quiet_NaN() })
            for (const float signal : { -5.0f, 3.0f, 0.0f, -0.0f, -inf, std::numeric_limits<float>::quiet_NaN() })
                for (const std::uint8_t connected : { 1, 0 })
                {
                    SCOPED_TRACE(testing::Message() << int { channels } << " channels, level " << level << ", VCA in " << signal
                                                    << (connected != 0 ? "" : " unpatched"));
                    rack.add(10, ModuleType::transientQuartet);
                    const std::size_t slot = rack.engine().findModuleSlot(10);
                    ModuleSlot& module = rack.engine().slot(slot);
                    module.parameters[0] = 0.001f; // attack, s
                    module.parameters[1] = 0.002f; // decay, s
                    module.parameters[3] = level;
                    PortSignals in {};
                    PortSignals out {};
                    in[1] = PolySignal { channels, connected, {} };
                    in[1].values.fill(signal);
                    auto& resting = module.state<TransientQuartetState>().resting[0];
                    for (int n = 0; n < 1000 && !(n > 1 && resting == 1); ++n)
                    {
                        in[0] = PolySignal { channels, 1, {} };
                        in[0].values.fill(n == 0 ? 5.0f : 0.0f);
                        rack.engine().processModule(slot, in, out);
                    }
                    ASSERT_EQ(resting, 1);
                    const PortSignals broughtToRest = out;
                    rack.engine().processModule(slot, in, out);
                    for (std::size_t port : { 0, 1 })
                        for (std::size_t c = 0; c < channels; ++c)
                            EXPECT_EQ(std::bit_cast<std::uint32_t>(out[port].values[c]),
                                      std::bit_cast<std::uint32_t>(broughtToRest[port].values[c]))
                                << "port " << port << " channel " << c;
                    rack.remove(10);
                }
}

// Each contour struck alone while the others rest: only its output and VCA move, the VCA scaled by
// its own signal input (contour k's by -(k + 1) V), and it comes to rest again.
TEST_F(Functions, TransientQuartetStrikesOnlyTheContourWhoseTriggerRises)
{
    rack.add(10, ModuleType::transientQuartet);
    for (std::uint8_t k = 0; k < 4; ++k)
    {
        constant(1 + k, 0.0f);
        constant(5 + k, -1.0f - k);
        patch(1 + k, 0, 10, static_cast<std::uint8_t>(3 * k));
        patch(5 + k, 0, 10, static_cast<std::uint8_t>(3 * k + 1));
        rack.setParameter(10, static_cast<std::uint8_t>(4 * k), 0.005f);     // attack, s
        rack.setParameter(10, static_cast<std::uint8_t>(4 * k + 1), 0.1f);   // decay, s
        rack.setParameter(10, static_cast<std::uint8_t>(4 * k + 2), 0.0f);   // shape
    }
    step();
    for (std::size_t struck = 0; struck < 4; ++struck)
    {
        pulse(static_cast<std::uint32_t>(1 + struck));
        rack.render(120, 1);
        for (std::size_t k = 0; k < 4; ++k)
        {
            const float level = value(10, 2 * k);
            EXPECT_EQ(level > 4.0f, k == struck) << struck << " " << k;
            EXPECT_NEAR(value(10, 2 * k + 1), level * (-1.0f - static_cast<float>(k)) * 0.1f, 1e-5f) << struck << " " << k;
        }
        EXPECT_LT(samplesUntil([&] { return value(10, 2 * struck) <= 0.0f; }), 6000);
        EXPECT_EQ(value(10, 2 * struck + 1), 0.0f);
    }
}

TEST_F(Functions, TransientQuartetContoursKeepTheirOwnWidths)
{
    rack.add(1, ModuleType::midiCv);
    rack.setParameter(1, 0, 4.0f);
    constant(2, 3.0f);
    rack.add(10, ModuleType::transientQuartet);
    patch(1, 1, 10, 0);
    patch(2, 0, 10, 4);
    rack.render(2);
    EXPECT_EQ(channels(10, 0), 4);
    EXPECT_EQ(channels(10, 1), 4);
    EXPECT_EQ(channels(10, 2), 1);
    EXPECT_EQ(channels(10, 3), 1);
}

TEST_F(Functions, ContourBankPlaysItsLinearAdsrInItsTimes)
{
    constant(1, 0.0f);
    rack.add(10, ModuleType::contourBank);
    patch(1, 0, 10, 0);
    step();
    setConstant(1, 5.0f);
    const int attack = samplesUntil([&] { return value(10, 0) >= 10.0f; });
    EXPECT_NEAR(attack, 0.02 * rate, 2);
    const int decay = samplesUntil([&] { return value(10, 0) <= 7.2f + 1e-4f; });
    EXPECT_NEAR(decay, 0.2 * rate, 0.002 * 0.2 * rate) << "within 0.2 % (single-precision steps)";
    rack.render(1000, 1);
    EXPECT_NEAR(value(10, 0), 7.2f, 1e-5f);
    EXPECT_NEAR(value(10, 1), 2.8f, 1e-5f);
    EXPECT_EQ(engine.moduleDisplayValue(10), 3.0f);
    setConstant(1, 0.0f);
    const int release = samplesUntil([&] { return value(10, 0) <= 0.0f; });
    EXPECT_NEAR(release, 0.72 * 0.45 * rate, 0.002 * 0.45 * rate);
    EXPECT_EQ(engine.moduleDisplayValue(10), 0.0f);
}

TEST_F(Functions, ContourBankRetriggerWithTheGateLowReleasesAfterTheDecayAndAFallingGateReleasesAtOnce)
{
    constant(1, 0.0f); // gate
    constant(2, 0.0f); // retrigger
    rack.add(10, ModuleType::contourBank);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    step();
    pulse(2);
    std::vector<std::uint8_t> stages { envelopeBankStage(engine.slot(engine.findModuleSlot(10)), 0) };
    for (int i = 0; i < 0.6 * rate; ++i)
    {
        step();
        const std::uint8_t s = envelopeBankStage(engine.slot(engine.findModuleSlot(10)), 0);
        if (s != stages.back())
            stages.push_back(s);
    }
    EXPECT_EQ(stages, (std::vector<std::uint8_t> { 1, 2, 4, 0 }));

    setConstant(1, 5.0f);
    rack.render(480, 1); // half the attack
    setConstant(1, 0.0f);
    step();
    EXPECT_EQ(engine.moduleDisplayValue(10), 4.0f);
    EXPECT_NEAR(value(10, 0), 5.0f, 0.02f) << "the release starts from the level reached";
}

TEST_F(Functions, EnvelopeBanksPublishEachEnvelopesLevelPairedOutputAndStage)
{
    constant(1, 5.0f);
    rack.add(10, ModuleType::contourBank);
    rack.add(11, ModuleType::transientQuartet);
    patch(1, 0, 10, 2); // envelope B's gate
    patch(1, 0, 11, 6); // contour C's trigger
    rack.render(480, 480); // 10 ms: B attacks (40 ms), C attacks (25 ms)
    const EnvelopeReading bankB = engine.envelopeReading(10, 1);
    EXPECT_EQ(bankB.stage, 1);
    EXPECT_NEAR(bankB.level, value(10, 2), 1e-6f);
    EXPECT_NEAR(bankB.value, value(10, 3), 0.001f);
    EXPECT_EQ(bankB.channels, 1);
    EXPECT_EQ(engine.envelopeReading(10, 0).stage, 0);
    const EnvelopeReading quartetC = engine.envelopeReading(11, 2);
    EXPECT_EQ(quartetC.stage, 1);
    EXPECT_NEAR(quartetC.level, value(11, 4), 1e-6f);
    EXPECT_NEAR(quartetC.value, value(11, 5), 0.001f);
    rack.render(24000, 480); // 0.51 s: B has decayed (0.34 s), C still decays (0.725 s)
    EXPECT_EQ(engine.envelopeReading(10, 1).stage, 3) << "sustaining";
    EXPECT_EQ(engine.envelopeReading(11, 2).stage, 2) << "decaying";
}

TEST_F(Functions, ArcWeaverAndCurveAtelierFollowTheirShapes)
{
    constant(1, 0.0f);
    rack.add(10, ModuleType::arcWeaver);
    rack.add(11, ModuleType::curveAtelier);
    patch(1, 0, 10, 0);
    patch(1, 0, 11, 1);
    rack.setParameter(10, 0, 0.1f);  // rise 0.1 s
    rack.setParameter(10, 2, 0.5f);  // curve: squared
    struct Contour { float shape; float warp; float bend; };
    for (const Contour& k : { Contour { 0.0f, 0.0f, 0.0f }, Contour { 2.5f, 0.3f, -0.4f }, Contour { 6.0f, -0.5f, 0.7f } })
    {
        rack.setParameter(11, 1, k.shape);
        rack.setParameter(11, 2, k.warp);
        rack.setParameter(11, 3, k.bend);
        rack.render(96000, 4096);
        pulse(1);
        for (int quarter = 1; quarter <= 3; ++quarter)
        {
            rack.render(12000 - (quarter == 1 ? 1 : 0), 1000);
            const float phase = static_cast<float>(engine.moduleDisplayValue(11));
            // The output was computed at the phase before this sample's advance.
            const float before = phase - static_cast<float>(1.0 / rate);
            EXPECT_NEAR(value(11, 0), 10.0f * functionContour(before, k.shape, k.warp, k.bend), 1e-3f)
                << "shape " << k.shape << " at phase " << before;
        }
    }
    // ARC WEAVER's last rise: at half the rise time the squared curve gives a quarter of 10 V.
    pulse(1);
    rack.render(2399, 1);
    EXPECT_NEAR(value(10, 0), 10.0f * 0.25f, 0.01f);
}

// Twelve channels cycling; then eight, switched to one-shot (those eight start again at rest); then
// twelve again: channels 8..11 last ran cycling, so they too start at rest, in the second word of
// mode bytes.
// ARC WEAVER's one-shot function A half way up its 50 ms rise, its end gate low.
TEST(FunctionLanes, ArcWeaverAtRestStrikesEachChannelThatRises)
{
    PortSignals in {};
    expectEachStruckChannelRises(ModuleType::arcWeaver, in, 1500, [](const PortSignals& out, std::size_t, std::size_t c) {
        EXPECT_EQ(out[1].values[c], 0.0f) << c;
    });
}

TEST(FunctionLanes, ArcWeaverChannelsJoiningAfterAModeChangeStartAtRest)
{
    test::SlotRig rig(ModuleType::arcWeaver, 901, rate);
    const auto run = [&rig](std::size_t channels, int samples) {
        rig.feedChannels(0, std::vector<float>(channels, 0.0f));
        rig.run(static_cast<std::size_t>(samples));
    };
    rig.set(3, 1.0f); // A cycles
    run(12, 1200);
    EXPECT_GT(rig.value(0, 11), 1.0f) << "rising";
    rig.set(3, 0.0f); // one-shot, untriggered
    run(8, 100);
    run(12, 1);
    for (std::size_t c = 0; c < 12; ++c)
        EXPECT_EQ(rig.value(0, c), 0.0f) << "channel " << c;
}

TEST(FunctionLanes, ArcWeaverStepsFollowAChangedTimeKnobOrTimeCvAtOnce)
{
    struct Case
    {
        const char* what;
        float depth;       // A's time CV parameter
        float cvBefore;    // A's time CV input, mono
        std::uint8_t knob; // 0 rise, 1 fall, 14 time CV depth; 255 for none
        float knobAfter;
        float cvAfter;
        double seconds; // the rise (or fall) time after the change
        bool falling;
    };
    const Case cases[] = {
        { "rise knob", 0.0f, 1.0f, 0, 0.02f, 1.0f, 0.02, false },
        { "fall knob", 0.0f, 1.0f, 1, 0.1f, 1.0f, 0.1, true },
        { "time CV", 1.0f, 1.0f, 255, 0.0f, 2.0f, 0.2, false },
        { "time CV depth", 0.0f, 2.0f, 14, 0.5f, 2.0f, 0.1, false },
    };
    for (const Case& k : cases)
        for (std::size_t n : { 1u, 8u })
        {
            test::SlotRig rig(ModuleType::arcWeaver, 902, rate);
            rig.set(3, 1.0f); // A cycles
            rig.set(14, k.depth);
            rig.feedChannels(0, std::vector<float>(n, 0.0f));
            rig.feed(4, k.cvBefore);
            if (k.falling)
                rig.set(0, 0.001f);
            rig.run(k.falling ? 400 : 200);
            if (k.knob != 255)
                rig.set(k.knob, k.knobAfter);
            rig.feed(4, k.cvAfter);
            const float before = rig.value(0, n - 1);
            rig.step();
            const double expected = (k.falling ? -10.0 : 10.0) / (rate * k.seconds);
            EXPECT_NEAR(rig.value(0, n - 1) - before, expected, 1e-3 * std::fabs(expected)) << k.what << ", " << n << " channels";
        }
}

// Each input of `type` on channel c: gates pulsing at a channel's own period, slow CVs and audio
// sines at a channel's own phase.
float laneInput(const PortSpec& port, std::size_t c, int n)
{
    const double t = static_cast<double>(n) / rate;
    switch (port.kind)
    {
        case SignalKind::gate: return (n % (1500 + 613 * static_cast<int>(c + port.index))) < 300 ? 5.0f : 0.0f;
        case SignalKind::cv: return static_cast<float>(3.0 * std::sin(2.0 * std::numbers::pi * (1.3 * t + 0.07 * static_cast<double>(c))));
        default: return static_cast<float>(6.0 * std::sin(2.0 * std::numbers::pi * (110.0 * t + 0.11 * static_cast<double>(c))));
    }
}

TEST(FunctionLanes, EveryChannelOfAPolyModuleMatchesTheSameModuleRunOnThatChannelAlone)
{
    struct Case
    {
        ModuleType type;
        std::vector<std::pair<std::uint8_t, float>> parameters;
        bool monoCv = false; // every CV input one channel (channel 0's sine)
    };
    const Case cases[] = {
        { ModuleType::arcWeaver, { { 0, 0.01f }, { 1, 0.03f }, { 2, 0.6f }, { 3, 2.0f }, { 7, -0.7f }, { 14, 0.5f }, { 15, 1.0f } } },
        { ModuleType::arcWeaver, { { 2, -0.4f }, { 3, 3.0f }, { 7, 0.3f }, { 8, 0.0f } } },
        { ModuleType::arcWeaver, { { 0, 0.01f }, { 1, 0.02f }, { 6, 0.03f }, { 14, 1.0f }, { 15, -0.5f } }, true },
        { ModuleType::transientQuartet, { { 1, 0.03f }, { 2, 0.8f }, { 5, 0.05f }, { 9, 0.02f }, { 10, -0.9f } } },
        { ModuleType::contourBank, { { 1, 0.02f }, { 4, 0.7f }, { 8, 0.3f }, { 9, -0.5f } } },
        { ModuleType::curveAtelier, { { 0, 0.02f }, { 1, 3.0f }, { 5, 1.0f }, { 6, 0.05f } } },
        { ModuleType::waypointFunction, { { 0, 0.25f }, { 1, 0.5f }, { 2, 1.0f } } },
        { ModuleType::waypointFunction, { { 0, 0.25f }, { 1, -0.6f }, { 2, 2.0f }, { 4, -7.0f } } },
        { ModuleType::waypointFunction, { { 0, 0.25f }, { 3, 0.01f }, { 5, 0.02f }, { 7, 0.01f }, { 9, 0.03f } } },
        // Short one-shots that rest at 4 V between triggers, where resets find them idle.
        { ModuleType::waypointFunction, { { 0, 0.25f }, { 3, 0.01f }, { 5, 0.01f }, { 7, 0.01f }, { 9, 0.01f }, { 10, 4.0f } } },
        { ModuleType::dynamicTrace, {} },
    };
    constexpr std::size_t channels = 7; // one full group of lanes and a part one
    constexpr int samples = 12000;
    for (const Case& k : cases)
    {
        RackHarness rack { rate };
        for (std::uint32_t id = 1; id <= channels + 1; ++id)
        {
            rack.add(id, k.type);
            for (const auto& [index, v] : k.parameters)
                rack.setParameter(id, index, v);
        }
        RackEngine& engine = rack.engine();
        PortSignals polyIn {}, polyOut {}, monoIn {};
        std::vector<PortSignals> monoOut(channels);
        double largest = 0.0, peak = 0.0;
        for (int n = 0; n < samples; ++n)
        {
            for (const PortSpec& port : moduleSpec(k.type).ports)
                if (port.direction == portDirectionInput)
                {
                    const bool mono = k.monoCv && port.kind == SignalKind::cv;
                    polyIn[port.index].channelCount = mono ? 1 : channels;
                    polyIn[port.index].connected = 1;
                    for (std::size_t c = 0; c < channels; ++c)
                        polyIn[port.index].values[c] = laneInput(port, mono ? 0 : c, n);
                }
            engine.processModule(engine.findModuleSlot(channels + 1), polyIn, polyOut);
            for (std::size_t c = 0; c < channels; ++c)
            {
                for (std::size_t i = 0; i < modulePortCount; ++i)
                    monoIn[i] = PolySignal { 1, polyIn[i].connected, { polyIn[i].values[c] } };
                engine.processModule(engine.findModuleSlot(static_cast<std::uint32_t>(c + 1)), monoIn, monoOut[c]);
                for (std::size_t o = 0; o < modulePortCount; ++o)
                {
                    largest = std::max(largest, std::fabs(double(polyOut[o].values[c]) - double(monoOut[c][o].values[0])));
                    peak = std::max(peak, std::fabs(double(monoOut[c][o].values[0])));
                }
            }
        }
        EXPECT_GT(peak, 5.0) << moduleSpec(k.type).name;
        EXPECT_LT(largest, 1e-4) << moduleSpec(k.type).name;
    }
}

// WAYPOINT FUNCTION with inputs of different widths (a mono trigger, a two-channel gate, a five-channel
// reset, seven channels from the time CV): each channel plays as the module alone does on what that channel
// reads (an input's last channel repeats past its width).
TEST(FunctionLanes, WaypointChannelsReadNarrowerInputsByTheChannelRule)
{
    constexpr std::size_t channels = 7;
    constexpr std::uint8_t widths[] = { 1, 2, channels, 1, 5 }; // trigger, gate, time CV, level CV, reset
    // Gated, gated from the knob's lowest rounding to it, and looping just below.
    for (const float mode : { 2.0f, 1.5f, std::nextafter(1.5f, 0.0f) })
    {
        SCOPED_TRACE(mode);
        RackHarness rack { rate };
        for (std::uint32_t id = 1; id <= channels + 1; ++id)
        {
            rack.add(id, ModuleType::waypointFunction);
            rack.setParameter(id, 0, 0.25f); // global time
            rack.setParameter(id, 2, mode);
        }
        RackEngine& engine = rack.engine();
        PortSignals polyIn {}, polyOut {}, monoIn {}, monoOut {};
        int mismatches = 0;
        float peak = 0.0f;
        for (int n = 0; n < 12000; ++n)
        {
            for (const PortSpec& port : moduleSpec(ModuleType::waypointFunction).ports)
                if (port.direction == portDirectionInput)
                {
                    PolySignal& in = polyIn[port.index];
                    in = PolySignal { widths[port.index], 1, {} };
                    for (std::size_t c = 0; c < in.channelCount; ++c)
                        in.values[c] = laneInput(port, c, n);
                }
            engine.processModule(engine.findModuleSlot(channels + 1), polyIn, polyOut);
            for (std::size_t c = 0; c < channels; ++c)
            {
                for (std::size_t i = 0; i < modulePortCount; ++i)
                    monoIn[i] = PolySignal { 1, polyIn[i].connected, { readChannel(polyIn[i], c) } };
                engine.processModule(engine.findModuleSlot(static_cast<std::uint32_t>(c + 1)), monoIn, monoOut);
                for (std::size_t o = 0; o < modulePortCount; ++o)
                    mismatches += polyOut[o].values[c] != monoOut[o].values[0];
                peak = std::max(peak, std::fabs(monoOut[0].values[0]));
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(peak, 1.0f);
    }
}

// Groups of four levels bent by the curve: each group as it would be alone, whether it repeats the
// group before it (whose power it takes), one further back, or follows a group at the ends.
TEST(FunctionLanes, EachGroupOfShapedLevelsIsBentAsItWouldBeAlone)
{
    using Group = std::array<float, 4>;
    const Group a { 0.1f, 0.4f, 0.7f, 0.95f };
    const Group b { 0.1f, 0.4f, 0.7f, 0.9f };
    const Group ends { 0.0f, 1.0f, 1.0f, 0.0f };
    const std::array<Group, 4> orders[] = { { a, a, b, a }, { a, ends, a, b }, { b, a, a, a }, { a, b, b, ends } };
    for (float curve : { 0.6f, -0.45f })
        for (const auto& order : orders)
        {
            ChannelLevels levels {};
            for (std::size_t g = 0; g < order.size(); ++g)
                std::copy(order[g].begin(), order[g].end(), levels.begin() + static_cast<std::ptrdiff_t>(4 * g));
            shapeLevelLanes(levels, polyChannelCount, curve);
            for (std::size_t g = 0; g < order.size(); ++g)
            {
                ChannelLevels alone {};
                std::copy(order[g].begin(), order[g].end(), alone.begin());
                shapeLevelLanes(alone, 4, curve);
                for (std::size_t i = 0; i < 4; ++i)
                    EXPECT_EQ(levels[4 * g + i], alone[i]) << "curve " << curve << " group " << g << " lane " << i;
            }
        }
}

} // namespace
} // namespace kelto::morva
