// SplitMix64: the one generator of every seeded draw of the workshop. Integer steps only, so a seed
// gives the same sequence on every machine.
#pragma once

#include <cstdint>

namespace kelto::morva
{

class SplitMix64
{
public:
    explicit SplitMix64(std::uint64_t seed) noexcept : state_(seed) {}

    std::uint64_t next() noexcept
    {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Exact single-precision draw in [0, 1).
    float unit() noexcept { return static_cast<float>(next() >> 40) * 0x1p-24f; }

    // lo + (hi - lo) * unit(), each operation rounded to single precision (no contraction).
    float uniform(float lo, float hi) noexcept
    {
        const float span = hi - lo;
        const float scaled = span * unit();
        return lo + scaled;
    }

    std::uint64_t state() const noexcept { return state_; }

private:
    std::uint64_t state_;
};

} // namespace kelto::morva
