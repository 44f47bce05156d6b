// AETHER VAULT per-sample processing. Ring reads are linear at sample distances; the network
// state is double precision and the lines store f32; the eight line modulation sines are taken in
// double lanes. Results are volts limited to +-20.
#include "modules/effects/AetherVault.h"

#include "dsp/ExactSineLanes.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::detail
{
namespace
{

constexpr double twoPi = 6.283185307179586;

// These index both `slot.header.values` and, for the freeze switch, the raw `parameters`, so their
// order is fixed by how those arrays are laid out.
enum : std::size_t
{
    pPredelay,
    pSize,
    pDecay,
    pDamping,
    pLowCut,
    pModDepth,
    pModRate,
    pDiffusion,
    pMix,
    pWidth,
    pLevel,
    pFreeze
};

enum : std::size_t
{
    inLeft,
    inRight,
    inSizeCv,
    inDecayCv,
    inMixCv,
    inFreeze,
    inClear
};

// All-pass on one diffuser ring: y = s - g x, writes g y + x (s = the linear read at the delay).
double allpassNext(EffectRing& ring, double x, double g, double delay) noexcept
{
    // The read comes before the write, so distance 1 is the previous sample's value. The upper
    // limit keeps both points of the linear read inside the ring.
    const double d = limitDistance(delay, 1.0, static_cast<double>(ring.length) - 3.0);
    const double s = ring.readLinear(d);
    const double y = s - g * x;
    ring.write(static_cast<float>(g * y + x));
    return y;
}

// Predelay of one side: below one sample it blends toward the last written sample.
double predelayNext(EffectRing& ring, double x, double p) noexcept
{
    double out;
    // At p 0 the input passes straight through; at p 0.25 the result is 0.75 of the input plus
    // 0.25 of the previous one.
    if (p < 1.0)
        out = (1.0 - p) * x + p * ring.read(1);
    else
        out = ring.readLinear(std::min(p, static_cast<double>(ring.length) - 3.0));
    ring.write(static_cast<float>(x));
    return out;
}

} // namespace

// The three ring sizes cover the longest delay plus room for the interpolated read: the predelay
// is clamped to 0.2 s in a 0.205 s ring, the longest diffuser delay is 0.031 s in 0.04 s.
std::size_t vaultLineLength(double sr) noexcept { return static_cast<std::size_t>(std::floor(0.2 * sr)) + 16; }
std::size_t vaultPredelayLength(double sr) noexcept { return static_cast<std::size_t>(std::floor(0.205 * sr)) + 16; }
std::size_t vaultDiffuserLength(double sr) noexcept { return static_cast<std::size_t>(std::floor(0.04 * sr)) + 16; }

// Runs one sample. All eight lines are read before any is written, because each line's feedback
// needs the sum of all the reads.
std::array<float, 8> runAetherVault(VaultSlot& slot, const std::array<float, 32>& parameters,
                                    const std::array<float, 8>& in, double sr) noexcept
{
    VaultState& st = slot.state;
    const auto& v = slot.header.values;
    const double inL = in[inLeft];
    const double inR = in[inRight];

    // 1. Controls.
    const double size = std::clamp(static_cast<double>(v[pSize]) + 0.08 * in[inSizeCv], 0.4, 2.4);
    // The CV is exponential: +5 V doubles the decay, so 3 s becomes 6 s.
    double decay = static_cast<double>(v[pDecay]) * std::exp2(0.2 * in[inDecayCv]);
    // Tested before the clamp, since std::clamp would let a NaN through; an infinite value also
    // takes 4.5 s.
    decay = std::isfinite(decay) ? std::clamp(decay, 0.2, 30.0) : 4.5;
    const double mix = std::clamp(static_cast<double>(v[pMix]) + 0.1 * in[inMixCv], 0.0, 1.0);

    // 2. Freeze: line lengths captured at the current size; the amount fades over 15 ms.
    const bool request = parameters[pFreeze] >= 0.5f || in[inFreeze] >= 1.0f;
    // Captured only where the request begins, so the lengths hold through the freeze and the fade
    // after it. Rounding to whole samples keeps the linear read from averaging neighbours, which
    // would dull the held sound on every pass.
    if (request && !st.frozen)
    {
        st.frozenSize = size;
        for (std::size_t i = 0; i < 8; ++i)
            st.frozenLength[i] = std::round(vaultLineSeconds[i] * sr * size);
    }
    st.frozen = request;
    // At 48 kHz this is 1/720 per sample.
    const double freezeStep = 1.0 / (0.015 * sr);
    st.freezeAmount = request ? std::min(1.0, st.freezeAmount + freezeStep)
                              : std::max(0.0, st.freezeAmount - freezeStep);
    const double f = st.freezeAmount;

    // 3. Clear: 5 ms fade out, every ring and line filter emptied, 5 ms fade in.
    advanceClearFade(st.clearState, st.clearGain, armedEdge(st.clearArmed, in[inClear]), sr, [&]() noexcept {
        for (auto& ring : slot.lines)
            ring.clear();
        for (auto& ring : slot.predelay)
            ring.clear();
        for (auto& ring : slot.diffusers)
            ring.clear();
        // Emptied together with the rings: leftover filter values would feed sound back into the
        // silent lines.
        st.lowpass = {};
        st.previousLowpass = {};
        st.lowCut = {};
    });

    // 4. Modulation phase.
    st.modulationPhase += std::clamp(static_cast<double>(v[pModRate]), 0.02, 3.0) / sr;
    if (st.modulationPhase >= 1.0)
        st.modulationPhase -= 1.0;

    // 5. Predelay and diffusion per side.
    const double p = std::clamp(static_cast<double>(v[pPredelay]), 0.0, 0.2) * sr;
    const double diffusion = v[pDiffusion];
    const double preL = predelayNext(slot.predelay[0], inL, p);
    const double preR = predelayNext(slot.predelay[1], inR, p);
    const double firstL = allpassNext(slot.diffusers[0], preL, diffusion * 0.72, 0.013 * sr);
    const double diffL = allpassNext(slot.diffusers[1], firstL, diffusion * 0.65, 0.023 * sr);
    const double firstR = allpassNext(slot.diffusers[2], preR, diffusion * 0.72, 0.017 * sr);
    const double diffR = allpassNext(slot.diffusers[3], firstR, diffusion * 0.65, 0.031 * sr);
    // The factor is 1/sqrt(8). At a freeze amount of 1 nothing new enters the lines.
    const double injL = diffL * (1.0 - f) * 0.3535533905932738;
    const double injR = diffR * (1.0 - f) * 0.3535533905932738;

    // 6. Line reads: modulated and sized while live, the captured lengths while frozen.
    const double lineLimit = static_cast<double>(slot.lines[0].length) - 3.0;
    const double modDepth = static_cast<double>(v[pModDepth]) * 0.001 * sr;
    alignas(16) std::array<double, 8> sines{};
    for (std::size_t i = 0; i < 8; ++i)
        sines[i] = st.modulationPhase + 0.137 * static_cast<double>(i);
    using D = fast::DoubleLanes;
    for (std::size_t i = 0; i < 8; i += D::size)
        osc::sinTurnsDouble(D::load_aligned(&sines[i])).store_aligned(&sines[i]);
    std::array<double, 8> r{};
    double sum = 0.0;
    for (std::size_t i = 0; i < 8; ++i)
    {
        const double m = sines[i] * modDepth;
        // The modulation is weighted by (1 - f) twice: at f 0.5 a quarter of it remains, around a
        // length halfway between live and captured. At f 1 the distance is exactly the captured
        // whole number.
        const double d = (m * (1.0 - f) + vaultLineSeconds[i] * sr * size) * (1.0 - f) + st.frozenLength[i] * f;
        r[i] = slot.lines[i].readLinear(limitDistance(d, 1.0, lineLimit));
        sum += r[i];
    }

    // 7. Coefficients on the first sample and every 16th after.
    if (st.coefficientCounter == 0)
    {
        double damping = v[pDamping];
        damping = damping < 100.0 ? 100.0 : std::min(damping, 0.42 * sr);
        double lowCut = v[pLowCut];
        lowCut = lowCut < 20.0 ? 20.0 : std::min(lowCut, 1500.0);
        st.dampingHz = damping;
        st.lowCutHz = lowCut;
        st.dampingCoefficient = 1.0 - std::exp(-twoPi * damping / sr);
        st.lowCutCoefficient = std::exp(-twoPi * lowCut / sr);
        // Gain per pass for a 60 dB fall over the decay time: a 0.1 s line with a 3 s decay gets
        // 0.001^(1/30), about 0.794, and 30 passes make 0.001.
        for (std::size_t i = 0; i < 8; ++i)
            st.decayGain[i] = std::pow(0.001, vaultLineSeconds[i] * size / decay);
    }
    st.coefficientCounter = (st.coefficientCounter + 1) & 15u;

    // 8. Network: Householder reflection, damping, low cut, decay, injection.
    const double a = st.dampingCoefficient;
    const double b = st.lowCutCoefficient;
    double wetL = 0.0;
    double wetR = 0.0;
    for (std::size_t i = 0; i < 8; ++i)
    {
        // The reflection keeps the energy: a lone 1 becomes 0.75 in its own line and -0.25 in the
        // seven others, and the squares 0.5625 + 7 x 0.0625 add up to 1.
        const double mixed = r[i] - 0.25 * sum;
        st.lowpass[i] += (mixed - st.lowpass[i]) * a;
        double hp = (st.lowpass[i] - st.previousLowpass[i]) + b * st.lowCut[i];
        // Ends the dying tail at zero before it can shrink into slow denormal numbers.
        if (std::fabs(hp) < 1e-24)
            hp = 0.0;
        st.lowCut[i] = hp;
        st.previousLowpass[i] = st.lowpass[i];
        const double sign = (i & 2u) == 0 ? 1.0 : -1.0; // + for 0, 1, 4, 5
        const double inj = (i & 1u) == 0 ? injL : injR;
        // Fully frozen, the reflected value goes back at unity gain, past damping, low cut and
        // decay, so the sound neither fades nor dulls. The filters keep running meanwhile.
        double written = mixed * f + (1.0 - f) * st.decayGain[i] * hp + sign * inj;
        // A non-finite sample in one line would reach all eight through the sum.
        if (!std::isfinite(written))
            written = 0.0;
        // Tested before the clamp, which would hide the overload.
        if (std::fabs(written) > 16.0)
            slot.header.flags |= 1u << 2;
        slot.lines[i].write(static_cast<float>(std::clamp(written, -16.0, 16.0)));
        // The wet sides take the raw line reads with different sign patterns, which makes left and
        // right differ.
        wetL += ((i & 1u) == 0 ? 0.25 : -0.25) * r[i];
        wetR += (i % 3 == 0 ? -0.25 : 0.25) * r[i];
    }

    // 9. Width and wet gain.
    const double mid = (wetL + wetR) / 2.0;
    // Width 0 gives mono, 1 leaves the two sides as they were.
    const double side = (wetL - wetR) / 2.0 * static_cast<double>(v[pWidth]);
    // The clear fade acts on the wet signal alone; the dry part goes on.
    const double gain = st.clearGain * static_cast<double>(v[pLevel]);
    const double WL = (mid + side) * gain;
    const double WR = (mid - side) * gain;

    // 10. Results.
    std::array<float, 8> out{};
    out[0] = limit20(inL * (1.0 - mix) + WL * mix);
    out[1] = limit20(inR * (1.0 - mix) + WR * mix);
    // The wet signal alone, whatever the mix; results 4 to 7 stay 0.
    out[2] = limit20(WL);
    out[3] = limit20(WR);

    // 11. Flags (bit 2 kept through the block).
    std::uint32_t flags = slot.header.flags & (1u << 2);
    if (request)
        flags |= 1u << 0;
    if (st.clearState != 0)
        flags |= 1u << 4;
    slot.header.flags = flags;

    // 12. Reading fields.
    auto& fields = slot.header.readingFields;
    fields[0] = static_cast<float>(static_cast<double>(v[pPredelay]) * 1000.0);
    // While frozen the reading shows the captured size, not the knob's.
    fields[1] = static_cast<float>(request ? st.frozenSize : size);
    fields[2] = static_cast<float>(decay);
    fields[3] = v[pModDepth];
    fields[4] = v[pModRate];
    fields[5] = static_cast<float>(st.dampingHz);
    fields[6] = static_cast<float>(st.lowCutHz);
    fields[7] = v[pDiffusion];
    fields[8] = static_cast<float>(mix);
    fields[9] = v[pWidth];
    fields[10] = out[2];
    fields[11] = out[3];
    fields[12] = v[pLevel];
    fields[13] = static_cast<float>(f);
    return out;
}

} // namespace kelto::morva::detail
