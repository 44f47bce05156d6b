/*
 * Turns one filter reading into up to four linear magnitude curves and a sorted set of frequencies
 * at which to plot them. A reading is either handed to the constructor or built from knob values
 * by readingFromParameters, which cleans it before returning. magnitude dispatches on the
 * reading's variant alternative to a visitor that combines complex responses and takes absolute
 * values last, so phase cancellation between branches survives. samples starts from a log grid,
 * adds dense clusters where peaks or dips are expected, sorts, then calls magnitude for each
 * frequency. The variant's order ties alternativeFor, the switch in samples and curveNames
 * together.
 */
#include "monitors/FilterResponseModel.h"

#include "modules/shared/ShapeMath.h"
#include "monitors/MonitorReadings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kelto::morva
{
namespace
{
using Complex = std::complex<double>;

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr float piF = std::numbers::pi_v<float>;
// Offsets that crowd towards the centre. addCluster scales them by bandwidth, addExtremumCluster
// by a fraction of its search bracket.
constexpr std::array<double, 9> clusterSteps { -2.0, -1.0, -0.5, -0.25, 0.0, 0.25, 0.5, 1.0, 2.0 };

// lo below lo, hi above hi, else x (a NaN passes through and is cleaned later).
float clampTo(float x, float lo, float hi) noexcept
{
    if (x < lo)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

void clean(float& v) noexcept
{
    // Catches infinities as well as NaN, so a division by zero in a reading also ends up as 0.
    if (!std::isfinite(v))
        v = 0.0f;
}

template <typename... F>
void cleanAll(F&... v) noexcept
{
    (clean(v), ...);
}

// x / tanh(x), 1 at x = 0.
double xOverTanh(double x) noexcept
{
    const double t = std::tanh(x);
    // tanh is 0 at x = 0, where the quotient would be 0/0. The function is even, so a negative x
    // gives a positive gain too.
    return t == 0.0 ? 1.0 : x / t;
}

float svfDamping(float resonance) noexcept
{
    // Resonance 0 gives k = 2 (Q 0.5) and resonance 1 gives 0.12 (Q about 8.3). The floor of 0.08
    // takes over only above about 1.02 and caps Q at 12.5.
    return std::max(2.0f * (1.0f - 0.94f * resonance), 0.08f);
}

// frequency is the filter's own tuning, at is the frequency being evaluated. The coefficients are
// worked out again on each call; nothing is cached between plot points.
std::array<Complex, 3> svfAt(float frequency, float sampleRate, float damping, double at) noexcept
{
    return cascadeTransfer(cascadeCoefficients(frequency, sampleRate, damping), sampleRate, at);
}

// LP -> BP for morph below 0.5, BP -> HP above.
Complex morphed(const std::array<Complex, 3>& r, float morph) noexcept
{
    // Blends the complex responses, not their magnitudes, so the phase between neighbours counts.
    // Morph 0.25 is halfway from LP to BP; at exactly 0.5 the second branch returns pure BP, so
    // the two halves meet without a step.
    if (morph < 0.5f)
        return r[0] + (r[1] - r[0]) * double(2.0f * morph);
    return r[1] + (r[2] - r[1]) * double(2.0f * (morph - 0.5f));
}

bool usable(std::uint8_t valid, float sampleRate) noexcept
{
    // A NaN sample rate fails the comparison and counts as unusable.
    return valid != 0 && sampleRate >= 8000.0f;
}

// Evaluates each kind of reading at frequency f in Hz. The slots follow the order of curveNames,
// an unused slot stays 0, and an unusable reading gives four zeros instead of an error.
struct MagnitudeVisitor
{
    double f;

    std::array<double, 4> operator()(const CascadeResponseReading& r) const noexcept
    {
        // q is a divisor below, so 0 must be turned away here; 0 is also what sanitised leaves in
        // place of an infinite q.
        if (!usable(r.valid, r.sampleRate) || r.q <= 0.0f)
            return {};
        const auto s = svfAt(r.cutoff, r.sampleRate, 1.0f / r.q, f);
        const double gain = r.drive;
        return { std::abs(s[0]) * gain, std::abs(s[1]) * gain, std::abs(s[2]) * gain, 0.0 };
    }

    std::array<double, 4> operator()(const LadderResponseReading& r) const noexcept
    {
        const auto m = ladderMagnitude(r, f);
        return { m[0], m[1], m[2], 0.0 };
    }

    std::array<double, 4> operator()(const DiodeResponseReading& r) const noexcept
    {
        if (!usable(r.valid, r.sampleRate))
            return {};
        const auto s = svfAt(r.cutoff, r.sampleRate, svfDamping(r.resonance), f);
        // character pushes the two drive terms apart in opposite directions and the gain is the
        // mean of both. With drive 1 and character 1 they are 8.5 and 3.5, a mean of about 6.00,
        // almost the same as with character 0; with drive 0 both are 1 and the gain is about 1.31
        // times level.
        const double u = 1.0 + double(r.drive) * (5.0 + 2.5 * double(r.character));
        const double v = 1.0 + double(r.drive) * (5.0 - 2.5 * double(r.character));
        const double gain = 0.5 * (xOverTanh(u) + xOverTanh(v)) * double(r.level);
        return { std::abs(s[0]) * gain, std::abs(s[1]) * gain, std::abs(s[2]) * gain, 0.0 };
    }

    std::array<double, 4> operator()(const TwinResponseReading& r) const noexcept
    {
        if (!usable(r.valid, r.sampleRate))
            return {};
        const float k = svfDamping(r.resonance);
        const double gain = (1.0 + 6.0 * double(r.drive)) * double(r.level);
        // The two filters morph in opposite directions: at morph 0, A is low-pass while B is
        // high-pass. They are added as complex numbers before the absolute value, so the mix curve
        // can dip where they oppose each other; samples looks for that dip.
        const Complex a = morphed(svfAt(r.frequencyA, r.sampleRate, k, f), r.morph) * gain;
        const Complex b = morphed(svfAt(r.frequencyB, r.sampleRate, k, f), 1.0f - r.morph) * gain;
        return { std::abs(a), std::abs(b), std::abs((a + b) * 0.5), 0.0 };
    }

    std::array<double, 4> operator()(const FormantResponseReading& r) const noexcept
    {
        if (!usable(r.valid, r.sampleRate))
            return {};
        // At its own frequency a band-pass peaks at 1/k, so the floor of 0.06 limits each formant
        // to about 16.7 before drive and level. samples repeats this expression for its cluster
        // width; change both together.
        const float k = std::max(2.0f * (1.0f - r.focus), 0.06f);
        const double drive = 1.0 + 6.0 * double(r.drive);
        const Complex b1 = svfAt(r.first, r.sampleRate, k, f)[1] * drive;
        const Complex b2 = svfAt(r.second, r.sampleRate, k, f)[1] * drive;
        const Complex b3 = svfAt(r.third, r.sampleRate, k, f)[1] * drive;
        const double level = r.level;
        return { std::abs((0.72 * b1 + b2 + 0.58 * b3) * 0.44 * level), std::abs((b1 + b3) * 0.5 * level),
                 std::abs(b2 * level), 0.0 };
    }

    std::array<double, 4> operator()(const SpectralResponseReading& r) const noexcept
    {
        if (!usable(r.valid, r.sampleRate))
            return {};
        const float k = 2.0f * (1.0f - r.resonance);
        const double gain = (0.2 + 1.6 * double(r.drive)) * 5.0 * double(r.level);
        const Complex ra = svfAt(r.ridgeA, r.sampleRate, k, f)[1] * gain;
        const Complex rb = svfAt(r.ridgeB, r.sampleRate, k, f)[1] * gain;
        const Complex rc = svfAt(r.ridgeC, r.sampleRate, k, f)[1] * gain;
        // Tilt shifts weight between the outer ridges while the sum stays 3: tilt 1 gives 0.25, 1
        // and 1.75. The mix is therefore a weighted mean, not a sum that grows with tilt.
        const double wLow = 1.0 - 0.75 * double(r.tilt);
        const double wHigh = 1.0 + 0.75 * double(r.tilt);
        const Complex mix = (wLow * ra + rb + wHigh * rc) / std::max(wLow + 1.0 + wHigh, 0.001);
        return { std::abs(ra), std::abs(rb), std::abs(rc), std::abs(mix) };
    }

    std::array<double, 4> operator()(const ToneResponseReading& r) const noexcept
    {
        if (!usable(r.valid, r.sampleRate))
            return {};
        const Complex zInv = std::exp(Complex(0.0, -twoPi * f / double(r.sampleRate)));
        const double a = r.coefficient;
        const Complex low = a / (1.0 - (1.0 - a) * zInv);
        // The high band is the complement of the one-pole low band, so with equal band gains the
        // two add back to a flat response.
        const Complex high = 1.0 - low;
        const double drive = r.drive;
        // Fades from 1 at drive 0 to 6 / tanh(6), about 6.0, at drive 1. It scales only the wet
        // part; the dry part (1 - mix) is added as a complex value, so the two can partly cancel.
        const double d = (1.0 - drive) + drive * xOverTanh(1.0 + 5.0 * drive);
        const double mix = r.mix, level = r.level;
        const Complex left = ((low * double(r.leftLowGain) + high * double(r.leftHighGain)) * d * mix + (1.0 - mix)) * level;
        const Complex right = ((low * double(r.rightLowGain) + high * double(r.rightHighGain)) * d * mix + (1.0 - mix)) * level;
        return { std::abs(left), std::abs(right), std::abs(low * level), std::abs(high * level) };
    }
};

void append(FilterResponseModel::Samples& s, double f) noexcept
{
    // Samples beyond the capacity are dropped silently. samples itself needs at most 129 grid
    // points plus five clusters of nine, 174 of the 192 places.
    if (s.count < FilterResponseModel::sampleCapacity)
        s.frequencies[s.count++] = f;
}

void addCluster(FilterResponseModel::Samples& s, double centre, double q, double maxFrequency) noexcept
{
    for (const double step : clusterSteps)
    {
        // Offsets are in bandwidths, centre / q: centre 1000 and q 10 spread the points from 800
        // to 1200 Hz. A low q can send the lower ones to zero or below, and the 20 Hz limit
        // removes those. With q 0 the results are infinite or NaN and none passes the test.
        const double f = centre * (1.0 + step / q);
        if (f >= 20.0 && f <= maxFrequency)
            append(s, f);
    }
}

// Finds the highest (seekMax) or lowest point of score on a 129-step log grid from low to high, narrows it by
// ternary search and adds a cluster of samples around it that fall within [low, high].
template <typename Score>
void addExtremumCluster(FilterResponseModel::Samples& s, double low, double high, Score score, bool seekMax) noexcept
{
    const double span = std::log(high / low);
    auto gridAt = [low, span](std::size_t i) { return low * std::exp(double(i) * span / 128.0); };
    std::size_t at = 0;
    // For a maximum the search starts at 0, which is enough because scores are magnitudes. A NaN
    // score never wins a comparison, and if nothing wins the first grid point is kept.
    double best = seekMax ? 0.0 : std::numeric_limits<double>::max();
    for (std::size_t i = 0; i <= 128; ++i)
    {
        const double v = score(gridAt(i));
        if (seekMax ? v > best : v < best)
        {
            best = v;
            at = i;
        }
    }
    // The bracket is the winner's two grid neighbours, or a single interval when the winner lies
    // at an end. The ternary search assumes one extremum inside it; a second, narrower one between
    // grid points can be missed.
    double lo = std::log(gridAt(at == 0 ? 0 : at - 1));
    double hi = std::log(gridAt(std::min<std::size_t>(at + 1, 128)));
    // Taken before the bracket shrinks, otherwise the cluster would collapse onto one point.
    // Inside the grid it is a quarter of a grid interval, so the cluster reaches half an interval
    // to each side.
    const double step = (hi - lo) / 8.0;
    // Each pass keeps two thirds of the bracket, so 28 passes leave about 1/85,000 of it.
    for (int n = 0; n < 28; ++n)
    {
        const double x1 = (2.0 * lo + hi) / 3.0;
        const double x2 = (lo + 2.0 * hi) / 3.0;
        const bool firstLower = score(std::exp(x1)) < score(std::exp(x2));
        // One test serves both directions: for a maximum the lower third goes when x1 scores less,
        // for a minimum when it does not.
        if (firstLower == seekMax)
            lo = x1;
        else
            hi = x2;
    }
    const double c = (lo + hi) / 2.0;
    for (const double st : clusterSteps)
    {
        const double f = std::exp(c + st * step);
        if (f >= low && f <= high)
            append(s, f);
    }
}

// Uses the damping of the diode and twin curves, so the cluster width follows their real
// bandwidth.
double diodeTwinQ(float resonance) noexcept
{
    return 1.0 / double(svfDamping(resonance));
}

} // namespace

CascadeCoefficients cascadeCoefficients(float frequency, float sampleRate, float damping) noexcept
{
    CascadeCoefficients c;
    // The tangent pre-warps the frequency so that the digital filter is tuned exactly to it; it
    // grows without bound towards half the sample rate, so frequency must stay below that. At a
    // quarter of the sample rate g is 1, and with damping 1 all of a1, a2 and a3 become 1/3.
    c.g = std::tan(piF * frequency / sampleRate);
    c.k = damping;
    c.a1 = 1.0f / (1.0f + c.g * (c.g + c.k));
    c.a2 = c.g * c.a1;
    c.a3 = c.g * c.a2;
    return c;
}

std::array<Complex, 3> cascadeTransfer(CascadeCoefficients c, double sampleRate, double frequency) noexcept
{
    // Negative frequencies are read as 0 Hz and high ones are held just under half the sample
    // rate, so a plot that runs past it continues flat instead of folding back.
    const double w = frequency < 0.0 ? 0.0 : twoPi * std::min(frequency, 0.499999 * sampleRate) / sampleRate;
    const Complex z = std::polar(1.0, w);
    const double a1 = c.a1, a2 = c.a2, a3 = c.a3, k = c.k;
    const double p = 2.0 * a1 - 1.0;
    const double r = 1.0 - 2.0 * a3;
    // Determinant of the filter's two-state update, with s1 and s2 below as the states' responses
    // to the input. Without damping it reaches 0 at the tuned frequency, where the division would
    // blow up, so a value that small returns zeros. A non-finite determinant is not caught here
    // and carries on into the result.
    const Complex d = (z - p) * (z - r) + 4.0 * a2 * a2;
    if (std::isfinite(d.real()) && std::isfinite(d.imag()) && std::norm(d) < 1e-30)
        return {};
    const Complex s1 = (2.0 * a2 * (z - r) - 4.0 * a2 * a3) / d;
    const Complex s2 = (2.0 * a3 * (z - p) + 4.0 * a2 * a2) / d;
    const Complex bp = a1 * s1 - a2 * s2 + a2;
    const Complex lp = a2 * s1 + (1.0 - a3) * s2 + a3;
    // The high-pass is what remains of the input after the other two, so LP + k x BP + HP is 1 at
    // every frequency.
    const Complex hp = 1.0 - k * bp - lp;
    return { lp, bp, hp };
}

double ladderCriticalGain(double g) noexcept
{
    // Takes the smaller of two limits at which a pole reaches the unit circle: a complex pair, 2r
    // / s, and half the sample rate, m. The first is the positive root of t x K^2 + p x K = r,
    // written so that t may go to 0 without a division by zero. With g = 0.5, p is 1.125, s is
    // 2.53125 and the limits are 9 and 81, so the result is 9. As g nears 0 it nears 4.
    const double a = 1.0 - g, b = 2.0 - g;
    const double p = 4.0 * a * a * a * b * b;
    const double t = a * a * a * a * g * g;
    const double r = std::pow(b, 6.0);
    const double s = p + std::sqrt(p * p + 4.0 * t * r);
    const double m = std::pow(b / g, 4.0);
    return s <= 0.0 ? m : std::min(2.0 * r / s, m);
}

double ladderFeedbackGain(const LadderResponseReading& r) noexcept
{
    // Drive raises the loop gain too, so it can make the ladder unstable by itself: resonance 1
    // with drive 0.5 gives 4.14, above the limit of about 4 that holds for a small coefficient.
    return 0.92 * double(r.resonance) * (1.0 + 7.0 * double(r.drive));
}

bool ladderStable(const LadderResponseReading& r) noexcept
{
    const double g = r.coefficient;
    // The range test is written as a negation so that a NaN coefficient is refused as well.
    if (r.valid == 0 || !(g > 0.0 && g < 1.0))
        return false;
    // The small margin keeps the denominator in ladderMagnitude away from 0, where the peak would
    // grow without limit.
    return ladderFeedbackGain(r) < 0.9999 * ladderCriticalGain(g);
}

std::array<double, 3> ladderMagnitude(const LadderResponseReading& r, double frequency) noexcept
{
    if (!ladderStable(r) || !(r.sampleRate >= 8000.0f))
        return {};
    const Complex zInv = std::exp(Complex(0.0, -twoPi * frequency / double(r.sampleRate)));
    const double g = r.coefficient;
    const Complex h1 = g / (1.0 - (1.0 - g) * zInv);
    const Complex h2 = h1 * h1;
    const Complex h4 = h2 * h2;
    // Closed loop around four equal one-pole stages, with one sample of delay in the feedback. At
    // 0 Hz every stage passes 1, so with drive 0 and resonance 0.5 the loop gain is 0.46 and u is
    // 1 / 1.46, about 0.68. Feedback therefore lowers the bass as it raises the peak.
    const Complex u = (1.0 + 7.0 * double(r.drive)) / (1.0 + ladderFeedbackGain(r) * zInv * h4);
    const double level = r.level;
    return { std::abs(h2 * u) * level, std::abs(h4 * u) * level, std::abs(u) * level };
}

FilterResponseModel::FilterResponseModel(Reading reading) noexcept : reading_(reading) {}

std::size_t FilterResponseModel::alternativeFor(ModuleType type) noexcept
{
    // The order must match the alternatives of Reading after the cascade, because position + 1 is
    // used as the variant index. A type not found falls back to 0, the cascade.
    constexpr std::array<ModuleType, 6> alternatives { ModuleType::ladderMorva,    ModuleType::diodeRidge,
                                                       ModuleType::twinMorph,      ModuleType::formantChamber,
                                                       ModuleType::spectralDelta, ModuleType::toneHorizon };
    for (std::size_t i = 0; i < alternatives.size(); ++i)
        if (alternatives[i] == type)
            return i + 1;
    return 0;
}

FilterResponseModel::Reading FilterResponseModel::readingFromParameters(ModuleType type, std::span<const float> parameters,
                                                                        double sampleRate) noexcept
{
    auto p = [parameters](std::size_t i) { return monitor::knobAt(parameters, i); };
    const float sr = monitor::knobViewSampleRate(sampleRate);
    // Tuned frequencies stop at 0.42 of the sample rate, which keeps the tangent in
    // cascadeCoefficients moderate (about 3.9 at most).
    const float hi = 0.42f * sr;
    Reading result;
    switch (alternativeFor(type))
    {
        case 1:
        {
            LadderResponseReading r;
            r.cutoff = clampTo(p(0), 10.0f, hi);
            r.resonance = p(1);
            r.drive = p(2);
            r.level = p(4);
            // One-pole coefficient for the cutoff: 1000 Hz at 48,000 Hz gives about 0.123. The
            // clamp keeps it strictly between 0 and 1, as ladderStable requires.
            r.coefficient = clampTo(1.0f - std::exp(-2.0f * piF * r.cutoff / sr), 0.0001f, 0.96f);
            result = r;
            break;
        }
        case 2:
        {
            DiodeResponseReading r;
            r.cutoff = clampTo(p(0), 10.0f, hi);
            r.resonance = p(1);
            r.drive = p(2);
            r.character = p(3);
            r.level = p(5);
            result = r;
            break;
        }
        case 3:
        {
            TwinResponseReading r;
            r.cutoff = clampTo(p(0), 10.0f, hi);
            // Spread is in octaves between the two filters, half to each side: cutoff 1000 with
            // spread 2 gives 500 and 2000 Hz. Each side is clamped by itself, so near a limit the
            // pair is no longer centred on the cutoff.
            r.frequencyA = clampTo(r.cutoff * std::exp2(-p(3) / 2.0f), 10.0f, hi);
            r.frequencyB = clampTo(r.cutoff * std::exp2(p(3) / 2.0f), 10.0f, hi);
            r.resonance = p(1);
            r.morph = p(2);
            r.spread = p(3);
            r.drive = p(4);
            r.level = p(6);
            result = r;
            break;
        }
        case 4:
        {
            FormantResponseReading r;
            r.root = p(0);
            // Cleaned here because sanitised runs only at the end, after the formants have been
            // computed. An infinite value becomes 0, not the nearer limit.
            const float vowel = std::isfinite(p(1)) ? std::clamp(p(1), 0.0f, 4.0f) : 0.0f;
            const auto formants = formantFrequencies(p(0), vowel, p(3), hi);
            r.first = formants[0];
            r.second = formants[1];
            r.third = formants[2];
            r.vowel = p(1);
            r.focus = p(2);
            r.spread = p(3);
            r.drive = p(4);
            r.level = p(6);
            result = r;
            break;
        }
        case 5:
        {
            SpectralResponseReading r;
            r.centre = clampTo(p(0), 10.0f, hi);
            // Here the full spread applies to each side, unlike the twin: spread 1 around 1000 Hz
            // gives 500, 1000 and 2000 Hz.
            r.ridgeA = clampTo(r.centre * std::exp2(-p(1)), 10.0f, hi);
            r.ridgeB = r.centre;
            r.ridgeC = clampTo(r.centre * std::exp2(p(1)), 10.0f, hi);
            r.spread = p(1);
            r.resonance = p(2);
            r.tilt = p(3);
            r.drive = p(4);
            r.level = p(5);
            result = r;
            break;
        }
        case 6:
        {
            ToneResponseReading r;
            r.pivot = clampTo(p(0), 20.0f, hi);
            r.coefficient = 1.0f - std::exp(-2.0f * piF * r.pivot / sr);
            // The second knob moves the channels in opposite directions, 6 dB per unit, and each
            // sum is then held within 18 dB either way.
            r.leftTilt = clampTo(p(1) + 6.0f * p(2), -18.0f, 18.0f);
            r.rightTilt = clampTo(p(1) - 6.0f * p(2), -18.0f, 18.0f);
            // Dividing by 40 instead of 20 gives each band half the tilt: 12 dB yields a low gain
            // of about 0.50 and a high gain of about 2.0.
            r.leftLowGain = std::pow(10.0f, -r.leftTilt / 40.0f);
            r.leftHighGain = std::pow(10.0f, r.leftTilt / 40.0f);
            r.rightLowGain = std::pow(10.0f, -r.rightTilt / 40.0f);
            r.rightHighGain = std::pow(10.0f, r.rightTilt / 40.0f);
            r.drive = p(3);
            r.mix = p(4);
            r.level = p(5);
            r.rightUnpatched = 1;
            result = r;
            break;
        }
        default:
        {
            CascadeResponseReading r;
            r.cutoff = clampTo(p(0), 10.0f, hi);
            // Resonance 0 gives Q 0.5, 0.5 gives 1 and 0.9 gives 5. At 1 the quotient is infinite
            // and sanitised turns it into 0, which magnitude answers with zeros.
            r.q = 1.0f / (2.0f * (1.0f - p(1)));
            r.drive = 1.0f + 8.0f * p(2);
            result = r;
            break;
        }
    }
    // Runs after the switch so that every alternative gets the same rate and the valid mark that
    // magnitude asks for.
    std::visit(
        [sr](auto& r) noexcept
        {
            r.sampleRate = sr;
            r.valid = 1;
        },
        result);
    return sanitised(result);
}

FilterResponseModel::Reading FilterResponseModel::sanitised(Reading reading) noexcept
{
    // Has one overload per alternative, each listing its floats by hand; a float added to a
    // reading must be added here too. The constructor stores its reading as given, so one that may
    // hold non-finite values has to pass through sanitised first.
    struct Cleaner
    {
        void operator()(CascadeResponseReading& r) const noexcept { cleanAll(r.cutoff, r.q, r.drive, r.sampleRate); }
        void operator()(LadderResponseReading& r) const noexcept
        {
            cleanAll(r.cutoff, r.resonance, r.drive, r.level, r.coefficient, r.sampleRate);
        }
        void operator()(DiodeResponseReading& r) const noexcept
        {
            cleanAll(r.cutoff, r.resonance, r.drive, r.character, r.level, r.sampleRate);
        }
        void operator()(TwinResponseReading& r) const noexcept
        {
            cleanAll(r.cutoff, r.frequencyA, r.frequencyB, r.resonance, r.morph, r.spread, r.drive, r.level, r.sampleRate);
        }
        void operator()(FormantResponseReading& r) const noexcept
        {
            cleanAll(r.root, r.first, r.second, r.third, r.vowel, r.focus, r.spread, r.drive, r.level, r.sampleRate);
        }
        void operator()(SpectralResponseReading& r) const noexcept
        {
            cleanAll(r.centre, r.ridgeA, r.ridgeB, r.ridgeC, r.spread, r.resonance, r.tilt, r.drive, r.level, r.sampleRate);
        }
        void operator()(ToneResponseReading& r) const noexcept
        {
            cleanAll(r.pivot, r.coefficient, r.leftTilt, r.rightTilt, r.leftLowGain, r.rightLowGain, r.leftHighGain,
                     r.rightHighGain, r.drive, r.mix, r.level, r.sampleRate);
        }
    };
    std::visit(Cleaner {}, reading);
    return reading;
}

std::array<double, 4> FilterResponseModel::magnitude(double frequency) const noexcept
{
    return std::visit(MagnitudeVisitor { frequency }, reading_);
}

FilterResponseModel::Samples FilterResponseModel::samples(double maxFrequency) const noexcept
{
    Samples s;
    if (!(maxFrequency > 0.0) || !std::isfinite(maxFrequency))
        return s;
    const double span = std::log(maxFrequency / 20.0);
    // 129 points evenly spaced in log frequency from 20 Hz to maxFrequency; up to 20,000 Hz,
    // neighbours lie about 5.5% apart, too coarse for a narrow peak, hence the clusters.
    for (std::size_t i = 0; i <= 128; ++i)
        s.frequencies[i] = 20.0 * std::exp(double(i) * span / 128.0);
    // Must be set before any cluster is added, because append writes at count and would otherwise
    // overwrite the grid.
    s.count = 129;

    switch (index())
    {
        case 0:
        {
            const auto& r = std::get<CascadeResponseReading>(reading_);
            addCluster(s, r.cutoff, r.q, maxFrequency);
            break;
        }
        case 1:
        {
            const auto& r = std::get<LadderResponseReading>(reading_);
            if (!ladderStable(r))
                break;
            // Feedback shifts the ladder's peak away from its cutoff, so the peak of the LP 4
            // curve is searched for instead of assumed.
            addExtremumCluster(s, 20.0, maxFrequency, [&r](double f) { return ladderMagnitude(r, f)[1]; }, true);
            break;
        }
        case 2:
        {
            const auto& r = std::get<DiodeResponseReading>(reading_);
            addCluster(s, r.cutoff, diodeTwinQ(r.resonance), maxFrequency);
            break;
        }
        case 3:
        {
            const auto& r = std::get<TwinResponseReading>(reading_);
            addCluster(s, r.frequencyA, diodeTwinQ(r.resonance), maxFrequency);
            addCluster(s, r.frequencyB, diodeTwinQ(r.resonance), maxFrequency);
            // Curve 2 is the mix of both filters, whose dip has no simple formula.
            addMinimumSamples(s, 2, 20.0, maxFrequency);
            break;
        }
        case 4:
        {
            const auto& r = std::get<FormantResponseReading>(reading_);
            const double q = 1.0 / double(std::max(2.0f * (1.0f - r.focus), 0.06f));
            addCluster(s, r.first, q, maxFrequency);
            addCluster(s, r.second, q, maxFrequency);
            addCluster(s, r.third, q, maxFrequency);
            break;
        }
        case 5:
        {
            const auto& r = std::get<SpectralResponseReading>(reading_);
            const double q = 1.0 / double(2.0f * (1.0f - r.resonance));
            addCluster(s, r.ridgeA, q, maxFrequency);
            addCluster(s, r.ridgeB, q, maxFrequency);
            addCluster(s, r.ridgeC, q, maxFrequency);
            // Curve 3 is the mix. Neighbouring ridges can cancel between their centres, so each
            // gap is searched separately; ridges that coincide leave an empty range, which
            // addMinimumSamples skips.
            addMinimumSamples(s, 3, std::max(double(r.ridgeA), 20.0), std::min(double(r.ridgeB), maxFrequency));
            addMinimumSamples(s, 3, std::max(double(r.ridgeB), 20.0), std::min(double(r.ridgeC), maxFrequency));
            break;
        }
        default:
        {
            const auto& r = std::get<ToneResponseReading>(reading_);
            addCluster(s, r.pivot, 1.0, maxFrequency);
            break;
        }
    }

    // Clusters were appended behind the grid, so sorting comes first and magnitudes are filled
    // afterwards; in the other order they would no longer match their frequencies. For an unstable
    // or invalid reading the frequencies stay and the magnitudes remain 0.
    std::sort(s.frequencies.begin(), s.frequencies.begin() + std::ptrdiff_t(s.count));
    if (s.count > 0 && stable())
        for (std::size_t i = 0; i < s.count; ++i)
            s.magnitudes[i] = magnitude(s.frequencies[i]);
    return s;
}

void FilterResponseModel::addMinimumSamples(Samples& s, std::size_t curve, double low, double high) const noexcept
{
    // The bounds go into a logarithm and curve indexes a four-element array. The negated
    // comparisons also refuse NaN bounds.
    if (!(high > low) || !(low > 0.0) || curve > 3)
        return;
    // Costs 185 full magnitude evaluations, 129 for the grid and two for each of the 28 narrowing
    // steps.
    addExtremumCluster(s, low, high, [this, curve](double f) { return magnitude(f)[curve]; }, false);
}

float FilterResponseModel::sampleRate() const noexcept
{
    return std::visit([](const auto& r) { return r.sampleRate; }, reading_);
}

// Returns the frequency each filter is arranged around, under whichever field holds it: the root
// for the formants, the centre for the ridges and the pivot for the tone filter.
float FilterResponseModel::cutoff() const noexcept
{
    struct First
    {
        float operator()(const CascadeResponseReading& r) const noexcept { return r.cutoff; }
        float operator()(const LadderResponseReading& r) const noexcept { return r.cutoff; }
        float operator()(const DiodeResponseReading& r) const noexcept { return r.cutoff; }
        float operator()(const TwinResponseReading& r) const noexcept { return r.cutoff; }
        float operator()(const FormantResponseReading& r) const noexcept { return r.root; }
        float operator()(const SpectralResponseReading& r) const noexcept { return r.centre; }
        float operator()(const ToneResponseReading& r) const noexcept { return r.pivot; }
    };
    return std::visit(First {}, reading_);
}

std::uint8_t FilterResponseModel::channels() const noexcept
{
    return std::visit([](const auto& r) { return r.channels; }, reading_);
}

bool FilterResponseModel::stable() const noexcept
{
    // Only the ladder's feedback is tested for stability; for the others a set valid mark is
    // enough. The sample rate is not checked here, so magnitude can still return zeros for a
    // reading that counts as stable.
    if (const auto* ladder = std::get_if<LadderResponseReading>(&reading_))
        return ladderStable(*ladder);
    return std::visit([](const auto& r) { return r.valid != 0; }, reading_);
}

std::array<const char*, 4> FilterResponseModel::curveNames() const noexcept
{
    // Rows follow the variant order and columns the slots of magnitude. An empty name marks an
    // unused slot, in line with curveCount, which gives 4 only from index 5 on.
    static constexpr std::array<std::array<const char*, 4>, 7> names { {
        { "LP", "BP", "HP", "" },
        { "LP 2", "LP 4", "SAT", "" },
        { "LP", "BP", "HP", "" },
        { "A", "B", "MIX", "" },
        { "FORMANT", "ODD", "EVEN", "" },
        { "RIDGE A", "RIDGE B", "RIDGE C", "MIX" },
        { "LEFT", "RIGHT", "LOW", "HIGH" },
    } };
    return names[index()];
}

} // namespace kelto::morva
