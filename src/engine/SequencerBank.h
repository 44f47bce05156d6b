// Sequencer bank of the MATRIX SEQUENCER: eight patterns of 16 tracks by 16 steps with four
// modulation lanes, plus the bank settings (pattern chain, mute scenes, recording, fill).
// Plain trivially copyable values: the engine keeps images of its own and copies them whole.
#pragma once

#include <array>
#include <cstdint>

namespace kelto::morva
{

struct SequencerStep
{
    std::uint8_t gate = 0;          // 1 = the step plays a gate
    std::uint8_t skip = 0;          // bit 0: removed from the track's timeline
    std::uint8_t note = 60;         // MIDI note
    std::uint8_t gateLength = 80;   // percent of the step
    std::uint8_t velocity = 100;    // 0..127
    std::uint8_t probability = 100; // percent
    std::uint8_t ratchet = 1;       // gates per step, 0 acts as 1, at most 8
    std::int8_t timingOffset = 0;   // hundredths of a step
    std::uint8_t condition = 0;     // 0 always, 1 first pass, 2..7 pass n of 2 or 4
    std::uint8_t slide = 0;         // 1 = glide into this step's pitch

    bool operator==(const SequencerStep&) const = default;
};

struct SequencerTrackSettings
{
    std::uint8_t start = 0;     // first step of the window, above 15 acts as 15
    std::uint8_t length = 16;   // steps, 0 acts as 1, at most 16
    std::uint8_t division = 1;  // ticks per step, 0 acts as 1
    std::uint8_t direction = 0; // 0 forward, 1 reverse, 2 pendulum, 3 random
    std::uint8_t mute = 0;      // bit 0
    std::uint8_t solo = 0;      // 1 = soloed
    std::uint8_t cvLink = 1;    // bit 0: pitch changes only when the track's step fires

    bool operator==(const SequencerTrackSettings&) const = default;
};

inline constexpr std::size_t sequencerTrackCount = 16;
inline constexpr std::size_t sequencerStepCount = 16;
inline constexpr std::size_t sequencerLaneCount = 4;
inline constexpr std::size_t sequencerPatternCount = 8;

struct SequencerPattern
{
    SequencerPattern() = default;

    // steps[track][step], track-major.
    std::array<std::array<SequencerStep, sequencerStepCount>, sequencerTrackCount> steps {};
    std::array<SequencerTrackSettings, sequencerTrackCount> tracks {};
    std::array<std::array<std::uint8_t, sequencerStepCount>, sequencerLaneCount> laneValues {}; // 0..127
    std::array<std::uint8_t, sequencerLaneCount> laneSlew {};     // 1 = slewed between values
    std::array<std::uint8_t, sequencerLaneCount> laneLength { 16, 16, 16, 16 };
    std::array<std::uint8_t, sequencerLaneCount> laneDivision { 1, 1, 1, 1 };
    std::array<std::uint8_t, sequencerLaneCount> laneCurve {};     // 0 linear, 1 quadratic, 2 S-curve
    std::array<std::uint8_t, sequencerLaneCount> laneDirection {}; // 0 fwd, 1 rev, 2 pendulum, 3 random

    bool operator==(const SequencerPattern&) const = default;
};

struct SequencerBank
{
    SequencerBank() = default;

    std::array<SequencerPattern, sequencerPatternCount> patterns {};
    std::array<std::uint8_t, 8> chainPatterns {};  // pattern at each chain position, above 7 acts as 7
    std::array<std::uint8_t, 8> patternRepeats {}; // by pattern number; bars of 16 ticks, 0 acts as 1
    std::array<std::uint16_t, 8> chainMutes {};    // by chain position: bit t mutes track t
    std::uint8_t selectedPattern = 0;
    std::uint8_t chainLength = 1; // 0 acts as 1, at most 8
    std::uint8_t chainEnabled = 0; // bit 0
    std::uint8_t recordEnabled = 0; // 1 = live MIDI notes are written into the bank
    std::uint8_t recordReplace = 0; // bit 0: recorded notes reset the step's other fields
    std::uint8_t recordTrack = 0;   // at most 15
    std::uint16_t fillMask = 0;     // bit t: track t plays the performance fill

    bool operator==(const SequencerBank&) const = default;
};

// The bank a newly added MATRIX SEQUENCER starts with: a C major arpeggio on track 0 of pattern 0,
// chain positions 0..7 listing patterns 0..7, every repeat count 1.
SequencerBank makeDefaultSequencerBank();

} // namespace kelto::morva
