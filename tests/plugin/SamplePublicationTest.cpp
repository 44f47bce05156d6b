/*
 * Checks how decoded sample buffers travel from the thread that stages them to the audio thread
 * and back to be freed. Staging under samplePublicationMutex publishes a buffer with a generation
 * number, or keeps it waiting while the previous generation is unacknowledged. collectSampleViews
 * plays the audio thread's part: it fills sampleUpdates with eight views per occupied publication
 * and thereby acknowledges what it saw. The service call, again under the mutex, then frees
 * replaced buffers and publishes waiting ones. The tests run these steps by hand in a chosen
 * order, and the last one lets two threads race.
 */
#include "plugin/MorvaProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kelto::morva;

namespace
{
// Fills the whole buffer with one value, so a single sample read through a view tells which asset
// it belongs to.
std::shared_ptr<const DecodedSampleAsset> makeAsset(float fill, int channels = 1, int frames = 64)
{
    auto asset = std::make_shared<DecodedSampleAsset>();
    asset->buffer.setSize(channels, frames);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(asset->buffer.getWritePointer(c), fill, frames);
    asset->sampleRate = 48000.0;
    return asset;
}

struct Publications : ::testing::Test
{
    MorvaProcessor p;

    // Takes the asset by value and moves it on. A test that moves its own pointer in keeps only a
    // weak_ptr, whose expired() then tells when the processor has dropped the buffer.
    bool stage(std::uint32_t module, std::uint8_t slot, std::shared_ptr<const DecodedSampleAsset> asset)
    {
        std::lock_guard lock(p.samplePublicationMutex);
        return p.stageSampleAssetLocked(module, slot, std::move(asset));
    }
    void service()
    {
        std::lock_guard lock(p.samplePublicationMutex);
        p.serviceSampleAssetPublicationsLocked();
    }
    MorvaProcessor::ModuleSamplePublication& publication(std::size_t i) { return p.samplePublications[i]; }
    // Looks at publication 0 only, the one that the first staged module claims.
    std::uint64_t published(std::size_t slot) { return publication(0).buffers.publishedGeneration[slot].load(); }
};
} // namespace

TEST_F(Publications, NoPublicationNoUpdatesClaimedOneGivesEightViews)
{
    EXPECT_EQ(p.collectSampleViews(), 0u);
    ASSERT_TRUE(stage(9, 3, makeAsset(0.5f, 2)));
    EXPECT_EQ(publication(0).moduleId.load(), 9u);
    // One staged slot brings all eight views of its module; the seven others are empty, which
    // tells the engine to play nothing there.
    ASSERT_EQ(p.collectSampleViews(), 8u);
    for (std::uint8_t slot = 0; slot < 8; ++slot)
    {
        const SamplePlaybackUpdate& u = p.sampleUpdates[slot];
        EXPECT_EQ(u.moduleId, 9u);
        EXPECT_EQ(u.sampleSlot, slot);
        if (slot != 3)
        {
            EXPECT_EQ(u.view, SamplePlaybackView {});
        }
    }
    const SamplePlaybackView& v = p.sampleUpdates[3].view;
    EXPECT_EQ(v.channels, 2);
    EXPECT_EQ(v.frames, 64u);
    EXPECT_EQ(v.generation, 1u);
    EXPECT_EQ(v.channel1[0], 0.5f);
    EXPECT_NE(v.channel0, v.channel1);
    // Clearing a slot of a module that has no publication succeeds without taking one. A moduleId
    // of 0 marks a publication as free.
    EXPECT_TRUE(stage(10, 0, nullptr)); // nothing to clear: no claim
    EXPECT_EQ(publication(1).moduleId.load(), 0u);
}

TEST_F(Publications, ReplacedBufferLivesUntilAcknowledgedAndServiced)
{
    auto a = makeAsset(1.0f);
    std::weak_ptr<const DecodedSampleAsset> weakA = a;
    stage(9, 0, std::move(a));
    p.collectSampleViews(); // audio takes generation 1
    // Generation 1 was acknowledged by the collect above, so generation 2 is published at once and
    // does not have to wait.
    stage(9, 0, makeAsset(2.0f));
    EXPECT_EQ(published(0), 2u);
    EXPECT_FALSE(weakA.expired()) << "the audio thread still plays it";
    service();
    EXPECT_FALSE(weakA.expired()) << "not acknowledged yet";
    // Acknowledges generation 2, but must not free the old buffer itself: this is the audio
    // thread's side. Only the service call that follows lets it go.
    p.collectSampleViews();
    EXPECT_EQ(p.sampleUpdates[0].view.channel0[0], 2.0f);
    EXPECT_FALSE(weakA.expired());
    service();
    EXPECT_TRUE(weakA.expired());
}

TEST_F(Publications, StagedBufferWaitsForAcknowledgementAndGenerationsStayConsecutive)
{
    stage(9, 0, makeAsset(1.0f));
    auto d = makeAsset(4.0f);
    std::weak_ptr<const DecodedSampleAsset> weakD = d;
    // Only one generation may be outstanding, so this buffer is held as pending instead of being
    // published over generation 1.
    stage(9, 0, std::move(d)); // generation 1 not yet acknowledged
    EXPECT_EQ(published(0), 1u);
    EXPECT_TRUE(publication(0).installPending[0]);
    stage(9, 0, makeAsset(5.0f)); // replaces the waiting one
    EXPECT_TRUE(weakD.expired()) << "a replaced staged buffer is never published";
    // Servicing without an acknowledgement changes nothing. Once the collect below has
    // acknowledged generation 1, the next service publishes the pending buffer.
    service();
    EXPECT_EQ(published(0), 1u);
    p.collectSampleViews();
    service();
    EXPECT_EQ(published(0), 2u);
    EXPECT_FALSE(publication(0).installPending[0]);
    p.collectSampleViews();
    EXPECT_EQ(p.sampleUpdates[0].view.channel0[0], 5.0f);
    // The dropped buffer used up no number: 1.0 was generation 1, 4.0 was never published, and 5.0
    // follows as generation 2.
    EXPECT_EQ(p.sampleUpdates[0].view.generation, 2u);
}

TEST_F(Publications, ClearingSilencesAtOnceAndRemovalFreesAfterAcknowledgement)
{
    auto a = makeAsset(1.0f);
    std::weak_ptr<const DecodedSampleAsset> weakA = a;
    stage(9, 1, std::move(a));
    p.collectSampleViews();
    // A null asset publishes an empty view, which the next collect already shows, without waiting
    // for a service call.
    stage(9, 1, nullptr);
    p.collectSampleViews();
    EXPECT_EQ(p.sampleUpdates[1].view, SamplePlaybackView {});

    stage(9, 2, makeAsset(3.0f));
    p.collectSampleViews();
    // Module 9 is not in the patch: the next rebuild releases its publication.
    p.rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, 0);
    EXPECT_TRUE(publication(0).releaseRequested);
    service();
    EXPECT_EQ(publication(0).moduleId.load(), 9u) << "stays occupied while the audio thread is stopped";
    // Still eight updates, now for the emptied slots. This collect acknowledges them, and the
    // service after it may give the publication back.
    EXPECT_EQ(p.collectSampleViews(), 8u);
    service();
    EXPECT_EQ(publication(0).moduleId.load(), 0u);
    EXPECT_FALSE(publication(0).releaseRequested);
    EXPECT_TRUE(weakA.expired());
    EXPECT_EQ(p.collectSampleViews(), 0u);
}

TEST_F(Publications, SixtyFifthModuleCannotBePublished)
{
    // Modules 101 to 164 take all 64 publications, which makes 64 * 8 = 512 updates. None is being
    // released, so module 500 finds no place and staging returns false.
    for (std::uint32_t id = 1; id <= 64; ++id)
        ASSERT_TRUE(stage(100 + id, 0, makeAsset(1.0f)));
    EXPECT_FALSE(stage(500, 0, makeAsset(1.0f)));
    EXPECT_EQ(p.collectSampleViews(), 512u);
}

// With the audio thread stopped no releasing publication frees up: a new module takes one over. Its
// slots stay silent until its own buffer is acknowledged, and the old module's buffer lives until
// the audio thread has moved past it.
TEST_F(Publications, NewModuleTakesOverAReleasingPublicationWhenNoneIsFree)
{
    auto old = makeAsset(1.0f);
    std::weak_ptr<const DecodedSampleAsset> weakOld = old;
    ASSERT_TRUE(stage(101, 0, std::move(old)));
    // Another 63 modules, which together with 101 fill the 64 publications.
    for (std::uint32_t id = 102; id <= 164; ++id)
        ASSERT_TRUE(stage(id, 0, makeAsset(1.0f)));
    p.collectSampleViews();
    p.rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, 0); // none of them is in the patch
    EXPECT_EQ(published(0), 2u) << "the empty buffer is published, not yet acknowledged";

    // The new buffer has to wait, since the empty generation 2 in slot 0 is unacknowledged. The
    // collect below therefore reports module 500 with silent slots, the service frees the old
    // buffer and publishes the new one, and the second collect sees 7.0.
    ASSERT_TRUE(stage(500, 0, makeAsset(7.0f)));
    EXPECT_EQ(publication(0).moduleId.load(), 500u);
    EXPECT_FALSE(publication(0).releaseRequested);
    EXPECT_FALSE(weakOld.expired());

    ASSERT_EQ(p.collectSampleViews(), 512u);
    EXPECT_EQ(p.sampleUpdates[0].moduleId, 500u);
    for (std::size_t slot = 0; slot < 8; ++slot)
        EXPECT_EQ(p.sampleUpdates[slot].view, SamplePlaybackView {}) << slot;
    EXPECT_FALSE(weakOld.expired()) << "acknowledged, not yet serviced";
    service();
    EXPECT_TRUE(weakOld.expired());
    p.collectSampleViews();
    EXPECT_EQ(p.sampleUpdates[0].view.channel0[0], 7.0f);
    // Numbering goes on across the change of owner: the old buffer was 1, the empty one 2, the new
    // one 3. Starting again at 1 would clash with numbers already acknowledged.
    EXPECT_EQ(p.sampleUpdates[0].view.generation, 3u);
}

TEST_F(Publications, InstalledPatchKeepsBufferOnlyForUnchangedReference)
{
    PatchSnapshot s = p.model.snapshot();
    ModulePlacement clip {};
    clip.id = 9;
    clip.type = ModuleType::clipCell;
    clip.row = 1;
    clip.xHp = 52;
    clip.samples[0].location = "/nowhere/a.wav";
    clip.samples[1].location = "/nowhere/b.wav";
    s.modules.push_back(clip);
    // Module 9 has to be in the patch before its buffers are staged, or the next rebuild would
    // release its publication.
    p.applyPatchSnapshot(s, GraphUpdateKind::edit, false);
    stage(9, 0, makeAsset(1.0f));
    stage(9, 1, makeAsset(2.0f));
    p.collectSampleViews();

    PatchSnapshot same = p.model.snapshot();
    // Slot 1 gets another location and must lose its buffer; slot 0 only gets another name, which
    // does not change what was decoded, and keeps it.
    same.modules.back().samples[1].location = "/nowhere/c.wav";
    same.modules.back().samples[0].name = "renamed";
    p.applyPatchSnapshot(same, GraphUpdateKind::edit, false);
    p.collectSampleViews();
    const SamplePlaybackUpdate* views = p.sampleUpdates.data();
    EXPECT_EQ(views[0].view.channel0[0], 1.0f);
    EXPECT_EQ(views[1].view, SamplePlaybackView {});

    PatchSnapshot cleared = p.model.snapshot();
    // Clearing the reference must drop the buffer even though the module itself stays in the
    // patch.
    cleared.modules.back().samples[0] = SampleAssetReference {};
    p.applyPatchSnapshot(cleared, GraphUpdateKind::fullReplacement, false);
    p.collectSampleViews();
    EXPECT_EQ(views[0].view, SamplePlaybackView {});
}

TEST(SamplePublicationStress, AudioThreadNeverSeesAFreedBuffer)
{
    std::atomic<bool> stop { false };
    std::atomic<int> freedOnAudioThread { 0 };
    std::atomic<int> badReads { 0 };
    // Starts as the id of no thread, so frees before the audio thread has stored its own id are
    // not counted against it.
    std::atomic<std::thread::id> audioThread {};
    // Declared after what the buffers' deleters use: the buffers it still holds die with it, first.
    MorvaProcessor p;

    // Freed buffers are poisoned first, so a read after the free shows.
    const auto makePoisoned = [&](float fill) {
        auto* asset = new DecodedSampleAsset();
        asset->buffer.setSize(2, 256);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(asset->buffer.getWritePointer(c), fill, 256);
        asset->sampleRate = 44100.0;
        return std::shared_ptr<const DecodedSampleAsset>(asset, [&](const DecodedSampleAsset* dead) {
            if (std::this_thread::get_id() == audioThread.load())
                ++freedOnAudioThread;
            // The asset was created non-const above, so writing to it through the cast is allowed.
            auto* writable = const_cast<DecodedSampleAsset*>(dead);
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill(writable->buffer.getWritePointer(c), std::nanf(""), 256);
            delete dead;
        });
    };

    std::thread audio([&] {
        audioThread.store(std::this_thread::get_id());
        while (!stop.load())
        {
            const std::size_t n = p.collectSampleViews();
            for (std::size_t i = 0; i < n; ++i)
            {
                const SamplePlaybackView& v = p.sampleUpdates[i].view;
                if (v.channel0 == nullptr)
                    continue;
                const float first = v.channel0[0];
                // In steps of 17 the reads go 0, 17 and so on to 255, the last of the 256 frames.
                // The negated comparison also catches a buffer poisoned as a whole, because NaN is
                // not equal even to itself.
                for (std::uint64_t f = 0; f < v.frames; f += 17)
                    if (!(v.channel0[f] == first && v.channel1[f] == first))
                        ++badReads;
            }
        }
    });

    for (int round = 0; round < 4000; ++round)
    {
        std::lock_guard lock(p.samplePublicationMutex);
        // Three modules and eight slots meet in all 24 pairs, and every eleventh round clears its
        // slot instead of filling it.
        const auto module = static_cast<std::uint32_t>(1 + round % 3);
        p.stageSampleAssetLocked(module, static_cast<std::uint8_t>(round % 8),
                                 round % 11 == 0 ? nullptr : makePoisoned(static_cast<float>(round)));
        p.serviceSampleAssetPublicationsLocked();
    }
    stop.store(true);
    // Joined before the last service and the checks, so nothing collects views any more.
    audio.join();
    {
        std::lock_guard lock(p.samplePublicationMutex);
        p.serviceSampleAssetPublicationsLocked();
    }
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(freedOnAudioThread.load(), 0);
}
