// Learned controllers on the audio thread: a controller message moves every module parameter and
// Rack Control bound to its channel and number, at the message's sample, through the same path as a
// knob turn's parameter command. A Rack Control moves the parameter it drives and tells the
// processor its new position; a knob driven by a Rack Control moves through that control.
#include "engine/RackEngine.h"
#include "engine/HostControlMapping.h"

namespace kelto::morva
{

std::uint8_t RackEngine::rackControlOf(std::uint32_t moduleId, std::uint8_t parameter) const noexcept
{
    for (std::size_t h = 0; h < hostControlCount; ++h)
        if (hostRecords_[h].binding.module == moduleId && hostRecords_[h].binding.parameter == parameter && moduleId != 0)
            return static_cast<std::uint8_t>(h);
    return noRackControl;
}

void RackEngine::setLearnedParameter(std::uint32_t moduleId, std::uint8_t parameter, float value) noexcept
{
    const std::uint32_t s = findModuleSlot(moduleId);
    if (s == noSlot)
        return;
    PatchCommand command {};
    command.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
    command.moduleId = moduleId;
    command.index = parameter;
    command.value = value;
    setParameterInSlot(s, command);
}

void RackEngine::moveLearnedRackControl(std::size_t rackControl, float position) noexcept
{
    midiLearn_.writeRackControl(rackControl, position);
    const HostControlBinding& b = hostRecords_[rackControl].binding;
    const std::uint32_t s = b.module != 0 ? findModuleSlot(b.module) : noSlot;
    if (s == noSlot || slots_[s].type != b.type)
        return;
    if (const ParameterSpec* spec = parameterSpec(b.type, b.parameter))
        setLearnedParameter(b.module, b.parameter, hostControlToRaw(*spec, position));
}

void RackEngine::applyLearnedController(const SeenController& seen) noexcept
{
    const MidiLearnTable& table = midiLearn_.table();
    const std::size_t count = std::min<std::size_t>(table.count, table.entries.size());
    bool applied = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const MidiLearnEntry& entry = table.entries[i];
        if (entry.binding.channel != seen.channel || entry.binding.controller != seen.controller)
            continue;
        if (entry.moduleId == 0)
        {
            if (entry.binding.target < hostControlCount)
                moveLearnedRackControl(entry.binding.target, static_cast<float>(seen.value) / 127.0f);
            continue;
        }
        const std::uint32_t s = findModuleSlot(entry.moduleId);
        const ParameterSpec* spec = parameterSpec(entry.type, entry.binding.target);
        if (s == noSlot || slots_[s].type != entry.type || spec == nullptr)
            continue;
        const float value = learnedParameterValue(*spec, entry.binding.scale, seen.value);
        if (const std::uint8_t rackControl = rackControlOf(entry.moduleId, entry.binding.target); rackControl != noRackControl)
        {
            moveLearnedRackControl(rackControl, rawToHostControl(*spec, value));
            continue;
        }
        setLearnedParameter(entry.moduleId, entry.binding.target, value);
        applied = true;
    }
    // The patch takes over what moved module parameters directly; Rack Controls carry their own.
    if (applied)
        midiLearn_.applied(seen.channel, seen.controller, seen.value);
}

} // namespace kelto::morva
