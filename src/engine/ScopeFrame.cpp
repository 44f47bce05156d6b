/*
 * Packs a scope frame into 64-bit words and unpacks it again. Both directions walk the same order,
 * module id with span, frame number with channel counts, then the traces as float pairs, so a
 * layout change must be made in publish and read together.
 */
#include "engine/ScopeFrame.h"

namespace kelto::morva
{

namespace
{

constexpr std::size_t pairsPerTrace = scopePointCount / 2;

std::uint64_t headerWord(const ScopeFrame& frame) noexcept
{
    return packHalves(frame.moduleId, frame.span);
}

std::uint64_t countWord(const ScopeFrame& frame) noexcept
{
    // Channel counts take bits 32-39 and 40-47 of the word; counts 1 and 16 make the high half
    // 0x1001.
    return packHalves(frame.number, static_cast<std::uint32_t>(frame.channels[0]) | (static_cast<std::uint32_t>(frame.channels[1]) << 8));
}

} // namespace

void ScopePublication::publish(const ScopeFrame& frame) noexcept
{
    beginPublish();
    storeWord(0, headerWord(frame));
    storeWord(1, countWord(frame));
    std::size_t w = 2;
    for (const auto& input : frame.traces)
        for (const auto& trace : input)
            for (std::size_t p = 0; p < pairsPerTrace; ++p)
                storeWord(w++, packFloatPair(trace[2 * p], trace[2 * p + 1]));
    endPublish();
}

std::optional<ScopeFrame> ScopePublication::read(std::uint32_t moduleId) const noexcept
{
    // Words that were never published are zero and would match id 0.
    if (moduleId == 0)
        return std::nullopt;
    std::uint64_t header = 0;
    ScopeFrame frame;
    // The copy may run up to three times, so each attempt restarts at word 0 and overwrites every
    // field it took before.
    const bool consistent = readWith([&](const auto& load) {
        header = load(0);
        frame.span = static_cast<std::uint32_t>(header >> 32);
        const std::uint64_t counts = load(1);
        frame.number = static_cast<std::uint32_t>(counts);
        frame.channels = { static_cast<std::uint8_t>(counts >> 32), static_cast<std::uint8_t>(counts >> 40) };
        std::size_t w = 2;
        for (auto& input : frame.traces)
            for (auto& trace : input)
                for (std::size_t p = 0; p < pairsPerTrace; ++p)
                {
                    const std::uint64_t pair = load(w++);
                    trace[2 * p] = lowHalfFloat(pair);
                    trace[2 * p + 1] = highHalfFloat(pair);
                }
    });
    if (!consistent || static_cast<std::uint32_t>(header) != moduleId)
        return std::nullopt;
    frame.moduleId = moduleId;
    return frame;
}

} // namespace kelto::morva
