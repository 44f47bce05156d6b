/*
 * Mutes when the audio device's input opens and unmutes when it closes. The constructor checks the
 * present state before listening, and later device changes take the same path through follow().
 */
#include "plugin/InputMuteFollower.h"

namespace kelto::morva
{

namespace
{
bool hasOpenInput(juce::AudioDeviceManager& devices)
{
    const auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0;
}
} // namespace

InputMuteFollower::InputMuteFollower(juce::AudioDeviceManager& devices, juce::Value muteValue)
    : deviceManager(devices), mute(muteValue)
{
    follow(hasOpenInput(deviceManager));
    deviceManager.addChangeListener(this);
}

InputMuteFollower::~InputMuteFollower() { deviceManager.removeChangeListener(this); }

void InputMuteFollower::follow(bool inputIsOpen)
{
    // A device change that leaves the input as it was stops here, so a mute set elsewhere is kept.
    if (inputWasOpen == inputIsOpen)
        return;
    inputWasOpen = inputIsOpen;
    mute = inputIsOpen;
}

void InputMuteFollower::changeListenerCallback(juce::ChangeBroadcaster*) { follow(hasOpenInput(deviceManager)); }

} // namespace kelto::morva
