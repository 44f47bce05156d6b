// HARMONY GRID: four pitch inputs quantized to a twelve-switch scale over a root, rounding nearest,
// down or up, with hysteresis, glide, a change gate per channel and a four-channel chord output.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

struct HarmonyGridState
{
    std::array<float, 4> current {};            // output after glide, volts
    std::array<float, 4> target {};             // quantized pitch, volts
    std::array<std::int32_t, 4> held { -1, -1, -1, -1 }; // quantized note; -1 = none yet
    std::array<std::uint32_t, 4> changeCountdown {};
    float previousSample = 0.0f;
};
MORVA_MODULE_STATE(HarmonyGridState);

void processHarmonyGrid(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
