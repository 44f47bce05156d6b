// The host's state calls: saving reads the patch as it sounds (grain banks the engine recorded are
// copied into the written state, the model keeps its own), loading installs a checked patch on the
// calling thread. See HostStateHandover.h for the threading rule.
#include "engines/GrainCitadelPool.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PluginStateTree.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
bool onMessageThreadOrAlone()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages == nullptr || messages->isThisTheMessageThread();
}
} // namespace

PatchSnapshot MorvaProcessor::savedPatchSnapshot()
{
    foldLearnedValues();
    PatchSnapshot s = captureHostControls().patch;
    // Only reads: the cache keeps its revision, so the next capture still takes these banks over.
    std::lock_guard graphLock(graphMutex);
    for (ModulePlacement& m : s.modules)
    {
        if (m.type != ModuleType::grainCitadel)
            continue;
        const auto entry = grainBankCache.find(m.id);
        if (entry == grainBankCache.end())
            continue;
        auto reading = engine->grainCitadelPool().banks(m.id, entry->second.generation, entry->second.revision);
        if (!reading)
            continue;
        if (std::all_of(reading->banks.begin(), reading->banks.end(),
                        [](const auto& bank) { return validGrainCitadelBank(bank); }))
            m.grainBanks = std::make_shared<const GrainBankArray>(std::move(reading->banks));
    }
    return s;
}

void MorvaProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // Saving changes nothing and opens no host gesture; nothing may escape to the host.
    try
    {
        // Waits for an install in progress, never for the message thread itself.
        std::lock_guard install(hostStateHandover->installMutex);
        destData = writePluginStateBytes(savedPatchSnapshot());
    }
    catch (...)
    {
        destData.reset();
    }
}

void MorvaProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    // Bounded check, tree and reader first: a refused state changes nothing.
    std::optional<PatchSnapshot> snapshot = readPluginState(data, static_cast<std::size_t>(sizeInBytes));
    if (snapshot)
        installHostState(std::move(*snapshot));
}

void MorvaProcessor::installHostState(PatchSnapshot snapshot)
{
    std::lock_guard install(hostStateHandover->installMutex);
    try
    {
        hostStateHandover->historyClearRequested.store(true, std::memory_order_release);
        installPatchSnapshot(std::move(snapshot), GraphUpdateKind::fullReplacement, false, HostValueNotice::silent);
    }
    catch (...)
    {
    }
    if (onMessageThreadOrAlone())
    {
        consumeHistoryClearRequest();
        return;
    }
    // Never waits for the message thread: its host may be waiting for this call.
    std::weak_ptr<HostStateHandover> alive = hostStateHandover;
    juce::MessageManager::callAsync([this, alive] {
        if (const auto guard = alive.lock())
            consumeHistoryClearRequest();
    });
}

void MorvaProcessor::consumeHistoryClearRequest()
{
    if (!hostStateHandover->historyClearRequested.exchange(false, std::memory_order_acq_rel))
        return;
    undoHistory.clear();
    redoHistory.clear();
}

} // namespace kelto::morva
