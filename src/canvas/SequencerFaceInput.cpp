// MATRIX SEQUENCER face input: presses on the SOURCE switch and the step matrix, hover over
// matrix cells, and the step keys (arrows move the selection, Return toggles the gate).
#include "canvas/SequencerEditor.h"

#include "plugin/MorvaProcessor.h"

namespace kelto::morva
{
namespace
{
using sequencerEditor::matrixSequencerType;

// Matrix cell index (track * 16 + step) under a point, or -1.
int cellAt(juce::Point<float> p)
{
    // Cells are 15 by 15 with the first at x 30, y 67. The lower edge belongs to a cell and the
    // upper edge to the next, so no point falls in two. Point (50, 100) lies in column 1 (45 to
    // 60) and row 2 (97 to 112), giving 2 * 16 + 1 = 33.
    int column = -1;
    for (int s = 0; s < 16 && column < 0; ++s)
        if (p.x >= 30.0f + 15.0f * static_cast<float>(s) && p.x < 45.0f + 15.0f * static_cast<float>(s))
            column = s;
    int row = -1;
    for (int t = 0; t < 16 && row < 0; ++t)
        if (p.y >= 67.0f + 15.0f * static_cast<float>(t) && p.y < 82.0f + 15.0f * static_cast<float>(t))
            row = t;
    return column >= 0 && row >= 0 ? row * 16 + column : -1;
}

// Pads with a zero on the left: 7 gives "07" and 12 stays "12".
juce::String twoDigits(int n) { return juce::String(n).paddedLeft('0', 2); }

juce::String catalogDescription(const RackCanvas::ModulePanel& panel)
{
    // The length is passed explicitly, so the text needs no terminating zero. The panel's spec
    // must be set.
    return juce::String::fromUTF8(panel.spec->description.data(), static_cast<int>(panel.spec->description.size()));
}

// Looks at bit 0 only and returns a plain 0 or 1, so 3 gives 0 and 2 gives 1.
std::uint8_t toggledGate(std::uint8_t gate) { return (gate & 1u) != 0 ? 0 : 1; }
} // namespace

// Returns true when the press was used by the SOURCE switch or a cell, and false for other modules
// or the rest of the face.
bool RackCanvas::ModulePanel::handleSequencerFacePress(const juce::MouseEvent& event)
{
    if (static_cast<int>(placement.type) != matrixSequencerType)
        return false;
    // Keyboard focus lets the arrow and Return keys reach this panel after a press, even one that
    // hits no control.
    grabKeyboardFocus();
    const auto p = event.position;

    if (p.x >= 16.0f && p.x < 126.0f && p.y >= 33.0f && p.y < 61.0f)
    {
        // Taken before the parameter changes, so the snapshot holds the former SOURCE setting.
        sequencerEditor::recordProjectStep(processor);
        const float value = placement.parameters[0] >= 0.5f ? 0.0f : 1.0f;
        placement.parameters[0] = value;
        processor.setModuleParameter(placement.id, 0, value);
        repaint();
        return true;
    }

    const int cell = cellAt(p);
    if (cell < 0)
        return false;
    // Splits the index again: cell 33 is track 2, step 1, both counted from 0.
    selectedTrack = static_cast<std::size_t>(cell / 16);
    selectedStepIndex = static_cast<std::size_t>(cell % 16);
    // While recording is armed, commitRecording is called after the selection has moved, with the
    // replace mode unchanged.
    if (placement.sequencer != nullptr && placement.sequencer->recordEnabled == 1)
        commitRecording(true, placement.sequencer->recordReplace != 0);
    // A double-click arrives as two presses: the first, with count 1, selects the cell, and the
    // second, with count 2, goes on to toggle its gate.
    if (event.getNumberOfClicks() < 2)
    {
        updateSequencerEditors();
        repaint();
        return true;
    }
    rememberActivePatternForUndo();
    SequencerStep step = selectedStep();
    step.gate = toggledGate(step.gate);
    commitSelectedStep(step);
    updateSequencerEditors();
    repaint();
    return true;
}

void RackCanvas::ModulePanel::handleSequencerFaceMove(const juce::MouseEvent& event)
{
    if (static_cast<int>(placement.type) != matrixSequencerType)
        return;
    const int cell = cellAt(event.position);
    if (cell >= 0)
    {
        // Tooltip and repaint are renewed only when the pointer enters a different cell, not for
        // each movement within one.
        if (cell != hoveredCell)
        {
            hoveredCell = cell;
            setTooltip("Track " + twoDigits(cell / 16 + 1) + ", step " + twoDigits(cell % 16 + 1)
                       + " | click: select, double-click: toggle");
            repaint();
        }
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
        return;
    }
    // -1 means no cell is hovered, so the module's description is restored once on leaving the
    // matrix.
    if (hoveredCell != -1)
    {
        hoveredCell = -1;
        setTooltip(catalogDescription(*this));
        repaint();
    }
    setMouseCursor(event.position.y < 48.0f ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

// Returns true for a key it used; other keys give false and change nothing.
bool RackCanvas::ModulePanel::handleSequencerFaceKey(const juce::KeyPress& key)
{
    if (static_cast<int>(placement.type) != matrixSequencerType)
        return false;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::returnKey)
    {
        rememberActivePatternForUndo();
        SequencerStep step = selectedStep();
        step.gate = toggledGate(step.gate);
        commitSelectedStep(step);
        updateSequencerEditors();
        return true;
    }
    // Adding 15 modulo 16 steps back by one without an unsigned index dropping below zero: 5 gives
    // 4 and 0 wraps to 15.
    if (code == juce::KeyPress::upKey)
        selectedTrack = (selectedTrack + 15) % 16;
    else if (code == juce::KeyPress::downKey)
        selectedTrack = (selectedTrack + 1) % 16;
    else if (code == juce::KeyPress::leftKey)
        selectedStepIndex = (selectedStepIndex + 15) % 16;
    else if (code == juce::KeyPress::rightKey)
        selectedStepIndex = (selectedStepIndex + 1) % 16;
    else
        return false;
    // Knobs and captions show the selected step and track, so they are reloaded after the move.
    updateSequencerEditors();
    repaint();
    return true;
}

} // namespace kelto::morva
