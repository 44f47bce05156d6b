#include "standalone/app/StandaloneWindow.h"

namespace kelto::morva
{

StandaloneWindow::StandaloneWindow(const juce::String& windowTitle, juce::Colour background, juce::PropertySet* settingsToUse)
    : juce::StandaloneFilterWindow(windowTitle, background, settingsToUse, false),
      strip(pluginHolder->player.getMidiMessageCollector()),
      jackMidi(pluginHolder->deviceManager, pluginHolder->player.getMidiMessageCollector(), windowTitle + " MIDI")
{
    juce::Component::addAndMakeVisible(strip);
    // The base placed its content before this border existed: make room below it now.
    setSize(getWidth(), getHeight() + KeyboardStrip::preferredHeight);
}

juce::BorderSize<int> StandaloneWindow::getContentComponentBorder()
{
    auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
    border.setBottom(border.getBottom() + KeyboardStrip::preferredHeight);
    return border;
}

void StandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();
    strip.setBounds(getBorderThickness().subtractedFrom(getLocalBounds()).removeFromBottom(KeyboardStrip::preferredHeight));
}

bool StandaloneWindow::keyPressed(const juce::KeyPress& key)
{
    return strip.playKeyPress(key, juce::Component::getCurrentlyFocusedComponent())
           || juce::StandaloneFilterWindow::keyPressed(key);
}

bool StandaloneWindow::keyStateChanged(bool isKeyDown)
{
    if (!isKeyDown)
        strip.releaseLiftedKeys();
    return juce::StandaloneFilterWindow::keyStateChanged(isKeyDown);
}

void StandaloneWindow::activeWindowStatusChanged()
{
    juce::StandaloneFilterWindow::activeWindowStatusChanged();
    if (!isActiveWindow())
        strip.releaseAllKeys();
}

} // namespace kelto::morva
