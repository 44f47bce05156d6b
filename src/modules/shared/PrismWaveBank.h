// PRISM TABLE wave bank: four single-cycle wave families (sine, saw, square, sparse) at seven
// band limits, 2048 points a cycle, built once per process and shared by every module and view that
// reads it (PrismWaveLookup.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelto::morva {

inline constexpr std::size_t prismFamilyCount = 4;
inline constexpr std::size_t prismLevelCount = 7;
inline constexpr std::size_t prismTableSize = 2048;

// bank[family][level][sample]; level L holds partials 1 .. 2^L.
using PrismWaveBank =
    std::array<std::array<std::array<float, prismTableSize>, prismLevelCount>, prismFamilyCount>;
static_assert(sizeof(PrismWaveBank) == 229376, "prism wave bank holds 4 x 7 x 2048 floats");

// The single-precision 2 pi, widened: the partials' phases and the lookup's warp turn by it.
inline constexpr double prismTwoPi = 6.2831854820251465;

// The shared, constant bank, built on the first call (thread-safe one-time initialisation).
// Message thread only: the audio thread reads the bank through a pointer taken earlier.
std::shared_ptr<const PrismWaveBank> prismWaveBank();

// One point of the four families side by side (one load reads them all) with the step from each to the
// next point's value (point 0 after the last).
struct alignas(16) PrismLanePoint {
    std::array<float, prismFamilyCount> value;
    std::array<float, prismFamilyCount> step;
};

// The shared bank's points side by side, prismTableSize a level's row and the top level's row twice (so that
// every level has a row one on), when `bank` is the shared bank; null for any other. Any thread.
const PrismLanePoint* prismLanePoints(const PrismWaveBank& bank);

} // namespace kelto::morva
