/*
 * Turns the channel rule stored with a port into the short text shown for it. channelText answers
 * an output from its rule; for an input without the mixed-down rule it asks inputSetsChannels,
 * which runs recordInputs over the type's outputs, so such an input is poly only because some
 * output follows it. Sets of inputs travel as 64-bit masks with one bit per port index, so an
 * index must stay below 64.
 */
#include "tools/modulereference/ChannelTexts.h"

#include <string_view>

namespace kelto::morva::reference
{
namespace
{

bool listed(std::string_view ids, std::string_view id)
{
    while (!ids.empty())
    {
        // At the last id find returns npos and substr takes the whole rest, so no space is needed
        // after it. Whole ids are compared: "signal" does not match "signalA".
        const auto end = ids.find(' ');
        if (ids.substr(0, end) == id)
            return true;
        ids = end == std::string_view::npos ? std::string_view {} : ids.substr(end + 1);
    }
    return false;
}

// The inputs of a type that pass a test, as a mask of port indices.
template <typename Test>
std::uint64_t inputMask(ModuleType type, Test test)
{
    std::uint64_t mask = 0;
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == portDirectionInput && test(port))
            mask |= std::uint64_t { 1 } << port.index;
    return mask;
}

} // namespace

std::uint64_t recordInputs(ModuleType type, const PortSpec& output)
{
    const PortChannels& channels = output.channels;
    if (channels.rule == ChannelRule::everyInput)
        return inputMask(type, [](const PortSpec&) { return true; });
    return inputMask(type, [&channels](const PortSpec& in) { return listed(channels.inputs, in.id); });
}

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
        return inputSetsChannels(type, port) ? "poly" : "mono";
    }

    switch (port.channels.rule)
    {
    case ChannelRule::everyInput:
    case ChannelRule::followsInputs:
    {
        const std::uint64_t followed = recordInputs(type, port);
        // The inputs that at least one output follows. An output that follows all of these is
        // plainly poly; otherwise its own inputs are named.
        const std::uint64_t all = inputMask(type, [type](const PortSpec& in) { return inputSetsChannels(type, in); });
        if (followed == all)
            return "poly";
        // The trailing space shows that no label has been added yet, so only later labels get a
        // comma before them.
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
        break;
    }
    return {};
}

} // namespace kelto::morva::reference
