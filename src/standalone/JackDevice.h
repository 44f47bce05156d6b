// JUCE's JACK audio device as the Standalone's JACK parts see it.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace kelto::morva
{

inline constexpr const char* jackDeviceType = "JACK";

inline bool isJackDevice(const juce::AudioIODevice* device)
{
    return device != nullptr && device->getTypeName() == jackDeviceType;
}

// Open until the user closes it or its server stops (JUCE's device then drops its client).
inline bool isOpenJackDevice(juce::AudioIODevice* device) { return isJackDevice(device) && device->isOpen(); }

} // namespace kelto::morva
