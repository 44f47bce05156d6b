// AUTO PATCH, INSPIRE PATCH and GUIDE on a real processor and editor: seed draws, undo steps, the
// installed patch, the hint line and the guide text.
#include "editor/EditorActions.h"
#include "editor/MorvaEditor.h"
#include "plugin/MorvaProcessor.h"
#include "workshop/assistance/SplitMix64.h"
#include "support/DefaultPlacement.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kelto::morva;

namespace
{
// Exercises the editor's patch actions against a real processor: runInspirePatch, runAutoPatch and
// showGuide, and the free functions beneath them that draw the seed, map the mode box and write
// the guide text. A test starts by installing a rack with an empty history, runs one action, then
// compares processor, canvas, hint line and history with what a replay of the generator predicts.
// The editor holds the processor by reference, so it is built after the processor and destroyed
// before it.
class EditorActions : public ::testing::Test
{
protected:
    void SetUp() override { editor = std::make_unique<MorvaEditor>(processor); }
    void TearDown() override { editor.reset(); }

    // Sum of the patch revision and the host control counter, which the tests compare with the
    // editor's lastRevisionSum. When the two are equal, the editor has already taken in the
    // current state and its next tick finds nothing new.
    std::uint64_t revisionSum() const
    {
        return processor.model.revision.load() + processor.hostControlChangeCounter.load();
    }

    // Replaces the whole patch, then empties both history lists, so a later undoHistory.size()
    // counts only the steps of the action under test. The canvas is refreshed by hand because no
    // timer tick runs here.
    void install(PatchSnapshot patch)
    {
        processor.applyPatchSnapshot(std::move(patch), GraphUpdateKind::fullReplacement, false);
        processor.undoHistory.clear();
        processor.redoHistory.clear();
        editor->rackCanvas.refreshFromModel();
    }

    static ModulePlacement module(std::uint32_t id, ModuleType type, int xHp)
    {
        return test_support::defaultPlacement(id, type, xHp);
    }

    MorvaProcessor processor;
    std::unique_ptr<MorvaEditor> editor;
};

// Takes one step of the generator and writes the advanced state back through the reference, so
// repeated calls walk the same sequence that drawInspirationSeed draws from.
std::uint64_t splitMixValue(std::uint64_t& state)
{
    SplitMix64 g(state);
    const auto v = g.next();
    state = g.state();
    return v;
}
} // namespace

TEST(InspirationSeed, OneStepForAPlainPatchAndADifferentChoiceForAnInspiredOne)
{
    for (std::uint64_t start : { 0ull, 1ull, 0x123456789ABCDEFull, ~0ull })
    {
        std::uint64_t state = start;
        std::uint64_t expectedState = start;
        const auto expected = splitMixValue(expectedState);
        EXPECT_EQ(drawInspirationSeed(state, PatchGuide {}), expected);
        EXPECT_EQ(state, expectedState) << "exactly one step";

        for (std::uint64_t guideSeed = 0; guideSeed < 6; ++guideSeed)
        {
            PatchGuide inspired;
            inspired.inspired = true;
            // Adding 6 * start keeps the six guide seeds consecutive, so they cover all six
            // remainders for every start. For ~0 the product wraps to 2^64 - 6, and the remainders
            // come in the order 4, 5, 0, 1, 2, 3.
            inspired.seed = guideSeed + 6 * start;
            std::uint64_t s = start;
            std::uint64_t replay = start;
            const auto seed = drawInspirationSeed(s, inspired);
            EXPECT_NE(seed % 6, inspired.seed % 6);
            // Every earlier draw matched the guide's choice; the state is the last draw's.
            std::uint64_t v = splitMixValue(replay);
            // When the first draw already differs from the guide's remainder, the body is skipped.
            // Otherwise each pass checks that the rejected value was rejected for a reason.
            while (v != seed)
            {
                EXPECT_EQ(v % 6, inspired.seed % 6);
                v = splitMixValue(replay);
            }
            EXPECT_EQ(s, replay);
        }
    }
}

TEST(InspirationSeed, ModeBoxChoosesSelfPlayingUnlessMidiKeyboard)
{
    // Id 1 is the keyboard mode and 2 is self-playing. 0 is what a JUCE combo box reports with
    // nothing selected, and it falls on the self-playing side.
    const std::pair<int, bool> cases[] = { { 1, false }, { 2, true }, { 0, true } };
    for (const auto& [id, selfPlaying] : cases)
    {
        const auto options = inspireOptionsForMode(id);
        EXPECT_EQ(options.selfPlaying, selfPlaying) << id;
        EXPECT_EQ(options.goal, 0);
        EXPECT_EQ(options.complexity, 1);
    }
}

TEST(GuideText, FixedTextTipsAndVariationLine)
{
    // A default guide has no title, route or tips, so the fixed text is used instead.
    const auto fixed = patchGuideText(PatchGuide {});
    EXPECT_TRUE(fixed.startsWith("PATCH GUIDE\n\nAuto Patch connects the placed modules"));
    const juce::String reference = "Reference: docs/modules.md describes every module type with its ports and parameters.";
    EXPECT_TRUE(fixed.endsWith("A slow LFO adds movement.\n\n" + reference));

    PatchGuide guide;
    guide.title = "Night Bass";
    guide.route = "VCO > VCF";
    // The empty middle tip keeps its number: tips are numbered by position, not by how many have
    // text.
    guide.tips = { "one", "", "three" };
    EXPECT_EQ(patchGuideText(guide),
              "Night Bass\n\nStarting signal path: VCO > VCF\n\n1. one\n\n2. \n\n3. three\n\n" + reference);

    // The hex is lower case without leading zeros. The last seed has its top bit set, so it has to
    // be printed as an unsigned value with all sixteen digits.
    const std::pair<std::uint64_t, const char*> seeds[] = { { 0, "0" }, { 0xABCull, "abc" },
                                                            { 0xF00000000000000Full, "f00000000000000f" } };
    guide.inspired = true;
    for (const auto& [seed, hex] : seeds)
    {
        guide.seed = seed;
        EXPECT_EQ(patchGuideText(guide),
                  juce::String("Night Bass\n\nStarting signal path: VCO > VCF\n\n1. one\n\n2. \n\n3. three\n\nVariation: ") + hex
                      + "\nThis guide describes the starting patch. Explore freely and save your own version.\n\n"
                      + reference);
    }
}

TEST(GuideText, ViewIsReadOnlyAndSizedToTheWindow)
{
    // The view is 40 narrower than the window but at most 640 wide. 680 is the edge where both
    // rules give 640, and 600 gives 560.
    for (const auto& [width, expected] : { std::pair { 1320, 640 }, std::pair { 680, 640 }, std::pair { 600, 560 } })
    {
        const auto view = makeGuideView("PATCH GUIDE", width);
        EXPECT_EQ(view->getWidth(), expected);
        EXPECT_EQ(view->getHeight(), 310);
        EXPECT_TRUE(view->isReadOnly());
        EXPECT_TRUE(view->isMultiLine());
        EXPECT_EQ(view->getText(), "PATCH GUIDE");
        EXPECT_EQ(view->getCaretPosition(), 0);
        EXPECT_EQ(view->getName(), "");
    }
}

TEST_F(EditorActions, InspireReplacesThePatchInOneUndoStepAndAdvancesTheSeed)
{
    // Reinstalling the processor's own patch leaves the rack as it was but empties the history.
    install(processor.patchSnapshot());
    const test_support::TemporaryFolder folder("inspire");
    editor->currentPatchFile = folder.getChildFile("a.kmmpatch");
    const auto before = processor.patchSnapshot();
    processor.inspirationSeed = 42;
    editor->inspireModeBox.setSelectedId(1, juce::dontSendNotification);
    // A zoom well above any fitted one, so that the fit after the replacement shows up as a drop.
    editor->rackViewport.setZoom(2.0f, {});

    editor->runInspirePatch();

    std::uint64_t expectedState = 42;
    // The starting patch's guide is not inspired, so exactly one draw from 42 is expected and the
    // state moves by one step.
    const auto seed = splitMixValue(expectedState);
    EXPECT_EQ(processor.inspirationSeed, expectedState);
    const auto after = processor.patchSnapshot();
    EXPECT_TRUE(after.guide.inspired);
    EXPECT_FALSE(after.guide.selfPlaying);
    EXPECT_EQ(after.guide.seed, seed);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    // The new patch no longer belongs to the file that was open, so a later save must not go to
    // a.kmmpatch.
    EXPECT_EQ(editor->currentPatchFile, juce::File());
    EXPECT_EQ(editor->rackCanvas.panels.size(), after.modules.size());
    EXPECT_EQ(editor->lastRevisionSum, revisionSum());
    EXPECT_FALSE(editor->hintLabel.getText().isEmpty());
    EXPECT_EQ(editor->hintLabel.getTooltip(), juce::String(after.guide.route));
    EXPECT_LT(editor->rackViewport.getZoom(), 2.0f) << "the new rack is fitted to the width";

    // The next press picks another of the planner's six-way choices.
    editor->inspireModeBox.setSelectedId(2, juce::dontSendNotification);
    // The guide is now inspired, so the draw repeats until its remainder by six differs from the
    // first seed's.
    editor->runInspirePatch();
    const auto second = processor.patchSnapshot();
    EXPECT_TRUE(second.guide.selfPlaying);
    EXPECT_NE(second.guide.seed % 6, seed % 6);
    EXPECT_EQ(processor.undoHistory.size(), 2u);

    // Two undo steps unwind the two presses, the second first, back to the patch held in before.
    ASSERT_TRUE(processor.undoProjectEdit());
    ASSERT_TRUE(processor.undoProjectEdit());
    const auto undone = processor.patchSnapshot();
    ASSERT_EQ(undone.modules.size(), before.modules.size());
    EXPECT_EQ(undone.cables.size(), before.cables.size());
    EXPECT_FALSE(undone.guide.inspired);
}

TEST_F(EditorActions, RefusedInspirationChangesNothingButTheSeedAndTheHint)
{
    auto patch = processor.patchSnapshot();
    patch.nextModuleId = 0xFFFFFFF0u; // beyond the planner's identity space
    install(patch);
    const test_support::TemporaryFolder folder("inspire-refused");
    const auto file = folder.getChildFile("kept.kmmpatch");
    editor->currentPatchFile = file;
    // Read after install, so only a change made by runInspirePatch itself could move it.
    const auto revision = processor.model.revision.load();
    processor.inspirationSeed = 7;
    editor->rackViewport.setZoom(2.0f, {});

    editor->runInspirePatch();

    EXPECT_EQ(editor->rackViewport.getZoom(), 2.0f);

    // The seed is drawn before the planner refuses, so it has advanced although the patch,
    // history, file and zoom have not.
    EXPECT_NE(processor.inspirationSeed, 7u);
    EXPECT_EQ(processor.model.revision.load(), revision);
    EXPECT_TRUE(processor.undoHistory.empty());
    EXPECT_EQ(editor->currentPatchFile, file);
    EXPECT_EQ(editor->hintLabel.getText(), "Patch identity space is exhausted.");
}

TEST_F(EditorActions, AutoPatchWiresTheRackAndItsMessageSurvivesTheNextTick)
{
    PatchSnapshot patch;
    patch.columns = 120;
    patch.rows = 2;
    // Must lie beyond the ids 1 to 5 used below, so that a new module cannot share an id.
    patch.nextModuleId = 6;
    patch.modules = { module(1, ModuleType::midiCv, 0), module(2, ModuleType::vco, 12), module(3, ModuleType::vcf, 30),
                      module(4, ModuleType::vca, 50), module(5, ModuleType::audioOutput, 70) };
    install(patch);

    editor->runAutoPatch();

    const auto after = processor.patchSnapshot();
    EXPECT_FALSE(after.cables.empty());
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_EQ(editor->rackCanvas.patch.cables.size(), after.cables.size());
    const auto message = editor->hintLabel.getText();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(editor->hintLabel.getTooltip(), message);

    // Nothing has changed since the action, so the tick has no reason to rewrite the hint.
    editor->timerCallback();
    EXPECT_EQ(editor->hintLabel.getText(), message) << "the tick keeps the message";

    // Moves the revision without editing anything, which is enough for the next tick to replace
    // the message.
    processor.model.bumpRevision();
    editor->timerCallback();
    EXPECT_NE(editor->hintLabel.getText(), message) << "until the patch changes";
}

TEST_F(EditorActions, CommandShiftShortcutsRunAutoPatchAndInspire)
{
    const auto command = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    // Alt on top of the shortcut, or shift without command, must leave the key unhandled and the
    // history empty.
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('I', juce::ModifierKeys(command | shift | alt), 0)));
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress('I', juce::ModifierKeys(shift), 0)));
    EXPECT_TRUE(processor.undoHistory.empty());

    processor.inspirationSeed = 99;
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress('I', juce::ModifierKeys(command | shift), 0)));
    EXPECT_NE(processor.inspirationSeed, 99u);
    EXPECT_EQ(processor.undoHistory.size(), 1u);

    // A lower-case letter here and a capital above: the shortcut works with the key code in either
    // case.
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress('a', juce::ModifierKeys(command | shift), 0)));
    EXPECT_EQ(editor->lastRevisionSum, revisionSum());
}

TEST_F(EditorActions, GuideOpensACallOutWithThePatchGuide)
{
    editor->showGuide();
    juce::TextEditor* view = nullptr;
    // The call-out is a child of the editor and the text view a child of the call-out, so two
    // levels are searched. The assertion below guards the pointer before it is used.
    for (auto* child : editor->getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*>(child))
            for (auto* inner : box->getChildren())
                if (auto* text = dynamic_cast<juce::TextEditor*>(inner))
                    view = text;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getText(), patchGuideText(processor.patchSnapshot().guide));
    EXPECT_EQ(view->getWidth(), 640);
}
