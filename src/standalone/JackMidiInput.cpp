#include "standalone/JackMidiInput.h"
#include "standalone/MidiCycleQueue.h"

#include "standalone/JackDevice.h"

#include <chrono>

namespace kelto::morva
{

namespace
{
constexpr auto deliveryCheck = std::chrono::milliseconds(100);
} // namespace

JackMidiInput::JackMidiInput(juce::AudioDeviceManager& deviceManager, juce::MidiMessageCollector& target, juce::String name,
                             std::function<void()> serverStopped)
    : devices(deviceManager), collector(target), clientName(std::move(name)), onServerStopped(std::move(serverStopped))
{
    devices.addChangeListener(this);
    follow();
}

JackMidiInput::~JackMidiInput()
{
    devices.removeChangeListener(this);
    cancelPendingUpdate();
    close();
}

juce::String JackMidiInput::fullPortName() const
{
    return client != nullptr ? juce::String(jack->clientName(client)) + ":" + portName : juce::String();
}

void JackMidiInput::changeListenerCallback(juce::ChangeBroadcaster*) { follow(); }

void JackMidiInput::handleAsyncUpdate() { follow(); }

// Open while the audio device is an open JACK device; dropped when its server stopped.
void JackMidiInput::follow()
{
    if (client != nullptr && serverGone.load(std::memory_order_acquire))
    {
        close();
        if (onServerStopped)
            onServerStopped();
    }
    if (isOpenJackDevice(devices.getCurrentAudioDevice()))
        open();
    else
        close();
}

void JackMidiInput::open()
{
    if (client != nullptr || (jack = JackLibrary::load()) == nullptr)
        return;
    serverGone.store(false, std::memory_order_release);
    jack_status_t status {};
    {
        const QuietJack quiet; // the device's server may have stopped since it last told
        client = jack->clientOpen(clientName.toRawUTF8(), JackNoStartServer, &status);
    }
    if (client == nullptr)
        return;
    port = jack->portRegister(client, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | JackPortIsTerminal, 0);
    delivering.store(true, std::memory_order_release);
    delivery = std::thread([this] { deliver(); });
    bool started = port != nullptr && jack->setProcessCallback(client, process, this) == 0;
    if (started)
    {
        jack->onShutdown(client, serverStopped, this);
        started = jack->activate(client) == 0;
    }
    if (!started)
        close();
}

void JackMidiInput::close()
{
    // No process call runs after the close returns, nor after the server stopped.
    if (client != nullptr && !serverGone.load(std::memory_order_acquire))
        jack->clientClose(client);
    client = nullptr;
    port = nullptr;
    if (delivery.joinable())
    {
        delivering.store(false, std::memory_order_release);
        arrived.release();
        delivery.join();
    }
}

// The delivery thread: stamps each message with its arrival, as a hardware input does.
void JackMidiInput::deliver()
{
    ShortMidiMessage message;
    while (delivering.load(std::memory_order_acquire))
    {
        if (!arrived.try_acquire_for(deliveryCheck))
            continue;
        while (fifo.pop(message))
            collector.addMessageToQueue(juce::MidiMessage(message.bytes.data(), message.size,
                                                          juce::Time::getMillisecondCounterHiRes() * 0.001));
    }
}

// The JACK process thread: no lock, no allocation, no wait.
int JackMidiInput::process(jack_nframes_t frames, void* input)
{
    auto& self = *static_cast<JackMidiInput*>(input);
    void* buffer = self.jack->portBuffer(self.port, frames);
    const std::uint32_t count = buffer != nullptr ? self.jack->midiEventCount(buffer) : 0;
    const auto messageAt = [&](std::size_t i, MidiBytes& bytes) {
        jack_midi_event_t event {};
        if (self.jack->midiEvent(&event, buffer, static_cast<std::uint32_t>(i)) != 0)
            return false;
        bytes = { event.buffer, event.size };
        return true;
    };
    if (queueMidiCycle(self.fifo, self.flood, count, messageAt))
        self.arrived.release();
    return 0;
}

// A JACK thread of the client's: the handle is dropped on the message thread.
void JackMidiInput::serverStopped(void* input)
{
    auto& self = *static_cast<JackMidiInput*>(input);
    self.serverGone.store(true, std::memory_order_release);
    self.triggerAsyncUpdate();
}

} // namespace kelto::morva
