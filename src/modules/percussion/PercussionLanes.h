// The per-sample pieces the percussion voices share, for a plain float and for vector lanes alike:
// one-pole coefficients and decays, the drive blend, the exact lerp, the 64-bit
// phase wrap and the accent read at a strike. Audio thread.
#pragma once

#include "modules/ModuleContext.h"
#include "modules/oscillators/OscillatorLanes.h"
#include "modules/shared/SimdLanes.h"
#include "modules/utilities/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace kelto::morva::percussion
{

using fast::exactLerp;
using morva::exactLerp;

inline constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
inline constexpr std::uint32_t counterLimit = std::numeric_limits<std::uint32_t>::max();

// 1 - e^(-2 pi f / sr): the one-pole low-pass coefficient of cutoff f.
template <typename V>
inline V lowPassCoefficient(V hz, float rate) noexcept
{
    return V(1.0f) - fast::expChannel(V(-twoPi) * hz / V(rate));
}

// A strike's accent: the ACCENT input / 10 V limited to 0..1 when patched, else full.
inline float accentOf(const ModuleContext& x, std::size_t port, std::size_t c) noexcept
{
    return x.in[port].connected == 1 ? std::clamp(x.input(port, c) * 0.1f, 0.0f, 1.0f) : 1.0f;
}

// The phase advanced by a step and wrapped by its floor.
inline float wrap(double& phase, double step) noexcept
{
    phase += step;
    phase -= std::floor(phase);
    return static_cast<float>(phase);
}

// The blend of x with tanh(k x) / tanh(k), k = 1 + 4 d (driveBlend), with tanh(k) found once.
struct Drive
{
    explicit Drive(float d) noexcept : amount(d), k(1.0f + 4.0f * d), tanhK(d > 0.000001f ? fast::tanh(k) : 1.0f) {}
    float amount;
    float k;
    float tanhK;

    template <typename V>
    V operator()(V x) const noexcept
    {
        if (!(amount > 0.000001f))
            return x;
        return x + (fast::tanh(V(k) * x) / V(tanhK) - x) * V(amount);
    }
};

// e *= e^(-period / time) while e > 0, ending at 0 below 1e-6.
template <typename V>
inline V decayed(V e, V time, float period) noexcept
{
    using L = fast::Lanes<V>;
    V next = e * fast::expChannel(V(0.0f - period) / time);
    next = L::select(next < V(0.000001f), V(0.0f), next);
    return L::select(e > V(0.0f), next, e);
}

// A single channel's envelope decays only while it sounds (same bits as the lanes).
inline float decayed(float e, float time, float period) noexcept
{
    if (!(e > 0.0f))
        return e;
    const float next = e * fast::expChannel((0.0f - period) / time);
    return next < 0.000001f ? 0.0f : next;
}

} // namespace kelto::morva::percussion
