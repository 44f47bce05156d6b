// The on/off switches of sample playback (LOOP, REVERSE): caption "<name> ON/OFF" from the
// panel's copy of the parameter; a click flips the parameter as one undo step.
#include "canvas/ModulePanel.h"

namespace kelto::morva
{

void RackCanvas::ModulePanel::addPlaybackToggle(juce::TextButton& button, std::size_t parameter, const juce::String& name)
{
    button.setClickingTogglesState(false);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff3c7f78u));
    button.setTooltip(name + " sample playback");
    button.onClick = [this, &button, parameter, name] { togglePlaybackParameter(button, parameter, name); };
    refreshPlaybackToggle(button, parameter, name);
    addAndMakeVisible(button);
}

void RackCanvas::ModulePanel::refreshPlaybackToggle(juce::TextButton& button, std::size_t parameter,
                                                    const juce::String& name)
{
    const bool on = placement.parameters[parameter] >= 0.5f;
    const juce::String caption = name + (on ? " ON" : " OFF");
    if (button.getButtonText() != caption)
        button.setButtonText(caption);
    button.setToggleState(on, juce::dontSendNotification);
}

void RackCanvas::ModulePanel::togglePlaybackParameter(juce::TextButton& button, std::size_t parameter,
                                                      const juce::String& name)
{
    const auto p = static_cast<std::uint8_t>(parameter);
    recordUndoStep();
    writeParameter(p, toggleValue(p));
    refreshPlaybackToggle(button, parameter, name);
    repaint();
}

} // namespace kelto::morva
