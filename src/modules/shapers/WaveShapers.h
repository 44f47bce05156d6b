// The wave-shaping effects, sample by sample with unsmoothed parameters: FOLD CHAMBER (reflective
// triangle fold of period 20 V), HARMONIC PRESS (odd and even parts of a biased tanh), RASTER MILL
// (bit-depth quantiser and sample-and-hold rate reduction) and UNDERTONE ARRAY (Schmitt trigger
// counting crossings into /2../5 squares). Volts in and out; per-channel state in the per-type storage.
#pragma once

#include "dsp/KnobKeys.h"
#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "modules/ModuleContext.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// HARMONIC PRESS per channel: the drive, the symmetry and its tanh, worked out when the channel's drive
// or symmetry CV or the knobs change; the outputs, given again while its signal holds too.
struct HarmonicPressState
{
    KnobKeys<6> knobKeys {};
    ChannelKeys<2> channelKeys {};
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

// UNDERTONE ARRAY per channel: the Schmitt state and the armed flag (1 when they hold; armed from the
// first crossing after a reset), the edge pulse samples left, the crossing count, the samples since the
// last crossing, the period between the last two (samples, 0 until measured), the reset input's last
// value and the /2../5 squares of the count (0 until armed).
struct UndertoneArrayState
{
    std::array<float, 16> high {};
    std::array<float, 16> armed {};
    std::array<std::uint32_t, 16> pulse {};
    std::array<std::uint32_t, 16> crossings {};
    std::array<std::uint32_t, 16> sinceCrossing {};
    std::array<float, 16> period {};
    std::array<float, 16> previousReset {};
    std::array<std::array<float, 16>, 4> divided {};
};
MORVA_MODULE_STATE(UndertoneArrayState);

// The bipolar +-5 V squares of the crossing count e: /2, /3, /4, /5.
std::array<float, 4> undertoneDividers(std::uint32_t crossings) noexcept;

void processFoldChamber(ModuleContext& context) noexcept;
void processHarmonicPress(ModuleContext& context) noexcept;
void processRasterMill(ModuleContext& context) noexcept;
void processUndertoneArray(ModuleContext& context) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
