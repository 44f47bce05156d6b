// Decoded sample memory goes back to the system, not only to the budget: after every sampler is
// removed, the process's resident memory falls back, even when the allocator would have kept
// buffers of that size in the arenas of the decode thread.
#include "SampleMemoryFixture.h"
#include "support/Sanitizers.h"

#include <fstream>

#include <unistd.h>

using namespace samples_test;

namespace
{
#if !MORVA_SANITIZED
// Resident memory of this process, from /proc/self/statm.
std::uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

constexpr int bufferFrames = 1 << 20; // 8 MiB of stereo floats
constexpr int buffers = 12;
#endif
} // namespace

TEST_F(Memory, RemovingEverySamplerReturnsTheDecodedPagesToTheSystem)
{
#if MORVA_SANITIZED
    GTEST_SKIP() << "sanitizer runtimes keep freed memory and shadow pages of their own";
#else
    addModule(p, secondHitId, ModuleType::hitConstellation);
    // A larger buffer loaded and freed first: an allocator that then raises its mapping threshold
    // past it serves buffers of the size below from its arenas, and may keep them there.
    const juce::File large = folder.file("large.wav");
    ASSERT_TRUE(writeLevel(large, 2 * bufferFrames, 0.9f));
    p.scheduleSampleDecode(clipId, 0, large, false);
    ASSERT_EQ(outcome(p, clipId, 0), SampleAssetState::ready);
    install(clipId, 0, {}, GraphUpdateKind::edit);
    runBlocksAndService(2);
    ASSERT_TRUE(countFallsTo(0));

    std::vector<std::pair<std::uint32_t, std::uint8_t>> slots;
    for (std::uint8_t s = 0; s < 8; ++s)
        slots.emplace_back(hitId, s);
    for (std::uint8_t s = 0; s < buffers - 8; ++s)
        slots.emplace_back(secondHitId, s);
    std::vector<juce::File> files;
    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        files.push_back(folder.file("b" + juce::String(static_cast<int>(i)) + ".wav"));
        ASSERT_TRUE(writeLevel(files.back(), bufferFrames, 0.05f * static_cast<float>(i + 1)));
    }

    const std::uint64_t before = residentBytes();
    for (std::size_t i = 0; i < slots.size(); ++i)
        p.scheduleSampleDecode(slots[i].first, slots[i].second, files[i], false);
    for (const auto& [id, slot] : slots)
        ASSERT_EQ(outcome(p, id, slot), SampleAssetState::ready) << message(id, slot);
    runBlocksAndService(2);
    const std::uint64_t decoded = std::uint64_t { buffers } * SharedSampleStore::assetBytes(2, bufferFrames);
    const std::uint64_t loaded = residentBytes();
    ASSERT_GT(loaded, before + decoded * 3 / 4) << "the decoded frames are resident";

    p.applyPatchSnapshot(PatchModel().snapshot(), GraphUpdateKind::fullReplacement, false); // no sampler
    runBlocksAndService(2);
    ASSERT_TRUE(countFallsTo(0));
    const std::uint64_t after = residentBytes();
    EXPECT_LT(after, before + decoded / 4)
        << (static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before)) / static_cast<std::int64_t>(mebibyte)
        << " MiB of " << decoded / mebibyte << " MiB still resident";
#endif
}
