// modulationWave at several phases at once, with its bits: the sines worked out in double lanes.
#pragma once

#include <cstddef>

namespace kelto::morva::detail
{

inline constexpr std::size_t modulationWaveLanes = 8;

// waves[i] = modulationWave(phases[i], shape) for i below count (at most modulationWaveLanes). Audio thread.
void modulationWaves(const double* phases, float* waves, std::size_t count, float shape) noexcept;

} // namespace kelto::morva::detail
