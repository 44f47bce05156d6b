// Taking a monitor's newest engine reading and the knob values its base view falls back on. Message thread only.
#pragma once

#include <optional>
#include <span>

namespace kelto::morva::monitor
{

// The newest published reading, kept in last; a default reading before the first arrives.
template <typename Reading>
Reading latestReading(std::optional<Reading> fresh, std::optional<Reading>& last)
{
    if (fresh)
        last = *fresh;
    return last.value_or(Reading {});
}

// Knob i of the panel, 0 past its end.
inline float knobAt(std::span<const float> parameters, std::size_t i) noexcept
{
    return i < parameters.size() ? parameters[i] : 0.0f;
}

// The host's rate, 48 kHz while it has none.
inline float knobViewSampleRate(double sampleRate) noexcept
{
    return sampleRate > 0.0 ? float(sampleRate) : 48000.0f;
}

} // namespace kelto::morva::monitor
