#include "engine/ScopeFrame.h"

namespace kelto::morva
{

// A sequence lock of atomic words: each word is stored with release and loaded with acquire, so a
// reader that sees any word of a newer frame also sees the sequence it began with. Where release
// stores and acquire loads are plain moves (x86-64) the words cost no more than plain floats; a
// sequentially consistent store each would cost the audio thread more than the capture does.

namespace
{

constexpr auto relaxed = std::memory_order_relaxed;
constexpr auto release = std::memory_order_release;
constexpr auto acquire = std::memory_order_acquire;

constexpr std::size_t pairsPerTrace = scopePointCount / 2;

std::uint64_t headerWord(const ScopeFrame& frame) noexcept
{
    return packHalves(frame.moduleId, frame.span);
}

std::uint64_t countWord(const ScopeFrame& frame) noexcept
{
    return packHalves(frame.number, static_cast<std::uint32_t>(frame.channels[0]) | (static_cast<std::uint32_t>(frame.channels[1]) << 8));
}

} // namespace

void ScopePublication::publish(const ScopeFrame& frame) noexcept
{
    const std::uint64_t s = sequence.load(relaxed); // the audio thread is the only writer
    sequence.store(s + 1, relaxed);
    words[0].store(headerWord(frame), release);
    words[1].store(countWord(frame), release);
    std::size_t w = 2;
    for (const auto& input : frame.traces)
        for (const auto& trace : input)
            for (std::size_t p = 0; p < pairsPerTrace; ++p)
                words[w++].store(packFloatPair(trace[2 * p], trace[2 * p + 1]), release);
    sequence.store(s + 2, release);
}

std::optional<ScopeFrame> ScopePublication::read(std::uint32_t moduleId) const noexcept
{
    if (moduleId == 0)
        return std::nullopt;
    for (int attempt = 0; attempt < readAttempts; ++attempt)
    {
        const std::uint64_t s1 = sequence.load(acquire);
        if ((s1 & 1u) != 0)
            continue;
        const std::uint64_t header = words[0].load(acquire);
        ScopeFrame frame;
        frame.moduleId = moduleId;
        frame.span = static_cast<std::uint32_t>(header >> 32);
        const std::uint64_t counts = words[1].load(acquire);
        frame.number = static_cast<std::uint32_t>(counts);
        frame.channels = { static_cast<std::uint8_t>(counts >> 32), static_cast<std::uint8_t>(counts >> 40) };
        std::size_t w = 2;
        for (auto& input : frame.traces)
            for (auto& trace : input)
                for (std::size_t p = 0; p < pairsPerTrace; ++p)
                {
                    const std::uint64_t pair = words[w++].load(acquire);
                    trace[2 * p] = lowHalfFloat(pair);
                    trace[2 * p + 1] = highHalfFloat(pair);
                }
        if (sequence.load(relaxed) != s1)
            continue;
        if (static_cast<std::uint32_t>(header) != moduleId)
            return std::nullopt;
        return frame;
    }
    return std::nullopt;
}

} // namespace kelto::morva
