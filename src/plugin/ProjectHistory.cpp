// The undo and redo stacks behind the editor's UNDO and REDO: whole documents with their lineage
// marker. Message thread only; the audio thread never sees them. The marker also moves under a
// host-state load on another thread, so every step holds the install mutex.
#include "plugin/MorvaProcessor.h"
#include "plugin/patch/ProjectHistory.h"

#include <mutex>

namespace kelto::morva
{

PatchSnapshot MorvaProcessor::projectHistorySnapshot()
{
    captureGrainBanks();
    foldLearnedValues();
    PatchSnapshot s = patchSnapshot();
    detachSequencerBanks(s);
    return s;
}

void MorvaProcessor::rememberProjectEdit(PatchSnapshot before)
{
    {
        // The marker may change under a host-state load on another thread. A load that came after
        // the document was taken empties the history with this step: before may predate it.
        std::lock_guard install(hostStateHandover->installMutex);
        rememberProjectEditLocked(std::move(before));
    }
    updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

void MorvaProcessor::rememberProjectEditLocked(PatchSnapshot before)
{
    pushProjectHistory(undoHistory, ProjectHistoryEntry { std::move(before), historyMarker });
    redoHistory.clear();
    consumeHistoryClearRequest();
}

void MorvaProcessor::beginProjectEdit()
{
    rememberProjectEdit(projectHistorySnapshot());
}

namespace
{
// Installing cuts a rack wider than 240 HP back to the reach of its modules, but a paste may have
// widened the rack past that and a removal left it so: a recorded document gets back its width.
void keepRecordedWidth(PatchModel& model, std::int32_t columns)
{
    std::scoped_lock lock(model.mutex);
    if (model.current.columns < columns)
    {
        model.current.columns = columns;
        model.bumpRevision();
    }
}
} // namespace

bool MorvaProcessor::undoProjectEdit()
{
    return stepProjectHistory(undoHistory, redoHistory);
}

bool MorvaProcessor::redoProjectEdit()
{
    return stepProjectHistory(redoHistory, undoHistory);
}

bool MorvaProcessor::stepProjectHistory(std::vector<ProjectHistoryEntry>& from, std::vector<ProjectHistoryEntry>& to)
{
    {
        // One step is atomic against a host-state load: it sees the history before or after it.
        std::lock_guard install(hostStateHandover->installMutex);
        consumeHistoryClearRequest();
        if (from.empty())
            return false;
        // The newest entry of from becomes the document; the present one is kept in to.
        pushProjectHistory(to, ProjectHistoryEntry { projectHistorySnapshot(), historyMarker });
        ProjectHistoryEntry entry = std::move(from.back());
        from.pop_back();
        const GraphUpdateKind kind = entry.marker == historyMarker ? GraphUpdateKind::edit : GraphUpdateKind::fullReplacement;
        const std::int32_t columns = entry.snapshot.columns;
        installPatchSnapshot(std::move(entry.snapshot), kind, false, HostValueNotice::announce);
        keepRecordedWidth(model, columns);
        historyMarker = entry.marker;
    }
    announceHostValues();
    return true;
}

} // namespace kelto::morva
