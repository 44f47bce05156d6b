/*
 * Starts a dummy JACK server as a child process and joins it as a client. The test's thread and
 * JACK's process callback share data without a lock: sendPending hands the message to the callback
 * and back, and count publishes how much of heard is filled.
 */
#include "support/sessions/JackProbe.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::test
{

std::vector<std::string> dummyJackServerCommand(const juce::String& server, int sampleRate)
{
    return { "jackd", "--no-realtime", "-n", server.toStdString(), "-d", "dummy", "-r", std::to_string(sampleRate), "-p", "256" };
}

std::unique_ptr<HostProcess> startDummyJackServer(const juce::String& server, int sampleRate)
{
    auto jackd = std::make_unique<HostProcess>(dummyJackServerCommand(server, sampleRate));
    // Each try opens a throwaway probe that keeps no frames. On a timeout jackd is destroyed on
    // return, which stops the child.
    return pollUntil([&] { return JackProbe(server, 0).isOpen(); }, 20) ? std::move(jackd) : nullptr;
}

JackProbe::JackProbe(const juce::String& server, std::size_t heardFrames) : heard(heardFrames)
{
    jack_status_t status {};
    client = jack_client_open("morva-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                              server.toRawUTF8());
    if (client == nullptr)
        return;
    midiOut = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    audioIn = jack_port_register(client, "audio_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, process, this);
    // Activation comes last because process may run from then on and uses both ports.
    jack_activate(client);
}

JackProbe::~JackProbe()
{
    if (client != nullptr)
        jack_client_close(client);
}

void JackProbe::send(std::array<jack_midi_data_t, 3> message)
{
    // The message is written before the release store, so the callback that sees the flag sees all
    // three bytes. Wait for sent() before sending another, or pending may change while it is read.
    pending = message;
    sendPending.store(true, std::memory_order_release);
}

bool JackProbe::sendAndWait(std::array<jack_midi_data_t, 3> message, int seconds)
{
    send(message);
    return pollUntil([this] { return sent(); }, seconds);
}

double JackProbe::rms(std::size_t from, std::size_t to) const
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(heard[i]) * heard[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

int JackProbe::process(jack_nframes_t frames, void* self)
{
    auto& probe = *static_cast<JackProbe*>(self);
    void* out = jack_port_get_buffer(probe.midiOut, frames);
    jack_midi_clear_buffer(out);
    if (probe.sendPending.load(std::memory_order_acquire))
    {
        jack_midi_event_write(out, 0, probe.pending.data(), probe.pending.size());
        probe.sendPending.store(false, std::memory_order_release);
    }
    const auto* in = static_cast<const float*>(jack_port_get_buffer(probe.audioIn, frames));
    const std::size_t at = probe.count.load(std::memory_order_relaxed);
    // Stops at the bound: with room for 1000 frames and cycles of 256, the fourth takes 232 and
    // later ones take 0.
    const std::size_t taken = std::min<std::size_t>(frames, probe.heard.size() - at);
    std::copy_n(in, taken, probe.heard.begin() + static_cast<std::ptrdiff_t>(at));
    probe.count.store(at + taken, std::memory_order_release);
    return 0;
}

} // namespace kelto::morva::test
