// MATRIX SEQUENCER clock: reset, run state, the clock position (tick and phase within the tick) under
// the external clock input, the internal tempo with swing, the host transport or MIDI clock, the
// displayed tempo, and the pattern and track-mute scene the bank's chain selects.
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/MidiState.h"
#include "modules/ModuleContext.h"
#include "modules/sequencer/MatrixSequencerState.h"
#include "engine/SequencerBank.h"

#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// What the tracks of the same sample play from.
struct MatrixClockResult
{
    bool running = false;
    std::uint8_t pattern = 0;
    std::uint16_t muteMask = 0;
};

struct MatrixClockPosition
{
    std::uint64_t tick = 0;
    double phase = 0.0; // 0 <= phase < 1
};

// Host song position in quarter notes as sixteenths: negative and non-finite give 0; a huge
// position is capped at 2^62 ticks before it becomes an integer. Pure.
MatrixClockPosition hostClockPosition(double quarterNotes) noexcept;
// MIDI clock pulses (six per sixteenth) with the fraction of the running pulse; 0 before the first
// pulse after a start (position not valid). Pure.
MatrixClockPosition midiClockPosition(const MidiState& midi) noexcept;

// Audio thread, sequencer source: steps 4 to 10 of a sample (reset, run, advance, display tempo,
// chain selection); writes the slot's tick and phase, the display value and the active pattern.
MatrixClockResult advanceMatrixClock(ModuleContext& context, MatrixSequencerState& state,
                                     const SequencerBank& bank) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
