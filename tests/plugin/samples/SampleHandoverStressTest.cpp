// Two threads: an audio thread that takes over and reads published buffers every "block", and a
// message thread that keeps staging new ones. A buffer is poisoned when it is freed, so a buffer
// freed while the audio thread still reads it shows up as a torn read; no buffer may be freed on
// the audio thread, and none may leak.
#include "SampleFixtures.h"

#include <atomic>
#include <thread>

using namespace samples_test;

TEST(SampleHandover, BuffersAreFreedOnlyAfterTheAudioThreadMovedOnAndNeverOnIt)
{
    std::atomic<int> created { 0 }, freed { 0 }, freedOnAudio { 0 }, tornReads { 0 }, viewsRead { 0 };
    std::atomic<std::thread::id> audioId {};
    const auto make = [&](int k) {
        auto* raw = new DecodedSampleAsset();
        const int frames = 2 + k % 61;
        raw->buffer.setSize(1 + k % 2, frames);
        for (int c = 0; c < raw->buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(raw->buffer.getWritePointer(c), static_cast<float>(k), frames);
        raw->sampleRate = 48000.0;
        ++created;
        return std::shared_ptr<const DecodedSampleAsset>(raw, [&](const DecodedSampleAsset* a) {
            if (std::this_thread::get_id() == audioId.load())
                ++freedOnAudio;
            auto* writable = const_cast<DecodedSampleAsset*>(a);
            for (int c = 0; c < writable->buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill(writable->buffer.getWritePointer(c), -1.0f, writable->buffer.getNumSamples());
            delete a;
            ++freed;
        });
    };

    {
        MorvaProcessor p;
        std::atomic<bool> stop { false };
        std::thread audio([&] {
            audioId = std::this_thread::get_id();
            while (!stop.load())
            {
                const std::size_t n = p.collectSampleViews();
                for (std::size_t i = 0; i < n; ++i)
                {
                    const SamplePlaybackView& v = p.sampleUpdates[i].view;
                    if (v.channel0 == nullptr)
                        continue;
                    const float k = v.channel0[0];
                    bool ok = k >= 1.0f && v.frames == static_cast<std::uint64_t>(2 + static_cast<int>(k) % 61);
                    for (std::uint64_t f = 0; ok && f < v.frames; ++f)
                        ok = v.channel0[f] == k && v.channel1[f] == k;
                    if (!ok)
                        ++tornReads;
                    ++viewsRead;
                }
            }
        });
        while (audioId.load() == std::thread::id {})
            std::this_thread::yield();

        for (int k = 1; k <= 6000; ++k)
        {
            std::lock_guard lock(p.samplePublicationMutex);
            ASSERT_TRUE(p.stageSampleAssetLocked(7 + static_cast<std::uint32_t>(k % 3), static_cast<std::uint8_t>(k % 8), make(k)));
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
        EXPECT_EQ(freed.load(), created.load()) << "every withdrawn buffer was released by the publisher";
    }
    EXPECT_EQ(freedOnAudio.load(), 0);
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_EQ(freed.load(), created.load());
}
