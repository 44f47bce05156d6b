// The Standalone's window: JUCE's standalone window around the plug-in's editor, with the keyboard
// strip below it, fed into the same MIDI collector as a hardware keyboard's notes and played by the
// keys that no component takes. While the audio device is JACK's, a JACK MIDI input feeds it too;
// when the JACK server stops, the editor's status line says so until the server returns and the
// device opens again. A patch with a HOST INLET opens the device's input when none is open. Beside
// the strip, the RECORD control records what the rack outputs.
#pragma once

#include "standalone/JackMidiInput.h"
#include "standalone/JackServerWatch.h"
#include "standalone/KeyboardStrip.h"
#include "standalone/PatchInputRequest.h"
#include "standalone/RecordBar.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
// The window header expects the module headers above.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace kelto::morva
{

class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    // recorder: kept by the app beyond the window, as the audio runs until the window is gone.
    StandaloneWindow(const juce::String& windowTitle, juce::Colour background, juce::PropertySet* settingsToUse,
                     TakeRecorder& recorder);

    juce::BorderSize<int> getContentComponentBorder() override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void activeWindowStatusChanged() override;

private:
    // The rack's processor; null while JUCE's window replaces it.
    MorvaProcessor* morvaProcessor() const;
    void showStatus(const juce::String& sentence);

    KeyboardStrip strip;
    RecordBar recordBar;
    JackServerWatch jackWatch; // before the MIDI input, which tells it when the server stopped
    JackMidiInput jackMidi;
    PatchInputRequest inputRequest;
};

} // namespace kelto::morva
