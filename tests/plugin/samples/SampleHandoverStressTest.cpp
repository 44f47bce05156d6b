// Two threads: an audio thread that takes over and reads published buffers every "block", and a
// message thread that keeps staging new ones. A buffer is poisoned when it is freed, so a buffer
// freed while the audio thread still reads it shows up as a torn read; no buffer may be freed on
// the audio thread, and none may leak.
#include "SampleFixtures.h"

#include <atomic>
#include <thread>

using namespace samples_test;

namespace
{
// Buffers numbered k (every frame holds k) that count their frees, note a free on the audio
// thread and are poisoned when freed.
struct PoisonedBuffers
{
    std::atomic<int> created { 0 }, freed { 0 }, freedOnAudio { 0 };
    std::atomic<std::thread::id> audioId {};

    std::shared_ptr<const DecodedSampleAsset> make(int k)
    {
        auto* raw = new DecodedSampleAsset();
        const int frames = 2 + k % 61;
        raw->buffer.setSize(1 + k % 2, frames);
        for (int c = 0; c < raw->buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(raw->buffer.getWritePointer(c), static_cast<float>(k), frames);
        raw->sampleRate = 48000.0;
        ++created;
        return std::shared_ptr<const DecodedSampleAsset>(raw, [this](const DecodedSampleAsset* a) {
            if (std::this_thread::get_id() == audioId.load())
                ++freedOnAudio;
            auto* writable = const_cast<DecodedSampleAsset*>(a);
            for (int c = 0; c < writable->buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill(writable->buffer.getWritePointer(c), -1.0f, writable->buffer.getNumSamples());
            delete a;
            ++freed;
        });
    }
};

// Reads every view the block's take-over gave, counting those with a buffer into `read` and the
// torn ones into `torn`.
void readViews(MorvaProcessor& p, std::size_t count, std::atomic<int>& read, std::atomic<int>& torn)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const SamplePlaybackView& v = p.sampleUpdates[i].view;
        if (v.channel0 == nullptr)
            continue;
        const float k = v.channel0[0];
        bool ok = k >= 1.0f && v.frames == static_cast<std::uint64_t>(2 + static_cast<int>(k) % 61);
        for (std::uint64_t f = 0; ok && f < v.frames; ++f)
            ok = v.channel0[f] == k && v.channel1[f] == k;
        if (!ok)
            ++torn;
        ++read;
    }
}
} // namespace

TEST(SampleHandover, BuffersAreFreedOnlyAfterTheAudioThreadMovedOnAndNeverOnIt)
{
    PoisonedBuffers buffers;
    std::atomic<int> tornReads { 0 }, viewsRead { 0 };
    {
        MorvaProcessor p;
        std::atomic<bool> stop { false };
        std::thread audio([&] {
            buffers.audioId = std::this_thread::get_id();
            while (!stop.load())
            {
                readViews(p, p.collectSampleViews(), viewsRead, tornReads);
            }
        });
        while (buffers.audioId.load() == std::thread::id {})
            std::this_thread::yield();

        for (int k = 1; k <= 6000; ++k)
        {
            std::lock_guard lock(p.samplePublicationMutex);
            ASSERT_TRUE(p.stageSampleAssetLocked(7 + static_cast<std::uint32_t>(k % 3), static_cast<std::uint8_t>(k % 8),
                                                 buffers.make(k)));
            if (k % 5 == 0)
                p.serviceSampleAssetPublicationsLocked();
        }
        // On a loaded machine the audio thread may not have run yet: it reads a published view first.
        for (int wait = 0; wait < 10000 && viewsRead.load() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Let the audio thread catch up, then withdraw everything.
        for (int round = 0; round < 200; ++round)
        {
            {
                std::lock_guard lock(p.samplePublicationMutex);
                for (std::uint32_t id = 7; id < 10; ++id)
                    for (std::uint8_t slot = 0; slot < 8; ++slot)
                        p.stageSampleAssetLocked(id, slot, nullptr);
                p.serviceSampleAssetPublicationsLocked();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        stop = true;
        audio.join();
        EXPECT_GT(viewsRead.load(), 0);
        {
            std::lock_guard lock(p.samplePublicationMutex);
            p.serviceSampleAssetPublicationsLocked();
        }
        EXPECT_EQ(buffers.freed.load(), buffers.created.load()) << "every withdrawn buffer was released by the publisher";
    }
    EXPECT_EQ(buffers.freedOnAudio.load(), 0);
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_EQ(buffers.freed.load(), buffers.created.load());
}

// With no quiet time at all, the publisher releases replaced buffers without an acknowledgement
// whenever no block runs. The audio thread counts its blocks in and out as the block callback
// does: a buffer is still never freed while a block reads it, nor on the audio thread.
TEST(SampleHandover, ReleasesWithoutAcknowledgementNeverFreeABufferABlockReads)
{
    PoisonedBuffers buffers;
    std::atomic<int> tornReads { 0 }, viewsRead { 0 };
    MorvaProcessor::quietMsBeforeUnacknowledgedRelease.store(0);
    {
        MorvaProcessor p;
        std::atomic<bool> stop { false };
        std::thread audio([&] {
            buffers.audioId = std::this_thread::get_id();
            while (!stop.load())
            {
                p.audioBlockGate.fetch_add(1, std::memory_order_seq_cst);
                readViews(p, p.collectSampleViews(), viewsRead, tornReads);
                p.audioBlockGate.fetch_add(1, std::memory_order_release);
            }
        });
        for (int k = 1; k <= 3000 || viewsRead.load() < 100; ++k)
        {
            {
                std::lock_guard lock(p.samplePublicationMutex);
                ASSERT_TRUE(p.stageSampleAssetLocked(7, static_cast<std::uint8_t>(k % 8), buffers.make(k)));
            }
            p.releaseReplacedSamples();
        }
        stop = true;
        audio.join();
    }
    MorvaProcessor::quietMsBeforeUnacknowledgedRelease.store(100);
    EXPECT_EQ(buffers.freedOnAudio.load(), 0);
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_EQ(buffers.freed.load(), buffers.created.load());
}
