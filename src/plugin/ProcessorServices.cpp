// Stand-in for the sample decoder, which lives in its own unit once it exists: decoding requests
// are recorded as missing files. (The plug-in state tree is in PluginStateTree.cpp.)
#include "plugin/MorvaProcessor.h"

namespace kelto::morva
{

void MorvaProcessor::scheduleSampleDecode(std::uint32_t moduleId, std::uint8_t slot, const juce::File&, bool)
{
    if (slot >= sampleSlotCount)
        return;
    std::lock_guard lock(sampleRequestMutex);
    SampleRequest& request = sampleRequests[{ moduleId, slot }];
    request.generation = ++sampleRequestCounter;
    request.state = SampleAssetState::missing;
    request.message = "Sample file is missing or unavailable.";
}

} // namespace kelto::morva
