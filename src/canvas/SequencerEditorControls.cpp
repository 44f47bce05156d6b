// MATRIX SEQUENCER editor: the selected step's and selected track's knobs and switches, the
// whole-track FILL 4, CLEAR and COPY, and the RUN switch. Each knob gesture records one undo
// step at its start; each button click records its own.
#include "canvas/SequencerEditor.h"

#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva::sequencerEditor
{
namespace
{
// Hands back a copy, so a caller can edit it freely; nothing changes until the copy goes through
// commitSelectedTrack. The track index wraps at 16, which keeps it inside the pattern.
SequencerTrackSettings selectedTrackSettings(const Panel& panel)
{
    const SequencerBank& bank = bankOf(panel);
    return bank.patterns[activeIndex(bank)].tracks[panel.selectedTrack % 16];
}

// Track length for whole-track actions: 0 counts as 1, above 16 as 16; 16 without a bank.
std::size_t wholeTrackLength(const Panel& panel)
{
    if (panel.placement.sequencer == nullptr)
        return 16;
    const auto length = selectedTrackSettings(panel).length;
    return length == 0 ? 1 : std::min<std::size_t>(length, 16);
}

// The handler reads the selected step anew at each change, lets set write one field and commits
// the whole step. The knob therefore follows the selection without being bound again, and the
// step's other fields keep their values. No undo is recorded here, because a drag fires many
// changes; the drag start does that.
void bindStepKnob(Panel& panel, Knob slot, void (*set)(SequencerStep&, std::uint8_t))
{
    auto* knob = panel.sequencerKnobs[slot].get();
    // Captures the slider's raw pointer, so the handler belongs to this slider object. A slider
    // built later in the same slot has to be bound again.
    knob->onValueChange = [&panel, knob, set] {
        SequencerStep step = panel.selectedStep();
        set(step, knobByte(knob->getValue()));
        panel.commitSelectedStep(step);
    };
}

// Track counterpart of bindStepKnob: the settings are read at the time of the change, one field is
// replaced and the whole set is committed.
void bindTrackKnob(Panel& panel, Knob slot, void (*set)(SequencerTrackSettings&, std::uint8_t))
{
    auto* knob = panel.sequencerKnobs[slot].get();
    knob->onValueChange = [&panel, knob, set] {
        SequencerTrackSettings settings = selectedTrackSettings(panel);
        set(settings, knobByte(knob->getValue()));
        panel.commitSelectedTrack(settings);
    };
}

void bindStepButton(Panel& panel, juce::Button& button, void (*change)(SequencerStep&))
{
    button.onClick = [&panel, change] {
        // Has to come before the commit, so that what is remembered is the pattern as it stood
        // before the click.
        panel.rememberActivePatternForUndo();
        SequencerStep step = panel.selectedStep();
        change(step);
        panel.commitSelectedStep(step);
        // Captions and lit states are derived from the bank, so the refresh follows the commit and
        // shows the value just stored.
        panel.updateSequencerEditors();
    };
}

void bindTrackButton(Panel& panel, juce::Button& button, void (*change)(SequencerTrackSettings&))
{
    button.onClick = [&panel, change] {
        panel.rememberActivePatternForUndo();
        SequencerTrackSettings settings = selectedTrackSettings(panel);
        change(settings);
        panel.commitSelectedTrack(settings);
        panel.updateSequencerEditors();
    };
}

// Only bit 0 counts, and the result is 0 or 1 whatever the input: 0 gives 1, 1 gives 0, 2 gives 1
// and 3 gives 0.
std::uint8_t flipped(std::uint8_t byte) { return static_cast<std::uint8_t>((byte & 1u) ^ 1u); }
} // namespace

// Spreads up to four gates over the track length. With length 16, i * 4 % 16 is below 4 for steps
// 0, 4, 8 and 12. With length 6 the remainders are 0, 4, 2, 0, 4, 2, so steps 0, 2, 3 and 5 are
// on. At length 4 or less, each step inside the length is on.
bool fourPulseGate(std::size_t i, std::size_t length)
{
    const std::size_t k = std::min<std::size_t>(length, 4);
    // The range test stands first: it keeps steps past the end off and stops a length of 0 from
    // reaching the modulo.
    return i < length && (i * k) % length < 4;
}

// The knobs must already exist, since their slots are dereferenced here.
void wireStepAndTrackControls(Panel& panel)
{
    bindStepKnob(panel, pitchKnob, [](SequencerStep& s, std::uint8_t v) { s.note = v; });
    bindStepKnob(panel, gateKnob, [](SequencerStep& s, std::uint8_t v) { s.gateLength = v; });
    bindTrackKnob(panel, lengthKnob, [](SequencerTrackSettings& t, std::uint8_t v) { t.length = v; });
    bindTrackKnob(panel, startKnob, [](SequencerTrackSettings& t, std::uint8_t v) { t.start = v; });
    bindStepKnob(panel, velocityKnob, [](SequencerStep& s, std::uint8_t v) { s.velocity = v; });
    bindStepKnob(panel, probabilityKnob, [](SequencerStep& s, std::uint8_t v) { s.probability = v; });
    bindStepKnob(panel, ratchetKnob, [](SequencerStep& s, std::uint8_t v) { s.ratchet = v; });
    bindTrackKnob(panel, divisionKnob, [](SequencerTrackSettings& t, std::uint8_t v) { t.division = v; });
    // The cast reads the byte as a signed number, so 211 becomes -45.
    bindStepKnob(panel, timingKnob, [](SequencerStep& s, std::uint8_t v) { s.timingOffset = static_cast<std::int8_t>(v); });
    // The lane value knob's change handler lives with the lanes; every gesture on these ten knobs
    // records one pattern-undo entry at its start.
    for (std::size_t k = pitchKnob; k <= laneValueKnob; ++k)
        panel.sequencerKnobs[k]->onDragStart = [&panel] { panel.rememberActivePatternForUndo(); };

    bindStepButton(panel, panel.stepGateButton, [](SequencerStep& s) { s.gate = flipped(s.gate); });
    bindStepButton(panel, panel.stepSlideButton, [](SequencerStep& s) { s.slide = flipped(s.slide); });
    bindStepButton(panel, panel.stepSkipButton, [](SequencerStep& s) { s.skip = flipped(s.skip); });
    // Steps through conditions 0 to 7 and wraps from 7 back to 0, matching the eight condition
    // names in the refresh.
    bindStepButton(panel, panel.stepConditionButton,
                   [](SequencerStep& s) { s.condition = static_cast<std::uint8_t>((s.condition + 1) % 8); });
    bindTrackButton(panel, panel.trackMuteButton, [](SequencerTrackSettings& t) { t.mute = flipped(t.mute); });
    bindTrackButton(panel, panel.trackSoloButton, [](SequencerTrackSettings& t) { t.solo = flipped(t.solo); });
    bindTrackButton(panel, panel.trackDirectionButton,
                    [](SequencerTrackSettings& t) { t.direction = static_cast<std::uint8_t>((t.direction + 1) % 4); });
    bindTrackButton(panel, panel.cvLinkButton, [](SequencerTrackSettings& t) { t.cvLink = flipped(t.cvLink); });

    panel.fillFourButton.onClick = [&panel] {
        panel.rememberActivePatternForUndo();
        auto steps = selectedTrackSteps(panel);
        const std::size_t length = wholeTrackLength(panel);
        // Visits all sixteen steps, not just the track length, so gates beyond the length are
        // cleared too. Pitch, velocity and the other step fields stay.
        for (std::size_t i = 0; i < steps.size(); ++i)
            steps[i].gate = fourPulseGate(i, length) ? 1 : 0;
        panel.commitSelectedTrackSteps(steps);
    };
    panel.clearTrackButton.onClick = [&panel] {
        panel.rememberActivePatternForUndo();
        auto steps = selectedTrackSteps(panel);
        for (auto& s : steps)
            s.gate = 0;
        panel.commitSelectedTrackSteps(steps);
    };
    // The clip holds steps and settings by value, so later edits to the track don't alter it. The
    // pattern is untouched, hence no undo entry.
    panel.copyTrackButton.onClick = [&panel] {
        panel.trackClipboard = Panel::TrackClip { selectedTrackSteps(panel), selectedTrackSettings(panel) };
        panel.pasteTrackButton.setEnabled(true);
    };

    panel.sequencerRunButton.onClick = [&panel] {
        // RUN is a module parameter and not pattern data, so the project history is used, before
        // the value changes.
        recordProjectStep(panel.processor);
        const float value = panel.placement.parameters[2] < 0.5f ? 1.0f : 0.0f;
        // The panel's own copy is set along with the processor's, because the refresh below reads
        // the RUN state from placement.
        panel.placement.parameters[2] = value;
        panel.processor.setModuleParameter(panel.placement.id, 2, value);
        panel.updateSequencerEditors();
        panel.repaint();
    };
}

} // namespace kelto::morva::sequencerEditor
