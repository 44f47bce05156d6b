// A fixed-size queue of short MIDI messages (channel and system real-time messages, up to three
// bytes) from one thread to one other, without lock or allocation on either side.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

struct ShortMidiMessage
{
    std::array<std::uint8_t, 3> bytes {};
    std::uint8_t size = 0;
};

class ShortMidiFifo
{
public:
    static constexpr int capacity = 1024;

    // Whether a message of size bytes is short enough to be queued.
    static bool takesSize(std::size_t size) noexcept { return size > 0 && size <= ShortMidiMessage {}.bytes.size(); }

    // False when the message is empty, longer than three bytes (a system exclusive message) or
    // the queue is full: the message is dropped.
    bool push(const std::uint8_t* bytes, std::size_t size) noexcept;
    // False when the queue is empty.
    bool pop(ShortMidiMessage& message) noexcept;
    // Messages that fit now; the writer's view, which only the writer makes smaller.
    std::size_t freeSpace() const noexcept { return static_cast<std::size_t>(std::max(order.getFreeSpace(), 0)); }

private:
    juce::AbstractFifo order { capacity };
    std::array<ShortMidiMessage, capacity> messages {};
};

} // namespace kelto::morva
