// Host automation of the 64 rack controls, shared lock-free between the processor (writer, any
// thread) and the engine (reader, audio thread, acquire loads).
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

namespace kelto::morva
{

inline constexpr std::size_t hostControlCount = 64;

struct HostControlValues
{
    struct Slot
    {
        // Low 32 bits: float bits of the normalised value; high 32 bits: a write count.
        std::atomic<std::uint64_t> word { 0 };
        // Raised by the processor whenever the slot's binding changes.
        std::atomic<std::uint64_t> generation { 1 };
    };

    std::array<Slot, hostControlCount> slots;
    std::atomic<std::uint64_t> changeCounter { 0 }; // for the editor's polling; the engine ignores it
};

// A value word for a normalised value and a write count.
inline std::uint64_t makeHostValueWord(float value, std::uint32_t count) noexcept
{
    return (static_cast<std::uint64_t>(count) << 32) | std::bit_cast<std::uint32_t>(value);
}

} // namespace kelto::morva
