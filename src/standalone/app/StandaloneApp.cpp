// The Standalone instrument's application: its window, made after the window-manager atoms exist
// (so a close from the window manager quits like the close button), with the input mute following
// the input device (no feedback banner without one). JUCE's device list asks JACK for its devices
// at the start whichever device is chosen: the JACK library keeps quiet meanwhile, and one sentence
// says when JACK was chosen but no server runs.
#include "plugin/InputMuteFollower.h"
#include "plugin/platform/WindowManagerAtoms.h"
#include "standalone/JackLibrary.h"
#include "standalone/JackServerWatch.h"
#include "standalone/app/StandaloneWindow.h"

#include <memory>

namespace kelto::morva
{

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
        {
            const QuietJack quiet;
            window = std::make_unique<StandaloneWindow>(
                getApplicationName(),
                juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
                properties.getUserSettings(), recorder);
        }
        auto& holder = *window->pluginHolder;
        if (const auto notice = jackNotRunningText(holder.deviceManager); notice.isNotEmpty())
            juce::Logger::outputDebugString(notice);
        inputMute = std::make_unique<InputMuteFollower>(holder.deviceManager, holder.getMuteInputValue());
        window->setVisible(true);
    }

    void shutdown() override
    {
        inputMute = nullptr;
        window = nullptr;
        recorder.stop(); // a take still recording keeps everything played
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
    TakeRecorder recorder; // before the window: its take is closed after the audio has stopped
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<InputMuteFollower> inputMute;
};

} // namespace kelto::morva

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new kelto::morva::StandaloneApp(); }
