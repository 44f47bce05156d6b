// What a panel's buttons and pads do: each edit records one undo step first, writes the parameter
// through the processor and into the panel's own copy, and brackets host-automated writes in one
// change gesture of the bound rack control. Message thread only.
#include "canvas/ModulePanel.h"
#include "editor/DialogFolders.h"

#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
// How long after holdTimePad pad 0 steps parameter 21 instead of 20.
constexpr double modeWindowMs = 5000.0;

// Selector step over 0..3: the value rounded with halves to even, plus one, modulo 4.
float nextOfFour(float value)
{
    // Clamping first keeps the result within 0..3: a stored 7 counts as 3 and wraps to 0, -1
    // counts as 0 and gives 1, and 2.5 rounds to 2 and gives 3.
    const double r = std::nearbyint(std::clamp(static_cast<double>(value), 0.0, 3.0));
    return static_cast<float>((static_cast<int>(r) + 1) % 4);
}
// Shift as held now. The real-time query needs a display; without one the last known keys count.
bool shiftHeldNow()
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return juce::ModifierKeys::currentModifiers.isShiftDown();
    return juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
}
} // namespace

// ---- Shared steps ----

void RackCanvas::ModulePanel::recordUndoStep() { processor.rememberProjectEdit(processor.projectHistorySnapshot()); }

// Callers run this just before they open or close a gesture of their own; the result is ignored.
void RackCanvas::ModulePanel::endPendingHostGestures() { processor.consumeEndHostGesturesRequest(); }

// Gestures are counted per host slot, so nested or overlapping edits reach the host as one. With
// two opens, only the first (0 to 1) calls beginChangeGesture. A parameter without a bound slot
// does nothing.
void RackCanvas::ModulePanel::beginHostGesture(std::uint8_t parameter)
{
    if (const auto slot = processor.hostControlFor(placement.id, parameter))
        if (processor.hostGestureOpen[*slot]++ == 0)
            processor.hostParameters[*slot]->beginChangeGesture();
}

void RackCanvas::ModulePanel::endHostGesture(std::uint8_t parameter)
{
    // The counterpart of beginHostGesture: from a count of 2 the first end is silent and the
    // second, reaching 0, tells the host. The zero test keeps an unmatched end from wrapping the
    // counter.
    if (const auto slot = processor.hostControlFor(placement.id, parameter))
        if (processor.hostGestureOpen[*slot] != 0 && --processor.hostGestureOpen[*slot] == 0)
            processor.hostParameters[*slot]->endChangeGesture();
}

void RackCanvas::ModulePanel::writeParameter(std::uint8_t parameter, float value)
{
    processor.setModuleParameter(placement.id, parameter, value);
    // toggleValue, selectedSampleSlot and the pads read this copy, so the next press starts from
    // the new value. An index beyond the array is still passed to the processor but not stored
    // here.
    if (parameter < placement.parameters.size())
        placement.parameters[parameter] = value;
}

// Records no undo step itself; its callers do so first. Without a bound host control only the
// write remains.
void RackCanvas::ModulePanel::gesturedWrite(std::uint8_t parameter, float value)
{
    endPendingHostGestures();
    beginHostGesture(parameter);
    writeParameter(parameter, value);
    endPendingHostGestures();
    endHostGesture(parameter);
}

float RackCanvas::ModulePanel::toggleValue(std::uint8_t parameter) const
{
    // Exactly 0.5 counts as on and gives 0. The index is not checked, so it must lie within the
    // module's parameters.
    return placement.parameters[parameter] >= 0.5f ? 0.0f : 1.0f;
}

// ---- Toggle buttons ----

void RackCanvas::ModulePanel::toggleParameterButton(juce::Button& button, std::uint8_t parameter, const char* on,
                                                    const char* off, bool gestured)
{
    recordUndoStep();
    // Computed once and kept, because after the write toggleValue would return the opposite.
    const float v = toggleValue(parameter);
    if (gestured)
        gesturedWrite(parameter, v);
    else
        writeParameter(parameter, v);
    // Passing null for either caption leaves the button's text alone; the toggle state follows the
    // value in both cases.
    if (on != nullptr && off != nullptr)
        button.setButtonText(v >= 0.5f ? on : off);
    button.setToggleState(v >= 0.5f, juce::dontSendNotification);
    repaint();
}

// ---- Slices and cells ----

int RackCanvas::ModulePanel::selectedSampleSlot() const
{
    // Parameter 0 holds the selection: 2.5 rounds away from zero to slot 3, 9 is limited to 7, and
    // NaN or infinity selects slot 0.
    const float s = placement.parameters[0];
    return std::isfinite(s) ? static_cast<int>(std::clamp(std::round(s), 0.0f, 7.0f)) : 0;
}

void RackCanvas::ModulePanel::refreshSliceButtons()
{
    const int selected = selectedSampleSlot();
    for (std::size_t k = 0; k < slotButtons.size(); ++k)
    {
        // Parameters 7..14 pick the arrows, one per button: with parameter 9 at 1 the third button
        // reads "3 <".
        const juce::String caption = juce::String(static_cast<int>(k) + 1)
                                     + (placement.parameters[7 + k] >= 0.5f ? " <" : " >");
        if (slotButtons[k].getButtonText() != caption)
            slotButtons[k].setButtonText(caption);
        slotButtons[k].setToggleState(static_cast<int>(k) == selected, juce::dontSendNotification);
    }
}

void RackCanvas::ModulePanel::refreshCellButtons()
{
    const int selected = selectedSampleSlot();
    for (std::size_t k = 0; k < slotButtons.size(); ++k)
    {
        // The asterisk marks a cell whose sample has a location.
        const juce::String caption = juce::String(static_cast<int>(k) + 1)
                                     + (placement.samples[k].location.empty() ? "" : " *");
        if (slotButtons[k].getButtonText() != caption)
            slotButtons[k].setButtonText(caption);
        slotButtons[k].setToggleState(static_cast<int>(k) == selected, juce::dontSendNotification);
    }
}

void RackCanvas::ModulePanel::selectSlice(int slice)
{
    recordUndoStep();
    if (shiftHeldNow())
    {
        // Shift flips the slice's own parameter and leaves the selection as it was: slice 2
        // toggles parameter 9. Either way it is one undo step, and no host gesture is opened.
        const auto p = static_cast<std::uint8_t>(7 + slice);
        writeParameter(p, toggleValue(p));
    }
    else
        writeParameter(0, static_cast<float>(slice));
    refreshSliceButtons();
    repaint();
}

void RackCanvas::ModulePanel::selectCell(int cell)
{
    recordUndoStep();
    writeParameter(0, static_cast<float>(cell));
    refreshCellButtons();
    repaint();
}

// ---- Sample chooser ----

juce::String RackCanvas::ModulePanel::sampleChooserTitle() const
{
    if (placement.type == ModuleType::clipCell)
        return "Load sample into CLIP CELL";
    if (placement.type == ModuleType::sliceHarbor)
        return "Load sample into SLICE HARBOR";
    return "Load sample into HIT CONSTELLATION cell " + juce::String(selectedSampleSlot() + 1);
}

void RackCanvas::ModulePanel::chooseSampleFile()
{
    // Held in a member because launchAsync returns at once and the chooser must outlive this call.
    sampleChooser = std::make_unique<juce::FileChooser>(sampleChooserTitle(), sampleChooserFolder(),
                                                        sampleChooserPatterns, true, false, nullptr);
    // The panel can be deleted while the dialog is open, for instance by a rack refresh; the
    // pointer then reads null and the result is dropped.
    juce::Component::SafePointer<ModulePanel> self(this);
    sampleChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [self](const juce::FileChooser& chooser) {
                                   if (self != nullptr)
                                       self->loadChosenSample(chooser.getResult());
                               });
}

void RackCanvas::ModulePanel::loadChosenSample(const juce::File& file)
{
    // A cancelled dialog returns an empty file and ends here, before the folder is remembered.
    if (file.getFullPathName().isEmpty() || !file.exists() || file.isDirectory())
        return;
    rememberSampleFolder(file);
    const int slot = placement.type == ModuleType::hitConstellation ? selectedSampleSlot() : 0;
    processor.scheduleSampleDecode(placement.id, static_cast<std::uint8_t>(slot), file, false);
}

// ---- GRAIN CITADEL pads ----

void RackCanvas::ModulePanel::pressGrainCitadelPad(int pad)
{
    // A hold has already done its own action, so the click from its release must not add the
    // short-press one.
    if (pad < 0 || pad >= static_cast<int>(grainPads.size()) || grainPads[static_cast<std::size_t>(pad)].longPressFired)
        return;
    const auto& p = placement.parameters;
    // One undo step covers the whole pulse. The 1 is written inside a host gesture, and the return
    // to 0 follows after that gesture's end, leaving the panel's copy at 0 for the next press.
    const auto pulse = [this](std::uint8_t parameter) {
        recordUndoStep();
        gesturedWrite(parameter, 1.0f);
        repaint();
        writeParameter(parameter, 0.0f);
    };
    const auto set = [this](std::uint8_t parameter, float value) {
        recordUndoStep();
        gesturedWrite(parameter, value);
        repaint();
    };
    switch (pad)
    {
        case 0:
        {
            // The test is made on each press and does not extend the window, so pad 0 can step
            // parameter 21 several times before it returns to 20.
            const std::uint8_t target = juce::Time::getMillisecondCounterHiRes() < grainModeSelectUntil ? 21 : 20;
            set(target, nextOfFour(p[target]));
            break;
        }
        case 1: set(22, toggleValue(22)); break;
        case 2: pulse(23); break;
        case 3:
            // Pad 3 held together with pad 2 pulses parameter 28, as the context menu's reload
            // item does; alone it steps parameter 26 through 0..3.
            if (grainPads[2].getState() == juce::Button::buttonDown)
                pulse(28);
            else
                set(26, nextOfFour(p[26]));
            break;
        case 4: set(24, toggleValue(24)); break;
        case 5: set(25, toggleValue(25)); break;
        default: break;
    }
}

void RackCanvas::ModulePanel::holdTimePad()
{
    grainModeSelectUntil = juce::Time::getMillisecondCounterHiRes() + modeWindowMs;
    repaint();
}

void RackCanvas::ModulePanel::holdBankPad()
{
    const GrainCitadelReading reading = processor.engine->grainCitadelPool().reading(placement.id);
    // Only a valid, active reading replaces the stored one, so otherwise the choice below rests on
    // the last such reading, or on the initial empty one.
    if (reading.valid != 0 && reading.active != 0)
        lastGrainCitadel = reading;
    // When armed, the hold pulses 27, the parameter of the menu's save item; when not, it pulses
    // 31.
    const std::uint8_t parameter = lastGrainCitadel.armed != 0 ? 27 : 31;
    recordUndoStep();
    gesturedWrite(parameter, 1.0f);
    repaint();
    writeParameter(parameter, 0.0f);
}

} // namespace kelto::morva
