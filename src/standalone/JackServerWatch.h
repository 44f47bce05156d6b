// The Standalone's watch over a stopped JACK server: once the JACK device's server stopped, a thread
// of its own asks about once a second whether a server answers again (a client opened and closed at
// once, never starting a server); each answer reaches the message thread, which reopens the audio
// device with its last setup when a server answered. Watching ends then, or when the audio device
// is no longer a JACK device. Message thread only, but for the thread's asking.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

namespace kelto::morva
{

// What the watch tells, on the message thread.
struct JackServerNews
{
    enum class Kind
    {
        stopped, // the server stopped, or was asked again and did not answer
        back,    // a server answered and the device opened again
        failed   // a server answered, but the device did not open
    };
    Kind kind = Kind::stopped;
    juce::String error; // the device's error when failed
};

// The status line's sentence for news.
juce::String jackServerNewsText(const JackServerNews& news);

// The sentence the Standalone prints at its start when the saved settings chose the JACK device
// but no JACK device opened; empty otherwise.
juce::String jackNotRunningText(juce::AudioDeviceManager& devices);

class JackServerWatch : private juce::Thread, private juce::AsyncUpdater
{
public:
    JackServerWatch(juce::AudioDeviceManager& devices, std::function<void(const JackServerNews&)> tell);
    ~JackServerWatch() override;

    // The current JACK device's server stopped: tells so and watches for its return.
    void serverStopped();
    bool isWatching() const { return isThreadRunning(); }

private:
    void run() override;
    void handleAsyncUpdate() override;
    void reopen();

    juce::AudioDeviceManager& devices;
    const std::function<void(const JackServerNews&)> tell;
    std::atomic<bool> answered { false };
};

} // namespace kelto::morva
