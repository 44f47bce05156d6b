// The PATCH menu's "Example patches" submenu: the examples installed beside the binary, named by
// their titles with what each needs to sound beside them; a disabled line when there are none;
// choosing one loads it as "Load patch..." does and describes it in the status line.
#include "editor/MorvaEditor.h"
#include "editor/PatchMenu.h"
#include "plugin/ExampleFolder.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "plugin/PluginStateTree.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>

using namespace kelto::morva;

namespace
{
// One row of the examples submenu as a plain value. The defaulted comparison lets a test check a
// whole submenu with a single equality of vectors.
struct MenuLine
{
    int id;
    juce::String text;
    bool enabled;
    // Empty by default, so the disabled "no examples" row can be written with three values.
    juce::String play = {};
    bool operator==(const MenuLine&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print readable rows when a
// comparison fails.
void PrintTo(const MenuLine& line, std::ostream* os)
{
    *os << "{" << line.id << ", \"" << line.text << "\", " << line.enabled << ", \"" << line.play << "\"}";
}

// Builds the whole PATCH menu from the given entries and keeps only the rows of its examples
// submenu, in menu order. If the item is missing or has no submenu, the result is empty, so a lost
// submenu shows up as a mismatch in the caller.
std::vector<MenuLine> exampleSubmenu(const std::vector<ExamplePatchEntry>& examples)
{
    // The menu stays in a local because the iterators below read its items in place.
    const auto menu = buildPatchMenu(examples);
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == examplePatchesMenuText && it.getItem().subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub(*it.getItem().subMenu); sub.next();)
                lines.push_back({ sub.getItem().itemID, sub.getItem().text, sub.getItem().isEnabled,
                                  sub.getItem().shortcutKeyDescription });
    return lines;
}

// Looks at the folder itself, not at its subfolders. A set is returned so that the order in which
// the file system lists the files does not matter.
std::set<juce::String> fileNames(const juce::File& folder)
{
    std::set<juce::String> names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.kmmpatch"))
        names.insert(file.getFileName());
    return names;
}

// Writes an otherwise default patch under the given title. It hands back the result of
// writePatchFile, which callers require to be an empty string before they go on.
juce::String writeTitledPatch(const juce::File& file, const char* title)
{
    PatchSnapshot patch;
    patch.guide.title = title;
    return writePatchFile(file, writePluginStateBytes(patch));
}
} // namespace

TEST(ExamplePatchMenu, OffersEveryInstalledExampleByItsTitle)
{
    const char* source = std::getenv("MORVA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const auto committed = fileNames(juce::File(source).getChildFile("examples"));
    // Without a lower bound, two empty folders would compare equal below and the test would pass
    // without checking an example.
    ASSERT_GE(committed.size(), 16u);

    const auto examples = examplePatchEntries(installedExamplesFolder());
    std::set<juce::String> installed;
    for (const auto& example : examples)
        installed.insert(example.file.getFileName());
    EXPECT_EQ(installed, committed) << "the build copies examples/ beside the binary";

    const auto lines = exampleSubmenu(examples);
    ASSERT_EQ(lines.size(), examples.size());
    std::set<juce::String> kinds;
    // Row i belongs to entry i: its id is firstExamplePatchItem + i, which is how a choice is
    // turned back into an entry.
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        // Each file is read again here, so title, play hint and route are compared with the file's
        // content and not with what the entry says about itself.
        const auto reading = readPatchFile(examples[i].file);
        ASSERT_TRUE(reading.snapshot.has_value());
        const juce::String play(std::string(patchPlayText(patchPlay(*reading.snapshot))));
        EXPECT_EQ(lines[i], (MenuLine { firstExamplePatchItem + static_cast<int>(i),
                                        juce::String(reading.snapshot->guide.title), true, play }));
        EXPECT_EQ(examples[i].description, juce::String(reading.snapshot->guide.route));
        kinds.insert(play);
    }
    // The installed set must contain at least one example of each kind; removing the last one of a
    // kind fails here.
    const std::set<juce::String> everyKind = { "plays by itself", "play keys", "feed audio in" };
    EXPECT_EQ(kinds, everyKind);
}

TEST(ExamplePatchMenu, NamesUntitledFilesByFileNameAndSkipsUnreadableOnes)
{
    test_support::TemporaryFolder temporary("example-menu");
    const juce::File folder = temporary.get();
    ASSERT_EQ(writeTitledPatch(folder.getChildFile("b-titled.kmmpatch"), "Deep Bass"), juce::String());
    ASSERT_EQ(writeTitledPatch(folder.getChildFile("a-untitled.kmmpatch"), ""), juce::String());
    ASSERT_TRUE(folder.getChildFile("c-damaged.kmmpatch").replaceWithText("KMMPATCH but not really"));
    ASSERT_TRUE(folder.getChildFile("notes.txt").replaceWithText("not a patch"));

    // The file with an empty title appears under its file name without the extension. The damaged
    // file and the text file take no id, so the numbers stay consecutive: 100, then 101.
    const std::vector<MenuLine> expected = { { 100, "a-untitled", true, "play keys" }, { 101, "Deep Bass", true, "play keys" } };
    EXPECT_EQ(exampleSubmenu(examplePatchEntries(folder)), expected);
}

TEST(ExamplePatchMenu, WithoutExamplesOneDisabledLineSaysSo)
{
    test_support::TemporaryFolder temporary("example-menu");
    const std::vector<MenuLine> none = { { firstExamplePatchItem, noExamplePatchesText, false } };
    // An existing but empty folder, a folder that does not exist and a default-constructed File
    // must all end in the same single row.
    for (const juce::File& folder : { temporary.get(), temporary.getChildFile("missing"), juce::File() })
    {
        EXPECT_TRUE(examplePatchEntries(folder).empty()) << folder.getFullPathName();
        EXPECT_EQ(exampleSubmenu(examplePatchEntries(folder)), none);
    }
}

TEST(ExamplePatchMenu, ChoosingOneLoadsItAsOneUndoableFullReplacement)
{
    MorvaProcessor processor;
    auto editor = std::make_unique<MorvaEditor>(processor);
    editor->examplePatches = examplePatchEntries(installedExamplesFolder());
    ASSERT_GE(editor->examplePatches.size(), 2u);
    const PatchSnapshot before = processor.patchSnapshot();
    // A copy of the second entry, so the checks after loading do not depend on the editor's own
    // list. Index 1 also shows that the item offset is used, which index 0 could not.
    const ExamplePatchEntry chosen = editor->examplePatches[1];

    editor->applyPatchMenuChoice(firstExamplePatchItem + 1);
    const auto reading = readPatchFile(chosen.file);
    ASSERT_TRUE(reading.snapshot.has_value());
    // Snapshots are compared through their serialised bytes, which covers everything that is saved
    // in one check.
    EXPECT_EQ(writePluginStateBytes(processor.patchSnapshot()), writePluginStateBytes(*reading.snapshot));
    EXPECT_EQ(editor->rackCanvas.patch.modules.size(), reading.snapshot->modules.size()) << "the canvas refreshed";
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_EQ(editor->statusLabel.getText(), "LOADED  " + chosen.name + "  |  " + juce::String(std::string(patchPlayText(chosen.play)))
                                                 + "  |  " + juce::String(reading.snapshot->guide.route));
    EXPECT_TRUE(editor->statusLabel.getTooltip().endsWith(chosen.file.getFullPathName()));
    EXPECT_EQ(editor->currentPatchFile, patchFileStartingPoint({}).getSiblingFile(chosen.file.getFileName()))
        << "the next save starts in the user's folder, not in the installation";

    // One undo must bring back the complete earlier patch, matching the single history step
    // counted above.
    ASSERT_TRUE(processor.undoProjectEdit());
    EXPECT_EQ(writePluginStateBytes(processor.patchSnapshot()), writePluginStateBytes(before));

    // Beyond the offered examples nothing happens.
    const auto revision = processor.model.revision.load();
    // The first id past the end: with 16 examples the last valid id is 115 and this one is 116.
    // The unchanged revision shows that no edit reached the model.
    editor->applyPatchMenuChoice(firstExamplePatchItem + static_cast<int>(editor->examplePatches.size()));
    EXPECT_EQ(processor.model.revision.load(), revision);
}
