// PHASE CANOPY and SIDEBAND WEAVE monitors and the modulation display: knob views and rows as text,
// plot geometry, and the monitors painted from a running engine.
#include "MonitorFixture.h"
#include "monitors/ModulationDisplay.h"
#include "monitors/MonitorRowTexts.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace monitors_test;

namespace
{
// Builds a reading from pairs of value index and value, so a test names only the entries it cares
// about. The index is not checked, so it has to lie within the reading's values.
PowerEffectReading effect(std::initializer_list<std::pair<int, float>> values, std::uint32_t flags = 0)
{
    PowerEffectReading r;
    r.moduleId = 1;
    r.flags = flags;
    for (const auto& [i, v] : values)
        r.values[std::size_t(i)] = v;
    return r;
}

// Reduces the display rows to their text, in order. An empty reading stands for a module that has
// had no audio yet.
std::vector<juce::String> texts(int width, ModuleType type, const std::optional<PowerEffectReading>& reading)
{
    std::vector<juce::String> out;
    for (const auto& row : modulationDisplayRows(width, type, reading))
        out.push_back(row.text);
    return out;
}
} // namespace

TEST(PhaseCanopyText, KnobViewRowsAtTheDefaults)
{
    // A view made from the knobs alone, with no engine. The sample rate of 0 passed in stands for
    // an unknown one, and the view then falls back to 48 kHz, as checked below.
    const auto view = phaseCanopyKnobView(knobs(ModuleType::phaseCanopy), 0.0);
    const auto rows = phaseCanopyRows(view, false);
    // The second argument of phaseCanopyRows is false here, so the row says there is no audio
    // instead of naming a mode.
    EXPECT_EQ(rows[0], "BASE / NO AUDIO");
    EXPECT_EQ(rows[1], "0.32 Hz / 6 STAGES / FDBK 0.28");
    EXPECT_EQ(rows[2], "LEFT 720.0 / RIGHT 2.09k Hz");
    EXPECT_EQ(rows[3], "DEP 72% / SPR 2.20 oct / MIX 50% / LVL 85%");
    EXPECT_EQ(rows[4], "ONE LFO CYCLE / TUNING Hz (LOG)");
    EXPECT_EQ(rows[5], "LEFT / RIGHT / PHASE 0%");
    EXPECT_TRUE(view.rightUnpatched);
    EXPECT_EQ(view.sampleRate, 48000.0f);

    // The stage knob is rounded to the nearest whole number: 2.5 gives 3 and 1.4 gives 1.
    EXPECT_EQ(phaseCanopyKnobView(knobs(ModuleType::phaseCanopy, { { 7, 2.5f } }), 0.0).stages, 3);
    EXPECT_EQ(phaseCanopyKnobView(knobs(ModuleType::phaseCanopy, { { 7, 1.4f } }), 0.0).stages, 1);
    // From 1000 Hz on the text changes to thousands with two decimals; just below, it keeps one
    // decimal.
    EXPECT_EQ(phaseCanopyFrequencyText(1000.0f), "1.00k");
    EXPECT_EQ(phaseCanopyFrequencyText(999.9f), "999.9");
}

TEST(PhaseCanopyText, LiveRowsShowModeFadeAndReset)
{
    PhaseCanopyReading r;
    r.valid = true;
    r.channels = 2;
    // Chooses the mono wording in row 0, as the left input then feeds the right side too. Clearing
    // it further down must change that row to STEREO.
    r.rightUnpatched = true;
    r.stages = 4;
    // Shows as the ">" after the stage count.
    r.crossfading = true;
    r.resetHigh = true;
    r.rate = 1.5f;
    r.feedback = -0.5f;
    const auto rows = phaseCanopyRows(r, true);
    EXPECT_EQ(rows[0], "MONO L>R / GLOBAL CV1 / 2 CH");
    EXPECT_EQ(rows[1], "1.50 Hz / 4 STAGES > / FDBK -0.50");
    EXPECT_EQ(rows[4], "ONE LFO CYCLE / TUNING Hz (LOG) / RESET");
    r.rightUnpatched = false;
    EXPECT_EQ(phaseCanopyRows(r, true)[0], "STEREO / GLOBAL CV1 / 2 CH");
}

TEST_F(MonitorRack, PhaseCanopyPlotAndEngineView)
{
    auto panel = panelOf(moduleOf(ModuleType::phaseCanopy, 3));
    // Placed away from the origin so that a plot drawn without the area's offset would be noticed.
    // The expected plot starts 46 px right of the area's corner and 85 px below it.
    const juce::Rectangle<int> area(10, 20, 400, 180);
    auto image = drawn(panel->getWidth(), panel->getHeight(), [&](juce::Graphics& g) { panel->paintPhaseCanopyMonitor(g, area); });
    // Painting stores the geometry and texts as properties of the panel, so the panel has to be
    // drawn before any of them is read.
    EXPECT_EQ(property(*panel, "phaseCanopyPlot"), "56 105 346 62");
    EXPECT_EQ(property(*panel, "phaseCanopyTuningText"), "LEFT 720.0 / RIGHT 2.09k Hz");
    EXPECT_TRUE(bool(panel->getProperties()["phaseCanopyRightNormalled"]));
    EXPECT_FALSE(bool(panel->getProperties()["phaseCanopyResetHeld"]));
    EXPECT_EQ(property(*panel, "phaseCanopyOutputText0"), "LEFT -- V");
    // At phase 0 the left sweep starts mid-window: its dot sits on the plot's left edge.
    EXPECT_TRUE(containsColour(image, { 54, 130, 5, 12 }, juce::Colour(0xff8ed8b4), 30));

    // Uses the same module id, 3, as the panel, which lets the panel find the engine's reading for
    // its module.
    install({ moduleOf(ModuleType::phaseCanopy, 3) });
    render(8);
    image = drawn(panel->getWidth(), panel->getHeight(), [&](juce::Graphics& g) { panel->paintPhaseCanopyMonitor(g, area); });
    // Guards the dereference that follows.
    ASSERT_TRUE(panel->lastPhaseCanopy.has_value() && panel->lastPhaseCanopy->valid);
    const auto& r = *panel->lastPhaseCanopy;
    // Compared with the reading the panel kept while painting, so properties and reading belong to
    // the same moment.
    EXPECT_EQ(double(panel->getProperties()["phaseCanopyFrequency0"]), double(r.leftFrequency));
    EXPECT_EQ(double(panel->getProperties()["phaseCanopyPhase"]), double(r.lfoPhase));
    EXPECT_GT(r.lfoPhase, 0.0f) << "the LFO moved during the blocks";
    EXPECT_TRUE(bool(panel->getProperties()["phaseCanopyRightNormalled"])) << "RIGHT unpatched";
    // With a live reading a number replaces the dashes that the knob view shows.
    EXPECT_FALSE(property(*panel, "phaseCanopyOutputText2").endsWith("-- V"));
}

TEST(SidebandText, KnobViewAtTheDefaults)
{
    // Knobs only, and again a sample rate of 0 that becomes 48 kHz.
    const auto view = sidebandKnobView({}, knobs(ModuleType::sidebandWeave), 0.0);
    const auto t = sidebandTexts(view, false);
    // Not live: no channels are counted, and every voltage shows dashes because nothing has been
    // measured.
    EXPECT_EQ(t.rows[0], "BASE / 0 CH");
    EXPECT_EQ(t.rows[1], "L +28.0 Hz / R +32.0 Hz");
    EXPECT_EQ(t.rows[2], "REGEN 0% / DAMP 8.00k / MIX 100%");
    EXPECT_EQ(t.rows[3], "CV 100.0 Hz/V / LEVEL 80%");
    EXPECT_EQ(t.outputs[0], "PLUS L -- V");
    EXPECT_EQ(t.outputs[3], "MINUS R -- V");
    EXPECT_EQ(t.phase, "PEAK CH1 / MOD PHASE 0/0 deg");
    EXPECT_EQ(t.inputs[0], "L IN -- V");
    EXPECT_EQ(t.inputs[1], "R IN -- V");
    EXPECT_EQ(t.inputs[2], "BASE / NO AUDIO");
    EXPECT_EQ(view.sampleRate, 48000.0f);
}

TEST(SidebandText, LiveTexts)
{
    struct Shift { float value; const char* text; };
    // Shifts carry their sign except at zero. Below 10 Hz they have two decimals, from 10 Hz on
    // one: 2.5 gives +2.50 and 10 gives +10.0.
    for (const Shift s : { Shift { 2.5f, "+2.50" }, Shift { -2.5f, "-2.50" }, Shift { 0.0f, "0.00" }, Shift { 10.0f, "+10.0" },
                           Shift { -250.0f, "-250.0" } })
    {
        // A fresh reading each time, so the right side stays at 0.00 Hz whatever the left shift
        // is.
        SidebandReading r;
        r.leftShift = s.value;
        EXPECT_EQ(sidebandTexts(r, true).rows[1], juce::String("L ") + s.text + " Hz / R 0.00 Hz");
    }
    SidebandReading r;
    r.valid = true;
    r.channels = 2;
    r.resetHigh = true;
    r.rightUnpatched = true;
    r.spread = -12.0f;
    // Phases are fractions of a turn: 0.25 x 360 = 90 and 0.75 x 360 = 270 degrees.
    r.leftPhase = 0.25;
    r.rightPhase = 0.75;
    // Rounds to zero at two decimals and must then lose its sign: 0.00, not -0.00.
    r.lowerLeft = -0.004f;
    r.regeneration = -0.85f;
    r.limited = true;
    auto t = sidebandTexts(r, true);
    EXPECT_EQ(t.rows[0], "LIVE CV1 / AUDIO CH1 / 2 CH / RESET");
    EXPECT_TRUE(t.rows[2].startsWith("REGEN -85% / "));
    EXPECT_TRUE(t.rows[3].endsWith(" / RATE LIMIT"));
    EXPECT_EQ(t.inputs[2], "MONO L>R / SPREAD -12.0 Hz");
    EXPECT_EQ(t.phase, "PEAK CH1 / MOD PHASE 90/270 deg");
    EXPECT_EQ(t.outputs[2], "MINUS L 0.00 V");
    r.rightUnpatched = false;
    r.spread = 2.0f;
    // 0.999 x 360 = 359.64, which rounds to 360 and is not wrapped back to 0.
    r.leftPhase = 0.999;
    t = sidebandTexts(r, true);
    EXPECT_EQ(t.inputs[2], "STEREO / SPREAD +2.00 Hz");
    EXPECT_TRUE(t.phase.startsWith("PEAK CH1 / MOD PHASE 360/"));
}

TEST_F(MonitorRack, SidebandMonitorSettingsAndPeakBars)
{
    auto panel = panelOf(moduleOf(ModuleType::sidebandWeave, 8));
    const auto area = panel->informationBounds;
    auto image = drawn(panel->getWidth(), panel->getHeight(), [&](juce::Graphics& g) { panel->paintSidebandMonitor(g, area); });
    // In the order of the numbered properties: left shift, right shift and spread come first, the
    // sample rate last. The shifts lie one spread of 2 Hz either side of 30.
    const std::array<double, 9> settings { 28, 32, 2, 100, 0, 8000, 1, 0.8, 48000 };
    // The settings pass through float, so 0.8 comes back only nearly equal; hence the tolerance.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(double(panel->getProperties()["sidebandSetting" + juce::String(i)]), settings[std::size_t(i)], 1e-5) << i;
    EXPECT_EQ(int(panel->getProperties()["sidebandChannels"]), 0);
    EXPECT_FALSE(bool(panel->getProperties()["sidebandNormalled"]));
    // A point inside the first peak bar: without a signal it must show the bar's background
    // colour.
    EXPECT_EQ(image.getPixelAt(area.getX() + 126, area.getY() + 82), juce::Colour(0xff0c241b)) << "empty peak bar";

    install({ moduleOf(ModuleType::sidebandWeave, 8) });
    render(8);
    image = drawn(panel->getWidth(), panel->getHeight(), [&](juce::Graphics& g) { panel->paintSidebandMonitor(g, area); });
    ASSERT_TRUE(panel->lastSideband.has_value() && panel->lastSideband->valid);
    EXPECT_GE(int(panel->getProperties()["sidebandChannels"]), 1);
    // False before the engine ran and true now: the property follows the live reading, in which
    // the right input has no cable.
    EXPECT_TRUE(bool(panel->getProperties()["sidebandNormalled"]));
    // Exactly zero, and without a minus sign.
    EXPECT_EQ(property(*panel, "sidebandOutputText0"), "PLUS L 0.00 V") << "silence in, silence out";
    EXPECT_EQ(double(panel->getProperties()["sidebandSetting8"]), 48000.0);
}

TEST_F(MonitorRack, MonitorsOfEffectsKeepNonNumbersOutOfTheirProperties)
{
    for (const auto type : { ModuleType::phaseCanopy, ModuleType::sidebandWeave })
    {
        auto module = moduleOf(type, 7);
        // Even parameters become not-a-number and odd ones infinite, so both kinds reach each
        // monitor.
        for (std::size_t i = 0; i < 9; ++i)
            module.parameters[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        auto panel = panelOf(module);
        drawn(panel->getWidth(), panel->getHeight(), [&](juce::Graphics& g) {
            if (type == ModuleType::phaseCanopy)
                panel->paintPhaseCanopyMonitor(g, panel->informationBounds);
            else
                panel->paintSidebandMonitor(g, panel->informationBounds);
        });
        // Only properties stored as doubles are tested; texts and flags cannot hold such a value.
        for (const auto& entry : panel->getProperties())
            if (entry.value.isDouble())
            {
                EXPECT_TRUE(std::isfinite(double(entry.value))) << entry.name.toString();
            }
    }
}

TEST(ModulationDisplay, RowsPerEffect)
{
    // With no reading the three effects share one waiting row and show nothing of their settings.
    for (const auto type : { ModuleType::chromeCurrent, ModuleType::velvetChoir, ModuleType::driftEnsemble })
        EXPECT_EQ(texts(300, type, std::nullopt), std::vector<juce::String> { "AUDIO CH1 / WAITING FOR AUDIO" });

    // Flag 32 adds the limit note, as the choir below shows with that flag alone. Fractions become
    // whole percentages: -0.5 reads -50% and 0.125 reads 12%.
    const auto chrome = texts(300, ModuleType::chromeCurrent,
                              effect({ { 0, 0.05f }, { 1, 2.5f }, { 2, 3.25f }, { 3, -0.5f }, { 4, 6500.0f }, { 6, 0.125f },
                                       { 9, 1.5f }, { 10, 0.25f }, { 11, -0.5f }, { 13, 120.0f } },
                                     4 | 32));
    EXPECT_EQ(chrome, (std::vector<juce::String> { "LIVE CH1 / FLANGER / 0.050 Hz / LP 6.50k / HP 120 Hz / LIMIT",
                                                   "DELAY L 2.50 / R 3.25 ms / FB -50% / MIX 12%",
                                                   "WET L 0.25 / R -0.50 V / MOTION 1.50 V" }));

    // A voice count close to a whole number is shown as one: 3.998 reads 4, while 3.5 further down
    // keeps its decimal.
    const auto choir = texts(300, ModuleType::velvetChoir,
                             effect({ { 0, 0.1f }, { 1, 12.0f }, { 2, 4.0f }, { 3, 3.998f }, { 4, 0.5f }, { 6, 0.3f }, { 7, 0.5f },
                                      { 8, 1.5f } },
                                    32));
    // Stops the test if rows are missing, as the checks below index up to row 6.
    ASSERT_EQ(choir.size(), 7u);
    EXPECT_EQ(choir[0], "CH1 / CHORUS / DEPTH LIMIT");
    EXPECT_EQ(choir[1], "RATE 0.10 Hz / DELAY 12.0 ms");
    EXPECT_EQ(choir[2], "DEPTH 4.00 ms / 4 VOICES");
    EXPECT_EQ(choir[3], "SPREAD 50% / FB 30%");
    EXPECT_EQ(choir[4], "MIX 50% / WIDTH 150%");
    EXPECT_EQ(choir[6], "MAIN LFO");
    EXPECT_EQ(texts(300, ModuleType::velvetChoir, effect({ { 3, 3.5f } }))[2], "DEPTH 0.00 ms / 3.5 VOICES");

    // Values not given stay at 0, which is why the depth reads 0.00 ms.
    const auto drift = texts(300, ModuleType::driftEnsemble,
                             effect({ { 0, 2.0f }, { 3, 0.75f }, { 4, 0.2f }, { 5, 90.0f }, { 7, 1.0f }, { 9, 4200.0f } }));
    EXPECT_EQ(drift[0], "CH1 / VIBRATO+ENSEMBLE");
    EXPECT_EQ(drift[2], "DEPTH 0.00 ms / ENS 75%");
    EXPECT_EQ(drift[3], "STEREO 90 deg / MIX 100%");
    EXPECT_EQ(drift[4], "TONE 4.20k / WANDER 20%");
}

TEST(ModulationDisplay, WaveAndPhaseDot)
{
    const juce::Rectangle<int> area(0, 0, 300, 170);
    const juce::Colour amber(0xffe3ba7a);
    // The plot's left edge, width and centre line for this area. A phase p lies at x0 + p x width,
    // so 0.25 falls at 130.5.
    const float x0 = 78.0f, width = 210.0f, centre = 140.5f;
    // Triangle at phase 0.25: the dot sits on the crest, 23 x 0.43 px above the centre line.
    auto image = drawn(300, 170, [&](juce::Graphics& g) {
        // Value 12 is the phase. With value 6 at 1 the wave is the triangle, whose crest is at a
        // quarter of the cycle.
        paintModulationDisplay(g, area, ModuleType::driftEnsemble, effect({ { 6, 1.0f }, { 12, 0.25f } }));
    });
    // Searches 3 x 3 pixels around the crest at y = 140.5 - 9.89, about 131, with some colour
    // tolerance because the dot's edge is blended.
    EXPECT_TRUE(containsColour(image, juce::Rectangle<int>(juce::roundToInt(x0 + width / 4.0f) - 1, juce::roundToInt(centre - 9.89f) - 1, 3, 3), amber, 20));
    // The mirrored spot below the centre line must be free of the dot, which catches a wave drawn
    // upside down.
    EXPECT_FALSE(containsColour(image, juce::Rectangle<int>(juce::roundToInt(x0 + width / 4.0f) - 1, juce::roundToInt(centre + 9.89f) - 1, 3, 3), amber, 20));

    // A phase outside 0..1 clamps to the right end, on the centre line.
    image = drawn(300, 170, [&](juce::Graphics& g) {
        // Phase 3 is held at 1, so the dot belongs at 78 + 210 = 288.
        paintModulationDisplay(g, area, ModuleType::velvetChoir, effect({ { 12, 3.0f } }));
    });
    EXPECT_TRUE(containsColour(image, juce::Rectangle<int>(int(x0 + width) - 2, int(centre) - 1, 4, 3), amber, 20));

    // Without a reading only the waiting row: nothing below it.
    image = drawn(300, 170, [&](juce::Graphics& g) { paintModulationDisplay(g, area, ModuleType::velvetChoir, std::nullopt); });
    // The waiting row ends above y = 22. Below it each pixel must still be fully transparent,
    // which means nothing was drawn there.
    for (int y = 22; y < 170; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;

    // Values that are not numbers still draw.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // There is nothing to compare here; the test is that painting gets through without failing.
    drawn(300, 170, [&](juce::Graphics& g) {
        paintModulationDisplay(g, area, ModuleType::driftEnsemble, effect({ { 0, nan }, { 6, nan }, { 12, nan } }));
    });
}

TEST_F(MonitorRack, PanelPaintRunsTheMonitorOfItsType)
{
    struct Case { ModuleType type; const char* property; };
    // Each type is paired with a property that its own monitor writes, so finding it shows that
    // the panel chose the right monitor.
    for (const Case c : { Case { ModuleType::vcf, "filterResponsePlot" }, Case { ModuleType::formantChamber, "formantFrequency2" },
                          Case { ModuleType::harmonicBasin, "harmonicFrequency" }, Case { ModuleType::prismTable, "prismFrequency" },
                          Case { ModuleType::phaseCanopy, "phaseCanopyPlot" }, Case { ModuleType::sidebandWeave, "sidebandChannels" } })
    {
        auto panel = panelOf(moduleOf(c.type, 11));
        // Paints the whole panel, where the tests above call one monitor's paint method directly.
        paint(*panel);
        EXPECT_TRUE(panel->getProperties().contains(c.property)) << int(c.type);
    }
    auto choir = panelOf(moduleOf(ModuleType::velvetChoir, 12));
    paint(*choir);
    EXPECT_FALSE(bool(choir->getProperties()["modFxLive"])) << "no audio yet";
}
