// Jack-row and knob placement, readable rows and legend rectangles.
#include "faces/FaceComposition.h"
#include "faces/FaceDesign.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kelto::morva;

namespace
{
// Checks the arithmetic that places jacks, knobs and legends against worked pixel positions. Row
// supplies n blank components twice over, as plain pointers for the row functions and as FaceJack
// entries for the readable-row and legend functions, so both views see the same bounds. Components
// start with empty bounds, which lets a test show that a call placed nothing. A standard jack here
// is 26 pixels wide and a small one 24.
struct Row
{
    explicit Row(int n, juce::String label = "IN")
    {
        for (int i = 0; i < n; ++i)
        {
            owned.push_back(std::make_unique<juce::Component>());
            parts.push_back(owned.back().get());
            jacks.push_back({ owned.back().get(), label, false, i });
        }
    }
    int x(int i) const { return parts[static_cast<std::size_t>(i)]->getX(); }
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<juce::Component*> parts;
    std::vector<FaceJack> jacks;
};
} // namespace

TEST(JackRows, EvenRowsMatchTheirExamples)
{
    Row three(3);
    // Margins of 24 leave 112 of 160, so each jack gets 37.33 and the centres are 42.67, 80 and
    // 117.33. Left edges 29.67 and 104.33 drop to 29 and 104.
    spreadJackRow(three.parts, 300, 160, 24);
    EXPECT_EQ(three.parts[0]->getBounds(), juce::Rectangle<int>(29, 300, 26, 26));
    EXPECT_EQ(three.parts[1]->getBounds(), juce::Rectangle<int>(67, 300, 26, 26));
    EXPECT_EQ(three.parts[2]->getBounds(), juce::Rectangle<int>(104, 300, 26, 26));

    Row one(1);
    placeJackRow(one.parts, 10, 12, 148);
    EXPECT_EQ(one.x(0), 67);

    Row stacked(3);
    // A range of zero width puts every centre at 50: a 26 pixel jack starts at 37, a small one at
    // 38.
    placeJackRow(stacked.parts, 0, 50, 50);
    placeSmallJackRow({ stacked.parts[2] }, 0, 50, 50);
    EXPECT_EQ(stacked.x(0), 37);
    EXPECT_EQ(stacked.x(1), 37);
    EXPECT_EQ(stacked.x(2), 38);
    EXPECT_EQ(stacked.parts[2]->getWidth(), 24);

    Row pair(2);
    // Centres fall at a quarter and three quarters of 90, 22.5 and 67.5, giving left edges 9 and
    // 54.
    placeJackPair(pair.parts, 5, 90);
    EXPECT_EQ(pair.x(0), 9);
    EXPECT_EQ(pair.x(1), 54);
    Row odd(3);
    // Three parts are not a pair, so none of them is moved.
    placeJackPair(odd.parts, 5, 90);
    EXPECT_EQ(odd.parts[0]->getBounds(), juce::Rectangle<int>());
}

TEST(KnobPlacement, CentresTheKnobAtItsFractionOfThePanelWidth)
{
    Row knobs(2);
    FaceControls controls;
    controls.width = 160;
    for (auto* part : knobs.parts)
        controls.knobs.push_back({ part, 0 });
    placeKnob(controls, 0, 0.5f, 40, 61, 70);
    // The centre is 0.5 * 160 = 80; a 61 wide knob would start at 49.5, which becomes 50.
    EXPECT_EQ(knobs.parts[0]->getBounds(), juce::Rectangle<int>(50, 40, 61, 70));
    placeKnob(controls, 2, 0.5f, 40, 61, 70); // past the knob list
    EXPECT_EQ(knobs.parts[1]->getBounds(), juce::Rectangle<int>());
}

TEST(JackRows, SequencerPitchRowStartsAt101)
{
    Row sixteen(16);
    // The span 64 to 1652 is 1588, or 99.25 per jack. The first centre is 64 + 49.6, cut to 113,
    // and half a small jack less is 101.
    placeSmallJackRow(sixteen.parts, 338, 64, 1664 - 12);
    EXPECT_EQ(sixteen.x(0) + 12, 113);
    EXPECT_EQ(sixteen.x(0), 101);
}

TEST(ReadableRows, SpreadsShortLabelsAndCentresLoneJacks)
{
    Row one(1, "A VERY LONG LABEL");
    placeReadablePortRow(one.jacks, 200, 160);
    EXPECT_EQ(one.x(0), 67);

    Row two(2, "IN");
    placeReadablePortRow(two.jacks, 200, 128);
    EXPECT_EQ(two.x(0), 10);
    // The right jack ends at 118, leaving the same 10 pixel margin as on the left.
    EXPECT_EQ(two.x(1), 92);
}

TEST(ReadableRows, OverfullRowRunsOnToTheRight)
{
    Row many(8, "IN");
    placeReadablePortRow(many.jacks, 200, 100);
    EXPECT_EQ(many.x(0), 10);
    // The step is a 26 pixel jack plus a 12 pixel gap. The row is neither squeezed nor wrapped:
    // the eighth jack starts at 276 in a panel 100 wide.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(many.x(i) - many.x(i - 1), 38);
}

TEST(LegendBounds, NeighboursNarrowTheLegend)
{
    Row three(3);
    for (int i = 0; i < 3; ++i)
        three.parts[static_cast<std::size_t>(i)]->setBounds(100 + 40 * i - 13, 200, 26, 26);
    const auto middle = jackLegendBounds(three.jacks[1], three.jacks, 400);
    // The legend reaches halfway to each neighbour, 120 and 160, less 2 pixels a side: 122 to 158.
    EXPECT_EQ(middle, juce::Rectangle<int>(140 - 18, 227, 36, 14));
    const auto left = jackLegendBounds(three.jacks[0], three.jacks, 400);
    // With no neighbour on the left it reaches 48 from the centre, less 2, giving 54; on the right
    // the halfway point still limits it to 118.
    EXPECT_EQ(left, juce::Rectangle<int>(100 - 46, 227, 64, 14));

    Row lone(1);
    lone.parts[0]->setBounds(20 - 13, 100, 26, 26);
    const auto r = jackLegendBounds(lone.jacks[0], lone.jacks, 200);
    // 20 - 48 falls off the panel, so the edge is held at 4 and the inset makes it 6; the width is
    // 68 - 4 - 4 = 60.
    EXPECT_EQ(r.getX(), std::max(20 - 48, 4) + 2);
    EXPECT_EQ(r.getWidth(), std::min(20 + 48, 196) - std::max(20 - 48, 4) - 4);
}

TEST(LegendBounds, LowJacksPullTheirLegendInsideTheSideMargins)
{
    Row lone(1, "IN");
    lone.parts[0]->setBounds(0, 347, 26, 26); // bottom 373
    EXPECT_EQ(jackLegendBounds(lone.jacks[0], lone.jacks, 200).getX(), 6);
    // One pixel lower, at bottom 374, the left limit jumps from 6 to 16, while the right end stays
    // at 13 + 48 - 2 = 59.
    lone.parts[0]->setBounds(0, 348, 26, 26); // bottom 374
    const auto pulled = jackLegendBounds(lone.jacks[0], lone.jacks, 200);
    EXPECT_EQ(pulled.getX(), 16);
    EXPECT_EQ(pulled.getRight(), 59);
}
