// MATRIX SEQUENCER per-module state. The clock position itself (tick and tick phase) lives in the
// slot's common fields sequencerTick / sequencerTickPhase, which the engine's note recorder and
// MIDI Start also read and reset; the slot's bankIndex names the engine bank (0..3, 255 = none).
#pragma once

#include "dsp/LaneNamespace.h"
#include "engine/ModuleSlot.h"
#include "engine/SequencerBank.h"
#include "modules/sequencer/MatrixOrder.h"

#include <array>
#include <cstdint>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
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

// One track's step windows for positions lower <= y < upper (whole position i = lower; windows of
// positions i - 1 .. i + 1): window k holds [start[k], end[k]) and plays step[k] (note[k] in the
// scale); hits[k] when its gate or the fill plays there. wholeStep plays when no window holds y.
struct MatrixTrackWindows
{
    double lower = 0.0;
    double upper = 0.0;
    std::array<double, 3> start {};
    std::array<double, 3> end {};
    std::array<std::uint8_t, 3> step {};
    std::array<std::uint8_t, 3> note {};
    std::array<std::uint8_t, 3> hits {};
    matrix::PlayableSteps playable {}; // the track's playable steps the windows were listed from
    std::uint8_t count = 0; // windows listed; 0 = no playable step
    std::uint8_t wholeStep = 0;
    std::uint8_t wholeNote = 0;
    std::uint8_t valid = 0;
    // The first window holding y is `window` (count when none does) for spanLow <= y < spanHigh, a
    // stretch no window starts or ends inside. There the track plays step playStep (note playNote,
    // velocity in volts) and its gate when playHits (a window holds y and hits).
    std::uint8_t window = 0;
    double spanLow = 0.0;
    double spanHigh = 0.0;
    std::uint8_t playStep = 0;
    std::uint8_t playNote = 0;
    std::uint8_t playHits = 0;
    std::uint8_t slide = 0;
    float velocity = 0.0f; // volts
};

// One lane's value and the next one for positions lower <= y < upper (whole position lower).
struct MatrixLaneValues
{
    double lower = 0.0;
    double upper = 0.0;
    double value = 0.0;
    double next = 0.0;
    float volts = 0.0f; // value in volts, the output of a lane without slew
    std::uint8_t valid = 0;
};

// What each track plays in its current stretch, kept for a pass over four tracks at a time: the note
// in semitones from middle C, the velocity in volts and the published step (0 and none for a track
// without a playable step), and per track a bit for a sliding step, for a gate the stretch plays, for
// a track without a playable step and for a pitch linked to the gate. While the clock position stays in
// commonLow..commonHigh (a stretch of every track that steps once per tick) only the tracks of a
// longer division (bits in `divided`) may leave their stretch. The steps are published to the engine
// again only after a track's windows were placed or the MIDI source published none.
struct MatrixTrackPlay
{
    double commonLow = 0.0;
    double commonHigh = 0.0;
    std::uint16_t divided = 0;
    std::uint8_t commonValid = 0;
    std::array<float, sequencerTrackCount> note {};
    std::array<float, sequencerTrackCount> velocity {};
    std::array<std::uint32_t, sequencerTrackCount> playhead {};
    std::uint16_t slides = 0;
    std::uint16_t hits = 0;
    std::uint16_t empty = 0;
    std::uint16_t linked = 0;
    std::uint8_t playheadsPublished = 0; // the engine shows `playhead` as it is
};

// The stretch of clock positions over which every lane that steps once per tick without slew holds
// its value (volts in its MatrixLaneValues), and the lanes (bits in `live`) worked out every sample
// there: those of a longer division or with slew.
struct MatrixLaneSpan
{
    double low = 0.0;
    double high = 0.0;
    std::uint8_t live = 0;
    std::uint8_t valid = 0;
};

// What the held pitches last came to rest under (a pass that left every one as it was): while the
// tracks' notes and slides, the moving tracks, the transpose and the slide coefficient stay the same,
// another pass would leave them again.
struct MatrixPitchRest
{
    float transpose = 0.0f;
    float glide = 0.0f;
    std::uint32_t moving = 0;
    std::uint8_t valid = 0;
};

// What the cached windows and lane values were worked out from: the bank and its revision, the playing
// pattern and the settings around it. Any difference drops every cached window.
struct MatrixPlayKey
{
    std::uint64_t bankRevision = 0;
    std::uint8_t bankIndex = 0;
    std::uint32_t moduleId = 0;
    std::uint16_t fillMask = 0;
    std::uint8_t patternIndex = 0;
    std::uint8_t scale = 0;
    std::uint8_t root = 0;
    std::uint16_t playing = 0; // bit t: track t is neither muted nor left out by a solo
    std::uint8_t valid = 0;
};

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
    MatrixPlayKey playKey {};
    std::array<float, 2> scaleKnobs {};  // scale and root knobs the rounded ones below come from
    std::uint8_t scaleKnobsValid = 0;
    std::uint8_t scale = 0;
    std::uint8_t root = 0;
    std::array<MatrixTrackWindows, sequencerTrackCount> windows {};
    MatrixTrackPlay play {};
    std::array<MatrixLaneValues, sequencerLaneCount> laneValues {};
    MatrixLaneSpan laneSpan {};
    MatrixPitchRest pitchRest {};
};
MORVA_MODULE_STATE(MatrixSequencerState);

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
