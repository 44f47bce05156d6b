// Builds patch snapshots for the planner tests by module type and catalog port id.
#pragma once

#include "plugin/patch/PatchSnapshot.h"
#include "support/Fnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kelto::morva::test
{

// Looks a port up by its catalog id within one direction, so an input and an output may share an
// id without being confused.
inline std::uint8_t portIndex(ModuleType type, std::string_view id, std::uint8_t direction)
{
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == direction && port.id == id)
            return port.index;
    // ADD_FAILURE marks the test failed but does not stop it, so a value must still be returned.
    ADD_FAILURE() << "no port " << id << " on " << moduleSpec(type).name;
    return 0xFF;
}

// Inverse of portIndex, used by describe. An index with no match gives "?" rather than a test
// failure.
inline std::string_view portId(ModuleType type, std::uint8_t index, std::uint8_t direction)
{
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == direction && port.index == index)
            return port.id;
    return "?";
}

struct RackBuilder
{
    PatchSnapshot patch;
    // Next free xHp in each row. Only add moves it, so the row passed there must be 0 to 7.
    std::int32_t cursor[8] {};

    // Appends a module at the end of its row (ids from nextModuleId), parameters at their defaults.
    std::uint32_t add(ModuleType type, std::int32_t row = 0)
    {
        ModulePlacement module;
        module.id = patch.nextModuleId++;
        module.type = type;
        module.row = row;
        module.xHp = cursor[row];
        // With widths 10 and 8 in an empty row, the modules land at 0 and 10 and the cursor ends
        // at 18.
        cursor[row] += moduleSpec(type).widthHp;
        const auto parameters = moduleSpec(type).parameters;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            module.parameters[i] = parameters[i].defaultValue;
        patch.modules.push_back(module);
        return module.id;
    }

    // The id must belong to a module already in the patch, as the lookup result is dereferenced at
    // once.
    ModulePlacement& module(std::uint32_t id) { return *patch.findModule(id); }

    // Add both modules first, because their types decide which catalog ports the ids are matched
    // against.
    void cable(std::uint32_t from, std::string_view output, std::uint32_t to, std::string_view input)
    {
        CablePlacement c;
        c.id = patch.nextCableId++;
        c.source = from;
        c.sourcePort = portIndex(module(from).type, output, portDirectionOutput);
        c.target = to;
        c.targetPort = portIndex(module(to).type, input, portDirectionInput);
        patch.cables.push_back(c);
    }
};

// "id.port>id.port" for a cable of the patch.
inline std::string describe(const PatchSnapshot& patch, const CablePlacement& cable)
{
    // A cable whose module is gone still prints its ids, for example "1.?>7.?" when both ends are
    // missing.
    const auto* source = patch.findModule(cable.source);
    const auto* target = patch.findModule(cable.target);
    std::string text;
    text.append(std::to_string(cable.source)).append(".");
    text.append(source != nullptr ? portId(source->type, cable.sourcePort, portDirectionOutput) : "?");
    text.append(">").append(std::to_string(cable.target)).append(".");
    text.append(target != nullptr ? portId(target->type, cable.targetPort, portDirectionInput) : "?");
    return text;
}

} // namespace kelto::morva::test
