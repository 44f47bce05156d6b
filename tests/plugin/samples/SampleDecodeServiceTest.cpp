// The decode worker and the per-slot request states: scheduling, committing into the patch and the
// publication, identity checks, superseded and dropped jobs, shutdown, and the rules for saved
// (untrusted) locations installed from a patch or host state.
#include "SampleFixtures.h"
#include "plugin/ExampleFolder.h"
#include "plugin/SampleDecodeService.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace samples_test;

namespace
{
using Decode = ProcessorFixture;

// Keeps the single decode worker busy until released, so later jobs wait in the queue.
struct GateJob final : juce::ThreadPoolJob
{
    // The event belongs to the test and is held by reference, so it must outlive the job. The
    // tests call settle() before their event goes out of scope.
    juce::WaitableEvent& release;
    explicit GateJob(juce::WaitableEvent& r) : juce::ThreadPoolJob("gate"), release(r) {}
    JobStatus runJob() override
    {
        // A release signalled before the worker gets here still counts, because the event stays
        // signalled until a wait consumes it. The 10 s limit frees the worker if a test ends
        // without signalling.
        release.wait(10000);
        return jobHasFinished;
    }
};

// Hook plumbing: the worker reports that decoding started and waits until the test lets it go on.
std::atomic<int> decodesStarted { 0 };
// The hook is a plain function pointer that captures nothing, so a test passes its local events
// through these two globals. Both must be set before pauseInDecode is stored as the hook, since
// the worker dereferences them unchecked.
juce::WaitableEvent* startedEvent = nullptr;
juce::WaitableEvent* proceedEvent = nullptr;
void countStart(std::uint32_t, std::uint8_t)
{
    // The count is shared by the tests in this file and runs on from one to the next, so a test
    // that checks it sets it to zero first.
    ++decodesStarted;
}
// Symbolic links made for a test, removed with it.
struct ExampleLinks
{
    struct Link
    {
        juce::File at;
        // Kept as text rather than as a File, so that a link can hold a relative target, which the
        // system resolves from the link's own folder.
        juce::String target;
    };
    std::vector<Link> links;
    ExampleLinks(std::initializer_list<Link> made) : links(made)
    {
        // Results are not checked here. A test asks made() before relying on the links, and the
        // destructor removes whichever ones were created.
        for (const Link& l : links)
            ::symlink(l.target.toRawUTF8(), l.at.getFullPathName().toRawUTF8());
    }
    ~ExampleLinks()
    {
        // unlink removes the link itself and leaves its target in place, so the installed bell
        // survives the test.
        for (const Link& l : links)
            ::unlink(l.at.getFullPathName().toRawUTF8());
    }
    bool made() const
    {
        // Looks at the links themselves, so this holds even for a link whose target does not
        // exist.
        return std::all_of(links.begin(), links.end(), [](const Link& l) { return l.at.isSymbolicLink(); });
    }
};

void pauseInDecode(std::uint32_t, std::uint8_t)
{
    ++decodesStarted;
    // Signals first, then blocks. Once the test has seen startedEvent, the worker stays inside
    // this call until proceedEvent is signalled or 10 s pass, and the test can change state in the
    // middle of a decode.
    startedEvent->signal();
    proceedEvent->wait(10000);
}
} // namespace

TEST_F(Decode, LoadedFileIsStoredInThePatchAndPublished)
{
    const juce::File f = folder.file("kick.wav");
    ASSERT_TRUE(writeSample(f, 2, 44100.0, 1000));
    // Taken before scheduling, so that the later comparison shows the commit itself moved the
    // patch revision on.
    const auto revision = p.model.revision.load();
    p.scheduleSampleDecode(clipId, 0, f, false);
    // Checked before settle(): the request is recorded by the scheduling call, not by the worker
    // when it gets round to the job.
    EXPECT_TRUE(request(clipId, 0).has_value());
    settle();
    const auto r = request(clipId, 0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->state, SampleAssetState::ready) << r->message;
    EXPECT_EQ(r->message, "");
    EXPECT_GT(p.model.revision.load(), revision);
    const SampleAssetReference ref = saved(clipId, 0);
    EXPECT_EQ(ref.storage, SampleStorage::linked);
    EXPECT_EQ(ref.location, f.getFullPathName().toStdString());
    EXPECT_EQ(ref.hash, fileHash(f));
    EXPECT_EQ(ref.name, "kick");
    EXPECT_EQ(ref.frames, 1000u);
    EXPECT_EQ(ref.sampleRate, 44100u);
    EXPECT_EQ(ref.channels, 2);
    ASSERT_NE(asset(clipId, 0), nullptr);

    // The block callback hands the engine the view; CLIP CELL plays it.
    juce::AudioBuffer<float> block(2, 64);
    juce::MidiBuffer midi;
    p.processBlock(block, midi);
    const SamplePlaybackView& view = p.engine->slot(p.engine->findModuleSlot(clipId)).sampleViews[0];
    EXPECT_EQ(view.frames, 1000u);
    EXPECT_EQ(view.channels, 2);
    EXPECT_EQ(view.sampleRate, 44100.0);
    EXPECT_FLOAT_EQ(view.channel0[500], testSignal(0, 500, 1000));
}

TEST_F(Decode, RequestsThatDoNothingAndFilesMissingAtScheduling)
{
    const juce::File f = folder.file("a.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 100));
    // Each of the four calls must leave no trace, not even a failed request: slot 8 of the clip, a
    // slot on the VCO, module 999, and a check against a hash that was never saved.
    p.scheduleSampleDecode(clipId, 8, f, false);
    p.scheduleSampleDecode(vcoId, 0, f, false);
    p.scheduleSampleDecode(999, 0, f, false);
    p.scheduleSampleDecode(clipId, 0, f, true); // identity check without a saved hash
    EXPECT_TRUE(p.sampleRequests.empty());

    // An absent path, a folder and an empty File all end the same way. The state is set while
    // scheduling, so it can be read at once without settle().
    for (const juce::File& missing : { folder.file("absent.wav"), folder.root, juce::File() })
    {
        p.scheduleSampleDecode(hitId, 3, missing, false);
        const auto r = request(hitId, 3);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->state, SampleAssetState::missing);
        EXPECT_EQ(r->message, "Sample file is missing or unavailable.");
        EXPECT_EQ(p.decodePool.getNumJobs(), 0) << "no job queued";
    }
}

TEST_F(Decode, FailuresAreRecordedPerSlotAndKeepThePatch)
{
    const juce::File damaged = folder.file("damaged.flac");
    // The text starts with the FLAC marker but has no stream information after it, so the failure
    // comes from the content and not from a wrong extension.
    damaged.replaceWithText("fLaC but nothing else");
    p.scheduleSampleDecode(hitId, 1, damaged, false);
    const juce::File vanishing = folder.file("gone.wav");
    ASSERT_TRUE(writeSample(vanishing, 1, 48000.0, 100));
    juce::WaitableEvent release;
    // The single worker takes the damaged file, then this gate, then the vanishing file. Without
    // the gate it could open gone.wav before the deletion below. Passing true makes the pool
    // delete the job when it finishes.
    p.decodePool.addJob(new GateJob(release), true);
    p.scheduleSampleDecode(hitId, 2, vanishing, false);
    vanishing.deleteFile(); // gone between scheduling and decoding
    release.signal();
    settle();
    EXPECT_EQ(request(hitId, 1)->state, SampleAssetState::loadFailed);
    EXPECT_EQ(request(hitId, 1)->message, "Sample format is unsupported or the file is damaged");
    EXPECT_EQ(request(hitId, 2)->state, SampleAssetState::missing);
    // This wording differs from the one given when a file is already absent at scheduling, which
    // shows that the file was found then and missed only by the decode.
    EXPECT_EQ(request(hitId, 2)->message, "Sample file does not exist");
    EXPECT_EQ(saved(hitId, 1), SampleAssetReference {});
    EXPECT_EQ(asset(hitId, 1), nullptr);
}

TEST_F(Decode, DifferentContentFromTheSavedHashLeavesPatchAndSlotAlone)
{
    const juce::File original = folder.file("snare.wav");
    ASSERT_TRUE(writeSample(original, 1, 48000.0, 500));
    // Loaded without an identity check, which stores the hash that the two later requests compare
    // against.
    p.scheduleSampleDecode(sliceId, 0, original, false);
    settle();
    const SampleAssetReference before = saved(sliceId, 0);
    const auto loaded = asset(sliceId, 0);
    ASSERT_NE(loaded, nullptr);

    const juce::File other = folder.file("other.wav");
    // Same length, rate, channel count and bit depth as the original, so only the sample values,
    // and with them the hash, tell the two files apart.
    ASSERT_TRUE(writeSample(other, 1, 48000.0, 500, 16, [](int, int i) { return i % 2 == 0 ? 0.1f : -0.1f; }));
    p.scheduleSampleDecode(sliceId, 0, other, true);
    settle();
    EXPECT_EQ(request(sliceId, 0)->state, SampleAssetState::differentFile);
    EXPECT_EQ(request(sliceId, 0)->message, "Content differs from the saved sample. Choose the original file.");
    EXPECT_EQ(saved(sliceId, 0), before);
    // Compares pointers: the slot must still hold the very same buffer, not a fresh decode with
    // equal content.
    EXPECT_EQ(asset(sliceId, 0), loaded);

    // Works because the refused file did not overwrite the saved hash, so the original still
    // matches it.
    p.scheduleSampleDecode(sliceId, 0, original, true); // RETRY SAVED FILE
    settle();
    EXPECT_EQ(request(sliceId, 0)->state, SampleAssetState::ready);
}

TEST_F(Decode, SecondRequestForASlotDropsTheFirst)
{
    const juce::File a = folder.file("first.wav"), b = folder.file("second.wav");
    ASSERT_TRUE(writeSample(a, 1, 48000.0, 300));
    ASSERT_TRUE(writeSample(b, 2, 48000.0, 400));
    decodesStarted = 0;
    SampleDecodeJob::decodeStartedHook.store(&countStart);
    juce::WaitableEvent release;
    // Holds the worker so that both requests are queued before either can start. Otherwise the
    // first might finish decoding and the count below would be 2.
    p.decodePool.addJob(new GateJob(release), true);
    p.scheduleSampleDecode(clipId, 0, a, false);
    const auto first = request(clipId, 0)->generation;
    p.scheduleSampleDecode(clipId, 0, b, false);
    // The generation goes up by one with each request for the slot. A queued job that belongs to
    // an older generation is stale.
    EXPECT_EQ(request(clipId, 0)->generation, first + 1);
    EXPECT_EQ(request(clipId, 0)->state, SampleAssetState::loading);
    release.signal();
    settle();
    EXPECT_EQ(decodesStarted.load(), 1) << "the superseded job found itself stale and decoded nothing";
    EXPECT_EQ(request(clipId, 0)->state, SampleAssetState::ready);
    EXPECT_EQ(saved(clipId, 0).location, b.getFullPathName().toStdString());
    // The files have 300 and 400 frames, so the length shows which one reached the slot.
    EXPECT_EQ(asset(clipId, 0)->buffer.getNumSamples(), 400);
}

TEST_F(Decode, FullReplacementDuringADecodeDropsItsResult)
{
    const juce::File f = folder.file("loop.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 2000));
    juce::WaitableEvent started, proceed;
    startedEvent = &started;
    proceedEvent = &proceed;
    decodesStarted = 0;
    SampleDecodeJob::decodeStartedHook.store(&pauseInDecode);
    p.scheduleSampleDecode(clipId, 0, f, false);
    // From here the worker is paused inside the hook, so the replacement below surely falls within
    // a running decode.
    ASSERT_TRUE(started.wait(10000));

    // The patch content is unchanged on purpose: it is the full replacement, not a difference in
    // the patch, that must drop the request and raise the epoch.
    PatchSnapshot same = p.model.snapshot();
    const auto epoch = p.sampleLoadEpoch;
    p.applyPatchSnapshot(same, GraphUpdateKind::fullReplacement, false);
    EXPECT_EQ(p.sampleLoadEpoch, epoch + 1);
    EXPECT_FALSE(request(clipId, 0).has_value());
    // The new patch's own request is unaffected by the late result.
    const juce::File g = folder.file("fresh.wav");
    ASSERT_TRUE(writeSample(g, 1, 48000.0, 100));
    // Swapped while the first decode is still inside pauseInDecode, which is unaffected. With the
    // old hook, the second decode would pause too, and the single signal below has only one waiter
    // to release.
    SampleDecodeJob::decodeStartedHook.store(&countStart);
    p.scheduleSampleDecode(hitId, 0, g, false);
    proceed.signal();
    settle();
    EXPECT_EQ(saved(clipId, 0), SampleAssetReference {}) << "the dropped job changed nothing";
    EXPECT_EQ(asset(clipId, 0), nullptr);
    EXPECT_FALSE(request(clipId, 0).has_value());
    EXPECT_EQ(request(hitId, 0)->state, SampleAssetState::ready);
}

TEST_F(Decode, ShutdownDuringADecodeWaitsForTheWorker)
{
    const juce::File f = folder.file("long.wav");
    ASSERT_TRUE(writeSample(f, 2, 48000.0, 400000));
    juce::WaitableEvent started, proceed;
    startedEvent = &started;
    proceedEvent = &proceed;
    SampleDecodeJob::decodeStartedHook.store(&pauseInDecode);
    p.scheduleSampleDecode(clipId, 0, f, false);
    ASSERT_TRUE(started.wait(10000));
    std::atomic<bool> destroyed { false };
    // The reset blocks until the worker is done, so it runs on a thread of its own. On the test
    // thread it would keep proceed.signal() from being reached until the hook's 10 s wait ran out.
    std::thread closer([&] {
        processor.reset();
        destroyed = true;
    });
    // Gives the other thread time to enter the destructor. One that did not wait for the worker
    // would most likely have set the flag by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(destroyed.load()) << "the destructor waits for the running decode";
    proceed.signal();
    closer.join();
    EXPECT_TRUE(destroyed.load());
}

TEST_F(Decode, NoFreePublicationStoresTheReferenceButFails)
{
    {
        // Held only for this inner block, so that the load scheduled afterwards does not run
        // against a mutex this thread still owns.
        std::lock_guard lock(p.samplePublicationMutex);
        // Ids 1000 to 1063 claim 64 publications, and each claim must succeed. The load that
        // follows then finds none left.
        for (std::uint32_t id = 1000; id < 1064; ++id)
        {
            auto a = std::make_shared<DecodedSampleAsset>();
            a->buffer.setSize(1, 4);
            a->sampleRate = 48000.0;
            ASSERT_TRUE(p.stageSampleAssetLocked(id, 0, a));
        }
    }
    const juce::File f = folder.file("late.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 100));
    p.scheduleSampleDecode(clipId, 0, f, false);
    settle();
    EXPECT_EQ(request(clipId, 0)->state, SampleAssetState::loadFailed);
    EXPECT_EQ(request(clipId, 0)->message, "The sample could not be published.");
    // The reference is committed although publishing failed, so the patch still names the chosen
    // file.
    EXPECT_EQ(saved(clipId, 0).location, f.getFullPathName().toStdString());
}

// A host whose engine is stopped runs no block, so the audio thread acknowledges nothing. The rack
// slot's CLIP CELL is replaced by a new one before each load (the one that left keeps its publication
// until acknowledged): every load still becomes ready, and once blocks run the last one plays and
// the publications of the modules that left are free again.
TEST_F(Decode, LoadsWithoutAnyBlockAllBecomeReady)
{
    const juce::File files[] = { folder.file("a.wav"), folder.file("b.wav") };
    // Constant signals of different level and length make the two files easy to tell apart in the
    // engine's view: 100 frames at 0.25 and 200 frames at -0.5.
    ASSERT_TRUE(writeSample(files[0], 1, 48000.0, 100, 16, [](int, int) { return 0.25f; }));
    ASSERT_TRUE(writeSample(files[1], 1, 48000.0, 200, 16, [](int, int) { return -0.5f; }));
    // Well above the 64 publications that the test before this one fills, so the loads can only
    // succeed if publications are reused without any block running.
    constexpr std::uint32_t loads = 200;
    std::uint32_t id = clipId;
    for (std::uint32_t i = 0; i < loads; ++i)
    {
        PatchSnapshot s = p.model.snapshot();
        // Looks up the id from the previous round, or clipId in the first. The next line then
        // gives the module its new id, 5000 up to 5199, so the reference must be taken before id
        // changes.
        ModulePlacement& clip = *s.findModule(id);
        clip.id = id = 5000 + i;
        // The replacement starts without a saved sample, so its only request is the one scheduled
        // below.
        clip.samples = {};
        p.applyPatchSnapshot(std::move(s), GraphUpdateKind::edit, false);
        p.scheduleSampleDecode(id, 0, files[i % 2], false);
        settle();
        const auto r = request(id, 0);
        ASSERT_EQ(r->state, SampleAssetState::ready) << "load " << i + 1 << ": " << r->message;
    }

    juce::AudioBuffer<float> block(2, 64);
    juce::MidiBuffer midi;
    for (int b = 0; b < 3; ++b)
    {
        // Block first, then service: the block lets the audio side acknowledge, and the service
        // call can then free what the departed modules held.
        p.processBlock(block, midi);
        std::lock_guard lock(p.samplePublicationMutex);
        p.serviceSampleAssetPublicationsLocked(); // the editor's timer
    }
    const SamplePlaybackView& view = p.engine->slot(p.engine->findModuleSlot(id)).sampleViews[0];
    // The last load has i = 199, and 199 % 2 = 1 picks b.wav with its 200 frames.
    EXPECT_EQ(view.frames, 200u);
    EXPECT_NEAR(view.channel0[10], -0.5f, 1.0e-4f);
    int claimed = 0;
    // A module id of 0 marks a free publication, so this counts the ones still in use.
    for (const auto& publication : p.samplePublications)
        claimed += publication.moduleId.load() != 0 ? 1 : 0;
    EXPECT_EQ(claimed, 1);
}

// ---- Saved references from patches and host state ----

TEST_F(Decode, InstallationDecodesHashedReferencesVerifyingThem)
{
    const juce::File f = folder.file("saved.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 700));
    SampleAssetReference ref;
    ref.location = f.getFullPathName().toStdString();
    ref.name = "saved";
    ref.hash = fileHash(f);
    // Nothing is scheduled by the test itself: installing a reference that has a hash is what
    // starts the decode and its check.
    install(clipId, 0, ref, GraphUpdateKind::fullReplacement);
    settle();
    EXPECT_EQ(request(clipId, 0)->state, SampleAssetState::ready);
    ASSERT_NE(asset(clipId, 0), nullptr);
    EXPECT_EQ(asset(clipId, 0)->buffer.getNumSamples(), 700);

    // Installing the same reference again keeps the decoded buffer: nothing is scheduled.
    const auto kept = asset(clipId, 0);
    install(clipId, 0, ref, GraphUpdateKind::fullReplacement);
    settle();
    // The full replacement removed the earlier ready request, and since the slot already holds
    // this content no new one takes its place.
    EXPECT_FALSE(request(clipId, 0).has_value());
    EXPECT_EQ(asset(clipId, 0), kept);

    // A saved hash that the file no longer matches.
    install(clipId, 0, SampleAssetReference {}, GraphUpdateKind::fullReplacement);
    // The empty reference installed above clears the slot first. Otherwise reinstalling ref would
    // keep the old buffer, as just shown, without reading the file. One more frame, 701 instead of
    // 700, is enough to change the hash.
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 701));
    install(clipId, 0, ref, GraphUpdateKind::fullReplacement);
    settle();
    ASSERT_TRUE(request(clipId, 0).has_value());
    EXPECT_EQ(request(clipId, 0)->state, SampleAssetState::differentFile);
    EXPECT_EQ(asset(clipId, 0), nullptr);
}

TEST_F(Decode, SavedLocationsOutsideAbsoluteOrHomePathsAreNeverOpened)
{
    const juce::File f = folder.file("x.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 100));
    // The references carry the correct hash of a real file, so a refusal can only come from the
    // location.
    const std::string hash = fileHash(f);
    decodesStarted = 0;
    SampleDecodeJob::decodeStartedHook.store(&countStart);
    std::uint8_t slot = 0;
    // The last location has a NUL after the full path of the existing file. The length argument 3
    // keeps it in the string, while code reading it as a C string would stop there and open x.wav.
    for (const std::string& location : { std::string("~root/x.wav"), std::string("relative/x.wav"), std::string("C:/x.wav"),
                                        f.getFullPathName().toStdString() + std::string("\0/y", 3) })
    {
        SampleAssetReference ref;
        ref.location = location;
        ref.hash = hash;
        install(hitId, slot, ref, GraphUpdateKind::edit);
        settle();
        const auto r = request(hitId, slot);
        ASSERT_TRUE(r.has_value()) << location;
        EXPECT_EQ(r->state, SampleAssetState::missing) << location;
        // Each location gets its own slot, so a state left by one case cannot pass for the result
        // of the next.
        ++slot;
    }
    // The states alone would not prove it: a count of zero shows that no location got as far as a
    // decode.
    EXPECT_EQ(decodesStarted.load(), 0);

    EXPECT_EQ(resolveSavedSampleLocation("/a/b.wav"), juce::File("/a/b.wav"));
    EXPECT_EQ(resolveSavedSampleLocation("~/b.wav"),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("b.wav"));
    EXPECT_EQ(resolveSavedSampleLocation("~someone/b.wav"), juce::File());
    EXPECT_EQ(resolveSavedSampleLocation(""), juce::File());
}

TEST_F(Decode, RelativeReferencesOpenOnlyInsideTheInstalledExamplesFolder)
{
    const juce::File examples = installedExamplesFolder();
    const juce::File bell = examples.getChildFile("samples/struck-bell.wav");
    ASSERT_TRUE(bell.existsAsFile()) << "the build installs the examples beside the test";
    const std::string hash = fileHash(bell);
    // Links inside the examples folder: one to the bell beside it, one to an equal copy outside.
    const juce::File outside = folder.file("outside.wav");
    // An exact copy has the same hash, so the link to it can be refused only for where it leads.
    ASSERT_TRUE(bell.copyFileTo(outside));
    // The process id keeps test runs that share one examples folder from colliding over link
    // names.
    const juce::String tag = "morva-test-" + juce::String(::getpid());
    // The first target is relative and resolves beside the link, inside the folder. The second is
    // an absolute path that leaves it.
    const ExampleLinks links { { examples.getChildFile("samples/" + tag + "-in.wav"), "struck-bell.wav" },
                               { examples.getChildFile("samples/" + tag + "-out.wav"), outside.getFullPathName() } };
    ASSERT_TRUE(links.made());
    struct Case
    {
        std::string location, hash;
        std::optional<SampleAssetState> state; // none: the reference resolves to no file, never requested
    };
    // A hash mismatch still produces a request with a state, while a path that resolves to nothing
    // inside the folder produces no request at all.
    const Case cases[] = {
        { "samples/struck-bell.wav", hash, SampleAssetState::ready },
        { "samples/struck-bell.wav", std::string(64, 'a'), SampleAssetState::differentFile },
        { "samples/absent.wav", hash, std::nullopt },
        { "~/samples/struck-bell.wav", hash, std::nullopt }, // the home folder is no base
        { "samples/" + tag.toStdString() + "-in.wav", hash, SampleAssetState::ready },
        { "samples/" + tag.toStdString() + "-out.wav", hash, std::nullopt }, // leads out of the folder
    };
    std::uint8_t slot = 0;
    for (const Case& c : cases)
    {
        SampleAssetReference ref;
        ref.storage = SampleStorage::managed;
        ref.location = c.location;
        ref.hash = c.hash;
        install(hitId, slot, ref, GraphUpdateKind::edit);
        settle();
        const auto r = request(hitId, slot);
        EXPECT_EQ(r.has_value(), c.state.has_value()) << c.location;
        if (r.has_value() && c.state.has_value())
        {
            EXPECT_EQ(r->state, *c.state) << c.location;
        }
        // An empty optional compares unequal to ready, so the cases without a request also demand
        // an empty slot.
        EXPECT_EQ(asset(hitId, slot) != nullptr, c.state == SampleAssetState::ready) << c.location;
        // The loaded file keeps its relative reference; a refused one leaves the patch alone.
        EXPECT_EQ(saved(hitId, slot).storage, SampleStorage::managed) << c.location;
        EXPECT_EQ(saved(hitId, slot).location, c.location);
        EXPECT_EQ(saved(hitId, slot).hash, c.hash);
        ++slot;
    }
    // The installed reference carried no frame count or channel count, so both values were filled
    // in from the decoded file.
    EXPECT_EQ(static_cast<std::uint64_t>(asset(hitId, 0)->buffer.getNumSamples()), saved(hitId, 0).frames);
    EXPECT_EQ(saved(hitId, 0).channels, 1);
    EXPECT_EQ(sampleReferenceFile(saved(hitId, 0)), bell);
}

TEST_F(Decode, DecodedFilePlaysThroughClipCellInTheRack)
{
    const juce::File f = folder.file("ramp.wav");
    // 24 bits keep rounding below the tolerance used at the end: one 16-bit step, 1/32768, times
    // the gain of 4 is about 1.2e-4, already more than 1.0e-4.
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 1000, 24));
    PatchSnapshot s = p.model.snapshot();
    CablePlacement gate {};
    gate.id = 900;
    gate.source = 1; // MIDI POLY CV gate
    gate.sourcePort = 1;
    gate.target = clipId;
    gate.targetPort = 0;
    s.cables.push_back(gate);
    p.applyPatchSnapshot(std::move(s), GraphUpdateKind::edit, false);
    p.scheduleSampleDecode(clipId, 0, f, false);
    settle();
    ASSERT_EQ(request(clipId, 0)->state, SampleAssetState::ready);

    juce::AudioBuffer<float> block(2, 64);
    juce::MidiBuffer midi;
    // A block without a note comes first, so the gate is low before the note raises it at the
    // start of the next block.
    p.processBlock(block, midi);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 1.0f), 0);
    p.processBlock(block, midi);
    // Triggered at the block's first sample: the last sample reads frame 63, times LEVEL 0.8 x 5.
    const PolySignal& left = p.engine->currentOutputs(p.engine->findModuleSlot(clipId))[0];
    EXPECT_NEAR(left.values[0], testSignal(0, 63, 1000) * 4.0f, 1.0e-4f);
}
