// One queued sample decode on the processor's decode worker: checks that its request is still
// current, decodes and verifies the file, and commits the result or records the failure. A job
// whose load epoch or request generation is stale ends without any effect.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace kelto::morva
{

class MorvaProcessor;

class SampleDecodeJob final : public juce::ThreadPoolJob
{
public:
    SampleDecodeJob(MorvaProcessor& processor, std::uint32_t moduleId, std::uint8_t slot, juce::File file,
                    std::uint64_t loadEpoch, std::uint64_t requestGeneration, std::string expectedHash);
    ~SampleDecodeJob() override;

    // Decode worker thread; always reports the job finished, so the pool deletes it.
    JobStatus runJob() override;

    // Test seam: called on the worker once a current job starts decoding (null in normal use).
    static inline std::atomic<void (*)(std::uint32_t moduleId, std::uint8_t slot)> decodeStartedHook { nullptr };

private:
    MorvaProcessor* processor;
    std::uint32_t moduleId;
    std::uint8_t slot;
    juce::File file;
    std::uint64_t loadEpoch;
    std::uint64_t requestGeneration;
    std::string expectedHash;
};

} // namespace kelto::morva
