/*
 * Feeds raw MIDI bytes to rackMidiEventFromBytes and checks the RackMidiEvent it fills in. One
 * table sets each message beside the event it should become, or beside a refusal, and a second
 * test walks through the note on velocities. The fields are compared only when the call returned
 * true.
 */
#include "plugin/MidiConversion.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelto::morva;

namespace
{
// In a row with taken false the fields after it are only filler.
struct Expect
{
    std::vector<std::uint8_t> bytes;
    bool taken;
    RackMidiEventKind kind;
    std::uint8_t number;
    float value;
    std::uint16_t songPosition;
};
} // namespace

TEST(MidiConversion, MessagesBecomeRackEventsByTheirBytes)
{
    using K = RackMidiEventKind;
    // A note on with velocity 0 counts as a note off. Pitch bend and song position are 14 bits,
    // low byte first: 0x7F, 0x3F is 127 + 63 * 128 = 8191, one below the centre 8192, hence
    // -1/8192, and 0x7F, 0x7F is 16383.
    const Expect cases[] = {
        { { 0x90, 60, 127 }, true, K::NoteOn, 60, 1.0f, 0 },
        { { 0x9F, 61, 0 }, true, K::NoteOff, 61, 0.0f, 0 },
        { { 0x83, 62, 40 }, true, K::NoteOff, 62, 0.0f, 0 },
        { { 0xB0, 120, 0 }, true, K::AllNotesOff, 120, 0.0f, 0 },
        { { 0xB5, 123, 0 }, true, K::AllNotesOff, 123, 0.0f, 0 },
        { { 0xB0, 121, 127 }, true, K::ControlChange, 121, 1.0f, 0 },
        { { 0xD2, 127 }, true, K::ChannelPressure, 0, 1.0f, 0 },
        { { 0xE0, 0x00, 0x00 }, true, K::PitchBend, 0, -1.0f, 0 },
        { { 0xE0, 0x00, 0x40 }, true, K::PitchBend, 0, 0.0f, 0 },
        { { 0xE0, 0x7F, 0x7F }, true, K::PitchBend, 0, 1.0f, 0 },
        { { 0xE0, 0x7F, 0x3F }, true, K::PitchBend, 0, -1.0f / 8192.0f, 0 },
        { { 0xF2, 0x7F, 0x7F }, true, K::SongPosition, 0, 0.0f, 16383 },
        { { 0xF8 }, true, K::Clock, 0, 0.0f, 0 },
        { { 0xFA }, true, K::Start, 0, 0.0f, 0 },
        { { 0xFB }, true, K::Continue, 0, 0.0f, 0 },
        { { 0xFC }, true, K::Stop, 0, 0.0f, 0 },
        { { 0x90, 0xBC, 0xFF }, true, K::NoteOn, 0x3C, 1.0f, 0 }, // data bytes masked
        { { 0xC0, 5 }, false, K::NoteOn, 0, 0.0f, 0 },
        { { 0xA0, 60, 5 }, false, K::NoteOn, 0, 0.0f, 0 },
        { { 0xF0, 1, 2, 0xF7 }, false, K::NoteOn, 0, 0.0f, 0 },
        { { 0xFE }, false, K::NoteOn, 0, 0.0f, 0 },
        { { 0x90, 60 }, false, K::NoteOn, 0, 0.0f, 0 }, // too short
        { { 0xF2, 1 }, false, K::NoteOn, 0, 0.0f, 0 },
        { { 0x3C, 60, 60 }, false, K::NoteOn, 0, 0.0f, 0 },
    };
    for (const Expect& c : cases)
    {
        RackMidiEvent e {};
        const bool taken = rackMidiEventFromBytes(c.bytes.data(), static_cast<int>(c.bytes.size()), e);
        ASSERT_EQ(taken, c.taken) << int(c.bytes[0]);
        if (!taken)
            continue;
        EXPECT_EQ(e.kind, static_cast<std::uint8_t>(c.kind)) << int(c.bytes[0]);
        EXPECT_EQ(e.number, c.number) << int(c.bytes[0]);
        EXPECT_FLOAT_EQ(e.value, c.value) << int(c.bytes[0]);
        EXPECT_EQ(e.songPosition, c.songPosition);
    }
    RackMidiEvent e {};
    // A null pointer is refused even when the length claims three bytes.
    EXPECT_FALSE(rackMidiEventFromBytes(nullptr, 3, e));
}

TEST(MidiConversion, NoteOnVelocityIsDividedBy127)
{
    // Starts at 1 because velocity 0 is a note off. The comparison is exact, so the value must
    // come from a division by 127 and not from a rounded factor.
    for (int velocity = 1; velocity <= 127; ++velocity)
    {
        const std::uint8_t bytes[] = { 0x90, 60, static_cast<std::uint8_t>(velocity) };
        RackMidiEvent e {};
        ASSERT_TRUE(rackMidiEventFromBytes(bytes, 3, e));
        EXPECT_EQ(e.value, static_cast<float>(velocity) / 127.0f) << "velocity " << velocity;
    }
}
