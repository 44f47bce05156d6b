// The Standalone instrument's application: JUCE's standalone window around the plug-in, started
// after the window-manager atoms exist (so a close from the window manager quits like the close
// button) and with the input mute following the input device (no feedback banner without one).
// Below the editor the window has a keyboard strip, fed into the same MIDI collector as a hardware
// keyboard's notes and played by the keys that no component takes.
#include "standalone/KeyboardStrip.h"
#include "plugin/InputMuteFollower.h"
#include "plugin/platform/WindowManagerAtoms.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
// The window header expects the module headers above.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace kelto::morva
{

class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    StandaloneWindow(const juce::String& windowTitle, juce::Colour background, juce::PropertySet* settingsToUse)
        : juce::StandaloneFilterWindow(windowTitle, background, settingsToUse, false),
          strip(pluginHolder->player.getMidiMessageCollector())
    {
        juce::Component::addAndMakeVisible(strip);
        // The base placed its content before this border existed: make room below it now.
        setSize(getWidth(), getHeight() + KeyboardStrip::preferredHeight);
    }

    juce::BorderSize<int> getContentComponentBorder() override
    {
        auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
        border.setBottom(border.getBottom() + KeyboardStrip::preferredHeight);
        return border;
    }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        strip.setBounds(getBorderThickness().subtractedFrom(getLocalBounds()).removeFromBottom(KeyboardStrip::preferredHeight));
    }

    bool keyPressed(const juce::KeyPress& key) override
    {
        return strip.playKeyPress(key, juce::Component::getCurrentlyFocusedComponent())
               || juce::StandaloneFilterWindow::keyPressed(key);
    }

    bool keyStateChanged(bool isKeyDown) override
    {
        if (!isKeyDown)
            strip.releaseLiftedKeys();
        return juce::StandaloneFilterWindow::keyStateChanged(isKeyDown);
    }

    void activeWindowStatusChanged() override
    {
        juce::StandaloneFilterWindow::activeWindowStatusChanged();
        if (!isActiveWindow())
            strip.releaseAllKeys();
    }

private:
    KeyboardStrip strip;
};

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        window = std::make_unique<StandaloneWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings());
        auto& holder = *window->pluginHolder;
        inputMute = std::make_unique<InputMuteFollower>(holder.deviceManager, holder.getMuteInputValue());
        window->setVisible(true);
    }

    void shutdown() override
    {
        inputMute = nullptr;
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    WindowManagerAtoms atoms; // first: before any window exists
    juce::ApplicationProperties properties;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<InputMuteFollower> inputMute;
};

} // namespace kelto::morva

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new kelto::morva::StandaloneApp(); }
