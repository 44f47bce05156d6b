/*
 * Moves shared ownership of sample buffers on the publisher's side while the audio thread reads
 * plain pointers, slot by slot. publish hands out a buffer under the next generation, and the one
 * before it stays in retained until reclaimSlotLocked sees the new generation acknowledged.
 * withdrawUntaken opens an interval that dropWithdrawn or restoreWithdrawn must close;
 * releaseReplacedUnacknowledged must not run inside it, since the audio thread then still uses the
 * retained buffer.
 */
#include "plugin/SampleBufferPublication.h"

namespace kelto::morva
{

void SampleBufferPublication::reclaimSlotLocked(std::size_t slot)
{
    ControlSlot& c = slots[slot];
    const std::uint64_t ack = acknowledgedGeneration[slot].load(std::memory_order_acquire);
    // A withdrawn slot shows equal generations too, but its ack was reclaimed before: with 4
    // acknowledged and 5 withdrawn, reclaimedGeneration is 4 and nothing moves.
    if (c.awaitingAcknowledgement && ack != c.reclaimedGeneration
        && ack == publishedGeneration[slot].load(std::memory_order_acquire))
    {
        // The move drops the slot's reference to the older buffer here, on the publisher's thread.
        c.retained = std::move(c.published);
        c.published.reset();
        c.reclaimedGeneration = ack;
        c.awaitingAcknowledgement = false;
    }
}

void SampleBufferPublication::reclaimAcknowledged()
{
    std::lock_guard lock(mutex);
    for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
        reclaimSlotLocked(slot);
}

bool SampleBufferPublication::keepsReplaced(std::size_t slot)
{
    std::lock_guard lock(mutex);
    return slots[slot].awaitingAcknowledgement && slots[slot].retained != nullptr;
}

void SampleBufferPublication::releaseReplacedUnacknowledged()
{
    std::lock_guard lock(mutex);
    for (ControlSlot& c : slots)
        if (c.awaitingAcknowledgement)
            c.retained.reset();
}

std::uint32_t SampleBufferPublication::withdrawUntaken(std::uint32_t stagedSlots)
{
    std::lock_guard lock(mutex);
    std::uint32_t withdrawn = 0;
    for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
    {
        const std::uint64_t ack = acknowledgedGeneration[slot].load(std::memory_order_acquire);
        const bool untaken = slots[slot].awaitingAcknowledgement
            && ack != publishedGeneration[slot].load(std::memory_order_acquire);
        if ((stagedSlots & (1u << slot)) == 0 || !untaken)
            continue;
        // The audio thread has seen `ack` last: the slot reads as taken over, and nothing changes.
        publishedGeneration[slot].store(ack, std::memory_order_seq_cst);
        withdrawn |= 1u << slot;
    }
    return withdrawn;
}

void SampleBufferPublication::dropWithdrawn(std::uint32_t slotBits)
{
    std::lock_guard lock(mutex);
    for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
    {
        if ((slotBits & (1u << slot)) == 0)
            continue;
        // The slot's next publication takes the generation after the withdrawn one, so a first
        // valid generation set past that one still holds.
        slots[slot].published.reset();
        slots[slot].awaitingAcknowledgement = false;
    }
}

// nextGeneration - 1 is the withdrawn publication's own number: 6 gives 5 back. publishedBuffer
// was left untouched, so the pointer still belongs to it.
void SampleBufferPublication::restoreWithdrawn(std::uint32_t slotBits)
{
    std::lock_guard lock(mutex);
    for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
        if ((slotBits & (1u << slot)) != 0)
            publishedGeneration[slot].store(slots[slot].nextGeneration - 1, std::memory_order_seq_cst);
}

bool SampleBufferPublication::publish(std::size_t slot, std::shared_ptr<const DecodedSampleAsset> asset)
{
    if (!caughtUp(slot))
        return false;
    std::lock_guard lock(mutex);
    // Must come before published is overwritten: it moves the buffer the audio thread now uses
    // into retained, which keeps it alive.
    reclaimSlotLocked(slot);
    if (!caughtUp(slot))
        return false;
    ControlSlot& c = slots[slot];
    const std::uint64_t generation = c.nextGeneration != 0 ? c.nextGeneration : 1;
    c.nextGeneration = generation + 1;
    c.published = std::move(asset);
    publishedBuffer[slot] = c.published.get();
    c.awaitingAcknowledgement = true;
    // Stored last, so that a thread which reads the new generation also sees the pointer written
    // above.
    publishedGeneration[slot].store(generation, std::memory_order_seq_cst);
    return true;
}

} // namespace kelto::morva
