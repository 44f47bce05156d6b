// A host rendering offline hears a restored patch's samples from its first block: the block waits
// for the decodes the state scheduled, ends its wait when a load is refused, and a real-time block
// never waits.
#include "OfflineBellRender.h"
#include "SampleFixtures.h"

#include <atomic>

using namespace samples_test;

namespace
{
using OfflineRender = ProcessorFixture;
constexpr int renderBlock = 512;

juce::WaitableEvent* decodeStarted = nullptr;
juce::WaitableEvent* decodeProceeds = nullptr;
void holdDecode(std::uint32_t, std::uint8_t)
{
    decodeStarted->signal();
    decodeProceeds->wait(10000);
}

std::unique_ptr<MorvaProcessor> restoredProcessor(const juce::MemoryBlock& state, bool offline)
{
    auto q = std::make_unique<MorvaProcessor>();
    q->setNonRealtime(offline);
    q->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    q->prepareToPlay(48000.0, renderBlock);
    return q;
}
} // namespace

TEST_F(OfflineRender, FirstBlockPlaysTheRestoredSampleOrEndsWhenItsLoadIsRefused)
{
    const juce::File damaged = folder.file("damaged.wav");
    ASSERT_TRUE(writeSample(damaged, 1, 48000.0, 4800));
    truncateFile(damaged, 30);
    {
        std::lock_guard lock(p.model.mutex);
        p.model.current.findModule(clipId)->samples[0].location = damaged.getFullPathName().toStdString();
        p.model.bumpRevision();
    }
    juce::MemoryBlock refusedState;
    p.getStateInformation(refusedState);

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        bool sounds; // the sample plays; else the block went on once the load was refused
    };
    const Case cases[] = { { "bell example", bellSamplerState(), true }, { "damaged file", refusedState, false } };
    for (const Case& c : cases)
    {
        ASSERT_GT(c.state.getSize(), 0u) << c.name;
        const auto q = restoredProcessor(c.state, true);
        const float peak = firstBlockPeakWithNote(*q, renderBlock);
        ASSERT_TRUE(std::isfinite(peak)) << c.name;
        if (c.sounds)
        {
            EXPECT_GT(peak, 1.0e-3f) << c.name;
        }
        std::lock_guard lock(q->sampleRequestMutex);
        const auto request = q->sampleRequests.begin();
        ASSERT_NE(request, q->sampleRequests.end()) << c.name;
        EXPECT_EQ(request->second.state, c.sounds ? SampleAssetState::ready : SampleAssetState::loadFailed) << c.name;
    }
}

TEST_F(OfflineRender, RealTimeBlockNeverWaitsForADecode)
{
    juce::WaitableEvent started, proceeds;
    decodeStarted = &started;
    decodeProceeds = &proceeds;
    SampleDecodeJob::decodeStartedHook.store(&holdDecode);
    const auto q = restoredProcessor(bellSamplerState(), false);
    ASSERT_TRUE(started.wait(10000));

    // The decode is held: a block that waited for it would never return.
    EXPECT_EQ(firstBlockPeakWithNote(*q, renderBlock), 0.0f);
    {
        std::lock_guard lock(q->sampleRequestMutex);
        ASSERT_EQ(q->sampleRequests.size(), 1u);
        EXPECT_EQ(q->sampleRequests.begin()->second.state, SampleAssetState::loading);
    }
    proceeds.signal();
    SampleDecodeJob::decodeStartedHook.store(nullptr);
}
