// Waiting for the samples of a loaded example patch, for the tests and benchmarks that play the
// examples through the plug-in processor (they link its shared code).
#pragma once

#include "plugin/MorvaProcessor.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace kelto::morva::test
{

// Waits until the decode worker is idle (at most 20 s); whether every sample the patch names is then loaded.
inline bool samplesLoaded(MorvaProcessor& processor, const PatchSnapshot& patch)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (processor.decodePool.getNumJobs() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(processor.sampleRequestMutex);
    for (const ModulePlacement& module : patch.modules)
        for (std::uint8_t slot = 0; slot < moduleSampleSlots; ++slot)
        {
            if (module.samples[slot].location.empty())
                continue;
            const auto request = processor.sampleRequests.find({ module.id, slot });
            if (request == processor.sampleRequests.end() || request->second.state != SampleAssetState::ready)
                return false;
        }
    return true;
}

} // namespace kelto::morva::test
