// The undo and redo stacks behind the editor's UNDO and REDO: whole documents with their lineage
// marker. Message thread only; the audio thread never sees them.
#include "plugin/MorvaProcessor.h"
#include "plugin/patch/ProjectHistory.h"

namespace kelto::morva
{

PatchSnapshot MorvaProcessor::projectHistorySnapshot() const
{
    // patchSnapshot takes the recorded grain banks over first, then the live host values.
    PatchSnapshot s = patchSnapshot();
    detachSequencerBanks(s);
    return s;
}

void MorvaProcessor::rememberProjectEdit(PatchSnapshot before)
{
    pushProjectHistory(undoHistory, ProjectHistoryEntry { std::move(before), historyMarker });
    redoHistory.clear();
    updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

void MorvaProcessor::beginProjectEdit()
{
    rememberProjectEdit(projectHistorySnapshot());
}

namespace
{
// Moves the newest entry of from onto the document, keeping the present one in to.
template <typename Entry, typename Install>
bool stepHistory(std::vector<Entry>& from, std::vector<Entry>& to, Entry present, std::uint64_t& marker,
                 Install&& install)
{
    pushProjectHistory(to, std::move(present));
    Entry entry = std::move(from.back());
    from.pop_back();
    install(std::move(entry.snapshot),
            entry.marker == marker ? GraphUpdateKind::edit : GraphUpdateKind::fullReplacement);
    marker = entry.marker;
    return true;
}
} // namespace

bool MorvaProcessor::undoProjectEdit()
{
    if (undoHistory.empty())
        return false;
    return stepHistory(undoHistory, redoHistory, ProjectHistoryEntry { projectHistorySnapshot(), historyMarker },
                       historyMarker, [this](PatchSnapshot s, GraphUpdateKind kind) {
                           applyPatchSnapshot(std::move(s), kind, false);
                       });
}

bool MorvaProcessor::redoProjectEdit()
{
    if (redoHistory.empty())
        return false;
    return stepHistory(redoHistory, undoHistory, ProjectHistoryEntry { projectHistorySnapshot(), historyMarker },
                       historyMarker, [this](PatchSnapshot s, GraphUpdateKind kind) {
                           applyPatchSnapshot(std::move(s), kind, false);
                       });
}

} // namespace kelto::morva
