// Message-side servicing of the 64 module sample publications: reclaiming acknowledged buffers,
// publishing staged ones and tearing down publications of removed modules. The caller holds
// samplePublicationMutex throughout, except for releaseReplacedSamples, which takes it.
#include "plugin/MorvaProcessor.h"

namespace kelto::morva
{

void MorvaProcessor::serviceSampleAssetPublicationsLocked()
{
    for (ModuleSamplePublication& publication : samplePublications)
    {
        if (publication.moduleId.load(std::memory_order_acquire) == 0)
            continue;
        SampleBufferPublication& buffers = publication.buffers;
        buffers.reclaimAcknowledged();
        for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
            if (publication.installPending[slot] && buffers.publish(slot, publication.assets[slot]))
                publication.installPending[slot] = false;

        if (!publication.releaseRequested)
            continue;
        bool settled = true;
        for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
            settled = settled && !publication.installPending[slot] && buffers.caughtUp(slot);
        if (!settled)
            continue;
        buffers.reclaimAcknowledged();
        for (auto& asset : publication.assets)
            asset.reset();
        publication.moduleId.store(0, std::memory_order_release);
        publication.releaseRequested = false;
    }
}

bool MorvaProcessor::audioQuietLocked()
{
    // The count and the generation words share one order: a block counted in after this load
    // sees every publication made before it.
    const std::uint64_t gate = audioBlockGate.load(std::memory_order_seq_cst);
    const auto now = std::chrono::steady_clock::now();
    if (gate != quietGate)
    {
        quietGate = gate;
        quietSince = now;
    }
    return gate % 2 == 0
        && now - quietSince >= std::chrono::milliseconds(quietMsBeforeUnacknowledgedRelease.load());
}

bool MorvaProcessor::noBlockSinceQuietLocked()
{
    // A block counted in after this load finds every publication made before it; an unchanged
    // count means none started since the quiet was seen.
    return audioBlockGate.load(std::memory_order_seq_cst) == quietGate;
}

void MorvaProcessor::withdrawUntakenLocked()
{
    std::array<std::uint32_t, samplePublicationCount> withdrawn {};
    for (std::size_t i = 0; i < samplePublicationCount; ++i)
    {
        std::uint32_t staged = 0;
        for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
            staged |= samplePublications[i].installPending[slot] ? 1u << slot : 0u;
        withdrawn[i] = samplePublications[i].buffers.withdrawUntaken(staged);
    }
    const bool noBlockSince = noBlockSinceQuietLocked();
    for (std::size_t i = 0; i < samplePublicationCount; ++i)
    {
        if (withdrawn[i] == 0)
            continue;
        if (noBlockSince)
            samplePublications[i].buffers.dropWithdrawn(withdrawn[i]);
        else
            samplePublications[i].buffers.restoreWithdrawn(withdrawn[i]);
    }
}

bool MorvaProcessor::releaseReplacedSamples()
{
    std::lock_guard lock(samplePublicationMutex);
    serviceSampleAssetPublicationsLocked();
    bool quiet = audioQuietLocked();
    if (quiet)
    {
        withdrawUntakenLocked();
        serviceSampleAssetPublicationsLocked(); // what waited behind the withdrawn publications
        quiet = noBlockSinceQuietLocked();      // no block can hold what those replaced
    }
    bool waiting = false;
    for (ModuleSamplePublication& publication : samplePublications)
    {
        if (quiet)
            publication.buffers.releaseReplacedUnacknowledged();
        // A staged buffer still pending replaces the published one once the audio thread took that over.
        for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
            waiting = waiting || publication.installPending[slot] || publication.buffers.keepsReplaced(slot);
    }
    return waiting;
}

namespace
{
using Publication = MorvaProcessor::ModuleSamplePublication;

template <typename Fits>
Publication* firstPublication(std::array<Publication, samplePublicationCount>& publications, Fits fits)
{
    for (Publication& publication : publications)
        if (fits(publication))
            return &publication;
    return nullptr;
}

// A free publication starts empty.
void claimFree(Publication& publication, std::uint32_t moduleId)
{
    for (std::size_t i = 0; i < sampleSlotCount; ++i)
    {
        publication.assets[i].reset();
        publication.installPending[i] = false;
        publication.firstValidGeneration[i].store(0, std::memory_order_release);
    }
    publication.releaseRequested = false;
    publication.moduleId.store(moduleId, std::memory_order_release);
}

// A releasing publication that the audio thread has not caught up with (it may never run again, as
// in a host whose engine is stopped) serves the new module instead. Every slot is silenced before
// the id changes and its empty publications stay pending, so a buffer of the module that left is
// released only after the audio thread acknowledged its successor, in a block that already runs the
// graph without that module (the caller holds graphMutex: the rebuild that released it has
// published its graph).
void takeOverReleasing(Publication& publication, std::uint32_t moduleId)
{
    for (std::size_t i = 0; i < sampleSlotCount; ++i)
    {
        publication.firstValidGeneration[i].store(
            publication.buffers.publishedGeneration[i].load(std::memory_order_acquire) + 1, std::memory_order_release);
        publication.assets[i].reset();
        publication.installPending[i] = true;
    }
    publication.releaseRequested = false;
    publication.moduleId.store(moduleId, std::memory_order_release);
}
} // namespace

bool MorvaProcessor::stageSampleAssetLocked(std::uint32_t moduleId, std::uint8_t slot,
                                            std::shared_ptr<const DecodedSampleAsset> asset)
{
    if (slot >= sampleSlotCount || moduleId == 0)
        return false;
    ModuleSamplePublication* target = firstPublication(samplePublications, [moduleId](const Publication& p) {
        return p.moduleId.load(std::memory_order_acquire) == moduleId && !p.releaseRequested;
    });
    if (target == nullptr)
    {
        if (asset == nullptr)
            return true;
        target = firstPublication(samplePublications, [](const Publication& p) {
            return p.moduleId.load(std::memory_order_acquire) == 0 && !p.releaseRequested;
        });
        if (target != nullptr)
            claimFree(*target, moduleId);
        else
        {
            target = firstPublication(samplePublications, [](const Publication& p) { return p.releaseRequested; });
            if (target == nullptr)
                return false;
            takeOverReleasing(*target, moduleId);
        }
    }
    if (asset == nullptr)
        target->firstValidGeneration[slot].store(
            target->buffers.publishedGeneration[slot].load(std::memory_order_acquire) + 1, std::memory_order_release);
    target->assets[slot] = std::move(asset);
    target->installPending[slot] = true;
    serviceSampleAssetPublicationsLocked();
    return true;
}

} // namespace kelto::morva
