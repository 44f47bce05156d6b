// VELVET CHOIR's sound against its chorus worked out exactly (double precision, the library's sine,
// float delay lines as the module keeps them): the catalog's knobs, examples 01's and 16's, and few,
// still, wide, deep, fast and wandering variants, with moving rate, depth, feedback and mix CVs, at 8 to
// 96 kHz. Every output keeps its level, spectrum and pitch, and differs from the exact chorus by far less
// than anyone can hear.
#include "EffectRig.h"
#include "support/SoundDifference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kelto::morva::test
{
namespace
{

constexpr std::size_t samples = 32768;
constexpr std::size_t outputs = 4; // left, right, wet left, wet right
constexpr double twoPi = 2.0 * std::numbers::pi;

struct Knobs
{
    const char* name;
    float rate, delay, depth, voices, spread, tone, feedback, mix, width, level, wander;
    bool movingCvs;
    double sampleRate;
};

// Held in double, but the test rounds the values to float before use, so that the module and the
// exact chorus receive identical inputs.
struct Inputs
{
    double left, right, rateCv, depthCv, feedbackCv, mixCv;
};

// A delay line as the module keeps it: float samples, silence beyond what was written.
class ExactLine
{
public:
    explicit ExactLine(std::size_t length) : data_(length, 0.0f) {}
    std::size_t length() const { return data_.size(); }
    // k counts back from the next write, so k = 1 is the newest sample. Adding the size before
    // subtracting keeps the unsigned index from wrapping, and since k never exceeds fill_ here,
    // the sum is never negative.
    double read(std::size_t k) const
    {
        return k == 0 || k > fill_ ? 0.0 : data_[(position_ + data_.size() - k) % data_.size()];
    }
    void write(double x)
    {
        // The rounding to float is part of the model: in double the line would drift from the
        // module by the rounding error, fed back again and again.
        data_[position_] = static_cast<float>(x);
        position_ = (position_ + 1) % data_.size();
        fill_ = std::min(fill_ + 1, data_.size());
    }

private:
    std::vector<float> data_;
    std::size_t position_ = 0;
    std::size_t fill_ = 0;
};

// The module as exact arithmetic, knobs held.
class ExactChoir
{
public:
    explicit ExactChoir(const Knobs& k)
        : k_(k), rate_(k.sampleRate), lines_{ ExactLine(lineLength()), ExactLine(lineLength()) }
    {
        // Voices are rounded and held between 1 and 4, so voice 0 always sounds. As the knobs do
        // not move, the gains are a plain 1 or 0 with no fade.
        const int enabled = static_cast<int>(std::clamp(std::round(double(k.voices)), 1.0, 4.0));
        for (std::size_t v = 0; v < 4; ++v)
            gains_[v] = v == 0 || enabled >= int(v) + 1 ? 1.0 : 0.0;
    }

    // Computes one sample in a fixed order: read both lines, filter, write both lines, widen and
    // mix, then advance the phases. Reading before writing means a delay of 1 returns the previous
    // sample.
    std::array<double, outputs> step(const Inputs& in)
    {
        const double base = k_.delay;
        const double requested = std::clamp(double(k_.depth) + 0.4 * in.depthCv, 0.0, 16.0);
        // Leaves at least 0.25 ms of delay at the lowest point of the swing. With a 2 ms delay and
        // 8 ms of depth asked, 1.75 ms is used.
        const double effective = std::min(requested, std::max(0.0, base - 0.25));
        const double feedback = std::clamp(double(k_.feedback) + 0.04 * in.feedbackCv, 0.0, 0.6);
        const double mix = std::clamp(double(k_.mix) + 0.1 * in.mixCv, 0.0, 1.0);
        const double toneHz = std::min(double(k_.tone), 0.42 * rate_);
        const double toneCoefficient = 1.0 - std::exp(-twoPi * toneHz / rate_);
        const double lowCut = std::exp(-376.99111843077515 / rate_);
        // One-pole smoothing of the delay with a time constant of 2 ms, which is 96 samples at 48
        // kHz.
        const double smoothing = 1.0 - std::exp(-1.0 / (0.002 * rate_));
        const double divisor = std::max(1.0, gains_[0] + gains_[1] + gains_[2] + gains_[3]);
        const double wander = k_.wander;
        std::array<double, 2> wet {};
        for (std::size_t c = 0; c < 2; ++c)
        {
            double feedbackSum = 0.0;
            for (std::size_t v = 0; v < 4; ++v)
            {
                // Phases are fractions of a cycle. The right side runs ahead by half the spread
                // and successive voices by 0.231 of it, so at spread 0 they all move together.
                double lfo = std::sin(twoPi * (phase_ + double(c) * k_.spread * 0.5 + double(v) * 0.231 * k_.spread));
                if (wander > 0.0)
                {
                    const double n = std::sin(twoPi * (wanderPhase_ + 0.271 * double(v) + 0.173 * double(c)));
                    // Dividing by the sum of both weights keeps the result between -1 and 1, so
                    // the depth limit above still holds with wander.
                    lfo = (lfo + n * wander * 0.25) / (1.0 + wander * 0.25);
                }
                const double d = std::max(1.0, rate_ * (base + lfo * effective) * 0.001);
                double& smoothed = smoothed_[c][v];
                // The first sample takes the target delay directly; starting from 0 would sweep
                // the pitch at the beginning.
                smoothed = started_ ? smoothed + (d - smoothed) * smoothing : d;
                if (gains_[v] == 0.0)
                    continue;
                // The upper bound leaves room for the two samples beyond the tap that the cubic
                // reads.
                const auto taps = tapsAt(lines_[c], std::clamp(smoothed, 1.0, double(lines_[c].length()) - 4.0));
                wet[c] += gains_[v] * taps[0] / divisor;
                feedbackSum += gains_[v] * taps[1] / divisor;
            }
            tone_[c] += (feedbackSum - tone_[c]) * toneCoefficient;
            // A one-pole high-pass on the toned feedback. It needs the tone value of the sample
            // before, so previousTone_ may be updated only after this line.
            lowCut_[c] = lowCut * lowCut_[c] + (tone_[c] - previousTone_[c]) * (1.0 + lowCut) / 2.0;
            previousTone_[c] = tone_[c];
            wetTone_[c] += (wet[c] - wetTone_[c]) * toneCoefficient;
            wet[c] = wetTone_[c];
        }
        // Both lines are written after the channel loop because each takes feedback from both
        // sides. The shares 0.65 and 0.35 add up to 1, so crossing the channels does not raise the
        // loop gain.
        lines_[0].write(std::clamp(in.left + feedback * (0.65 * lowCut_[0] + 0.35 * lowCut_[1]), -12.0, 12.0));
        lines_[1].write(std::clamp(in.right + feedback * (0.65 * lowCut_[1] + 0.35 * lowCut_[0]), -12.0, 12.0));
        const double mid = (wet[0] + wet[1]) / 2.0;
        // Width 0 makes both sides equal, 1 leaves them as they were, and 2 doubles their
        // difference.
        const double side = (wet[0] - wet[1]) / 2.0 * k_.width;
        wet = { mid + side, mid - side };
        const double level = k_.level;
        // 5 V doubles the rate and -5 V halves it. The phases move after use, so the first sample
        // is computed at phase 0.
        const double lfoRate = std::clamp(double(k_.rate) * std::exp2(0.2 * in.rateCv), 0.005, 20.0);
        phase_ += lfoRate / rate_;
        phase_ -= std::floor(phase_);
        wanderPhase_ += 0.371 * lfoRate / rate_;
        wanderPhase_ -= std::floor(wanderPhase_);
        started_ = true;
        const auto limited = [](double x) { return std::clamp(x, -20.0, 20.0); };
        return { limited((in.left * (1.0 - mix) + wet[0] * mix) * level), limited((in.right * (1.0 - mix) + wet[1] * mix) * level),
                 limited(wet[0] * level), limited(wet[1] * level) };
    }

private:
    std::size_t lineLength() const { return static_cast<std::size_t>(std::ceil(0.1 * rate_)) + 16; }

    // The wet tap (4-point Lagrange from 2 samples, linear below) and the feedback tap (linear, in float).
    static std::array<double, 2> tapsAt(const ExactLine& line, double d)
    {
        const double whole = std::floor(d);
        const double f = d - whole;
        const auto i = static_cast<std::size_t>(whole);
        const double x0 = line.read(i), x1 = line.read(i + 1);
        const double linear = static_cast<float>((1.0 - f) * x0 + f * x1);
        // Below 2 samples the cubic would need read(0), the sample not yet written, which reads as
        // silence.
        if (d < 2.0)
            return { linear, linear };
        const double xm1 = line.read(i - 1), x2 = line.read(i + 2);
        // At f = 0 the weights reduce to x0 alone; at f = 0.5 they are -0.0625, 0.5625, 0.5625 and
        // -0.0625.
        const double cubic = -f * (f - 1.0) * (f - 2.0) / 6.0 * xm1 + (f + 1.0) * (f - 1.0) * (f - 2.0) / 2.0 * x0
            - (f + 1.0) * f * (f - 2.0) / 2.0 * x1 + (f + 1.0) * f * (f - 1.0) / 6.0 * x2;
        return { cubic, linear };
    }

    Knobs k_;
    // Must stay declared before lines_: members are initialised in this order, and lineLength()
    // reads rate_ while the lines are being built.
    double rate_;
    std::array<ExactLine, 2> lines_;
    std::array<double, 4> gains_ {};
    std::array<std::array<double, 4>, 2> smoothed_ {};
    std::array<double, 2> tone_ {}, previousTone_ {}, lowCut_ {}, wetTone_ {};
    double phase_ = 0.0;
    double wanderPhase_ = 0.0;
    bool started_ = false;
};

// Sample n: two bright saws a fifth apart with an octave overtone, and CVs swept at their own rates.
Inputs inputsAt(std::size_t n, double rate, bool movingCvs)
{
    const double t = double(n) / rate;
    const auto saw = [t](double hz) { return 2.0 * std::fmod(t * hz, 1.0) - 1.0; };
    Inputs in { 4.0 * saw(220.0) + 1.5 * std::sin(twoPi * 1760.0 * t), 4.0 * saw(329.6) + 1.0 * std::sin(twoPi * 2637.0 * t), 0.0, 0.0,
                0.0, 0.0 };
    // The sweeps double and halve the rate, move the depth by up to 1.6 ms and the feedback by
    // 0.2, and shift the mix by up to 0.3.
    if (movingCvs)
    {
        in.rateCv = 5.0 * std::sin(twoPi * 0.7 * t);
        in.depthCv = 4.0 * std::sin(twoPi * 1.3 * t + 0.5);
        in.feedbackCv = 5.0 * std::sin(twoPi * 0.45 * t + 1.0);
        in.mixCv = 3.0 * std::sin(twoPi * 2.1 * t + 2.0);
    }
    return in;
}

const Knobs settings[] {
    // name, rate, delay, depth, voices, spread, tone, feedback, mix, width, level, wander, moving CVs, sample rate
    { "catalog", 0.32f, 12.0f, 2.5f, 4.0f, 0.75f, 12000.0f, 0.08f, 0.45f, 1.2f, 1.0f, 0.2f, false, 48000.0 },
    { "examples 01 and 16", 0.32f, 12.0f, 2.5f, 4.0f, 0.75f, 12000.0f, 0.08f, 0.4f, 1.2f, 1.0f, 0.2f, false, 48000.0 },
    { "catalog with moving CVs", 0.32f, 12.0f, 2.5f, 4.0f, 0.75f, 12000.0f, 0.08f, 0.45f, 1.2f, 1.0f, 0.2f, true, 48000.0 },
    { "two voices, still", 1.5f, 8.0f, 3.0f, 2.0f, 0.3f, 18000.0f, 0.3f, 1.0f, 0.5f, 1.0f, 0.0f, true, 44100.0 },
    { "one voice, short, 8 kHz", 3.0f, 2.0f, 8.0f, 1.0f, 0.0f, 9000.0f, 0.0f, 0.6f, 1.0f, 1.2f, 0.5f, true, 8000.0 },
    { "wide and deep, 96 kHz", 0.08f, 35.0f, 8.0f, 4.0f, 1.0f, 18000.0f, 0.6f, 0.8f, 2.0f, 1.5f, 1.0f, true, 96000.0 },
    { "fast, three voices", 8.0f, 20.0f, 6.0f, 3.0f, 0.55f, 4000.0f, 0.45f, 0.5f, 0.0f, 1.0f, 0.7f, true, 48000.0 },
};

TEST(VelvetChoirSound, EverySettingStaysWithinAnInaudibleDistanceOfTheExactChorus)
{
    for (const Knobs& k : settings)
    {
        EffectRig rig(ModuleType::velvetChoir, k.sampleRate);
        // Copied by position into the rig's parameters, so this order has to follow the module's
        // parameter order.
        const std::array<float, 11> knobs { k.rate, k.delay, k.depth, k.voices, k.spread, k.tone, k.feedback, k.mix, k.width, k.level, k.wander };
        std::copy(knobs.begin(), knobs.end(), rig.parameters.begin());
        ExactChoir exact(k);
        std::array<std::vector<float>, outputs> got;
        std::array<std::vector<double>, outputs> want;
        for (std::size_t n = 0; n < samples; ++n)
        {
            Inputs in = inputsAt(n, k.sampleRate, k.movingCvs);
            rig.stereo(float(in.left), float(in.right));
            // Pairs an input port with the matching field, so that one loop can set the CV and
            // read the rounded value back for the exact chorus.
            for (const auto& [port, value] : { std::pair { 2, &Inputs::rateCv }, std::pair { 3, &Inputs::depthCv },
                                              std::pair { 4, &Inputs::feedbackCv }, std::pair { 5, &Inputs::mixCv } })
            {
                rig.inputs.inputs[port] = float(in.*value);
                in.*value = rig.inputs.inputs[port];
            }
            in.left = float(in.left);
            in.right = float(in.right);
            const EffectResults y = rig.step();
            const auto x = exact.step(in);
            for (std::size_t o = 0; o < outputs; ++o)
            {
                got[o].push_back(y[o]);
                want[o].push_back(x[o]);
            }
        }
        // The outputs are compared one by one, so that a fault in a wet output cannot hide behind
        // the dry signal in the mix.
        for (std::size_t o = 0; o < outputs; ++o)
        {
            const SoundDifference d = soundDifference(got[o], want[o]);
            const std::string where = std::string(k.name) + " output " + std::to_string(o);
            EXPECT_LT(d.peakDb, -90.0) << where;
            EXPECT_LT(std::abs(d.levelDb), 0.001) << where;
            EXPECT_LT(d.spectrumDb, 0.01) << where;
            EXPECT_TRUE(d.samePitch) << where;
        }
    }
}

} // namespace
} // namespace kelto::morva::test
