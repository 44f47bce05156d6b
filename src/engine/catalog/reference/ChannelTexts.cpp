/*
 * Turns a port's channel record into a short text. An input is described by what happens to its
 * channels, an output by where its channel count comes from. The inputs an output follows are
 * compared, as bit masks, with those that set the channels of some output.
 */
#include "engine/catalog/reference/ChannelTexts.h"

#include <cstdint>

namespace kelto::morva::reference
{
namespace
{

// The inputs of a type that pass a test, as a mask of port indices.
template <typename Test>
std::uint64_t inputMask(ModuleType type, Test test)
{
    // Bit n stands for port index n, so indices must stay below 64; a larger shift is undefined.
    std::uint64_t mask = 0;
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == portDirectionInput && test(port))
            mask |= std::uint64_t { 1 } << port.index;
    return mask;
}

} // namespace

bool inputSetsChannels(ModuleType type, const PortSpec& input)
{
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == portDirectionOutput && (recordInputs(type, port) >> input.index & 1u) != 0)
            return true;
    return false;
}

std::string channelText(ModuleType type, const PortSpec& port)
{
    if (port.direction == portDirectionInput)
    {
        if (port.channels.rule == ChannelRule::mixedDown)
            return "poly (mixed down)";
        if (port.channels.rule == ChannelRule::firstChannel)
            return "first channel";
        if (port.channels.rule == ChannelRule::displayed)
            return "poly (displayed)";
        return inputSetsChannels(type, port) ? "poly" : "mono";
    }

    switch (port.channels.rule)
    {
    case ChannelRule::everyInput:
    case ChannelRule::followsInputs:
    {
        const std::uint64_t followed = recordInputs(type, port);
        const std::uint64_t all = inputMask(type, [type](const PortSpec& in) { return inputSetsChannels(type, in); });
        // Also true when the followed input is the only one that sets channels, so no list is
        // needed.
        if (followed == all)
            return "poly";
        // The trailing space marks a list still empty: the first label follows it directly, later
        // ones after a comma, so no label may end in a space.
        std::string text = "poly (from ";
        for (const auto& in : moduleSpec(type).ports)
            if (in.direction == portDirectionInput && (followed >> in.index & 1u) != 0)
                text.append(text.back() == ' ' ? "" : ", ").append(in.label);
        return text + ")";
    }
    case ChannelRule::mono:
        return "mono";
    case ChannelRule::fixedCount:
        return std::to_string(port.channels.count) + " channels";
    case ChannelRule::voicesKnob:
        return "VOICES knob";
    case ChannelRule::asWritten:
        return "as written";
    case ChannelRule::busCopy:
        return "copy of its bus";
    case ChannelRule::mixedDown:
    case ChannelRule::firstChannel:
    case ChannelRule::displayed:
        break;
    }
    // Rules meant for inputs give an output an empty text.
    return {};
}

} // namespace kelto::morva::reference
