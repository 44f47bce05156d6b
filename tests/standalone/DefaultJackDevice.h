// JUCE's JACK device in the test's process on a dummy server of the test's own, made the process's
// default server in a /dev/shm of the test's own.
#pragma once

#include "support/sessions/JackProbe.h"
#include "support/sessions/PrivateSharedMemory.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace kelto::morva::test
{

inline constexpr int defaultJackRate = 48000;

// The dummy server named server, running and made the default; null when it did not start.
inline std::unique_ptr<HostProcess> startDefaultJackServer(const juce::String& server)
{
    usePrivateSharedMemory();
    ::setenv("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    return startDummyJackServer(server, defaultJackRate);
}

// Opens the JACK device with the system outputs, and the system inputs when inputChannels (as the
// saved settings write them) is given; JUCE's error, empty when it opened.
inline juce::String openJackDevice(juce::AudioDeviceManager& devices, const juce::String& inputChannels = {})
{
    juce::XmlElement setup("DEVICESETUP");
    setup.setAttribute("deviceType", "JACK");
    setup.setAttribute("audioOutputDeviceName", "system");
    if (inputChannels.isNotEmpty())
    {
        setup.setAttribute("audioInputDeviceName", "system");
        setup.setAttribute("audioDeviceInChans", inputChannels);
    }
    return devices.initialise(0, 2, &setup, false);
}

} // namespace kelto::morva::test
