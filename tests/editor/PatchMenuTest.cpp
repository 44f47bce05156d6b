// The PATCH menu on a real processor and editor: items, the file-choice completion (save, load,
// cancel, failures), the default patch and where the next dialog starts.
#include "editor/DialogFolders.h"
#include "editor/MorvaEditor.h"
#include "editor/PatchMenu.h"
#include "plugin/MorvaProcessor.h"
#include "editor/PatchFolders.h"
#include "support/TemporaryFolder.h"
#include "UserFoldersInTemporary.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kelto::morva;

namespace
{
// Each test gets its own processor, an editor on it and a fresh folder for patch files. The tests
// call the editor's completion and menu methods directly, with the file a dialog would have
// returned, and then read the state of the editor and the processor, so no native file dialog is
// needed.
class PatchMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor = std::make_unique<MorvaEditor>(processor);
        ASSERT_TRUE(folder.isDirectory());
    }
    // Closes the editor while the processor and the temporary folder still exist. Some tests have
    // already reset it, and a second reset of an empty pointer does nothing.
    void TearDown() override
    {
        editor.reset();
    }

    // Changes the first module's first parameter in the patch and returns the value stored.
    float setFirstParameter(float value)
    {
        // The id is looked up at each call, so this still works after a test has removed the
        // former first module. The patch must hold at least one module. The result is read back
        // from the processor, so later comparisons use what was stored and not what was asked for.
        const auto id = processor.patchSnapshot().modules.front().id;
        processor.setModuleParameter(id, 0, value);
        return processor.patchSnapshot().modules.front().parameters[0];
    }

    // Declared first, so it is set up before the processor and the editor and outlives both; the
    // default patch folder is expected below its root.
    test::UserFoldersInTemporary userFolders;
    MorvaProcessor processor;
    std::unique_ptr<MorvaEditor> editor;
    test_support::TemporaryFolder temporary { "patch-menu" };
    // Initialised from temporary, so it has to stay declared after it.
    juce::File folder = temporary.get();
};
} // namespace

// Compares ids and captions together, in display order. The iterator does not descend into
// submenus, so "Example patches" counts as one entry with id 0.
TEST_F(PatchMenu, ItemsInDisplayOrderAllEnabledNoneTicked)
{
    const auto menu = buildPatchMenu({});
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        // A separator's own itemID is 0, just like the submenu entry's, so it is recorded as -1 to
        // keep the two apart.
        items.emplace_back(item.isSeparator ? -1 : item.itemID, item.text);
        if (!item.isSeparator)
        {
            EXPECT_TRUE(item.isEnabled);
            EXPECT_FALSE(item.isTicked);
        }
    }
    // The ids do not follow the display order (1, 8, 2, 9, ...), so moving an entry and
    // renumbering one are separate changes, and either makes this comparison fail.
    const std::vector<std::pair<int, juce::String>> expected = {
        { 1, "Save patch..." }, { 8, "Save as text..." }, { 2, "Load patch..." }, { 9, "Browse patches..." },
        { 4, "DAW automation map..." }, { 7, "MIDI bindings..." },
        { 0, "Example patches" },
        { 5, "Sample files..." }, { -1, "" }, { 3, "Default patch" },
    };
    EXPECT_EQ(items, expected);
    EXPECT_EQ(editor->patchButton.onClick != nullptr, true);
}

TEST_F(PatchMenu, SaveThenLoadRoundTripsThePatchAndReportsInTheStatusLine)
{
    const auto file = folder.getChildFile("Bass.kmmpatch");
    const float saved = setFirstParameter(0.25f);
    // Puts the editor in the state it has while a dialog is open. Without this, the checks that
    // the completion clears the flag and enables the button would hold trivially.
    editor->fileChooserActive = true;
    editor->patchButton.setEnabled(false);

    // The second argument chooses saving (true) or loading (false). An empty result means success;
    // a failure returns its message instead.
    EXPECT_EQ(editor->finishPatchFileChoice(file, true), juce::String());
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_FALSE(editor->fileChooserActive);
    EXPECT_TRUE(editor->patchButton.isEnabled());
    EXPECT_EQ(editor->currentPatchFile, file);
    EXPECT_EQ(editor->statusLabel.getText(), "SAVED  Bass.kmmpatch");
    EXPECT_EQ(editor->statusLabel.getTooltip(), file.getFullPathName());
    // The clock is read again here, slightly after the save, so the tolerance accepts a hold that
    // ends 4 to 6 seconds from now.
    EXPECT_NEAR(editor->statusHoldUntilMs, juce::Time::getMillisecondCounterHiRes() + 5000.0, 1000.0);
    EXPECT_TRUE(processor.undoHistory.empty()) << "saving is no edit";

    // The default patch makes the editor forget the current file, so the starting point checked
    // after the load can come from the load alone.
    editor->applyPatchMenuChoice(defaultPatchItem);
    setFirstParameter(0.75f);
    // Counted after the default patch and the second edit, so the load has to add exactly one step
    // of its own.
    const auto steps = processor.undoHistory.size();

    EXPECT_EQ(editor->finishPatchFileChoice(file, false), juce::String());
    EXPECT_FLOAT_EQ(processor.patchSnapshot().modules.front().parameters[0], saved);
    EXPECT_FLOAT_EQ(editor->rackCanvas.patch.modules.front().parameters[0], saved) << "the canvas refreshed";
    EXPECT_EQ(processor.undoHistory.size(), steps + 1);
    EXPECT_EQ(editor->statusLabel.getText(), "LOADED  Bass.kmmpatch");
    EXPECT_EQ(patchFileStartingPoint(editor->currentPatchFile), file) << "the next dialog starts at the file";

    // A tick normally writes the module and cable counts into the status line; the running hold
    // has to prevent that.
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), "LOADED  Bass.kmmpatch") << "held for five seconds";
}

TEST_F(PatchMenu, SaveAsTextWritesReadableTextThatLoadPatchReads)
{
    const auto file = folder.getChildFile("Bass.json");
    const float saved = setFirstParameter(0.25f);
    // The third argument selects the text form. The load further down passes no such flag, so the
    // form has to be recognised from the file itself.
    ASSERT_EQ(editor->finishPatchFileChoice(file, true, true), juce::String());
    EXPECT_TRUE(file.loadFileAsString().startsWith("{\n  \"format\": \"Kelto Redivad Morva patch\""));
    EXPECT_EQ(editor->statusLabel.getText(), "SAVED  Bass.json");

    setFirstParameter(0.75f);
    ASSERT_EQ(editor->finishPatchFileChoice(file, false), juce::String());
    EXPECT_FLOAT_EQ(processor.patchSnapshot().modules.front().parameters[0], saved);
    EXPECT_EQ(editor->statusLabel.getText(), "LOADED  Bass.json");
}

TEST_F(PatchMenu, FailuresReturnTheirSentenceAndChangeNothing)
{
    const auto junk = folder.getChildFile("junk.kmmpatch");
    // The file exists but holds no patch, so the load fails on its content and not on a missing
    // file.
    ASSERT_TRUE(junk.replaceWithText("not a patch"));
    const auto revision = processor.model.revision.load();
    const auto status = editor->statusLabel.getText();

    const auto loadError = editor->finishPatchFileChoice(junk, false);
    EXPECT_FALSE(loadError.isEmpty());
    EXPECT_TRUE(loadError.endsWithChar('.')) << loadError;
    EXPECT_EQ(processor.model.revision.load(), revision);
    EXPECT_TRUE(processor.undoHistory.empty());
    EXPECT_EQ(editor->currentPatchFile, juce::File());
    EXPECT_EQ(editor->statusLabel.getText(), status);

    // junk is a plain file, so no folder "dir" can be made inside it, and the save fails at that
    // step, before a patch is written.
    const auto saveError = editor->finishPatchFileChoice(junk.getChildFile("dir/x.kmmpatch"), true);
    EXPECT_TRUE(saveError.startsWith("Could not create the folder for the patch file")) << saveError;
    EXPECT_EQ(editor->currentPatchFile, juce::File());
    EXPECT_TRUE(editor->patchButton.isEnabled());
}

TEST_F(PatchMenu, SavingToAChosenPathMakesItsMissingFolders)
{
    // Two folder levels are missing here, so creating just the last one would not be enough.
    const auto file = folder.getChildFile("missing/dir/x.kmmpatch");
    ASSERT_EQ(editor->finishPatchFileChoice(file, true), juce::String());
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(editor->currentPatchFile, file);
}

TEST(PatchDialogFolder, DocumentsWhenTheyExistElseHome)
{
    // The random suffix keeps runs at the same time out of each other's folders. Both candidate
    // folders are passed as arguments, so the user's real home is not involved.
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("morva-dialog-folder-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    const auto home = root.getChildFile("home");
    const auto documents = home.getChildFile("Documents");
    ASSERT_TRUE(home.createDirectory());
    EXPECT_EQ(dialogFolder(documents, home), home) << "no documents folder: home";
    EXPECT_FALSE(documents.exists()) << "choosing the folder makes none";
    ASSERT_TRUE(documents.createDirectory());
    EXPECT_EQ(dialogFolder(documents, home), documents);
    root.deleteRecursively();
}

TEST_F(PatchMenu, CancelOnlyReenablesThePatchButton)
{
    // A remembered file is set first, so that "left alone" can be told from "cleared". The empty
    // juce::File passed below is how a cancelled dialog reports, and it returns an empty string
    // just as success does.
    editor->currentPatchFile = folder.getChildFile("Kept.kmmpatch");
    editor->fileChooserActive = true;
    editor->patchButton.setEnabled(false);
    const auto revision = processor.model.revision.load();
    EXPECT_EQ(editor->finishPatchFileChoice(juce::File(), false), juce::String());
    EXPECT_FALSE(editor->fileChooserActive);
    EXPECT_TRUE(editor->patchButton.isEnabled());
    EXPECT_EQ(editor->currentPatchFile, folder.getChildFile("Kept.kmmpatch"));
    EXPECT_EQ(processor.model.revision.load(), revision);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(PatchMenu, OnlyOneFileDialogAtATime)
{
    // The flag is set with no chooser present, so a pointer that is still null shows that neither
    // the direct call nor the menu choice created one.
    editor->fileChooserActive = true;
    editor->choosePatchFile(false);
    editor->applyPatchMenuChoice(savePatchItem);
    EXPECT_EQ(editor->fileChooser, nullptr);
}

TEST_F(PatchMenu, DialogsStartAtUntitledUntilAFileIsKnown)
{
    const auto untitled = userFolders.root().getChildFile("Documents/Kelto Redivad Morva/Patches/Untitled.kmmpatch");
    // Has to run before patchSaveStartingPoint, which creates this folder as a side effect.
    EXPECT_FALSE(untitled.getParentDirectory().exists()) << "no folder before the first save";
    EXPECT_EQ(patchSaveStartingPoint(editor->currentPatchFile), untitled);
    EXPECT_TRUE(untitled.getParentDirectory().isDirectory()) << "the save dialog opens in a folder that exists";
    EXPECT_EQ(patchFileStartingPoint(editor->currentPatchFile), untitled);
    const auto file = folder.getChildFile("Lead.kmmpatch");
    ASSERT_EQ(editor->finishPatchFileChoice(file, true), juce::String());
    EXPECT_EQ(patchFileStartingPoint(editor->currentPatchFile), file);
    editor->applyPatchMenuChoice(defaultPatchItem);
    EXPECT_EQ(patchFileStartingPoint(editor->currentPatchFile), untitled);
}

TEST_F(PatchMenu, LoadStartsAtAnExistingFileOrElseInItsFolderWithNoNameFilledIn)
{
    // Asking for the starting point gives the path of "Untitled.kmmpatch" without creating its
    // folder, so the documents fallback can still be checked before patches is created.
    const auto patches = patchFileStartingPoint({}).getParentDirectory();
    const auto documents = userFolders.root().getChildFile("Documents");
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto saved = folder.getChildFile("Saved.kmmpatch");
    ASSERT_EQ(editor->finishPatchFileChoice(saved, true), juce::String());
    ASSERT_TRUE(documents.createDirectory());
    EXPECT_EQ(patchLoadStartingPoint({}), documents) << "no patch folder yet: the documents folder";
    ASSERT_TRUE(patches.createDirectory());
    // A remembered file that exists is offered itself; if just the file is missing, its folder is.
    // If the folder is missing too, the dialog falls back to the documents folder, even though the
    // patches folder exists by now.
    const struct
    {
        juce::File remembered;
        juce::File start;
    } cases[] = {
        { {}, patches },                                            // "Untitled.kmmpatch" is not filled in
        { saved, saved },                                           // a file that loads
        { folder.getChildFile("Example.kmmpatch"), folder },        // a name never saved there
        { folder.getChildFile("gone/Lost.kmmpatch"), documents },   // a folder that is gone
    };
    for (const auto& c : cases)
        EXPECT_EQ(patchLoadStartingPoint(c.remembered), c.start) << c.remembered.getFullPathName();
}

TEST_F(PatchMenu, DefaultPatchIsOneFullReplacementStepAndReleasesTheStatusLine)
{
    // Leaves 7 of the 8 default modules, so the default patch (8) and its undo (7 again) can be
    // told apart by count.
    processor.removeModule(processor.patchSnapshot().modules.front().id);
    setFirstParameter(0.5f);
    ASSERT_EQ(editor->finishPatchFileChoice(folder.getChildFile("Held.kmmpatch"), true), juce::String());
    ASSERT_TRUE(editor->statusLabel.getText().startsWith("SAVED  "));
    const auto marker = processor.historyMarker;
    // The menu choice is expected to leave this sum alone and to clear the hold; the tick after it
    // then writes the normal status line for the new patch.
    const auto sum = editor->lastRevisionSum;

    editor->applyPatchMenuChoice(defaultPatchItem);

    const auto patch = processor.patchSnapshot();
    EXPECT_EQ(patch.modules.size(), 8u);
    EXPECT_EQ(patch.cables.size(), 8u);
    EXPECT_EQ(patch.columns, 56);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_NE(processor.historyMarker, marker) << "a full replacement starts a new lineage";
    EXPECT_EQ(editor->currentPatchFile, juce::File());
    EXPECT_EQ(editor->statusLabel.getTooltip(), juce::String());
    EXPECT_EQ(editor->statusHoldUntilMs, 0.0);
    EXPECT_EQ(editor->lastRevisionSum, sum);
    EXPECT_EQ(editor->rackCanvas.panels.size(), 8u);

    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), statusLineText(patch));

    ASSERT_TRUE(processor.undoProjectEdit());
    EXPECT_EQ(processor.patchSnapshot().modules.size(), 7u);
}

TEST_F(PatchMenu, DismissedOrUnknownChoicesDoNothing)
{
    const auto revision = processor.model.revision.load();
    // 0 is what a popup menu returns when it is dismissed, 6 is an id that no entry uses, and -1
    // and 99 lie outside the range of ids.
    for (int id : { 0, 6, -1, 99 })
        editor->applyPatchMenuChoice(id);
    EXPECT_EQ(processor.model.revision.load(), revision);
    EXPECT_TRUE(processor.undoHistory.empty());
    EXPECT_EQ(editor->fileChooser, nullptr);
}

TEST_F(PatchMenu, CallOutPanelsStopPollingWhenTheEditorCloses)
{
    editor->applyPatchMenuChoice(automationMapItem);
    editor->applyPatchMenuChoice(sampleFilesItem);
    // A SafePointer turns null when its component is deleted, so the panels can still be asked
    // about after the editor has gone.
    std::vector<juce::Component::SafePointer<juce::Component>> panels;
    for (auto* child : editor->getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*>(child))
            for (auto* inner : box->getChildren())
                if (auto* timer = dynamic_cast<juce::Timer*>(inner))
                {
                    EXPECT_TRUE(timer->isTimerRunning());
                    panels.emplace_back(inner);
                }
    ASSERT_EQ(panels.size(), 2u);

    // The call-out boxes are deleted later by the modal manager, possibly after the processor has gone:
    // their panels must not poll it any more once the editor is closed.
    editor.reset();
    // A panel may already be deleted at this point, which is fine; one that still exists must have
    // stopped its timer.
    for (auto& panel : panels)
        if (auto* component = panel.getComponent())
        {
            EXPECT_FALSE(dynamic_cast<juce::Timer*>(component)->isTimerRunning());
        }
    // Gives the message loop time to carry out the pending deletions, so every pointer has to be
    // null afterwards.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    for (auto& panel : panels)
        EXPECT_EQ(panel.getComponent(), nullptr);
}

TEST_F(PatchMenu, AChoiceFromTheClosedMenuIsAppliedOnALaterTurnOfTheMessageLoop)
{
    // With one module removed, the arrival of the default patch shows as a change from 7 to 8
    // modules.
    processor.removeModule(processor.patchSnapshot().modules.front().id);
    const auto revision = processor.model.revision.load();
    editor->applyPatchMenuChoiceAfterRedraw(defaultPatchItem);
    EXPECT_EQ(processor.model.revision.load(), revision) << "not while the menu's answer is handled";
    // Ends as soon as the revision moves, and gives up after 100 turns of 10 ms, about a second,
    // so a choice that is never applied fails the next check and does not hang the test.
    for (int turn = 0; turn < 100 && processor.model.revision.load() == revision; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(processor.patchSnapshot().modules.size(), 8u);

    // A dismissed menu, or an editor closed before the turn comes, changes nothing.
    const auto after = processor.model.revision.load();
    editor->applyPatchMenuChoiceAfterRedraw(0);
    editor->applyPatchMenuChoiceAfterRedraw(defaultPatchItem);
    // The second choice is still waiting when the editor goes; running the loop afterwards shows
    // that the late call no longer touches the processor.
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(processor.model.revision.load(), after);
}
