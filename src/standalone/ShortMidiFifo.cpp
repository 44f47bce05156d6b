/*
 * Moves messages through a fixed array whose slots a juce::AbstractFifo hands out one at a time,
 * with one thread pushing and one popping.
 */
#include "standalone/ShortMidiFifo.h"

#include <algorithm>

namespace kelto::morva
{

bool ShortMidiFifo::push(const std::uint8_t* bytes, std::size_t size) noexcept
{
    if (!takesSize(size))
        return false;
    // Destroying slot at return publishes the message, after its bytes and size are written.
    const auto slot = order.write(1);
    if (slot.blockSize1 != 1)
        return false;
    auto& message = messages[static_cast<std::size_t>(slot.startIndex1)];
    std::copy_n(bytes, size, message.bytes.begin());
    message.size = static_cast<std::uint8_t>(size);
    return true;
}

bool ShortMidiFifo::pop(ShortMidiMessage& message) noexcept
{
    const auto slot = order.read(1);
    if (slot.blockSize1 != 1)
        return false;
    message = messages[static_cast<std::size_t>(slot.startIndex1)];
    return true;
}

} // namespace kelto::morva
