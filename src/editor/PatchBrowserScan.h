// The patch browser's background reading: lists the patch files, then reads each one and takes its
// thumbnail from the cache or paints it, on a thread of its own; the message thread collects the
// finished entries a few at a time. Constructed and destroyed on the message thread; the destructor
// stops the thread after the file it is on.
#pragma once

#include "editor/PatchBrowserEntries.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace kelto::morva
{

struct PatchBrowserFolders
{
    juce::File examples;
    juce::File user;
    juce::File thumbnailCache;
};

class PatchBrowserScan
{
public:
    // Starts reading at once; nameFont is the thumbnails' (thumbnailNameFont).
    PatchBrowserScan(PatchBrowserFolders folders, juce::Font nameFont);
    ~PatchBrowserScan();
    PatchBrowserScan(const PatchBrowserScan&) = delete;
    PatchBrowserScan& operator=(const PatchBrowserScan&) = delete;

    // Up to most finished entries, in reading order, moved out.
    std::vector<PatchBrowserEntry> takeEntries(std::size_t most);
    // The files found (0 while listing), the files read so far, and whether the thread is done.
    std::size_t total() const noexcept { return found.load(std::memory_order_acquire); }
    std::size_t read() const noexcept { return done.load(std::memory_order_acquire); }
    bool finished() const noexcept { return complete.load(std::memory_order_acquire); }
    // How many thumbnails came from the cache.
    std::size_t cachedThumbnails() const noexcept { return fromCache.load(std::memory_order_acquire); }
    // Blocks until the thread has read every file (for tests and benchmarks).
    void waitUntilFinished();

private:
    void run();

    PatchBrowserFolders folders;
    juce::Font nameFont;
    std::mutex resultsMutex;
    std::vector<PatchBrowserEntry> results;
    std::atomic<std::size_t> found { 0 };
    std::atomic<std::size_t> done { 0 };
    std::atomic<std::size_t> fromCache { 0 };
    std::atomic<bool> complete { false };
    std::atomic<bool> stopping { false };
    std::thread thread;
};

} // namespace kelto::morva
