// Learned controllers on the audio thread: a controller message moves every module parameter bound
// to its channel and number, at the message's sample, through the same path as a knob turn's
// parameter command. Rack Control bindings are the processor's (it writes the control's value).
#include "engine/RackEngine.h"

namespace kelto::morva
{

void RackEngine::applyLearnedController(const SeenController& seen) noexcept
{
    const MidiLearnTable& table = midiLearn_.table();
    const std::size_t count = std::min<std::size_t>(table.count, table.entries.size());
    bool applied = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const MidiLearnEntry& entry = table.entries[i];
        if (entry.moduleId == 0 || entry.binding.channel != seen.channel || entry.binding.controller != seen.controller)
            continue;
        const std::uint32_t s = findModuleSlot(entry.moduleId);
        const ParameterSpec* spec = parameterSpec(entry.type, entry.binding.target);
        if (s == noSlot || slots_[s].type != entry.type || spec == nullptr)
            continue;
        PatchCommand command {};
        command.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
        command.moduleId = entry.moduleId;
        command.index = entry.binding.target;
        command.value = learnedParameterValue(*spec, entry.binding.scale, seen.value);
        setParameterInSlot(s, command);
        applied = true;
    }
    if (applied)
        midiLearn_.applied(seen.channel, seen.controller, seen.value);
}

} // namespace kelto::morva
