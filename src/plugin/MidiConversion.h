// Turns the bytes of one host MIDI message into the engine's event record. Pure; audio-thread safe.
#pragma once

#include "engine/RackMidiEvent.h"

#include <cstdint>

namespace kelto::morva
{

// Fills kind, number, value, songPosition and channel (not sampleOffset); false for a message the rack
// does not take. Data bytes are length-checked and masked to 7 bits.
bool rackMidiEventFromBytes(const std::uint8_t* data, int size, RackMidiEvent& event) noexcept;

} // namespace kelto::morva
