// Mapping between a module parameter's raw value and a host control's normalised 0..1 value.
// Pure functions; any thread.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

namespace kelto::morva
{

// Normalised host value to raw parameter value, clamped to the parameter's range.
float hostControlToRaw(const ParameterSpec& spec, float value) noexcept;

// Raw parameter value to normalised host value 0..1; non-finite raw reads as the default.
float rawToHostControl(const ParameterSpec& spec, float raw) noexcept;

} // namespace kelto::morva
