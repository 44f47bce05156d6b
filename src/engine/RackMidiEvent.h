// MIDI events the processor hands the engine with each block.
#pragma once

#include <cstdint>

namespace kelto::morva
{

enum class RackMidiEventKind : std::uint8_t
{
    NoteOn = 0,
    NoteOff = 1,
    AllNotesOff = 2,
    SongPosition = 3,
    Clock = 4, // 24 per quarter note
    Start = 5,
    Continue = 6,
    Stop = 7,
    PitchBend = 8,
    ControlChange = 9,
    ChannelPressure = 10,
};

struct RackMidiEvent
{
    std::int32_t sampleOffset = 0; // sample of the block at which the event takes effect
    std::uint8_t kind = 0;         // RackMidiEventKind; unknown kinds are ignored
    std::uint8_t number = 0;       // note or controller number
    float value = 0.0f;            // velocity 0..1, bend -1..1, controller and pressure 0..1
    std::uint16_t songPosition = 0; // sixteenth notes
    std::uint8_t channel = 0;       // 0..15 for channel messages
};

} // namespace kelto::morva
