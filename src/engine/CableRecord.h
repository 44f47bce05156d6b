// One of the engine's 256 cable records.
#pragma once

#include <cstdint>

namespace kelto::morva
{

inline constexpr std::size_t rackCableCount = 256;

struct CableRecord
{
    std::uint8_t active = 0; // 1 when the record holds a cable
    std::uint32_t cableId = 0;
    std::uint8_t sourceSlot = 0;
    std::uint8_t sourceOutput = 0; // 0..37
    std::uint8_t destinationSlot = 0;
    std::uint8_t destinationInput = 0; // 0..37

    bool operator==(const CableRecord&) const = default;
};

} // namespace kelto::morva
