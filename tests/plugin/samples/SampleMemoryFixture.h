// A processor fixture for the sample memory tests: the fixture's own store and budget, more sampler
// modules, a host audio thread, and waiting for a request's outcome.
#pragma once

#include "SampleFixtures.h"
#include "plugin/SharedSampleStore.h"

#include <atomic>
#include <optional>
#include <thread>

namespace samples_test
{

inline constexpr std::uint32_t secondHitId = 104;
inline constexpr std::uint64_t mebibyte = 1ull << 20;

// The host's audio thread: a block of 64 frames about every millisecond until it stops.
class AudioThread
{
public:
    explicit AudioThread(MorvaProcessor& processor)
        : thread([this, &processor] {
              juce::AudioBuffer<float> block(2, 64);
              juce::MidiBuffer midi;
              while (running.load())
              {
                  processor.processBlock(block, midi);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~AudioThread() { stop(); }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> running { true };
    std::thread thread;
};

struct Memory : ProcessorFixture
{
    void TearDown() override
    {
        MorvaProcessor::quietMsBeforeUnacknowledgedRelease.store(100);
        ProcessorFixture::TearDown();
    }

    static void addModule(MorvaProcessor& q, std::uint32_t id, ModuleType type)
    {
        PatchSnapshot s = q.model.snapshot();
        ModulePlacement m {};
        m.id = id;
        m.type = type;
        m.xHp = 100;
        const ModuleSpec& spec = moduleSpec(type);
        for (std::size_t i = 0; i < spec.parameters.size(); ++i)
            m.parameters[i] = spec.parameters[i].defaultValue;
        s.modules.push_back(m);
        q.applyPatchSnapshot(std::move(s), GraphUpdateKind::edit, false);
    }
    // Blocks on the audio side and the editor's service, as the host and the timer run them.
    void runBlocksAndService(int rounds)
    {
        juce::AudioBuffer<float> block(2, 64);
        juce::MidiBuffer midi;
        for (int i = 0; i < rounds; ++i)
        {
            p.processBlock(block, midi);
            std::lock_guard lock(p.samplePublicationMutex);
            p.serviceSampleAssetPublicationsLocked();
        }
    }
    static SampleAssetState state(MorvaProcessor& q, std::uint32_t id, std::uint8_t slot)
    {
        std::lock_guard lock(q.sampleRequestMutex);
        const auto entry = q.sampleRequests.find({ id, slot });
        return entry != q.sampleRequests.end() ? entry->second.state : SampleAssetState::none;
    }
    SampleAssetState state(std::uint32_t id, std::uint8_t slot) { return state(p, id, slot); }
    // The request's state once it no longer loads (within 20 s).
    static SampleAssetState outcome(MorvaProcessor& q, std::uint32_t id, std::uint8_t slot)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (state(q, id, slot) == SampleAssetState::loading && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return state(q, id, slot);
    }
    std::string message(std::uint32_t id, std::uint8_t slot)
    {
        const auto r = request(id, slot);
        return r ? r->message : std::string();
    }
    // A saved reference to the file, with its content's identity.
    static SampleAssetReference reference(const juce::File& f)
    {
        SampleAssetReference r;
        r.location = f.getFullPathName().toStdString();
        r.hash = fileHash(f);
        r.name = f.getFileNameWithoutExtension().toStdString();
        return r;
    }
    // The store's count falls to `bytes` within 5 s.
    bool countFallsTo(std::uint64_t bytes)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (store.bytesInUse() != bytes && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return store.bytesInUse() == bytes;
    }
};

// A stereo 16-bit file of `frames` frames whose content differs with `level`.
inline bool writeLevel(const juce::File& f, int frames, float level)
{
    return writeSample(f, 2, 48000.0, frames, 16, [level](int c, int) { return c == 0 ? level : -level; });
}

} // namespace samples_test
