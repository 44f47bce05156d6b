// SAMPLE FILES panel on a real processor: which slots are listed with which state and detail, the
// actions and hint of the selected row, the selection across refreshes, locating and retrying
// through the identity-checked decode, painting, and the PATCH menu's call-out.
#include "editor/MorvaEditor.h"
#include "editor/PatchMenu.h"
#include "editor/SampleFilesPanel.h"
#include "engine/catalog/ModuleCatalog.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/SampleFileReader.h"
#include "support/TemporaryFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace kelto::morva;

namespace
{
// Fixed ids for the fixture's three modules, so the tests can address a slot without searching for
// it. SetUp sets nextModuleId to 104, above all of them.
constexpr std::uint32_t clipId = 100, sliceId = 101, vcoId = 103;
constexpr const char* noSelectionHint = "Select a sample to inspect or repair its link.";
constexpr const char* identityHint = "Relinking verifies the original content; a different file leaves the patch unchanged.";
constexpr const char* noIdentityHint = "No saved identity. Use the player's LOAD SAMPLE button to choose a replacement.";
// Has the length of a SHA-256 digest in hex, for rows whose content is not meant to be verified;
// tests that decode a file use hashOf instead.
const std::string someHash(64, 'a');

// Builds a saved reference, which despite the name can also be a managed one. Its 1000 frames,
// 44100 Hz and 2 channels differ on purpose from the mono 48 kHz files of writeWav, so a test can
// tell saved details from decoded ones.
SampleAssetReference linked(std::string location, std::string hash = someHash,
                            SampleStorage storage = SampleStorage::linked)
{
    SampleAssetReference r;
    r.storage = storage;
    r.location = std::move(location);
    r.hash = std::move(hash);
    r.name = "kick";
    r.frames = 1000;
    r.sampleRate = 44100;
    r.channels = 2;
    return r;
}

// A mono 48 kHz WAV whose content depends on `seed`.
void writeWav(const juce::File& file, int frames, float seed)
{
    // juce::FileOutputStream appends to an existing file, so an old one has to be removed first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    ASSERT_TRUE(stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 48000.0, 1, 16, {}, 0));
    ASSERT_NE(writer, nullptr);
    // The writer owns the stream once it has been created. On failure the caller would still own
    // it, which is why the null check comes before the release.
    stream.release();
    juce::AudioBuffer<float> buffer(1, frames);
    // A ramp that restarts every 50 samples and peaks at 0.98 times seed: with 0.5 it climbs from
    // 0 to 0.49. Different seeds give files of equal length but different bytes.
    for (int i = 0; i < frames; ++i)
        buffer.setSample(0, i, seed * static_cast<float>(i % 50) / 50.0f);
    // The writer completes the WAV header when it is destroyed at the end of this function, so the
    // file can be hashed once the call has returned.
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
}

// Hashes all bytes of the file, header included, and not the decoded samples. References made with
// it have to match what the processor computes when it verifies a file.
std::string hashOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return sha256Hex(bytes.getData(), bytes.getSize());
}

// Runs the panel on a rack of two sample players and one VCO. The helpers put references, request
// states and audio straight into the processor, each under the lock that guards that data, so a
// test can set up a slot's state without decoding a file. Tests that do decode call settle and
// then refreshAssets before they read the rows.
class SampleFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PatchSnapshot patch = processor.patchSnapshot();
        patch.modules.clear();
        patch.cables.clear();
        int x = 0;
        for (auto [id, type] : { std::pair { clipId, ModuleType::clipCell }, std::pair { sliceId, ModuleType::sliceHarbor },
                                 std::pair { vcoId, ModuleType::vco } })
        {
            ModulePlacement m;
            m.id = id;
            m.type = type;
            m.xHp = x;
            // Places the modules at 0, 24 and 48 HP in one row.
            x += 24;
            const auto& spec = moduleSpec(type);
            // Fills in the catalogue's default values, so the installed modules start with valid
            // parameters.
            for (std::size_t i = 0; i < spec.parameters.size(); ++i)
                m.parameters[i] = spec.parameters[i].defaultValue;
            patch.modules.push_back(m);
        }
        patch.nextModuleId = 104;
        processor.applyPatchSnapshot(std::move(patch), GraphUpdateKind::fullReplacement, false);
        // Drops whatever the setup recorded, so a test can take an empty history as proof that its
        // own actions added no undo step.
        processor.undoHistory.clear();
        ASSERT_TRUE(folder.isDirectory());
    }
    // The temporary folder is declared after the processor and is therefore destroyed before it.
    // Waiting for the decode jobs here keeps them from reading files while the folder is being
    // deleted.
    void TearDown() override
    {
        panel.reset();
        settle();
    }

    // Writes a slot's saved reference straight into the patch (nothing is scheduled).
    void setReference(std::uint32_t id, std::uint8_t slot, SampleAssetReference reference)
    {
        // The reference and the revision change under one lock, so a reader that takes the same
        // lock does not see one without the other. The id must belong to a module in the patch, as
        // the lookup result is used directly.
        std::lock_guard lock(processor.model.mutex);
        processor.model.current.findModule(id)->samples[slot] = std::move(reference);
        processor.model.bumpRevision();
    }
    SampleAssetReference savedReference(std::uint32_t id, std::uint8_t slot)
    {
        // Returned by value, because the snapshot it is read from is a temporary that ends with
        // this statement.
        return processor.patchSnapshot().findModule(id)->samples[slot];
    }
    void setRequest(std::uint32_t id, std::uint8_t slot, SampleAssetState state, std::string message = {})
    {
        std::lock_guard lock(processor.sampleRequestMutex);
        // Creates the entry if the slot has none. No decode job is started, so the state stays as
        // written until something else changes it.
        auto& request = processor.sampleRequests[{ id, slot }];
        request.state = state;
        request.message = std::move(message);
    }
    bool requested(std::uint32_t id, std::uint8_t slot)
    {
        std::lock_guard lock(processor.sampleRequestMutex);
        // Uses count and not operator[], which would create the very entry being asked about.
        return processor.sampleRequests.count({ id, slot }) != 0;
    }
    // Gives the audio thread a decoded buffer for the slot.
    void publishAudio(std::uint32_t id, std::uint8_t slot)
    {
        // Sixteen silent mono samples at 48 kHz, unlike the details in linked, so a row showing
        // "1000 frames" must have taken them from the saved reference.
        auto asset = std::make_shared<DecodedSampleAsset>();
        asset->buffer.setSize(1, 16);
        asset->buffer.clear();
        asset->sampleRate = 48000.0;
        // The staging call expects its caller to hold this lock; the buffer is prepared beforehand
        // to keep the locked part short.
        std::lock_guard lock(processor.samplePublicationMutex);
        ASSERT_TRUE(processor.stageSampleAssetLocked(id, slot, std::move(asset)));
    }
    // Waits until the decode worker has nothing left to do.
    void settle()
    {
        // Polls every millisecond for at most 20 seconds. A job that is stuck then fails the
        // assertion below and does not block the test run for ever.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (processor.decodePool.getNumJobs() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(processor.decodePool.getNumJobs(), 0);
    }
    // Tests set up their slots first, as the constructor already fills the rows and the selection.
    // Calling it again replaces the panel.
    void open() { panel = std::make_unique<SampleAssetPanel>(processor); }
    // Checked access: an index beyond the listed rows throws and fails the test.
    const SampleAssetStatus& row(int i) const { return panel->rows.at(static_cast<std::size_t>(i)); }
    // Finds a row by module and slot, since its index shifts when other slots appear or go; -1
    // means the slot is not listed.
    int rowOf(std::uint32_t id, std::uint8_t slot) const
    {
        for (std::size_t i = 0; i < panel->rows.size(); ++i)
            if (panel->rows[i].moduleId == id && panel->rows[i].slot == slot)
                return static_cast<int>(i);
        return -1;
    }

    MorvaProcessor processor;
    std::unique_ptr<SampleAssetPanel> panel;
    test_support::TemporaryFolder temporary { "sample-files" };
    juce::File folder = temporary.get();
};
} // namespace

TEST_F(SampleFiles, RackWithoutListedSlotsShowsNoListAndNoActions)
{
    // Sample players without references; a reference on a non-player is never listed.
    {
        std::lock_guard lock(processor.model.mutex);
        processor.model.current.findModule(vcoId)->samples[0] = linked("/x/y.wav");
    }
    open();
    EXPECT_TRUE(panel->rows.empty());
    EXPECT_EQ(panel->getNumRows(), 0);
    EXPECT_FALSE(panel->list.isVisible());
    EXPECT_FALSE(panel->locateButton.isEnabled());
    EXPECT_FALSE(panel->retryButton.isEnabled());
    EXPECT_EQ(panel->hint.getText(), noSelectionHint);
    // The timer runs even with nothing listed, so slots that gain a reference later can be picked
    // up.
    EXPECT_TRUE(panel->isTimerRunning());

    // Paints into an image without a window on screen. In the area searched below, each pixel that
    // differs from the panel's background counts as text.
    const juce::Image image = panel->createComponentSnapshot(panel->getLocalBounds());
    int ink = 0; // the empty-rack sentence, centred where the list would be
    for (int y = 200; y < 260; ++y)
        for (int x = 100; x < 600; ++x)
            ink += image.getPixelAt(x, y).getARGB() != 0xFF232A2Cu;
    EXPECT_GT(ink, 50);
}

// Covers the sources of a row's state: a request's own state if there is one, otherwise READY when
// audio is present and NOT LOADED when it is not. Rows come in module order and then by slot.
TEST_F(SampleFiles, RowsShowEachSlotsStateWordAndDetail)
{
    setReference(clipId, 0, linked("/gone/kick.wav"));
    publishAudio(clipId, 0);                                   // playing, no request
    setReference(clipId, 1, linked("/gone/snare.wav"));       // nothing loaded, no request
    setReference(clipId, 2, linked("Samples/hat.wav", someHash, SampleStorage::managed)); // no such file
    setReference(clipId, 3, linked("~/hat.wav", someHash, SampleStorage::managed));       // never resolved
    setReference(sliceId, 0, linked("/gone/a.wav"));
    setRequest(sliceId, 0, SampleAssetState::loading);
    setReference(sliceId, 1, linked("/gone/b.wav"));
    setRequest(sliceId, 1, SampleAssetState::differentFile, "Content differs from the saved sample. Choose the original file.");
    publishAudio(sliceId, 1);
    // This slot has no saved reference at all; the failed request alone is enough to get it
    // listed.
    setRequest(sliceId, 2, SampleAssetState::loadFailed, "Sample format is unsupported or the file is damaged");
    setReference(sliceId, 3, linked("/gone/c.wav"));
    setRequest(sliceId, 3, SampleAssetState::missing, "Sample file is missing or unavailable.");
    open();

    struct Expected
    {
        std::uint32_t id;
        std::uint8_t slot;
        SampleAssetState state;
        const char* word;
        juce::uint32 colour;
        juce::String detail;
    };
    // Slot 1 of the second player also has audio, so its message gains "Current audio is
    // retained."; the failed and missing slots have none and show their message unchanged.
    const std::vector<Expected> expected = {
        { clipId, 0, SampleAssetState::ready, "READY", 0xFF91D8BC, "2 ch / 44100 Hz / 1000 frames" },
        { clipId, 1, SampleAssetState::none, "NOT LOADED", 0xFFEFBC85,
          "Sample is not loaded. Retry its saved location or locate the file." },
        { clipId, 2, SampleAssetState::none, "NOT LOADED", 0xFFEFBC85,
          "Managed folder is not resolved. Locate the original sample." },
        { clipId, 3, SampleAssetState::none, "NOT LOADED", 0xFFEFBC85,
          "Managed folder is not resolved. Locate the original sample." },
        { sliceId, 0, SampleAssetState::loading, "LOADING", 0xFF97CCE0,
          "Reading and verifying the sample in the background..." },
        { sliceId, 1, SampleAssetState::differentFile, "DIFFERENT FILE", 0xFFEFBC85,
          "Content differs from the saved sample. Choose the original file.  Current audio is retained." },
        { sliceId, 2, SampleAssetState::loadFailed, "LOAD FAILED", 0xFFEFBC85,
          "Sample format is unsupported or the file is damaged" },
        { sliceId, 3, SampleAssetState::missing, "MISSING", 0xFFEFBC85, "Sample file is missing or unavailable." },
    };
    ASSERT_EQ(panel->rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const auto& r = panel->rows[i];
        const auto& e = expected[i];
        EXPECT_EQ(r.moduleId, e.id) << i;
        EXPECT_EQ(r.slot, e.slot) << i;
        EXPECT_EQ(r.state, e.state) << i;
        EXPECT_EQ(sampleAssetStateWord(r.state), e.word) << i;
        EXPECT_EQ(sampleAssetStateColour(r.state).getARGB(), e.colour) << i;
        EXPECT_EQ(sampleAssetDetailText(r), e.detail) << i;
    }
    EXPECT_EQ(row(0).moduleTitle, juce::String(std::string(moduleSpec(ModuleType::clipCell).name)));
    EXPECT_EQ(row(4).moduleTitle, juce::String(std::string(moduleSpec(ModuleType::sliceHarbor).name)));
    EXPECT_TRUE(row(0).audioPresent);
    EXPECT_FALSE(row(1).audioPresent);
    // A value outside the enumeration falls back to the wording for a slot that is not loaded.
    EXPECT_EQ(sampleAssetStateWord(static_cast<SampleAssetState>(9)), "NOT LOADED");
    EXPECT_TRUE(panel->list.isVisible());
    EXPECT_EQ(panel->list.getSelectedRow(), 0) << "the first row is selected when nothing was";
}

TEST_F(SampleFiles, ActionsHintAndTooltipFollowTheSelectedRow)
{
    struct Case
    {
        SampleAssetReference reference;
        bool locate, retry;
        const char* hint;
    };
    // LOCATE needs a saved hash to compare a chosen file with. RETRY also needs a location that
    // can be opened: an absolute or "~" path for a linked sample, or an existing file in the
    // examples folder for a managed one. So "rel/a.wav" can be located but not retried.
    const std::vector<Case> cases = {
        { linked("/abs/a.wav"), true, true, identityHint },
        { linked("~/a.wav"), true, true, identityHint },
        { linked("rel/a.wav"), true, false, identityHint },
        { linked("/abs/a.wav", someHash, SampleStorage::managed), true, false, identityHint },
        { linked("/abs/a.wav", ""), false, false, noIdentityHint },
        // Inside the examples folder: a retry can succeed only where the file is.
        { linked("samples/struck-bell.wav", someHash, SampleStorage::managed), true, true, identityHint },
        { linked("samples/a.wav", someHash, SampleStorage::managed), true, false, identityHint },
    };
    // The case index serves as slot number, and since the slots are filled without gaps it is also
    // the row index used below.
    for (std::size_t i = 0; i < cases.size(); ++i)
        setReference(clipId, static_cast<std::uint8_t>(i), cases[i].reference);
    open();
    ASSERT_EQ(panel->getNumRows(), static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        panel->list.selectRow(static_cast<int>(i));
        EXPECT_EQ(panel->locateButton.isEnabled(), cases[i].locate) << i;
        EXPECT_EQ(panel->retryButton.isEnabled(), cases[i].retry) << i;
        EXPECT_EQ(panel->hint.getText(), cases[i].hint) << i;
        EXPECT_EQ(panel->list.getTooltip(), juce::String(cases[i].reference.location)) << i;
    }

    // Return and the two buttons on rows whose button is disabled request nothing.
    panel->list.selectRow(4);
    // Row 4 has no hash. The key handler and, below, the retry method are called directly, past
    // the disabled buttons, so each has to check the row itself.
    panel->returnKeyPressed(4);
    EXPECT_EQ(panel->chooser, nullptr);
    panel->list.selectRow(2);
    panel->retrySavedFile();
    EXPECT_FALSE(requested(clipId, 2));
    panel->list.deselectAllRows();
    EXPECT_FALSE(panel->locateButton.isEnabled());
    EXPECT_EQ(panel->hint.getText(), noSelectionHint);
    EXPECT_EQ(panel->list.getTooltip(), "");
}

TEST_F(SampleFiles, SelectionStaysOnItsModuleAndSlotAcrossRefreshes)
{
    setReference(clipId, 5, linked("/a.wav"));
    setReference(sliceId, 3, linked("/b.wav"));
    open();
    // Row 1 is the second player's slot 3, after the first player's slot 5.
    panel->list.selectRow(1);
    ASSERT_EQ(row(1).moduleId, sliceId);

    setReference(clipId, 0, linked("/c.wav")); // a row appears before the selected one
    panel->timerCallback();
    // The rows are now slots 0 and 5 of the first player and slot 3 of the second, so the
    // selection has to move from index 1 to 2 to stay on the same slot.
    ASSERT_EQ(panel->getNumRows(), 3);
    EXPECT_EQ(panel->list.getSelectedRow(), rowOf(sliceId, 3));
    EXPECT_EQ(panel->list.getNumSelectedRows(), 1);

    setReference(sliceId, 3, {}); // the selected slot goes away
    panel->refreshAssets();
    ASSERT_EQ(panel->getNumRows(), 2);
    // With the selected slot gone, the selection falls back to the first row.
    EXPECT_EQ(panel->list.getSelectedRow(), 0);
}

// A patch installed with managed references that name no file inside the examples folder: nothing
// is requested, and the rows say the managed folder is not resolved, with only LOCATE offered.
TEST_F(SampleFiles, InstalledManagedReferencesThatNameNoFileStayNotLoadedWithoutRetry)
{
    // Installs through applyPatchSnapshot and not setReference, because this test is about what
    // the processor requests by itself when a patch arrives.
    PatchSnapshot patch = processor.patchSnapshot();
    patch.findModule(clipId)->samples[0] = linked("samples/absent.wav", someHash, SampleStorage::managed);
    // The file name is one that the examples folder holds, but the "~/" in front means that the
    // location does not name a file inside that folder.
    patch.findModule(clipId)->samples[1] = linked("~/samples/struck-bell.wav", someHash, SampleStorage::managed);
    processor.applyPatchSnapshot(std::move(patch), GraphUpdateKind::fullReplacement, false);
    settle();
    open();
    ASSERT_EQ(panel->getNumRows(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_FALSE(requested(clipId, row(i).slot)) << i;
        EXPECT_EQ(sampleAssetStateWord(row(i).state), "NOT LOADED") << i;
        EXPECT_EQ(sampleAssetDetailText(row(i)), "Managed folder is not resolved. Locate the original sample.") << i;
        panel->list.selectRow(i);
        EXPECT_TRUE(panel->locateButton.isEnabled()) << i;
        EXPECT_FALSE(panel->retryButton.isEnabled()) << i;
    }
}

TEST_F(SampleFiles, LocateLoadsOnlyTheOriginalContent)
{
    const juce::File original = folder.getChildFile("kick.wav");
    const juce::File other = folder.getChildFile("other.wav");
    // Equal in length and format but different in content, so the hash is what tells the two files
    // apart.
    writeWav(original, 300, 0.5f);
    writeWav(other, 300, -0.25f);
    // The saved path does not exist while the hash is the original's, so relinking can succeed
    // through the content alone.
    const SampleAssetReference before = linked(folder.getChildFile("moved/kick.wav").getFullPathName().toStdString(),
                                               hashOf(original));
    setReference(clipId, 0, before);
    publishAudio(clipId, 0);
    open();
    ASSERT_TRUE(panel->locateButton.isEnabled());

    // While the chooser is open both actions are off, whatever refreshes happen, and Return does nothing.
    panel->locateSelected();
    ASSERT_NE(panel->chooser, nullptr);
    EXPECT_TRUE(panel->chooserOpen);
    // Kept for its address, to show that pressing Return leaves the open chooser in place and does
    // not replace it with a new one.
    const auto* chooser = panel->chooser.get();
    panel->timerCallback();
    EXPECT_FALSE(panel->locateButton.isEnabled());
    EXPECT_FALSE(panel->retryButton.isEnabled());
    EXPECT_EQ(panel->hint.getText(), noSelectionHint);
    panel->returnKeyPressed(0);
    EXPECT_EQ(panel->chooser.get(), chooser);

    // Cancelled: nothing is requested.
    const SampleAssetStatus copy = row(0);
    // Called directly with the result that the dialog would deliver; an empty file means it was
    // cancelled. The row is passed as a copy, so the target slot stays the same while the
    // refreshes below update the list.
    panel->finishLocate(copy, juce::File());
    EXPECT_FALSE(panel->chooserOpen);
    EXPECT_TRUE(panel->locateButton.isEnabled());
    EXPECT_FALSE(requested(clipId, 0));

    // Other content is refused; the patch keeps its reference and the slot its audio.
    panel->finishLocate(copy, other);
    // Decoding and hashing run on the worker, so the outcome can be read only once the pool is
    // empty and the panel has refreshed.
    settle();
    panel->refreshAssets();
    EXPECT_EQ(row(0).state, SampleAssetState::differentFile);
    EXPECT_EQ(sampleAssetDetailText(row(0)),
              "Content differs from the saved sample. Choose the original file.  Current audio is retained.");
    // Compares the whole reference, so a changed name or frame count would be noticed as well as a
    // changed path.
    EXPECT_EQ(savedReference(clipId, 0), before);

    // The original is loaded, verified and stored, without an undo step.
    panel->finishLocate(copy, original);
    settle();
    panel->refreshAssets();
    EXPECT_EQ(row(0).state, SampleAssetState::ready) << row(0).message;
    // These details come from the decoded file and replace the saved 2 channels, 44100 Hz and 1000
    // frames.
    EXPECT_EQ(sampleAssetDetailText(row(0)), "1 ch / 48000 Hz / 300 frames");
    const SampleAssetReference after = savedReference(clipId, 0);
    EXPECT_EQ(after.location, original.getFullPathName().toStdString());
    EXPECT_EQ(after.hash, before.hash);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(SampleFiles, RetryReloadsTheSavedLocationWithVerification)
{
    const juce::File saved = folder.getChildFile("pad.wav");
    writeWav(saved, 200, 0.75f);
    setReference(clipId, 1, linked(saved.getFullPathName().toStdString(), hashOf(saved)));
    // Slots 1 and 2 become rows 0 and 1; this second one points to a path that does not exist.
    setReference(clipId, 2, linked(folder.getChildFile("never/there.wav").getFullPathName().toStdString()));
    open();
    ASSERT_EQ(row(0).state, SampleAssetState::none);

    panel->list.selectRow(1);
    ASSERT_TRUE(panel->retryButton.isEnabled());
    panel->retryButton.onClick();
    // Checked without settle or a refresh: a missing file is found during the click itself, and
    // the panel updates its rows before the handler returns.
    EXPECT_EQ(row(1).state, SampleAssetState::missing);
    EXPECT_EQ(row(1).message, "Sample file is missing or unavailable.");
    EXPECT_EQ(panel->list.getSelectedRow(), 1);

    panel->list.selectRow(0);
    panel->retryButton.onClick();
    // This file exists, so its content is read and verified in the background and the result has
    // to be waited for.
    settle();
    panel->refreshAssets();
    EXPECT_EQ(row(0).state, SampleAssetState::ready) << row(0).message;
    EXPECT_TRUE(row(0).audioPresent);
    // The saved 1000 frames have been corrected to the 200 that writeWav put in the file.
    EXPECT_EQ(savedReference(clipId, 1).frames, 200u);
}

TEST_F(SampleFiles, LaysOutAndPaintsRowsIntoAnImage)
{
    setReference(clipId, 0, linked("/gone/kick.wav"));
    setReference(clipId, 1, linked("/gone/snare.wav"));
    open();
    EXPECT_EQ(panel->getWidth(), 700);
    EXPECT_EQ(panel->getHeight(), 500);
    // The margin is 12 px on each side, so 700 - 24 gives 676. The list ends at 421, the hint
    // fills 426 to 456, and the 32 px buttons end at 488, which is 500 - 12.
    EXPECT_EQ(panel->list.getBounds(), juce::Rectangle<int>(12, 64, 676, 357));
    EXPECT_EQ(panel->hint.getBounds(), juce::Rectangle<int>(12, 426, 676, 30));
    EXPECT_EQ(panel->locateButton.getBounds(), juce::Rectangle<int>(12, 456, 178, 32));
    EXPECT_EQ(panel->retryButton.getBounds(), juce::Rectangle<int>(202, 456, 166, 32));
    EXPECT_EQ(panel->list.getRowHeight(), 86);

    const juce::Image image = panel->createComponentSnapshot(panel->getLocalBounds());
    EXPECT_EQ(image.getPixelAt(4, 4).getARGB(), 0xFF232A2Cu);
    // A point at (16, 67), just inside the first row: past the list's origin and its 1 px border,
    // then a few pixels in, ahead of the text.
    const int left = 12 + 1 + 3, top = 64 + 1 + 2;
    EXPECT_EQ(image.getPixelAt(left, top).getARGB(), 0xFF34544Au) << "row 0 is selected";
    EXPECT_EQ(image.getPixelAt(left, top + 86).getARGB(), 0xFF1C2325u);
    // y is 239 here, while the two rows of 86 px that start at 65 end at 237.
    EXPECT_EQ(image.getPixelAt(left, top + 2 * 86).getARGB(), 0xFF151A1Cu) << "below the rows";

    // The status word is drawn right-aligned in its colour.
    int statusInk = 0;
    const juce::Colour amber(0xFFEFBC85);
    // Searches the strip at the right of row 0 where the status word goes, 18 px high and 130 px
    // wide.
    for (int y = 64 + 1 + 4; y < 64 + 1 + 23; ++y)
        for (int x = 12 + 1 + 676 - 142; x < 12 + 1 + 676 - 12; ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // Each colour channel may be off by up to 11, which still counts pixels that
            // anti-aliasing has blended slightly.
            statusInk += std::abs(c.getRed() - amber.getRed()) < 12 && std::abs(c.getGreen() - amber.getGreen()) < 12
                      && std::abs(c.getBlue() - amber.getBlue()) < 12;
        }
    EXPECT_GT(statusInk, 10);

    // A panel far too small for its contents: the width left for the list is 30 - 24 = 6 and its
    // height stops at 0 and does not go negative. The button starts at 64 and keeps the 4 px up to
    // 80 - 12 = 68.
    panel->setSize(30, 80);
    EXPECT_EQ(panel->list.getBounds(), juce::Rectangle<int>(12, 64, 6, 0));
    EXPECT_EQ(panel->locateButton.getBounds(), juce::Rectangle<int>(12, 64, 178, 4));
}

TEST(SampleFilesWindow, PatchMenuOpensThePanelAndClosingItDropsAnOpenChooser)
{
    // Declared before the editor, so it is destroyed after it.
    MorvaProcessor processor;
    {
        PatchSnapshot patch = processor.patchSnapshot();
        ModulePlacement clip;
        // Takes the next free id and advances the counter in the same step, so the new module does
        // not clash with the default patch's modules.
        clip.id = patch.nextModuleId++;
        clip.type = ModuleType::clipCell;
        clip.row = 1;
        clip.samples[0] = linked("/gone/kick.wav");
        patch.modules.push_back(clip);
        processor.applyPatchSnapshot(std::move(patch), GraphUpdateKind::fullReplacement, false);
    }
    MorvaEditor editor(processor);
    editor.applyPatchMenuChoice(sampleFilesItem);
    juce::CallOutBox* box = nullptr;
    SampleAssetPanel* panel = nullptr;
    // The panel sits inside a call-out box that is a child of the editor. Both pointers are kept:
    // the panel to work with and the box to close it.
    for (auto* child : editor.getChildren())
        if (auto* b = dynamic_cast<juce::CallOutBox*>(child))
            for (auto* inner : b->getChildren())
                if (auto* p = dynamic_cast<SampleAssetPanel*>(inner))
                    box = b, panel = p;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getWidth(), 700);
    ASSERT_EQ(panel->getNumRows(), 1);
    // Remembered now, because the panel and its rows are gone by the time of the last check.
    const auto clipModule = panel->rows[0].moduleId;
    {
        std::lock_guard lock(processor.sampleRequestMutex);
        // Removes any request left from installing the patch, so an entry found at the end could
        // have come only from the chooser.
        processor.sampleRequests.clear();
    }
    panel->refreshAssets();
    panel->locateSelected();
    ASSERT_TRUE(panel->chooserOpen);

    juce::Component::SafePointer<juce::Component> alive(panel);
    // Closing the box does not delete it at once; the message loop has to run before the panel,
    // with its open chooser, is gone.
    box->exitModalState(0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(alive.getComponent(), nullptr);
    std::lock_guard lock(processor.sampleRequestMutex);
    // An open chooser that goes away with its panel must not count as a choice, so no request may
    // exist for the slot.
    EXPECT_EQ(processor.sampleRequests.count({ clipModule, 0 }), 0u);
}
