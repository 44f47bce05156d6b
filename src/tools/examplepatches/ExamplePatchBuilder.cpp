/*
 * Assembles a PatchSnapshot step by step and hands out a copy at the end. add returns the module
 * id that the other calls take; set, connect and control turn catalog ids into the indices the
 * snapshot stores. Rack Controls are only noted until finish, which sizes the rack, binds them to
 * the knobs as they then stand and writes the guide. Call finish after the last change, since
 * later ones do not reach the snapshot it returned.
 */
#include "tools/examplepatches/ExamplePatchBuilder.h"

#include "engine/HostControlMapping.h"
#include "plugin/patch/RackGrid.h"
#include "workshop/assistance/PatchWiring.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kelto::morva::examples
{

namespace
{
constexpr std::int32_t rackMarginHp = 2;

// Being noreturn lets the searches by id end in a call to it without returning a value.
[[noreturn]] void unknown(ModuleType type, const char* what, std::string_view id)
{
    throw std::invalid_argument(std::string(moduleSpec(type).name) + " has no " + what + " \"" + std::string(id) + "\"");
}

const PortSpec& port(ModuleType type, std::uint8_t direction, std::string_view id)
{
    // Direction is part of the match, so an id shared by an input and an output finds the right
    // one.
    for (const PortSpec& p : moduleSpec(type).ports)
        if (p.direction == direction && p.id == id)
            return p;
    unknown(type, direction == portDirectionInput ? "input" : "output", id);
}
} // namespace

std::uint32_t PatchBuilder::add(ModuleType type, int row)
{
    std::int32_t column = 0;
    // The next free column is the furthest right edge in the row, not that of the module added
    // last: edges at 8 and 20 give 20, an empty row gives 0.
    for (const ModulePlacement& m : patch_.modules)
        if (m.row == row)
            column = std::max(column, m.xHp + static_cast<std::int32_t>(moduleSpec(m.type).widthHp));
    ModulePlacement m {};
    m.id = patch_.nextModuleId++;
    m.type = type;
    m.xHp = column;
    m.row = row;
    const ModuleSpec& spec = moduleSpec(type);
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        m.parameters[i] = spec.parameters[i].defaultValue;
    patch_.modules.push_back(std::move(m));
    return patch_.modules.back().id;
}

std::uint8_t PatchBuilder::parameterIndex(std::uint32_t id, std::string_view parameterId) const
{
    const auto parameters = moduleSpec(typeOf(id)).parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id == parameterId)
            return static_cast<std::uint8_t>(i);
    unknown(typeOf(id), "parameter", parameterId);
}

void PatchBuilder::set(std::uint32_t id, std::string_view parameterId, float value)
{
    const std::uint8_t index = parameterIndex(id, parameterId);
    const ParameterSpec& spec = *parameterSpec(typeOf(id), index);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(value >= spec.minimum && value <= spec.maximum))
        throw std::invalid_argument(std::string(moduleSpec(typeOf(id)).name) + " " + std::string(parameterId)
                                    + " outside its range");
    module(id).parameters[index] = value;
}

void PatchBuilder::set(std::uint32_t id, std::initializer_list<std::pair<std::string_view, float>> values)
{
    // An invalid entry throws out of the loop; the values before it stay set.
    for (const auto& [parameterId, value] : values)
        set(id, parameterId, value);
}

void PatchBuilder::connect(std::uint32_t from, std::string_view output, std::uint32_t to, std::string_view input)
{
    // Both ports are resolved before a cable id is taken, so a wrong port name leaves the patch
    // unchanged.
    const PortSpec& source = port(typeOf(from), portDirectionOutput, output);
    const PortSpec& target = port(typeOf(to), portDirectionInput, input);
    CablePlacement cable;
    cable.id = patch_.nextCableId++;
    cable.source = from;
    cable.sourcePort = source.index;
    cable.target = to;
    cable.targetPort = target.index;
    cable.colour = planning::cableColour(source.kind);
    patch_.cables.push_back(cable);
}

void PatchBuilder::control(std::uint32_t id, std::string_view parameterId, std::string_view name)
{
    const std::uint8_t index = parameterIndex(id, parameterId);
    if (controls_.size() == exampleControlLimit)
        throw std::invalid_argument("more than " + std::to_string(exampleControlLimit) + " Rack Controls");
    for (const NamedControl& c : controls_)
        if (c.module == id && c.parameter == index)
            throw std::invalid_argument(std::string(moduleSpec(typeOf(id)).name) + " " + std::string(parameterId)
                                        + " on two Rack Controls");
    // Keeps the parameter's index, not its value: a set after this call still counts, as
    // bindControls reads the knob at finish. The position in controls_ fixes the number, entry 0
    // being Rack Control 1.
    controls_.push_back({ id, index, std::string(name) });
}

ModuleType PatchBuilder::typeOf(std::uint32_t id) const
{
    return module(id).type;
}

void PatchBuilder::setSample(std::uint32_t id, std::uint8_t slot, SampleAssetReference reference)
{
    module(id).samples.at(slot) = std::move(reference);
}

PatchSnapshot PatchBuilder::finish(std::string_view title, std::string_view route, std::string_view tip)
{
    std::int32_t columns = rackMinColumns;
    std::int32_t rows = 1;
    for (const ModulePlacement& m : patch_.modules)
    {
        // A module at 100 HP that is 12 wide asks for 114 columns, margin included; rackMinColumns
        // still applies when it is larger.
        columns = std::max(columns, m.xHp + static_cast<std::int32_t>(moduleSpec(m.type).widthHp) + rackMarginHp);
        rows = std::max(rows, m.row + 1);
    }
    // The size is tested before anything is written to patch_. Rows count from 0, so a module in
    // row 2 needs three of them.
    if (columns > rackMaxColumns || rows > rackMaxRows)
        throw std::invalid_argument(std::string(title) + " does not fit the largest rack");
    patch_.columns = columns;
    patch_.rows = rows;
    bindControls();
    patch_.guide.title = title;
    patch_.guide.route = std::string(route) + controlsSentence();
    patch_.guide.tips[0] = tip;
    return patch_;
}

// Each control at its knob's position, and the knob where that position puts it: the rack holds a
// bound knob at the control's raw value, which can differ from the recipe's in the last bits.
void PatchBuilder::bindControls()
{
    for (std::size_t slot = 0; slot < controls_.size(); ++slot)
    {
        const NamedControl& c = controls_[slot];
        ModulePlacement& m = module(c.module);
        const ParameterSpec& spec = *parameterSpec(m.type, c.parameter);
        const float position = rawToHostControl(spec, m.parameters[c.parameter]);
        const float knob = hostControlToRaw(spec, position);
        // Converting back must give the identical position, or the knob and the control value
        // stored below would describe different settings. A tolerance would let just that
        // difference through.
        if (rawToHostControl(spec, knob) != position)
            throw std::invalid_argument(std::string(moduleSpec(m.type).name) + " " + std::string(spec.id)
                                        + " has no Rack Control position of its own");
        m.parameters[c.parameter] = knob;
        HostControlBinding& b = patch_.hostControls[slot];
        b.module = c.module;
        b.type = m.type;
        b.parameter = c.parameter;
        b.reserved = true;
        b.value = position;
    }
}

// " Rack Controls: 1 cutoff, 2 resonance." (empty without controls).
std::string PatchBuilder::controlsSentence() const
{
    std::string sentence;
    for (std::size_t slot = 0; slot < controls_.size(); ++slot)
        sentence += (slot == 0 ? " Rack Controls: " : ", ") + std::to_string(slot + 1) + " " + controls_[slot].name;
    return sentence.empty() ? sentence : sentence + ".";
}

ModulePlacement& PatchBuilder::module(std::uint32_t id)
{
    // Lookups by module id in this class end here or in the const overload, so a wrong id throws
    // instead of leaving the caller a null pointer.
    if (ModulePlacement* m = patch_.findModule(id))
        return *m;
    throw std::invalid_argument("no module " + std::to_string(id));
}

const ModulePlacement& PatchBuilder::module(std::uint32_t id) const
{
    if (const ModulePlacement* m = patch_.findModule(id))
        return *m;
    throw std::invalid_argument("no module " + std::to_string(id));
}

} // namespace kelto::morva::examples
