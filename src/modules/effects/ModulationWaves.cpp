// The lane sine (sinTurnsDouble) is within 2^-40 of the library's, so a wave's double differs from
// modulationWave's by less than 2^-39. Where that could change its rounding to float (a magnitude
// below 2^-5, where 2^-39 is 2^18 units in the double's last place or fewer, or a value within 2^18
// units of a point halfway between two floats), the lane takes modulationWave itself.
#include "modules/effects/ModulationWaves.h"

#include "dsp/ExactSineLanes.h"
#include "engine/catalog/ModuleCatalog.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kelto::morva::detail
{
namespace
{

constexpr double smallestTrusted = 0x1p-5;
constexpr std::int64_t marginUnits = std::int64_t { 1 } << 18;

// Whether a double within 2^-39 of `value` rounds to the float `value` rounds to.
bool roundsAlike(double value) noexcept
{
    if (!(std::fabs(value) >= smallestTrusted))
        return false;
    constexpr std::uint64_t belowFloat = (std::uint64_t { 1 } << 29) - 1; // the bits a float drops
    const auto dropped = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(value) & belowFloat);
    const std::int64_t fromHalfway = dropped - (std::int64_t { 1 } << 28);
    return fromHalfway > marginUnits || fromHalfway < -marginUnits;
}

} // namespace

void modulationWaves(const double* phases, float* waves, std::size_t count, float shape) noexcept
{
    using D = fast::DoubleLanes;
    alignas(32) std::array<double, modulationWaveLanes> p {};
    alignas(32) std::array<double, modulationWaveLanes> sines {};
    for (std::size_t i = 0; i < count; ++i)
        p[i] = modulationPhase(phases[i]);
    for (std::size_t i = 0; i < count; i += D::size)
        osc::sinTurnsDouble(D::load_aligned(&p[i])).store_aligned(&sines[i]);
    for (std::size_t i = 0; i < count; ++i)
    {
        const double wave = modulationBlend(p[i], sines[i], shape);
        waves[i] = roundsAlike(wave) ? static_cast<float>(wave) : modulationWave(phases[i], shape);
    }
}

} // namespace kelto::morva::detail
