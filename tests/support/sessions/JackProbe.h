// A JACK server and client of a test's or benchmark's own: the dummy server's command line and
// the server started, and a client with a MIDI output that sends one message on request and an
// audio input that keeps what it hears (up to a bound).
#pragma once

#include "support/sessions/HostProcess.h"

#include <juce_core/juce_core.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelto::morva::test
{

// Polls ready every 50 ms for up to seconds; whether it came true.
template <typename Condition>
bool pollUntil(Condition ready, int seconds)
{
    for (int i = 0; i < seconds * 20; ++i)
    {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
}

// The command line of a dummy-backend JACK server named server (no real-time scheduling).
std::vector<std::string> dummyJackServerCommand(const juce::String& server, int sampleRate);

// That server run by the caller, once a client reaches it; null when it does not start in time.
std::unique_ptr<HostProcess> startDummyJackServer(const juce::String& server, int sampleRate);

class JackProbe
{
public:
    // Opens on the named server (never starting one), keeping up to heardFrames frames.
    JackProbe(const juce::String& server, std::size_t heardFrames);
    ~JackProbe();
    JackProbe(const JackProbe&) = delete;
    JackProbe& operator=(const JackProbe&) = delete;

    bool isOpen() const { return client != nullptr && midiOut != nullptr && audioIn != nullptr; }
    jack_client_t* handle() const { return client; }
    std::string portName(jack_port_t* port) const { return jack_port_name(port); }
    // The named port on the server, or null.
    jack_port_t* portByName(const char* name) const { return client != nullptr ? jack_port_by_name(client, name) : nullptr; }
    jack_port_t* midiOut = nullptr;
    jack_port_t* audioIn = nullptr;

    // Sends message at the next process cycle.
    void send(std::array<jack_midi_data_t, 3> message);
    bool sent() const { return !sendPending.load(std::memory_order_acquire); }
    // Sends message and waits (bounded) until it went out; whether it did.
    bool sendAndWait(std::array<jack_midi_data_t, 3> message, int seconds);
    std::size_t framesHeard() const { return count.load(std::memory_order_acquire); }
    // Root mean square of the frames heard in [from, to).
    double rms(std::size_t from, std::size_t to) const;

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client = nullptr;
    std::array<jack_midi_data_t, 3> pending {};
    std::atomic<bool> sendPending { false };
    std::vector<float> heard;
    std::atomic<std::size_t> count { 0 };
};

} // namespace kelto::morva::test
