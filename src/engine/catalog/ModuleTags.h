// Search words of each module type, for the module library: lower case, separated by single spaces.
// Constant data; callable from any thread.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <string_view>

namespace kelto::morva
{

// The tags of a type; numbers from moduleTypeCount on give those of type 0.
std::string_view moduleTags(ModuleType type) noexcept;

} // namespace kelto::morva
