// Message-side servicing of the 64 module sample publications: reclaiming acknowledged buffers,
// publishing staged ones and tearing down publications of removed modules. The caller holds
// samplePublicationMutex throughout.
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

bool MorvaProcessor::stageSampleAssetLocked(std::uint32_t moduleId, std::uint8_t slot,
                                            std::shared_ptr<const DecodedSampleAsset> asset)
{
    if (slot >= sampleSlotCount || moduleId == 0)
        return false;
    ModuleSamplePublication* target = nullptr;
    for (ModuleSamplePublication& publication : samplePublications)
        if (publication.moduleId.load(std::memory_order_acquire) == moduleId && !publication.releaseRequested)
        {
            target = &publication;
            break;
        }
    if (target == nullptr)
    {
        if (asset == nullptr)
            return true;
        for (ModuleSamplePublication& publication : samplePublications)
            if (publication.moduleId.load(std::memory_order_acquire) == 0 && !publication.releaseRequested)
            {
                target = &publication;
                break;
            }
        if (target == nullptr)
            return false;
        for (std::size_t i = 0; i < sampleSlotCount; ++i)
        {
            target->assets[i].reset();
            target->installPending[i] = false;
            target->firstValidGeneration[i].store(0, std::memory_order_release);
        }
        target->releaseRequested = false;
        target->moduleId.store(moduleId, std::memory_order_release);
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
