/*
 * Turns a profile's port id into a catalog port index by linear search, checking the type first so
 * that moduleSpec gets a known one.
 */
#include "workshop/assistance/ModulePatchProfiles.h"

namespace kelto::morva
{

std::uint32_t resolveProfilePort(ModuleType type, std::string_view id, std::uint8_t direction) noexcept
{
    if (id.empty() || static_cast<std::size_t>(type) >= moduleTypeCount)
        return noProfilePort;
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == direction && port.id == id)
            return port.index;
    return noProfilePort;
}

} // namespace kelto::morva
