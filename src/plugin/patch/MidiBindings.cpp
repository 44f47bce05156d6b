/*
 * Keeps MIDI learn bindings in separate lists, one on the patch for the Rack Controls and one on
 * each module, and treats them as one set under a shared limit. Lookups, binding and forgetting
 * first pick the list through bindingsOf and then match the index within it. Repair and the fill
 * of the engine table walk the Rack Controls first and then the modules in patch order, so that
 * order decides which bindings stay when room runs out.
 */
#include "plugin/patch/MidiBindings.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
// The scale is compared as a number because a stored value may lie outside the enum; stepped has
// to remain its last entry for this test to hold.
bool validBinding(const MidiLearnBinding& b)
{
    return b.channel < midiChannelCount && learnableController(b.controller)
        && static_cast<std::uint8_t>(b.scale) <= static_cast<std::uint8_t>(MidiLearnScale::stepped);
}

// The list that holds the target's binding, or null when the target does not exist.
template <typename Patch>
auto bindingsOf(Patch& patch, MidiLearnTarget target) -> decltype(&patch.rackControlMidiBindings)
{
    // Module 0 stands for the Rack Controls, so a real module must not use id 0;
    // PatchModel::normalise drops one that does.
    if (target.module == 0)
        return target.index < patchHostControlCount ? &patch.rackControlMidiBindings : nullptr;
    auto* m = patch.findModule(target.module);
    if (m == nullptr || parameterSpec(m->type, target.index) == nullptr)
        return nullptr;
    // The return type follows the constness of the patch, so one template serves both the lookups
    // and the edits.
    return &m->midiBindings;
}

// Compares the index alone; the module is already settled by the list being searched.
auto byTarget(std::uint8_t index)
{
    return [index](const MidiLearnBinding& b) { return b.target == index; };
}

// Keeps the valid bindings of a list whose targets pass, one per target, while room remains.
void keepValid(std::vector<MidiLearnBinding>& bindings, std::size_t targetCount, std::size_t& room)
{
    // The first valid binding for a target wins and the order is kept. Room is shared between
    // calls and falls only for a binding that is kept: with room 1 and two valid bindings, the
    // second is dropped.
    std::vector<MidiLearnBinding> kept;
    for (const MidiLearnBinding& b : bindings)
        if (room > 0 && validBinding(b) && b.target < targetCount
            && std::none_of(kept.begin(), kept.end(), byTarget(b.target)))
        {
            kept.push_back(b);
            --room;
        }
    bindings = std::move(kept);
}
} // namespace

std::size_t midiBindingCount(const PatchSnapshot& patch)
{
    std::size_t count = patch.rackControlMidiBindings.size();
    for (const ModulePlacement& m : patch.modules)
        count += m.midiBindings.size();
    return count;
}

const MidiLearnBinding* findMidiBinding(const PatchSnapshot& patch, MidiLearnTarget target)
{
    const std::vector<MidiLearnBinding>* list = bindingsOf(patch, target);
    if (list == nullptr)
        return nullptr;
    const auto found = std::find_if(list->begin(), list->end(), byTarget(target.index));
    // Points into the patch's own list, so the pointer must not be used after that list changes.
    return found != list->end() ? &*found : nullptr;
}

std::vector<ListedMidiBinding> listMidiBindings(const PatchSnapshot& patch)
{
    std::vector<ListedMidiBinding> listed;
    for (const MidiLearnBinding& b : patch.rackControlMidiBindings)
        listed.push_back({ MidiLearnTarget { 0, b.target }, b });
    for (const ModulePlacement& m : patch.modules)
        for (const MidiLearnBinding& b : m.midiBindings)
            listed.push_back({ MidiLearnTarget { m.id, b.target }, b });
    return listed;
}

MidiLearnOutcome bindMidiController(PatchSnapshot& patch, MidiLearnTarget target, std::uint8_t channel,
                                    std::uint8_t controller, MidiLearnScale scale)
{
    const MidiLearnBinding binding { channel, controller, target.index, scale };
    if (!validBinding(binding))
        return MidiLearnOutcome::notLearnable;
    auto* list = bindingsOf(patch, target);
    if (list == nullptr)
        return MidiLearnOutcome::noTarget;
    // An existing binding is replaced in place before the limit is looked at, so a target can
    // still be rebound when the patch is full. Only a new binding has to find room.
    const auto existing = std::find_if(list->begin(), list->end(), byTarget(target.index));
    if (existing != list->end())
        *existing = binding;
    else if (midiBindingCount(patch) >= midiLearnBindingLimit)
        return MidiLearnOutcome::limitReached;
    else
        list->push_back(binding);
    return MidiLearnOutcome::bound;
}

bool forgetMidiBinding(PatchSnapshot& patch, MidiLearnTarget target)
{
    auto* list = bindingsOf(patch, target);
    // Removes every entry for the target, so repeats in a list that has not been normalised go
    // too.
    return list != nullptr && std::erase_if(*list, byTarget(target.index)) != 0;
}

void normaliseMidiBindings(PatchSnapshot& patch)
{
    // One allowance covers all lists. With 3 Rack Control bindings kept, the modules share what
    // remains of the limit.
    std::size_t room = midiLearnBindingLimit;
    keepValid(patch.rackControlMidiBindings, patchHostControlCount, room);
    for (ModulePlacement& m : patch.modules)
        keepValid(m.midiBindings, moduleSpec(m.type).parameters.size(), room);
}

void fillMidiLearnTable(const PatchSnapshot& patch, MidiLearnTable& table)
{
    // Only the count is reset; entries at or past it may still hold data from an earlier fill and
    // must not be read.
    table.count = 0;
    const auto add = [&](std::uint32_t module, ModuleType type, const MidiLearnBinding& b) {
        if (table.count < table.entries.size())
            table.entries[table.count++] = MidiLearnEntry { module, type, b };
    };
    // Module 0 marks these entries as Rack Controls. The type passed here names no module of the
    // patch.
    for (const MidiLearnBinding& b : patch.rackControlMidiBindings)
        add(0, ModuleType::midiCv, b);
    for (const ModulePlacement& m : patch.modules)
        for (const MidiLearnBinding& b : m.midiBindings)
            add(m.id, m.type, b);
}

} // namespace kelto::morva
