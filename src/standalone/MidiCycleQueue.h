// Queues the MIDI messages of one JACK cycle. When they do not all fit in the queue's free room, it
// keeps what a processor block keeps of a flood (MidiFloodSelection); messages the rack does not
// take are then dropped. JACK process thread: no lock, no allocation, no wait.
#pragma once

#include "plugin/MidiConversion.h"
#include "plugin/MidiFloodSelection.h"
#include "standalone/ShortMidiFifo.h"

#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

struct MidiBytes
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// messageAt(i, bytes) fills bytes for message i of count, false when it cannot be read. Whether
// any message was queued.
template <class MessageAt>
bool queueMidiCycle(ShortMidiFifo& fifo, MidiFloodSelection& flood, std::size_t count, MessageAt&& messageAt) noexcept
{
    bool queued = false;
    const auto push = [&](const MidiBytes& bytes) { queued = fifo.push(bytes.data, bytes.size) || queued; };
    const std::size_t room = fifo.freeSpace();
    if (count <= room)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (MidiBytes bytes; messageAt(i, bytes))
                push(bytes);
        return queued;
    }
    flood.choose(
        room,
        [&](auto&& visit) {
            for (std::size_t i = 0; i < count; ++i)
            {
                MidiBytes bytes;
                RackMidiEvent event {};
                if (messageAt(i, bytes) && ShortMidiFifo::takesSize(bytes.size)
                    && rackMidiEventFromBytes(bytes.data, static_cast<int>(bytes.size), event) && !visit(event, bytes))
                    return false;
            }
            return true;
        },
        push);
    return queued;
}

} // namespace kelto::morva
