// The patch the rack-control tests start from: the processor's patch with only a VCO and a VCF,
// no cables and no rack controls.
#pragma once

#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"

#include <cstdint>

namespace host_control_test
{
inline constexpr std::uint32_t vcoId = 1, vcfId = 2;

inline kelto::morva::PatchSnapshot vcoVcfPatch(const kelto::morva::MorvaProcessor& processor)
{
    using kelto::morva::ModuleType;
    kelto::morva::PatchSnapshot patch = processor.patchSnapshot();
    patch.modules = { test_support::defaultPlacement(vcoId, ModuleType::vco, 0),
                      test_support::defaultPlacement(vcfId, ModuleType::vcf, 12) };
    patch.cables.clear();
    patch.hostControls = {};
    patch.nextModuleId = 3;
    return patch;
}
} // namespace host_control_test
