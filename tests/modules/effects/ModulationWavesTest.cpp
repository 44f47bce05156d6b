// The modulation waves worked out together give the bits of the wave's formula, worked out with the
// library's sine and remainder, at every phase and shape.
#include "engine/catalog/ModuleCatalog.h"
#include "modules/effects/ModulationWaves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kelto::morva
{
namespace
{

// Sine (shape 0) to triangle (shape 1) of period 1; a non-finite phase reads as 0, a non-number shape as 0.
float formulaWave(double phase, float shape)
{
    const double p = std::isfinite(phase) ? phase - std::floor(phase) : 0.0;
    const double triangle = 1.0 - 4.0 * std::fabs(std::remainder(p - 0.25, 1.0));
    const double sine = std::sin(p * 6.283185307179586);
    const float m = shape > 1.0f ? 1.0f : (shape >= 0.0f ? shape : 0.0f);
    return static_cast<float>(std::fma(triangle - sine, static_cast<double>(m), sine));
}

std::uint32_t bitsOf(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

TEST(ModulationWaves, GiveTheBitsOfTheFormulaAtEveryPhaseAndShape)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const float shapes[] = { 0.0f, 0.2f, 0.5f, 0.99f, 1.0f, -1.0f, 3.0f, std::numeric_limits<float>::quiet_NaN() };
    // The triangle's turns and wraps, the phase's edges, then a dense spread over several periods.
    std::vector<double> phases { 0.0, -0.0, 0.125, 0.25, 0.5, 0.625, 0.75, 0.875, 1.0, -1e-20, 1e-300,
                                 0.5 - 1e-17, 0.75 - 1e-16, 0.75 + 1e-16, -0.25, 1e9 + 0.3, 1e300, inf, -inf,
                                 std::numeric_limits<double>::quiet_NaN() };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-2.0, 3.0);
    for (int i = 0; i < 200000; ++i)
        phases.push_back(spread(random));
    for (const float shape : shapes)
        for (std::size_t first = 0; first < phases.size(); first += detail::modulationWaveLanes)
        {
            const std::size_t count = std::min(detail::modulationWaveLanes, phases.size() - first);
            std::array<float, detail::modulationWaveLanes> waves {};
            detail::modulationWaves(&phases[first], waves.data(), count, shape);
            for (std::size_t i = 0; i < count; ++i)
            {
                const double phase = phases[first + i];
                const std::uint32_t expected = bitsOf(formulaWave(phase, shape));
                ASSERT_EQ(bitsOf(waves[i]), expected) << "phase " << phase << " shape " << shape;
                ASSERT_EQ(bitsOf(modulationWave(phase, shape)), expected) << "phase " << phase << " shape " << shape;
            }
        }
}

} // namespace
} // namespace kelto::morva
