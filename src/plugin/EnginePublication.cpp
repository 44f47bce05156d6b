// Keeping the engine's running copy of the patch in step with the model: single commands with a
// whole-graph fallback, whole-graph publications through the engine's triple buffer, whole-patch
// installation, and the way back (the patch as it sounds, the grain banks the engine recorded).
#include "engines/GrainCitadelPool.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/SampleDecodeService.h"
#include "plugin/patch/WorkshopState.h"

#include <algorithm>
#include <set>

namespace kelto::morva
{

namespace
{
bool sequencerCommandKind(std::uint8_t kind)
{
    // A range test on the enum's values: it holds only while the sequencer commands stay
    // contiguous, with setStep first and setBankSettings last.
    return kind >= static_cast<std::uint8_t>(PatchCommandKind::setStep)
        && kind <= static_cast<std::uint8_t>(PatchCommandKind::setBankSettings);
}

// The types whose saved samples installPatchSnapshot looks at for decoding.
bool samplePlayingType(ModuleType type)
{
    return type == ModuleType::clipCell || type == ModuleType::sliceHarbor || type == ModuleType::hitConstellation;
}
} // namespace

bool MorvaProcessor::sendEngineCommand(const PatchCommand& command)
{
    // The same mutex is held by a rebuild from capture to publication, so a command is queued
    // either before that capture or after that publication, not in between.
    std::lock_guard graphLock(graphMutex);
    return engine->enqueue(command);
}

void MorvaProcessor::enqueueEngineEdit(const PatchCommand& command)
{
    if (sendEngineCommand(command))
        return;
    // The refused command is replaced by publishing the whole model, so the model must already
    // contain the edit. sendEngineCommand has let go of the graph mutex by now, and the rebuild
    // takes it again. For sequencer commands the module's id is passed along so that its pattern
    // is marked for reloading; 0 marks none.
    rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, sequencerCommandKind(command.kind) ? command.moduleId : 0);
}

PatchSnapshot MorvaProcessor::patchSnapshot() const
{
    return captureHostControls(learnedPatch()).patch;
}

// Works in two stages: under the graph mutex it copies newly recorded banks into the model and
// drains the recall queue, and after releasing it applies the recalled knob values. Both stages
// use grainBankCache to tell the current generation of a module's banks from older ones.
void MorvaProcessor::captureGrainBanks()
{
    std::vector<GrainRecall> recalls;
    {
        std::lock_guard graphLock(graphMutex);
        const PatchSnapshot copy = model.snapshot();
        for (const ModulePlacement& m : copy.modules)
        {
            if (m.type != ModuleType::grainCitadel)
                continue;
            auto entry = grainBankCache.find(m.id);
            if (entry == grainBankCache.end())
                continue;
            // Asks with the generation last published and the revision last seen, so banks already
            // taken over are not copied again.
            auto reading = engine->grainCitadelPool().banks(m.id, entry->second.generation, entry->second.revision);
            if (!reading)
                continue;
            // Shared and constant from here on: a rebuild compares this pointer, not the contents,
            // to decide whether the banks changed.
            auto banks = std::make_shared<const GrainBankArray>(std::move(reading->banks));
            const bool valid = std::all_of(banks->begin(), banks->end(),
                                           [](const auto& bank) { return validGrainCitadelBank(bank); });
            if (valid)
            {
                // The loop runs over a copy of the model, so the module is looked up again under
                // the model's lock; it may have gone or changed type since.
                std::lock_guard modelLock(model.mutex);
                ModulePlacement* live = model.current.findModule(m.id);
                if (live != nullptr && live->type == ModuleType::grainCitadel)
                {
                    live->grainBanks = banks;
                    model.bumpRevision();
                }
            }
            // Advanced even when a bank failed validation, so a rejected set is not fetched and
            // checked again until the engine publishes another.
            entry->second.revision = reading->revision;
        }
        GrainRecall recall;
        // The queue is emptied completely; recalls of a replaced generation or a removed module
        // are dropped here.
        while (engine->popGrainRecall(recall))
        {
            auto entry = grainBankCache.find(recall.moduleId);
            if (entry != grainBankCache.end() && entry->second.generation == recall.bankGeneration)
                recalls.push_back(recall);
        }
    }
    for (const GrainRecall& recall : recalls)
    {
        // Captured afresh for each recall, because the one before may have changed the parameters
        // compared below.
        const PatchSnapshot live = captureHostControls().patch;
        const ModulePlacement* m = live.findModule(recall.moduleId);
        if (m == nullptr || m->type != ModuleType::grainCitadel)
            continue;
        const float before[3] = { recall.oldTime, recall.oldMode, recall.oldHold };
        const float after[3] = { recall.newTime, recall.newMode, recall.newHold };
        // Parameters 20, 21 and 22 are time, mode and hold. Each is set only if it still has the
        // value the recall started from: with an old time of 0.5 and a new one of 0.8, a knob
        // meanwhile at 0.6 stays at 0.6.
        for (std::uint8_t i = 0; i < 3; ++i)
            if (m->parameters[20 + i] == before[i])
                setModuleParameter(recall.moduleId, static_cast<std::uint8_t>(20 + i), after[i]);
    }
}

void MorvaProcessor::rebuildEngineFromPatch(GraphUpdateKind kind, const PatchSnapshot* previous, std::uint32_t moduleId)
{
    // Comes before the capture, so the captured patch includes the folded values.
    foldLearnedValues();
    // The graph mutex is held from the capture to the publication, so concurrent rebuilds publish
    // in the order they captured and never fill one back buffer together.
    std::lock_guard graphLock(graphMutex);
    const CapturedHostControls captured = captureHostControls();
    const PatchSnapshot& s = captured.patch;

    {
        std::lock_guard lock(samplePublicationMutex);
        // Serviced before and after the scan: once for work already pending, once for the releases
        // the scan requests.
        serviceSampleAssetPublicationsLocked();
        for (ModuleSamplePublication& publication : samplePublications)
        {
            const std::uint32_t id = publication.moduleId.load(std::memory_order_acquire);
            // Id 0 marks an unused entry. One already being released is skipped, so its slots are
            // not reset a second time.
            if (id == 0 || publication.releaseRequested || s.findModule(id) != nullptr)
                continue;
            publication.releaseRequested = true;
            for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
            {
                publication.assets[slot].reset();
                publication.installPending[slot] = true;
            }
        }
        serviceSampleAssetPublicationsLocked();
    }

    RackGraphState& b = engine->graphWriteBuffer();
    const RackGraphState* back = &b;

    // Finds the row of retained bank pointers that belongs to this back buffer, with 3 meaning not
    // found yet. A buffer seen for the first time claims a free row: the first buffer takes row 0,
    // the next row 1, and each returns to its own row afterwards.
    std::size_t row = 3;
    for (std::size_t r = 0; r < 3 && row == 3; ++r)
        if (retainedGrainBankGraphs[r] == back)
            row = r;
    for (std::size_t r = 0; r < 3 && row == 3; ++r)
        if (retainedGrainBankGraphs[r] == nullptr)
        {
            retainedGrainBankGraphs[r] = back;
            row = r;
        }
    if (row == 3)
        row = 0; // the engine has only three buffers; cannot happen
    // The graph carries raw bank pointers, and this row's shared pointers keep them alive. They
    // may go only now, when the engine has handed this very buffer back for writing.
    for (auto& banks : retainedGrainBanks[row])
        banks.reset();

    // Forgotten modules lose their generation, so an id that comes back later starts with a new
    // one.
    std::erase_if(grainBankCache, [&](const auto& entry) {
        const ModulePlacement* m = s.findModule(entry.first);
        return m == nullptr || m->type != ModuleType::grainCitadel;
    });

    fillPerformanceGraph(s, b.performance);
    // The buffer still holds an earlier graph; the counts decide how much of its arrays is valid.
    b.bankCount = 0;
    b.moduleCount = 0;
    b.cableCount = 0;
    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
    {
        b.hostControls[slot].binding = s.hostControls[slot];
        b.hostControls[slot].valueWord = captured.words[slot];
    }
    fillMidiLearnTable(s, b.midiLearn);

    for (const ModulePlacement& m : s.modules)
    {
        // Modules beyond the engine's capacity are left out; the model keeps them.
        if (b.moduleCount >= b.modules.size())
            break;
        const std::size_t index = b.moduleCount++;
        RackGraphModule& r = b.modules[index];
        r.moduleId = m.id;
        r.type = m.type;
        r.parameters = m.parameters;
        r.grainBanks = nullptr;
        r.grainBankGeneration = 0;
        r.grainBanksChanged = 0;

        if (m.type == ModuleType::grainCitadel)
        {
            auto entry = grainBankCache.find(m.id);
            // Any kind other than an edit counts the banks as changed. An edit with a previous
            // patch compares the bank pointers, and one without it counts only a module that has
            // no cache entry yet.
            bool changed = true;
            if (kind == GraphUpdateKind::edit)
            {
                if (previous != nullptr && entry != grainBankCache.end())
                {
                    const ModulePlacement* before = previous->findModule(m.id);
                    changed = !(before != nullptr && before->type == ModuleType::grainCitadel
                                && before->grainBanks.get() == m.grainBanks.get());
                }
                else
                    changed = entry == grainBankCache.end();
            }
            if (changed)
            {
                // The counter is shared by all modules, so no two loads get the same generation.
                // Readings and recalls made under the old number then stop matching in
                // captureGrainBanks.
                GrainBankCache& cache = grainBankCache[m.id];
                cache.generation = ++grainBankGeneration;
                cache.revision = 0;
            }
            r.grainBankGeneration = grainBankCache[m.id].generation;
            r.grainBanksChanged = changed ? 1 : 0;
            r.grainBanks = m.grainBanks.get();
            // Must go with the raw pointer above: without this reference, an edit of the model
            // could free banks the engine is still reading.
            retainedGrainBanks[row][index] = m.grainBanks;
        }

        r.bankIndex = 255;
        // First guess from the kind and the module id. Where a previous patch is given and the
        // module has a sequencer, the comparison below overrules it, even for a full replacement:
        // an unchanged pattern is not reloaded.
        std::uint8_t sequencerChanged = kind == GraphUpdateKind::fullReplacement ? 1 : (m.id == moduleId ? 1 : 0);
        if (previous != nullptr && m.sequencer)
        {
            const ModulePlacement* before = previous->findModule(m.id);
            const bool same = before != nullptr && before->type == m.type && before->sequencer
                && *before->sequencer == *m.sequencer;
            sequencerChanged = same ? 0 : 1;
        }
        r.reloadSequencer = sequencerChanged;
        // 255 stays as the mark for no bank, both for other module types and when the graph's
        // banks are used up.
        if (m.type == ModuleType::matrixSequencer && m.sequencer && b.bankCount < b.banks.size())
        {
            r.bankIndex = static_cast<std::uint8_t>(b.bankCount);
            b.banks[b.bankCount++] = *m.sequencer;
        }
    }

    for (const CablePlacement& c : s.cables)
    {
        if (b.cableCount >= b.cables.size())
            break;
        RackGraphCable& r = b.cables[b.cableCount++];
        r.cableId = c.id;
        r.sourceModuleId = c.source;
        r.sourcePort = c.sourcePort;
        r.destinationModuleId = c.target;
        r.destinationPort = c.targetPort;
    }

    // Last, with the buffer complete and the graph mutex still held; b must not be written after
    // this.
    engine->publishGraphUpdate(kind);
}

void MorvaProcessor::applyPatchSnapshot(PatchSnapshot snapshot, GraphUpdateKind kind, bool keepLiveValues)
{
    {
        std::lock_guard install(hostStateHandover->installMutex);
        installPatchSnapshot(std::move(snapshot), kind, keepLiveValues, HostValueNotice::announce);
    }
    // Called once installMutex is released, so the announcement does not run under it.
    announceHostValues();
}

void MorvaProcessor::installPatchSnapshot(PatchSnapshot snapshot, GraphUpdateKind kind, bool keepLiveValues,
                                          HostValueNotice notice)
{
    PatchSnapshot installed;
    {
        // Held until the engine has been rebuilt, so sample requests cannot change between the old
        // patch and the new one.
        std::lock_guard requestLock(sampleRequestMutex);
        PatchSnapshot previous = model.snapshot();

        if (kind == GraphUpdateKind::edit)
        {
            // An edit keeps a request only if its module still has the same type and the same
            // sample reference in that slot. The slot's range is tested before it is used as an
            // index.
            std::erase_if(sampleRequests, [&](const auto& entry) {
                const auto [moduleId, slot] = entry.first;
                const ModulePlacement* before = previous.findModule(moduleId);
                const ModulePlacement* after = snapshot.findModule(moduleId);
                return !(before != nullptr && after != nullptr && before->type == after->type && slot < sampleSlotCount
                         && before->samples[slot] == after->samples[slot]);
            });
        }
        else
        {
            // For other kinds every outstanding request is dropped, and the raised epoch sets
            // later loads apart from those begun before.
            ++sampleLoadEpoch;
            historyMarker = ++lastHistoryMarker;
            sampleRequests.clear();
        }

        model.replace(std::move(snapshot));
        restoreHostControls(kind == GraphUpdateKind::edit ? &previous : nullptr, keepLiveValues, notice);
        // Read back from the model, because restoring the host controls may have altered what was
        // put in.
        installed = model.snapshot();

        {
            // Released before the rebuild below, which takes the graph mutex first and then this
            // one; holding it across that call would reverse the order.
            std::lock_guard publicationLock(samplePublicationMutex);
            for (ModuleSamplePublication& publication : samplePublications)
            {
                const std::uint32_t id = publication.moduleId.load(std::memory_order_acquire);
                if (id == 0 || publication.releaseRequested)
                    continue;
                const ModulePlacement* before = previous.findModule(id);
                const ModulePlacement* after = installed.findModule(id);
                for (std::size_t slot = 0; slot < sampleSlotCount; ++slot)
                {
                    bool keep = before != nullptr && after != nullptr && before->type == after->type;
                    if (keep)
                    {
                        const SampleAssetReference& a = before->samples[slot];
                        const SampleAssetReference& n = after->samples[slot];
                        // Storage, location and hash all have to agree. A full replacement also
                        // clears slots without a location, even if they were empty of one before.
                        keep = a.storage == n.storage && a.location == n.location && a.hash == n.hash
                            && !(kind == GraphUpdateKind::fullReplacement && n.location.empty());
                    }
                    if (keep)
                        continue;
                    // Raises the lowest accepted generation past what has been published: with 7
                    // published it becomes 8, so buffers up to 7 no longer count for this slot.
                    publication.firstValidGeneration[slot].store(
                        publication.buffers.publishedGeneration[slot].load(std::memory_order_acquire) + 1,
                        std::memory_order_release);
                    publication.assets[slot].reset();
                    publication.installPending[slot] = true;
                }
            }
            serviceSampleAssetPublicationsLocked();
        }

        // Passing the previous patch lets the rebuild leave unchanged grain banks and sequencer
        // patterns alone.
        rebuildEngineFromPatch(kind, &previous, 0);
    }

    // Decoding is scheduled with the locks above released, and from the installed copy, so later
    // model changes do not disturb the loop.
    for (const ModulePlacement& m : installed.modules)
    {
        if (!samplePlayingType(m.type))
            continue;
        for (std::uint8_t slot = 0; slot < sampleSlotCount; ++slot)
        {
            const SampleAssetReference& ref = m.samples[slot];
            if (ref.location.empty())
                continue;
            bool loaded = false;
            {
                std::lock_guard publicationLock(samplePublicationMutex);
                for (const ModuleSamplePublication& publication : samplePublications)
                    if (publication.moduleId.load(std::memory_order_acquire) == m.id && !publication.releaseRequested)
                    {
                        // A slot whose asset survived the comparison above is not decoded again.
                        // The module's first entry not being released decides; with no such entry
                        // the slot counts as not loaded.
                        loaded = publication.assets[slot] != nullptr;
                        break;
                    }
            }
            if (loaded)
                continue;
            // Saved locations are untrusted: only hashed references decode on their own.
            scheduleSavedSampleDecode(*this, m.id, slot, ref);
        }
    }
}

} // namespace kelto::morva
