/*
 * Turns an output's channel record into a bit mask by walking the module's ports; input indexes
 * must stay below 64 for the shift to be defined.
 */
#include "engine/catalog/ChannelRecords.h"

#include <string_view>

namespace kelto::morva
{
namespace
{

// Matches whole space-separated words: "in1" is not found in "in10 in2", and an empty list matches
// nothing.
bool listed(std::string_view ids, std::string_view id) noexcept
{
    while (!ids.empty())
    {
        const auto end = ids.find(' ');
        if (ids.substr(0, end) == id)
            return true;
        ids = end == std::string_view::npos ? std::string_view {} : ids.substr(end + 1);
    }
    return false;
}

} // namespace

std::uint64_t recordInputs(ModuleType type, const PortSpec& output) noexcept
{
    const PortChannels& channels = output.channels;
    std::uint64_t mask = 0;
    for (const auto& in : moduleSpec(type).ports)
        if (in.direction == portDirectionInput
            && (channels.rule == ChannelRule::everyInput || listed(channels.inputs, in.id)))
            mask |= std::uint64_t { 1 } << in.index;
    return mask;
}

} // namespace kelto::morva
