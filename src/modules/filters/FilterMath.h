// Per-sample helpers of the filter family: controls set by a knob and moved by a CV, and the trapezoidal
// state-variable filter and one-pole coefficient for a plain float or vector lanes, with per-channel
// tables of the gains so that they are worked out only when their controls change.
// Pure, inline, audio thread.
#pragma once

#include "dsp/FastMath.h"
#include "dsp/OscillatorLanes.h"
#include "engine/PolySignal.h"

#include <array>
#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::filters
{

// knob + scale x cv limited to lo..hi: a control set by its knob and moved by its CV.
template <typename V>
inline V controlLanes(float knob, float scale, V cv, float lo, float hi) noexcept
{
    return fast::clampLanes(V(knob) + V(scale) * cv, lo, hi);
}

// knob x 2^(cv x depth) Hz limited to lo..hi: a frequency set by its knob and moved by a V/oct CV.
template <typename V>
inline V exponentialFrequency(float knob, V cv, float depth, float lo, float hi) noexcept
{
    return fast::clampLanes(V(knob) * fast::exp2(cv * V(depth)), lo, hi);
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
    const V a1 = fast::divideLanes(V(1.0f), V(1.0f) + g * (g + k));
    const V a2 = g * a1;
    return { a1, a2, g * a2 };
}

// svfGains from the sine and cosine of half the angle with one division, within 1e-6 relative of
// the exact gains: with g = s / c, a1 = 1 / (1 + g (g + k)) = c^2 / (c^2 + s (s + k c)), a2 = g a1 = s c / (...)
// and a3 = g a2 = s^2 / (...). halfPeriod is half the sample period.
template <typename V>
inline SvfGains<V> svfGainsOfHalfTurn(V f, V k, float halfPeriod) noexcept
{
    const auto [s, c] = fast::sinCosTurns(f * V(halfPeriod));
    const V inverse = fast::divideLanes(V(1.0f), c * c + s * (s + k * c));
    return { (c * c) * inverse, (s * c) * inverse, (s * s) * inverse };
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

// One step of a filter with damping k on input u; ic1 is the band-pass integrator, ic2 the low-pass
// one, both kept finite within +-20.
template <typename V>
inline SvfOutput<V> svfTick(const SvfGains<V>& gains, V k, V u, V& ic1, V& ic2) noexcept
{
    const V e = u - ic2;
    const V band = gains.a1 * ic1 + gains.a2 * e;
    const V low = ic2 + gains.a2 * ic1 + gains.a3 * e;
    ic1 = fast::clampFiniteLanes(V(2.0f) * band - ic1, 20.0f);
    ic2 = fast::clampFiniteLanes(V(2.0f) * low - ic2, 20.0f);
    return { low, band, u - k * band - low };
}

// One step of a single filter at f Hz.
inline SvfOutput<float> svfStep(float f, float k, float u, float period, float& ic1, float& ic2) noexcept
{
    return svfTick(svfGains(f, k, period), k, u, ic1, ic2);
}

// One step of channel c's filter (or the lane group's from c) with its integrators in `band` and
// `low`, left as they are for channels from n.
template <typename V>
inline SvfOutput<V> svfStep(const SvfGains<V>& gains, V k, V u, std::array<float, polyChannelCount>& band,
                            std::array<float, polyChannelCount>& low, std::size_t c, std::size_t n) noexcept
{
    const fast::LaneTag<V> tag {};
    const V oldBand = fast::load(&band[c], tag);
    const V oldLow = fast::load(&low[c], tag);
    V ic1 = oldBand;
    V ic2 = oldLow;
    const auto out = svfTick(gains, k, u, ic1, ic2);
    fast::store(fast::withinChannels(ic1, oldBand, c, n), &band[c]);
    fast::store(fast::withinChannels(ic2, oldLow, c, n), &low[c]);
    return out;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::filters
