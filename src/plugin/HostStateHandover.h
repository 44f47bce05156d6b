// The host's state calls may come on a thread of the host's own. Both run on the calling thread
// under installMutex: a save only reads, a load installs the checked patch at once, so the next
// save, the parameters and the next block all see it when the call returns. Only the history
// belongs to the message thread: a load asks it to empty the undo and redo stacks, and every
// history step takes that request up first. A program chosen off the message thread waits as an
// index: the message thread loads it, a save before then saves its patch, a state load drops it.
#pragma once

#include <atomic>
#include <mutex>

namespace kelto::morva
{

inline constexpr int noPendingProgram = -1;

struct HostStateHandover
{
    // Held across a whole host-state install and a whole save, and across UNDO and REDO, so a
    // save never sees half an install; taken before every other processor lock.
    std::mutex installMutex;
    // Set by a host-state load; the message thread empties both history stacks when it takes it.
    std::atomic<bool> historyClearRequested { false };
    // The program chosen last off the message thread and not loaded yet; written without a lock.
    std::atomic<int> pendingProgram { noPendingProgram };
};

static_assert(std::atomic<int>::is_always_lock_free);

} // namespace kelto::morva
