// MATRIX SEQUENCER editor: the pattern buttons (choose the active pattern, or assign chain
// positions), the repeats and chain-length knobs, and the performance fill with its capture.
// Bank settings go to the model in place and to the engine as one bank-settings command.
#include "canvas/SequencerEditor.h"

#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva::sequencerEditor
{
namespace
{
// Edits the model directly instead of through updateModelBank, so that choosing the pattern
// already active does not raise the revision. The settings are still sent to the engine in that
// case. No undo step is recorded for a choice of pattern.
void choosePattern(Panel& panel, std::uint8_t n)
{
    bool found = false;
    {
        // The inner block ends the lock before sendBankSettings runs, which takes its own snapshot
        // of the model.
        std::lock_guard lock(panel.processor.model.mutex);
        ModulePlacement* m = panel.processor.model.current.findModule(panel.placement.id);
        if (m != nullptr && m->type == ModuleType::matrixSequencer)
        {
            found = true;
            SequencerBank bank = m->sequencer != nullptr ? *m->sequencer : makeDefaultSequencerBank();
            if (bank.selectedPattern != n)
            {
                bank.selectedPattern = n;
                // A new bank replaces the shared one, so whoever still holds the old pointer keeps
                // an unchanged bank.
                m->sequencer = std::make_shared<const SequencerBank>(bank);
                panel.processor.model.bumpRevision();
            }
        }
    }
    if (!found)
        return;
    sendBankSettings(panel.processor, panel.placement.id);
    SequencerBank bank = copyBank(panel);
    bank.selectedPattern = n;
    installBank(panel, bank);
    // Brings the selection into 0 to 15 before the editors are refreshed from it.
    panel.selectedTrack = std::min<std::size_t>(panel.selectedTrack, 15);
    panel.selectedStepIndex = std::min<std::size_t>(panel.selectedStepIndex, 15);
    panel.updateSequencerEditors();
    panel.repaint();
}

// Writes one chain position and moves on to the next, so a chain can be entered by pressing
// pattern buttons in a row. The project step is recorded first, while the model still has the old
// chain.
void assignChainPosition(Panel& panel, std::uint8_t n)
{
    recordProjectStep(panel.processor);
    SequencerBank bank = copyBank(panel);
    const std::size_t q = std::min<std::size_t>(panel.chainEditPosition, 7);
    const auto pattern = std::min<std::uint8_t>(n, 7);
    bank.chainPatterns[q] = pattern;
    installBank(panel, bank);
    // The engine's command is built from the model, so it is sent only after the model has taken
    // the change.
    if (updateModelBank(panel.processor, panel.placement.id, [&](SequencerBank& b) { b.chainPatterns[q] = pattern; }))
        sendBankSettings(panel.processor, panel.placement.id);
    const std::size_t length = bank.chainLength == 0 ? 1 : std::min<std::size_t>(bank.chainLength, 8);
    // Wraps at the chain length: with length 4, position 3 is followed by 0, and position 5, left
    // over from a longer chain, by 6 % 4 = 2.
    panel.chainEditPosition = (q + 1) % length;
    panel.updateSequencerEditors();
    panel.repaint();
}
} // namespace

void wirePatternButtons(Panel& panel)
{
    // Each handler keeps its own index, but reads chainEditMode at the click, so switching modes
    // needs no new wiring.
    for (std::size_t i = 0; i < panel.patternButtons.size(); ++i)
        panel.patternButtons[i].onClick = [&panel, n = static_cast<std::uint8_t>(i)] {
            if (panel.chainEditMode)
                assignChainPosition(panel, n);
            else
                choosePattern(panel, n);
        };
}

void wireChainAndFill(Panel& panel)
{
    auto* repeats = panel.sequencerKnobs[repeatsKnob].get();
    repeats->onValueChange = [&panel, repeats] {
        const std::uint8_t v = knobByte(repeats->getValue());
        // Stored repeats are 1 to 16: a knob value of 0 gives 1 and 20 gives 16.
        const std::uint8_t count = v == 0 ? 1 : std::min<std::uint8_t>(v, 16);
        // The slot comes from the panel's active pattern and is used for both the model and the
        // panel copy, so both change the same entry.
        const std::size_t p = activeIndex(bankOf(panel));
        if (!updateModelBank(panel.processor, panel.placement.id, [&](SequencerBank& b) { b.patternRepeats[p] = count; }))
            return;
        sendBankSettings(panel.processor, panel.placement.id);
        SequencerBank bank = copyBank(panel);
        bank.patternRepeats[p] = count;
        installBank(panel, bank);
        panel.repaint();
    };
    auto* chainLength = panel.sequencerKnobs[chainLengthKnob].get();
    chainLength->onValueChange = [&panel, chainLength] {
        // Turning the length knob passes the current chain switch along unchanged; without a bank
        // it counts as off.
        const bool enabled = panel.placement.sequencer != nullptr && panel.placement.sequencer->chainEnabled != 0;
        panel.commitChain(knobByte(chainLength->getValue()), enabled);
    };
    // Recorded at the start of the drag, because onValueChange fires many times during one drag
    // and would otherwise fill the undo history.
    for (auto* knob : { repeats, chainLength })
        knob->onDragStart = [&panel] { recordProjectStep(panel.processor); };

    panel.liveFillButton.onClick = [&panel] {
        const SequencerBank* bank = panel.placement.sequencer.get();
        const bool on = bank != nullptr && panel.selectedTrack < 16 && ((static_cast<unsigned>(bank->fillMask) >> panel.selectedTrack) & 1u) != 0;
        panel.commitPerformanceFill(!on);
    };
    panel.captureFillButton.onClick = [&panel] {
        const auto bank = panel.placement.sequencer; // held: the commits below replace it
        // Captures only while the selected track's fill bit is set; the range check comes first
        // because it also guards the shift.
        if (bank == nullptr || panel.selectedTrack >= 16 || ((static_cast<unsigned>(bank->fillMask) >> panel.selectedTrack) & 1u) == 0)
            return;
        panel.rememberActivePatternForUndo();
        const SequencerPattern& pattern = bank->patterns[activeIndex(*bank)];
        auto steps = pattern.steps[panel.selectedTrack];
        const auto stored = pattern.tracks[panel.selectedTrack].length;
        const std::size_t length = stored == 0 ? 1 : std::min<std::size_t>(stored, 16);
        // Adds the fill's pulses to the gates already there and removes none. With length 8, i * 4
        // mod 8 is below 4 for steps 0, 2, 4 and 6, so a track gated only at step 3 ends with
        // gates at 0, 2, 3, 4 and 6.
        for (std::size_t i = 0; i < length; ++i)
            steps[i].gate = (steps[i].gate & 1u) != 0 || fourPulseGate(i, length) ? 1 : 0;
        panel.commitSelectedTrackSteps(steps);
        // The pulses are now part of the steps, so the fill is switched off after they have been
        // written.
        panel.commitPerformanceFill(false);
    };
}

} // namespace kelto::morva::sequencerEditor

namespace kelto::morva
{
// Sets or clears the selected track's bit in the fill mask and leaves the other tracks' bits
// alone. The model goes first; if the module is not found there, neither the engine nor the panel
// copy is touched.
void RackCanvas::ModulePanel::commitPerformanceFill(bool enabled)
{
    using namespace sequencerEditor;
    if (selectedTrack >= 16)
        return;
    const auto bitMask = static_cast<std::uint16_t>(1u << selectedTrack);
    // One lambda serves the model and the panel copy, so both get the same edit. For track 2 the
    // bit is 4: mask 3 becomes 7 when enabled and 3 again when disabled.
    auto apply = [enabled, bitMask](SequencerBank& b) {
        b.fillMask = static_cast<std::uint16_t>(enabled ? (b.fillMask | bitMask) : (b.fillMask & ~bitMask));
    };
    if (!updateModelBank(processor, placement.id, apply))
        return;
    sendBankSettings(processor, placement.id);
    SequencerBank bank = copyBank(*this);
    apply(bank);
    installBank(*this, bank);
    updateSequencerEditors();
    repaint();
}
} // namespace kelto::morva
