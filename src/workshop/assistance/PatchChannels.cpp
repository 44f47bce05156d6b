/*
 * Finds upper bounds for channel counts by repeating passes over the patch until nothing grows.
 * The constructor starts the outputs of known modules at 1 and raises them through byRecord, which
 * reads cables through input(), which in turn reads the outputs found so far. Afterwards output()
 * is a lookup and input() a scan of the cables. The patch is held by reference, so it must outlive
 * this object and stay unchanged while it is queried.
 */
#include "workshop/assistance/PatchChannels.h"

#include "engine/catalog/ChannelRecords.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
constexpr int mostChannels = 16;

bool knownType(ModuleType type) noexcept
{
    return static_cast<std::size_t>(type) < moduleTypeCount;
}

// The VOICES knob rounded as the engine rounds it (halves away from zero) and held to its range.
int knobVoices(const ModulePlacement& module) noexcept
{
    const auto parameters = moduleSpec(module.type).parameters;
    for (std::size_t i = 0; i < parameters.size() && i < module.parameters.size(); ++i)
        if (parameters[i].id == "voices")
        {
            // NaN passes through the clamp because its comparisons are false, so it is caught here
            // before lround and counts as one voice.
            const float value = std::clamp(module.parameters[i], parameters[i].minimum, parameters[i].maximum);
            return std::isfinite(value) ? static_cast<int>(std::lround(value)) : 1;
        }
    return 1;
}
} // namespace

PatchChannels::PatchChannels(const PatchSnapshot& patch) : patch_(patch)
{
    for (const auto& module : patch.modules)
        if (knownType(module.type))
            outputs_[module.id].fill(1);
    // Counts only grow and stop at 16, so the passes end; a feedback loop needs more than one.
    for (bool grown = true; grown;)
    {
        grown = false;
        for (const auto& module : patch.modules)
        {
            if (!knownType(module.type))
                continue;
            for (const auto& port : moduleSpec(module.type).ports)
            {
                if (port.direction != portDirectionOutput)
                    continue;
                // A knob at 4 feeding a following module raises that module to 4 in the same pass
                // if the source is listed first, otherwise in the next.
                const int count = std::min(byRecord(module, port), mostChannels);
                std::uint8_t& known = outputs_[module.id][port.index];
                if (count > known)
                {
                    known = static_cast<std::uint8_t>(count);
                    grown = true;
                }
            }
        }
    }
}

int PatchChannels::output(std::uint32_t moduleId, std::uint8_t port) const noexcept
{
    // Modules of unknown type were given no entry, so they answer 1 too.
    const auto module = outputs_.find(moduleId);
    return module == outputs_.end() || port >= maxModuleOutputs ? 1 : module->second[port];
}

int PatchChannels::input(std::uint32_t moduleId, std::uint8_t port) const noexcept
{
    // Cables into one input do not add up: 4 channels and 2 channels make 4.
    int count = 1;
    for (const auto& cable : patch_.cables)
        if (cable.target == moduleId && cable.targetPort == port)
            count = std::max(count, output(cable.source, cable.sourcePort));
    return count;
}

int PatchChannels::byRecord(const ModulePlacement& module, const PortSpec& port) const noexcept
{
    switch (port.channels.rule)
    {
    case ChannelRule::fixedCount:
        return port.channels.count;
    case ChannelRule::voicesKnob:
        return knobVoices(module);
    case ChannelRule::everyInput:
    case ChannelRule::followsInputs:
    case ChannelRule::asWritten:
    case ChannelRule::busCopy:
    {
        int count = 1;
        // Bit k stands for input k: a mask of binary 101 looks at inputs 0 and 2, and an empty
        // mask leaves the count at 1.
        const std::uint64_t followed = recordInputs(module.type, port);
        for (std::uint8_t k = 0; k < maxModuleInputs; ++k)
            if ((followed >> k & 1u) != 0)
                count = std::max(count, input(module.id, k));
        return count;
    }
    case ChannelRule::mono:
    case ChannelRule::mixedDown:
    case ChannelRule::firstChannel:
    case ChannelRule::displayed:
        break;
    }
    return 1;
}

} // namespace kelto::morva
