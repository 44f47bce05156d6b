// The engine's MIDI state: sixteen note voices, controllers and the MIDI clock transport.
#pragma once

#include <array>
#include <cstdint>

namespace kelto::morva
{

inline constexpr std::size_t midiVoiceCount = 16;
inline constexpr std::uint8_t noController = 128;

struct MidiVoice
{
    std::uint8_t active = 0; // 1 while the key is held
    std::uint8_t note = 60;
    float velocity = 0.0f;   // 0..1
    std::uint64_t serial = 0; // noteSerial at its note on

    bool operator==(const MidiVoice&) const = default;
};

struct MidiState
{
    std::array<MidiVoice, midiVoiceCount> voices {};
    std::uint64_t noteSerial = 0;
    std::uint64_t stealCounter = 0;
    std::uint8_t running = 0;
    std::uint8_t clockSeen = 0;
    std::uint8_t positionValid = 0;
    std::uint8_t clockPulse = 0; // the per-sample event flags, cleared before every sample's events
    std::uint8_t startPulse = 0;
    std::uint8_t stopPulse = 0;
    std::uint8_t continuePulse = 0;
    std::uint64_t tick = 0; // 24 per quarter note
    std::uint64_t samplesSinceClock = 0;
    double clockPeriod = 0.0; // smoothed samples per pulse, 0 until measured
    float pitchBend = 0.0f;
    float modWheel = 0.0f;
    float channelPressure = 0.0f;
    float sustain = 0.0f;
    float expression = 0.0f;
    float breath = 0.0f;
    std::array<float, 128> controllers {};
    std::uint8_t lastController = noController;
    float lastControllerValue = 0.0f;

    bool operator==(const MidiState&) const = default;
};

// A note being recorded into a sequencer bank, waiting for its note off.
struct HeldRecordedNote
{
    std::uint8_t active = 0;
    std::uint32_t moduleId = 0;
    std::uint8_t pattern = 0;
    std::uint8_t track = 0;
    std::uint8_t step = 0;
    double startPosition = 0.0; // tick plus tick phase when the note began

    bool operator==(const HeldRecordedNote&) const = default;
};

using HeldRecordedNotes = std::array<HeldRecordedNote, 128>;

} // namespace kelto::morva
