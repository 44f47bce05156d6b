// Four knob and CV pairs, and four selectors, of a pool's control record taken as lanes.
#pragma once

#include "engines/dspkit/Lanes.h"

#include <array>
#include <cstdint>

#include <emmintrin.h>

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
    const __m128 a = _mm_loadu_ps(first);
    const __m128 b = _mm_loadu_ps(second);
    const Lanes knobs(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const Lanes cvs(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    return unitLanes(knobs + 0.1f * cvs);
}

// std::clamp of four side-by-side selectors to low..high lane by lane (bounds within +-2^24).
// Worked in float: the rounding of a value far outside the bounds keeps it outside them.
inline std::array<std::int32_t, 4> clampedSelectors(const std::int32_t* selectors, __m128 low, __m128 high) noexcept
{
    const __m128 values = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(selectors)));
    std::array<std::int32_t, 4> clamped;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(clamped.data()),
                     _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(values, low), high)));
    return clamped;
}

} // namespace kelto::morva
