// Face composition and fixed layouts: golden coordinates, and every type laid out at its
// catalog width with no control outside its panel and no two controls overlapping.
#include "FaceTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace faces_test;
using R = juce::Rectangle<int>;

// Both positions fit x = width - 36: 128 gives 92, and 1628 corresponds to a width of 1664. The
// first case overrides the width, which has to happen before layout runs.
TEST(FixedLayouts, RemoveButtonFollowsTheWidth)
{
    FakePanel vco(1);
    vco.controls.width = 128;
    vco.layout();
    EXPECT_EQ(vco.controls.removeButton->getBounds(), R(92, 5, 20, 20));
    FakePanel seq(18);
    seq.layout();
    EXPECT_EQ(seq.controls.removeButton->getBounds(), R(1628, 5, 20, 20));
}

TEST(FixedLayouts, VoltageCarouselAt1152)
{
    FakePanel p(84);
    // The coordinates below hold for this width only, so a different catalog width ends the test
    // here.
    ASSERT_EQ(p.controls.width, 1152);
    p.layout();
    EXPECT_EQ(p.knobBounds(0), R(10, 76, 90, 66));
    // Knob 6 ends at 1052 + 90 = 1142, leaving the same 10 pixel margin on the right as knob 0 has
    // on the left.
    EXPECT_EQ(p.knobBounds(6), R(1052, 76, 90, 66));
    EXPECT_EQ(p.knobBounds(8), R(36, 178, 100, 76));
    // The gate button shares its column and width with knob 8 and starts 6 pixels under it: 178 +
    // 76 = 254, then 260.
    EXPECT_EQ(p.controls.gateButtons[0]->getBounds(), R(36, 260, 100, 24));
    EXPECT_EQ(p.controls.runButton->getBounds(), R(862, 34, 90, 24));
    EXPECT_EQ(p.controls.resetTimingButton->getBounds(), R(958, 34, 180, 24));
}

TEST(FixedLayouts, HitConstellationRowsSpanThePanel)
{
    FakePanel p(49);
    p.layout();
    // Splitting keeps the order of the jack list, so front and back are the first and last jack of
    // each direction. Both lists must be non-empty for these calls to be valid.
    std::vector<juce::Component*> in, out;
    for (const auto& j : p.controls.jacks)
        (j.output ? out : in).push_back(j.component);
    EXPECT_EQ(in.front()->getPosition(), juce::Point<int>(43, 292));
    EXPECT_EQ(in.back()->getPosition(), juce::Point<int>(698, 292));
    EXPECT_EQ(out.front()->getPosition(), juce::Point<int>(32, 344));
    EXPECT_EQ(out.back()->getPosition(), juce::Point<int>(709, 344));
}

TEST(OwnFaces, GrainCitadelJacksAndKnobs)
{
    FakePanel p(90);
    const auto rects = p.layout();
    EXPECT_EQ(rects.information, R(96, 29, 432, 17));
    std::vector<juce::Component*> in, out;
    for (const auto& j : p.controls.jacks)
        (j.output ? out : in).push_back(j.component);
    // These indices count inputs and outputs separately; they are not positions in controls.jacks.
    EXPECT_EQ(in[2]->getPosition(), juce::Point<int>(13, 156));
    EXPECT_EQ(in[5]->getPosition(), juce::Point<int>(54, 203));
    EXPECT_EQ(in[8]->getPosition(), juce::Point<int>(112, 346));
    EXPECT_EQ(p.knobBounds(11), R(109, 293, 32, 32));
    EXPECT_EQ(out[0]->getPosition(), juce::Point<int>(13, 346));
    EXPECT_EQ(out[1]->getPosition(), juce::Point<int>(54, 346));
}

TEST(OwnFaces, PrismTableRowsAndRectangles)
{
    FakePanel p(25);
    const auto rects = p.layout();
    EXPECT_EQ(rects.information, R(286, 32, 404, 164));
    EXPECT_EQ(rects.filterOutput, R(12, 32, 258, 35));
    EXPECT_EQ(p.controls.knobs[4].component->getBounds(), R(182, 90, 88, 92));
    for (const auto& j : p.controls.jacks)
        EXPECT_EQ(j.component->getY(), j.output ? 354 : 306);
}

TEST(OwnFaces, SequencerOnlySetsItsInformationRectangle)
{
    FakePanel p(18);
    const auto rects = p.layout();
    EXPECT_EQ(rects.information, R(314, 34, 244, 40));
    EXPECT_TRUE(rects.sampleDisplay.isEmpty());
    EXPECT_TRUE(rects.filterOutput.isEmpty());
}

TEST(GenericFaces, HeroKnobOfMidiControlBank)
{
    FakePanel p(74);
    ASSERT_EQ(p.controls.width, 640);
    const auto rects = p.layout();
    // The leading knob is looked up in the design, so the golden bounds apply to whichever knob
    // its first row starts with.
    const auto design = moduleFaceDesign(static_cast<ModuleType>(74));
    EXPECT_EQ(p.knobBounds(design.rows[0][0]), R(47, 83, 118, 110));
    EXPECT_EQ(rects.information, R(221, 62, 407, 126));
}

TEST(GenericFaces, MultipleStacksItsOutputsIntoRows)
{
    FakePanel p(10);
    ASSERT_EQ(p.controls.width, 128);
    const auto rects = p.layout();
    // The width is the 128 pixel panel less 12 on each side. The general geometry test below skips
    // this type, so its rectangle is pinned here.
    EXPECT_EQ(rects.information, R(12, 58, 104, 196));
}

TEST(GenericFaces, CurveAtelierColumns)
{
    FakePanel p(86);
    ASSERT_EQ(p.controls.width, 1024);
    p.layout();
    EXPECT_EQ(p.controls.knobs[0].component->getX(), 4);
    std::vector<juce::Component*> out;
    for (const auto& j : p.controls.jacks)
        if (j.output)
            out.push_back(j.component);
    EXPECT_EQ(out[0]->getPosition(), juce::Point<int>(29, 366));
    // One output further is 256 pixels to the right, a quarter of the 1024 panel, while outputs 4
    // and 8 fall back between outputs 0 and 1, at 115 and 200.
    EXPECT_EQ(out[1]->getX(), 285);
    EXPECT_EQ(out[4]->getX(), 115);
    EXPECT_EQ(out[8]->getX(), 200);
}

TEST(GenericFaces, SpectrumVoiceJackRows)
{
    FakePanel p(11);
    // The two layout stages are called separately so the jack rows can be read in between. The
    // five jacks at 312 must be counted before composeModuleFace moves the jacks to their final
    // rows.
    layoutInstrumentControls(p.controls);
    std::vector<juce::Component*> upper, lower;
    for (const auto& j : p.controls.jacks)
        (j.component->getY() == 312 ? upper : lower).push_back(j.component);
    EXPECT_EQ(upper.size(), 5u);
    composeModuleFace(p.controls);
    for (const auto& j : p.controls.jacks)
        EXPECT_TRUE(j.component->getY() == 322 || j.component->getY() == 366
                    || j.component->getY() == 300 || j.component->getY() == 344);
}

// The parameter is the module type number, handed to FakePanel as it is.
class EveryFace : public ::testing::TestWithParam<int>
{
};

TEST_P(EveryFace, ControlsStayInsideThePanelAndDoNotOverlap)
{
    FakePanel p(GetParam());
    p.layout();
    const R panel(0, 0, p.controls.width, 408);
    // Names travel with the bounds so that a failed pair can be identified from the message.
    std::vector<std::pair<juce::String, R>> placed;
    for (const auto& k : p.controls.knobs)
        placed.push_back({ "knob " + juce::String(k.parameter), k.component->getBounds() });
    for (const auto& j : p.controls.jacks)
        placed.push_back({ "jack " + j.label, j.component->getBounds() });
    for (auto* extra : { p.controls.removeButton })
        placed.push_back({ "remove", extra->getBounds() });
    for (const auto& [name, r] : placed)
    {
        if (GetParam() == 18 && name.startsWith("knob"))
            continue; // the sequencer editor's own knobs are laid out with the editor
        // Checked apart from containment, because a zero-sized rectangle at the origin would count
        // as inside the panel.
        EXPECT_FALSE(r.isEmpty()) << name;
        EXPECT_TRUE(panel.contains(r)) << name << " " << r.toString();
    }
    // Starting b after a visits each pair once and never compares a control with itself.
    // Rectangles that merely share an edge do not intersect, so touching controls pass.
    for (std::size_t a = 0; a < placed.size(); ++a)
        for (std::size_t b = a + 1; b < placed.size(); ++b)
            if (!placed[a].second.isEmpty() && !placed[b].second.isEmpty())
            {
                EXPECT_FALSE(placed[a].second.intersects(placed[b].second))
                    << placed[a].first << " " << placed[a].second.toString() << " / " << placed[b].first << " "
                    << placed[b].second.toString();
            }
}

// The end of Range is exclusive, so this covers types 0 to 96. Test names may hold only letters,
// digits and underscores, hence forms like Type39.
INSTANTIATE_TEST_SUITE_P(AllTypes, EveryFace, ::testing::Range(0, 97),
                         [](const auto& param) { return "Type" + std::to_string(param.param); });

TEST(GenericFaces, RowGeometryFollowsTheBay)
{
    for (int t = 0; t < 97; ++t)
    {
        const auto design = moduleFaceDesign(static_cast<ModuleType>(t));
        // Custom layouts and these special types do not follow the shared formulas; 25 and 10 have
        // golden tests of their own above.
        if (design.customLayout || t == 25 || t == 44 || t == 88 || t == 89 || t == 10)
            continue;
        FakePanel p(t);
        const auto rects = p.layout();
        const int W = p.controls.width;
        ASSERT_TRUE(rects.generic) << t;
        // J becomes the top of the highest jack row. It stays at 410, just past the 408 pixel
        // panel height, when a type has no jacks.
        int J = 410;
        for (const auto& j : p.controls.jacks)
            J = std::min(J, j.component->getY());
        if (t == 67 || t == 68 || t == 69 || t == 75)
            continue; // refined jack places
        const std::vector<int> hero { 45, 53, 58, 74 };
        if (std::find(hero.begin(), hero.end(), t) != hero.end())
            continue;
        if (design.rows.size() == 1 && t != 2 && (t < 73 || t > 83))
        {
            // The strip's bottom works out as c - 80 + J - c + 60 = J - 20, so it ends 20 pixels
            // above the jacks whatever the clamp does. With J = 366, c is 286 and the strip runs
            // from 206 to 346.
            const int c = std::max(std::min(J, 286), 240);
            EXPECT_EQ(rects.information, R(12, c - 80, W - 24, J - c + 60)) << t;
        }
        if (design.rows.size() == 2 && t != 2 && (t < 73 || t > 83))
        {
            EXPECT_EQ(rects.information.getPosition(), juce::Point<int>(10, 31)) << t;
        }
        // 410 means no jacks. The others form two series in steps of 44: 366, 322, 278 and 344,
        // 300, 256.
        EXPECT_TRUE(J == 410 || J == 366 || J == 322 || J == 278 || J == 344 || J == 300 || J == 256) << t << " " << J;
    }
}

TEST(GenericFaces, TetraFoundrySpanKeepsItsHeightAndCoarseShrinks)
{
    FakePanel p(39);
    p.layout();
    const auto span = p.knobBounds(2);
    const auto coarse = p.knobBounds(0);
    EXPECT_EQ(coarse.getBottom(), span.getBottom());
    // A span 100 high gives a coarse knob of 75; at 70 the product is 52.5 and the floor of 59
    // wins. With the bottoms aligned, the difference comes off the top.
    EXPECT_EQ(coarse.getHeight(), std::max(juce::roundToInt(0.75 * span.getHeight()), 59));
}

TEST(GenericFaces, HostInletJacksSitInTwoColumns)
{
    FakePanel p(67);
    const auto rects = p.layout();
    const int W = p.controls.width;
    EXPECT_EQ(rects.information, R(12, 194, W - 24, 102));
    ASSERT_GE(p.controls.jacks.size(), 2u);
    // Both divisions are integer ones, and 3 * W / 4 multiplies first, so it can differ by a pixel
    // or two from three times W / 4. The information strip ends at 194 + 102 = 296, 14 pixels
    // above these jacks.
    EXPECT_EQ(p.controls.jacks[0].component->getPosition(), juce::Point<int>(W / 4 - 13, 310));
    EXPECT_EQ(p.controls.jacks[1].component->getPosition(), juce::Point<int>(3 * W / 4 - 13, 310));
}

TEST(CustomFaces, KnobClearanceKeepsCaptionsBelowTheInformationStrip)
{
    FakePanel p(28);
    const auto rects = p.layout();
    EXPECT_EQ(rects.information, R(10, 31, p.controls.width - 20, 28));
    // The strip ends at 31 + 28 = 59, and the further 15 pixels leave room for a caption above
    // each knob.
    for (const auto& k : p.controls.knobs)
        EXPECT_GE(k.component->getY(), 59 + 15);
}
