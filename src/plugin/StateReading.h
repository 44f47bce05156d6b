// Shared helpers of the state readers: property lookup with defaults, width rules and text limits.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace kelto::morva::state_reading
{

inline int readInt(const juce::ValueTree& node, const juce::Identifier& name, int absent)
{
    return node.hasProperty(name) ? static_cast<int>(node.getProperty(name)) : absent;
}

inline juce::int64 readInt64(const juce::ValueTree& node, const juce::Identifier& name, juce::int64 absent)
{
    return node.hasProperty(name) ? static_cast<juce::int64>(node.getProperty(name)) : absent;
}

inline double readDouble(const juce::ValueTree& node, const juce::Identifier& name, double absent)
{
    return node.hasProperty(name) ? static_cast<double>(node.getProperty(name)) : absent;
}

inline bool readBool(const juce::ValueTree& node, const juce::Identifier& name, bool absent)
{
    return node.hasProperty(name) ? static_cast<bool>(node.getProperty(name)) : absent;
}

// A stored whole number; none when the property is absent or holds no whole number (text, binary
// data, a fraction, a number past 64 bits).
inline std::optional<juce::int64> readWholeNumber(const juce::ValueTree& node, const juce::Identifier& name)
{
    const juce::var* value = node.getPropertyPointer(name);
    if (value == nullptr)
        return std::nullopt;
    if (value->isInt() || value->isInt64())
        return static_cast<juce::int64>(*value);
    constexpr double int64Limit = 9.2233720368547758e18;
    const double d = value->isDouble() ? static_cast<double>(*value) : std::nan("");
    if (!(d == std::trunc(d) && std::abs(d) < int64Limit))
        return std::nullopt;
    return static_cast<juce::int64>(d);
}

// Low 32 bits of a stored 64-bit value.
inline std::uint32_t readU32(const juce::ValueTree& node, const juce::Identifier& name, juce::int64 absent)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(readInt64(node, name, absent)));
}

// The text cut after at most limit characters (code points, never inside one), as UTF-8.
inline std::string readText(const juce::ValueTree& node, const juce::Identifier& name, int limit)
{
    if (!node.hasProperty(name))
        return {};
    juce::String text = node.getProperty(name).toString();
    if (limit >= 0 && text.length() > limit)
        text = text.substring(0, limit);
    return text.toStdString();
}

inline juce::Identifier indexedName(const char* stem, int index)
{
    return juce::Identifier(juce::String(stem) + juce::String(index));
}

} // namespace kelto::morva::state_reading
