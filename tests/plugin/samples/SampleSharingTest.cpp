// Loads that run at the same moment in several processors: one decode and one buffer per content
// read as one container, and the copies of the files they hold counted in the same budget.
#include "SampleMemoryFixture.h"

#include <map>

#include <dirent.h>
#include <sys/stat.h>

using namespace samples_test;

namespace
{
// Holds every decode that starts until `expected` have started, so that they run at once.
std::atomic<int> started { 0 };
std::atomic<int> expected { 0 };
void meetTheOthers(std::uint32_t, std::uint8_t)
{
    ++started;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started.load() < expected.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

struct Processors
{
    std::vector<std::unique_ptr<MorvaProcessor>> all;

    Processors(SharedSampleStore& store, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            all.push_back(std::make_unique<MorvaProcessor>(store));
            Memory::addModule(*all.back(), clipId, ModuleType::clipCell);
        }
        started = 0;
        expected = count;
        SampleDecodeJob::decodeStartedHook.store(&meetTheOthers);
    }
    ~Processors() { SampleDecodeJob::decodeStartedHook.store(nullptr); }
};

std::shared_ptr<const DecodedSampleAsset> published(MorvaProcessor& q)
{
    std::lock_guard lock(q.samplePublicationMutex);
    for (auto& publication : q.samplePublications)
        if (publication.moduleId.load() == clipId)
            return publication.assets[0];
    return nullptr;
}

// The bytes of this process's file copies held for the decoder (memory files, or unlinked
// temporary files), as the system allocated them; a file open through two handles counts once.
std::uint64_t inputCopyBytes()
{
    std::map<std::pair<dev_t, ino_t>, std::uint64_t> copies;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return 0;
    while (const dirent* entry = ::readdir(fds))
    {
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        char target[512] {};
        struct stat info {};
        if (::readlink(path.c_str(), target, sizeof target - 1) <= 0)
            continue;
        const std::string name(target);
        const bool copy = name.starts_with("/memfd:morva-sample") || name.find("/morva-sample-") != std::string::npos;
        if (copy && ::stat(path.c_str(), &info) == 0)
            copies[{ info.st_dev, info.st_ino }] = static_cast<std::uint64_t>(info.st_blocks) * 512;
    }
    ::closedir(fds);
    std::uint64_t bytes = 0;
    for (const auto& [file, size] : copies)
        bytes += size;
    return bytes;
}
} // namespace

// Two processors load the same new file at the same moment at a budget of one load: both are
// ready with one buffer between them, counted once.
TEST_F(Memory, TwoProcessorsLoadingTheSameNewFileAtOnceShareOneBuffer)
{
    const juce::File f = folder.file("same.wav");
    constexpr int frames = 131072;
    ASSERT_TRUE(writeLevel(f, frames, 0.5f));
    const std::uint64_t buffer = SharedSampleStore::assetBytes(2, frames);
    p.setSampleMemoryBudget(static_cast<std::uint64_t>(f.getSize()) + buffer + 64 * 1024);
    ASSERT_TRUE(countFallsTo(0));
    Processors two(store, 2);
    for (auto& q : two.all)
        q->scheduleSampleDecode(clipId, 0, f, false);
    for (auto& q : two.all)
        EXPECT_EQ(outcome(*q, clipId, 0), SampleAssetState::ready);
    const auto first = published(*two.all[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(published(*two.all[1]), first);
    EXPECT_EQ(p.sampleMemoryInUse(), buffer);
}

// Six loads of distinct large files at once, at a budget of two loads: the copies and buffers
// stay within it, by the budget's own count and by the copies the process holds.
TEST_F(Memory, SixLargeLoadsAtOnceStayWithinTheBudget)
{
    constexpr int frames = 262144; // 2 MiB of stereo floats, as the file and decoded
    std::vector<juce::File> files;
    for (int i = 0; i < 6; ++i)
    {
        files.push_back(folder.file("large" + juce::String(i) + ".wav"));
        ASSERT_TRUE(writeSample(files.back(), 2, 48000.0, frames, 32,
                                [i](int c, int) { return (c == 0 ? 0.1f : -0.1f) * static_cast<float>(i + 1); }));
    }
    const std::uint64_t budget = 2 * (static_cast<std::uint64_t>(files[0].getSize()) + SharedSampleStore::assetBytes(2, frames));
    p.setSampleMemoryBudget(budget);
    ASSERT_TRUE(countFallsTo(0));

    std::atomic<bool> watching { true };
    std::uint64_t mostCopies = 0;
    std::uint64_t mostCounted = 0;
    std::thread watcher([&] {
        while (watching.load())
        {
            mostCopies = std::max(mostCopies, inputCopyBytes());
            mostCounted = std::max(mostCounted, p.sampleMemoryInUse());
        }
    });
    {
        Processors six(store, 6);
        for (std::size_t i = 0; i < six.all.size(); ++i)
            six.all[i]->scheduleSampleDecode(clipId, 0, files[i], false);
        int ready = 0;
        for (std::size_t i = 0; i < six.all.size(); ++i)
        {
            const SampleAssetState s = outcome(*six.all[i], clipId, 0);
            ready += s == SampleAssetState::ready ? 1 : 0;
            if (s != SampleAssetState::ready)
            {
                std::lock_guard lock(six.all[i]->sampleRequestMutex);
                const std::string& refusal = six.all[i]->sampleRequests[std::pair { clipId, std::uint8_t { 0 } }].message;
                EXPECT_EQ(s, SampleAssetState::loadFailed);
                EXPECT_EQ(refusal.rfind("Not enough sample memory: ", 0), 0u) << refusal;
            }
        }
        EXPECT_GE(ready, 1);
        watching = false;
        watcher.join();
    }
    EXPECT_LE(mostCounted, budget);
    EXPECT_GT(mostCopies, 0u) << "the watcher saw the copies";
    EXPECT_LE(mostCopies, budget);
}

// WAV bytes under another container's name are refused as that container, alone or while the
// same bytes are loaded as a WAV; under a WAV name they share the loaded buffer.
TEST_F(Memory, ABufferIsSharedOnlyForTheSameContentReadAsTheSameContainer)
{
    const juce::File wav = folder.file("one.wav");
    ASSERT_TRUE(writeSample(wav, 2, 48000.0, 4800));
    const char* others[] = { "other.flac", "other.aiff", "other.ogg" };
    for (const char* name : others)
        ASSERT_TRUE(wav.copyFileTo(folder.file(name)));
    ASSERT_TRUE(wav.copyFileTo(folder.file("copy.wav")));
    const auto othersRefused = [&](const char* when) {
        for (const char* name : others)
        {
            const SampleDecodeResult r = decodeSampleFile(store, folder.file(name));
            EXPECT_EQ(r.failure, static_cast<std::uint8_t>(SampleDecodeFailure::format)) << name << " " << when;
            EXPECT_EQ(r.message, "Sample format is unsupported or the file is damaged") << name << " " << when;
        }
    };
    othersRefused("alone");
    const SampleDecodeResult loaded = decodeSampleFile(store, wav);
    ASSERT_NE(loaded.asset, nullptr);
    othersRefused("beside the WAV");
    EXPECT_EQ(decodeSampleFile(store, folder.file("copy.wav")).asset, loaded.asset);
}

// Processors given stores of their own share nothing: the same file decodes once per store, each
// store counts only its buffer, and one store's budget refuses only its own loads.
TEST_F(Memory, ProcessorsOfSeparateStoresShareNeitherBuffersNorBudgets)
{
    const juce::File f = folder.file("both.wav");
    ASSERT_TRUE(writeSample(f, 2, 48000.0, 4800));
    SharedSampleStore otherStore;
    MorvaProcessor other(otherStore);
    addModule(other, clipId, ModuleType::clipCell);
    p.scheduleSampleDecode(clipId, 0, f, false);
    other.scheduleSampleDecode(clipId, 0, f, false);
    ASSERT_EQ(outcome(p, clipId, 0), SampleAssetState::ready);
    ASSERT_EQ(outcome(other, clipId, 0), SampleAssetState::ready);
    EXPECT_NE(published(other), asset(clipId, 0));
    EXPECT_EQ(p.sampleMemoryInUse(), SharedSampleStore::assetBytes(2, 4800));
    EXPECT_EQ(other.sampleMemoryInUse(), SharedSampleStore::assetBytes(2, 4800));

    otherStore.setBudget(0);
    addModule(p, secondHitId, ModuleType::hitConstellation);
    addModule(other, secondHitId, ModuleType::hitConstellation);
    const juce::File g = folder.file("more.wav");
    ASSERT_TRUE(writeSample(g, 1, 48000.0, 4800));
    p.scheduleSampleDecode(secondHitId, 0, g, false);
    other.scheduleSampleDecode(secondHitId, 0, g, false);
    EXPECT_EQ(outcome(p, secondHitId, 0), SampleAssetState::ready);
    EXPECT_EQ(outcome(other, secondHitId, 0), SampleAssetState::loadFailed);
}
