// The binding of one of the 64 host rack controls to a module parameter.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <cstdint>

namespace kelto::morva
{

struct HostControlBinding
{
    std::uint32_t module = 0;  // bound module id; 0 = unbound
    ModuleType type = ModuleType::midiCv;
    std::uint8_t parameter = 0; // parameter index
    bool reserved = false;      // the slot is claimed by a binding
    float value = 0.0f;         // the control's normalised position 0..1
    std::uint64_t generation = 0; // binding generation, compared with the host-control values block

    bool operator==(const HostControlBinding&) const = default;
};

} // namespace kelto::morva
