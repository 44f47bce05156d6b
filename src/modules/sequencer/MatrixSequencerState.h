// MATRIX SEQUENCER per-module state. The clock position itself (tick and tick phase) lives in the
// slot's common fields sequencerTick / sequencerTickPhase, which the engine's note recorder and
// MIDI Start also read and reset; the slot's bankIndex names the engine bank (0..3, 255 = none).
#pragma once

#include "engine/ModuleSlot.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

namespace matrix
{
// Ports and parameters in catalog order.
enum Input : std::size_t { inClock = 0, inReset = 1, inRun = 2, inTranspose = 3 };
enum Output : std::size_t { outPitch = 0, outGate = 16, outVelocity = 32, outStep = 33, outMod = 34 };
enum Parameter : std::size_t { pSource = 0, pTempo = 1, pRun = 2, pSwing = 3, pTranspose = 4, pScale = 5,
                               pRoot = 6, pClockMode = 7 };
inline constexpr std::uint32_t noStep = 0xFFFFFFFFu;
} // namespace matrix

struct MatrixSequencerState
{
    float previousClock = 0.0f;
    float previousReset = 0.0f;
    std::uint8_t clockStarted = 0;       // first external edge after a reset or (re)connection seen
    std::uint8_t clockWasConnected = 0;  // input clock's connected flag at the previous sample
    std::uint8_t clockSeen = 0;          // an external edge since the input was connected
    std::uint64_t samplesSinceClock = 0; // saturates at the largest u64
    double clockPeriod = 0.0;            // smoothed samples per external pulse; 0 = not measured
    std::array<float, 16> heldPitch {};  // each track's pitch output, volts
    float glidePeriod = 0.0f;            // sample period the slide coefficient was computed for
    float glide = 0.0f;                  // slide coefficient per sample (30 ms)
};
MORVA_MODULE_STATE(MatrixSequencerState);

} // namespace kelto::morva
