// The host's state calls: saving reads the patch as it sounds (grain banks the engine recorded are
// copied into the written state, the model keeps its own), loading hands a checked patch to the
// message thread. See HostStateHandover.h for the threading rule.
#include "engines/GrainCitadelPool.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PluginStateTree.h"

#include <algorithm>

namespace kelto::morva
{

PatchSnapshot MorvaProcessor::savedPatchSnapshot()
{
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
        juce::MemoryBlock bytes;
        bool waiting = false;
        {
            std::lock_guard slot(hostStateHandover->slotMutex);
            if (hostStateHandover->waiting)
            {
                bytes = hostStateHandover->waitingBytes;
                waiting = true;
            }
        }
        if (!waiting)
            bytes = writePluginStateBytes(savedPatchSnapshot());
        destData = std::move(bytes);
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
    // Bounded check, tree and reader first, on the calling thread: a refused state changes nothing.
    std::optional<PatchSnapshot> snapshot = readPluginState(data, static_cast<std::size_t>(sizeInBytes));
    if (!snapshot)
        return;

    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
    {
        installHostState(std::move(snapshot));
        return;
    }

    try
    {
        juce::MemoryBlock bytes(data, static_cast<std::size_t>(sizeInBytes));
        {
            std::lock_guard slot(hostStateHandover->slotMutex);
            hostStateHandover->waiting = std::move(snapshot);
            hostStateHandover->waitingBytes.swapWith(bytes);
        }
        // Never waits for the message thread: its host may be waiting for this call.
        std::weak_ptr<HostStateHandover> alive = hostStateHandover;
        const bool posted = juce::MessageManager::callAsync([this, alive] {
            if (const auto guard = alive.lock())
                installHostState(std::nullopt);
        });
        if (!posted)
            installHostState(std::nullopt); // the message loop has ended: nothing else edits now
    }
    catch (...)
    {
    }
}

void MorvaProcessor::installHostState(std::optional<PatchSnapshot> snapshot)
{
    std::lock_guard install(hostStateHandover->installMutex);
    std::optional<PatchSnapshot> waiting;
    {
        std::lock_guard slot(hostStateHandover->slotMutex);
        waiting.swap(hostStateHandover->waiting);
        hostStateHandover->waitingBytes.reset();
    }
    // A state given directly supersedes one still waiting.
    if (snapshot)
        waiting = std::move(snapshot);
    if (!waiting)
        return;
    try
    {
        undoHistory.clear();
        redoHistory.clear();
        applyPatchSnapshot(std::move(*waiting), GraphUpdateKind::fullReplacement, false);
    }
    catch (...)
    {
    }
}

bool MorvaProcessor::hostStateWaiting() const
{
    std::lock_guard slot(hostStateHandover->slotMutex);
    return hostStateHandover->waiting.has_value();
}

} // namespace kelto::morva
