// A fixed-size queue of short MIDI messages (channel and system real-time messages, up to three
// bytes) from one thread to one other, without lock or allocation on either side.
#pragma once

#include <juce_core/juce_core.h>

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

    // False when the message is empty, longer than three bytes (a system exclusive message) or
    // the queue is full: the message is dropped.
    bool push(const std::uint8_t* bytes, std::size_t size) noexcept;
    // False when the queue is empty.
    bool pop(ShortMidiMessage& message) noexcept;

private:
    juce::AbstractFifo order { capacity };
    std::array<ShortMidiMessage, capacity> messages {};
};

} // namespace kelto::morva
