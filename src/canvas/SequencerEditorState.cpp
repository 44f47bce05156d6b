// MATRIX SEQUENCER editor: building its knobs and buttons, and the refresh that derives every
// value, caption, toggle state and the CAP FILL enablement from the panel's bank copy.
#include "canvas/SequencerEditor.h"

#include "canvas/RackKnob.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva
{
namespace sequencerEditor
{

// Gives callers a bank even when the panel has none, so they need no null check. The reference may
// point into the panel's current bank: don't hold it across installBank, which can release that
// bank.
const SequencerBank& bankOf(const Panel& panel)
{
    // Built once on first use and shared by all panels without a bank. It is const, so edits have
    // to go through a copy.
    static const SequencerBank defaultBank = makeDefaultSequencerBank();
    return panel.placement.sequencer != nullptr ? *panel.placement.sequencer : defaultBank;
}

// The way to start an edit: change the copy, then pass it to installBank.
SequencerBank copyBank(const Panel& panel) { return bankOf(panel); }

// Returns the sixteen steps by value, for whole-track edits and the track clipboard. The track
// index wraps at 16.
std::array<SequencerStep, 16> selectedTrackSteps(const Panel& panel)
{
    const SequencerBank& bank = bankOf(panel);
    return bank.patterns[activeIndex(bank)].steps[panel.selectedTrack % 16];
}

// Puts a fresh immutable bank in place instead of writing into the current one, so whoever else
// holds the former pointer keeps reading unchanged data. The copy is complete before the pointer
// is replaced, so passing a reference to the current bank works too.
void installBank(Panel& panel, const SequencerBank& bank)
{
    panel.placement.sequencer = std::make_shared<const SequencerBank>(bank);
}

// Snapshots the project as it is at the time of the call, so callers run it before they change a
// parameter.
void recordProjectStep(MorvaProcessor& processor)
{
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
}

} // namespace sequencerEditor

using namespace sequencerEditor;

namespace
{
// Creates one editor knob in its slot (a knob already there is destroyed first).
void makeSequencerKnob(Panel& panel, std::unique_ptr<juce::Slider>& knob, double minimum, double maximum,
                       const juce::String& tooltip)
{
    // Detaches the former knob while it still exists; the assignment below then destroys it, along
    // with any handlers attached to it.
    if (knob != nullptr)
        panel.removeChildComponent(knob.get());
    knob = std::make_unique<RackKnob>();
    knob->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 70, 17);
    // The interval of 1 restricts the knob to whole numbers, which suits the integer fields behind
    // it.
    knob->setRange(minimum, maximum, 1.0);
    knob->setNumDecimalPlacesToDisplay(0);
    knob->setTooltip(tooltip);
    knob->setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xFFE9DFCBu));
    knob->setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    knob->setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    // A z-order of -1 puts the knob in front of the panel's other children.
    panel.addAndMakeVisible(knob.get(), -1);
}

// Range and tooltip of one knob; both ends of the range can be selected.
struct KnobRow
{
    double minimum;
    double maximum;
    const char* tooltip;
};

// Rows are matched to knobs by index, so their order must equal that of the knob slots and of the
// values array in updateSequencerEditors. A moved row would give a knob another field's range and
// tooltip.
constexpr KnobRow knobTable[12] {
    { 0, 127, "SELECTED STEP PITCH" },
    { 1, 100, "SELECTED STEP GATE" },
    { 1, 16, "SELECTED TRACK LENGTH" },
    { 0, 15, "SELECTED TRACK START" },
    { 0, 127, "SELECTED STEP VELOCITY" },
    { 0, 100, "SELECTED STEP PROBABILITY" },
    { 1, 8, "SELECTED STEP RATCHET" },
    { 1, 16, "SELECTED TRACK DIVISION" },
    { -45, 45, "SELECTED STEP TIMING OFFSET" },
    { 0, 127, "SELECTED MODULATION LANE VALUE" },
    { 1, 16, "SELECTED PATTERN REPEATS" },
    { 1, 8, "PATTERN CHAIN LENGTH" },
};

void setCaption(juce::Button& button, const juce::String& caption)
{
    if (button.getButtonText() != caption)
        button.setButtonText(caption);
}

// Sets caption and lit state together. The notification is suppressed, as this reflects the bank
// and must not act like a user's click.
void show(juce::Button& button, const juce::String& caption, bool on)
{
    setCaption(button, caption);
    button.setToggleState(on, juce::dontSendNotification);
}

// Tests one bit of a mask: for value 5, bits 0 and 2 are set and bit 1 is not. An index of 32 or
// more gives false, since shifting a 32-bit value that far is undefined.
bool bit(unsigned value, std::size_t index) { return index < 32 && ((value >> index) & 1u) != 0; }

} // namespace

// Turns the stored start, 0 to 15, into text that counts from 1: 0 gives "1" and 4 gives "5".
// Negative values show as "1" and values above 15 as "16".
juce::String sequencerTrackStartText(double value)
{
    const double r = std::nearbyint(value);
    if (r < 0.0)
        return "1";
    return juce::String(static_cast<int>(std::min(r, 15.0)) + 1);
}

// Inverse of sequencerTrackStartText: "5" gives 4. Text without a leading number parses as 0 and
// is clamped to 1, so it gives 0, the first step; "99" gives 15.
double sequencerTrackStartValue(const juce::String& text)
{
    // Parsing to 64 bits lets an entry such as 3000000000, too large for an int, still clamp to
    // 16.
    const auto n = std::clamp<juce::int64>(text.getLargeIntValue(), 1, 16);
    return static_cast<double>(n - 1);
}

// Builds and wires the editor in a fixed order: knobs first, then the handlers that attach to
// them, then a refresh that fills in the values. Running it again replaces the knobs and wires the
// replacements.
void RackCanvas::ModulePanel::setUpSequencerEditor()
{
    for (std::size_t i = 0; i < patternButtons.size(); ++i)
    {
        auto& b = patternButtons[i];
        b.setButtonText("P" + juce::String(static_cast<int>(i) + 1));
        b.setTooltip("Select sequencer pattern " + juce::String(static_cast<int>(i) + 1));
        // The lit button is meant to show the active pattern, which updateSequencerEditors
        // decides, so a click must not flip the state by itself.
        b.setClickingTogglesState(false);
        addAndMakeVisible(b);
    }
    wirePatternButtons(*this);

    // knobTable has twelve rows and is indexed by slot, so a further knob slot needs a row here
    // and a value in the refresh.
    for (std::size_t k = 0; k < sequencerKnobs.size(); ++k)
        makeSequencerKnob(*this, sequencerKnobs[k], knobTable[k].minimum, knobTable[k].maximum, knobTable[k].tooltip);

    // START is a transparent strip over the face's window display; its text counts from 1.
    auto& start = *sequencerKnobs[startKnob];
    // Overrides the rotary style and text box that makeSequencerKnob gave this slot, so it has to
    // follow the loop above.
    start.setSliderStyle(juce::Slider::LinearHorizontal);
    start.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    start.setColour(juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    start.setColour(juce::Slider::trackColourId, juce::Colours::transparentBlack);
    start.setColour(juce::Slider::thumbColourId, juce::Colours::transparentBlack);
    // Only the text is shifted by one; the slider's value stays 0 to 15, as stored in the track
    // settings.
    start.textFromValueFunction = [](double v) { return sequencerTrackStartText(v); };
    start.valueFromTextFunction = [](const juce::String& t) { return sequencerTrackStartValue(t); };

    const std::pair<juce::Button*, std::uint32_t> onColours[] {
        { &recordButton, 0xFF6B3432 },       { &trackMuteButton, 0xFF6B3432 },      { &sceneMuteButton, 0xFF6B3432 },
        { &chainButton, 0xFF67512C },        { &liveFillButton, 0xFF67512C },       { &stepConditionButton, 0xFF67512C },
        { &laneLengthButton, 0xFF67512C },   { &laneDivisionButton, 0xFF67512C },   { &trackSoloButton, 0xFF31546B },
        { &trackDirectionButton, 0xFF31546B }, { &laneCurveButton, 0xFF31546B },    { &laneDirectionButton, 0xFF31546B },
        { &stepSkipButton, 0xFF7A3F35 },     { &stepGateButton, 0xFF2D6847 },
    };
    // This colour appears while a button's toggle state is on, which the refresh sets through
    // show. Buttons not in the table keep the look and feel's colour.
    for (const auto& [button, colour] : onColours)
        button->setColour(juce::TextButton::buttonOnColourId, juce::Colour(colour));

    // The lit state mirrors module parameter 2, so a click leaves it to the handler and the
    // refresh.
    sequencerRunButton.setClickingTogglesState(false);

    const std::pair<juce::Button*, const char*> tooltips[] {
        { &recordButton, "Cycle live MIDI recording: off, overdub, replace" },
        { &chainButton, "Play the first N pattern slots as a repeating chain" },
        { &chainOrderButton, "Edit each chain position with the P1-P8 buttons" },
        { &copyPatternButton, "Copy the complete selected 16-track pattern" },
        { &pastePatternButton, "Replace the selected pattern from the pattern clipboard" },
        { &mutateButton, "Deterministically mutate the selected track" },
        { &patternUndoButton, "Undo the last pattern edit in the pattern where it was made" },
        { &shiftEarlierButton, "Rotate the selected track one step earlier" },
        { &shiftLaterButton, "Rotate the selected track one step later" },
        { &laneSelectButton, "Select modulation lane 1-4 for the current step" },
        { &laneSlewButton, "Toggle stepped or slewed output for the selected modulation lane" },
        { &laneLengthButton, "Cycle the selected modulation lane length from 1 to 16 steps" },
        { &laneDivisionButton, "Cycle the selected modulation lane clock division from 1 to 16" },
        { &sceneSelectButton, "Select the chain position whose track mute scene is edited" },
        { &sceneMuteButton, "Toggle the selected track in the current chain mute scene" },
        { &laneCurveButton, "Cycle the selected modulation lane interpolation curve" },
        { &laneDirectionButton, "Cycle the selected modulation lane playback direction" },
        { &laneCopyButton, "Copy every value and setting from the selected modulation lane" },
        { &lanePasteButton, "Paste the copied values and settings into the selected modulation lane" },
        { &liveFillButton, "Toggle a non-destructive four-pulse performance fill on the selected track" },
        { &captureFillButton, "Merge the live performance fill into the selected pattern and turn it off" },
        { &rampUpButton, "Draw a rising 0-127 ramp into the selected modulation lane" },
        { &rampDownButton, "Draw a falling 127-0 ramp into the selected modulation lane" },
        { &triangleButton, "Draw a bipolar-style triangle shape into the selected modulation lane" },
        { &randomShapeButton, "Draw a repeatable random shape into the selected modulation lane" },
        { &fillFourButton, "Fill the selected track with four evenly spaced gates" },
        { &clearTrackButton, "Clear all gates on the selected track" },
        { &copyTrackButton, "Copy the selected track" },
        { &pasteTrackButton, "Paste the copied track into the selected track" },
        { &stepGateButton, "Toggle the selected step gate (same result as double-clicking its matrix cell)" },
        { &stepSkipButton, "Remove the selected step from the track timeline" },
        { &cvLinkButton, "Link pitch CV changes to active gate steps on the selected track" },
        { &stepConditionButton, "Cycle the selected step loop condition" },
    };
    for (const auto& [button, tip] : tooltips)
        button->setTooltip(tip);

    // These calls must follow the knob loop: step, track and lane wiring dereference the knob
    // slots, and the handlers live on the slider objects just created.
    wireStepAndTrackControls(*this);
    wireLaneControls(*this);
    wireArrangeButtons(*this);
    wireChainAndFill(*this);

    // There is nothing to paste or undo yet. The track and lane copy handlers enable their paste
    // buttons once a clip exists.
    for (auto* b : { &pastePatternButton, &patternUndoButton, &lanePasteButton, &pasteTrackButton })
        b->setEnabled(false);

    addAndMakeVisible(sequencerRunButton);
    for (auto* b : { &recordButton, &chainButton, &chainOrderButton, &fillFourButton, &clearTrackButton, &copyTrackButton,
                     &pasteTrackButton, &liveFillButton, &captureFillButton, &stepGateButton, &stepSlideButton,
                     &stepSkipButton, &trackMuteButton, &trackSoloButton, &trackDirectionButton, &cvLinkButton,
                     &stepConditionButton, &copyPatternButton, &pastePatternButton, &mutateButton, &patternUndoButton,
                     &shiftEarlierButton, &shiftLaterButton, &laneSelectButton, &laneSlewButton, &laneLengthButton,
                     &laneDivisionButton, &sceneSelectButton, &sceneMuteButton, &laneCurveButton, &laneDirectionButton,
                     &laneCopyButton, &lanePasteButton, &rampUpButton, &rampDownButton, &triangleButton,
                     &randomShapeButton })
        addAndMakeVisible(*b);

    // Comes last, when knobs and buttons are all in place, so the editor opens with the bank's
    // values instead of slider defaults.
    updateSequencerEditors();
}

// Carries data one way, from the panel's bank copy to the controls, and sends no notifications.
// Handlers can therefore call it after an edit without setting off another edit. The bank isn't
// written, but selectedScene may be brought back into range.
void RackCanvas::ModulePanel::updateSequencerEditors()
{
    // Does nothing for other module types or before setUpSequencerEditor has built the knobs.
    if (static_cast<int>(placement.type) != matrixSequencerType || sequencerKnobs[pitchKnob] == nullptr)
        return;

    // Indexed by the stored byte, so the order is part of the data's meaning. The button handlers
    // wrap at the same sizes: four directions, eight conditions, three curves.
    static constexpr const char* directionNames[] { "FWD", "REV", "PEND", "RAND" };
    static constexpr const char* conditionNames[] { "ALWAYS", "FIRST", "1:2", "2:2", "1:4", "2:4", "3:4", "4:4" };
    static constexpr const char* modulationCurveNames[] { "CURVE LIN", "CURVE EXP", "CURVE S" };
    static constexpr const char* modulationDirectionNames[] { "M FWD", "M REV", "M PEND", "M RAND" };

    const SequencerBank& B = bankOf(*this);
    const std::size_t p = activeIndex(B);
    const SequencerPattern& P = B.patterns[p];
    // The selection is clamped for reading so that an out-of-range index can't run past the
    // pattern arrays; the members themselves stay as they are.
    const std::size_t track = std::min<std::size_t>(selectedTrack, 15);
    const std::size_t stepIndex = std::min<std::size_t>(selectedStepIndex, 15);
    const std::size_t lane = std::min<std::size_t>(selectedLane, 3);
    const SequencerStep& S = P.steps[track][stepIndex];
    const SequencerTrackSettings& T = P.tracks[track];

    // Same order as the knob slots and knobTable. The lane value uses the step index directly,
    // whatever the lane's own length is.
    const double values[12] { static_cast<double>(S.note),        static_cast<double>(S.gateLength),
                              static_cast<double>(T.length),      static_cast<double>(T.start),
                              static_cast<double>(S.velocity),    static_cast<double>(S.probability),
                              static_cast<double>(S.ratchet),     static_cast<double>(T.division),
                              static_cast<double>(S.timingOffset), static_cast<double>(P.laneValues[lane][stepIndex]),
                              static_cast<double>(B.patternRepeats[p]), static_cast<double>(B.chainLength) };
    // Without the suppressed notification, setValue would fire onValueChange and commit the
    // displayed value as an edit. The slider limits what it shows to its range, so a stored track
    // length of 0 appears as 1 while the bank keeps 0.
    for (std::size_t k = 0; k < sequencerKnobs.size(); ++k)
        if (sequencerKnobs[k] != nullptr)
            sequencerKnobs[k]->setValue(values[k], juce::dontSendNotification);

    // Treats a chain length of 0 as 1 and anything above 8 as 8, which also keeps the modulo below
    // from dividing by zero.
    const std::size_t n = B.chainLength == 0 ? 1 : std::min<std::size_t>(B.chainLength, 8);
    // Shortening the chain can leave the selected scene past its end; this wraps it back, so scene
    // index 5 in a chain of 4 becomes 1.
    selectedScene %= n;

    const bool running = placement.parameters[2] >= 0.5f;
    show(sequencerRunButton, running ? "RUNNING" : "STOPPED", running);
    show(stepGateButton, bit(S.gate, 0) ? "GATE ON" : "GATE OFF", bit(S.gate, 0));
    show(stepSlideButton, "SLIDE", bit(S.slide, 0));
    show(stepSkipButton, "SKIP", bit(S.skip, 0));
    show(trackMuteButton, bit(T.mute, 0) ? "MUTE ON" : "MUTE OFF", bit(T.mute, 0));
    show(trackSoloButton, bit(T.solo, 0) ? "SOLO ON" : "SOLO OFF", bit(T.solo, 0));
    // The name lookup is clamped to the table's last entry, so an unexpected byte such as 9 shows
    // as RAND. The button is lit for any direction other than 0.
    show(trackDirectionButton, directionNames[std::min<int>(T.direction, 3)], T.direction != 0);
    show(cvLinkButton, bit(T.cvLink, 0) ? "CV LINK" : "CV FREE", bit(T.cvLink, 0));
    show(stepConditionButton, conditionNames[std::min<int>(S.condition, 7)], S.condition != 0);
    setCaption(laneSelectButton, "MOD L" + juce::String(static_cast<int>(selectedLane) + 1));
    show(laneSlewButton, P.laneSlew[lane] != 0 ? "MOD SLEW" : "MOD STEP", P.laneSlew[lane] != 0);
    // Lit marks a departure from the plain setting: a length other than 16, or on the next button
    // a division other than 1.
    show(laneLengthButton, "M LEN " + juce::String(P.laneLength[lane]), P.laneLength[lane] != 16);
    show(laneDivisionButton, "M DIV " + juce::String(P.laneDivision[lane]), P.laneDivision[lane] != 1);
    show(laneCurveButton, modulationCurveNames[std::min<int>(P.laneCurve[lane], 2)], P.laneCurve[lane] != 0);
    show(laneDirectionButton, modulationDirectionNames[std::min<int>(P.laneDirection[lane], 3)],
         P.laneDirection[lane] != 0);
    setCaption(sceneSelectButton, "SCENE C" + juce::String(static_cast<int>(selectedScene) + 1));
    // Each chain position has a mute mask with one bit per track: track index 3 is muted when bit
    // 3, worth 8, is set.
    const bool sceneMuted = bit(B.chainMutes[std::min<std::size_t>(selectedScene, 7)], selectedTrack);
    show(sceneMuteButton, sceneMuted ? "S MUTE ON" : "S MUTE OFF", sceneMuted);
    // The live fill is also a mask with one bit per track, so the caption follows the selected
    // track.
    const bool fill = bit(B.fillMask, selectedTrack);
    show(liveFillButton, fill ? "FILL ON" : "LIVE FILL", fill);
    show(chainButton, B.chainEnabled != 0 ? "CHAIN ON" : "CHAIN OFF", bit(B.chainEnabled, 0));
    // In edit mode the caption names the chain position being set, counted from 1: position 0
    // reads SET C1.
    show(chainOrderButton,
         chainEditMode ? "SET C" + juce::String(static_cast<int>(chainEditPosition) + 1) : juce::String("EDIT ORDER"),
         chainEditMode);
    // Only the exact value 1 counts as armed, the same test the face press uses. The replace flag
    // affects the caption just while armed.
    const bool armed = B.recordEnabled == 1;
    show(recordButton, armed ? (B.recordReplace != 0 ? "REC RPL" : "REC OVR") : "REC", armed);
    for (std::size_t i = 0; i < patternButtons.size(); ++i)
        patternButtons[i].setToggleState(i == p, juce::dontSendNotification);

    // Capture is offered only while the selected track has a live fill, so changing track can
    // switch the button on or off.
    captureFillButton.setEnabled(fill);
}

// Returns a copy for the read, change and commit pattern used by the knobs, buttons and face
// input. Both indices are clamped to 15 to stay within the arrays.
SequencerStep RackCanvas::ModulePanel::selectedStep() const
{
    const SequencerBank& bank = bankOf(*this);
    return bank.patterns[activeIndex(bank)].steps[std::min<std::size_t>(selectedTrack, 15)]
                                                [std::min<std::size_t>(selectedStepIndex, 15)];
}

} // namespace kelto::morva
