/*
 * A worker thread lists the patch files, turns each one into an entry and appends it to results.
 * takeEntries moves entries out of the front, and both sides hold resultsMutex while they touch
 * the vector. Progress goes through separate atomics, so asking for the counts never waits on that
 * lock.
 */
#include "editor/PatchBrowserScan.h"

#include "editor/PatchThumbnail.h"

#include <algorithm>

namespace kelto::morva
{

// The thread member is declared last, so the folders, font, mutex and counters are initialised
// before run can use them.
PatchBrowserScan::PatchBrowserScan(PatchBrowserFolders scanned, juce::Font font)
    : folders(std::move(scanned)), nameFont(std::move(font)), thread([this] { run(); })
{
}

PatchBrowserScan::~PatchBrowserScan()
{
    stopping.store(true, std::memory_order_release);
    waitUntilFinished();
}

void PatchBrowserScan::waitUntilFinished()
{
    if (thread.joinable())
        thread.join();
}

std::vector<PatchBrowserEntry> PatchBrowserScan::takeEntries(std::size_t most)
{
    std::scoped_lock lock(resultsMutex);
    // Clamped to what is there: asking for 16 with 5 ready takes 5.
    const auto count = static_cast<std::ptrdiff_t>(std::min(most, results.size()));
    std::vector<PatchBrowserEntry> taken(std::make_move_iterator(results.begin()),
                                         std::make_move_iterator(results.begin() + count));
    results.erase(results.begin(), results.begin() + count);
    return taken;
}

void PatchBrowserScan::run()
{
    const std::vector<PatchFileLocation> locations = listPatchFiles(folders.examples, folders.user);
    found.store(locations.size(), std::memory_order_release);
    for (const PatchFileLocation& location : locations)
    {
        if (stopping.load(std::memory_order_acquire))
            break;
        std::optional<PatchSnapshot> snapshot;
        PatchBrowserEntry entry = readPatchBrowserEntry(location, snapshot);
        if (snapshot)
        {
            bool cached = false;
            entry.thumbnail = cachedPatchThumbnail(folders.thumbnailCache, entry.hash, *snapshot, nameFont, cached);
            if (cached)
                fromCache.fetch_add(1, std::memory_order_acq_rel);
        }
        {
            std::scoped_lock lock(resultsMutex);
            results.push_back(std::move(entry));
        }
        // Counted after the push, so read() never includes a file whose entry is still on its way.
        done.fetch_add(1, std::memory_order_acq_rel);
    }
    complete.store(true, std::memory_order_release);
}

} // namespace kelto::morva
