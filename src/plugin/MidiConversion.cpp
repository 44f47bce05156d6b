/*
 * Decodes a single MIDI message by its status byte: channel messages below 0xF0 are split into
 * type and channel, system messages are matched whole. The length is checked before any data byte
 * is read. A refused message leaves kind untouched, but the other fields may already be zeroed, so
 * the event is meaningful only after true.
 */
#include "plugin/MidiConversion.h"

#include <algorithm>

namespace kelto::morva
{

bool rackMidiEventFromBytes(const std::uint8_t* data, int size, RackMidiEvent& event) noexcept
{
    if (data == nullptr || size < 1)
        return false;
    const std::uint8_t status = data[0];
    const auto dataByte = [&](int i) -> std::uint8_t { return static_cast<std::uint8_t>(data[i] & 0x7F); };
    event.number = 0;
    event.value = 0.0f;
    event.songPosition = 0;
    event.channel = 0;
    if (status < 0xF0)
    {
        const std::uint8_t type = status & 0xF0;
        event.channel = status & 0x0F;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        // A first byte below 0x80 matches no case further down, so running status is refused.
        const int needed = (type == 0xC0 || type == 0xD0) ? 2 : 3;
        if (size < needed)
            return false;
        const std::uint8_t d1 = dataByte(1);
        const std::uint8_t d2 = needed == 3 ? dataByte(2) : 0;
        switch (type)
        {
            case 0x90:
                // A note on with velocity 0 is a note off by MIDI convention and falls through to
                // that case.
                if (d2 != 0)
                {
                    event.kind = static_cast<std::uint8_t>(RackMidiEventKind::NoteOn);
                    event.number = d1;
                    event.value = static_cast<float>(d2) / 127.0f;
                    return true;
                }
                [[fallthrough]];
            case 0x80:
                // The release velocity is not passed on; value stays 0.
                event.kind = static_cast<std::uint8_t>(RackMidiEventKind::NoteOff);
                event.number = d1;
                return true;
            case 0xB0:
                // All notes off keeps its controller number (120 or 123), so that MIDI learn can
                // say why it is not learned.
                event.kind = static_cast<std::uint8_t>(d1 == 123 || d1 == 120 ? RackMidiEventKind::AllNotesOff
                                                                              : RackMidiEventKind::ControlChange);
                event.number = d1;
                event.value = static_cast<float>(d2) / 127.0f;
                return true;
            case 0xD0:
                event.kind = static_cast<std::uint8_t>(RackMidiEventKind::ChannelPressure);
                event.value = static_cast<float>(d1) / 127.0f;
                return true;
            case 0xE0:
            {
                // Low seven bits come first: bytes 0 and 64 give 8192, which is the centre and
                // becomes 0.
                const int bend = (d1 | (d2 << 7)) - 8192;
                event.kind = static_cast<std::uint8_t>(RackMidiEventKind::PitchBend);
                // The range is uneven, -8192 to 8191, so each side has its own divisor: raw 0
                // gives exactly -1 and raw 16383 exactly 1.
                event.value = static_cast<float>(bend) / (d2 < 64 ? 8192.0f : 8191.0f);
                return true;
            }
            default:
                return false;
        }
    }
    switch (status)
    {
        case 0xFA: event.kind = static_cast<std::uint8_t>(RackMidiEventKind::Start); return true;
        case 0xFB: event.kind = static_cast<std::uint8_t>(RackMidiEventKind::Continue); return true;
        case 0xFC: event.kind = static_cast<std::uint8_t>(RackMidiEventKind::Stop); return true;
        case 0xF8: event.kind = static_cast<std::uint8_t>(RackMidiEventKind::Clock); return true;
        case 0xF2:
            if (size < 3)
                return false;
            event.kind = static_cast<std::uint8_t>(RackMidiEventKind::SongPosition);
            // Low seven bits first again: bytes 5 and 1 give 5 + 128 = 133.
            event.songPosition = static_cast<std::uint16_t>(std::min(dataByte(1) | (dataByte(2) << 7), 16383));
            return true;
        default: return false;
    }
}

} // namespace kelto::morva
