// Per-sample helpers of the filter family: limiting with non-finite replacement, frequency limits,
// and the trapezoidal state-variable filter and one-pole coefficient in lanes (FilterLanes.h), with
// per-channel tables of the gains so that they are worked out only when their controls change.
// Pure, inline, audio thread.
#pragma once

#include "engine/PolySignal.h"
#include "modules/filters/FilterLanes.h"
#include "modules/shared/FastMath.h"
#include "modules/utilities/SignalMath.h"

#include <array>
#include <cstddef>

namespace kelto::morva::filters
{

// 0 when not finite, else limited to -limit..limit.
inline float safe(float x, float limit) noexcept
{
    return sanitiseVolts(x, limit);
}

// Below lo (or not a number) gives lo; above hi gives hi.
inline float limitHz(float f, float lo, float hi) noexcept
{
    return limitHzLanes(f, lo, hi);
}

// knob + scale x cv limited to lo..hi: a control set by its knob and moved by its CV.
template <typename V>
inline V controlLanes(float knob, float scale, V cv, float lo, float hi) noexcept
{
    return limitLanes(V(knob) + V(scale) * cv, lo, hi);
}

// knob x 2^(cv x depth) Hz limited to lo..hi: a frequency set by its knob and moved by a V/oct CV.
template <typename V>
inline V exponentialFrequency(float knob, V cv, float depth, float lo, float hi) noexcept
{
    return limitHzLanes(V(knob) * fast::exp2(cv * V(depth)), lo, hi);
}

// 1 - e^(-2 pi f period): the smoothing coefficient of a one-pole low-pass at f Hz.
template <typename V>
inline V onePoleCoefficient(V f, float period) noexcept
{
    constexpr float minusTwoPiLog2e = -9.064720283654388f; // -2 pi / ln 2
    return V(1.0f) - fast::exp2(f * V(minusTwoPiLog2e * period));
}

// Gains of a trapezoidal state-variable filter at one frequency and damping k.
template <typename V>
struct SvfGains
{
    V a1;
    V a2;
    V a3;
};

// The gains at f Hz (below 0.49 of the rate) with damping k.
template <typename V>
inline SvfGains<V> svfGains(V f, V k, float period) noexcept
{
    const V g = fast::tanPi(f * V(period));
    const V a1 = V(1.0f) / (V(1.0f) + g * (g + k));
    const V a2 = g * a1;
    return { a1, a2, g * a2 };
}

// The gains of every channel, kept between samples.
struct SvfGainChannels
{
    std::array<float, polyChannelCount> a1 {};
    std::array<float, polyChannelCount> a2 {};
    std::array<float, polyChannelCount> a3 {};

    template <typename V>
    void store(const SvfGains<V>& gains, std::size_t c) noexcept
    {
        fast::store(gains.a1, &a1[c]);
        fast::store(gains.a2, &a2[c]);
        fast::store(gains.a3, &a3[c]);
    }
    template <typename V>
    SvfGains<V> load(std::size_t c, fast::LaneTag<V> tag) const noexcept
    {
        return { fast::load(&a1[c], tag), fast::load(&a2[c], tag), fast::load(&a3[c], tag) };
    }
};

template <typename V>
struct SvfOutput
{
    V low;
    V band;
    V high;
};

// One step of channel c's filter (or channels c..c+3) with damping k on input u; `band` holds the
// band-pass integrators, `low` the low-pass ones, kept finite within +-20 and left as they are for
// channels from n.
template <typename V>
inline SvfOutput<V> svfStep(const SvfGains<V>& gains, V k, V u, std::array<float, polyChannelCount>& band,
                            std::array<float, polyChannelCount>& low, std::size_t c, std::size_t n) noexcept
{
    const fast::LaneTag<V> tag {};
    const V ic1 = fast::load(&band[c], tag);
    const V ic2 = fast::load(&low[c], tag);
    const V e = u - ic2;
    const V bandOut = gains.a1 * ic1 + gains.a2 * e;
    const V lowOut = ic2 + gains.a2 * ic1 + gains.a3 * e;
    fast::store(withinChannels(safeLanes(V(2.0f) * bandOut - ic1, 20.0f), ic1, c, n), &band[c]);
    fast::store(withinChannels(safeLanes(V(2.0f) * lowOut - ic2, 20.0f), ic2, c, n), &low[c]);
    return { lowOut, bandOut, u - k * bandOut - lowOut };
}

} // namespace kelto::morva::filters
