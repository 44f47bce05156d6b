// The zoom bar's FIT WIDTH and KNOB WHEEL buttons. Message thread only.
#include "editor/MorvaEditor.h"

#include "plugin/MorvaProcessor.h"

namespace kelto::morva
{

namespace
{
// "50%"
juce::String minimumZoomText()
{
    // Rounded rather than truncated, so a product just under a whole percent, such as 28.999998,
    // still reads 29.
    return juce::String(juce::roundToInt(minimumRackZoom * 100.0f)) + "%";
}

void showKnobWheelChoice(juce::TextButton& button, bool on)
{
    button.setButtonText(on ? "KNOB WHEEL ON" : "KNOB WHEEL OFF");
    // Without dontSendNotification this display update would count as a click, run onClick and
    // flip the choice again.
    button.setToggleState(on, juce::dontSendNotification);
}
} // namespace

void MorvaEditor::installRackViewActions()
{
    fitWidthButton.setTooltip("Fit the rack width into the window, down to " + minimumZoomText()
                              + "; wider racks scroll sideways");
    fitWidthButton.onClick = [this] { fitRackWidth(); };
    knobWheelButton.setTooltip("Let the mouse wheel turn the knob under the pointer. Off, the wheel always scrolls "
                               "the rack; Ctrl/Cmd+wheel zooms either way. Remembered for every window.");
    knobWheelButton.onClick = [this] { setKnobWheel(!rackViewport.knobsTurnWithWheel); };
    // Set directly and not through setKnobWheel, which would write the value just read back to the
    // file.
    rackViewport.knobsTurnWithWheel = readKnobWheelPreference(viewPreferencesFile);
    showKnobWheelChoice(knobWheelButton, rackViewport.knobsTurnWithWheel);
}

void MorvaEditor::fitRackWidth()
{
    if (!rackViewport.fitWidth())
        showStatusMessage("Rack is " + juce::String(processor.patchSnapshot().columns) + " HP: too wide to fit at "
                          + minimumZoomText());
}

// The viewport's flag is the state the button's click inverts, so flag and caption change together
// here. Both change before the write and stay changed if it fails; the choice then still holds in
// this editor, and the message names the file that was not updated.
void MorvaEditor::setKnobWheel(bool on)
{
    rackViewport.knobsTurnWithWheel = on;
    showKnobWheelChoice(knobWheelButton, on);
    if (!writeKnobWheelPreference(viewPreferencesFile, on))
        showStatusMessage("The knob wheel choice could not be saved to " + viewPreferencesFile.getFullPathName() + ".");
}

} // namespace kelto::morva
