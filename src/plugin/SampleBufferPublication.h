// Hand-over of decoded sample buffers to the audio thread, eight slots per module. The publisher
// (message thread or decode worker, under the processor's sample-publication mutex) publishes a
// buffer through one generation word per slot; the audio thread takes it over and acknowledges it;
// the buffer it replaced is released by the publisher only after that acknowledgement or, where
// the audio thread runs no block, once the publisher knows that its next block takes the newer
// publication over first, so no buffer is ever freed on, or under, the audio thread.
#pragma once

#include "plugin/DecodedSampleAsset.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kelto::morva
{

inline constexpr std::size_t sampleSlotCount = 8;

class SampleBufferPublication
{
public:
    struct ControlSlot
    {
        std::shared_ptr<const DecodedSampleAsset> retained;  // keeps the audio thread's buffer alive
        std::shared_ptr<const DecodedSampleAsset> published; // published, not yet reclaimed
        std::uint64_t nextGeneration = 0;
        std::uint64_t reclaimedGeneration = 0;
        bool awaitingAcknowledgement = false;
    };

    SampleBufferPublication() = default;
    SampleBufferPublication(const SampleBufferPublication&) = delete;
    SampleBufferPublication& operator=(const SampleBufferPublication&) = delete;

    // Publisher: releases, for every acknowledged slot, the buffer its publication replaced.
    void reclaimAcknowledged();
    // Publisher: true while the slot keeps a buffer that its latest publication replaced.
    bool keepsReplaced(std::size_t slot);
    // Publisher, while the audio thread runs no block and so takes the latest publications over
    // before it reads any buffer: releases the replaced buffers without waiting for it.
    void releaseReplacedUnacknowledged();
    // Publisher, while the audio thread runs no block: takes back the publications it has not
    // taken over in the slots given (a bit each: those with a newer buffer staged), so that the
    // newer one need not wait; returns the slots taken back. The caller then either drops them,
    // once it knows no block has started since it last saw the audio thread quiet, or restores them.
    std::uint32_t withdrawUntaken(std::uint32_t stagedSlots);
    void dropWithdrawn(std::uint32_t slotBits);
    void restoreWithdrawn(std::uint32_t slotBits);
    // Publisher: publishes asset into slot when the audio thread has taken the previous publication
    // over; returns whether it published. Generations run 1, 2, 3, ...
    bool publish(std::size_t slot, std::shared_ptr<const DecodedSampleAsset> asset);
    // Publisher: true when the slot's last publication has been taken over by the audio thread.
    bool caughtUp(std::size_t slot) const noexcept
    {
        return publishedGeneration[slot].load(std::memory_order_acquire)
            == acknowledgedGeneration[slot].load(std::memory_order_acquire);
    }

    // Audio thread: takes a new publication of the slot over and acknowledges it. No lock, no
    // reference count, no allocation. The generation words are stored and this one loaded in the
    // single order of the block counts, so a publisher that finds no block counted in since a
    // publication knows every later block takes it over.
    void takeOver(std::size_t slot) noexcept
    {
        const std::uint64_t g = publishedGeneration[slot].load(std::memory_order_seq_cst);
        if (g != audioSeenGeneration[slot])
        {
            audioBuffer[slot] = publishedBuffer[slot];
            audioSeenGeneration[slot] = g;
            acknowledgedGeneration[slot].store(g, std::memory_order_release);
        }
    }

    std::mutex mutex;
    std::array<ControlSlot, sampleSlotCount> slots;
    std::array<const DecodedSampleAsset*, sampleSlotCount> publishedBuffer {};
    std::array<const DecodedSampleAsset*, sampleSlotCount> audioBuffer {};
    std::array<std::uint64_t, sampleSlotCount> audioSeenGeneration {};
    std::array<std::atomic<std::uint64_t>, sampleSlotCount> publishedGeneration {};
    std::array<std::atomic<std::uint64_t>, sampleSlotCount> acknowledgedGeneration {};

private:
    void reclaimSlotLocked(std::size_t slot);
};

} // namespace kelto::morva
