// One polyphonic cable signal: 16 channel values in volts, a channel count and a connected flag.
#pragma once

#include "dsp/ChannelCount.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

inline constexpr std::size_t modulePortCount = 38; // signals per direction of every module

// A signal starts a cache line with its count, and its values start half a line later: the count and
// channels 0..7 share one line, channels 8..15 fill the next, and no lane group crosses a line.
struct alignas(64) PolySignal
{
    std::uint8_t channelCount = 1; // 1..16; below 2 the signal is mono
    std::uint8_t connected = 0;    // on an input: 1 when at least one cable feeds it
    alignas(32) std::array<float, polyChannelCount> values {};

    bool operator==(const PolySignal&) const = default;
};

using PortSignals = std::array<PolySignal, modulePortCount>;

// Makes a signal a cleared one (values 0, one channel, not connected), in place.
inline void clearSignal(PolySignal& signal) noexcept
{
    signal.values.fill(0.0f);
    signal.channelCount = 1;
    signal.connected = 0;
}

// Makes a signal a cleared one when it holds values only in its first channelCount channels (the rest
// are 0 already): a mono signal needs one store instead of sixteen.
inline void clearCarriedChannels(PolySignal& signal) noexcept
{
    if (signal.channelCount > 1)
        signal.values.fill(0.0f);
    else
        signal.values[0] = 0.0f;
    signal.channelCount = 1;
    signal.connected = 0;
}

// The value a module reads for polyphony channel `channel`: channel 0 of a mono signal,
// otherwise channel min(channel, count - 1).
inline float readChannel(const PolySignal& signal, std::size_t channel) noexcept
{
    const std::size_t count = signal.channelCount;
    if (count < 2)
        return signal.values[0];
    const std::size_t last = (count > polyChannelCount ? polyChannelCount : count) - 1;
    return signal.values[channel < last ? channel : last];
}

} // namespace kelto::morva
