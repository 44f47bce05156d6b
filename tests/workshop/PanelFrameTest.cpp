// The panel's frame: page switching, the layout of each page, construction defaults, painting and
// the gestures its destructor closes.
#include "WorkshopFixture.h"

using namespace workshop_test;

namespace
{
using Panel = WorkshopFixture;

// Samples every third pixel in both directions and stops at the first one that differs from the
// background. That is quick and enough to tell a painted page from a blank one, though a one-pixel
// line may be missed.
bool hasInk(const juce::Image& image, juce::Colour background)
{
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            if (image.getPixelAt(x, y) != background)
                return true;
    return false;
}
} // namespace

// Page numbers outside 0 to 4 are clamped: -1 shows page 0 and 7 shows page 4. The shared list
// serves pages 0, 1 and 4, with taller rows of 78 pixels on page 1.
TEST_F(Panel, SelectPageClampsAndShowsExactlyOnePage)
{
    struct Case
    {
        int requested, shown, rowHeight;
        bool list;
    };
    const Case cases[] = { { -1, 0, 38, true }, { 1, 1, 78, true }, { 2, 2, 38, false },
                           { 3, 3, 38, false }, { 7, 4, 38, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.requested);
        panel->selectPage(c.requested);
        EXPECT_EQ(panel->currentPage, c.shown);
        for (int i = 0; i < workshopPageCount; ++i)
        {
            EXPECT_EQ(panel->pageTabs[static_cast<std::size_t>(i)].getToggleState(), i == c.shown);
            for (auto* control : panel->pageControls[static_cast<std::size_t>(i)])
            {
                // Left out because its visibility depends on the panel's height as well as on the
                // page; the layout test covers it.
                if (control != &panel->sceneSummary)
                {
                    EXPECT_EQ(control->isVisible(), i == c.shown) << control->getName();
                }
            }
        }
        EXPECT_EQ(panel->workshopList.isVisible(), c.list);
        EXPECT_EQ(panel->workshopList.getRowHeight(), c.rowHeight);
    }
}

TEST_F(Panel, PageChangeScrollsToTopClearsRowAndHighlight)
{
    panel->selectPage(4);
    // Gives row, scroll position and highlight a state worth clearing. The highlights are emptied
    // after the first page change, so only the second one is counted.
    panel->selectedMappingRow = 2;
    panel->contentViewport.setViewPosition(0, 40);
    highlights.clear();
    panel->selectPage(0);
    EXPECT_EQ(panel->selectedMappingRow, -1);
    EXPECT_EQ(panel->contentViewport.getViewPosition(), juce::Point<int>(0, 0));
    // One empty highlight is sent, which tells the listener to clear the rack.
    ASSERT_EQ(highlights.size(), 1u);
    EXPECT_TRUE(highlights[0].modules.empty() && highlights[0].cables.empty());
}

TEST_F(Panel, ControlsStartWithTheirDefaultsAndNames)
{
    EXPECT_EQ(panel->getName(), "Patch Workshop");
    EXPECT_EQ(panel->content.getName(), "Workshop content");
    EXPECT_EQ(panel->inspireGoal.getText(), "ANY CHARACTER");
    EXPECT_EQ(panel->inspireMode.getText(), "SELF-PLAYING");
    EXPECT_EQ(panel->inspireComplexity.getText(), "BALANCED");
    EXPECT_EQ(panel->morphSceneA.getText(), "A: SCENE 1");
    EXPECT_EQ(panel->morphSceneB.getText(), "B: SCENE 2");
    EXPECT_EQ(panel->mappingMacro.getText(), "MACRO 1");
    EXPECT_DOUBLE_EQ(panel->morphDepth.getValue(), 1.0);
    EXPECT_DOUBLE_EQ(panel->mappingMinimum.getValue(), 0.0);
    EXPECT_DOUBLE_EQ(panel->mappingMaximum.getValue(), 100.0);
    EXPECT_DOUBLE_EQ(panel->mappingCurve.getValue(), 1.0);
    ASSERT_EQ(panel->captions.size(), 6u);
    // The page that owns each caption, by caption index. A caption missing from its page's control
    // list would not be shown and hidden with that page.
    const int captionPages[] = { 0, 0, 1, 3, 3, 4 };
    for (std::size_t i = 0; i < 6; ++i)
    {
        const auto& list = panel->pageControls[static_cast<std::size_t>(captionPages[i])];
        EXPECT_NE(std::find(list.begin(), list.end(), panel->captions[i].get()), list.end()) << i;
    }
    EXPECT_EQ(panel->sceneStoreButtons[2].getName(), "Store scene 3");
    EXPECT_EQ(panel->macroSliders[7].getName(), "Performance macro 8");
    EXPECT_EQ(panel->variationButtons[5].getButtonText(), "SUBTLE VARIATION");

    // Inserting at the caret goes through the input filter as typing does, while setText bypasses
    // it. The g is dropped and the rest is cut at 16 characters, the length of a 64-bit seed in
    // hex.
    panel->seedEditor.insertTextAtCaret("12345678g9abcdefABCD");
    EXPECT_EQ(panel->seedEditor.getText(), "123456789abcdefA");
    // The default name is removed first, so the 60 inserted characters alone meet the limit of 48.
    panel->macroNameEditors[0].setText({}, false);
    panel->macroNameEditors[0].insertTextAtCaret(juce::String::repeatedString("x", 60));
    EXPECT_EQ(panel->macroNameEditors[0].getText().length(), 48);
}

TEST_F(Panel, PagesLayOutAtTheDefaultWidth)
{
    panel->selectPage(3);
    EXPECT_EQ(panel->content.getWidth(), 1284);
    EXPECT_EQ(panel->content.getHeight(), 327);
    // The content is split into quarters: 1284 / 4 = 321, so the second scene's column starts at
    // 321 and its button 3 pixels further in.
    EXPECT_EQ(panel->sceneStoreButtons[1].getBounds(), juce::Rectangle<int>(321 + 3, 38, 66, 30));
    EXPECT_EQ(panel->sceneRecallButtons[1].getWidth(), 70);
    EXPECT_EQ(panel->sceneClearButtons[1].getWidth(), 167);
    EXPECT_TRUE(panel->sceneSummary.isVisible());
    EXPECT_EQ(panel->sceneSummary.getHeight(), 117);
    EXPECT_FALSE(panel->contentViewport.isHorizontalScrollBarShown());

    // Lowering the panel by 100 pixels shrinks the content to 230, and the summary is hidden
    // instead of being squeezed under the buttons.
    panel->setSize(1320, 310);
    EXPECT_EQ(panel->content.getHeight(), 230);
    EXPECT_FALSE(panel->sceneSummary.isVisible());

    panel->selectPage(4);
    // This page needs 330 pixels, more than the 230 the previous page had at the same panel size,
    // so it keeps its height and scrolls.
    EXPECT_EQ(panel->content.getHeight(), 330);
    // Eight columns of 1284 / 8 = 160 whole pixels, less 3 on each side, give a width of 154 and a
    // second slider at 163.
    EXPECT_EQ(panel->macroSliders[1].getBounds(), juce::Rectangle<int>(163, 32, 154, 104));
    panel->selectPage(0);
    EXPECT_EQ(panel->variationButtons[0].getWidth(), 154);

    panel->setSize(600, 410);
    panel->selectPage(3);
    // On a narrow panel the store and recall buttons keep their 66 and 70 pixels, and the clear
    // button takes what is left. The width must stop at 0 and not go negative; the last page tab
    // follows the same rule.
    EXPECT_EQ(panel->sceneClearButtons[0].getWidth(), 0);
    EXPECT_EQ(panel->pageTabs[4].getWidth(), 0);
}

TEST_F(Panel, PaintsEveryPage)
{
    for (int page = 0; page < workshopPageCount; ++page)
    {
        // Selected before the snapshot so that each page's own controls are laid out and visible
        // when painted.
        panel->selectPage(page);
        const auto image = panel->createComponentSnapshot(panel->getLocalBounds());
        ASSERT_TRUE(image.isValid());
        EXPECT_TRUE(hasInk(image, juce::Colour(0xff1b2223u))) << page;
    }
}

TEST_F(Panel, DestroyingThePanelEndsAnOpenMacroGesture)
{
    // Starts a drag without ending it, as when the editor is closed with the mouse button still
    // down. The first macro slider corresponds to host control 56.
    panel->macroSliders[0].onDragStart();
    EXPECT_EQ(processor.hostGestureOpen[56], 1u);
    EXPECT_EQ(host.begins[56], 1);
    // The destructor has to close the gesture, and exactly once; a host that got a begin without
    // an end could go on treating the control as held.
    panel.reset();
    EXPECT_EQ(processor.hostGestureOpen[56], 0u);
    EXPECT_EQ(host.ends[56], 1);
}
