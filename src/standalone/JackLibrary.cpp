/*
 * Opens the JACK client library at run time and resolves its functions by name into one table,
 * built on the first load and shared by later callers. The library's message callbacks point at a
 * printer that consults a process-wide count of live QuietJack scopes. A scope raises that count
 * before it loads the library, so even messages from that first load are dropped.
 */
#include "standalone/JackLibrary.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>

namespace kelto::morva
{

namespace
{
// Overlapping scopes add up: with two alive, ending one leaves 1 and messages stay dropped.
std::atomic<int> quietScopes { 0 };

void printUnlessQuiet(const char* message)
{
    if (quietScopes.load(std::memory_order_acquire) == 0)
        std::fprintf(stderr, "%s\n", message);
}

template <typename Function>
bool find(juce::DynamicLibrary& library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(library.getFunction(name));
    return function != nullptr;
}

// The message functions are optional: without them the library prints as it always does.
void routeMessages(juce::DynamicLibrary& library)
{
    decltype(&::jack_set_error_function) setError = nullptr;
    decltype(&::jack_set_info_function) setInfo = nullptr;
    if (find(library, setError, "jack_set_error_function"))
        setError(printUnlessQuiet);
    if (find(library, setInfo, "jack_set_info_function"))
        setInfo(printUnlessQuiet);
}

JackLibrary loaded(juce::DynamicLibrary& library, bool& complete)
{
    JackLibrary jack;
    // The chain stops at the first name not found, leaving the later pointers null and complete
    // false.
    complete = (library.open("libjack.so.0") || library.open("libjack.so"))
               && find(library, jack.clientOpen, "jack_client_open") && find(library, jack.clientClose, "jack_client_close")
               && find(library, jack.clientName, "jack_get_client_name")
               && find(library, jack.setProcessCallback, "jack_set_process_callback")
               && find(library, jack.onShutdown, "jack_on_shutdown") && find(library, jack.activate, "jack_activate")
               && find(library, jack.portRegister, "jack_port_register") && find(library, jack.portBuffer, "jack_port_get_buffer")
               && find(library, jack.midiEventCount, "jack_midi_get_event_count")
               && find(library, jack.midiEvent, "jack_midi_event_get");
    // Tested apart from complete, so a library that opened but lacks a function still has its
    // messages routed.
    if (library.getNativeHandle() != nullptr)
        routeMessages(library);
    return jack;
}
} // namespace

const JackLibrary* JackLibrary::load()
{
    // Loaded once and kept for the process's life, as clients may run until it ends.
    static juce::DynamicLibrary library;
    // Must precede jack, whose initialiser sets it; concurrent first callers wait for that
    // initialisation, so the value is settled when read below.
    static bool complete = false;
    static const JackLibrary jack = loaded(library, complete);
    return complete ? &jack : nullptr;
}

QuietJack::QuietJack()
{
    quietScopes.fetch_add(1, std::memory_order_acq_rel);
    JackLibrary::load();
}

QuietJack::~QuietJack() { quietScopes.fetch_sub(1, std::memory_order_acq_rel); }

} // namespace kelto::morva
