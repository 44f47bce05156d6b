// MATRIX SEQUENCER editor controls: step and track knobs and switches, whole-track tools, lanes,
// pattern buttons, chain, scenes, recording and the performance fill, each with its undo rule.
#include "SequencerTestFixture.h"

#include <vector>

using namespace canvas_test;

namespace
{
// Looks at the full 16 steps whatever the track length, in rising order, so a gate past the end of
// a short track shows up in a comparison.
std::vector<int> gatedSteps(const std::array<SequencerStep, 16>& steps)
{
    std::vector<int> list;
    for (int i = 0; i < 16; ++i)
        if (steps[static_cast<std::size_t>(i)].gate != 0)
            list.push_back(i);
    return list;
}
} // namespace

// ---- Step and track controls ----

TEST_F(SequencerPanelTest, KnobGestureRecordsOneUndoStepAndWritesEveryValue)
{
    const auto before = revision();
    // Twelve values make twelve model writes but one undo entry, both in the project history and
    // in the panel's own patternUndo. The pattern undo below therefore goes back past the whole
    // gesture to note 60.
    gesture(pitchKnob, { 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72 });
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_EQ(panel().patternUndo.size(), 1u);
    EXPECT_EQ(revision(), before + 12) << "one step write per value";
    EXPECT_EQ(modelBank().patterns[0].steps[0][0].note, 72);
    EXPECT_EQ(shownPattern().steps[0][0].note, 72);
    panel().undoPatternEdit();
    EXPECT_EQ(modelBank().patterns[0].steps[0][0].note, 60);

    // A refresh sets values without notification: nothing recorded, nothing written.
    const auto settled = revision();
    select(0, 4);
    EXPECT_EQ(revision(), settled);
    EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(SequencerPanelTest, TimingOffsetIsStoredInTwosComplement)
{
    gesture(timingKnob, { -30 });
    // -30 is kept as 256 - 30 = 226 in one byte. Selecting the step again reloads the knob from
    // that byte, which must come back as -30 and not as 226.
    EXPECT_EQ(static_cast<std::uint8_t>(modelBank().patterns[0].steps[0][0].timingOffset), 226);
    select(0, 0);
    EXPECT_EQ(knob(timingKnob).getValue(), -30.0);
    gesture(timingKnob, { 30 });
    EXPECT_EQ(modelBank().patterns[0].steps[0][0].timingOffset, 30);
}

TEST_F(SequencerPanelTest, StepAndTrackSwitchesFlipOrCycleOneField)
{
    auto& p = panel();
    struct Case
    {
        juce::Button* button;
        std::function<void(SequencerBank&)> before;
        std::function<bool(const SequencerBank&)> after;
    };
    auto step = [](SequencerBank& b) -> SequencerStep& { return b.patterns[0].steps[0][0]; };
    auto track = [](SequencerBank& b) -> SequencerTrackSettings& { return b.patterns[0].tracks[0]; };
    // The rows cover wraps as well as plain flips: condition goes from 7 to 0 while its neighbour
    // slide stays 1, and direction goes from 3 to 0. A skip of 2 becomes 1, not 0.
    const Case cases[] {
        { &p.stepGateButton, [&](SequencerBank& b) { step(b).gate = 1; },
          [](const SequencerBank& b) { return b.patterns[0].steps[0][0].gate == 0; } },
        { &p.stepGateButton, [&](SequencerBank& b) { step(b).gate = 0; },
          [](const SequencerBank& b) { return b.patterns[0].steps[0][0].gate == 1; } },
        { &p.stepConditionButton, [&](SequencerBank& b) { step(b).condition = 7; step(b).slide = 1; },
          [](const SequencerBank& b) { return b.patterns[0].steps[0][0].condition == 0 && b.patterns[0].steps[0][0].slide == 1; } },
        { &p.stepSkipButton, [&](SequencerBank& b) { step(b).skip = 2; },
          [](const SequencerBank& b) { return b.patterns[0].steps[0][0].skip == 1; } },
        { &p.stepSlideButton, [&](SequencerBank& b) { step(b).slide = 1; },
          [](const SequencerBank& b) { return b.patterns[0].steps[0][0].slide == 0; } },
        { &p.trackDirectionButton, [&](SequencerBank& b) { track(b).direction = 3; },
          [](const SequencerBank& b) { return b.patterns[0].tracks[0].direction == 0; } },
        { &p.trackMuteButton, [&](SequencerBank& b) { track(b).mute = 0; },
          [](const SequencerBank& b) { return b.patterns[0].tracks[0].mute == 1; } },
        { &p.trackSoloButton, [&](SequencerBank& b) { track(b).solo = 1; },
          [](const SequencerBank& b) { return b.patterns[0].tracks[0].solo == 0; } },
        { &p.cvLinkButton, [&](SequencerBank& b) { track(b).cvLink = 1; },
          [](const SequencerBank& b) { return b.patterns[0].tracks[0].cvLink == 0; } },
    };
    std::size_t steps = 0;
    for (const auto& c : cases)
    {
        // The bank starts from the one on show, so results of earlier rows carry over, and the
        // captions checked after the loop come from the last solo and link presses. installBank
        // adds no undo entry, which is why both histories grow by one per press.
        SequencerBank bank = shown();
        c.before(bank);
        installBank(p, bank);
        // onClick runs the handler at once, without the message loop that triggerClick would need.
        c.button->onClick();
        ++steps;
        EXPECT_TRUE(c.after(shown())) << c.button->getButtonText();
        EXPECT_TRUE(c.after(modelBank())) << c.button->getButtonText();
        EXPECT_EQ(undoSteps(), steps);
        EXPECT_EQ(p.patternUndo.size(), steps);
    }
    EXPECT_EQ(p.trackSoloButton.getButtonText(), "SOLO OFF");
    EXPECT_EQ(p.cvLinkButton.getButtonText(), "CV FREE");
}

TEST(SequencerFourPulseFill, GatesFourEvenlySpacedStepsForEveryLength)
{
    // Row n - 1 holds the gates for length n. They are the multiples of a quarter of the length,
    // rounded up: length 5 gives 0, 1.25, 2.5 and 3.75, hence 0, 2, 3 and 4. Below length four
    // some pulses coincide or fall past the end, so fewer steps are gated.
    const std::vector<std::vector<int>> expected {
        { 0 },          { 0, 1 },       { 0, 1, 2 },    { 0, 1, 2, 3 }, { 0, 2, 3, 4 },  { 0, 2, 3, 5 },
        { 0, 2, 4, 6 }, { 0, 2, 4, 6 }, { 0, 3, 5, 7 }, { 0, 3, 5, 8 }, { 0, 3, 6, 9 },  { 0, 3, 6, 9 },
        { 0, 4, 7, 10 }, { 0, 4, 7, 11 }, { 0, 4, 8, 12 }, { 0, 4, 8, 12 },
    };
    for (std::size_t length = 1; length <= 16; ++length)
    {
        std::vector<int> gated;
        for (std::size_t i = 0; i < 16; ++i)
            if (fourPulseGate(i, length))
                gated.push_back(static_cast<int>(i));
        EXPECT_EQ(gated, expected[length - 1]) << "length " << length;
    }
}

TEST_F(SequencerPanelTest, FillFourAndClearChangeOnlyGates)
{
    auto& p = panel();
    SequencerBank bank = shown();
    bank.patterns[0].tracks[0].length = 5;
    // Starting with the gates on shows that the fill also clears: step 1 and the steps from 5 up
    // go off. Velocity 33 and the default notes show whether other fields were touched.
    for (auto& s : bank.patterns[0].steps[0])
        s.gate = 1, s.velocity = 33;
    installBank(p, bank);
    p.fillFourButton.onClick();
    EXPECT_EQ(gatedSteps(modelBank().patterns[0].steps[0]), (std::vector<int> { 0, 2, 3, 4 }));
    EXPECT_EQ(modelBank().patterns[0].steps[0][12].note, 72);
    EXPECT_EQ(modelBank().patterns[0].steps[0][9].velocity, 33);
    p.clearTrackButton.onClick();
    EXPECT_TRUE(gatedSteps(modelBank().patterns[0].steps[0]).empty());
    EXPECT_EQ(modelBank().patterns[0].steps[0][4].note, 64);
    EXPECT_EQ(undoSteps(), 2u);
    EXPECT_EQ(p.patternUndo.size(), 2u);
}

TEST_F(SequencerPanelTest, CopyAndPasteMoveATracksStepsAndSettings)
{
    auto& p = panel();
    p.pasteTrackButton.onClick(); // empty clipboard: nothing
    EXPECT_EQ(undoSteps(), 0u);
    p.copyTrackButton.onClick();
    EXPECT_TRUE(p.pasteTrackButton.isEnabled());
    EXPECT_EQ(undoSteps(), 0u);
    // The track is changed without a refresh; the paste has to use selectedTrack as it is at the
    // click, so the steps land on track 3.
    p.selectedTrack = 3;
    p.pasteTrackButton.onClick();
    EXPECT_EQ(gatedSteps(modelBank().patterns[0].steps[3]), (std::vector<int> { 0, 4, 8, 12 }));
    EXPECT_EQ(modelBank().patterns[0].steps[3][8].note, 67);
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_EQ(p.patternUndo.size(), 1u);
}

TEST_F(SequencerPanelTest, ShiftRotatesWithinTheTrackLength)
{
    auto& p = panel();
    // Notes 10 to 25 mark the steps, and the notes helper takes the 10 off again, so the lists
    // below read as original step positions.
    auto prepare = [&](std::uint8_t length) {
        SequencerBank bank = shown();
        bank.patterns[0].tracks[0].length = length;
        for (std::uint8_t i = 0; i < 16; ++i)
            bank.patterns[0].steps[0][i].note = static_cast<std::uint8_t>(10 + i);
        installBank(p, bank);
    };
    auto notes = [&](int count) {
        std::vector<int> list;
        for (int i = 0; i < count; ++i)
            list.push_back(modelBank().patterns[0].steps[0][static_cast<std::size_t>(i)].note - 10);
        return list;
    };
    prepare(4);
    p.shiftLaterButton.onClick();
    // With length 4 the last step of the window wraps to the front; the fifth entry, 4, shows that
    // the step after the window stays put.
    EXPECT_EQ(notes(5), (std::vector<int> { 3, 0, 1, 2, 4 }));
    prepare(4);
    p.shiftEarlierButton.onClick();
    EXPECT_EQ(notes(5), (std::vector<int> { 1, 2, 3, 0, 4 }));
    prepare(1);
    // Read after prepare, so that installing the bank is not counted. A window of one step has
    // nothing to rotate, yet the click still sends the steps and adds an undo entry.
    const auto before = revision();
    p.shiftEarlierButton.onClick();
    EXPECT_EQ(notes(3), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(revision(), before + 16) << "the 16 steps are sent again";
    EXPECT_EQ(undoSteps(), 3u);
    EXPECT_EQ(p.patternUndo.size(), 3u);
}

TEST_F(SequencerPanelTest, MutateVariesOnlyTheTrackWindowAndIsRepeatable)
{
    auto& p = panel();
    SequencerBank bank = shown();
    bank.patterns[0].tracks[0].length = 4;
    // These fields have to pass through the mutation unchanged; none is zero, so a reset to zero
    // would show.
    for (auto& s : bank.patterns[0].steps[0])
        s.gateLength = 41, s.slide = 1, s.skip = 1;
    installBank(p, bank);
    const auto original = bank.patterns[0].steps[0];
    p.mutateButton.onClick();
    const auto result = modelBank().patterns[0].steps[0];
    bool anyGate = false;
    for (std::size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(result[i].gateLength, 41);
        EXPECT_EQ(result[i].slide, 1);
        EXPECT_EQ(result[i].skip, 1);
        if (i >= 4)
        {
            // The default track gates steps 4, 8 and 12, so past the window the gates are turned
            // off while the notes are kept.
            EXPECT_EQ(result[i].gate, 0);
            EXPECT_EQ(result[i].note, original[i].note);
        }
        else
        {
            anyGate = anyGate || result[i].gate != 0;
            EXPECT_GE(result[i].note, 48);
            EXPECT_LE(result[i].note, 84);
            EXPECT_GE(result[i].timingOffset, -12);
            EXPECT_LE(result[i].timingOffset, 12);
        }
    }
    // A variation without a gate would silence the track, so this one must leave at least one in
    // the window.
    EXPECT_TRUE(anyGate);
    // The click and the free function agree for the same steps, length and ids, so the variation
    // can be worked out again from its arguments. Feeding the result back in with the same ids
    // gives something new, so repeated clicks move on.
    EXPECT_EQ(mutateTrack(original, 4, sequencerId, 0, 0), result);
    EXPECT_NE(mutateTrack(original, 16, 2, 0, 0), mutateTrack(original, 16, 3, 0, 0)) << "module id seeds the variation";
    EXPECT_NE(mutateTrack(result, 4, sequencerId, 0, 0), result) << "a second mutation differs";
    EXPECT_EQ(undoSteps(), 1u);
}

TEST(SequencerTrackStartText, CountsFromOneBothWays)
{
    // Stored positions count from 0 and shown ones from 1, so 2.5 goes to 2 and reads 3. The other
    // way, 20 becomes 19 and is held to 15, and 0 becomes -1 and is held to 0. Text without a
    // leading number also gives 0.
    EXPECT_EQ(sequencerTrackStartText(0.0), "1");
    EXPECT_EQ(sequencerTrackStartText(15.0), "16");
    EXPECT_EQ(sequencerTrackStartText(-3.0), "1");
    EXPECT_EQ(sequencerTrackStartText(2.5), "3") << "ties to even";
    for (const auto& [text, value] : std::initializer_list<std::pair<const char*, double>> {
             { "0", 0.0 }, { "abc", 0.0 }, { "20", 15.0 }, { "17", 15.0 }, { "5 steps", 4.0 } })
        EXPECT_EQ(sequencerTrackStartValue(text), value) << text;
}

TEST_F(SequencerPanelTest, RunSwitchFlipsAtHalfWithOneUndoStep)
{
    auto& p = panel();
    for (const auto& [before, after] : { std::pair { 0.5f, 0.0f }, std::pair { 0.49f, 1.0f } })
    {
        // Sets the panel's copy alone, not the model's. A value of 0.5 counts as running and 0.49
        // as stopped, and the click has to write the opposite to both places.
        p.placement.parameters[2] = before;
        p.sequencerRunButton.onClick();
        EXPECT_EQ(p.placement.parameters[2], after);
        EXPECT_EQ(processor.model.snapshot().findModule(sequencerId)->parameters[2], after);
        EXPECT_EQ(p.sequencerRunButton.getButtonText(), after >= 0.5f ? "RUNNING" : "STOPPED");
    }
    EXPECT_EQ(undoSteps(), 2u);
}

// ---- Modulation lanes ----

TEST(SequencerModulationShapes, DrawTheirValues)
{
    using G = RackCanvas::ModulePanel::ModulationGenerator;
    using Values = std::array<std::uint8_t, 16>;
    // The ramps are i * 127 / 15 with the fraction dropped, so step 1 is 8.47 and gives 8. The
    // triangle climbs by 127 / 7 over eight steps and mirrors back, so steps 7 and 8 both hold
    // 127.
    EXPECT_EQ(modulationShape(G::rampUp, 1, 0, 0), (Values { 0, 8, 16, 25, 33, 42, 50, 59, 67, 76, 84, 93, 101, 110, 118, 127 }));
    EXPECT_EQ(modulationShape(G::rampDown, 1, 0, 0), (Values { 127, 118, 110, 101, 93, 84, 76, 67, 59, 50, 42, 33, 25, 16, 8, 0 }));
    EXPECT_EQ(modulationShape(G::triangle, 1, 0, 0), (Values { 0, 18, 36, 54, 72, 90, 108, 127, 127, 108, 90, 72, 54, 36, 18, 0 }));
    // These rows pin the generator's exact output: a change to its arithmetic or seeding would
    // draw other lanes for the same arguments.
    EXPECT_EQ(modulationShape(G::random, 1, 0, 0), (Values { 118, 9, 48, 64, 12, 126, 54, 42, 57, 89, 114, 5, 44, 61, 101, 54 }));
    EXPECT_EQ(modulationShape(G::random, 1, 0, 1), (Values { 71, 121, 92, 19, 88, 117, 65, 80, 61, 64, 91, 36, 121, 36, 60, 1 }));
    // A value outside the named generators is drawn as random.
    EXPECT_EQ(modulationShape(static_cast<G>(9), 1, 0, 1), modulationShape(G::random, 1, 0, 1));
}

TEST_F(SequencerPanelTest, ShapeButtonsReplaceTheLaneAndKeepItsSettings)
{
    auto& p = panel();
    SequencerBank bank = shown();
    // The lane length does not limit the shape: 16 values are drawn, so value 15 still reaches
    // 127, and the length stays 4.
    bank.patterns[0].laneLength[0] = 4;
    installBank(p, bank);
    p.rampUpButton.onClick();
    EXPECT_EQ(modelBank().patterns[0].laneValues[0][15], 127);
    EXPECT_EQ(modelBank().patterns[0].laneLength[0], 4);
    p.randomShapeButton.onClick();
    const auto first = modelBank().patterns[0].laneValues[0];
    // The second press draws the same values again but still adds an undo entry, which makes three
    // in total. Their first value, 118, is the one pinned above for the arguments 1, 0, 0.
    p.randomShapeButton.onClick();
    EXPECT_EQ(modelBank().patterns[0].laneValues[0], first);
    EXPECT_EQ(first[0], 118);
    EXPECT_EQ(shownPattern().laneValues[0], first);
    EXPECT_EQ(undoSteps(), 3u);
    EXPECT_EQ(p.patternUndo.size(), 3u);
}

TEST_F(SequencerPanelTest, LaneSettingButtonsCycleAndWrap)
{
    auto& p = panel();
    struct Case
    {
        juce::Button* button;
        std::function<void(SequencerPattern&, std::uint8_t)> set;
        std::function<std::uint8_t(const SequencerPattern&)> get;
        std::uint8_t from, to;
        const char* caption;
    };
    auto lengthOf = [](const SequencerPattern& s) { return s.laneLength[0]; };
    auto divisionOf = [](const SequencerPattern& s) { return s.laneDivision[0]; };
    // Length and division run up to 16 and wrap to 1, not 0. Curve wraps after 2 and direction
    // after 3, while slew goes on from 2 to 3.
    const Case cases[] {
        { &p.laneLengthButton, [](SequencerPattern& s, std::uint8_t v) { s.laneLength[0] = v; }, lengthOf, 16, 1, "M LEN 1" },
        { &p.laneLengthButton, [](SequencerPattern& s, std::uint8_t v) { s.laneLength[0] = v; }, lengthOf, 15, 16, "M LEN 16" },
        { &p.laneDivisionButton, [](SequencerPattern& s, std::uint8_t v) { s.laneDivision[0] = v; }, divisionOf, 16, 1, "M DIV 1" },
        { &p.laneDivisionButton, [](SequencerPattern& s, std::uint8_t v) { s.laneDivision[0] = v; }, divisionOf, 15, 16, "M DIV 16" },
        { &p.laneCurveButton, [](SequencerPattern& s, std::uint8_t v) { s.laneCurve[0] = v; },
          [](const SequencerPattern& s) { return s.laneCurve[0]; }, 2, 0, "CURVE LIN" },
        { &p.laneDirectionButton, [](SequencerPattern& s, std::uint8_t v) { s.laneDirection[0] = v; },
          [](const SequencerPattern& s) { return s.laneDirection[0]; }, 3, 0, "M FWD" },
        { &p.laneSlewButton, [](SequencerPattern& s, std::uint8_t v) { s.laneSlew[0] = v; },
          [](const SequencerPattern& s) { return s.laneSlew[0]; }, 2, 3, "MOD SLEW" },
    };
    for (const auto& c : cases)
    {
        SequencerBank bank = shown();
        c.set(bank.patterns[0], c.from);
        installBank(p, bank);
        c.button->onClick();
        EXPECT_EQ(c.get(modelBank().patterns[0]), c.to) << c.caption;
        EXPECT_EQ(c.get(shownPattern()), c.to) << c.caption;
        EXPECT_EQ(c.button->getButtonText(), c.caption);
    }
    // Lanes count from 0 in the field and from 1 in the caption; after lane 3 comes lane 0 again.
    p.selectedLane = 3;
    p.laneSelectButton.onClick();
    EXPECT_EQ(p.selectedLane, 0u);
    EXPECT_EQ(p.laneSelectButton.getButtonText(), "MOD L1");
}

TEST_F(SequencerPanelTest, LaneCopyPasteMovesValuesAndAllSettings)
{
    auto& p = panel();
    p.lanePasteButton.onClick();
    EXPECT_EQ(undoSteps(), 0u);
    SequencerBank bank = shown();
    auto& pattern = bank.patterns[0];
    pattern.laneValues[0].fill(77);
    pattern.laneSlew[0] = 1;
    pattern.laneLength[0] = 5;
    pattern.laneDivision[0] = 3;
    pattern.laneCurve[0] = 2;
    pattern.laneDirection[0] = 1;
    installBank(p, bank);
    p.laneCopyButton.onClick();
    EXPECT_TRUE(p.lanePasteButton.isEnabled());
    p.selectedLane = 2;
    p.lanePasteButton.onClick();
    const auto model = modelBank().patterns[0];
    EXPECT_EQ(model.laneValues[2], pattern.laneValues[0]);
    // Slew, length, division, curve and direction, in this order: the paste must bring the five
    // settings along with the values, into lane 2.
    EXPECT_EQ((std::array { model.laneSlew[2], model.laneLength[2], model.laneDivision[2], model.laneCurve[2], model.laneDirection[2] }),
              (std::array<std::uint8_t, 5> { 1, 5, 3, 2, 1 }));
    EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(SequencerPanelTest, LaneValueKnobWritesOneValueInPlace)
{
    auto& p = panel();
    // The lane is set first, because select then refreshes the knobs; after that the value knob
    // stands for lane 2, step 5.
    p.selectedLane = 2;
    select(0, 5);
    const auto before = revision();
    gesture(laneValueKnob, { 91, 92, 93, 94, 95, 96, 97, 98, 99, 100 });
    EXPECT_EQ(modelBank().patterns[0].laneValues[2][5], 100);
    EXPECT_EQ(shownPattern().laneValues[2][5], 100);
    EXPECT_EQ(revision(), before + 10);
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_EQ(p.patternUndo.size(), 1u);
}

// ---- Pattern buttons, chain, scenes, recording, fill ----

TEST_F(SequencerPanelTest, PatternButtonsChooseTheActivePatternWithoutUndo)
{
    auto& p = panel();
    p.patternButtons[4].onClick();
    EXPECT_EQ(modelBank().selectedPattern, 4);
    EXPECT_EQ(shown().selectedPattern, 4);
    EXPECT_TRUE(p.patternButtons[4].getToggleState());
    EXPECT_FALSE(p.patternButtons[0].getToggleState());
    const auto before = revision();
    p.patternButtons[4].onClick();
    EXPECT_EQ(revision(), before) << "the same pattern changes nothing";
    EXPECT_EQ(undoSteps(), 0u);
    // Outside order editing, a pattern button must leave the chain position alone.
    EXPECT_EQ(p.chainEditPosition, 0u);
}

TEST_F(SequencerPanelTest, ChainOrderEditingAssignsPositionsAndWraps)
{
    auto& p = panel();
    // Length 3 makes position 2 the last one, so the assignment below wraps the position to 0.
    // This call adds no undo entry: the one counted further down is the assignment's.
    p.commitChain(3, false);
    p.chainOrderButton.onClick();
    EXPECT_EQ(p.chainOrderButton.getButtonText(), "SET C1");
    p.chainEditPosition = 2;
    p.patternButtons[6].onClick();
    EXPECT_EQ(modelBank().chainPatterns[2], 6);
    EXPECT_EQ(shown().chainPatterns[2], 6);
    EXPECT_EQ(p.chainEditPosition, 0u);
    EXPECT_EQ(modelBank().selectedPattern, 0) << "the active pattern stays";
    EXPECT_EQ(undoSteps(), 1u);

    SequencerBank bank = shown();
    // A chain length of 0 has to behave like a single position: there is nothing to advance to or
    // wrap around, so the position must still be 0 after two presses.
    bank.chainLength = 0;
    installBank(p, bank);
    p.patternButtons[1].onClick();
    p.patternButtons[2].onClick();
    EXPECT_EQ(p.chainEditPosition, 0u);
    p.chainOrderButton.onClick();
    EXPECT_EQ(p.chainOrderButton.getButtonText(), "EDIT ORDER");
}

TEST_F(SequencerPanelTest, RepeatsAndChainLengthKnobsRecordOneProjectStepPerGesture)
{
    auto& p = panel();
    // Repeats and chain length belong to the bank, not to a pattern, so a gesture adds one step to
    // the project history and none to patternUndo.
    gesture(repeatsKnob, { 2, 3, 4 });
    EXPECT_EQ(modelBank().patternRepeats[0], 4);
    EXPECT_EQ(shown().patternRepeats[0], 4);
    gesture(chainLengthKnob, { 5 });
    EXPECT_EQ(modelBank().chainLength, 5);
    EXPECT_EQ(undoSteps(), 2u);
    EXPECT_TRUE(p.patternUndo.empty());
}

TEST_F(SequencerPanelTest, ChainSwitchScenesAndRecordingCycle)
{
    auto& p = panel();
    // With a chain of 4, scene C1 follows C4 in the captions below. Switching the chain on must
    // not alter the length.
    gesture(chainLengthKnob, { 4 });
    p.chainButton.onClick();
    EXPECT_EQ(modelBank().chainEnabled, 1);
    EXPECT_EQ(modelBank().chainLength, 4);
    std::vector<juce::String> scenes;
    for (int i = 0; i < 5; ++i)
    {
        p.sceneSelectButton.onClick();
        scenes.push_back(p.sceneSelectButton.getButtonText());
    }
    EXPECT_EQ(scenes, (std::vector<juce::String> { "SCENE C2", "SCENE C3", "SCENE C4", "SCENE C1", "SCENE C2" }));

    p.selectedScene = 3;
    select(5, 0);
    // Counted from here, because the gesture above has already added to the history.
    const auto steps = undoSteps();
    p.sceneMuteButton.onClick();
    // A mute is one bit per track in the mask of its scene: track 5 gives 32.
    EXPECT_EQ(modelBank().chainMutes[3], 1u << 5);
    EXPECT_EQ(shown().chainMutes[3], 1u << 5);
    EXPECT_EQ(p.sceneMuteButton.getButtonText(), "S MUTE ON");
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_TRUE(p.patternUndo.empty());

    std::vector<juce::String> captions;
    for (int i = 0; i < 3; ++i)
    {
        // Three presses go through the two record modes and back to off, and recordTrack takes the
        // selected track, 5.
        p.recordButton.onClick();
        captions.push_back(p.recordButton.getButtonText());
    }
    EXPECT_EQ(captions, (std::vector<juce::String> { "REC OVR", "REC RPL", "REC" }));
    EXPECT_EQ(modelBank().recordEnabled, 0);
    EXPECT_EQ(modelBank().recordTrack, 5);
}

TEST_F(SequencerPanelTest, LiveFillTogglesTheTrackBitWithoutUndo)
{
    auto& p = panel();
    select(3, 0);
    p.liveFillButton.onClick();
    // Bit 3 stands for track 3, so the mask is 8. Capture becomes available while that bit is set.
    EXPECT_EQ(modelBank().fillMask, 1u << 3);
    EXPECT_TRUE(p.captureFillButton.isEnabled());
    p.liveFillButton.onClick();
    EXPECT_EQ(modelBank().fillMask, 0u);
    EXPECT_EQ(shown().fillMask, 0u);
    EXPECT_EQ(undoSteps(), 0u);
}

TEST_F(SequencerPanelTest, CaptureFillMergesFourPulsesAndTurnsTheFillOff)
{
    auto& p = panel();
    SequencerBank bank = shown();
    for (auto& s : bank.patterns[0].steps[2])
        s.gate = 0;
    bank.patterns[0].steps[2][1].gate = 1;
    installBank(p, bank);
    select(2, 0);
    // Calling onClick gets past a disabled button, so the handler itself has to check the fill
    // bit.
    p.captureFillButton.onClick(); // fill off: nothing
    EXPECT_EQ(undoSteps(), 0u);
    p.liveFillButton.onClick();
    p.captureFillButton.onClick();
    // Step 1 survives, so the capture adds its pulses to the existing gates, where fillFourButton
    // would have cleared that step. The new gates and the cleared fill bit share one undo entry.
    EXPECT_EQ(gatedSteps(modelBank().patterns[0].steps[2]), (std::vector<int> { 0, 1, 4, 8, 12 }));
    EXPECT_EQ(modelBank().fillMask, 0u);
    EXPECT_FALSE(p.captureFillButton.isEnabled());
    EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(SequencerPanelTest, PatternClipboardReplacesTheActivePattern)
{
    auto& p = panel();
    p.copyPatternButton.onClick();
    EXPECT_TRUE(p.pastePatternButton.isEnabled());
    p.patternButtons[3].onClick();
    p.pastePatternButton.onClick();
    EXPECT_EQ(modelBank().patterns[3], modelBank().patterns[0]);
    EXPECT_EQ(shown().patterns[3], shown().patterns[0]);
    EXPECT_EQ(undoSteps(), 1u);
    // The entry remembers pattern 3, so an undo can find the pattern it belongs to even if another
    // one is selected by then.
    EXPECT_EQ(p.patternUndo.back().pattern, 3);
}
