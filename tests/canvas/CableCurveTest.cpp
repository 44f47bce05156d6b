// Cable curve: sag, the hit test against the flattened centre line, and what paintCable puts on screen.
#include "canvas/CableCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>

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

// A repaint of a few scattered pieces shows the cable as one paint of the whole: inside each piece
// the same pixels, outside them nothing. On a piece's side edges, where the rasteriser ends its
// scan lines, each of the overlapping strokes may leave one level. At 100 % and at a scaled device.
TEST(CablePaint, PaintedInPiecesItShowsThePixelsOfOnePaint)
{
    const juce::Colour blue(0xFF55B5D0u);
    const std::array<juce::Rectangle<int>, 4> pieces { { { 30, 20, 40, 30 }, { 90, 60, 25, 80 }, { 200, 90, 60, 50 }, { 60, 150, 200, 12 } } };
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE(scale);
        auto paint = [&](bool inPieces) {
            juce::Image image(juce::Image::ARGB, 480, 300, true, juce::SoftwareImageType());
            juce::Graphics g(image);
            if (inPieces)
            {
                juce::RectangleList<int> clip;
                for (const auto& piece : pieces)
                    clip.add((piece.toFloat() * scale).getSmallestIntegerContainer());
                g.getInternalContext().clipToRectangleList(clip);
            }
            g.addTransform(juce::AffineTransform::scale(scale));
            paintCable(g, { 24.0f, 30.0f }, { 280.0f, 110.0f }, blue, 4.2f, 0.78f);
            return image;
        };
        const auto whole = paint(false);
        const auto pieced = paint(true);
        int painted = 0;
        int differing = 0;
        for (const auto& piece : pieces)
        {
            const auto device = (piece.toFloat() * scale).getSmallestIntegerContainer();
            for (int y = device.getY(); y < device.getBottom(); ++y)
                for (int x = device.getX(); x < device.getRight(); ++x)
                {
                    const auto a = whole.getPixelAt(x, y);
                    const auto b = pieced.getPixelAt(x, y);
                    const int gap = std::max({ std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                                               std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()) });
                    const bool sideEdge = x <= device.getX() || x >= device.getRight() - 1;
                    differing += gap > (sideEdge ? 3 : 0) ? 1 : 0;
                    painted += a.getAlpha() > 0 ? 1 : 0;
                }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(painted, 500) << "the pieces cross the cable";
        juce::RectangleList<int> inside;
        for (const auto& piece : pieces)
            inside.add((piece.toFloat() * scale).getSmallestIntegerContainer());
        for (int y = 0; y < pieced.getHeight(); y += 2)
            for (int x = 0; x < pieced.getWidth(); x += 2)
                if (!inside.containsPoint({ x, y }))
                {
                    ASSERT_EQ(pieced.getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
                }
    }
}

// Scaled, a repaint that only grazes the cable still gets its smoothed edge: small pieces swept
// across it, each repainted alone, show the pixels of one paint of the whole (within a level or
// three on a piece's side edges, as above).
TEST(CablePaint, AtAScaledDeviceAPieceGrazingTheCableShowsItsEdge)
{
    const juce::Colour blue(0xFF55B5D0u);
    for (const float scale : { 0.77f, 1.5f })
    {
        SCOPED_TRACE(scale);
        auto paint = [&](std::optional<juce::Rectangle<int>> piece) {
            juce::Image image(juce::Image::ARGB, 480, 300, true, juce::SoftwareImageType());
            juce::Graphics g(image);
            if (piece)
                g.reduceClipRegion(*piece);
            g.addTransform(juce::AffineTransform::scale(scale));
            paintCable(g, { 24.0f, 30.0f }, { 280.0f, 110.0f }, blue, 4.2f, 0.78f);
            return image;
        };
        const auto whole = paint(std::nullopt);
        int crossing = 0;
        int beside = 0;
        // Down two columns and across two rows near the steep end by the first jack.
        std::vector<juce::Rectangle<int>> sweep;
        for (int at = 0; at + 4 <= 300; ++at)
            for (const int fixed : { 70, 150 })
            {
                sweep.emplace_back(fixed, at, 4, 4);
                sweep.emplace_back(at, fixed / 2 - 5, 4, 4);
            }
        for (const auto& piece : sweep)
            {
                const auto pieced = paint(piece);
                bool inked = false;
                for (int py = piece.getY(); py < piece.getBottom(); ++py)
                    for (int px = piece.getX(); px < piece.getRight(); ++px)
                    {
                        const auto a = whole.getPixelAt(px, py);
                        const auto b = pieced.getPixelAt(px, py);
                        inked = inked || a.getAlpha() > 0;
                        const int gap = std::max({ std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                                                   std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()) });
                        const bool sideEdge = px == piece.getX() || px == piece.getRight() - 1;
                        ASSERT_LE(gap, sideEdge ? 3 : 0) << px << ", " << py;
                    }
                (inked ? crossing : beside) += 1;
            }
        EXPECT_GT(crossing, 10) << "the sweep crosses the cable";
        EXPECT_GT(beside, 400);
    }
}
