// The editor's WORKSHOP button and the panel's two callbacks as the editor wires them.
#include "editor/MorvaEditor.h"
#include "plugin/MorvaProcessor.h"
#include "workshop/PatchWorkshopPanel.h"

#include <gtest/gtest.h>

using namespace kelto::morva;

// Drives the real editor instead of the fixture, so it covers the wiring that the other panel
// tests replace with their own callbacks.
TEST(WorkshopInEditor, ButtonTogglesThePanelAndCallbacksReachTheCanvas)
{
    MorvaProcessor processor;
    MorvaEditor editor(processor);
    auto* panel = dynamic_cast<PatchWorkshopPanel*>(editor.workshopPanel.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    // Both must be set before the calls below, since invoking an empty std::function throws.
    ASSERT_TRUE(panel->onHighlight && panel->onPatchChanged);

    editor.workshopButton.onClick();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(editor.workshopButton.getToggleState());
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 410, 1320, 410));

    // LEARN highlights the pitch lesson's modules and cables on the rack.
    panel->selectPage(2);
    // Choosing the page is enough to highlight; no lesson has to be picked first.
    EXPECT_EQ(editor.rackCanvas.highlightedCables, panel->lessons[0].cables);
    EXPECT_EQ(editor.rackCanvas.highlightedModules, panel->lessons[0].modules);
    EXPECT_FALSE(editor.rackCanvas.highlightedModules.empty());

    // Any nonzero value would do: it makes the reset to 0 by the callback visible.
    editor.lastRevisionSum = 77;
    panel->onPatchChanged(false);
    EXPECT_EQ(editor.lastRevisionSum, 0u);

    editor.workshopButton.onClick();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(editor.workshopButton.getToggleState());
    // Closing the panel must also clear the rack, or the last lesson's highlight would stay with
    // nothing left to explain it.
    EXPECT_TRUE(editor.rackCanvas.highlightedModules.empty() && editor.rackCanvas.highlightedCables.empty());
}
