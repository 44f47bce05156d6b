#include "plugin/StateStreamCheck.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelto::morva
{

namespace
{
// var markers of JUCE's stream form.
enum : std::uint8_t
{
    markerInt = 1,
    markerTrue = 2,
    markerFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8
};

// Properties the state readers convert to integers. JUCE converts a double held there with a plain
// cast and parses a string with a negation that overflows at the type's minimum: both are undefined
// for values outside the type, so such values are refused here.
enum class IntegerWidth
{
    none,
    int32,
    int64
};

IntegerWidth integerWidth(std::string_view name) noexcept
{
    static constexpr std::string_view int32Names[] = { "a", "b", "channel", "channels", "colour", "columns", "controller",
                                                       "index", "parameter", "port", "row", "rows", "sampleRate",
                                                       "scale", "schema", "slot", "sourcePort", "storage",
                                                       "targetPort", "type", "version", "xHp" };
    static constexpr std::string_view int64Names[] = { "cv", "frames", "id", "module", "nextCableId", "nextModuleId",
                                                       "source", "target" };
    if (std::find(std::begin(int32Names), std::end(int32Names), name) != std::end(int32Names))
        return IntegerWidth::int32;
    if (std::find(std::begin(int64Names), std::end(int64Names), name) != std::end(int64Names))
        return IntegerWidth::int64;
    return IntegerWidth::none;
}

bool doubleFits(double value, IntegerWidth width) noexcept
{
    const double limit = width == IntegerWidth::int32 ? 2147483648.0 : 9223372036854775808.0;
    return width == IntegerWidth::none || (std::isfinite(value) && value >= -limit && value < limit);
}

// A string parsed as an integer: no run of digits may be long enough to reach the type's limit.
bool textFits(std::string_view text, IntegerWidth width) noexcept
{
    if (width == IntegerWidth::none)
        return true;
    const std::size_t allowed = width == IntegerWidth::int32 ? 9 : 18;
    std::size_t run = 0;
    for (const char c : text)
    {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run > allowed)
            return false;
    }
    return true;
}

class Walker
{
public:
    Walker(const std::uint8_t* bytes, std::size_t count, const StateStreamLimits& l) : data(bytes), size(count), limits(l) {}

    bool node(int depth)
    {
        if (depth > limits.maxDepth || ++nodes > limits.maxNodes)
            return false;
        std::size_t typeLength = 0;
        if (!text(typeLength) || typeLength == 0)
            return false;
        std::int64_t propertyCount = 0;
        if (!compressedInt(propertyCount) || propertyCount < 0
            || static_cast<std::uint64_t>(propertyCount) > limits.maxPropertiesPerNode
            || static_cast<std::uint64_t>(propertyCount) > remaining())
            return false;
        properties += static_cast<std::size_t>(propertyCount);
        if (properties > limits.maxProperties)
            return false;
        for (std::int64_t i = 0; i < propertyCount; ++i)
        {
            const auto* name = reinterpret_cast<const char*>(data + position);
            std::size_t nameLength = 0;
            if (!text(nameLength) || nameLength == 0 || !value(integerWidth({ name, nameLength })))
                return false;
        }
        std::int64_t childCount = 0;
        // A child takes at least 4 bytes: a one-character type with its terminator and two counts.
        if (!compressedInt(childCount) || childCount < 0 || static_cast<std::uint64_t>(childCount) > remaining() / 4)
            return false;
        if (childCount > 0 && depth >= limits.maxDepth)
            return false;
        for (std::int64_t i = 0; i < childCount; ++i)
            if (!node(depth + 1))
                return false;
        return true;
    }

private:
    std::size_t remaining() const noexcept { return size - position; }

    bool byte(std::uint8_t& out) noexcept
    {
        if (position >= size)
            return false;
        out = data[position++];
        return true;
    }

    // JUCE's compressed int: a length byte (bit 7 the sign) and up to four little-endian bytes.
    bool compressedInt(std::int64_t& out) noexcept
    {
        std::uint8_t head = 0;
        if (!byte(head))
            return false;
        const int count = head & 0x7f;
        if (count > 4 || static_cast<std::size_t>(count) > remaining())
            return false;
        std::uint32_t magnitude = 0;
        for (int i = 0; i < count; ++i)
            magnitude |= static_cast<std::uint32_t>(data[position++]) << (8 * i);
        const std::int64_t value = static_cast<std::int32_t>(magnitude);
        out = (head & 0x80) != 0 ? -value : value;
        return true;
    }

    // A zero-terminated string that ends within the bytes.
    bool text(std::size_t& length) noexcept
    {
        const void* end = std::memchr(data + position, 0, remaining());
        if (end == nullptr)
            return false;
        length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (data + position));
        position += length + 1;
        return true;
    }

    bool value(IntegerWidth width) noexcept
    {
        std::int64_t count = 0;
        if (!compressedInt(count))
            return false;
        if (count <= 0)
            return true; // a void var, nothing follows
        if (static_cast<std::uint64_t>(count) > remaining())
            return false;
        std::uint8_t marker = 0;
        byte(marker);
        const std::size_t body = static_cast<std::size_t>(count - 1);
        const std::uint8_t* start = data + position;
        switch (marker)
        {
        case markerInt: if (body != 4) return false; break;
        case markerInt64: if (body != 8) return false; break;
        case markerDouble: if (body != 8 || !doubleFits(littleEndianDouble(start), width)) return false; break;
        case markerTrue:
        case markerFalse: if (body != 0) return false; break;
        case markerArray: return false; // not part of the schema; JUCE would recurse into it
        case markerString:
            if (!textFits({ reinterpret_cast<const char*>(start), body }, width))
                return false;
            break;
        case markerBinary: if (body == 0) return false; break; // JUCE compares empty blocks with memcmp on null
        default: break;
        }
        position += body;
        return true;
    }

    static double littleEndianDouble(const std::uint8_t* bytes) noexcept
    {
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | bytes[i];
        return std::bit_cast<double>(bits);
    }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
    std::size_t nodes = 0;
    std::size_t properties = 0;
    const StateStreamLimits& limits;
};
} // namespace

bool checkStateStream(const void* data, std::size_t size, const StateStreamLimits& limits) noexcept
{
    if (data == nullptr || size == 0 || size > limits.maxBytes)
        return false;
    Walker walker(static_cast<const std::uint8_t*>(data), size, limits);
    return walker.node(1);
}

} // namespace kelto::morva
