// MATRIX SEQUENCER tracks and modulation lanes: step orders (forward, reverse, pendulum, hashed random),
// the four lanes with stepped or curved slew, and the sixteen tracks with start/length windows, skips,
// timing offsets, conditions, probability, performance fill, ratchets, slide and pitch link.
#pragma once

#include "modules/ModuleContext.h"
#include "modules/sequencer/MatrixClock.h"
#include "modules/sequencer/MatrixSequencerState.h"
#include "engine/SequencerBank.h"

#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

// Hash of module id, channel (track t: t; lane L: 16 + L) and whole position j, all 32-bit. Pure.
std::uint32_t matrixOrderHash(std::uint32_t moduleId, std::uint32_t channel, std::uint64_t j) noexcept;
// Entry index 0..n-1 (n >= 1) of position j under a direction byte (0 forward and any unknown value,
// 1 reverse, 2 pendulum, 3 random). Pure.
std::size_t matrixOrderIndex(std::uint8_t direction, std::uint64_t j, std::size_t n, std::uint32_t moduleId,
                             std::uint32_t channel) noexcept;
// Lane L's output at position x (tick plus phase), 0..10 V. Pure.
float matrixLaneVolts(const SequencerPattern& pattern, std::size_t lane, double x, std::uint32_t moduleId) noexcept;

// Audio thread, sequencer source, after advanceMatrixClock: the lanes, the sixteen tracks, the step
// pulse and the playhead words.
void playMatrixTracks(ModuleContext& context, MatrixSequencerState& state, const SequencerBank& bank,
                      const MatrixClockResult& clock) noexcept;

} // namespace kelto::morva
