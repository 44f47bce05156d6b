// What a flood of MIDI events keeps when they do not all fit: releases, transport, note ons, sustain,
// then the last value of each controller, pitch bend and pressure per channel, in their order.
#include "plugin/MidiFloodSelection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelto::morva;

namespace
{
using K = RackMidiEventKind;

// Only the kind and the sample are required; whatever a test leaves out stays 0, so two events
// made alike compare equal.
RackMidiEvent event(K kind, int at, int number = 0, float value = 0.0f, int channel = 0)
{
    RackMidiEvent e {};
    e.sampleOffset = at;
    e.kind = static_cast<std::uint8_t>(kind);
    e.number = static_cast<std::uint8_t>(number);
    e.value = value;
    e.channel = static_cast<std::uint8_t>(channel);
    return e;
}

RackMidiEvent on(int note, int at) { return event(K::NoteOn, at, note, 0.5f); }
RackMidiEvent off(int note, int at) { return event(K::NoteOff, at, note); }
// Channels count from 0 here. The value is given as the MIDI number 0 to 127 and stored as its
// fraction.
RackMidiEvent cc(int channel, int controller, int value, int at)
{
    return event(K::ControlChange, at, controller, static_cast<float>(value) / 127.0f, channel);
}
RackMidiEvent bend(int channel, float value, int at) { return event(K::PitchBend, at, 0, value, channel); }
RackMidiEvent pressure(int channel, float value, int at) { return event(K::ChannelPressure, at, 0, value, channel); }

// Events are compared as text, so a failed case prints what was kept. Six decimals are enough to
// tell neighbouring controller values apart, as they differ by 1/127, about 0.007874.
std::string describe(const RackMidiEvent& e)
{
    return std::to_string(e.kind) + "/" + std::to_string(e.channel) + "/" + std::to_string(e.number) + "="
           + std::to_string(e.value) + "@" + std::to_string(e.sampleOffset);
}

std::vector<std::string> describe(const std::vector<RackMidiEvent>& events)
{
    std::vector<std::string> out;
    for (const RackMidiEvent& e : events)
        out.push_back(describe(e));
    return out;
}

// Runs one selection over a list. choose gets the room, a walk over the events and a sink for the
// ones it keeps, and the sink's order is the order the test checks.
std::vector<RackMidiEvent> chosen(MidiFloodSelection& selection, const std::vector<RackMidiEvent>& events, std::size_t room)
{
    std::vector<RackMidiEvent> kept;
    kept.reserve(events.size());
    selection.choose(
        room,
        [&](auto&& visit) {
            // Each walk starts at the first event, so it can be repeated. A false from the visitor
            // ends it at once and is passed back to choose.
            for (const RackMidiEvent& e : events)
                if (!visit(e, e))
                    return false;
            return true;
        },
        [&](const RackMidiEvent& e) { kept.push_back(e); });
    return kept;
}

// kept is the whole expected output in order, not just a subset, so an extra event fails a case as
// much as a missing one.
struct FloodCase
{
    const char* name;
    std::vector<RackMidiEvent> events;
    std::size_t room;
    std::vector<RackMidiEvent> kept;
};
} // namespace

TEST(MidiFloodSelection, KeepsReleasesTransportNotesThenLastControllerValuesInTheirOrder)
{
    // Shared by several rows; the sample offsets are picked so that the events stand in time order
    // wherever they are used.
    const RackMidiEvent clock = event(K::Clock, 1), start = event(K::Start, 7), stop = event(K::Stop, 3);
    const RackMidiEvent song = event(K::SongPosition, 1), resume = event(K::Continue, 2), allOff = event(K::AllNotesOff, 5);
    // Earlier values survive only when everything fits. In the "rank by rank" row ten events meet
    // room for nine, so the first values of controllers 8 and 7 both go and one place stays empty.
    // In the row after it, clock and start take two of three places, and the last goes to
    // controller 7 at sample 4 rather than the bend at 6. Rank decides what is kept, but the
    // output follows the order of the input.
    const FloodCase cases[] = {
        { "everything fits: all kept, earlier values too",
          { cc(0, 1, 10, 0), cc(0, 1, 20, 1), on(60, 2) }, 3, { cc(0, 1, 10, 0), cc(0, 1, 20, 1), on(60, 2) } },
        { "controllers then all notes off: the release is kept",
          { cc(0, 1, 1, 0), cc(0, 2, 1, 1), cc(0, 3, 1, 2), cc(0, 4, 1, 3), cc(0, 5, 1, 4), allOff }, 4,
          { cc(0, 1, 1, 0), cc(0, 2, 1, 1), cc(0, 3, 1, 2), allOff } },
        { "releases before note ons and controllers",
          { on(60, 0), on(61, 1), cc(0, 7, 9, 2), off(60, 3), allOff }, 2, { off(60, 3), allOff } },
        { "rank by rank; no earlier value kept though room is left",
          { cc(0, 8, 9, 0), cc(0, 7, 1, 0), clock, on(60, 2), cc(0, 64, 127, 3), cc(0, 7, 2, 4), off(61, 5), bend(0, 0.5f, 6), start,
            cc(0, 8, 3, 8) }, 9,
          { clock, on(60, 2), cc(0, 64, 127, 3), cc(0, 7, 2, 4), off(61, 5), bend(0, 0.5f, 6), start, cc(0, 8, 3, 8) } },
        { "the earliest last values when even those overflow",
          { cc(0, 7, 1, 0), clock, cc(0, 7, 2, 4), bend(0, 0.5f, 6), start }, 3, { clock, cc(0, 7, 2, 4), start } },
        { "last value per channel and controller, bend and pressure per channel, each at its own sample",
          { cc(0, 7, 1, 0), cc(1, 7, 2, 1), cc(0, 7, 3, 2), bend(0, -1.0f, 3), bend(1, 0.25f, 4), bend(0, 1.0f, 5),
            pressure(0, 0.1f, 6), pressure(0, 0.9f, 7), on(60, 8) }, 6,
          { cc(1, 7, 2, 1), cc(0, 7, 3, 2), bend(1, 0.25f, 4), bend(0, 1.0f, 5), pressure(0, 0.9f, 7), on(60, 8) } },
        { "note ons before sustain, the last sustain value before its earlier changes",
          { cc(0, 64, 127, 0), on(60, 1), cc(0, 64, 0, 2), cc(0, 64, 127, 3) }, 2, { on(60, 1), cc(0, 64, 127, 3) } },
        { "every sustain change is kept before other controllers",
          { cc(0, 64, 127, 0), cc(0, 1, 1, 1), cc(0, 1, 2, 2), cc(0, 64, 0, 3), cc(0, 1, 3, 4) }, 3,
          { cc(0, 64, 127, 0), cc(0, 64, 0, 3), cc(0, 1, 3, 4) } },
        { "transport before note ons", { on(60, 0), song, resume, stop }, 3, { song, resume, stop } },
        { "the earliest note ons when they overflow", { on(60, 0), on(61, 1), on(62, 2), cc(0, 1, 5, 3) }, 2,
          { on(60, 0), on(61, 1) } },
    };
    // One selection serves all rows, so anything it carried over from one choice would show up in
    // the next.
    MidiFloodSelection selection;
    for (const FloodCase& c : cases)
        EXPECT_EQ(describe(chosen(selection, c.events, c.room)), describe(c.kept)) << c.name;
}
