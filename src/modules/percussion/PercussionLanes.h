// The per-sample pieces the percussion voices share, for a plain float and for vector lanes alike:
// one-pole coefficients and decays, the drive blend, the 64-bit phase wrap and the accent read at a
// strike. Audio thread.
#pragma once

#include "dsp/OscillatorLanes.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "dsp/TanhLanes.h"
#include "modules/ModuleContext.h"
#include "modules/percussion/PercussionVoices.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::percussion
{

inline constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
inline constexpr std::uint32_t counterLimit = std::numeric_limits<std::uint32_t>::max();

// 1 - e^(-2 pi f / sr): the one-pole low-pass coefficient of cutoff f.
template <typename V>
inline V lowPassCoefficient(V hz, float rate) noexcept
{
    return V(1.0f) - fast::expChannel(fast::divideLanes(V(-twoPi) * hz, V(rate)));
}

// A strike's accent: the ACCENT input / 10 V limited to 0..1 when patched, else full.
inline float accentOf(const ModuleContext& x, std::size_t port, std::size_t c) noexcept
{
    return x.in[port].connected == 1 ? std::clamp(x.input(port, c) * 0.1f, 0.0f, 1.0f) : 1.0f;
}

// The phase advanced by a step and wrapped by its floor (taken only where the phase leaves (0, 1),
// where the floor is 0 and subtracting it changes nothing).
inline float wrap(double& phase, double step) noexcept
{
    const double p = phase + step;
    phase = p > 0.0 && p < 1.0 ? p : p - std::floor(p);
    return static_cast<float>(phase);
}

// The blend of x with tanh(k x) / tanh(k), k = 1 + 4 d (driveBlend), with tanh(k) found once.
struct Drive
{
    explicit Drive(float d) noexcept : Drive(d, d > 0.000001f ? fast::tanh(1.0f + 4.0f * d) : 1.0f) {}
    Drive(float d, float tanhOfK) noexcept : amount(d), k(1.0f + 4.0f * d), tanhK(tanhOfK) {}
    float amount;
    float k;
    float tanhK;

    template <typename V>
    V operator()(V x) const noexcept
    {
        if (!(amount > 0.000001f))
            return x;
        return x + (fast::divideLanes(fast::tanh(V(k) * x), V(tanhK)) - x) * V(amount);
    }

    // The same blend with fast::leanTanh: one exponential and one division, against the two forms and
    // two divisions of fast::tanh in lanes.
    template <typename V>
    V lean(V x) const noexcept
    {
        if (!(amount > 0.000001f))
            return x;
        return x + (fast::leanTanhOver(V(k) * x, V(tanhK)) - x) * V(amount);
    }
};

// e times its decay factor while e > 0, ending at 0 below 1e-6.
template <typename V>
inline V decayed(V e, V factor) noexcept
{
    using L = fast::Lanes<V>;
    V next = e * factor;
    next = L::select(next < V(0.000001f), V(0.0f), next);
    return L::select(e > V(0.0f), next, e);
}

// Whether the key still holds this sample rate, channel count and knobs; if not it takes them, and
// every result kept under the old key is to be worked out again (fresh).
inline bool keyHolds(MemoKey& key, double sampleRate, std::size_t n, const std::array<float, 2>& knobs) noexcept
{
    // Both knobs' bits compared as one word.
    const bool holds = key.sampleRate == sampleRate && key.channels == n
        && std::bit_cast<std::uint64_t>(key.knobs) == std::bit_cast<std::uint64_t>(knobs);
    if (!holds) [[unlikely]]
    {
        key.sampleRate = sampleRate;
        key.channels = static_cast<std::uint32_t>(n);
        key.knobs = knobs;
    }
    return holds;
}

// The constants of renewConstants for a new key (rare: out of line).
[[gnu::noinline, gnu::cold]] inline void workOutConstants(VoiceConstants& k, double sampleRate, float period, float drive,
                                                          float chokeTime) noexcept
{
    k.driveTanh = Drive(drive).tanhK;
    k.chokeDamping = fast::expChannel(-period / chokeTime);
    k.endLength = pulseSamples(sampleRate, 0.001);
}

// A struck voice's constants for this sample rate, channel count and drive (and one knob of its own):
// the drive's tanh, the choke damping e^(-period / chokeTime) and the end pulse length, worked out
// again only when the key changes. Returns whether they were (then every kept result is fresh).
inline bool renewConstants(MemoKey& key, VoiceConstants& k, double sampleRate, float period, std::size_t n, float drive,
                           float chokeTime, float knob) noexcept
{
    if (keyHolds(key, sampleRate, n, { drive, knob }))
        return false;
    workOutConstants(k, sampleRate, period, drive, chokeTime);
    return true;
}

// f(argument) for channel c's lanes: the kept result while the lanes hold the arguments it came
// from, else worked out and kept (always when `fresh`).
template <typename V, typename F>
inline V recall(ChannelMemo& memo, std::size_t c, V argument, bool fresh, F&& f) noexcept
{
    const fast::LaneTag<V> tag;
    if (!fresh && fast::sameLaneBits(argument, fast::load(&memo.argument[c], tag)))
        return fast::load(&memo.result[c], tag);
    const V result = f(argument);
    fast::store(argument, &memo.argument[c]);
    fast::store(result, &memo.result[c]);
    return result;
}

// The per-sample factor e^(-period / time) of a decay time, kept per channel.
template <typename V>
inline V decayFactor(ChannelMemo& memo, std::size_t c, V time, float period, bool fresh) noexcept
{
    return recall(memo, c, time, fresh, [period](V t) { return fast::expChannel(fast::divideLanes(V(0.0f - period), t)); });
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::percussion
