// A single-producer single-consumer ring of plain records between the audio thread and the message
// thread: no lock, no allocation; it holds Size - 1 records and refuses a push when full.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

template <class T, std::size_t Size>
class SpscRing
{
public:
    // Producer side.
    bool push(const T& item) noexcept
    {
        const std::uint64_t write = write_.load(std::memory_order_relaxed);
        const std::uint64_t next = (write + 1) % Size;
        if (next == read_.load(std::memory_order_acquire))
            return false;
        items_[write] = item;
        write_.store(next, std::memory_order_release);
        return true;
    }

    // Consumer side.
    bool pop(T& item) noexcept
    {
        const std::uint64_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire))
            return false;
        item = items_[read];
        read_.store((read + 1) % Size, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Size> items_ {};
    std::atomic<std::uint64_t> read_ { 0 };
    std::atomic<std::uint64_t> write_ { 0 };
};

} // namespace kelto::morva
