// MATRIX SEQUENCER editor: pattern clipboard, track paste, rotation and mutation, the chain
// switch and chain-order mode, mute scenes, live recording and the pattern UNDO button.
#include "canvas/SequencerEditor.h"

#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva::sequencerEditor
{
namespace
{
// The stored track length; 16 without a bank.
std::size_t storedTrackLength(const Panel& panel)
{
    // The byte is returned as stored, so it may be 0 or above 16; rotate and mutateTrack limit it
    // themselves.
    if (panel.placement.sequencer == nullptr)
        return 16;
    const SequencerBank& bank = *panel.placement.sequencer;
    return bank.patterns[activeIndex(bank)].tracks[panel.selectedTrack % 16].length;
}

// Turns only the first n steps in a ring and leaves those behind the track length in place. With n
// = 4, A B C D becomes D A B C when later is true and B C D A when it is false. The undo entry is
// taken before the commit, while the panel still holds the old steps.
void rotate(Panel& panel, bool later)
{
    auto steps = selectedTrackSteps(panel);
    const std::size_t length = storedTrackLength(panel);
    const std::size_t n = std::min<std::size_t>(length, 16);
    panel.rememberActivePatternForUndo();
    // A length of 0 would put the iterator n - 1 before the array, and a length of 1 has nothing
    // to turn.
    if (length >= 2)
    {
        if (later)
            std::rotate(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(n - 1),
                        steps.begin() + static_cast<std::ptrdiff_t>(n));
        else
            std::rotate(steps.begin(), steps.begin() + 1, steps.begin() + static_cast<std::ptrdiff_t>(n));
    }
    panel.commitSelectedTrackSteps(steps);
}
} // namespace

std::array<SequencerStep, 16> mutateTrack(std::array<SequencerStep, 16> steps, std::size_t length, std::uint32_t moduleId,
                                          std::uint8_t activePattern, std::uint32_t track)
{
    // A length of 0 counts as 1, so the first step is always varied.
    const std::size_t n = length == 0 ? 1 : std::min<std::size_t>(length, 16);
    std::uint32_t h = 0;
    // All 16 steps feed the seed, also those past the length, but only through note, velocity and
    // gate. Because a mutation changes these fields, pressing the button again starts from another
    // input, while the same input gives the same result.
    for (const auto& s : steps)
        h ^= static_cast<std::uint32_t>(s.note) + 256u * s.velocity + 16777216u * s.gate;
    h ^= (moduleId * 0x9E3779B9u) ^ (activePattern * 0xC2B2AE35u) ^ (track * 0x85EBCA6Bu);
    bool anyGate = false;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Each step advances the generator once, and its fields are all cut from that one value.
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        SequencerStep& s = steps[i];
        // The ranges are note 48 to 84, velocity 72 to 127, probability 60 to 100, ratchet 1 to 4,
        // offset -12 to 12, and condition 0 or 2 to 7. For h = 1000 the step gets gate 1 (1000 %
        // 100 = 0), note 48 + 7 = 55, velocity 72, probability 60, ratchet 1, offset -12 and
        // condition 0 (1000 % 7 = 6).
        s.gate = h % 100 < 38 ? 1 : 0;
        s.note = static_cast<std::uint8_t>(48 + (h >> 7) % 37);
        s.velocity = static_cast<std::uint8_t>(72 + (h >> 13) % 56);
        s.probability = static_cast<std::uint8_t>(60 + (h >> 19) % 41);
        s.ratchet = static_cast<std::uint8_t>(1 + (h >> 25) % 4);
        // The remainder becomes an int before 12 is taken away, since unsigned arithmetic would
        // wrap below zero.
        s.timingOffset = static_cast<std::int8_t>(static_cast<int>((h >> 16) % 25) - 12);
        s.condition = h % 7 == 0 ? static_cast<std::uint8_t>(2 + (h >> 10) % 6) : 0;
        anyGate = anyGate || s.gate != 0;
    }
    // Steps behind the length lose their gate but keep their note and other values.
    for (std::size_t i = n; i < steps.size(); ++i)
        steps[i].gate = 0;
    // About 38 in 100 values set a gate, so a short track could end up with none; the first step
    // then gets one.
    if (!anyGate)
        steps[0].gate = 1;
    return steps;
}

void wireArrangeButtons(Panel& panel)
{
    panel.copyPatternButton.onClick = [&panel] {
        if (panel.placement.sequencer == nullptr)
            return;
        const SequencerBank& bank = *panel.placement.sequencer;
        panel.patternClipboard = bank.patterns[activeIndex(bank)];
        panel.pastePatternButton.setEnabled(true);
    };
    panel.pastePatternButton.onClick = [&panel] {
        if (!panel.patternClipboard.has_value())
            return;
        // Must come before the paste, because it saves the pattern that is about to be
        // overwritten.
        panel.rememberActivePatternForUndo();
        const auto p = static_cast<std::uint8_t>(activeIndex(bankOf(panel)));
        const SequencerPattern pattern = *panel.patternClipboard;
        // The panel copy changes only after the processor has accepted the pattern, so a refusal
        // leaves the display as it was.
        if (!panel.processor.replaceSequencerPattern(panel.placement.id, p, pattern))
            return;
        SequencerBank bank = copyBank(panel);
        bank.patterns[p] = pattern;
        installBank(panel, bank);
        panel.updateSequencerEditors();
        panel.repaint();
    };
    panel.pasteTrackButton.onClick = [&panel] {
        if (!panel.trackClipboard.has_value())
            return;
        const Panel::TrackClip clip = *panel.trackClipboard;
        panel.rememberActivePatternForUndo();
        panel.commitSelectedTrackSteps(clip.steps);
        panel.commitSelectedTrack(clip.settings);
        // commitSelectedTrack only repaints, and the refresh inside commitSelectedTrackSteps ran
        // before the settings changed, so the editors are refreshed once more.
        panel.updateSequencerEditors();
    };
    panel.shiftEarlierButton.onClick = [&panel] { rotate(panel, false); };
    panel.shiftLaterButton.onClick = [&panel] { rotate(panel, true); };
    panel.mutateButton.onClick = [&panel] {
        const auto steps = selectedTrackSteps(panel);
        const std::size_t length = storedTrackLength(panel);
        panel.rememberActivePatternForUndo();
        const std::uint8_t a = panel.placement.sequencer != nullptr ? panel.placement.sequencer->selectedPattern : 0;
        panel.commitSelectedTrackSteps(
            mutateTrack(steps, length, panel.placement.id, a, static_cast<std::uint32_t>(panel.selectedTrack)));
    };
    panel.patternUndoButton.onClick = [&panel] { panel.undoPatternEdit(); };

    panel.chainButton.onClick = [&panel] {
        recordProjectStep(panel.processor);
        // A panel without a bank counts as chain off, so the first click switches it on.
        const bool enabled = panel.placement.sequencer == nullptr || (panel.placement.sequencer->chainEnabled & 1u) == 0;
        panel.commitChain(knobByte(panel.sequencerKnobs[chainLengthKnob]->getValue()), enabled);
    };
    panel.chainOrderButton.onClick = [&panel] {
        panel.chainEditMode = !panel.chainEditMode;
        // The next pattern button then fills the first chain position.
        panel.chainEditPosition = 0;
        panel.updateSequencerEditors();
    };
    panel.sceneSelectButton.onClick = [&panel] {
        const std::size_t length = panel.placement.sequencer != nullptr ? panel.placement.sequencer->chainLength : 0u;
        // Taking 0 as 1 avoids a modulo by zero; with a chain length of 3 the scenes run 0, 1, 2,
        // 0.
        const std::size_t n = length == 0 ? 1 : std::min<std::size_t>(length, 8);
        panel.selectedScene = (panel.selectedScene + 1) % n;
        panel.updateSequencerEditors();
    };
    panel.sceneMuteButton.onClick = [&panel] {
        recordProjectStep(panel.processor);
        SequencerBank bank = copyBank(panel);
        const std::size_t i = std::min<std::size_t>(panel.selectedScene, 7);
        panel.selectedScene = i;
        // Flips the selected track's bit: with track 3, mask 1 becomes 9, and a second click makes
        // it 1 again. The finished mask is written to the model rather than flipped there, so
        // model and panel end up equal.
        const auto mask = static_cast<std::uint16_t>(bank.chainMutes[i] ^ (1u << (panel.selectedTrack % 16)));
        bank.chainMutes[i] = mask;
        if (!updateModelBank(panel.processor, panel.placement.id, [&](SequencerBank& b) { b.chainMutes[i] = mask; }))
            return;
        sendBankSettings(panel.processor, panel.placement.id);
        installBank(panel, bank);
        panel.updateSequencerEditors();
        panel.repaint();
    };
    panel.recordButton.onClick = [&panel] {
        recordProjectStep(panel.processor);
        const SequencerBank* bank = panel.placement.sequencer.get();
        // Each click moves one place round a cycle: off, recording without replace, recording with
        // replace, off.
        if (bank == nullptr || (bank->recordEnabled & 1u) == 0)
            panel.commitRecording(true, false);
        else if ((bank->recordReplace & 1u) != 0)
            panel.commitRecording(false, false);
        else
            panel.commitRecording(true, true);
    };
}

} // namespace kelto::morva::sequencerEditor
