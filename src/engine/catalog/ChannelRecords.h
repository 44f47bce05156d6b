// Reading the channel records of the catalog's ports: which inputs an output's record follows.
// Any thread; no allocation, no lock.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <cstdint>

namespace kelto::morva
{

// The inputs whose channels an output's record names (all inputs for ChannelRule::everyInput), as
// a mask: bit k is the input with port index k.
std::uint64_t recordInputs(ModuleType type, const PortSpec& output) noexcept;

} // namespace kelto::morva
