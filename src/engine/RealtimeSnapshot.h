// A sequence-counted record of N 64-bit words: the audio thread publishes it whole, the message
// thread copies it with at most three attempts. The sequence is sequentially consistent; each word
// is stored with release and loaded with acquire, so a reader that sees any word of a newer record
// also sees the sequence that began it (on x86-64 the words are plain moves). The writer never
// waits and a reader never spins longer than three attempts.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

template <std::size_t N>
struct RealtimeSnapshot
{
    static constexpr std::size_t wordCount = N;
    static constexpr int readAttempts = 3;

    std::atomic<std::uint64_t> sequence { 0 }; // even: stable; odd: a publish is storing
    std::array<std::atomic<std::uint64_t>, N> words {};

    // Audio thread.
    void publish(const std::array<std::uint64_t, N>& values) noexcept
    {
        beginPublish();
        for (std::size_t i = 0; i < N; ++i)
            storeWord(i, values[i]);
        endPublish();
    }
    void publishZero() noexcept { publish(std::array<std::uint64_t, N> {}); }
    void beginPublish() noexcept { sequence.fetch_add(1); }
    void endPublish() noexcept { sequence.fetch_add(1); }
    // Between beginPublish and endPublish: word i.
    void storeWord(std::size_t i, std::uint64_t value) noexcept { words[i].store(value, std::memory_order_release); }

    // Any thread. True when `out` holds a consistent copy; after three failed attempts false, and
    // `out` keeps whatever the last attempt copied.
    bool read(std::array<std::uint64_t, N>& out) const noexcept
    {
        return readWith([&out](const auto& load) {
            for (std::size_t i = 0; i < N; ++i)
                out[i] = load(i);
        });
    }
    // Any thread. copy(load) takes the words it needs through load(i); true when what it took was
    // consistent, after at most three attempts.
    template <typename Copy>
    bool readWith(Copy&& copy) const noexcept
    {
        const auto load = [this](std::size_t i) { return words[i].load(std::memory_order_acquire); };
        for (int attempt = 0; attempt < readAttempts; ++attempt)
        {
            const std::uint64_t s1 = sequence.load();
            if ((s1 & 1u) != 0)
                continue;
            copy(load);
            if (sequence.load() == s1)
                return true;
        }
        return false;
    }
};

// Two 32-bit fields in one word, the first in bits 0-31.
inline std::uint64_t packHalves(std::uint32_t low, std::uint32_t high) noexcept
{
    return static_cast<std::uint64_t>(low) | (static_cast<std::uint64_t>(high) << 32);
}
inline std::uint64_t packFloatPair(float low, float high) noexcept
{
    return packHalves(std::bit_cast<std::uint32_t>(low), std::bit_cast<std::uint32_t>(high));
}
inline float lowHalfFloat(std::uint64_t word) noexcept
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(word));
}
inline float highHalfFloat(std::uint64_t word) noexcept
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32));
}

} // namespace kelto::morva
