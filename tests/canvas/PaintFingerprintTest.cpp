// The tick's paint fingerprint of monitor curves: a curve mixed in without outlining tells apart
// what draws differently and nothing else, and draws on screen as a stroked path does.
#include "canvas/PaintFingerprint.h"
#include "monitors/TextLayouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kelto::morva;

namespace
{
// A sine of 41 points from x 4 to 124, swinging 18 pixels about y 30, so without lift it stays
// inside the 130 by 60 area. The lift moves every point except the first.
juce::Path wave(float lift)
{
    juce::Path p;
    p.startNewSubPath(4.0f, 30.0f);
    for (int i = 1; i <= 40; ++i)
        p.lineTo(4.0f + 3.0f * static_cast<float>(i), 30.0f + lift + 18.0f * std::sin(0.3f * static_cast<float>(i)));
    return p;
}

// Runs the drawing through the fingerprint over one area that holds the whole curve, so two
// results differ only through path, thickness or colour.
std::uint64_t curveFingerprint(const juce::Path& path, float thickness, juce::Colour colour)
{
    return paintFingerprint({ 0, 0, 130, 60 }, [&](juce::Graphics& g) {
        g.setColour(colour);
        strokeCurve(g, path, juce::PathStrokeType(thickness));
    });
}
} // namespace

TEST(PaintFingerprint, ACurveChangesTheFingerprintOnlyWhenItDrawsDifferently)
{
    const auto green = juce::Colour(0xFF7EE0A8u);
    const auto reference = curveFingerprint(wave(0.0f), 1.2f, green);
    struct Case
    {
        const char* change;
        std::uint64_t fingerprint;
        bool differs;
    };
    // Each row changes at most one input from the reference. The lift of 0.01 pixel would vanish
    // if coordinates were rounded to whole pixels before being mixed in.
    const Case cases[] {
        { "the same curve again", curveFingerprint(wave(0.0f), 1.2f, green), false },
        { "the curve lifted a little", curveFingerprint(wave(0.01f), 1.2f, green), true },
        { "a thicker stroke", curveFingerprint(wave(0.0f), 1.3f, green), true },
        { "another colour", curveFingerprint(wave(0.0f), 1.2f, green.darker(0.1f)), true },
    };
    // Comparing the inequality with the expected flag checks both directions: a missed change
    // fails, and so does a needless one.
    for (const auto& c : cases)
        EXPECT_EQ(c.fingerprint != reference, c.differs) << c.change;
}

TEST(PaintFingerprint, ACurveDrawsAsAStrokedPath)
{
    // Draws the same curve on a transparent image by either route, with everything else equal.
    auto draw = [](bool throughStrokeCurve) {
        juce::Image image(juce::Image::ARGB, 130, 60, true);
        juce::Graphics g(image);
        g.setColour(juce::Colour(0xFF7EE0A8u));
        if (throughStrokeCurve)
            strokeCurve(g, wave(0.0f), juce::PathStrokeType(1.2f));
        else
            g.strokePath(wave(0.0f), juce::PathStrokeType(1.2f));
        return image;
    };
    const auto a = draw(true), b = draw(false);
    int differing = 0, drawn = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            differing += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
            drawn += a.getPixelAt(x, y).getAlpha() != 0 ? 1 : 0;
        }
    // No tolerance: every pixel must match. The count of drawn pixels below is needed because two
    // blank images would match as well.
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 100);
}

// Each area's hash follows only what is drawn within it: a change in one band of a screen leaves
// the others' hashes, and so their pixels, alone.
TEST(PaintFingerprint, EachAreaChangesOnlyWithWhatIsDrawnWithinIt)
{
    // Two bands, y 0 to 16 and y 32 to 48, with a gap between them. The text is drawn in the
    // first, the bar and the curve in the second.
    const std::vector<juce::Rectangle<int>> areas { { 0, 0, 120, 16 }, { 0, 32, 120, 16 } };
    // The defaults are the reference drawing; each case names the one field it changes.
    struct Drawing
    {
        const char* text = "LEVEL -12 dB";
        const char* laidOutText = "1.2 kHz";
        float barWidth = 40.0f;
        juce::Colour barColour = juce::Colours::green;
        float curveLift = 0.0f;
        bool barClippedAway = false;
    };
    auto fingerprints = [&areas](const Drawing& d) {
        return paintFingerprints(areas, [&d](juce::Graphics& g) {
            g.setColour(juce::Colours::white);
            g.setFont(12.0f);
            g.drawText(d.text, juce::Rectangle<int>(0, 2, 120, 12), juce::Justification::left);
            drawLaidOutText(g, d.laidOutText, { 60.0f, 2.0f, 60.0f, 12.0f }, juce::Justification::right);
            {
                // Restores the clip region after the bar. Without it the reduced clip would also
                // swallow the curve drawn next.
                const juce::Graphics::ScopedSaveState saved(g);
                // The clip keeps only y 60 to 70, below both bands, so the bar at y 36 to 42
                // disappears from the second one.
                if (d.barClippedAway)
                    g.reduceClipRegion(0, 60, 120, 10);
                g.setColour(d.barColour);
                g.fillRect(juce::Rectangle<float>(0.0f, 36.0f, d.barWidth, 6.0f));
            }
            juce::Path curve;
            // The lifted curve lies at y 44.5 and its stroke is one pixel thick, so it stays
            // inside the second band.
            curve.startNewSubPath(0.0f, 44.0f + d.curveLift);
            curve.lineTo(120.0f, 44.0f + d.curveLift);
            strokeCurve(g, curve, juce::PathStrokeType(1.0f));
        });
    };
    const auto reference = fingerprints({});
    // The hashes are read by index below, so the test stops here if there is not one for each
    // area.
    ASSERT_EQ(reference.size(), 2u);
    // Two bands with different content must not share a hash, or a constant result could pass for
    // an unchanged one.
    ASSERT_NE(reference[0], reference[1]);
    struct Case
    {
        const char* change;
        Drawing drawing;
        bool textBandDiffers;
        bool barBandDiffers;
    };
    // In the last case the clip lies outside both bands, yet the second must change, because the
    // bar no longer shows there.
    const Case cases[] {
        { "nothing", {}, false, false },
        { "the text", { .text = "LEVEL -11 dB" }, true, false },
        { "the laid-out text", { .laidOutText = "1.3 kHz" }, true, false },
        { "the bar's width", { .barWidth = 41.0f }, false, true },
        { "the bar's colour", { .barColour = juce::Colours::red }, false, true },
        { "the curve", { .curveLift = 0.5f }, false, true },
        { "the bar clipped away from both", { .barClippedAway = true }, false, true },
    };
    for (const auto& c : cases)
    {
        const auto now = fingerprints(c.drawing);
        EXPECT_EQ(now[0] != reference[0], c.textBandDiffers) << c.change;
        EXPECT_EQ(now[1] != reference[1], c.barBandDiffers) << c.change;
    }
    // Drawn where no area reaches, it changes neither.
    const auto beside = paintFingerprints(areas, [](juce::Graphics& g) { g.fillRect(0, 70, 120, 10); });
    // The two rectangles differ, but both start at y 70 or lower and the last band ends at 48, so
    // the lists of hashes must be equal.
    const auto besideElsewhere = paintFingerprints(areas, [](juce::Graphics& g) { g.fillRect(0, 72, 120, 10); });
    EXPECT_EQ(beside, besideElsewhere);
}
