// What one module's per-sample processing is handed: the engine (rates, MIDI state, output sums),
// its slot, its gathered inputs and its outputs.
#pragma once

#include "dsp/CompilerHints.h"
#include "dsp/SimdLanes.h"
#include "engine/ModuleSlot.h"
#include "engine/PolySignal.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

class RackEngine;

struct ModuleContext
{
    RackEngine& engine;
    ModuleSlot& slot;
    std::size_t slotIndex;
    const PortSignals& in;
    PortSignals& out;

    float parameter(std::size_t index) const noexcept { return slot.parameters[index]; }
    float input(std::size_t port, std::size_t channel) const noexcept { return readChannel(in[port], channel); }
};

// Polyphony for a largest input channel count of 0..255: that count limited to 1..16. A look-up, so
// that the limit costs no compare on every module's per-sample path.
inline constexpr auto channelsForCount = [] {
    std::array<std::uint8_t, 256> table {};
    for (std::size_t count = 0; count < table.size(); ++count)
        table[count] = static_cast<std::uint8_t>(std::clamp<std::size_t>(count, 1, polyChannelCount));
    return table;
}();

// Polyphony of a module: the largest channel count among the listed inputs, limited to 1..16 (counts
// kept as bytes: one compare and move per input).
template <typename... Ports>
inline std::size_t channelsOf(const PolySignal* in, Ports... ports) noexcept
{
    std::uint8_t n = 0;
    ((n = std::max(n, in[static_cast<std::size_t>(ports)].channelCount)), ...);
    const std::size_t channels = channelsForCount[n];
    if (channels < 1 || channels > polyChannelCount)
        MORVA_UNREACHABLE(); // lets the caller's loops know the range
    return channels;
}

template <typename... Ports>
inline std::size_t channelsOf(const PortSignals& in, Ports... ports) noexcept
{
    return channelsOf(in.data(), ports...);
}

// Sets the channel count of `count` outputs from `first` (those within the port table).
inline void setChannels(PortSignals& out, std::size_t first, std::size_t count, std::size_t n) noexcept
{
    for (std::size_t o = first; o < first + count && o < modulePortCount; ++o)
        out[o].channelCount = static_cast<std::uint8_t>(n);
}

// Zeroes channels n.. up to the end of the last lane group of `count` outputs from `first`: a channel
// loop's spare lanes write whole groups, and outputs stay zero past their channel count.
inline namespace MORVA_LANE_NAMESPACE
{
inline void clearLanesPast(PortSignals& out, std::size_t first, std::size_t count, std::size_t n) noexcept
{
    const std::size_t arrays = std::min(first + count, modulePortCount) - std::min(first, modulePortCount);
    fast::clearChannelsPast(n, arrays, [&out, first](std::size_t i) { return out[first + i].values.data(); });
}
} // namespace MORVA_LANE_NAMESPACE

// Rising edge at 1 V; the raw value becomes the stored previous value.
inline bool risingEdge(float value, float& previous) noexcept
{
    const bool rising = value >= 1.0f && previous < 1.0f;
    previous = value;
    return rising;
}

inline constexpr float middleCHz = 261.6255798f;

} // namespace kelto::morva
