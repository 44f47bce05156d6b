// MATRIX SEQUENCER editor: what the refresh shows, the pattern-undo history and the commit paths
// into the panel copy, the patch model and the engine.
#include "SequencerTestFixture.h"

using namespace canvas_test;

namespace
{
// One row of the table below. The caption is also streamed as the failure message, so a failing
// row names its button.
struct Shown
{
    juce::Button* button;
    const char* caption;
    bool on;
};
} // namespace

TEST_F(SequencerPanelTest, NewSequencerShowsTheDefaultBank)
{
    auto& p = panel();
    // Listed in the order of the panel's knob array. A change in the knob order breaks this table
    // even when no default changes.
    const double values[12] { 60, 80, 16, 0, 100, 100, 1, 1, 0, 0, 1, 1 };
    for (std::size_t k = 0; k < 12; ++k)
        EXPECT_EQ(p.sequencerKnobs[k]->getValue(), values[k]) << p.sequencerKnobs[k]->getTooltip();
    // The run state is module parameter 2, not part of the bank, so the last row takes its caption
    // and light from the placement instead of a fixed default.
    const bool running = p.placement.parameters[2] >= 0.5f;
    const Shown table[] {
        { &p.stepGateButton, "GATE ON", true },       { &p.stepSlideButton, "SLIDE", false },
        { &p.stepSkipButton, "SKIP", false },         { &p.trackMuteButton, "MUTE OFF", false },
        { &p.trackSoloButton, "SOLO OFF", false },    { &p.trackDirectionButton, "FWD", false },
        { &p.cvLinkButton, "CV LINK", true },         { &p.stepConditionButton, "ALWAYS", false },
        { &p.laneSelectButton, "MOD L1", false },     { &p.laneSlewButton, "MOD STEP", false },
        { &p.laneLengthButton, "M LEN 16", false },   { &p.laneDivisionButton, "M DIV 1", false },
        { &p.laneCurveButton, "CURVE LIN", false },   { &p.laneDirectionButton, "M FWD", false },
        { &p.sceneSelectButton, "SCENE C1", false },  { &p.sceneMuteButton, "S MUTE OFF", false },
        { &p.liveFillButton, "LIVE FILL", false },    { &p.chainButton, "CHAIN OFF", false },
        { &p.chainOrderButton, "EDIT ORDER", false }, { &p.recordButton, "REC", false },
        { &p.sequencerRunButton, running ? "RUNNING" : "STOPPED", running },
    };
    for (const auto& row : table)
    {
        EXPECT_EQ(row.button->getButtonText(), row.caption);
        EXPECT_EQ(row.button->getToggleState(), row.on) << row.caption;
        EXPECT_EQ(row.button->getParentComponent(), &p) << row.caption;
    }
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(p.patternButtons[i].getButtonText(), "P" + juce::String(static_cast<int>(i) + 1));
        EXPECT_EQ(p.patternButtons[i].getToggleState(), i == 0);
        // A click must not flip the light by itself. The refresh sets it from the selected
        // pattern, which keeps exactly one of the eight lit.
        EXPECT_FALSE(p.patternButtons[i].getClickingTogglesState());
    }
    // A fresh panel has an empty undo history and nothing copied, and the selected track has no
    // fill bit, so these actions have nothing to work on.
    for (auto* b : { &p.captureFillButton, &p.pastePatternButton, &p.patternUndoButton, &p.lanePasteButton, &p.pasteTrackButton })
        EXPECT_FALSE(b->isEnabled()) << b->getButtonText();
    EXPECT_EQ(p.sequencerKnobs[startKnob]->getSliderStyle(), juce::Slider::LinearHorizontal);

    // Step 1 of track 0 has no gate in the default bank, unlike step 0, so the caption shows that
    // the refresh follows the selection.
    select(0, 1);
    EXPECT_EQ(p.stepGateButton.getButtonText(), "GATE OFF");
}

TEST_F(SequencerPanelTest, RefreshShowsOutOfRangeValuesThroughClampedIndices)
{
    auto& p = panel();
    SequencerBank bank = shown();
    // Pattern 9 is past the eight patterns and is read as index 7. The odd values below therefore
    // go into patterns[7], or the refresh would not show them.
    bank.selectedPattern = 9;
    auto& pattern = bank.patterns[7];
    pattern.steps[0][0].condition = 9;
    // 226 does not fit a signed byte. The two casts wrap it to 226 - 256 = -30, which is what the
    // timing knob must show.
    pattern.steps[0][0].timingOffset = static_cast<std::int8_t>(static_cast<std::uint8_t>(226));
    pattern.tracks[0].direction = 7;
    // Unlike its neighbours, this length is shown as it is. It lights the button because it
    // differs from the default 16, which is shown unlit.
    pattern.laneLength[0] = 5;
    pattern.laneCurve[0] = 6;
    pattern.laneDirection[0] = 9;
    bank.chainLength = 3;
    // A flag of 2 counts as off here although it is not zero: the button stays REC and unlit until
    // the flag is 1 further down.
    bank.recordEnabled = 2;
    installBank(p, bank);
    // Scene 5 lies beyond a chain of three. The refresh writes index 2 back into the panel's own
    // field, not only into the caption, which counts from 1 and reads C3.
    p.selectedScene = 5;
    p.updateSequencerEditors();

    EXPECT_TRUE(p.patternButtons[7].getToggleState());
    EXPECT_EQ(p.stepConditionButton.getButtonText(), "4:4");
    EXPECT_TRUE(p.stepConditionButton.getToggleState());
    EXPECT_EQ(p.trackDirectionButton.getButtonText(), "RAND");
    EXPECT_EQ(p.sequencerKnobs[timingKnob]->getValue(), -30.0);
    EXPECT_EQ(p.laneLengthButton.getButtonText(), "M LEN 5");
    EXPECT_TRUE(p.laneLengthButton.getToggleState());
    EXPECT_EQ(p.laneCurveButton.getButtonText(), "CURVE S");
    EXPECT_EQ(p.laneDirectionButton.getButtonText(), "M RAND");
    EXPECT_EQ(p.selectedScene, 2u);
    EXPECT_EQ(p.sceneSelectButton.getButtonText(), "SCENE C3");
    EXPECT_EQ(p.recordButton.getButtonText(), "REC");
    EXPECT_FALSE(p.recordButton.getToggleState());

    bank.recordEnabled = 1;
    bank.recordReplace = 1;
    // The mask holds one bit per track, so 1 << 3 marks track 3 alone. Capture is enabled with
    // that track selected and disabled again on track 4.
    bank.fillMask = 1u << 3;
    installBank(p, bank);
    select(3, 0);
    EXPECT_EQ(p.recordButton.getButtonText(), "REC RPL");
    EXPECT_EQ(p.liveFillButton.getButtonText(), "FILL ON");
    EXPECT_TRUE(p.captureFillButton.isEnabled());
    select(4, 0);
    EXPECT_FALSE(p.captureFillButton.isEnabled());
}

// Panels of other types never get the sequencer controls: their knob pointers stay null and their
// buttons have no parent. The refresh must return before it touches either.
TEST_F(CanvasTest, SequencerRefreshLeavesOtherModuleTypesAlone)
{
    for (auto& p : canvas->panels)
    {
        if (p->placement.type == ModuleType::matrixSequencer)
            continue;
        p->updateSequencerEditors();
        EXPECT_EQ(p->sequencerKnobs[0], nullptr);
        EXPECT_EQ(p->stepGateButton.getParentComponent(), nullptr);
        EXPECT_EQ(p->stepGateButton.getButtonText(), "GATE OFF");
    }
}

// Each history entry holds the pattern from before its edit. With 33 edits and room for 32
// entries, the state from before note 1 is dropped, so the oldest state that can be restored has
// note 1.
TEST_F(SequencerPanelTest, PatternUndoKeepsTheNewest32EditsAndRestoresThemInOrder)
{
    auto& p = panel();
    for (int v = 1; v <= 33; ++v)
        gesture(pitchKnob, { static_cast<double>(v) });
    // The project history takes one step per gesture and is not cut at 32, which shows that the
    // two histories are separate.
    EXPECT_EQ(undoSteps(), 33u);
    EXPECT_EQ(p.patternUndo.size(), 32u);
    EXPECT_EQ(modelBank().patterns[0].steps[0][0].note, 33);
    for (int i = 0; i < 32; ++i)
    {
        // Checked before each undo, so the button must stay enabled until the last entry is used.
        // Pass i brings the note back to 32 - i.
        ASSERT_TRUE(p.patternUndoButton.isEnabled());
        p.patternUndoButton.onClick();
    }
    EXPECT_FALSE(p.patternUndoButton.isEnabled());
    EXPECT_EQ(modelBank().patterns[0].steps[0][0].note, 1);
    EXPECT_EQ(shownPattern().steps[0][0].note, 1);
    EXPECT_EQ(undoSteps(), 33u) << "pattern undo records no project step";
}

TEST_F(SequencerPanelTest, UndoRestoresThePatternWhereTheEditWasMade)
{
    auto& p = panel();
    p.patternButtons[2].onClick();
    p.stepGateButton.onClick(); // step 0 of track 0 in pattern 2 gains a gate
    ASSERT_EQ(modelBank().patterns[2].steps[0][0].gate, 1);
    // Selecting another pattern between the edit and the undo separates the two possible targets.
    // The undo must write to pattern 2, where the edit was made, and leave the selection at 5.
    p.patternButtons[5].onClick();
    p.undoPatternEdit();
    EXPECT_EQ(modelBank().patterns[2].steps[0][0].gate, 0);
    EXPECT_EQ(shown().patterns[2].steps[0][0].gate, 0);
    EXPECT_EQ(modelBank().selectedPattern, 5);
    EXPECT_EQ(shown().selectedPattern, 5);
}

TEST_F(SequencerPanelTest, UndoForAModuleThatLeftThePatchKeepsItsEntry)
{
    auto& p = panel();
    p.clearTrackButton.onClick();
    // The module goes from the model while its panel and the panel's bank copy live on, so the
    // undo finds no module to write to.
    ASSERT_TRUE(processor.removeModule(sequencerId));
    p.undoPatternEdit();
    EXPECT_EQ(p.patternUndo.size(), 1u);
    EXPECT_TRUE(p.patternUndoButton.isEnabled());
    // The cleared gate stays cleared: a failed undo changes neither the history nor the panel
    // copy, so the two still match.
    EXPECT_EQ(shownPattern().steps[0][0].gate, 0);
}

TEST_F(SequencerPanelTest, ChainCommitClampsTheLengthAndWrapsTheScene)
{
    struct Case
    {
        std::uint8_t length;
        bool enabled;
        std::size_t sceneBefore;
        std::uint8_t expectedLength;
        std::size_t expectedScene;
    };
    // Length 0 is raised to 1 and 12 is cut to 8, where scene 6 still fits. A chain of three
    // cannot hold scene 5, so the selection ends on 2. The rows share one panel, hence the scene
    // is set anew for each.
    for (const Case c : { Case { 0, true, 0, 1, 0 }, Case { 12, true, 6, 8, 6 }, Case { 3, false, 5, 3, 2 } })
    {
        auto& p = panel();
        p.selectedScene = c.sceneBefore;
        p.commitChain(c.length, c.enabled);
        EXPECT_EQ(shown().chainLength, c.expectedLength);
        EXPECT_EQ(modelBank().chainLength, c.expectedLength);
        EXPECT_EQ(modelBank().chainEnabled, c.enabled ? 1 : 0);
        EXPECT_EQ(p.selectedScene, c.expectedScene);
        EXPECT_EQ(p.chainButton.getButtonText(), c.enabled ? "CHAIN ON" : "CHAIN OFF");
    }
}

// The panel copy keeps the raw values while the model corrects its own: length 0 becomes 1, start
// 20 becomes 15, and direction 5 falls back to 0 instead of the nearest valid value.
TEST_F(SequencerPanelTest, TrackCommitClampsInTheModelOnly)
{
    auto& p = panel();
    SequencerTrackSettings t;
    t.length = 0;
    t.direction = 5;
    t.start = 20;
    const auto before = revision();
    p.commitSelectedTrack(t);
    EXPECT_EQ(shownPattern().tracks[0].length, 0);
    EXPECT_EQ(shownPattern().tracks[0].direction, 5);
    const auto model = modelBank().patterns[0].tracks[0];
    EXPECT_EQ(model.length, 1);
    EXPECT_EQ(model.direction, 0);
    EXPECT_EQ(model.start, 15);
    // One commit is one model revision. It records no project undo step by itself, as the next
    // check shows.
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(SequencerPanelTest, RecordingCommitStoresTheSelectedTrack)
{
    auto& p = panel();
    p.selectedTrack = 7;
    p.commitRecording(true, true);
    for (const auto& bank : { shown(), modelBank() })
    {
        EXPECT_EQ(bank.recordEnabled, 1);
        EXPECT_EQ(bank.recordReplace, 1);
        EXPECT_EQ(bank.recordTrack, 7);
    }
    // Replace is stored only together with recording, so asking for it with recording off clears
    // both flags.
    p.commitRecording(false, true);
    EXPECT_EQ(modelBank().recordReplace, 0);
    EXPECT_EQ(modelBank().recordEnabled, 0);
}

TEST_F(SequencerPanelTest, BankSettingsReachTheEngineAlsoThroughAFullCommandRing)
{
    auto& p = panel();
    // The first call also prepares the processor. 0.01 s comes to 480 / 128 = 3.75, so three whole
    // blocks are rendered.
    renderPeak(0, 0.01);
    p.patternButtons[4].onClick();
    renderPeak(0, 0.01);
    EXPECT_EQ(processor.engine->activeSequencerPattern(sequencerId), 4u);

    PatchCommand filler {};
    filler.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
    filler.moduleId = sequencerId;
    filler.index = 1;
    filler.value = 120.0f;
    int pushed = 0;
    // Nothing is rendered in this loop, so no command is drained and the ring fills up. The limit
    // ends the loop if enqueue never refuses, and the assertion below then fails.
    while (processor.engine->enqueue(filler) && pushed < 100000)
        ++pushed;
    ASSERT_LT(pushed, 100000);
    // The click finds no room in the ring, yet the engine must play pattern 6 after the next
    // blocks.
    p.patternButtons[6].onClick();
    renderPeak(0, 0.01);
    EXPECT_EQ(processor.engine->activeSequencerPattern(sequencerId), 6u);
}

TEST_F(SequencerPanelTest, StepEditsReachTheEnginesGateAndPitchOutputs)
{
    auto& p = panel();
    constexpr std::size_t pitch2 = 1, gate2 = 17;
    EXPECT_LT(renderPeak(gate2, 0.6), 0.5f) << "track 2 starts silent";
    for (int s = 0; s < 16; ++s)
    {
        p.selectedTrack = 1;
        p.selectedStepIndex = static_cast<std::size_t>(s);
        // The button toggles, so this relies on track 2 having no gates at first. A step already
        // gated would be switched off here.
        p.stepGateButton.onClick();
        gesture(pitchKnob, { 84 });
    }
    EXPECT_GT(renderPeak(gate2, 0.6), 1.0f);
    // All 16 steps hold note 84, so the peak is a steady pitch: (84 - 60) / 12 = 2 octaves.
    EXPECT_NEAR(renderPeak(pitch2, 0.3), 2.0f, 1e-4f);
}
