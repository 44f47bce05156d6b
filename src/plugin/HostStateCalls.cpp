// The host's state and program calls: saving reads the patch as it sounds (grain banks the engine
// recorded are copied into the written state, the model keeps its own), loading installs a checked
// patch on the calling thread, a program loads an installed example. See HostStateHandover.h for
// the threading rule.
#include "engines/GrainCitadelPool.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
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

// Runs fn on the message thread while the processor lives: at once there (or without one), else
// later. Never waits for the message thread: its host may be waiting for this call.
template <typename Fn>
void onMessageThreadWhileAlive(const std::shared_ptr<HostStateHandover>& handover, Fn fn)
{
    if (onMessageThreadOrAlone())
    {
        fn();
        return;
    }
    std::weak_ptr<HostStateHandover> alive = handover;
    juce::MessageManager::callAsync([alive, fn = std::move(fn)] {
        if (const auto guard = alive.lock())
            fn();
    });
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
        // A program chosen but not loaded yet is the patch the host chose last.
        const int pending = hostStateHandover->pendingProgram.load(std::memory_order_acquire);
        std::optional<PatchSnapshot> chosen = programPatch(pending);
        destData = writePluginStateBytes(chosen ? std::move(*chosen) : savedPatchSnapshot());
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
        hostStateHandover->pendingProgram.store(noPendingProgram, std::memory_order_release);
        hostStateHandover->historyClearRequested.store(true, std::memory_order_release);
        installPatchSnapshot(std::move(snapshot), GraphUpdateKind::fullReplacement, false, HostValueNotice::silent);
    }
    catch (...)
    {
    }
    onMessageThreadWhileAlive(hostStateHandover, [this] { consumeHistoryClearRequest(); });
}

int MorvaProcessor::getNumPrograms()
{
    return programs.count();
}

const juce::String MorvaProcessor::getProgramName(int index)
{
    return programs.name(index);
}

void MorvaProcessor::setCurrentProgram(int index)
{
    // "Current Rack" keeps the rack as it is. The range is checked where the program loads: listing
    // the examples allocates.
    if (index < 1)
        return;
    hostStateHandover->pendingProgram.store(index, std::memory_order_release);
    if (onMessageThreadOrAlone())
        loadPendingProgram();
}

std::optional<PatchSnapshot> MorvaProcessor::programPatch(int index)
{
    const std::optional<juce::File> example = index != noPendingProgram ? programs.file(index) : std::nullopt;
    return example ? readPatchFile(*example).snapshot : std::nullopt;
}

void MorvaProcessor::loadPendingProgram()
{
    const int index = hostStateHandover->pendingProgram.load(std::memory_order_acquire);
    if (index == noPendingProgram)
        return;
    std::optional<PatchSnapshot> example = programPatch(index);
    {
        // The example loads as the PATCH menu loads it, with its undo step. Taken under the install
        // mutex, so a save sees the choice waiting or its patch in place; a state load or another
        // choice since takes its place.
        std::lock_guard install(hostStateHandover->installMutex);
        int chosen = index;
        if (!hostStateHandover->pendingProgram.compare_exchange_strong(chosen, noPendingProgram) || !example)
            return;
        rememberProjectEditLocked(projectHistorySnapshot());
        installPatchSnapshot(std::move(*example), GraphUpdateKind::fullReplacement, false, HostValueNotice::announce);
    }
    updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
    announceHostValues();
}

void MorvaProcessor::serviceMessageThread()
{
    loadPendingProgram();
    announceHostValues();
}

void MorvaProcessor::consumeHistoryClearRequest()
{
    if (!hostStateHandover->historyClearRequested.exchange(false, std::memory_order_acq_rel))
        return;
    undoHistory.clear();
    redoHistory.clear();
}

} // namespace kelto::morva
