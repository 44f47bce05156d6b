// The Standalone's JACK MIDI input: while the audio device is a JACK device, a JACK client of the
// app's own with one MIDI input port, whose messages join the same MIDI collector as a hardware
// keyboard's. JUCE's JACK device opens audio ports only.
//
// The JACK process thread only reads the port into a lock-free queue and wakes a delivery thread;
// that thread hands the messages to the collector, as JUCE's MIDI input thread does for hardware.
//
// When the server stops, the client's handle is dropped, never closed (a stopped server's client
// is gone with it), and serverStopped is called on the message thread; the input opens again when
// the JACK device is open again.
#pragma once

#include "plugin/MidiFloodSelection.h"
#include "standalone/JackLibrary.h"
#include "standalone/ShortMidiFifo.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <semaphore>
#include <thread>

namespace kelto::morva
{

class JackMidiInput : private juce::ChangeListener, private juce::AsyncUpdater
{
public:
    static constexpr const char* portName = "midi_in";

    // clientName: the JACK client's name (JACK adds a number when it is taken).
    JackMidiInput(juce::AudioDeviceManager& devices, juce::MidiMessageCollector& collector, juce::String clientName,
                  std::function<void()> serverStopped = {});
    ~JackMidiInput() override;

    // The port's full name ("client:midi_in") while it is open, else empty.
    juce::String fullPortName() const;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void follow();
    void open();
    void close();
    void deliver();
    static int process(jack_nframes_t frames, void* input);
    static void serverStopped(void* input);

    juce::AudioDeviceManager& devices;
    juce::MidiMessageCollector& collector;
    const juce::String clientName;
    const std::function<void()> onServerStopped;
    const JackLibrary* jack = nullptr;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    ShortMidiFifo fifo;
    MidiFloodSelection flood; // what a cycle keeps when the queue has no room for all of it
    std::counting_semaphore<> arrived { 0 };
    std::atomic<bool> delivering { false };
    std::atomic<bool> serverGone { false };
    std::thread delivery;
};

} // namespace kelto::morva
