// MATRIX SEQUENCER (matrix-sequencer): sixteen-track step sequencer playing its engine sequencer bank
// (eight patterns, chain, mute scenes, four modulation lanes), or passing the engine's sixteen MIDI
// voices straight to its pitch, gate and velocity outputs when `source` is below 0.5.
#pragma once

#include "dsp/LaneNamespace.h"
#include "modules/ModuleContext.h"
#include "modules/sequencer/MatrixSequencerState.h"

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Audio thread: one sample. A module without a present bank leaves its outputs untouched.
void processMatrixSequencer(ModuleContext& context) noexcept;
// RackEngine::prepare: clears the previous reset value and nothing else.
void prepareMatrixSequencer(MatrixSequencerState& state) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
