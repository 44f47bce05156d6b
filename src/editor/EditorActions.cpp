// AUTO PATCH, INSPIRE PATCH and GUIDE of the editor's action strip. Message thread only.
#include "editor/EditorActions.h"

#include "editor/MorvaEditor.h"
#include "plugin/MorvaProcessor.h"
#include "workshop/assistance/SplitMix64.h"

#include <algorithm>

namespace kelto::morva
{

// The state is both input and output: the generator starts from it and its advanced value goes
// back, so successive calls continue one sequence.
std::uint64_t drawInspirationSeed(std::uint64_t& state, const PatchGuide& current)
{
    SplitMix64 generator(state);
    std::uint64_t seed = generator.next();
    // Draws in the same class modulo 6 as the guide's seed are thrown away: after a guide with
    // seed 14 (14 % 6 = 2), a draw of 20 is refused and 21 (remainder 3) is taken.
    if (current.inspired)
        while (seed % 6 == current.seed % 6)
            seed = generator.next();
    // Stored after the loop, so refused draws are used up as well and do not come back on the next
    // call.
    state = generator.state();
    return seed;
}

InspireOptions inspireOptionsForMode(int selectedId)
{
    InspireOptions options;
    // An id of 0, which a combo box reports when nothing is selected, also counts as self-playing.
    options.selfPlaying = selectedId != 1;
    options.goal = 0;
    options.complexity = 1;
    return options;
}

namespace
{
// Lowercase hexadecimal without leading zeros ("0" for 0).
juce::String lowerHex(std::uint64_t value)
{
    juce::String digits;
    do
    {
        // Digits come out lowest first, so each goes in front: 0x2f yields "f", then "2f". Testing
        // after the body is what gives 0 its one digit.
        digits = juce::String::charToString("0123456789abcdef"[value & 15u]) + digits;
        value >>= 4;
    } while (value != 0);
    return digits;
}
} // namespace

// The guide's last paragraph, whichever guide it shows.
constexpr const char* referenceParagraph = "Reference: docs/modules.md describes every module type with its ports and parameters.";

juce::String patchGuideText(const PatchGuide& guide)
{
    // An empty title stands for a patch without a guide and selects the general introduction.
    if (guide.title.empty())
        return juce::String("PATCH GUIDE\n\nAuto Patch connects the placed modules and preserves existing cables/settings.\n\n"
                            "Inspire Patch creates a complete MIDI or self-playing rack. Undo restores your previous patch.\n\n"
                            "Begin with VCO > VCF > VCA > MAIN OUTPUT. Pitch tunes the VCO; gate triggers an envelope; the "
                            "envelope opens the VCA. A slow LFO adds movement.\n\n")
               + referenceParagraph;
    // The strings hold UTF-8, so they are decoded explicitly and with their byte count.
    const auto utf8 = [](const std::string& s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); };
    juce::String text = utf8(guide.title);
    text << "\n\nStarting signal path: " << utf8(guide.route) << "\n\n";
    for (std::size_t n = 0; n < guide.tips.size(); ++n)
        text << juce::String(static_cast<int>(n + 1)) << ". " << utf8(guide.tips[n]) << "\n\n";
    if (guide.inspired)
        text << "Variation: " << lowerHex(guide.seed)
             << "\nThis guide describes the starting patch. Explore freely and save your own version.\n\n";
    return text + referenceParagraph;
}

std::unique_ptr<juce::TextEditor> makeGuideView(const juce::String& text, int editorWidth)
{
    auto view = std::make_unique<juce::TextEditor>(juce::String());
    view->setMultiLine(true, true);
    view->setReadOnly(true);
    view->setScrollbarsShown(true);
    // A TextEditor's font applies to text added afterwards, so it is set before the text.
    view->setFont(juce::Font(13.0f, juce::Font::plain));
    view->setText(text, juce::dontSendNotification);
    view->setCaretPosition(0);
    // The width follows the editor up to a limit: 1000 gives 640, 600 gives 560.
    view->setSize(std::min(editorWidth, 680) - 40, 310);
    return view;
}

// ---- Editor actions ----

void MorvaEditor::runAutoPatch()
{
    const auto result = processor.autoPatch();
    rackCanvas.refreshFromModel();
    // Summed after the patch has changed, so the stored value includes this edit.
    lastRevisionSum = revisionSum();
    const auto message = juce::String::fromUTF8(result.message.data(), static_cast<int>(result.message.size()));
    hintLabel.setText(message, juce::dontSendNotification);
    hintLabel.setTooltip(message);
}

void MorvaEditor::runInspirePatch()
{
    const int mode = inspireModeBox.getSelectedId();
    const auto current = processor.patchSnapshot();
    const auto seed = drawInspirationSeed(processor.inspirationSeed, current.guide);
    // Taken before the new patch is applied, but handed to the undo history only if the plan
    // changed something. The seed drawn above is spent either way.
    auto undoSnapshot = processor.projectHistorySnapshot();
    const auto result = planInspiration(processor.patchSnapshot(), inspireOptionsForMode(mode), seed);
    if (result.changed)
    {
        processor.rememberProjectEdit(std::move(undoSnapshot));
        processor.applyPatchSnapshot(result.patch, GraphUpdateKind::fullReplacement, false);
        // The generated rack no longer belongs to the patch file that was open.
        currentPatchFile = juce::File();
        rackCanvas.refreshFromModel();
        rackViewport.fitWidth();
    }
    lastRevisionSum = revisionSum();
    hintLabel.setText(juce::String::fromUTF8(result.message.data(), static_cast<int>(result.message.size())),
                      juce::dontSendNotification);
    // The planned route is shown even when the patch was left as it was.
    const auto& route = result.patch.guide.route;
    hintLabel.setTooltip(juce::String::fromUTF8(route.data(), static_cast<int>(route.size())));
}

void MorvaEditor::showGuide()
{
    auto view = makeGuideView(patchGuideText(processor.patchSnapshot().guide), getWidth());
    // The button's bounds are moved by the strip's position into the coordinates of the editor,
    // the box's parent, then cut to the visible strip. The launch returns at once and the box owns
    // the view from then on.
    const auto area = (guideButton.getBounds() + actionStrip.getPosition()).getIntersection(actionStrip.getBounds());
    juce::CallOutBox::launchAsynchronously(std::move(view), area, this);
}

} // namespace kelto::morva
