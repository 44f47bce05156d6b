// Four knob and CV pairs, and four selectors, of a pool's control record taken as lanes.
#pragma once

#include "engines/dspkit/LaneForms.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

// Each lane as finiteOrZero then std::clamp to 0..1 give it.
inline dspkit::Lanes unitLanes(dspkit::Lanes values) noexcept
{
    using dspkit::Lanes;
    using dspkit::Select;
    const Lanes finite = Select((values - values) == 0.0f, values, Lanes(0.0f));
    return Select(finite < 0.0f, Lanes(0.0f), Select(Lanes(1.0f) < finite, Lanes(1.0f), finite));
}

// knob + 0.1 x CV of four pairs, a non-finite sum 0, then limited to 0..1 as std::clamp does it.
// `first` and `second` each point at two pairs laid out knob, CV, knob, CV.
inline dspkit::Lanes unitPairLanes(const float* first, const float* second) noexcept
{
    using dspkit::Lanes;
    const dspkit::LanePairs pairs = dspkit::Deinterleave(dspkit::LoadLanes(first), dspkit::LoadLanes(second));
    return unitLanes(pairs.even + 0.1f * pairs.odd);
}

// std::clamp of four side-by-side selectors to low..high lane by lane (bounds within +-2^24).
// Worked in float: the rounding of a value far outside the bounds keeps it outside them.
inline std::array<std::int32_t, 4> clampedSelectors(const std::int32_t* selectors, dspkit::Lanes low,
                                                    dspkit::Lanes high) noexcept
{
    const dspkit::Lanes values = dspkit::ToFloat(dspkit::IntLanes::load_unaligned(selectors));
    std::array<std::int32_t, 4> clamped;
    dspkit::Truncate(dspkit::Min(dspkit::Max(values, low), high)).store_unaligned(clamped.data());
    return clamped;
}

} // namespace kelto::morva
