// The information display's frame, its per-type dispatch and the generic output details, painted
// from a running engine.
#include "MonitorFixture.h"

#include "engine/RackEngine.h"
#include "monitors/InformationDisplay.h"
#include "monitors/MonitorDrawing.h"
#include "faces/PanelReadouts.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace monitors_test;

namespace
{
// Looks a port up by direction and index, since inputs and outputs share one list. If none matches
// it falls back to the first port, so the list must not be empty. The result refers into that list
// and does not own a copy.
const PortSpec& outputPort(ModuleType type, int index)
{
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == portDirectionOutput && port.index == index)
            return port;
    return moduleSpec(type).ports.front();
}

// Properties that only one monitor family publishes.
const char* monitorProperty(int type)
{
    // A null result means only that none of these marker properties is expected; the type may
    // still have a monitor of its own.
    switch (type)
    {
        case 84: return "carouselClockSource";
        case 89: return "memoryHead";
        case 90: return "grainStatus";
        case 91: case 92: case 93: return "powerFxLive";
        case 94: case 95: case 96: return "modFxLive";
        case 87: return "terrainGraph0";
        case 2: case 73: case 79: case 80: case 81: case 82: case 83: return "filterResponseStable";
        default: return nullptr;
    }
}
} // namespace

TEST_F(MonitorRack, EmptyInformationRectangleDrawsNothing)
{
    // The oscillator runs, so the display would have live values to show if its rectangle had any
    // width.
    install({ moduleOf(ModuleType::vco, 1) });
    render(4);
    auto panel = panelOf(moduleOf(ModuleType::vco, 1));
    // Zero width with a height of 80: one empty side must be enough to stop the drawing.
    panel->informationBounds = { 20, 40, 0, 80 };
    auto image = blank(panel->getWidth(), 408);
    {
        // The inner scope ends the graphics context before the pixels are read.
        juce::Graphics g(image);
        paintInformationDisplay(*panel, g);
    }
    // Every second pixel in both directions is enough to find text or a frame, and the first
    // painted one ends the test.
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
}

TEST_F(MonitorRack, EachTypeShowsOneMonitorOrTheGenericDetails)
{
    // The engine is empty and id 500 is not in it, so each panel paints without live data.
    install({});
    int generic = 0;
    for (int type = 0; type < 97; ++type)
    {
        SCOPED_TRACE(type);
        const auto t = static_cast<ModuleType>(type);
        generic += hasOwnMonitor(t) ? 0 : 1;
        auto panel = panelOf(moduleOf(t, 500));
        const auto image = paint(*panel);
        ASSERT_TRUE(image.isValid());
        const auto r = panel->informationBounds;
        // Smaller rectangles have no room for the readout line and are not checked for its colour.
        if (!hasOwnMonitor(t) && r.getWidth() >= 40 && r.getHeight() >= 14) // the readout line in the top band
        {
            EXPECT_TRUE(containsColour(image, { r.getX() + 14, r.getY() + 2, std::min(r.getWidth() - 19, 190), 14 },
                                       juce::Colour(0xFF9AF1BFu), 10));
        }
        const char* own = monitorProperty(type);
        // Compared as juce::String because == on two char pointers would compare addresses.
        if (own != nullptr && juce::String(own) == "filterResponseStable") // the response summary, no readout
        {
            EXPECT_TRUE(containsColour(image, { r.getX(), r.getY(), r.getWidth(), 30 }, juce::Colour(0xFFA4DEC0u), 10));
            EXPECT_FALSE(containsColour(image, { r.getX() + 14, r.getY() + 2, std::min(r.getWidth() - 19, 190), 14 },
                                        juce::Colour(0xFF9AF1BFu), 10));
        }
        // The check runs both ways: the type's own marker must be there and the markers of the
        // other families must not, so a wrong dispatch shows up either way.
        for (const char* name : { "carouselClockSource", "memoryHead", "grainStatus", "powerFxLive", "modFxLive", "terrainGraph0",
                                  "filterResponseStable" })
            EXPECT_EQ(panel->getProperties().contains(name), own != nullptr && juce::String(own) == name) << name;
    }
    // 73 of 97 types use the generic details, leaving 24 with their own monitor. Adding a type or
    // giving one a monitor changes this number.
    EXPECT_EQ(generic, 73);
}

TEST_F(MonitorRack, ActivityLightIsBrightWhileAnOutputCarriesSignal)
{
    install({ moduleOf(ModuleType::vco, 1) });
    render(8);
    auto live = panelOf(moduleOf(ModuleType::vco, 1));
    // Same type but an id the engine does not hold, so there is no activity to show.
    auto absent = panelOf(moduleOf(ModuleType::vco, 77));
    const auto r = live->informationBounds;
    ASSERT_FALSE(r.isEmpty());
    const juce::Colour lit(0xFF74D9A4u);
    EXPECT_TRUE(sameRgb(paint(*live).getPixelAt(r.getX() + 8, r.getY() + 9), lit));
    // The idle light keeps its hue at 23 percent brightness; it is dimmed, not removed.
    EXPECT_TRUE(sameRgb(paint(*absent).getPixelAt(r.getX() + 8, r.getY() + 9), lit.withMultipliedBrightness(0.23f)));
}

TEST_F(MonitorRack, OutputGridBarsFollowEachOutputsActivity)
{
    install({ moduleOf(ModuleType::vco, 1) });
    render(8);
    auto panel = panelOf(moduleOf(ModuleType::vco, 1));
    // Four outputs fill the first row of three and put the fourth alone in the second.
    const juce::Rectangle<int> R(0, 0, 300, 120); // 3 columns of 94, 2 rows
    auto image = blank(320, 140);
    {
        juce::Graphics g(image);
        panel->paintDisplayDetails(g, R);
    }
    const int tw = 94 - 8;
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        // Output 3 lands at column 0, row 1: x = 8 and y = 23 + 30 = 53.
        const int cx = 8 + (k % 3) * 94;
        const int cy = 23 + (k / 3) * 30;
        const float activity = processor.engine->outputActivity(1, static_cast<std::size_t>(k));
        // Above 0.05 the bar fills at least four of its 86 pixels, so the first pixel checked
        // below is surely inside the filled part.
        ASSERT_GT(activity, 0.05f);
        const int fill = juce::roundToInt(activity * static_cast<float>(tw));
        const auto kind = signalKindColour(outputPort(ModuleType::vco, k).kind);
        // The signal colour is translucent, so the expected pixel is the track colour with the
        // kind's colour laid over it.
        EXPECT_TRUE(sameRgb(image.getPixelAt(cx, cy + 25),
                            juce::Colour(0xFF203C34u).overlaidWith(kind.withAlpha(static_cast<juce::uint8>(0xD9)))));
        // Only a bar that is not full has bare track left at its right end.
        if (fill < tw)
        {
            EXPECT_TRUE(sameRgb(image.getPixelAt(cx + tw - 1, cy + 25), juce::Colour(0xFF203C34u)));
        }
        // Three rows further down nothing may be painted, which bounds the bar's height.
        EXPECT_EQ(image.getPixelAt(cx, cy + 28).getAlpha(), 0);
    }
}

TEST_F(MonitorRack, MainOutputMeterSegmentsReadAsOffWhenSilentAndLitWithSignal)
{
    // A display 252 x 100: segment pitch 18, the R row 29 pixels below the L row.
    auto meterImage = [this](std::uint32_t id) {
        // The id alone decides between the two meters: 2 is fed by the oscillator, 77 is unknown
        // to the engine.
        auto panel = panelOf(moduleOf(ModuleType::audioOutput, id));
        return drawn(260, 110, [&panel](juce::Graphics& g) { panel->paintDisplayDetails(g, { 0, 0, 252, 100 }); });
    };
    // Eight pixels into segment i: segment 0 is read at x = 33 and segment 11 at 231, on y = 32
    // for L and 61 for R.
    auto segment = [](const juce::Image& image, int row, int i) { return image.getPixelAt(25 + i * 18 + 8, 32 + 29 * row); };
    // The strongest channel serves as brightness, so the three zone colours can be judged by one
    // limit.
    auto brightness = [](juce::Colour c) { return std::max({ c.getRed(), c.getGreen(), c.getBlue() }); };
    const juce::Colour zones[] { juce::Colour(0xFF86D9B5u), juce::Colour(0xFFE5C66Bu), juce::Colour(0xFFED7267u) };

    // One oscillator output feeds both inputs of the main output, so L and R must light alike.
    install({ moduleOf(ModuleType::vco, 1), moduleOf(ModuleType::audioOutput, 2, 20) },
            { cableOf(1, 1, 0, 2, 0), cableOf(2, 1, 0, 2, 1) });
    render(16);
    const auto silent = meterImage(77); // not in the engine: -100 dB
    const auto loud = meterImage(2);
    ASSERT_GT(processor.engine->outputActivity(2, 0), 0.01f);
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 12; ++i)
        {
            SCOPED_TRACE(juce::String(row == 0 ? "L " : "R ") + juce::String(i));
            const auto off = segment(silent, row, i);
            // Segments 0 to 8 use the first colour, 9 and 10 the second and 11 the last.
            const auto zone = zones[i <= 8 ? 0 : (i <= 10 ? 1 : 2)];
            // Off segments must be dark in themselves and under a third of their zone's lit
            // brightness, or a silent meter could be read as showing level.
            EXPECT_LT(brightness(off), 64) << off.toString();
            EXPECT_LT(3 * brightness(off), brightness(zone)) << off.toString();
        }
    // Only the lowest segment is checked, since how far the meter rises depends on the
    // oscillator's level.
    EXPECT_TRUE(sameRgb(segment(loud, 0, 0), zones[0])) << segment(loud, 0, 0).toString();
    EXPECT_TRUE(sameRgb(segment(loud, 1, 0), zones[0])) << segment(loud, 1, 0).toString();
}

TEST(MonitorText, VoltageTextShowsDashesWithoutChannelsAndNeverMinusZero)
{
    using monitor::voltageText;
    EXPECT_EQ(voltageText(5.0f, 1), "5.00 V");
    EXPECT_EQ(voltageText(0.004f, 1), "0.00 V");
    // A small negative value rounds to zero, and the sign must go with it.
    EXPECT_EQ(voltageText(-0.003f, 2), "0.00 V");
    EXPECT_EQ(voltageText(-7.256f, 1), "-7.26 V");
    EXPECT_EQ(voltageText(3.0f, 0), "-- V");
    // NaN on a live channel reads as zero; the dashes are kept for outputs without channels.
    EXPECT_EQ(voltageText(std::numeric_limits<float>::quiet_NaN(), 1), "0.00 V");
}

namespace
{
// A text holding "nan" or "inf" as a word, as the number formatting writes non-finite values.
bool namesANonNumber(const juce::String& text)
{
    // Splitting into words keeps a label that merely contains these letters from matching. The
    // separators include the signs used between values, so "inf%" or "a/nan" is still found.
    juce::StringArray words;
    words.addTokens(text.toLowerCase(), " /:%>", "");
    // A sign may stand in front, as in "-nan" or "+inf".
    for (const auto& w : words)
        if (w.trimCharactersAtStart("-+") == "nan" || w.trimCharactersAtStart("-+") == "inf")
            return true;
    return false;
}
} // namespace

TEST_F(MonitorRack, KnobValuesThatAreNotNumbersNeverReachTheTextsOrProperties)
{
    install({});
    for (int type = 0; type < 97; ++type)
    {
        const auto t = static_cast<ModuleType>(type);
        // Covers the generic details and the listed monitors. The seven filter types are left out
        // here because the filter plot tests feed them bad knobs themselves.
        const bool ours = !hasOwnMonitor(t) || type == 6 || type == 57 || type == 66 || type == 84 || type == 87
                          || (type >= 89 && type <= 93);
        if (!ours)
            continue;
        SCOPED_TRACE(type);
        auto module = moduleOf(t, 600);
        for (auto& p : module.parameters)
            p = std::numeric_limits<float>::quiet_NaN();
        auto panel = panelOf(module);
        // Painting comes first, because it publishes the properties examined below.
        ASSERT_TRUE(paint(*panel).isValid());
        const auto line = readoutLineText(readoutInputsOf(*panel));
        EXPECT_FALSE(namesANonNumber(line)) << line;
        const auto& props = panel->getProperties();
        for (int i = 0; i < props.size(); ++i)
        {
            const auto& value = *props.getVarPointerAt(i);
            // Numbers are checked directly, while texts need the word search, since a bad value
            // may already be formatted into them.
            if (value.isDouble())
            {
                EXPECT_TRUE(std::isfinite(static_cast<double>(value))) << props.getName(i).toString();
            }
            if (value.isString())
            {
                EXPECT_FALSE(namesANonNumber(value.toString())) << props.getName(i).toString() << " " << value.toString();
            }
        }
    }
}

TEST_F(MonitorRack, WideDisplaysShowFurtherKnobValuesWhileTheyFitTheTopBand)
{
    // Nothing runs, so the texts come from the panel's knobs alone.
    install({});
    auto panel = panelOf(moduleOf(ModuleType::impulseTerrain, 40)); // many knobs
    const juce::Colour knobText(0xFF9DCBB9u);
    // The image stays 760 wide whatever the display's width, so text drawn past the display's
    // right edge would still be seen.
    auto topBand = [&](int width) {
        auto image = blank(760, 60);
        juce::Graphics g(image);
        panel->paintDisplayDetails(g, { 0, 0, width, 50 });
        return image;
    };
    const auto wide = topBand(700);
    // Further values sit 118 pixels apart from x = 204, each searched in a box 112 wide.
    for (int x : { 204, 322, 440, 558 })
        EXPECT_TRUE(containsColour(wide, { x, 3, 112, 13 }, knobText, 10)) << x;
    // A fifth value would start at 558 + 118 = 676 and run past the display's 700 pixels, so it
    // has to be dropped whole, not cut off.
    EXPECT_FALSE(containsColour(wide, { 676, 0, 84, 20 }, knobText, 10));
    // At 339 pixels no further value may appear at all.
    EXPECT_FALSE(containsColour(topBand(339), { 0, 0, 339, 20 }, knobText, 10));
}
