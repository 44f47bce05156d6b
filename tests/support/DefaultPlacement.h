// A module for test patches: placed at a rack position with every knob at its catalogue default.
#pragma once

#include "engine/catalog/ModuleCatalog.h"
#include "plugin/patch/PatchSnapshot.h"

#include <cstdint>

namespace test_support
{

inline kelto::morva::ModulePlacement defaultPlacement(std::uint32_t id, kelto::morva::ModuleType type, int xHp, int row = 0)
{
    kelto::morva::ModulePlacement m;
    m.id = id;
    m.type = type;
    m.xHp = xHp;
    m.row = row;
    const auto& spec = kelto::morva::moduleSpec(type);
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        m.parameters[i] = spec.parameters[i].defaultValue;
    return m;
}

} // namespace test_support
