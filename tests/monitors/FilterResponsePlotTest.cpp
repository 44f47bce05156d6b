// The filter response monitor painted headlessly: plot geometry and published properties, the
// engine's reading taking over from the panel's knobs, the oscillation overlay, and knob values
// that are not numbers.
#include "MonitorFixture.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace monitors_test;

namespace
{
constexpr juce::uint32 zeroLine = 0xff30463b;
constexpr juce::uint32 background = 0xff0b1b17;
constexpr juce::uint32 firstCurve = 0xff8ed8b4;

class FilterPlot : public MonitorRack
{
protected:
    // The monitor alone, drawn into a fresh image of the panel's size.
    juce::Image draw(RackCanvas::ModulePanel& panel, juce::Rectangle<int> area)
    {
        // At least ten pixels larger than the area, so pixel lookups near the plot's edge stay
        // inside the image. It starts out transparent, so whatever shows was painted by the
        // monitor.
        juce::Image image(juce::Image::ARGB, std::max(panel.getWidth(), area.getRight() + 10),
                          std::max(panel.getHeight(), area.getBottom() + 10), true);
        juce::Graphics g(image);
        panel.paintFilterResponseMonitor(g, area);
        return image;
    }

    // Compares red, green and blue with a small tolerance for blending and ignores alpha.
    static bool near(juce::Colour a, juce::uint32 b, int tolerance = 3)
    {
        const juce::Colour c(b);
        return std::abs(a.getRed() - c.getRed()) <= tolerance && std::abs(a.getGreen() - c.getGreen()) <= tolerance
               && std::abs(a.getBlue() - c.getBlue()) <= tolerance;
    }
};
} // namespace

TEST_F(FilterPlot, CascadeGeometryColoursAndProperties)
{
    // Nothing is installed in the engine, so the monitor works from the panel's knobs.
    auto panel = panelOf(moduleOf(ModuleType::vcf, 3));
    const auto image = draw(*panel, { 10, 200, 400, 170 });
    // The plot is inset from the area: 10 + 30 = 40, 200 + 64 = 264, 400 - 38 = 362 wide and 62
    // high.
    EXPECT_EQ(property(*panel, "filterResponsePlot"), "40 264 362 62");
    EXPECT_EQ(property(*panel, "filterResponseCurveNames"), "LP|BP|HP");
    EXPECT_EQ(int(panel->getProperties()["filterResponseCurveCount"]), 3);
    EXPECT_TRUE(bool(panel->getProperties()["filterResponseStable"]));
    // The plot's bottom is 264 + 62 = 326. The scale spans 120 dB with 0 dB 66 dB above the
    // bottom, so the line sits at 326 - 34.1, rounded to 292.
    EXPECT_TRUE(near(image.getPixelAt(42, 292), zeroLine)) << "0 dB line at roundToInt(326 - 62 x 66 / 120)";
    EXPECT_TRUE(near(image.getPixelAt(398, 266), background));
    EXPECT_TRUE(containsColour(image, { 40, 264, 362, 62 }, juce::Colour(firstCurve), 4)) << "LP curve drawn";
    // Rows 200 to 262 end just above the plot's top at 264, so a curve that is not clipped to the
    // plot would show here.
    EXPECT_FALSE(containsColour(image, { 10, 200, 400, 63 }, juce::Colour(firstCurve), 2)) << "the rows above the plot";
    EXPECT_TRUE(panel->getProperties()["filterOutputText0"].toString().startsWith("LP "));
}

TEST_F(FilterPlot, ToneHorizonLayoutAndProperties)
{
    auto panel = panelOf(moduleOf(ModuleType::toneHorizon, 4));
    draw(*panel, { 10, 200, 400, 170 });
    // Same side insets as the other filters, but the plot starts 78 pixels down, 14 lower than
    // theirs, and is 64 high.
    EXPECT_EQ(property(*panel, "filterResponsePlot"), "40 278 362 64");
    EXPECT_EQ(property(*panel, "filterResponseCurveNames"), "LEFT|RIGHT|LOW|HIGH");
    EXPECT_EQ(int(panel->getProperties()["filterResponseCurveCount"]), 4);
    EXPECT_TRUE(bool(panel->getProperties()["toneRightNormalled"])) << "the knob view is normalled";
    EXPECT_EQ(property(*panel, "toneReferenceText"), "LOW/HIGH FROM MID / SMALL SIGNAL / dB");
    EXPECT_TRUE(property(*panel, "toneGainText0").startsWith("LEFT  BASS "));
    EXPECT_TRUE(property(*panel, "toneGainText1").startsWith("RIGHT  BASS "));
    // Four outputs take the indices 0 to 3, so there must be no fifth text.
    EXPECT_FALSE(panel->getProperties().contains("filterOutputText4"));
    EXPECT_TRUE(panel->getProperties().contains("filterOutputText3"));
}

TEST_F(FilterPlot, EngineReadingReplacesTheKnobView)
{
    auto ladder = moduleOf(ModuleType::ladderMorva, 5);
    ladder.parameters[0] = 1200.0f;
    ladder.parameters[1] = 1.0f;
    ladder.parameters[2] = 0.6f; // oscillating in the engine
    install({ ladder });
    auto calm = ladder;
    // Both copies share id 5 and differ only in resonance, so the stable flag tells which one was
    // used. The engine's copy has a feedback gain near 4.78 and oscillates; this one has about
    // 0.96.
    calm.parameters[1] = 0.2f; // the panel's copy would be stable
    auto panel = panelOf(calm);

    draw(*panel, panel->informationBounds);
    // The engine holds the module already, but without a processed block there is no reading to
    // take over.
    EXPECT_TRUE(bool(panel->getProperties()["filterResponseStable"])) << "no block yet: the knobs";
    render(40);
    const auto image = draw(*panel, panel->informationBounds);
    EXPECT_FALSE(bool(panel->getProperties()["filterResponseStable"])) << "the engine's reading";
    // Must hold before the next line looks into the optional.
    ASSERT_TRUE(panel->lastLadderResponse.has_value());
    EXPECT_NE(panel->lastLadderResponse->valid, 0);
    // Dashes stand for an output without channels, so their absence shows that the voltages came
    // from the engine.
    EXPECT_EQ(property(*panel, "filterOutputText0").endsWith("-- V"), false) << "outputs read after blocks";

    const auto area = panel->informationBounds;
    // The insets of the cascade plot applied to the panel's own area; they must change together
    // with the drawing.
    const juce::Rectangle<int> plot(area.getX() + 30, area.getY() + 64, area.getWidth() - 38, 62);
    // The label is sought only in the upper 28 rows, with a wide tolerance because small text is
    // blended with what lies under it.
    EXPECT_TRUE(containsColour(image, plot.withHeight(28), juce::Colour(0xffe6c178), 40)) << "OSC REGION";
    EXPECT_FALSE(containsColour(image, plot, juce::Colour(firstCurve), 2)) << "no curve while oscillating";
}

TEST_F(FilterPlot, KnobsThatAreNotNumbersNeverReachTheDrawing)
{
    for (const auto type : { ModuleType::vcf, ModuleType::spectralDelta, ModuleType::toneHorizon, ModuleType::ladderMorva,
                             ModuleType::diodeRidge, ModuleType::twinMorph, ModuleType::formantChamber })
    {
        auto module = moduleOf(type, 9);
        // Even knobs get NaN and odd ones infinity, so both kinds reach each filter. NaN fails
        // every comparison, so a clamp made of plain comparisons may let it through.
        for (std::size_t i = 0; i < 8; ++i)
            module.parameters[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        auto panel = panelOf(module);
        draw(*panel, panel->informationBounds);
        // Only doubles can hold a non-finite value; integer, flag and text properties are passed
        // over.
        for (const auto& entry : panel->getProperties())
            if (entry.value.isDouble())
            {
                EXPECT_TRUE(std::isfinite(double(entry.value))) << entry.name.toString() << " type " << int(type);
            }
        // Without this the loop above would also succeed on a monitor that published nothing.
        EXPECT_TRUE(panel->getProperties().contains("filterResponseStable"));
    }
}
