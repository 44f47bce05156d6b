#include "modules/shared/SidebandVoice.h"

#include <algorithm>
#include <cmath>

#include <xsimd/xsimd.hpp>

namespace kelto::morva {
namespace {

constexpr std::array<double, 10> analyticA { 0.06417549070555578, 0.4238420047927924, 0.7406012753991236,
                                             0.8992203396980428,  0.9630777095426097, 0.9867657949806661,
                                             0.9952953509894087,  0.9983364955235321, 0.9994244061471442,
                                             0.999834794968427 };
constexpr std::array<double, 10> analyticB { 0.22671141469490874, 0.6028261717078873, 0.8364891623907358,
                                             0.9387409322059557,  0.9778603023299917, 0.9921043023254869,
                                             0.9971999616497248,  0.9990158474968932, 0.999674457707687,
                                             0.9999495695898059 };
constexpr std::array<double, 4> halfBandA { 0.057400994978585966, 0.39165423236151936, 0.7134185526517637,
                                            0.9040734932304489 };
constexpr std::array<double, 4> halfBandB { 0.2055704959237087, 0.5687542031047499, 0.8226126028976698,
                                            0.969394161514495 };

constexpr std::array<double, 18> dryCoefficients()
{
    std::array<double, 18> c {};
    for (std::size_t i = 0; i < 4; ++i) {
        c[2 * i] = halfBandA[i];
        c[2 * i + 1] = halfBandB[i];
    }
    for (std::size_t i = 0; i < 10; ++i)
        c[8 + i] = -analyticA[i];
    return c;
}

// The two sides in the lanes of one vector; each lane gives the bits of the plain double steps.
using Sides = xsimd::batch<double, xsimd::sse2>;

Sides load(const SideValues& v) { return Sides::load_unaligned(v.data()); }
Sides sides(double left, double right) { return load(SideValues { left, right }); }
void store(const Sides& x, SideValues& v) { x.store_unaligned(v.data()); }
Sides flushed(const Sides& v) { return xsimd::select(xsimd::abs(v) < Sides(1e-25), Sides(0.0), v); }
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
double fraction(double x) { return x - std::floor(x); }

// First-order all-pass: y = c x + s; s = x - c y.
Sides allPass(double coefficient, SideValues& state, const Sides& x)
{
    const Sides c(coefficient);
    const Sides y = c * x + load(state);
    store(flushed(x - c * y), state);
    return y;
}

// Four first-order sections in series on states [0, 4) from `states`.
Sides branch(const std::array<double, 4>& coefficients, SideValues* states, Sides x)
{
    for (std::size_t i = 0; i < 4; ++i)
        x = allPass(coefficients[i], states[i], x);
    return x;
}

// The quadrature filter's two chains of ten sections on one input, section by section side by side
// (they are independent): each section takes the input in its state `index`. Returns {A, B}.
std::array<Sides, 2> chains(std::array<std::array<SideValues, 2>, 10>& a, std::array<std::array<SideValues, 2>, 10>& b,
                            std::size_t index, const Sides& x)
{
    Sides xa = x;
    Sides xb = x;
    for (std::size_t i = 0; i < 10; ++i) {
        const Sides ca(analyticA[i]);
        const Sides cb(analyticB[i]);
        const Sides ya = ca * xa + load(a[i][index]);
        const Sides yb = cb * xb + load(b[i][index]);
        store(flushed(ca * ya - xa), a[i][index]);
        store(flushed(cb * yb - xb), b[i][index]);
        xa = ya;
        xb = yb;
    }
    return { xa, xb };
}

double softLimit(const SidebandRate& rate, double regeneration, double damped)
{
    if (regeneration == 0.0)
        return 0.0;
    const double g = regeneration * damped;
    const double t = std::abs(g) * 0.1;
    double magnitude = 10.0;
    if (t < 8.0) {
        const double x = 512.0 * t;
        const auto j = std::size_t(x);
        const double fr = x - double(j);
        magnitude = 10.0 * (rate.tanhTable[j] + (rate.tanhTable[j + 1] - rate.tanhTable[j]) * fr);
    }
    return std::copysign(magnitude, g);
}

float tableLookup(const HarmonicSine& sine, double p)
{
    const double x = 4096.0 * p;
    const auto j = std::size_t(x) % 4096;
    const float fr = float(x - std::floor(x));
    return sine.values[j] + (sine.values[j + 1] - sine.values[j]) * fr;
}

} // namespace

void fillSidebandSaturation(SidebandRate& rate)
{
    for (std::size_t i = 0; i < rate.tanhTable.size(); ++i)
        rate.tanhTable[i] = float(std::tanh(double(i) / 512.0));
}

void setSidebandSampleRate(SidebandRate& rate, double sampleRate)
{
    constexpr double pi = 3.141592653589793;
    rate.sampleRate = sampleRate;
    rate.halfSamplePeriod = 0.5 / sampleRate;
    rate.decay2Pi = std::exp(-2.0 * pi / sampleRate);
    rate.decay15Pi = std::exp(-15.0 * pi / sampleRate);
}

const std::array<double, 18> sidebandDryChain = dryCoefficients();

std::array<double, 4> SidebandVoice::next(std::array<double, 2> input, SidebandSettings settings,
                                          const SidebandRate& rate, const HarmonicSine& sine, float reset)
{
    if (!std::isfinite(reset))
        reset = 0.0f;
    if (reset >= 1.0f && lastReset < 1.0f)
        phase = {};
    lastReset = reset;

    const SideValues shift { finiteOr(settings.leftShift, 0.0), finiteOr(settings.rightShift, 0.0) };
    const double regeneration = std::clamp(finiteOr(settings.regeneration, 0.0), -0.85, 0.85);
    const double damping = std::clamp(finiteOr(settings.damping, 0.0), 0.0, 1.0);
    const double mix = std::clamp(finiteOr(settings.mix, 0.0), 0.0, 1.0);
    const double level = finiteOr(settings.level, 0.0);
    const double halfStep = finiteOr(rate.halfSamplePeriod, 0.0);

    const Sides x = sides(finiteOr(input[0], 0.0), finiteOr(input[1], 0.0));
    const Sides pole(rate.decay2Pi);
    const Sides d = flushed((Sides(1.0) + pole) * Sides(0.5) * (x - load(inputPrevious)) + pole * load(inputDc));
    store(d, inputDc);
    store(x, inputPrevious);
    Sides dryOut = d;
    for (std::size_t i = 0; i < sidebandDryChain.size(); ++i)
        dryOut = allPass(sidebandDryChain[i], dry[i], dryOut);
    const std::array<Sides, 2> upsampled { branch(halfBandA, interpolator.data(), d),
                                           branch(halfBandB, interpolator.data() + 4, d) };

    // Each of the two upsampled steps: PLUS and MINUS of both sides.
    std::array<Sides, 2> plus {};
    std::array<Sides, 2> minus {};
    for (std::size_t k = 0; k < 2; ++k) {
        const Sides source = sides(lastRightMinus, lastLeftPlus);
        const Sides e = flushed((source - load(feedbackPrevious)) + Sides(rate.decay15Pi) * load(feedbackDc));
        store(e, feedbackDc);
        store(source, feedbackPrevious);
        const Sides before = load(damped);
        store(flushed(before + Sides(damping) * (e - before)), damped);
        const Sides feedback = sides(softLimit(rate, regeneration, damped[0]), softLimit(rate, regeneration, damped[1]));

        const Sides in = feedback + upsampled[k];
        const auto [real, b] = chains(chainA, chainB, chainIndex, in);
        const Sides imaginary = load(delayed);
        store(flushed(b), delayed);
        chainIndex ^= 1u;

        SideValues sinValue {};
        SideValues cosValue {};
        for (std::size_t s = 0; s < 2; ++s) {
            phase[s] = fraction(phase[s] + shift[s] * halfStep);
            if (!(phase[s] >= 0.0 && phase[s] < 1.0))
                phase[s] = 0.0;
            double quarter = phase[s] + 0.25;
            if (quarter >= 1.0)
                quarter -= 1.0;
            sinValue[s] = tableLookup(sine, phase[s]);
            cosValue[s] = tableLookup(sine, quarter);
        }
        plus[k] = real * load(cosValue) - load(sinValue) * imaginary;
        minus[k] = real * load(cosValue) + imaginary * load(sinValue);
        lastLeftPlus = plus[k].get(0);
        lastRightMinus = minus[k].get(1);
    }

    const Sides half(0.5);
    const Sides wetPlus = half * (branch(halfBandA, decimatorPlus.data(), plus[1])
                                  + branch(halfBandB, decimatorPlus.data() + 4, plus[0]));
    const Sides wetMinus = half * (branch(halfBandA, decimatorMinus.data(), minus[1])
                                   + branch(halfBandB, decimatorMinus.data() + 4, minus[0]));
    const Sides gain(level);
    const Sides wet(mix);
    SideValues outPlus {};
    SideValues outMinus {};
    store(gain * (dryOut + wet * (wetPlus - dryOut)), outPlus);
    store(gain * (dryOut + wet * (wetMinus - dryOut)), outMinus);
    return { outPlus[0], outPlus[1], outMinus[0], outMinus[1] };
}

} // namespace kelto::morva
