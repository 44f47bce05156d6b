// What each module type does and how it is typically patched, in a musician's words: one or two
// sentences per type, for the module reference.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <string_view>

namespace kelto::morva::reference
{

std::string_view moduleNotes(ModuleType type) noexcept;

} // namespace kelto::morva::reference
