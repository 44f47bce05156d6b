/*
 * Adds a band at the bottom of JUCE's standalone window for the keyboard strip and the record
 * control. The bottom border is widened by the band's height, so the base lays out the editor
 * above it and resized() fills the space left. Key events are offered to the strip as well as to
 * the base, and JACK news reaches the user through the open editor's status line.
 */
#include "standalone/app/StandaloneWindow.h"

#include "editor/MorvaEditor.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
// The setup of a start with no saved settings: the default outputs and no input channel, so that
// no input opens (nor its feedback banner shows) until the user or the patch asks for one. Saved
// settings replace all of it.
const juce::AudioDeviceManager::AudioDeviceSetup* firstSetup()
{
    // Static because the caller gets a pointer, which must outlive this call.
    static const auto setup = [] {
        juce::AudioDeviceManager::AudioDeviceSetup chosen;
        chosen.useDefaultInputChannels = false;
        return chosen;
    }();
    return &setup;
}
} // namespace

// The base constructor makes pluginHolder, whose player and device manager the members take. The
// processor is looked up at each call instead of stored, since the window can replace it.
StandaloneWindow::StandaloneWindow(const juce::String& windowTitle, juce::Colour background, juce::PropertySet* settingsToUse,
                                   TakeRecorder& recorder)
    : juce::StandaloneFilterWindow(windowTitle, background, settingsToUse, false, {}, firstSetup()),
      strip(pluginHolder->player.getMidiMessageCollector()),
      recordBar(
          recorder, [this] { return morvaProcessor(); },
          [this] {
              auto* device = getDeviceManager().getCurrentAudioDevice();
              // A rate of 0.0 means no device is playing; TakeRecorder::start refuses that value.
              return device != nullptr && device->isPlaying() ? device->getCurrentSampleRate() : 0.0;
          }),
      jackWatch(pluginHolder->deviceManager, [this](const JackServerNews& news) { showStatus(jackServerNewsText(news)); }),
      jackMidi(pluginHolder->deviceManager, pluginHolder->player.getMidiMessageCollector(), windowTitle + " MIDI",
               [this] { jackWatch.serverStopped(); }),
      inputRequest(pluginHolder->deviceManager, [this] {
          auto* processor = morvaProcessor();
          return processor != nullptr && patchHasAudioInput(processor->patchSnapshot());
      })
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
    // Takes a third of the band at most: a width of 600 leaves the strip at least 400.
    // removeFromRight shrinks band, so the strip's bounds must be set afterwards.
    recordBar.setBounds(band.removeFromRight(std::min(RecordBar::preferredWidth, band.getWidth() / 3)));
    strip.setBounds(band);
}

bool StandaloneWindow::keyPressed(const juce::KeyPress& key)
{
    // A key the strip plays stops here; the base sees only the others.
    return strip.playKeyPress(key, juce::Component::getCurrentlyFocusedComponent())
           || juce::StandaloneFilterWindow::keyPressed(key);
}

bool StandaloneWindow::keyStateChanged(bool isKeyDown)
{
    if (!isKeyDown)
        strip.releaseLiftedKeys();
    return juce::StandaloneFilterWindow::keyStateChanged(isKeyDown);
}

MorvaProcessor* StandaloneWindow::morvaProcessor() const { return dynamic_cast<MorvaProcessor*>(getAudioProcessor()); }

void StandaloneWindow::showStatus(const juce::String& sentence)
{
    if (auto* processor = morvaProcessor())
        if (auto* editor = dynamic_cast<MorvaEditor*>(processor->getActiveEditor()))
            editor->showStatusMessage(sentence);
}

void StandaloneWindow::activeWindowStatusChanged()
{
    juce::StandaloneFilterWindow::activeWindowStatusChanged();
    // Keys lifted while another window is active are not reported here, so held notes would sound
    // on.
    if (!isActiveWindow())
        strip.releaseAllKeys();
}

} // namespace kelto::morva
