// Stand-ins for the plug-in state tree and the sample decoder, which live in their own units once
// they exist: the writer emits the root node only, the reader refuses every tree (so a state load
// never disturbs the rack), and decoding requests are recorded as missing files.
#include "plugin/MorvaProcessor.h"

namespace kelto::morva
{

juce::ValueTree MorvaProcessor::snapshotToValueTree(const PatchSnapshot&)
{
    juce::ValueTree tree("KELTO_REDIVAD_MORVA_PATCH");
    tree.setProperty("schema", 6, nullptr);
    return tree;
}

std::optional<PatchSnapshot> MorvaProcessor::valueTreeToSnapshot(const juce::ValueTree&)
{
    return std::nullopt;
}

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
