// Which module parameters may be scene values or macro targets. Reads constant tables only:
// callable on any thread, no allocation, no lock.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace kelto::morva
{

// Parameter ids that never qualify.
extern const std::array<std::string_view, 34> nonPerformanceParameterIds;
// Parameter ids that qualify (unless excluded first).
extern const std::array<std::string_view, 88> performanceParameterIds;

bool performanceParameter(ModuleType type, std::size_t index) noexcept;

} // namespace kelto::morva
