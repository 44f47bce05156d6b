// Face colours, the ink rule and the knob-row design table.
#include "faces/FaceDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace kelto::morva;

// Pins the face-design and face-drawing helpers to exact colours, pixel positions and table
// contents, without building a panel. Colour and ink tests walk module types by number, and the
// table tests hold each design against the parameter list in the module catalog. The header tests
// vary only the available width and the function text. The last two tests cover the group caption,
// legend dimming and section caption, the final one by reading back pixels. No state is shared, so
// the tests can run in any order.
TEST(FaceInk, SevenLightFacesGetDarkInkAndTheRestLightInk)
{
    const std::vector<int> light { 1, 3, 5, 9, 11, 19, 29 };
    for (int t = 0; t < 97; ++t)
    {
        const auto face = faceColourOf(t);
        EXPECT_EQ(face.getAlpha(), 255) << t;
        const bool expectLight = std::find(light.begin(), light.end(), t) != light.end();
        EXPECT_EQ(faceIsLight(face), expectLight) << t;
        EXPECT_EQ(faceInkFor(face).getARGB(), expectLight ? 0xFF222426u : 0xFFF0E5D0u) << t;
    }
}

TEST(FaceInk, ThresholdSitsBetweenCurveVcaAndParticleLoom)
{
    // The light/dark cut-off must lie between these two brightnesses, about 0.005 apart; the
    // 0.0005 tolerance is small enough to keep them distinct. A cut-off lowered to 0.47 would give
    // type 13 dark ink.
    EXPECT_NEAR(facePerceivedBrightness(faceColourOf(3)), 0.4806f, 0.0005f);
    EXPECT_NEAR(facePerceivedBrightness(faceColourOf(13)), 0.4753f, 0.0005f);
    EXPECT_EQ(faceInkFor(faceColourOf(3)).getARGB(), 0xFF222426u);
    EXPECT_EQ(faceInkFor(faceColourOf(13)).getARGB(), 0xFFF0E5D0u);
    // A number one past the last type falls back to a neutral grey instead of failing, and type
    // 200 below likewise gets light ink.
    EXPECT_EQ(faceColourOf(static_cast<int>(moduleTypeCount)).getARGB(), 0xFF3A3B3Cu);
    EXPECT_EQ(faceInkFor(faceColourOf(200)).getARGB(), 0xFFF0E5D0u);
}

TEST(FaceDesignTable, RowsNameEveryParameterExactlyOnce)
{
    int custom = 0;
    for (int t = 0; t < static_cast<int>(moduleTypeCount); ++t)
    {
        const auto type = static_cast<ModuleType>(t);
        const auto design = moduleFaceDesign(type);
        const auto count = moduleSpec(type).parameters.size();
        if (design.customLayout)
        {
            ++custom;
            // A custom layout must leave its rows empty; the row checks below are skipped for it.
            EXPECT_TRUE(design.rows.empty()) << t;
            continue;
        }
        EXPECT_LE(design.rows.size(), 3u) << t;
        std::vector<int> all;
        for (const auto& row : design.rows)
        {
            EXPECT_GE(row.size(), 1u) << t;
            EXPECT_LE(row.size(), 12u) << t;
            all.insert(all.end(), row.begin(), row.end());
        }
        // Sorting drops the display order, so comparing with 0 to count-1 catches a missing,
        // repeated or out-of-range index. With four parameters, { 1, 2, 0, 3 } passes and { 0, 1,
        // 1, 3 } fails.
        std::sort(all.begin(), all.end());
        std::vector<int> expected(count);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(all, expected) << "type " << t;
    }
    EXPECT_EQ(custom, 21);
}

TEST(FaceDesignTable, OutOfRangeAndParameterlessTypes)
{
    // Type 10 is a real type with no parameters; the other two lie past the end. All three must
    // give an empty, non-custom design.
    for (int t : { static_cast<int>(moduleTypeCount), 255, 10 })
    {
        const auto d = moduleFaceDesign(static_cast<ModuleType>(t));
        EXPECT_TRUE(d.rows.empty()) << t;
        EXPECT_FALSE(d.customLayout) << t;
    }
    EXPECT_TRUE(moduleFaceDesign(static_cast<ModuleType>(51)).customLayout);
}

TEST(FaceDesignTable, DisplayOrderIsNotAlwaysAscending)
{
    const auto spectrum = moduleFaceDesign(static_cast<ModuleType>(11));
    EXPECT_EQ(spectrum.rows[0], (std::vector<std::int32_t> { 1, 2, 0, 3 }));
    const auto impulse = moduleFaceDesign(static_cast<ModuleType>(87));
    EXPECT_EQ(impulse.rows[0], (std::vector<std::int32_t> { 0, 1, 17, 2, 3, 9, 4, 5, 7 }));
}

TEST(FaceHeader, FitsOnOneLineOrStacks)
{
    const auto one = layoutFaceHeader(1, "MORVA VCO", "osc", 220);
    EXPECT_FALSE(one.stacked);
    EXPECT_EQ(one.title.getX(), 16);
    EXPECT_EQ(one.title.getY(), 5);
    EXPECT_EQ(one.function.getX(), 16 + one.title.getWidth() + 12);
    // The 2 pixel dot sits in the middle of the 12 pixel gap: 5 before it, 5 after it.
    EXPECT_EQ(one.separator, juce::Rectangle<int>(16 + one.title.getWidth() + 5, 14, 2, 2));

    const auto two = layoutFaceHeader(1, "MORVA VCO", "osc", 20);
    EXPECT_TRUE(two.stacked);
    EXPECT_EQ(two.title.getPosition(), juce::Point<int>(16, 3));
    EXPECT_EQ(two.title.getHeight(), 15);
    EXPECT_EQ(two.function.getPosition(), juce::Point<int>(16, 18));
    EXPECT_TRUE(two.separator.isEmpty());

    // With no function text there is nothing to stack, even at width 20, yet the title still moves
    // up to y 3.
    const auto bare = layoutFaceHeader(1, "MORVA VCO", "", 20);
    EXPECT_FALSE(bare.stacked);
    EXPECT_EQ(bare.title.getPosition(), juce::Point<int>(16, 3));
    EXPECT_TRUE(bare.function.isEmpty());

    const auto citadel = layoutFaceHeader(90, "GRAIN CITADEL", "", 992);
    const int avail = 992 - 96 - 4;
    EXPECT_EQ(citadel.title.getX(), 96 + (avail - citadel.title.getWidth()) / 2);
}

#include "faces/FaceDrawing.h"

TEST(FaceDrawing, GroupFrameCaptionAndDimmedLamp)
{
    // The frame's right edge is 836 and the caption ends at 832, 4 pixels inside it; the caption
    // starts 18 above the frame's top.
    EXPECT_EQ(groupFrameCaptionBounds({ 300.0f, 82.0f, 536.0f, 82.0f }), juce::Rectangle<int>(740, 64, 92, 13));
    const auto dim = dimmedLegendColour(juce::Colour(0xff6ee69au));
    EXPECT_EQ(dim.getAlpha(), 0xff);
    EXPECT_EQ(dim.getRed(), 63);
    EXPECT_EQ(dim.getGreen(), 133);
    EXPECT_EQ(dim.getBlue(), 89);
}

TEST(FaceDrawing, SectionCaptionEndsAtItsRightEdgeAndNeverWraps)
{
    juce::Image image(juce::Image::ARGB, 300, 200, true);
    juce::Graphics g(image);
    drawSectionCaption(g, 100, 80, "TRACK", juce::Colours::white);
    // Stays -1 if nothing is inked, so the lower limit below also catches a caption that was not
    // drawn.
    int rightmost = -1;
    for (int x = 0; x < 300; ++x)
        for (int y = 168; y < 180; ++y)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                rightmost = std::max(rightmost, x);
    EXPECT_GT(rightmost, 160);
    EXPECT_LT(rightmost, 180);
    for (int x = 0; x < 300; ++x)
        for (int y : { 150, 185 })
            EXPECT_EQ(image.getPixelAt(x, y).getAlpha(), 0);
}
