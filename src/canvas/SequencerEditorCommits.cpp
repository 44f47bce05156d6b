// MATRIX SEQUENCER editor: the paths by which edits reach the panel's bank copy, the patch model
// and the engine, and the editor's own pattern-undo history (32 entries, independent of the
// project history). The model mutex is never held while the engine is told.
#include "canvas/SequencerEditor.h"

#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva
{
namespace sequencerEditor
{

// Edits a copy and installs it as a new shared bank, so readers holding the earlier pointer never
// see a half-made change. A module without a bank starts from the default one. The callback runs
// with the mutex held, so it must not lock the model again or call helpers here that do.
bool updateModelBank(MorvaProcessor& processor, std::uint32_t moduleId, const std::function<void(SequencerBank&)>& change)
{
    std::lock_guard lock(processor.model.mutex);
    ModulePlacement* m = processor.model.current.findModule(moduleId);
    if (m == nullptr || m->type != ModuleType::matrixSequencer)
        return false;
    SequencerBank bank = m->sequencer != nullptr ? *m->sequencer : makeDefaultSequencerBank();
    change(bank);
    m->sequencer = std::make_shared<const SequencerBank>(bank);
    processor.model.bumpRevision();
    return true;
}

std::uint8_t modelActivePattern(MorvaProcessor& processor, std::uint32_t moduleId)
{
    std::lock_guard lock(processor.model.mutex);
    const ModulePlacement* m = processor.model.current.findModule(moduleId);
    // The byte is returned without limiting it, and 0 is also a valid pattern, so the result does
    // not tell a missing module from the first pattern.
    return m != nullptr && m->sequencer != nullptr ? m->sequencer->selectedPattern : 0;
}

// Reads the model, not the panel, so callers must have finished updateModelBank first. The command
// carries bank-wide settings only; steps and track settings travel by other calls. A module
// without a bank sends nothing.
void sendBankSettings(MorvaProcessor& processor, std::uint32_t moduleId)
{
    // Working on a snapshot means no lock is held here while the command is queued.
    const PatchSnapshot copy = processor.model.snapshot();
    const ModulePlacement* m = copy.findModule(moduleId);
    if (m == nullptr || m->sequencer == nullptr)
        return;
    const SequencerBank& bank = *m->sequencer;
    PatchCommand command {};
    command.kind = static_cast<std::uint8_t>(PatchCommandKind::setBankSettings);
    command.moduleId = moduleId;
    command.pattern = bank.selectedPattern;
    command.chainLength = bank.chainLength;
    command.chainEnabled = bank.chainEnabled;
    command.chainEntries = bank.chainPatterns;
    command.patternRepeats = bank.patternRepeats;
    command.chainMuteScenes = bank.chainMutes;
    command.recordEnabled = bank.recordEnabled;
    command.recordReplace = bank.recordReplace;
    command.recordTrack = bank.recordTrack;
    command.performanceFillMask = bank.fillMask;
    processor.enqueueEngineEdit(command);
}

} // namespace sequencerEditor

using namespace sequencerEditor;

namespace
{
constexpr std::size_t patternUndoLimit = 32;
} // namespace

// Call this before changing the panel's bank: it stores the whole active pattern as it is now. It
// also records a project step, so the callers in this editor need no separate recordProjectStep.
// The commit methods below record nothing themselves.
void RackCanvas::ModulePanel::rememberActivePatternForUndo()
{
    recordProjectStep(processor);
    const SequencerBank& bank = bankOf(*this);
    const std::size_t p = activeIndex(bank);
    // At 32 entries the oldest goes before the new one is added, so the history never grows past
    // the limit.
    if (patternUndo.size() >= patternUndoLimit)
        patternUndo.erase(patternUndo.begin());
    // The index is kept with the pattern, so undo restores the slot it came from even if another
    // pattern has been chosen since.
    patternUndo.push_back({ static_cast<std::uint8_t>(p), bank.patterns[p] });
    patternUndoButton.setEnabled(true);
}

void RackCanvas::ModulePanel::undoPatternEdit()
{
    if (patternUndo.empty())
        return;
    const PatternUndoEntry entry = patternUndo.back();
    // The entry is removed only after the processor accepts the pattern; on a refusal it stays for
    // another try.
    if (!processor.replaceSequencerPattern(placement.id, entry.pattern, entry.value))
        return;
    patternUndo.pop_back();
    SequencerBank bank = copyBank(*this);
    bank.patterns[std::min<std::size_t>(entry.pattern, sequencerPatternCount - 1)] = entry.value;
    installBank(*this, bank);
    patternUndoButton.setEnabled(!patternUndo.empty());
    updateSequencerEditors();
    repaint();
}

void RackCanvas::ModulePanel::commitSelectedStep(SequencerStep step)
{
    SequencerBank bank = copyBank(*this);
    // The remainders keep both indexes inside the 16 by 16 steps of the pattern.
    bank.patterns[activeIndex(bank)].steps[selectedTrack % 16][selectedStepIndex % 16] = step;
    installBank(*this, bank);
    processor.setSequencerStep(placement.id, static_cast<std::uint8_t>(selectedTrack),
                               static_cast<std::uint8_t>(selectedStepIndex), step);
    repaint();
}

// Replaces the selected track's row in the panel copy and then passes on all 16 steps one at a
// time, including those behind the track length. Rotation, mutation, track paste and fill capture
// all end here.
void RackCanvas::ModulePanel::commitSelectedTrackSteps(const std::array<SequencerStep, 16>& steps)
{
    SequencerBank bank = copyBank(*this);
    bank.patterns[activeIndex(bank)].steps[selectedTrack % 16] = steps;
    installBank(*this, bank);
    for (std::size_t i = 0; i < steps.size(); ++i)
        processor.setSequencerStep(placement.id, static_cast<std::uint8_t>(selectedTrack), static_cast<std::uint8_t>(i),
                                   steps[i]);
    updateSequencerEditors();
    repaint();
}

void RackCanvas::ModulePanel::commitSelectedTrack(SequencerTrackSettings settings)
{
    const auto track = static_cast<std::uint8_t>(selectedTrack);
    if (track > 15)
    {
        // Out of the editor's range: only the panel copy would change, and it has no such track.
        repaint();
        return;
    }
    SequencerBank bank = copyBank(*this);
    bank.patterns[activeIndex(bank)].tracks[track] = settings;
    installBank(*this, bank);

    // The edit goes to the pattern active in the model, looked up inside the callback rather than
    // taken from the panel.
    const bool found = updateModelBank(processor, placement.id, [&](SequencerBank& b) {
        SequencerTrackSettings& t = b.patterns[activeIndex(b)].tracks[track];
        t = settings;
        // Limits what the model stores: start 20 becomes 15, length 0 becomes 1 and division 30
        // becomes 16. A direction above 3 falls back to 0 instead of stopping at 3.
        t.start = std::min<std::uint8_t>(settings.start, 15);
        t.length = settings.length == 0 ? 1 : std::min<std::uint8_t>(settings.length, 16);
        t.division = settings.division == 0 ? 1 : std::min<std::uint8_t>(settings.division, 16);
        t.direction = settings.direction > 3 ? 0 : settings.direction;
    });
    if (!found)
    {
        repaint();
        return;
    }
    PatchCommand command {};
    command.kind = static_cast<std::uint8_t>(PatchCommandKind::setTrackSettings);
    command.moduleId = placement.id;
    command.track = track;
    command.trackSettings = settings;
    // Read back under a new lock, since updateModelBank has already released its own.
    command.pattern = modelActivePattern(processor, placement.id);
    processor.enqueueEngineEdit(command);
    repaint();
}

// Stores a chain length of 1 to 8 and the switch together, so a caller changing one must pass the
// current value of the other, as the chain button and the length knob do.
void RackCanvas::ModulePanel::commitChain(std::uint8_t length, bool enabled)
{
    const std::uint8_t n = length == 0 ? 1 : std::min<std::uint8_t>(length, 8);
    const std::uint8_t on = enabled ? 1 : 0;
    SequencerBank bank = copyBank(*this);
    bank.chainLength = n;
    bank.chainEnabled = on;
    installBank(*this, bank);
    // A shorter chain may no longer contain the selected scene: scene 5 with length 3 becomes 2.
    // As n is at least 1, the modulo is defined.
    selectedScene %= n;
    if (updateModelBank(processor, placement.id, [&](SequencerBank& b) {
            b.chainLength = n;
            b.chainEnabled = on;
        }))
        sendBankSettings(processor, placement.id);
    updateSequencerEditors();
    repaint();
}

void RackCanvas::ModulePanel::commitRecording(bool enabled, bool replace)
{
    const std::uint8_t recording = enabled ? 1 : 0;
    // Replace counts only while recording is on, so switching recording off also clears it.
    const std::uint8_t replacing = enabled && replace ? 1 : 0;
    // Recording is tied to the track selected at the moment of the call.
    const auto track = static_cast<std::uint8_t>(selectedTrack);
    SequencerBank bank = copyBank(*this);
    bank.recordEnabled = recording;
    bank.recordReplace = replacing;
    bank.recordTrack = track;
    installBank(*this, bank);
    if (track <= 15
        && updateModelBank(processor, placement.id, [&](SequencerBank& b) {
               b.recordEnabled = recording;
               b.recordReplace = replacing;
               b.recordTrack = track;
           }))
        sendBankSettings(processor, placement.id);
    updateSequencerEditors();
    repaint();
}

} // namespace kelto::morva
