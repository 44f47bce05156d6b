// Decoded sample memory of the whole process: slots that name the same content share one buffer,
// and one budget refuses a load that would pass it before its buffer exists, with the sizes in
// the message, while everything already loaded stays and plays.
#include "SampleMemoryFixture.h"

using namespace samples_test;

// Sixteen slots over three modules, half through a copy of the file under another name, and a
// second processor in the same process: one decoded buffer, counted once, and every slot keeps
// the name of its own file.
TEST_F(Memory, SameContentHoldsOneBufferForEverySlotAndProcessor)
{
    const std::uint64_t before = p.sampleMemoryInUse();
    addModule(p, secondHitId, ModuleType::hitConstellation);
    const juce::File one = folder.file("one.wav");
    const juce::File copy = folder.file("copy.wav");
    ASSERT_TRUE(writeSample(one, 2, 48000.0, 4800));
    ASSERT_TRUE(one.copyFileTo(copy));

    std::vector<std::pair<std::uint32_t, std::uint8_t>> slots { { clipId, 0 }, { sliceId, 0 } };
    for (std::uint8_t s = 0; s < 8; ++s)
        slots.emplace_back(hitId, s);
    for (std::uint8_t s = 0; s < 6; ++s)
        slots.emplace_back(secondHitId, s);
    ASSERT_EQ(slots.size(), 16u);
    for (std::size_t i = 0; i < slots.size(); ++i)
        p.scheduleSampleDecode(slots[i].first, slots[i].second, i % 2 == 0 ? one : copy, false);
    settle();

    const auto shared = asset(clipId, 0);
    ASSERT_NE(shared, nullptr);
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        const auto [id, slot] = slots[i];
        EXPECT_EQ(state(id, slot), SampleAssetState::ready) << id << "/" << int(slot);
        EXPECT_EQ(asset(id, slot), shared) << id << "/" << int(slot);
        EXPECT_EQ(saved(id, slot).name, i % 2 == 0 ? "one" : "copy") << id << "/" << int(slot);
        EXPECT_EQ(saved(id, slot).location, (i % 2 == 0 ? one : copy).getFullPathName().toStdString());
    }
    EXPECT_EQ(p.sampleMemoryInUse() - before, SharedSampleStore::assetBytes(2, 4800));

    MorvaProcessor other(store);
    addModule(other, clipId, ModuleType::clipCell);
    other.scheduleSampleDecode(clipId, 0, copy, false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (other.decodePool.getNumJobs() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard lock(other.samplePublicationMutex);
        EXPECT_EQ(other.samplePublications[0].moduleId.load(), clipId);
        EXPECT_EQ(other.samplePublications[0].assets[0], shared);
    }
    EXPECT_EQ(p.sampleMemoryInUse() - before, SharedSampleStore::assetBytes(2, 4800));
}

// Three distinct files of 1.5 MiB each against a 4.25 MiB budget: the third is refused with the
// sizes (2^20-byte megabytes, the need rounded up, the rest and the budget down) and the first two
// keep playing. The
// default patch, once the audio thread has acknowledged it and the publications were serviced,
// gives every byte back, and the refused file then loads.
TEST_F(Memory, LoadPastTheBudgetIsRefusedUntilMemoryIsFreed)
{
    ASSERT_EQ(p.sampleMemoryInUse(), 0u) << "the fixture's store starts empty";
    p.setSampleMemoryBudget(4 * mebibyte + mebibyte / 4);
    constexpr int frames = 196608; // 1.5 MiB of stereo floats
    const juce::File files[] = { folder.file("a.wav"), folder.file("b.wav"), folder.file("c.flac") };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeLevel(files[i], frames, 0.125f * static_cast<float>(i + 1)));

    p.scheduleSampleDecode(clipId, 0, files[0], false);
    p.scheduleSampleDecode(sliceId, 0, files[1], false);
    p.scheduleSampleDecode(hitId, 0, files[2], false);
    settle();
    EXPECT_EQ(state(clipId, 0), SampleAssetState::ready);
    EXPECT_EQ(state(sliceId, 0), SampleAssetState::ready);
    ASSERT_EQ(state(hitId, 0), SampleAssetState::loadFailed);
    EXPECT_EQ(request(hitId, 0)->message, "Not enough sample memory: 2 MB needed, 1 MB of 4 MB left");
    EXPECT_EQ(saved(hitId, 0).location, "") << "a refused load leaves the patch alone";
    EXPECT_EQ(asset(hitId, 0), nullptr);
    EXPECT_EQ(p.sampleMemoryInUse(), 2 * SharedSampleStore::assetBytes(2, frames));

    runBlocksAndService(2);
    for (const auto& [id, level] : { std::pair { clipId, 0.125f }, std::pair { sliceId, 0.25f } })
    {
        const SamplePlaybackView& view = p.engine->slot(p.engine->findModuleSlot(id)).sampleViews[0];
        ASSERT_EQ(view.frames, static_cast<std::uint64_t>(frames)) << id;
        EXPECT_NEAR(view.channel0[frames - 1], level, 1.0e-4f) << id;
        EXPECT_NEAR(view.channel1[0], -level, 1.0e-4f) << id;
    }

    p.applyPatchSnapshot(PatchModel().snapshot(), GraphUpdateKind::fullReplacement, false); // the default patch
    EXPECT_GT(p.sampleMemoryInUse(), 0u) << "held until the audio thread acknowledged";
    runBlocksAndService(2);
    EXPECT_EQ(p.sampleMemoryInUse(), 0u);

    addModule(p, secondHitId, ModuleType::hitConstellation);
    p.scheduleSampleDecode(secondHitId, 3, files[2], false);
    settle();
    EXPECT_EQ(state(secondHitId, 3), SampleAssetState::ready) << request(secondHitId, 3)->message;
    EXPECT_EQ(p.sampleMemoryInUse(), SharedSampleStore::assetBytes(2, frames));
}

TEST(SampleMemoryBudget, DefaultAndMessageForm)
{
    const std::uint64_t budget = SharedSampleStore::defaultBudget();
    EXPECT_GT(budget, 0u);
    EXPECT_LE(budget, 2048 * mebibyte);
    // The largest file the reader takes (11,520,000 stereo frames) against the default 2 GiB.
    EXPECT_EQ(sampleMemoryMessage(SharedSampleStore::assetBytes(2, 11520000), 41 * mebibyte + 5, 2048 * mebibyte),
              "Not enough sample memory: 88 MB needed, 41 MB of 2048 MB left");
}

// A load refused for its input copy names that copy: when the copy itself does not fit, and when
// the decoded buffer would fit where the copy is but not beside it.
TEST_F(Memory, RefusalNamesTheInputCopyWhenTheCopyDoesNotFit)
{
    ASSERT_TRUE(countFallsTo(0));
    constexpr int frames = 524288; // a 2 MiB stereo 16-bit file, 4 MiB decoded
    const juce::File f = folder.file("copy.wav");
    ASSERT_TRUE(writeLevel(f, frames, 0.5f));
    const std::uint64_t copy = static_cast<std::uint64_t>(f.getSize());
    const std::uint64_t buffer = SharedSampleStore::assetBytes(2, frames);
    struct Case
    {
        std::uint64_t budget;
        const char* message;
    };
    const Case cases[] = {
        { copy - 1, "Not enough sample memory: the decoder needs 3 MB to read the file, 2 MB of 2 MB left" },
        { buffer + mebibyte / 2,
          "Not enough sample memory: the decoder needs 3 MB to read the file and 5 MB for the decoded sample, "
          "4 MB of 4 MB left" },
        { buffer - 1, "Not enough sample memory: 5 MB needed, 2 MB of 4 MB left" }, // short even without the copy
    };
    for (const Case& c : cases)
    {
        p.setSampleMemoryBudget(c.budget);
        const SampleDecodeResult r = decodeSampleFile(store, f);
        EXPECT_EQ(r.failure, static_cast<std::uint8_t>(SampleDecodeFailure::memory)) << c.budget;
        EXPECT_EQ(r.message, c.message) << c.budget;
        EXPECT_TRUE(countFallsTo(0));
    }
}

namespace
{
constexpr int fileFrames = 131072; // a 512 KiB stereo 16-bit file, 1 MiB decoded

// What one load of such a file holds at its peak (its copy and its buffer) and a little more.
std::uint64_t oneLoad(const juce::File& f)
{
    return static_cast<std::uint64_t>(f.getSize()) + SharedSampleStore::assetBytes(2, fileFrames) + 64 * 1024;
}

// The slot's buffer is published and the audio thread has taken it over.
bool playing(MorvaProcessor& q, std::uint32_t id, std::uint8_t slot)
{
    std::lock_guard lock(q.samplePublicationMutex);
    for (auto& publication : q.samplePublications)
        if (publication.moduleId.load() == id && !publication.releaseRequested)
            return publication.assets[slot] != nullptr && !publication.installPending[slot]
                && publication.buffers.caughtUp(slot);
    return false;
}
} // namespace

// One file's patch replaced by another's, again and again, at a budget of about one load: every
// replacement loads, its predecessor's buffer given back once the audio thread has let it go, or,
// where no audio runs (a short quiet time here), without it.
TEST_F(Memory, ReplacingAPatchOfOneFileAHundredTimesAtABudgetOfOneLoadAlwaysLoads)
{
    const juce::File files[] = { folder.file("x.wav"), folder.file("y.wav") };
    ASSERT_TRUE(writeLevel(files[0], fileFrames, 0.25f));
    ASSERT_TRUE(writeLevel(files[1], fileFrames, 0.5f));
    p.setSampleMemoryBudget(oneLoad(files[0]));
    for (const bool audioRuns : { true, false })
    {
        SCOPED_TRACE(audioRuns ? "audio runs" : "no audio");
        MorvaProcessor::quietMsBeforeUnacknowledgedRelease.store(audioRuns ? 100 : 5);
        std::optional<AudioThread> audio;
        if (audioRuns)
            audio.emplace(p);
        for (int i = 0; i < 100; ++i)
        {
            install(clipId, 0, reference(files[i % 2]), GraphUpdateKind::fullReplacement);
            ASSERT_EQ(outcome(p, clipId, 0), SampleAssetState::ready) << "replacement " << i << ": " << message(clipId, 0);
        }
        EXPECT_TRUE(countFallsTo(SharedSampleStore::assetBytes(2, fileFrames)));
    }
}

// Eight files replaced by eight others at a budget of eight buffers and one copy: all load.
TEST_F(Memory, APatchOfEightFilesReplacedByEightOthersAtABudgetOfEightAllLoad)
{
    constexpr std::uint8_t slots = 8;
    std::vector<juce::File> files;
    for (int i = 0; i < 2 * slots; ++i)
    {
        files.push_back(folder.file("f" + juce::String(i) + ".wav"));
        ASSERT_TRUE(writeLevel(files.back(), fileFrames, 0.05f * static_cast<float>(i + 1)));
    }
    const std::uint64_t buffer = SharedSampleStore::assetBytes(2, fileFrames);
    p.setSampleMemoryBudget((slots - 1) * buffer + oneLoad(files[0]));
    AudioThread audio(p);
    for (int round = 0; round < 2; ++round)
    {
        PatchSnapshot s = p.model.snapshot();
        for (std::uint8_t slot = 0; slot < slots; ++slot)
            s.findModule(hitId)->samples[slot] = reference(files[static_cast<std::size_t>(round * slots + slot)]);
        p.applyPatchSnapshot(std::move(s), GraphUpdateKind::fullReplacement, false);
        for (std::uint8_t slot = 0; slot < slots; ++slot)
            EXPECT_EQ(outcome(p, hitId, slot), SampleAssetState::ready)
                << "round " << round << ", slot " << int(slot) << ": " << message(hitId, slot);
    }
    EXPECT_TRUE(countFallsTo(slots * buffer));
}

// Every sampler removed: the count falls to nothing within a bounded time, whether the audio
// thread still runs and acknowledges, the host has stopped calling it, or it never ran.
TEST_F(Memory, RemovingEverySamplerGivesEveryByteBack)
{
    enum class Audio { runs, stops, neverRan };
    for (const Audio mode : { Audio::runs, Audio::stops, Audio::neverRan })
    {
        const juce::String name = mode == Audio::runs ? "runs" : mode == Audio::stops ? "stops" : "never";
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(countFallsTo(0));
        MorvaProcessor q(store);
        addModule(q, clipId, ModuleType::clipCell);
        addModule(q, sliceId, ModuleType::sliceHarbor);
        q.prepareToPlay(48000.0, 64);
        std::optional<AudioThread> audio;
        if (mode != Audio::neverRan)
            audio.emplace(q);
        const std::uint32_t ids[] = { clipId, sliceId };
        for (int i = 0; i < 2; ++i)
        {
            const juce::File f = folder.file(name + juce::String(i) + ".wav");
            ASSERT_TRUE(writeLevel(f, 4800, 0.25f * static_cast<float>(i + 1)));
            q.scheduleSampleDecode(ids[i], 0, f, false);
            ASSERT_EQ(outcome(q, ids[i], 0), SampleAssetState::ready);
        }
        if (audio)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!(playing(q, clipId, 0) && playing(q, sliceId, 0)) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(playing(q, clipId, 0) && playing(q, sliceId, 0));
        }
        EXPECT_EQ(p.sampleMemoryInUse(), 2 * SharedSampleStore::assetBytes(2, 4800));
        if (mode == Audio::stops)
            audio->stop();
        q.applyPatchSnapshot(PatchModel().snapshot(), GraphUpdateKind::fullReplacement, false); // no sampler
        EXPECT_TRUE(countFallsTo(0)) << p.sampleMemoryInUse() << " bytes still counted";
    }
}
