// The Standalone's input mute follows the input device: with no input open there is nothing to
// mute and no banner to show; when an input opens the input starts muted (the window then shows
// JUCE's feedback warning with its Settings button), and the user's choice holds until the input
// closes or opens again. Message thread only.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace kelto::morva
{

class InputMuteFollower : private juce::ChangeListener
{
public:
    // Follows devices from now on, starting with its current device; muteValue is the holder's.
    InputMuteFollower(juce::AudioDeviceManager& devices, juce::Value muteValue);
    ~InputMuteFollower() override;

    // Applies whether an input device is open now.
    void follow(bool inputIsOpen);

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;

    juce::AudioDeviceManager& deviceManager;
    juce::Value mute;
    std::optional<bool> inputWasOpen;
};

} // namespace kelto::morva
