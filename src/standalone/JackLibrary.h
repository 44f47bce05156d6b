// The JACK client library, loaded when the Standalone first needs it (as JUCE's JACK device loads
// it): the Standalone starts without it, and PipeWire's libjack serves as well as JACK's own.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

namespace kelto::morva
{

struct JackLibrary
{
    decltype(&::jack_client_open) clientOpen = nullptr;
    decltype(&::jack_client_close) clientClose = nullptr;
    decltype(&::jack_get_client_name) clientName = nullptr;
    decltype(&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype(&::jack_on_shutdown) onShutdown = nullptr;
    decltype(&::jack_activate) activate = nullptr;
    decltype(&::jack_port_register) portRegister = nullptr;
    decltype(&::jack_port_get_buffer) portBuffer = nullptr;
    decltype(&::jack_midi_get_event_count) midiEventCount = nullptr;
    decltype(&::jack_midi_event_get) midiEvent = nullptr;

    // The loaded library, or nullptr when it is missing or lacks one of the functions above. The
    // first load routes the library's messages through QuietJack.
    static const JackLibrary* load();
};

// While one lives (on any thread), the JACK library's error and information messages are dropped;
// otherwise they go to the standard error stream as the library's own printing does. Each failed
// attempt to reach a server prints several lines.
class QuietJack
{
public:
    QuietJack();
    ~QuietJack();
    QuietJack(const QuietJack&) = delete;
    QuietJack& operator=(const QuietJack&) = delete;
};

} // namespace kelto::morva
