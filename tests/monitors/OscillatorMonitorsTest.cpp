// HARMONIC BASIN and PRISM TABLE monitors: their knob views and rows as text, and the monitors
// painted from a running engine.
#include "MonitorFixture.h"
#include "monitors/MonitorRowTexts.h"

#include <cmath>
#include <numeric>
#include <vector>

using namespace monitors_test;

TEST(HarmonicMonitorText, KnobViewRows)
{
    struct Case
    {
        Knobs knobs;
        std::size_t row;
        const char* text;
    };
    // Entries left out of a case keep the module's default knobs. Knob 2 is the number of partials
    // and is rounded, so 12.5 asks for 13.
    const std::vector<Case> cases {
        { {}, 0, "BASE / 261.6 Hz / 0 CH" },
        { { { 2, 12.0f } }, 1, "REQ 12 / ACTIVE 12" },
        { { { 2, 12.5f } }, 1, "REQ 13 / ACTIVE 13" },
        { { { 0, 48.0f }, { 2, 16.0f }, { 6, 0.0f } }, 1, "REQ 16 / ACTIVE 5" }, // 4186 Hz: partials 6.. reach 0.45 x 48 kHz
        { { { 6, -0.15f }, { 7, 0.25f }, { 8, 0.8f } }, 3, "STR -0.150 / FOLD 0.25 / LVL 80%" },
        { { { 3, 0.5f }, { 4, 0.25f }, { 5, 1.0f } }, 2, "TILT 0.50 / FOCUS 0.25 / WIDTH 1.00" },
    };
    for (const auto& c : cases)
    {
        // A sample rate of 0 stands for an engine that is not prepared yet. The view then
        // calculates as if at 48 kHz, which the case with 5 active partials depends on.
        const auto view = harmonicKnobView({}, knobs(ModuleType::harmonicBasin, c.knobs), 0.0);
        EXPECT_EQ(harmonicRows(view, false)[c.row], c.text);
        // Whatever the knobs, the weights are shares of one whole. The partials above the active
        // count must be exactly zero, so they cannot take part of that sum.
        const float sum = std::accumulate(view.partials.begin(), view.partials.end(), 0.0f);
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << c.text;
        for (std::size_t k = view.activePartialCount; k < 16; ++k)
            EXPECT_EQ(view.partials[k], 0.0f);
    }
}

TEST(HarmonicMonitorText, LiveRows)
{
    // The reading is changed step by step, and each expectation builds on the fields set before
    // it. With the live flag set, the first row names CV1 as its source instead of BASE.
    HarmonicReading r;
    r.frequency = 440.0f;
    r.voiceCount = 3;
    r.partialCount = 8;
    r.activePartialCount = 8;
    r.valid = true;
    EXPECT_EQ(harmonicRows(r, true)[0], "LIVE CV1 / 440.0 Hz / 3 CH");
    r.frequency = 1000.0f;
    EXPECT_EQ(harmonicRows(r, true)[0], "LIVE CV1 / 1.00 kHz / 3 CH");
    r.syncHigh = true;
    EXPECT_EQ(harmonicRows(r, true)[1], "REQ 8 / ACTIVE 8 / SYNC HIGH");
    // Sync is still high at this point, so this also checks that the fade message takes precedence
    // over the sync message.
    r.crossfading = true;
    EXPECT_EQ(harmonicRows(r, true)[1], "REQ 8 / ACTIVE 8 / COUNT FADE");
}

TEST_F(MonitorRack, HarmonicMonitorBarsAndLiveProperties)
{
    auto module = moduleOf(ModuleType::harmonicBasin, 4);
    // With one partial, its share of the sum is 1, so the first bar must reach full height and the
    // second slot can show nothing but its stub.
    module.parameters[2] = 1.0f; // one partial
    module.parameters[8] = 1.0f;
    auto panel = panelOf(module);
    const auto area = panel->informationBounds;
    auto image = drawn(*panel, [&](juce::Graphics& g) { panel->paintHarmonicMonitor(g, area); });
    // These repeat the plot's own layout, 28 pixels of margin on the left and 12 on the right,
    // with 16 equal slots between them. Adding half a slot puts each sample in the middle of a
    // bar.
    const float plotX = float(area.getX() + 28), plotW = float(area.getWidth() - 40);
    const int slot0 = juce::roundToInt(plotX + 0.5f * plotW / 16.0f);
    EXPECT_EQ(image.getPixelAt(slot0, area.getY() + 70), juce::Colour(0xff79cbb7)) << "a lone partial fills the height";
    EXPECT_EQ(image.getPixelAt(juce::roundToInt(plotX + 1.5f * plotW / 16.0f), area.getY() + 127), juce::Colour(0xff31443d))
        << "silent partial: floor stub";
    EXPECT_EQ(property(*panel, "harmonicOutputText0"), "MAIN -- V");
    EXPECT_EQ(int(panel->getProperties()["harmonicSelected"]), 1);

    install({ moduleOf(ModuleType::harmonicBasin, 4) });
    render(8);
    // The panel is built again because the first one carries the changed knobs, while the module
    // now in the patch has its defaults.
    panel = panelOf(moduleOf(ModuleType::harmonicBasin, 4));
    image = drawn(*panel, [&](juce::Graphics& g) { panel->paintHarmonicMonitor(g, panel->informationBounds); });
    ASSERT_TRUE(panel->lastHarmonic.has_value());
    EXPECT_TRUE(panel->lastHarmonic->valid);
    EXPECT_GE(int(panel->getProperties()["harmonicChannels"]), 1);
    // The default pitch is middle C. The tolerance covers the rounding of the engine's float
    // values.
    EXPECT_NEAR(double(panel->getProperties()["harmonicFrequency"]), 261.6256, 0.01);
    double sum = 0.0;
    for (int i = 0; i < 16; ++i)
        sum += double(panel->getProperties()["harmonicWeight" + juce::String(i)]);
    EXPECT_NEAR(sum, 1.0, 1e-4);
    // Index 1 is the second partial, so it is twice the base frequency, raised by a fifteenth of
    // the stretch. A stretch of 0.15 would raise 523.25 Hz by 1% to about 528.48 Hz.
    EXPECT_NEAR(double(panel->getProperties()["harmonicPartialFrequency1"]),
                2.0 * 261.6256 * (1.0 + double(panel->lastHarmonic->stretch) / 15.0), 0.01);
    EXPECT_FALSE(property(*panel, "harmonicOutputText0").endsWith("-- V"));
}

TEST(PrismMonitorText, KnobViewRows)
{
    const auto defaults = knobs(ModuleType::prismTable);
    const PrismReading none;
    const auto at48 = prismTexts(prismKnobView(defaults, 0.0), none, false);
    EXPECT_EQ(at48.status, "BASE / 261.6 Hz / 0 CH");
    EXPECT_EQ(at48.terrain, "X 0.25 / Y 0.35 / WARP 0.00 / EDGE 0.15");
    EXPECT_EQ(at48.mip, "MIP 5>6 / MIX 44% / PHASE 0 deg");
    EXPECT_EQ(at48.controls, "BASE FM 0.00 / LVL 80% / SUB 35%");
    // A rate of 0 must give the same table level as 48000. At 44100 the level is lower by
    // log2(48000 / 44100), about 0.12, which is why the mix falls from 44% to 32%.
    EXPECT_EQ(prismTexts(prismKnobView(defaults, 48000.0), none, false).mip, at48.mip);
    EXPECT_EQ(prismTexts(prismKnobView(defaults, 44100.0), none, false).mip, "MIP 5>6 / MIX 32% / PHASE 0 deg");
    EXPECT_EQ(prismTexts(prismKnobView(knobs(ModuleType::prismTable, { { 0, 48.0f } }), 0.0), none, false).status,
              "BASE / 4.19 kHz / 0 CH");

    PrismView v;
    // Level 6 is the last one, so the upper neighbour stays at 6 and the mix is 0. At level 0 the
    // neighbour is simply the next level.
    v.mip = 6.0;
    EXPECT_TRUE(prismTexts(v, none, false).mip.startsWith("MIP 6>6 / MIX 0%"));
    v.mip = 0.0;
    EXPECT_TRUE(prismTexts(v, none, false).mip.startsWith("MIP 0>1"));
    PrismReading sync;
    sync.syncHigh = true;
    sync.voiceCount = 2;
    // Phase is counted in cycles, so half a cycle is shown as 180 degrees.
    sync.phase = 0.5;
    EXPECT_TRUE(prismTexts(v, sync, true).status.endsWith(" / 2 CH / SYNC"));
    EXPECT_TRUE(prismTexts(v, sync, true).mip.endsWith("PHASE 180 deg"));
}

TEST_F(MonitorRack, PrismMonitorFromTheEngine)
{
    auto panel = panelOf(moduleOf(ModuleType::prismTable, 6));
    drawn(*panel, [&](juce::Graphics& g) { panel->paintPrismMonitor(g, panel->informationBounds); });
    // Nothing is installed yet, so the first paint must publish dashes and phase 0, not leave the
    // properties unset.
    EXPECT_EQ(property(*panel, "prismOutputText0"), "MAIN -- V");
    EXPECT_EQ(double(panel->getProperties()["prismPhase"]), 0.0);

    install({ moduleOf(ModuleType::prismTable, 6) });
    render(8);
    const auto area = panel->informationBounds;
    // The panel from before the install is used again. Painting it must pick up the running module
    // with the same id, without a new panel.
    const auto image = drawn(*panel, [&](juce::Graphics& g) { panel->paintPrismMonitor(g, area); });
    ASSERT_TRUE(panel->lastPrism.has_value() && panel->lastPrism->valid);
    const auto& r = *panel->lastPrism;
    EXPECT_GE(int(panel->getProperties()["prismChannels"]), 1);
    // Values that would round to zero are replaced with a plain 0.0. Otherwise -0.003 would be
    // expected as "-0.00".
    EXPECT_EQ(property(*panel, "prismOutputText0"), "MAIN " + juce::String(std::abs(r.main) < 0.005f ? 0.0 : double(r.main), 2) + " V");
    EXPECT_EQ(double(panel->getProperties()["prismPhase"]), r.phase);
    // The frozen cycle at the cursor agrees with what the module put out at the block's end.
    EXPECT_NEAR(double(panel->getProperties()["prismMainAtCursor"]), double(r.main), 0.3);
    EXPECT_NEAR(double(panel->getProperties()["prismQuadAtCursor"]), double(r.quadrature), 0.3);
    // The curve's position depends on the phase, so its colour is searched for in the whole area
    // and not at a fixed pixel.
    EXPECT_TRUE(containsColour(image, area, juce::Colour(0xff9ed8bd), 2));
}

TEST_F(MonitorRack, OscillatorMonitorsKeepNonNumbersOutOfTheirProperties)
{
    for (const auto type : { ModuleType::harmonicBasin, ModuleType::prismTable })
    {
        auto module = moduleOf(type, 7);
        // NaN and minus infinity alternate over the first nine knobs because they slip through in
        // different ways: a comparison with NaN is false, so a plain clamp may let it pass, while
        // infinity can turn into NaN in later arithmetic.
        for (std::size_t i = 0; i < 9; ++i)
            module.parameters[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
        auto panel = panelOf(module);
        drawn(*panel, [&](juce::Graphics& g) {
            if (type == ModuleType::harmonicBasin)
                panel->paintHarmonicMonitor(g, panel->informationBounds);
            else
                panel->paintPrismMonitor(g, panel->informationBounds);
        });
        int doubles = 0;
        // Walking through all published properties, and not a fixed list of names, means that a
        // property added later is checked as well.
        for (const auto& entry : panel->getProperties())
            if (entry.value.isDouble())
            {
                ++doubles;
                EXPECT_TRUE(std::isfinite(double(entry.value))) << entry.name.toString();
            }
        // Makes sure the loop had numbers to check. A monitor that published none would otherwise
        // pass.
        EXPECT_GT(doubles, 5);
    }
}
