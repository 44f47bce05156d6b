// SCOPE's screen: each channel's trace in its own colour at its volts, the XY view, the grid's scale
// texts, and the panel drawing the engine's frames.
#include "MonitorFixture.h"
#include "monitors/ScopeDisplay.h"

#include <cmath>
#include <limits>
#include <numbers>

using namespace monitors_test;

namespace
{
// The screen the tests paint: its plot spans x 6..554 and y 16..166 (ten by eight divisions).
const juce::Rectangle<int> screen(0, 0, 560, 170);
constexpr float plotLeft = 6.0f, plotWidth = 548.0f, plotMiddle = 91.0f, plotHeight = 150.0f;
constexpr int colourTolerance = 12;

// containsColour for pixels covered at least half.
bool containsTrace(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    const auto inside = area.getIntersection(image.getBounds());
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() >= 128 && sameRgb(image.getPixelAt(x, y), colour))
                return true;
    return false;
}

float rowOf(float volts, float scale) { return plotMiddle - volts / scale * plotHeight / scopeVoltDivisions; }

ScopeFrame constantFrame(std::array<std::uint8_t, 2> channels, float (*volts)(std::size_t input, std::size_t channel))
{
    ScopeFrame frame;
    frame.moduleId = 1;
    frame.channels = channels;
    for (std::size_t input = 0; input < scopeInputCount; ++input)
        for (std::size_t c = 0; c < channels[input]; ++c)
            frame.traces[input][c].fill(volts(input, c));
    return frame;
}

// X/1's channels above the middle, Y/2's below, 0.22 V (4 px at 1 V a division) apart.
float stacked(std::size_t input, std::size_t channel)
{
    const float volts = 0.25f + 0.22f * static_cast<float>(channel);
    return input == 0 ? volts : -volts;
}

ScopeView unitView()
{
    ScopeView view;
    view.xScale = view.yScale = 1.0f;
    return view;
}
} // namespace

TEST(ScopeDisplay, EachChannelOfEachInputDrawsInItsOwnColourAtItsVolts)
{
    for (std::size_t a = 0; a < 2 * polyChannelCount; ++a)
        for (std::size_t b = 0; b < a; ++b)
            ASSERT_FALSE(sameRgb(scopeTraceColour(a / 16, a % 16), scopeTraceColour(b / 16, b % 16), colourTolerance)) << a << " " << b;

    const ScopeFrame frame = constantFrame({ 16, 16 }, stacked);
    const auto image = drawn(560, 170, [&](juce::Graphics& g) { paintScopeDisplay(g, screen, unitView(), frame); });
    for (std::size_t input = 0; input < scopeInputCount; ++input)
        for (std::size_t c = 0; c < polyChannelCount; ++c)
        {
            const int row = juce::roundToInt(rowOf(stacked(input, c), 1.0f));
            const auto colour = scopeTraceColour(input, c);
            EXPECT_TRUE(containsTrace(image, { 20, row - 1, 30, 3 }, colour)) << input << " " << c;
            EXPECT_FALSE(containsTrace(image, { 20, row - 12, 30, 8 }, colour)) << input << " " << c;
        }

    // Offsets move the traces, scales spread them: X/1's channel 0 at 0.25 V + 1 V over 0.5 V a division.
    ScopeView moved = unitView();
    moved.xOffset = 1.0f;
    moved.xScale = 0.5f;
    const auto shifted = drawn(560, 170, [&](juce::Graphics& g) { paintScopeDisplay(g, screen, moved, frame); });
    const int row = juce::roundToInt(rowOf(1.25f, 0.5f));
    EXPECT_TRUE(containsTrace(shifted, { 20, row - 1, 30, 3 }, scopeTraceColour(0, 0)));

    // Without a frame, and with values that are not numbers, no trace leaves the plot's middle band.
    const auto empty = drawn(560, 170, [&](juce::Graphics& g) { paintScopeDisplay(g, screen, unitView(), std::nullopt); });
    EXPECT_FALSE(containsTrace(empty, { 20, 16, 30, 150 }, scopeTraceColour(0, 0)));
    const ScopeFrame broken = constantFrame({ 0, 1 }, [](std::size_t, std::size_t) { return std::numeric_limits<float>::quiet_NaN(); });
    const auto flat = drawn(560, 170, [&](juce::Graphics& g) { paintScopeDisplay(g, screen, unitView(), broken); });
    EXPECT_TRUE(containsTrace(flat, { 20, 90, 30, 3 }, scopeTraceColour(1, 0)));
}

TEST(ScopeDisplay, XyViewDrawsYTwoAgainstXOne)
{
    // A 5 V circle at 2 V a division: 2.5 divisions each way of the middle.
    ScopeFrame frame;
    frame.channels = { 1, 1 };
    for (std::size_t p = 0; p < scopePointCount; ++p)
    {
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(p) / (scopePointCount - 1);
        frame.traces[0][0][p] = static_cast<float>(5.0 * std::cos(phase));
        frame.traces[1][0][p] = static_cast<float>(5.0 * std::sin(phase));
    }
    ScopeView view;
    view.xy = true;
    const auto image = drawn(560, 170, [&](juce::Graphics& g) { paintScopeDisplay(g, screen, view, frame); });
    const float centreX = plotLeft + plotWidth / 2.0f;
    const float dx = 2.5f * plotWidth / scopeTimeDivisions, dy = 2.5f * plotHeight / scopeVoltDivisions;
    const auto colour = scopeTraceColour(1, 0);
    for (const auto& [x, y] : { std::pair { centreX + dx, plotMiddle }, std::pair { centreX - dx, plotMiddle },
                                std::pair { centreX, plotMiddle - dy }, std::pair { centreX, plotMiddle + dy } })
        EXPECT_TRUE(containsTrace(image, { juce::roundToInt(x) - 2, juce::roundToInt(y) - 2, 5, 5 }, colour)) << x << "," << y;
    EXPECT_FALSE(containsTrace(image, { juce::roundToInt(centreX) - 20, juce::roundToInt(plotMiddle) - 10, 40, 20 }, colour))
        << "nothing inside the circle";
}

TEST(ScopeDisplay, ScaleTextsNameVoltsAndTimePerDivision)
{
    struct Case
    {
        ScopeView view;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        { ScopeView {}, "X 2 V / Y 2 V per div", "10 ms / 1 ms per div" },
        { ScopeView { 10.0f, 0.05f, 10.0f, 0.0f, 0.0f, false }, "X 50 mV / Y 10 V per div", "10 s / 1 s per div" },
        { ScopeView { 0.001f, 0.5f, 0.01f, 0.0f, 0.0f, false }, "X 500 mV / Y 10 mV per div", "1 ms / 0.1 ms per div" },
        { ScopeView { 0.01f, 1.5f, 2.0f, 0.0f, 0.0f, true }, "X 1.5 V / Y 2 V per div", "XY: Y/2 OVER X/1" },
    };
    for (const Case& c : cases)
    {
        const auto [left, right] = scopeScaleTexts(c.view);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
    }
    // Both texts are written along the top of the screen, clear of the plot.
    const auto image = drawn(560, 170, [&](juce::Graphics& g) { paintScopeDisplay(g, screen, ScopeView {}, std::nullopt); });
    const juce::Colour ink(0xffa0dfca);
    EXPECT_TRUE(containsColour(image, { 0, 0, 150, 15 }, ink, 40));
    EXPECT_TRUE(containsColour(image, { 410, 0, 150, 15 }, ink, 40));

    // The view follows the knobs and keeps them in range.
    std::array<float, 8> knobs { 100.0f, 0.5f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, 1.0f };
    const ScopeView fromKnobs = scopeViewOf(knobs);
    EXPECT_EQ(fromKnobs.time, 10.0f);
    EXPECT_EQ(fromKnobs.xScale, 0.5f);
    EXPECT_EQ(fromKnobs.yScale, 0.01f);
    EXPECT_EQ(fromKnobs.xOffset, -3.0f);
    EXPECT_EQ(fromKnobs.yOffset, 0.0f);
    EXPECT_TRUE(fromKnobs.xy);
}

TEST_F(MonitorRack, ScopePanelDrawsTheEnginesFrames)
{
    // ORBIT LFO's sine into X/1, free running: its red trace shows on the panel's green-black screen
    // once the engine published a frame.
    auto scope = moduleOf(ModuleType::scope, 2);
    scope.parameters[6] = 0.0f;
    install({ moduleOf(ModuleType::lfo, 1), scope }, { cableOf(1, 1, 0, 2, 0) });
    auto panel = panelOf(scope);
    const auto reddish = [&panel](const juce::Image& image) {
        int count = 0;
        const auto area = panel->informationBounds;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt(x, y).getRed() > image.getPixelAt(x, y).getGreen() + 60 ? 1 : 0;
        return count;
    };
    EXPECT_EQ(reddish(paint(*panel)), 0) << "no frame yet";
    render(8);
    ASSERT_TRUE(processor.engine->scopeFrame(2).has_value());
    EXPECT_GT(reddish(paint(*panel)), 100);
}
