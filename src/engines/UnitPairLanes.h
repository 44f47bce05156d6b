// Four knob and CV pairs of a pool's control record taken as lanes.
#pragma once

#include "engines/dspkit/Lanes.h"

#include <xmmintrin.h>

namespace kelto::morva
{

// knob + 0.1 x CV of four pairs, a non-finite sum 0, then limited to 0..1 as std::clamp does it.
// `first` and `second` each point at two pairs laid out knob, CV, knob, CV.
inline dspkit::Lanes unitPairLanes(const float* first, const float* second) noexcept
{
    using dspkit::Lanes;
    using dspkit::Select;
    const __m128 a = _mm_loadu_ps(first);
    const __m128 b = _mm_loadu_ps(second);
    const Lanes knobs(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const Lanes cvs(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    const Lanes sum = knobs + 0.1f * cvs;
    const Lanes finite = Select((sum - sum) == 0.0f, sum, Lanes(0.0f));
    return Select(finite < 0.0f, Lanes(0.0f), Select(Lanes(1.0f) < finite, Lanes(1.0f), finite));
}

} // namespace kelto::morva
