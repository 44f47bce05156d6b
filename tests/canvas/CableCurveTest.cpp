// Cable curve: sag, the hit test against the flattened centre line, and what paintCable puts on screen.
#include "canvas/CableCurve.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelto::morva;

TEST(CableCurve, SagGrowsWithDistanceWithinLimits)
{
    const std::pair<float, float> cases[] = { { 0.0f, 28.0f }, { 100.0f, 28.0f }, { 400.0f, 72.0f }, { 700.0f, 126.0f }, { 1000.0f, 135.0f } };
    for (const auto& [distance, sag] : cases)
        EXPECT_NEAR(cableSag({ 10.0f, 20.0f }, { 10.0f + distance, 20.0f }), sag, 1e-4f) << distance;
    EXPECT_NEAR(cableSag({ 0.0f, 0.0f }, { 240.0f, 320.0f }), 72.0f, 1e-4f); // Euclidean distance 400
}

TEST(CableCurve, HangsBelowBothEndsAndLeavesThemVertically)
{
    const auto curve = cableCurve({ 100.0f, 100.0f }, { 500.0f, 100.0f });
    // The path's bounds hold the control points, which hang straight below the ends by the sag.
    const auto bounds = curve.getBounds();
    EXPECT_FLOAT_EQ(bounds.getX(), 100.0f);
    EXPECT_FLOAT_EQ(bounds.getRight(), 500.0f);
    EXPECT_FLOAT_EQ(bounds.getBottom(), 172.0f);
    // A cubic with both control points 72 below reaches 3/4 of that at its middle.
    EXPECT_NEAR(distanceToCableCurve(curve, { 300.0f, 154.0f }), 0.0f, 0.05f);
    EXPECT_NEAR(distanceToCableCurve(curve, { 300.0f, 400.0f }), 246.0f, 0.05f);
}

TEST(CableCurve, HitDistanceIsMeasuredToTheCentreLine)
{
    const auto curve = cableCurve({ 100.0f, 100.0f }, { 500.0f, 100.0f });
    const float bottom = 154.0f; // lowest point of the centre line
    const std::pair<juce::Point<float>, bool> cases[] = {
        { { 300.0f, bottom }, true },           { { 300.0f, bottom + 7.9f }, true },
        { { 300.0f, bottom + 8.5f }, false },   { { 300.0f, bottom - 8.5f }, false },
        { { 100.0f, 92.0f }, true },            { { 100.0f, 91.4f }, false },
        { { 300.0f, 100.0f }, false },          { { 92.0f, 100.0f }, true },
    };
    for (const auto& [point, hit] : cases)
        EXPECT_EQ(distanceToCableCurve(curve, point) <= cableHitDistance, hit) << point.x << ", " << point.y;
    EXPECT_NEAR(distanceToCableCurve(curve, { 100.0f, 90.0f }), 10.0f, 1e-4f);
}

TEST(CableCurve, DegenerateCurveIsAPointDistance)
{
    const auto curve = cableCurve({ 50.0f, 50.0f }, { 50.0f, 50.0f });
    EXPECT_NEAR(distanceToCableCurve(curve, { 50.0f, 40.0f }), 10.0f, 1e-3f);
    EXPECT_TRUE(std::isfinite(distanceToCableCurve(curve, { 50.0f, 50.0f })));
}

TEST(CablePaint, OpaqueBodyAndNothingAtZeroAlpha)
{
    const juce::Colour red(0xFFE5554Fu);
    juce::Image image(juce::Image::ARGB, 200, 200, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        paintCable(g, { 20.0f, 40.0f }, { 180.0f, 40.0f }, red.withAlpha(0.3f), 4.2f, 1.0f);
    }
    // The middle of the body: the body colour at full opacity.
    const float bottom = 40.0f + 0.75f * 28.8f; // sag 0.18 x 160
    const auto body = image.getPixelAt(100, static_cast<int>(bottom) - 1); // above the highlight line
    EXPECT_EQ(body.getAlpha(), 255);
    EXPECT_NEAR(body.getRed(), red.getRed(), 2);
    // The plug at each end: an opaque disc.
    EXPECT_EQ(image.getPixelAt(20, 40).getAlpha(), 255);
    EXPECT_EQ(image.getPixelAt(180, 40).getAlpha(), 255);

    juce::Image empty(juce::Image::ARGB, 200, 200, true, juce::SoftwareImageType());
    {
        juce::Graphics g(empty);
        paintCable(g, { 20.0f, 40.0f }, { 180.0f, 40.0f }, red, 4.2f, 0.0f);
    }
    for (int y = 0; y < 200; y += 3)
        for (int x = 0; x < 200; x += 3)
            ASSERT_EQ(empty.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
}

TEST(CablePaint, AlphaBytesRoundHalfToEven)
{
    EXPECT_EQ(juce::Colours::black.withAlpha(0.42f).getAlpha(), 107);
    EXPECT_EQ(juce::Colours::black.withAlpha(0.5f).getAlpha(), 128);
}
