// The patch browser: the examples and the user's folder with its sub-folders as groups, each entry's
// texts, the search and the sorts, broken files that say why and load nothing, the keys (arrows,
// Return loads as one undo step, Escape closes), the bounded collection per tick, and thumbnails
// painted by the background scan and cached by the hash of the patch's state bytes.
#include "editor/MorvaEditor.h"
#include "editor/PatchBrowserPanel.h"
#include "editor/PatchFolders.h"
#include "editor/PatchThumbnail.h"
#include "faces/FaceDesign.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "plugin/PatchText.h"
#include "plugin/PluginStateTree.h"
#include "support/AllocationCounter.h"
#include "support/TemporaryFolder.h"
#include "UserFoldersInTemporary.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kelto::morva;

namespace
{
// Builds an in-memory patch from a list of module types: they sit side by side from the left edge,
// each with its type's default parameters. Ids are drawn from nextModuleId, which therefore ends
// one above the last id used. An empty list gives a patch without modules.
PatchSnapshot makePatch(const char* title, const char* route, const std::vector<ModuleType>& types)
{
    PatchSnapshot patch;
    patch.guide.title = title;
    patch.guide.route = route;
    std::int32_t x = 0;
    for (const ModuleType type : types)
    {
        // Value-initialised, since the loop below fills only the parameters its type declares; any
        // slots beyond those would otherwise hold indeterminate values.
        ModulePlacement module {};
        module.id = patch.nextModuleId++;
        module.type = type;
        module.xHp = x;
        const auto parameters = moduleSpec(type).parameters;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            module.parameters[i] = parameters[i].defaultValue;
        // Moving on by the module's own width makes neighbours touch without overlapping.
        x += moduleSpec(type).widthHp;
        patch.modules.push_back(module);
    }
    // The rack is at least 84 columns wide, and wider contents get two spare columns: modules
    // ending at 60 give 84, modules ending at 100 give 102.
    patch.columns = std::max(84, x + 2);
    return patch;
}

// The file's extension picks the format: patch text for patchTextExtension, otherwise a patch file
// around the state bytes. The ASSERT macros need a void function, and a failure leaves only this
// helper, so the calling test runs on.
void writePatch(const juce::File& file, const PatchSnapshot& patch)
{
    // Creates missing parents too, so a path such as Bass/Deep/Sub.json needs no preparation; a
    // folder that exists already counts as success.
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    if (file.hasFileExtension(patchTextExtension))
        ASSERT_TRUE(file.replaceWithText(patchTextOfTree(MorvaProcessor::snapshotToValueTree(patch))));
    else
        ASSERT_EQ(writePatchFile(file, writePluginStateBytes(patch)), juce::String());
}

// Passes the length along with the pointer, so the name in the module spec need not end in a zero
// byte.
juce::String nameOf(ModuleType type)
{
    return juce::String::fromUTF8(moduleSpec(type).name.data(), static_cast<int>(moduleSpec(type).name.size()));
}

// The folders of one test: examples, the user's patches and the thumbnail cache.
class PatchBrowser : public ::testing::Test
{
protected:
    // Only builds paths and creates nothing on disk. Repeated calls give the same paths, so a test
    // can write files through one result while the panel reads through another.
    PatchBrowserFolders folders() const
    {
        return { temporary.getChildFile("examples"), temporary.getChildFile("user"), temporary.getChildFile("cache") };
    }

    // The scan read to the end and every entry taken, as the ticks take them.
    std::unique_ptr<PatchBrowserPanel> openPanel(std::function<juce::String(const PatchBrowserEntry&)> load = {})
    {
        // The close callback captures the fixture, which outlives the panel because the panel
        // belongs to the test body.
        auto panel = std::make_unique<PatchBrowserPanel>(folders(), std::move(load), [this] { ++closes; });
        // With the timer stopped, ticks happen only where a test calls timerCallback itself, even
        // when it later runs the message loop.
        panel->stopTimer();
        takeAll(*panel);
        return panel;
    }

    // Waiting first fixes the number of read files, so the loop has a steady target. It repeats
    // because a single tick takes at most patchEntriesPerTick entries; with no files at all it
    // makes no tick.
    static void takeAll(PatchBrowserPanel& panel)
    {
        panel.scan->waitUntilFinished();
        while (panel.entries.size() < panel.scan->read())
            panel.timerCallback();
    }

    // The panel's shown list holds indices into entries, already filtered and sorted, so the
    // result is in the order of the visible rows and not in the order of reading.
    static std::vector<juce::String> shownTitles(const PatchBrowserPanel& panel)
    {
        std::vector<juce::String> titles;
        for (const std::size_t i : panel.shown)
            titles.push_back(panel.entries[i].title);
        return titles;
    }

    test_support::TemporaryFolder temporary { "patch-browser" };
    // Counts the panel's requests to close. GoogleTest builds a new fixture for each test, so it
    // starts at zero.
    int closes = 0;
};
} // namespace

TEST_F(PatchBrowser, ListsExamplesThenTheUserFolderWithSubFoldersAsGroups)
{
    const auto f = folders();
    // Written before a.kmmpatch but expected after it: the title Tide Pool sorts behind the
    // fallback title "a", whatever the order of writing.
    writePatch(f.examples.getChildFile("b.kmmpatch"), makePatch("Tide Pool", "NOISE LAB into CASCADE VCF", { ModuleType::noise, ModuleType::vcf }));
    writePatch(f.examples.getChildFile("a.kmmpatch"), makePatch("", "", { ModuleType::vco }));
    // Two VCOs around a VCF, so that the duplicate has to disappear from both the module names and
    // the tags.
    writePatch(f.user.getChildFile("Lead.kmmpatch"), makePatch("Lead", "", { ModuleType::vco, ModuleType::vcf, ModuleType::vco }));
    // Two folders deep, so the group name has to join both: "My patches / Bass / Deep".
    writePatch(f.user.getChildFile("Bass/Deep/Sub.json"), makePatch("Sub", "", { ModuleType::lfo }));
    writePatch(f.user.getChildFile("Bass/Round.kmmpatch"), makePatch("Round", "", { ModuleType::vca }));
    ASSERT_TRUE(f.user.getChildFile("Bass/notes.txt").replaceWithText("not a patch"));

    const auto panel = openPanel();
    std::vector<std::pair<juce::String, juce::String>> listed;
    for (const std::size_t i : panel->shown)
        listed.emplace_back(panel->entries[i].location.group, panel->entries[i].title);
    const std::vector<std::pair<juce::String, juce::String>> expected = {
        { "Examples", "a" }, { "Examples", "Tide Pool" }, { "My patches", "Lead" },
        { "My patches / Bass", "Round" }, { "My patches / Bass / Deep", "Sub" },
    };
    EXPECT_EQ(listed, expected) << "an untitled patch is listed by its file name; other files are not listed";

    const PatchBrowserEntry& tide = *panel->shownEntry(1);
    EXPECT_TRUE(tide.location.example);
    // The description shown is the patch's guide.route, the second argument of makePatch.
    EXPECT_EQ(tide.description, "NOISE LAB into CASCADE VCF");
    EXPECT_EQ(tide.play, PatchPlay::fromNotes);
    EXPECT_EQ(tide.moduleNames, juce::StringArray(nameOf(ModuleType::noise), nameOf(ModuleType::vcf)));
    const PatchBrowserEntry& lead = *panel->shownEntry(2);
    EXPECT_FALSE(lead.location.example);
    EXPECT_EQ(lead.moduleNames, juce::StringArray(nameOf(ModuleType::vco), nameOf(ModuleType::vcf))) << "each type once";
    // "vco / synth" is one tag that contains a slash, not two; three modules of two types
    // therefore give two tags.
    EXPECT_EQ(lead.tags, juce::StringArray("vco / synth", "vcf")) << "the modules' categories in lower case";
    EXPECT_EQ(lead.date, f.user.getChildFile("Lead.kmmpatch").getLastModificationTime());
    EXPECT_TRUE(lead.error.isEmpty());
    for (const auto& entry : panel->entries)
        EXPECT_TRUE(entry.error.isEmpty()) << entry.title << ": " << entry.error;
    // Only the start is compared because key hints follow it. The count is five: notes.txt is left
    // out of it as well as out of the rows.
    EXPECT_TRUE(panel->progress.startsWith("5 patches.")) << panel->progress;
}

TEST_F(PatchBrowser, SearchNarrowsByTitleDescriptionTagsAndModuleNames)
{
    const auto f = folders();
    // The file names are numbered so that they disagree with the titles: file 1 is Glass Bells,
    // yet Dust from file 2 is listed first.
    writePatch(f.user.getChildFile("1.kmmpatch"), makePatch("Glass Bells", "struck and ringing", { ModuleType::vco, ModuleType::vca }));
    writePatch(f.user.getChildFile("2.kmmpatch"), makePatch("Dust", "filtered hiss", { ModuleType::noise, ModuleType::vcf }));
    writePatch(f.user.getChildFile("3.kmmpatch"), makePatch("Wobble", "slow sweep", { ModuleType::lfo, ModuleType::vcf }));
    const auto panel = openPanel();

    const struct
    {
        const char* query;
        std::vector<juce::String> titles;
    } cases[] = {
        { "", { "Dust", "Glass Bells", "Wobble" } },
        { "glass", { "Glass Bells" } },           // title, any case
        { "HISS", { "Dust" } },                   // description
        { "vcf", { "Dust", "Wobble" } },          // tag and module name
        { "modulation", { "Wobble" } },           // a tag only
        { "orbit", { "Wobble" } },                // a module name only
        { "vcf slow", { "Wobble" } },             // every word must match
        { "trumpet", {} },
    };
    for (const auto& c : cases)
    {
        // The false argument suppresses the change notification, so the next line calls the
        // handler by hand and the filter has run before the rows are read.
        panel->searchBox.setText(c.query, false);
        panel->searchBox.onTextChange();
        EXPECT_EQ(shownTitles(*panel), c.titles) << c.query;
        // The list takes its row count from the filtered entries, so a search without a match,
        // such as "trumpet", leaves zero rows.
        EXPECT_EQ(panel->getNumRows(), static_cast<int>(c.titles.size())) << c.query;
    }
    panel->searchBox.setText("vcf", false);
    panel->searchBox.onTextChange();
    EXPECT_TRUE(panel->progress.startsWith("2 of 3 patches shown")) << panel->progress;
}

TEST_F(PatchBrowser, SortsEachGroupByNameOrNewestFirst)
{
    const auto f = folders();
    const juce::Time now = juce::Time::getCurrentTime();
    const struct
    {
        const char* file;
        const char* title;
        // Aardvark is both first by name and the newest, yet it is expected last in both sorts,
        // because its sub-folder's group comes after the main folder's and sorting works only
        // inside a group.
        int daysOld;
    } files[] = { { "x.kmmpatch", "Beta", 3 }, { "y.kmmpatch", "alpha", 1 }, { "z.kmmpatch", "Gamma", 2 },
                  { "Old/w.kmmpatch", "Aardvark", 0 } };
    for (const auto& file : files)
    {
        writePatch(f.user.getChildFile(file.file), makePatch(file.title, "", { ModuleType::vco }));
        // Has to follow the writing, which itself sets the modification time to the present.
        ASSERT_TRUE(f.user.getChildFile(file.file).setLastModificationTime(now - juce::RelativeTime::days(file.daysOld)));
    }
    const auto panel = openPanel();
    EXPECT_EQ(shownTitles(*panel), (std::vector<juce::String> { "alpha", "Beta", "Gamma", "Aardvark" }))
        << "by name ignoring case, the sub-folder's group after the folder's";
    // triggerClick only posts a message, so the click takes effect while the message loop runs on
    // the next line.
    panel->dateButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(panel->sort, PatchSort::byDate);
    EXPECT_TRUE(panel->dateButton.getToggleState());
    EXPECT_FALSE(panel->nameButton.getToggleState());
    // Ages of 1, 2 and 3 days give alpha, Gamma, Beta; the file that is 0 days old stays in its
    // own later group.
    EXPECT_EQ(shownTitles(*panel), (std::vector<juce::String> { "alpha", "Gamma", "Beta", "Aardvark" }));
    panel->setSort(PatchSort::byName);
    EXPECT_EQ(shownTitles(*panel).front(), "alpha");
}

TEST_F(PatchBrowser, ABrokenFileSaysWhyAndLoadsNothing)
{
    const auto f = folders();
    writePatch(f.user.getChildFile("Good.kmmpatch"), makePatch("Good", "", { ModuleType::vco }));
    // Has a patch file's extension but plain text inside, so it is listed and then fails while
    // being read.
    ASSERT_TRUE(f.user.getChildFile("Junk.kmmpatch").replaceWithText(juce::String::repeatedString("not a patch ", 8)));
    // The object is never closed, so this one fails as JSON.
    ASSERT_TRUE(f.user.getChildFile("Bad.json").replaceWithText("{ \"format\": 12"));
    int loads = 0;
    const auto panel = openPanel([&loads](const PatchBrowserEntry&) {
        ++loads;
        return juce::String();
    });
    ASSERT_EQ(panel->getNumRows(), 3);
    for (int row = 0; row < 3; ++row)
    {
        const PatchBrowserEntry& entry = *panel->shownEntry(row);
        // Return on the good entry would call the load callback and spoil the count of zero
        // checked below.
        if (entry.title == "Good")
            continue;
        EXPECT_TRUE(entry.error.endsWithChar('.')) << entry.title << ": " << entry.error;
        EXPECT_FALSE(entry.thumbnail.isValid());
        EXPECT_TRUE(entry.hash.empty());
        panel->list.selectRow(row);
        // The key counts as handled even though nothing is loaded.
        EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    }
    // Bad, Good and Junk are in name order, so row 2 is the junk file.
    EXPECT_EQ(panel->shownEntry(2)->error, "This is not a Kelto Redivad Morva patch file.");
    EXPECT_EQ(loads, 0) << "a broken entry loads nothing";
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(panel->progress.contains("2 could not be read")) << panel->progress;
}

TEST_F(PatchBrowser, CollectsABoundedNumberOfEntriesPerTick)
{
    const auto f = folders();
    // Four more than one tick may take, so the first tick fills its limit and the second collects
    // the remaining four.
    const std::size_t count = patchEntriesPerTick + 4;
    for (std::size_t i = 0; i < count; ++i)
        writePatch(f.user.getChildFile("p" + juce::String(static_cast<int>(i)) + ".kmmpatch"), makePatch("P", "", {}));
    // Built directly, because openPanel would already have taken all the entries.
    PatchBrowserPanel panel(folders(), {}, {});
    panel.stopTimer();
    panel.scan->waitUntilFinished();
    EXPECT_EQ(panel.scan->total(), count);
    panel.timerCallback();
    EXPECT_EQ(panel.entries.size(), patchEntriesPerTick);
    // The scan has finished by now, but the text still says "Reading": it counts the entries the
    // panel has taken, not the files the scan has read.
    EXPECT_EQ(panel.progress, "Reading " + juce::String(static_cast<int>(patchEntriesPerTick)) + " of "
                                  + juce::String(static_cast<int>(count)) + " patches...");
    panel.timerCallback();
    EXPECT_EQ(panel.entries.size(), count);
    EXPECT_TRUE(panel.progress.startsWith(juce::String(static_cast<int>(count)) + " patches.")) << panel.progress;
}

// With a total of zero, the finished flag alone separates "Reading patches..." from "0 patches."
// The "12 of 500" form appears when the search hides some entries, and the unreadable count only
// when it is above zero.
TEST(PatchBrowserProgress, TextsWhileListingReadingAndDone)
{
    const struct
    {
        std::size_t read, total;
        bool finished;
        std::size_t shown, broken;
        const char* text;
    } cases[] = {
        { 0, 0, false, 0, 0, "Reading patches..." },
        { 120, 500, false, 0, 0, "Reading 120 of 500 patches..." },
        { 1, 1, true, 1, 0, "1 patch. Return loads the selected patch, Escape closes." },
        { 500, 500, true, 12, 3, "12 of 500 patches shown  |  3 could not be read. Return loads the selected patch, Escape closes." },
        { 0, 0, true, 0, 0, "0 patches. Return loads the selected patch, Escape closes." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(patchBrowserProgressText(c.read, c.total, c.finished, c.shown, c.broken), c.text) << c.text;
}

TEST_F(PatchBrowser, ThumbnailsArePaintedInTheBackgroundAndCachedByTheStateHash)
{
    const auto f = folders();
    const auto file = f.user.getChildFile("Pic.kmmpatch");
    writePatch(file, makePatch("Pic", "", { ModuleType::vco, ModuleType::vcf }));
    // The key is computed from the patch as read back from disk and written out again as state
    // bytes, not from the bytes of the file itself.
    const auto read = readPatchFile(file);
    ASSERT_TRUE(read.snapshot);
    const auto bytes = writePluginStateBytes(*read.snapshot);
    const juce::String hash = juce::SHA256(bytes.getData(), bytes.getSize()).toHexString();
    const auto cached = thumbnailCacheFile(f.thumbnailCache, hash.toStdString());

    {
        // The message thread only waits here: the picture and its cache file come from the scan's thread.
        PatchBrowserScan scan(folders(), thumbnailNameFont());
        scan.waitUntilFinished();
        EXPECT_TRUE(cached.existsAsFile()) << "named by the SHA-256 of the state bytes";
        // Counts pictures taken from the cache. The cache was empty before this scan, so its one
        // picture had to be painted.
        EXPECT_EQ(scan.cachedThumbnails(), 0u);
        // Eight is only an upper limit; the folder holds one patch, so one entry comes back.
        const auto entries = scan.takeEntries(8);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].hash, hash.toStdString());
        EXPECT_EQ(entries[0].thumbnail.getWidth(), patchThumbnailWidth);
        EXPECT_EQ(entries[0].thumbnail.getHeight(), patchThumbnailHeight);
    }

    // A marked picture in the cache: the second reading shows it instead of painting.
    juce::Image marker(juce::Image::RGB, patchThumbnailWidth, patchThumbnailHeight, true);
    marker.clear(marker.getBounds(), juce::Colour(0xFF12AB34));
    {
        // JUCE opens an existing file with the position at its end, and truncate cuts at the
        // current position. Going to 0 first therefore empties the file; otherwise the marker
        // would be appended to the old picture. The block closes the stream before the panel below
        // reads the file.
        juce::FileOutputStream out(cached);
        ASSERT_TRUE(out.openedOk() && out.setPosition(0) && out.truncate().wasOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(marker, out));
    }
    const auto panel = openPanel();
    EXPECT_EQ(panel->scan->cachedThumbnails(), 1u);
    ASSERT_EQ(panel->getNumRows(), 1);
    // PNG is lossless, so the exact marker colour comes back, which a freshly painted patch would
    // not show here.
    EXPECT_EQ(panel->shownEntry(0)->thumbnail.getPixelAt(5, 5), juce::Colour(0xFF12AB34));
}

TEST(PatchThumbnail, ModulesAreBlocksInTheirFaceColoursAtTheirPlaces)
{
    PatchSnapshot patch = makePatch("", "", { ModuleType::vco });
    patch.columns = 84;
    patch.rows = 1;
    const juce::Image picture = paintPatchThumbnail(patch, thumbnailNameFont());
    // A picture without modules serves as the control: the same pixel must not have the VCO's
    // colour there.
    const juce::Image empty = paintPatchThumbnail(PatchSnapshot {}, thumbnailNameFont());
    // 84 HP x 1 row fills the width; the VCO's block starts at the left, its lower part has no text.
    const float scale = static_cast<float>(patchThumbnailWidth) / (84.0f * 16.0f);
    // Module widths count 16 units per HP, and half the scaled width is the middle of the block. A
    // 12 HP module, for example, would cover 12/84, a seventh of the picture, and be probed at a
    // fourteenth.
    const int x = static_cast<int>(moduleSpec(ModuleType::vco).widthHp * 16 * scale * 0.5f);
    // The row is 408 units high and centred vertically, so half its scaled height below the middle
    // is its lower edge; 3 pixels less lands inside the block. At a scale of 0.25 that would be 51
    // - 3 = 48 pixels below the middle.
    const int bottom = patchThumbnailHeight / 2 + static_cast<int>(408 * scale * 0.5f) - 3;
    EXPECT_EQ(picture.getPixelAt(x, bottom), faceColourOf(static_cast<int>(ModuleType::vco)));
    EXPECT_NE(empty.getPixelAt(x, bottom), faceColourOf(static_cast<int>(ModuleType::vco)));
    EXPECT_NE(picture.getPixelAt(patchThumbnailWidth - 4, bottom), faceColourOf(static_cast<int>(ModuleType::vco)))
        << "the rest of the rack is empty";
}

TEST(PatchFolders, EnvironmentNamesTheDocumentsAndCacheFolders)
{
    // Stays alive for the whole test, as both folders checked below are expected under its root.
    const test::UserFoldersInTemporary user;
    EXPECT_EQ(userPatchFolder(), user.root().getChildFile("Documents/Kelto Redivad Morva/Patches"));
    EXPECT_EQ(thumbnailCacheFolder(), user.root().getChildFile("cache/Kelto Redivad Morva/thumbnails"));
    // The last argument overwrites the value already set. This has to come after the two checks
    // above, which depend on the earlier setting.
    setenv("XDG_DOCUMENTS_DIR", "relative/path", 1);
    EXPECT_EQ(userDocumentsFolder(), juce::File::getSpecialLocation(juce::File::userDocumentsDirectory))
        << "a path that is not absolute is ignored";
}

// The browser in the editor: the PATCH menu and the top bar open it; Return loads the selected
// patch as one undo step and closes it; Escape closes it.
class PatchBrowserInEditor : public ::testing::Test
{
protected:
    void SetUp() override { editor = std::make_unique<MorvaEditor>(processor, juce::File()); }
    // The editor refers to the processor, so it is destroyed here, before the fixture's members
    // go.
    void TearDown() override { editor.reset(); }

    // Brings the editor's own panel to the state openPanel gives a free-standing one: no timer,
    // scan finished, entries taken. The reference is good only until the editor drops the closed
    // panel.
    PatchBrowserPanel& openedBrowser()
    {
        EXPECT_NE(editor->patchBrowser, nullptr);
        auto& panel = *editor->patchBrowser;
        panel.stopTimer();
        panel.scan->waitUntilFinished();
        while (panel.entries.size() < panel.scan->read())
            panel.timerCallback();
        return panel;
    }

    // Finds a row by title, since other groups may be listed above the user's patches. With equal
    // titles the first row wins; -1 means that no shown row has the title.
    int rowTitled(PatchBrowserPanel& panel, const juce::String& title)
    {
        for (int row = 0; row < panel.getNumRows(); ++row)
            if (panel.shownEntry(row)->title == title)
                return row;
        return -1;
    }

    // Declared first, so the temporary folders are in place before the processor and the editor
    // are built, and are destroyed after them.
    test::UserFoldersInTemporary userFolders;
    MorvaProcessor processor;
    std::unique_ptr<MorvaEditor> editor;
};

TEST_F(PatchBrowserInEditor, ReturnLoadsTheSelectedPatchAsOneUndoStepAndCloses)
{
    // The file must exist before the browser opens, because opening starts the scan.
    writePatch(userPatchFolder().getChildFile("Keys.kmmpatch"), makePatch("Keys", "", { ModuleType::vco, ModuleType::vca }));
    editor->setSize(1400, 900);
    editor->applyPatchMenuChoice(browsePatchesItem);
    auto& panel = openedBrowser();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(editor->getLocalBounds().contains(panel.getBounds()));
    const int row = rowTitled(panel, "Keys");
    ASSERT_GE(row, 0);
    panel.list.selectRow(row);
    const auto steps = processor.undoHistory.size();

    // The key goes to the search box, where the user types, and it still loads the row selected in
    // the list.
    EXPECT_TRUE(panel.searchBox.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(processor.undoHistory.size(), steps + 1);
    const auto patch = processor.patchSnapshot();
    EXPECT_EQ(patch.guide.title, "Keys");
    ASSERT_EQ(patch.modules.size(), 2u);
    EXPECT_EQ(editor->rackCanvas.patch.modules.size(), 2u) << "the canvas refreshed";
    EXPECT_EQ(editor->currentPatchFile, userPatchFolder().getChildFile("Keys.kmmpatch"));
    EXPECT_FALSE(panel.isVisible()) << "a load closes the browser";
    // Closing hides the panel at once, but the editor deletes it from the message loop. After this
    // line the panel reference dangles and must not be used.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(editor->patchBrowser, nullptr);
}

TEST_F(PatchBrowserInEditor, AFileGoneSinceTheScanSaysWhyInItsEntryAndChangesNothing)
{
    const auto file = userPatchFolder().getChildFile("Gone.kmmpatch");
    writePatch(file, makePatch("Gone", "", { ModuleType::vco }));
    editor->browseButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    auto& panel = openedBrowser();
    const int row = rowTitled(panel, "Gone");
    ASSERT_GE(row, 0);
    // Deleted after the scan has listed it and before the load, so the entry looks good until the
    // load tries to open the file.
    ASSERT_TRUE(file.deleteFile());
    // Taken just before the attempt, so an unchanged value afterwards shows that the failed load
    // never touched the model.
    const auto revision = processor.model.revision.load();

    panel.loadRow(row);
    // The row is looked up again by title after the load; shown then turns the row into an index
    // into entries.
    EXPECT_TRUE(panel.entries[panel.shown[static_cast<std::size_t>(rowTitled(panel, "Gone"))]].error.startsWith("Could not open"));
    EXPECT_EQ(processor.model.revision.load(), revision);
    EXPECT_TRUE(processor.undoHistory.empty());
    EXPECT_TRUE(panel.isVisible()) << "the browser stays open to say why";
}

TEST_F(PatchBrowserInEditor, ArrowsMoveTheSelectionAndEscapeCloses)
{
    for (const char* name : { "A", "B", "C" })
        writePatch(userPatchFolder().getChildFile(juce::String(name) + ".kmmpatch"), makePatch(name, "", {}));
    editor->showPatchBrowser();
    auto& panel = openedBrowser();
    const int c = rowTitled(panel, "C");
    // A and B sort before C, so C is at row 2 or later and c - 2 below cannot be negative.
    ASSERT_GE(c, 2);
    panel.list.selectRow(c - 2);
    // Starting on A, down, down and up select B, C and B; with C at row 2 that is 1, 2, 1.
    const struct
    {
        int key;
        int selected;
    } steps[] = { { juce::KeyPress::downKey, c - 1 }, { juce::KeyPress::downKey, c }, { juce::KeyPress::upKey, c - 1 } };
    for (const auto& step : steps)
    {
        EXPECT_TRUE(panel.searchBox.keyPressed(juce::KeyPress(step.key)));
        EXPECT_EQ(panel.list.getSelectedRow(), step.selected);
    }
    EXPECT_TRUE(panel.searchBox.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(processor.undoHistory.empty()) << "closing loads nothing";
}

TEST_F(PatchBrowserInEditor, AudioBlocksAllocateNothingWhileTheBrowserReadsOrLoads)
{
    for (int i = 0; i < 12; ++i)
        writePatch(userPatchFolder().getChildFile("P" + juce::String(i) + ".kmmpatch"),
                   makePatch("Pads", "", { ModuleType::vco, ModuleType::vcf, ModuleType::vca }));
    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // This first block runs before any counting, so whatever it sets up once is not held against
    // the blocks that follow.
    processor.processBlock(buffer, midi);
    editor->showPatchBrowser();
    {
        test::AllocationCounter counter;
        for (int block = 0; block < 8; ++block)
            processor.processBlock(buffer, midi);
        EXPECT_EQ(counter.allocations(), 0u) << "while the scan reads";
    }
    auto& panel = openedBrowser();
    // All twelve patches are titled Pads, so this loads the first of them in the list.
    panel.loadRow(rowTitled(panel, "Pads"));
    ASSERT_EQ(processor.patchSnapshot().guide.title, "Pads");
    // Created after the load, so the load's own allocations are not counted. No uncounted block
    // comes in between, so the first block to play the new patch has to be free of allocations
    // too.
    test::AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
        processor.processBlock(buffer, midi);
    EXPECT_EQ(counter.allocations(), 0u) << "after a load";
}
