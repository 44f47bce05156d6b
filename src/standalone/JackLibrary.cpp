#include "standalone/JackLibrary.h"

#include <juce_core/juce_core.h>

namespace kelto::morva
{

namespace
{
template <typename Function>
bool find(juce::DynamicLibrary& library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(library.getFunction(name));
    return function != nullptr;
}

JackLibrary loaded(juce::DynamicLibrary& library, bool& complete)
{
    JackLibrary jack;
    complete = (library.open("libjack.so.0") || library.open("libjack.so"))
               && find(library, jack.clientOpen, "jack_client_open") && find(library, jack.clientClose, "jack_client_close")
               && find(library, jack.clientName, "jack_get_client_name")
               && find(library, jack.setProcessCallback, "jack_set_process_callback")
               && find(library, jack.onShutdown, "jack_on_shutdown") && find(library, jack.activate, "jack_activate")
               && find(library, jack.portRegister, "jack_port_register") && find(library, jack.portBuffer, "jack_port_get_buffer")
               && find(library, jack.midiEventCount, "jack_midi_get_event_count")
               && find(library, jack.midiEvent, "jack_midi_event_get");
    return jack;
}
} // namespace

const JackLibrary* JackLibrary::load()
{
    // Loaded once and kept for the process's life, as clients may run until it ends.
    static juce::DynamicLibrary library;
    static bool complete = false;
    static const JackLibrary jack = loaded(library, complete);
    return complete ? &jack : nullptr;
}

} // namespace kelto::morva
