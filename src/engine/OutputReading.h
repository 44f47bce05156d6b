// One output port's last published value, packed into one 64-bit word.
#pragma once

#include <cstdint>
#include <cstring>

namespace kelto::morva
{

struct OutputReading
{
    float value = 0.0f;        // channel 0 at the block's last sample, volts, -20..20
    std::uint8_t channels = 0; // 0 = no reading
};

inline std::uint64_t packOutputReading(float value, std::uint32_t channels) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (static_cast<std::uint64_t>(channels) << 32) | bits;
}

inline OutputReading unpackOutputReading(std::uint64_t word) noexcept
{
    OutputReading reading;
    const auto bits = static_cast<std::uint32_t>(word);
    std::memcpy(&reading.value, &bits, sizeof bits);
    reading.channels = static_cast<std::uint8_t>(word >> 32);
    return reading;
}

} // namespace kelto::morva
