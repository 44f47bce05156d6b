#include "modules/shared/SidebandVoice.h"

#include <algorithm>
#include <cmath>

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
constexpr std::array<double, 18> dryChain = dryCoefficients();

double flushed(double v) { return std::abs(v) < 1e-25 ? 0.0 : v; }
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
double fraction(double x) { return x - std::floor(x); }

// First-order all-pass: y = c x + s; s = x - c y.
double allPass(double c, double& s, double x)
{
    const double y = c * x + s;
    s = flushed(x - c * y);
    return y;
}

// Four first-order sections in series, states [offset, offset + 4) of a half-band branch.
double branch(const std::array<double, 4>& coefficients, double* states, double x)
{
    for (std::size_t i = 0; i < 4; ++i)
        x = allPass(coefficients[i], states[i], x);
    return x;
}

double chain(const std::array<double, 10>& coefficients, std::array<SidebandAnalytic::Section, 10>& sections,
             double x)
{
    for (std::size_t i = 0; i < 10; ++i) {
        auto& s = sections[i];
        const double y = coefficients[i] * x + s.state[s.index];
        s.state[s.index] = flushed(coefficients[i] * y - x);
        s.index ^= 1u;
        x = y;
    }
    return x;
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

std::array<double, 2> SidebandAnalytic::next(double x)
{
    const double real = chain(analyticA, chainA, x);
    const double b = chain(analyticB, chainB, x);
    const double imaginary = delayed;
    delayed = flushed(b);
    return { real, imaginary };
}

double SidebandChannel::matchedDry(double x)
{
    for (std::size_t i = 0; i < dryChain.size(); ++i)
        x = allPass(dryChain[i], dry[i], x);
    return x;
}

std::array<double, 4> SidebandVoice::next(std::array<double, 2> input, SidebandSettings settings,
                                          const SidebandRate& rate, const HarmonicSine& sine, float reset)
{
    if (!std::isfinite(reset))
        reset = 0.0f;
    if (reset >= 1.0f && lastReset < 1.0f) {
        left.phase = 0.0;
        right.phase = 0.0;
    }
    lastReset = reset;

    const std::array<double, 2> shift { finiteOr(settings.leftShift, 0.0), finiteOr(settings.rightShift, 0.0) };
    const double regeneration = std::clamp(finiteOr(settings.regeneration, 0.0), -0.85, 0.85);
    const double damping = std::clamp(finiteOr(settings.damping, 0.0), 0.0, 1.0);
    const double mix = std::clamp(finiteOr(settings.mix, 0.0), 0.0, 1.0);
    const double level = finiteOr(settings.level, 0.0);
    const double halfStep = finiteOr(rate.halfSamplePeriod, 0.0);

    std::array<SidebandChannel*, 2> sides { &left, &right };
    std::array<double, 2> dry {};
    std::array<std::array<double, 2>, 2> upsampled {};
    for (std::size_t s = 0; s < 2; ++s) {
        SidebandChannel& c = *sides[s];
        const double x = finiteOr(input[s], 0.0);
        const double pole = rate.decay2Pi;
        const double d = flushed((1.0 + pole) * 0.5 * (x - c.inputPrevious) + pole * c.inputDc);
        c.inputDc = d;
        c.inputPrevious = x;
        dry[s] = c.matchedDry(d);
        upsampled[s][0] = branch(halfBandA, c.interpolator.data(), d);
        upsampled[s][1] = branch(halfBandB, c.interpolator.data() + 4, d);
    }

    // plus[side][step], minus[side][step]
    std::array<std::array<double, 2>, 2> plus {};
    std::array<std::array<double, 2>, 2> minus {};
    for (std::size_t k = 0; k < 2; ++k) {
        const std::array<double, 2> source { lastRightMinus, lastLeftPlus };
        for (std::size_t s = 0; s < 2; ++s) {
            SidebandChannel& c = *sides[s];
            const double e = flushed((source[s] - c.feedbackPrevious) + rate.decay15Pi * c.feedbackDc);
            c.feedbackDc = e;
            c.feedbackPrevious = source[s];
            c.damped = flushed(c.damped + damping * (e - c.damped));
            const double feedback = softLimit(rate, regeneration, c.damped);

            const auto [re, im] = c.analytic.next(feedback + upsampled[s][k]);

            c.phase = fraction(c.phase + shift[s] * halfStep);
            if (!(c.phase >= 0.0 && c.phase < 1.0))
                c.phase = 0.0;
            double quarter = c.phase + 0.25;
            if (quarter >= 1.0)
                quarter -= 1.0;
            const double sinValue = tableLookup(sine, c.phase);
            const double cosValue = tableLookup(sine, quarter);
            plus[s][k] = re * cosValue - sinValue * im;
            minus[s][k] = re * cosValue + im * sinValue;
        }
        lastLeftPlus = plus[0][k];
        lastRightMinus = minus[1][k];
    }

    std::array<double, 4> out {};
    for (std::size_t s = 0; s < 2; ++s) {
        SidebandChannel& c = *sides[s];
        const double wetPlus = 0.5 * (branch(halfBandA, c.decimatorPlus.data(), plus[s][1])
                                      + branch(halfBandB, c.decimatorPlus.data() + 4, plus[s][0]));
        const double wetMinus = 0.5 * (branch(halfBandA, c.decimatorMinus.data(), minus[s][1])
                                       + branch(halfBandB, c.decimatorMinus.data() + 4, minus[s][0]));
        out[s] = level * (dry[s] + mix * (wetPlus - dry[s]));
        out[2 + s] = level * (dry[s] + mix * (wetMinus - dry[s]));
    }
    return out;
}

} // namespace kelto::morva
