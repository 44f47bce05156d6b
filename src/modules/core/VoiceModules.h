// The voice types of the default patch: MORVA VCO, CASCADE VCF, ORBIT LFO and CONTOUR. One voice per
// polyphony channel, running state in the slot's ChannelState records.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

// CASCADE VCF response fields, written from channel 0 every sample for the filter monitor.
struct CascadeVcfState
{
    float cutoff = 0.0f;    // Hz
    float resonance = 0.0f; // 1 / damping
    float drive = 0.0f;     // drive factor
    float sampleRate = 0.0f;
    std::uint8_t channels = 0;
    std::uint8_t valid = 0;
};
MORVA_MODULE_STATE(CascadeVcfState);

// CONTOUR's bent level per channel, kept with the level and curve it was computed from.
struct ContourState
{
    std::array<float, polyChannelCount> level {};
    std::array<float, polyChannelCount> shaped {};
    float curve = 0.0f;
};
MORVA_MODULE_STATE(ContourState);

void processMorvaVco(ModuleContext& context) noexcept;
void processCascadeVcf(ModuleContext& context) noexcept;
void processOrbitLfo(ModuleContext& context) noexcept;
void processContour(ModuleContext& context) noexcept;

} // namespace kelto::morva
