// The host's state calls may come on a thread of the host's own. Saving only reads, so it runs
// there. Loading reads and checks the bytes on the calling thread and leaves the patch here for the
// message thread, which owns the history, the command ring's producer side, the host gestures and
// the decode scheduling; the newest state waiting wins. Without a message manager nothing else edits
// the patch and the state is installed at once, under installMutex like every host-state install.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>

namespace kelto::morva
{

struct HostStateHandover
{
    // Held across a whole host-state install and a whole save, so a save never sees half an
    // install; taken before every other processor lock.
    std::mutex installMutex;
    // Guards the two fields below; held only to move them, with no other lock taken inside.
    std::mutex slotMutex;
    std::optional<PatchSnapshot> waiting; // a state read off the message thread, not installed yet
    juce::MemoryBlock waitingBytes;       // the bytes it came from, what a save returns meanwhile
};

} // namespace kelto::morva
