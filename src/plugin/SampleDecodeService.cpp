// Scheduling sample decodes, recording their outcomes and committing decoded buffers into the
// patch and the sample publications. Lock order: sampleRequestMutex, then the patch-model mutex, or
// graphMutex and then samplePublicationMutex.
#include "plugin/SampleDecodeService.h"

#include "plugin/ExampleFolder.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/SampleDecodeJob.h"
#include "plugin/platform/SampleSourceFile.h"
#include "plugin/patch/PatchModel.h"

#include <algorithm>
#include <chrono>

namespace kelto::morva
{

namespace
{
bool samplerType(ModuleType type)
{
    return type == ModuleType::clipCell || type == ModuleType::sliceHarbor || type == ModuleType::hitConstellation;
}

constexpr const char* missingMessage = "Sample file is missing or unavailable.";
// How often a waiting offline block looks again when no job's end woke it.
constexpr std::chrono::milliseconds requestCheckSlice { 5 };
} // namespace

// Gives the slot a fresh request and queues a job carrying its generation and the load epoch. With
// the counter at 9, a slot whose request had generation 7 gets 10, and a job still running for 7
// no longer matches and ends without effect.
void MorvaProcessor::scheduleSampleDecode(std::uint32_t moduleId, std::uint8_t slot, const juce::File& file,
                                          bool verifyIdentity)
{
    // Held until the job is queued: a worker that picks it up at once waits for this lock and then
    // finds a complete request.
    std::lock_guard lock(sampleRequestMutex);
    if (slot >= sampleSlotCount)
        return;
    const PatchSnapshot copy = model.snapshot();
    const ModulePlacement* module = copy.findModule(moduleId);
    if (module == nullptr || !samplerType(module->type))
        return;
    const SampleAssetReference& saved = module->samples[slot];
    // Returns before the request is replaced, so an earlier request and its job stay current.
    if (verifyIdentity && (saved.location.empty() || saved.hash.empty()))
        return;

    SampleRequest& request = sampleRequests[{ moduleId, slot }];
    request.generation = ++sampleRequestCounter;
    request.state = SampleAssetState::loading;
    request.message.clear();
    request.unverified = false;

    // The new generation stands even without a job, so an older decode cannot overwrite this
    // state.
    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
    {
        request.state = SampleAssetState::missing;
        request.message = missingMessage;
        return;
    }
    decodePool.addJob(new SampleDecodeJob(*this, moduleId, slot, file, sampleLoadEpoch, request.generation,
                                          verifyIdentity ? saved.hash : std::string()),
                      true);
}

void failSampleRequest(MorvaProcessor& p, std::uint32_t moduleId, std::uint8_t slot, std::uint64_t loadEpoch,
                       std::uint64_t requestGeneration, SampleAssetState state, std::string message)
{
    // Taken here, so callers must not hold it; the check and the write form one step against a new
    // request.
    std::lock_guard lock(p.sampleRequestMutex);
    const auto entry = p.sampleRequests.find({ moduleId, slot });
    if (entry == p.sampleRequests.end() || p.sampleLoadEpoch != loadEpoch || entry->second.generation != requestGeneration)
        return;
    entry->second.state = state;
    entry->second.message = std::move(message);
}

// Turns a decode result into a patch reference and a staged buffer. The request mutex is held from
// the first lookup to the final state, so entry stays valid and no newer request can slip in
// between.
void commitDecodedSampleLoad(MorvaProcessor& p, std::uint32_t moduleId, std::uint8_t slot, std::uint64_t loadEpoch,
                             std::uint64_t requestGeneration, SampleAssetReference reference,
                             std::shared_ptr<const DecodedSampleAsset> asset)
{
    std::lock_guard lock(p.sampleRequestMutex);
    const auto entry = p.sampleRequests.find({ moduleId, slot });
    bool changed = false;
    {
        const PatchSnapshot copy = p.model.snapshot();
        const ModulePlacement* module = copy.findModule(moduleId);
        if (module != nullptr && slot < sampleSlotCount)
        {
            const SampleAssetReference& saved = module->samples[slot];
            const juce::File decoded(juce::String::fromUTF8(reference.location.c_str()));
            // The file the examples folder holds for a relative reference keeps that reference.
            if (saved.storage == SampleStorage::managed && sampleReferenceFile(saved) == decoded)
            {
                // Example: saved as kits/kick.wav and decoded from that file in the examples
                // folder, the patch keeps kits/kick.wav, not the absolute path.
                reference.storage = SampleStorage::managed;
                reference.location = saved.location;
            }
            changed = !(saved == reference);
        }
    }
    if (p.sampleLoadEpoch != loadEpoch || entry == p.sampleRequests.end() || entry->second.generation != requestGeneration
        || slot >= sampleSlotCount)
        return;
    reference = normaliseSampleAssetReference(std::move(reference));
    if (reference.location.empty())
        return;
    {
        // The live module is looked up again, as the copy above is a snapshot and the module may
        // have gone since. The lock ends with this block, before graphMutex is taken.
        std::lock_guard modelLock(p.model.mutex);
        ModulePlacement* live = p.model.current.findModule(moduleId);
        if (live == nullptr)
            return;
        live->samples[slot] = reference;
        p.model.bumpRevision();
    }

    bool published = false;
    {
        // No rebuild is under way while the graph mutex is held: staging may take over a
        // publication whose module has left the graph.
        std::lock_guard graphLock(p.graphMutex);
        // The module may have been removed after the model lock was released; then published stays
        // false and the request ends as loadFailed.
        if (p.model.snapshot().findModule(moduleId) != nullptr)
        {
            std::lock_guard publicationLock(p.samplePublicationMutex);
            p.serviceSampleAssetPublicationsLocked();
            published = p.stageSampleAssetLocked(moduleId, slot, std::move(asset));
        }
    }
    MorvaProcessor::SampleRequest& request = entry->second;
    request.state = published ? SampleAssetState::ready : SampleAssetState::loadFailed;
    request.message = published ? std::string() : std::string("The sample could not be published.");
    // This is the decode worker, so the follow-up is handed to the message thread; a reload that
    // leaves the saved reference as it was needs none.
    if (published && changed)
        p.triggerAsyncUpdate();
}

// Tries the accepted forms in turn: "~/kits/a.wav" loses its first two characters and becomes
// kits/a.wav under the home folder, while "~" alone leaves nothing and gives the home folder
// itself.
juce::File resolveSavedSampleLocation(const std::string& location)
{
    if (location.empty() || location.find('\0') != std::string::npos)
        return {};
    const juce::String path = juce::String::fromUTF8(location.data(), static_cast<int>(location.size()));
    if (path.startsWithChar('/'))
        return juce::File(path);
    if (path == "~" || path.startsWith("~/"))
    {
        const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
        const juce::String rest = path.substring(2);
        return rest.isEmpty() ? home : home.getChildFile(rest);
    }
    return {}; // "~user" forms and relative or foreign paths are never opened
}

// A managed reference is resolved in two steps: its text must be a normalised relative path, then
// opening it beneath the folder must succeed. The caller receives a path, not the opened file.
juce::File sampleReferenceFile(const SampleAssetReference& reference)
{
    if (reference.storage != SampleStorage::managed)
        return resolveSavedSampleLocation(reference.location);
    const std::string& location = reference.location;
    // A leading "~" would make the child the home folder's; NULs and unnormalised paths name nothing.
    const bool relative = !location.empty() && location.front() != '~' && location.find('\0') == std::string::npos
        && normaliseSampleAssetReference(reference).location == location;
    const juce::File folder = installedExamplesFolder();
    if (!relative || folder == juce::File())
        return {};
    const platform::SampleSourceFile opened
        = platform::openSampleSourceFileBeneath(folder.getFullPathName().toRawUTF8(), location.c_str());
    if (!opened.readable.valid())
        return {};
    return folder.getChildFile(juce::String::fromUTF8(location.data(), static_cast<int>(location.size())));
}

void scheduleSavedSampleDecode(MorvaProcessor& p, std::uint32_t moduleId, std::uint8_t slot,
                               const SampleAssetReference& reference)
{
    if (slot >= sampleSlotCount || reference.location.empty())
        return;
    const juce::File file = sampleReferenceFile(reference);
    // An empty file for a linked reference goes on to scheduleSampleDecode, which records it as
    // missing.
    if (reference.storage == SampleStorage::managed && file == juce::File())
        return;
    const bool verify = !reference.hash.empty();
    // Locks the request mutex itself, so the lock below comes only after it returns; by then the
    // job may already have ended and the state moved on from loading.
    p.scheduleSampleDecode(moduleId, slot, file, verify);
    std::lock_guard lock(p.sampleRequestMutex);
    const auto entry = p.sampleRequests.find({ moduleId, slot });
    if (entry == p.sampleRequests.end())
        return;
    if (entry->second.state == SampleAssetState::loading)
        p.savedSamplesPending.store(true, std::memory_order_release);
    // Nothing proves a hashless file is the one the patch was made with: the panel says so.
    if (!verify)
        entry->second.unverified = true;
}

// Blocks until no request is loading, whether it came from a saved reference or not. wait_for
// releases the mutex while it sleeps, which the jobs need to record their outcomes.
void MorvaProcessor::awaitSavedSampleDecodes()
{
    std::unique_lock lock(sampleRequestMutex);
    const auto loading = [this] {
        return std::any_of(sampleRequests.begin(), sampleRequests.end(),
                           [](const auto& entry) { return entry.second.state == SampleAssetState::loading; });
    };
    while (loading())
        sampleRequestEnded.wait_for(lock, requestCheckSlice);
    // Cleared under the mutex that scheduleSavedSampleDecode holds when it sets the flag, so a
    // mark set later is not lost.
    savedSamplesPending.store(false, std::memory_order_release);
}

} // namespace kelto::morva
