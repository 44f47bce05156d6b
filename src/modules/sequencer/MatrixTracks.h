// MATRIX SEQUENCER tracks and modulation lanes: the four lanes with stepped or curved slew, and the
// sixteen tracks with start/length windows, skips, timing offsets, conditions, probability,
// performance fill, ratchets, slide and pitch link.
#pragma once

#include "dsp/LaneNamespace.h"
#include "modules/ModuleContext.h"
#include "modules/sequencer/MatrixClock.h"
#include "modules/sequencer/MatrixOrder.h"
#include "modules/sequencer/MatrixSequencerState.h"
#include "engine/SequencerBank.h"

#include <cstddef>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

// Lane L's output at position x (tick plus phase), 0..10 V. Pure.
float matrixLaneVolts(const SequencerPattern& pattern, std::size_t lane, double x, std::uint32_t moduleId) noexcept;

// Audio thread, sequencer source, after advanceMatrixClock: the lanes, the sixteen tracks, the step
// pulse and the playhead words.
void playMatrixTracks(ModuleContext& context, MatrixSequencerState& state, const SequencerBank& bank,
                      const MatrixClockResult& clock) noexcept;

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
