// JUCE's VST3 and LV2 hosting for the tests that load the built bundles: compiled here, for the test
// executables only, so that the shipped plug-in carries no hosting code. The shared code's
// juce_audio_processors (compiled without hosting) provides everything else of the module; this file
// adds what its hosting switches would have added, as the module's own source file sets it up.
#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#if ! (JUCE_PLUGINHOST_VST3 && JUCE_PLUGINHOST_LV2)
#error "the hosting tests' library is compiled with JUCE's VST3 and LV2 hosting switched on"
#endif

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>
#undef KeyPress
#endif

namespace juce
{
// The module's source file defines this for its hosting code: the same definition.
template <typename Callback>
void callOnMessageThread (Callback&& callback)
{
    if (MessageManager::getInstance()->existsAndIsLockedByCurrentThread())
    {
        callback();
        return;
    }

    WaitableEvent completionEvent;

    MessageManager::callAsync ([&callback, &completionEvent]
                               {
                                   callback();
                                   completionEvent.signal();
                               });

    completionEvent.wait();
}
} // namespace juce

#include <juce_audio_processors/utilities/juce_FlagCache.h>
#include <juce_audio_processors/format_types/juce_LegacyAudioParameter.cpp>
#include <juce_audio_processors/format_types/juce_VST3PluginFormat.cpp>
#include <juce_audio_processors/format_types/juce_LV2PluginFormat.cpp>
