// MATRIX SEQUENCER face input: cell hits, click and double-click, the SOURCE switch, hover and keys.
#include "SequencerTestFixture.h"

using namespace canvas_test;

namespace
{
// Builds an event at a point in the component's own coordinates. The hover test uses it for moves
// and exits as well.
juce::MouseEvent press(juce::Component& c, float x, float y, int clicks = 1)
{
    return mouseEvent(c, { x, y }, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), clicks);
}
} // namespace

TEST_F(SequencerPanelTest, PressesSelectTheCellUnderTheMouseByItsEdges)
{
    auto& p = panel();
    struct Case
    {
        float x, y;
        bool taken;
        std::size_t track, step;
    };
    // The rows pin the grid edges: 16 columns of 15 from x = 30 up to but not including 270, and
    // rows of 15 from y = 67. The last row gives (200 - 30) / 15 = 11.3, step 11, and (306.9 - 67)
    // / 15 = 15.99, track 15.
    for (const Case c : { Case { 29.0f, 70.0f, false, 0, 0 }, Case { 270.0f, 70.0f, false, 0, 0 },
                          Case { 100.0f, 66.9f, false, 0, 0 }, Case { 269.9f, 67.0f, true, 0, 15 },
                          Case { 30.0f, 81.9f, true, 0, 0 }, Case { 45.0f, 82.0f, true, 1, 1 },
                          Case { 200.0f, 306.9f, true, 15, 11 } })
    {
        // Reset for each row, so a press outside the grid must leave 0, 0 in place.
        p.selectedTrack = 0;
        p.selectedStepIndex = 0;
        EXPECT_EQ(p.handleSequencerFacePress(press(p, c.x, c.y)), c.taken) << c.x << ", " << c.y;
        EXPECT_EQ(p.selectedTrack, c.track);
        EXPECT_EQ(p.selectedStepIndex, c.step);
    }
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_EQ(p.stepGateButton.getButtonText(), "GATE OFF") << "the editor shows the last selection, track 16 step 12";
}

TEST_F(SequencerPanelTest, DoubleClickTogglesTheGateWithOneUndoStep)
{
    auto& p = panel();
    // Track 0, step 4 is gated in the default bank.
    EXPECT_TRUE(p.handleSequencerFacePress(press(p, 31.0f + 60.0f + 5.0f, 70.0f, 2)));
    EXPECT_EQ(modelBank().patterns[0].steps[0][4].gate, 0);
    EXPECT_EQ(p.stepGateButton.getButtonText(), "GATE OFF");
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_EQ(p.patternUndo.size(), 1u);
    // The same cell again, as (96 - 30) / 15 = 4.4. The gate comes back as a new edit with its own
    // undo step, not as an undo of the first.
    p.handleSequencerFacePress(press(p, 96.0f, 70.0f, 2));
    EXPECT_EQ(modelBank().patterns[0].steps[0][4].gate, 1);
    EXPECT_EQ(undoSteps(), 2u);
}

TEST_F(SequencerPanelTest, ClickWhileRecordingMovesTheRecordingTrack)
{
    auto& p = panel();
    p.commitRecording(true, true);
    // y = 175 falls in row (175 - 67) / 15 = 7.2, track 7. The click must move the recording track
    // in the model too and keep the replace mode.
    p.handleSequencerFacePress(press(p, 40.0f, 67.0f + 15.0f * 7 + 3.0f));
    EXPECT_EQ(p.selectedTrack, 7u);
    EXPECT_EQ(modelBank().recordTrack, 7);
    EXPECT_EQ(modelBank().recordReplace, 1);
    EXPECT_EQ(shown().recordTrack, 7);
}

TEST_F(SequencerPanelTest, SourceSwitchTogglesParameterZeroWithOneUndoStepPerClick)
{
    auto& p = panel();
    const float start = p.placement.parameters[0];
    EXPECT_TRUE(p.handleSequencerFacePress(press(p, 16.0f, 33.0f)));
    // Expected values follow from the starting value, so the test holds whichever source is the
    // default.
    EXPECT_EQ(p.placement.parameters[0], start >= 0.5f ? 0.0f : 1.0f);
    EXPECT_EQ(processor.model.snapshot().findModule(sequencerId)->parameters[0], p.placement.parameters[0]);
    EXPECT_TRUE(p.handleSequencerFacePress(press(p, 125.9f, 60.9f)));
    EXPECT_EQ(p.placement.parameters[0], start >= 0.5f ? 1.0f : 0.0f);
    // x = 126 is just past the right edge. The press is not taken, so the undo count below stays
    // at two.
    EXPECT_FALSE(p.handleSequencerFacePress(press(p, 126.0f, 40.0f)));
    EXPECT_EQ(undoSteps(), 2u);
}

TEST_F(SequencerPanelTest, StepKeysMoveTheSelectionAndReturnTogglesTheGate)
{
    auto& p = panel();
    struct Case
    {
        int key;
        std::size_t track, step;
    };
    p.selectedTrack = 0;
    p.selectedStepIndex = 15;
    // Each row starts where the one before it ended. Together they wrap both axes in both
    // directions, such as track 0 up to 15 and step 15 on to 0.
    for (const Case c : { Case { juce::KeyPress::upKey, 15, 15 }, Case { juce::KeyPress::downKey, 0, 15 },
                          Case { juce::KeyPress::rightKey, 0, 0 }, Case { juce::KeyPress::leftKey, 0, 15 } })
    {
        EXPECT_TRUE(p.keyPressed(juce::KeyPress(c.key, juce::ModifierKeys::shiftModifier, 0)));
        EXPECT_EQ(p.selectedTrack, c.track);
        EXPECT_EQ(p.selectedStepIndex, c.step);
    }
    // A key the panel does not use returns false, which lets JUCE offer it to the parent
    // components.
    EXPECT_FALSE(p.keyPressed(juce::KeyPress('a')));

    SequencerBank bank = shown();
    // Any non-zero gate counts as on, so Return must turn 3 into 0. The loop above left track 0,
    // step 15 selected.
    bank.patterns[0].steps[0][15].gate = 3;
    installBank(p, bank);
    EXPECT_TRUE(p.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(modelBank().patterns[0].steps[0][15].gate, 0);
    // Only Return recorded a step; the four arrow keys changed no pattern.
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_EQ(p.patternUndo.size(), 1u);
}

TEST_F(SequencerPanelTest, HoverNamesTheCellAndLeavingRestoresTheDescription)
{
    auto& p = panel();
    const auto description = p.getTooltip();
    // The point is (184, 101): step (184 - 30) / 15 = 10.3 and track (101 - 67) / 15 = 2.3, so the
    // cell is 2 * 16 + 10 = 42. The tooltip counts both from 1.
    p.mouseMove(press(p, 31.0f + 150.0f + 3.0f, 68.0f + 30.0f + 3.0f));
    EXPECT_EQ(p.hoveredCell, 2 * 16 + 10);
    EXPECT_EQ(p.getTooltip(), "Track 03, step 11 | click: select, double-click: toggle");
    p.mouseMove(press(p, 500.0f, 300.0f));
    EXPECT_EQ(p.hoveredCell, -1);
    EXPECT_EQ(p.getTooltip(), description);
    // Hovers a cell again first, so that the exit has a hover to clear.
    p.mouseMove(press(p, 40.0f, 70.0f));
    p.mouseExit(press(p, 0.0f, 0.0f));
    EXPECT_EQ(p.hoveredCell, -1);
    EXPECT_EQ(p.getTooltip(), description);
}
