// The wave-shaping effects, sample by sample with unsmoothed parameters: FOLD CHAMBER (reflective
// triangle fold of period 20 V), HARMONIC PRESS (odd and even parts of a biased tanh), RASTER MILL
// (bit-depth quantiser and sample-and-hold rate reduction) and UNDERTONE ARRAY (Schmitt trigger
// counting crossings into /2../5 squares). Volts in and out; per-channel state in the per-type storage.
#pragma once

#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"
#include "modules/filters/FilterLanes.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

// HARMONIC PRESS per channel: the drive, the symmetry and its tanh, worked out when the channel's drive
// or symmetry CV or the knobs change; the outputs, given again while its signal holds too.
struct HarmonicPressState
{
    filters::KnobKeys<6> knobKeys {};
    filters::ChannelKeys<2> channelKeys {};
    std::array<float, 16> signal {};
    std::array<float, 16> drive {};
    std::array<float, 16> symmetry {};
    std::array<float, 16> centre {}; // tanh of the symmetry
    std::array<std::array<float, 16>, 4> outputs {};
};
MORVA_MODULE_STATE(HarmonicPressState);

struct RasterMillState
{
    std::array<float, 16> held {}; // volts
    std::array<float, 16> previousReset {};
    std::array<std::int32_t, 16> holdCounter {}; // samples since the last tick, below the hold length
};
MORVA_MODULE_STATE(RasterMillState);

struct UndertoneChannel
{
    std::uint8_t high = 0;  // Schmitt state
    std::uint8_t armed = 0; // a crossing has been seen since the last reset
    std::uint32_t pulse = 0; // edge pulse samples left
    float previousReset = 0.0f;
    std::uint32_t crossings = 0;
    std::uint32_t sinceCrossing = 0;
    float period = 0.0f; // samples between the last two crossings, 0 until measured
};

struct UndertoneArrayState
{
    std::array<UndertoneChannel, 16> channels {};
};
MORVA_MODULE_STATE(UndertoneArrayState);

// The bipolar +-5 V squares of the crossing count e: /2, /3, /4, /5.
std::array<float, 4> undertoneDividers(std::uint32_t crossings) noexcept;

void processFoldChamber(ModuleContext& context) noexcept;
void processHarmonicPress(ModuleContext& context) noexcept;
void processRasterMill(ModuleContext& context) noexcept;
void processUndertoneArray(ModuleContext& context) noexcept;

} // namespace kelto::morva
