/*
 * Counts the events of each rank in a first pass, shares the room out in rank order, then spends
 * those shares in a second pass. Events that carry a replaceable value get a key per channel and
 * controller, so the last value of each key can be told from earlier ones. Both passes number the
 * events with ordinal, so they must see the same events in the same order.
 */
#include "plugin/MidiFloodSelection.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
constexpr std::uint8_t sustainController = 64;
} // namespace

std::size_t MidiFloodSelection::valueKeyOf(const RackMidiEvent& event) noexcept
{
    // The modulo keeps an out-of-range channel or controller inside lastSeen.
    const std::size_t channel = event.channel % midiChannelCount;
    switch (static_cast<RackMidiEventKind>(event.kind))
    {
        case RackMidiEventKind::ControlChange: return channel * midiControllerCount + event.number % midiControllerCount;
        case RackMidiEventKind::PitchBend: return midiChannelCount * midiControllerCount + channel;
        case RackMidiEventKind::ChannelPressure: return midiChannelCount * (midiControllerCount + 1) + channel;
        case RackMidiEventKind::NoteOn:
        case RackMidiEventKind::NoteOff:
        case RackMidiEventKind::AllNotesOff:
        case RackMidiEventKind::SongPosition:
        case RackMidiEventKind::Clock:
        case RackMidiEventKind::Start:
        case RackMidiEventKind::Continue:
        case RackMidiEventKind::Stop:
        default: return noValueKey;
    }
}

MidiFloodSelection::Rank MidiFloodSelection::fixedRankOf(const RackMidiEvent& event) noexcept
{
    switch (static_cast<RackMidiEventKind>(event.kind))
    {
        case RackMidiEventKind::NoteOff:
        case RackMidiEventKind::AllNotesOff: return release;
        case RackMidiEventKind::SongPosition:
        case RackMidiEventKind::Clock:
        case RackMidiEventKind::Start:
        case RackMidiEventKind::Continue:
        case RackMidiEventKind::Stop: return transport;
        case RackMidiEventKind::NoteOn: return noteOn;
        case RackMidiEventKind::PitchBend: // value keys
        case RackMidiEventKind::ControlChange:
        case RackMidiEventKind::ChannelPressure:
        // Unknown kinds land here and are kept only when everything fits.
        default: return superseded;
    }
}

MidiFloodSelection::Rank MidiFloodSelection::valueRankOf(const RackMidiEvent& event, bool last) noexcept
{
    const bool sustain = event.kind == static_cast<std::uint8_t>(RackMidiEventKind::ControlChange)
                         && event.number == sustainController;
    if (sustain)
        return last ? sustainLast : sustainEarlier;
    return last ? lastValue : superseded;
}

void MidiFloodSelection::start() noexcept
{
    lastSeen.fill(0);
    ranked.fill(0);
    ordinal = 0;
}

void MidiFloodSelection::see(const RackMidiEvent& event) noexcept
{
    const std::size_t key = valueKeyOf(event);
    if (key == noValueKey)
    {
        ++ranked[fixedRankOf(event)];
    }
    else
    {
        // Which value is last is not known yet, but the totals come out right: three values of one
        // key count as one last and two earlier, whichever they are. keep() then picks out the
        // real last one.
        ++ranked[valueRankOf(event, lastSeen[key] == 0)]; // counts each key's first value as its last
        lastSeen[key] = ordinal + 1;
    }
    ++ordinal;
}

void MidiFloodSelection::plan(std::size_t room) noexcept
{
    std::size_t total = 0;
    for (const std::size_t count : ranked)
        total += count;
    // A flood keeps no earlier value of a controller, even with room to spare.
    const std::size_t keptRanks = total <= room ? rankCount : superseded;
    for (std::size_t rank = 0; rank < rankCount; ++rank)
    {
        // With room for 10, 4 releases and 8 note ons get quotas of 4 and 6, and later ranks get
        // 0. The minimum also keeps the unsigned room from wrapping.
        quota[rank] = rank < keptRanks ? std::min(ranked[rank], room) : 0;
        room -= quota[rank];
    }
    // Numbering restarts so that keep() meets the ordinals see() stored.
    ordinal = 0;
}

bool MidiFloodSelection::keep(const RackMidiEvent& event) noexcept
{
    const std::size_t key = valueKeyOf(event);
    const Rank rank = key == noValueKey ? fixedRankOf(event) : valueRankOf(event, lastSeen[key] == ordinal + 1);
    ++ordinal;
    if (quota[rank] == 0)
        return false;
    // Spending the quota in arrival order is what keeps the earliest events of a rank.
    --quota[rank];
    return true;
}

} // namespace kelto::morva
