#include "standalone/app/StandaloneWindow.h"

#include <algorithm>

namespace kelto::morva
{

StandaloneWindow::StandaloneWindow(const juce::String& windowTitle, juce::Colour background, juce::PropertySet* settingsToUse,
                                   TakeRecorder& recorder)
    : juce::StandaloneFilterWindow(windowTitle, background, settingsToUse, false),
      strip(pluginHolder->player.getMidiMessageCollector()),
      recordBar(
          recorder, [this] { return dynamic_cast<MorvaProcessor*>(getAudioProcessor()); },
          [this] {
              auto* device = getDeviceManager().getCurrentAudioDevice();
              return device != nullptr && device->isPlaying() ? device->getCurrentSampleRate() : 0.0;
          }),
      jackMidi(pluginHolder->deviceManager, pluginHolder->player.getMidiMessageCollector(), windowTitle + " MIDI")
{
    juce::Component::addAndMakeVisible(strip);
    juce::Component::addAndMakeVisible(recordBar);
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
    auto band = getBorderThickness().subtractedFrom(getLocalBounds()).removeFromBottom(KeyboardStrip::preferredHeight);
    recordBar.setBounds(band.removeFromRight(std::min(RecordBar::preferredWidth, band.getWidth() / 3)));
    strip.setBounds(band);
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
