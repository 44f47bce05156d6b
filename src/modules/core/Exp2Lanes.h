// 2^x for the core voice types' per-sample paths (cutoffs, pitches, rates), with the bits of fast::exp2
// for every x, in a plain float and in each lane. Two steps are cheaper on the sample's dependency
// chain: the limits as a maximum and a minimum (one instruction each where a compare and a choice take
// four), and the integer part n applied as a multiply by 2^n, exact over the limited range (adding n to
// the exponent bits moves a plain float through a general register and back). Pure, audio thread.
#pragma once

#include "modules/shared/FastMath.h"

#include <cstdint>

namespace kelto::morva
{

template <typename V>
inline V exp2Lanes(V x) noexcept
{
    using L = fast::Lanes<V>;
    using fast::detail::roundingMagic;
    // max(x, -125) is x >= -125 ? x : -125, a non-number giving -125.
    x = L::min(L::max(x, V(-125.0f)), V(126.0f));
    const V t = x + V(roundingMagic);
    const V f = x - (t - V(roundingMagic)); // [-0.5, 0.5]
    // 2^f by fast::exp2's polynomial, in the same order.
    const V f2 = f * f;
    const V low = (V(1.0f) + V(0.6931471805599453f) * f) + (V(0.2402265069591007f) + V(0.055504108664821576f) * f) * f2;
    const V high = (V(0.009618129107628477f) + V(0.0013333558146428441f) * f)
        + (V(0.00015403530393381606f) + V(1.5252733804059838e-05f) * f) * f2;
    const V p = low + high * (f2 * f2);
    // n in [-125, 126] sits in t's low mantissa bits; 2^n is a normal float.
    const auto n = L::bits(t) - L::bits(V(roundingMagic));
    return p * L::fromBits((n + 127) << 23);
}

} // namespace kelto::morva
