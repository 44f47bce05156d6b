// FORMANT CHAMBER's sound against its filters worked out exactly (double precision, the library's
// tan, pow and tanh): the catalog's knobs, example 17's and driven, deep and spread variants, with
// moving pitch, vowel and focus CVs on 1, 5 and 16 channels and a channel count that comes and goes.
// Every output of every channel keeps its level, spectrum and pitch, and differs from the exact
// filters by far less than anyone can hear.
#include "FilterRig.h"
#include "modules/shared/ShapeMath.h"
#include "support/SoundDifference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::FilterRig;

enum FormantIn : std::size_t { formantAudio = 0, formantPitch, formantVowelCv, formantFocusCv };
enum FormantParameter : std::uint8_t { formantRoot = 0, formantVowel, formantFocus, formantSpread, formantDrive, formantPitchDepth, formantLevel };

constexpr double rate = 48000.0;
constexpr std::size_t samples = 16384;
constexpr std::size_t outputs = 3;

struct Knobs
{
    const char* name;
    float root, vowel, focus, spread, drive, depth, level;
};

// One channel of the module as exact arithmetic.
class ExactFormants
{
public:
    explicit ExactFormants(const Knobs& k) : k_(k) {}

    std::array<double, outputs> step(double audio, double pitch, double vowelCv, double focusCv)
    {
        const double root = std::clamp(double(k_.root) * std::exp2(pitch * k_.depth), 20.0, 2000.0);
        const double vowel = std::clamp(k_.vowel + 0.4 * vowelCv, 0.0, 4.0);
        const double focus = std::clamp(k_.focus + 0.05 * focusCv, 0.05, 0.98);
        const double damping = std::max(2.0 * (1.0 - focus), 0.06);
        const auto i = static_cast<std::size_t>(vowel);
        const std::size_t j = std::min<std::size_t>(i + 1, 4);
        const double u = 5.0 * std::tanh(0.2 * audio * (1.0 + 6.0 * k_.drive));
        std::array<double, 3> band {};
        for (std::size_t f = 0; f < 3; ++f)
        {
            const double g = formantVowels[i][f] + (vowel - double(i)) * (formantVowels[j][f] - formantVowels[i][f]);
            const double hz = std::clamp(root / 110.0 * 1000.0 * std::pow(g / 1000.0, double(k_.spread)), 20.0, 0.42 * rate);
            const double t = std::tan(std::numbers::pi * hz / rate);
            const double a1 = 1.0 / (1.0 + t * (t + damping));
            const double a2 = t * a1;
            const double a3 = t * a2;
            const double e = u - low_[f];
            band[f] = a1 * band_[f] + a2 * e;
            const double low = low_[f] + a2 * band_[f] + a3 * e;
            band_[f] = std::clamp(2.0 * band[f] - band_[f], -20.0, 20.0);
            low_[f] = std::clamp(2.0 * low - low_[f], -20.0, 20.0);
        }
        const auto out = [](double v) { return std::clamp(v, -10.0, 10.0); };
        return { out(k_.level * 0.44 * (0.72 * band[0] + band[1] + 0.58 * band[2])), out(k_.level * 0.5 * (band[0] + band[2])),
                 out(k_.level * band[1]) };
    }

private:
    Knobs k_;
    std::array<double, 3> band_ {};
    std::array<double, 3> low_ {};
};

// Channel c's inputs at sample n: a bright wave on a chord's note, and CVs swept at their own rates.
struct Inputs
{
    double audio, pitch, vowel, focus;
};
Inputs inputsAt(std::size_t c, std::size_t n)
{
    const double t = double(n) / rate;
    const double note = double(c % 7) * 0.25 - 0.5 + 0.1 * double(c / 7);
    const double phase = std::fmod(t * 110.0 * std::exp2(note), 1.0);
    const double triangle = 4.0 * std::abs(std::fmod(t * 3.0 + 0.13 * double(c), 1.0) - 0.5) - 1.0;
    return { 5.0 * (2.0 * phase - 1.0) + 2.0 * std::sin(2.0 * std::numbers::pi * 3.0 * phase), note + 0.3 * std::sin(2.0 * std::numbers::pi * 1.7 * t),
             5.0 * triangle, 4.0 * std::sin(2.0 * std::numbers::pi * (2.3 * t + 0.05 * double(c))) };
}

// Runs the module and the exact filters; `channelsAt(n)` is the channel count of sample n.
template <typename ChannelsAt>
void expectInaudible(const Knobs& k, std::size_t most, ChannelsAt channelsAt)
{
    FilterRig rig(ModuleType::formantChamber, rate);
    rig.set(formantRoot, k.root);
    rig.set(formantVowel, k.vowel);
    rig.set(formantFocus, k.focus);
    rig.set(formantSpread, k.spread);
    rig.set(formantDrive, k.drive);
    rig.set(formantPitchDepth, k.depth);
    rig.set(formantLevel, k.level);
    std::vector<ExactFormants> exact(most, ExactFormants(k));
    std::vector<std::array<std::vector<float>, outputs>> got(most);
    std::vector<std::array<std::vector<double>, outputs>> want(most);
    std::array<std::vector<float>, 4> in;
    for (std::size_t n = 0; n < samples; ++n)
    {
        const std::size_t channels = channelsAt(n);
        for (auto& port : in)
            port.assign(channels, 0.0f);
        for (std::size_t c = 0; c < channels; ++c)
        {
            const Inputs v = inputsAt(c, n);
            in[formantAudio][c] = float(v.audio);
            in[formantPitch][c] = float(v.pitch);
            in[formantVowelCv][c] = float(v.vowel);
            in[formantFocusCv][c] = float(v.focus);
        }
        for (std::size_t port = 0; port < in.size(); ++port)
            rig.feedChannels(port, in[port]);
        rig.step();
        for (std::size_t c = 0; c < channels; ++c)
        {
            const auto y = exact[c].step(in[formantAudio][c], in[formantPitch][c], in[formantVowelCv][c], in[formantFocusCv][c]);
            for (std::size_t o = 0; o < outputs; ++o)
            {
                got[c][o].push_back(rig.value(o, c));
                want[c][o].push_back(y[o]);
            }
        }
    }
    for (std::size_t c = 0; c < most; ++c)
        for (std::size_t o = 0; o < outputs; ++o)
        {
            const test::SoundDifference d = test::soundDifference(got[c][o], want[c][o]);
            const std::string where = std::string(k.name) + " channel " + std::to_string(c) + " of " + std::to_string(most) + " output "
                + std::to_string(o);
            EXPECT_LT(d.peakDb, -80.0) << where;
            EXPECT_LT(std::abs(d.levelDb), 0.001) << where;
            EXPECT_LT(d.spectrumDb, 0.01) << where;
            EXPECT_TRUE(d.samePitch) << where;
        }
}

const Knobs settings[] {
    { "catalog", 110.0f, 0.0f, 0.72f, 1.0f, 0.15f, 1.0f, 0.85f },
    { "example 17", 110.0f, 0.0f, 0.8f, 1.0f, 0.15f, 1.0f, 0.85f },
    { "hot", 220.0f, 1.5f, 0.9f, 1.0f, 1.0f, 1.0f, 1.0f },
    { "deep", 440.0f, 2.0f, 0.98f, 1.0f, 0.4f, 2.0f, 1.0f },
    { "narrow spread", 110.0f, 3.0f, 0.85f, 0.55f, 0.15f, -1.0f, 0.85f },
    { "wide spread", 165.0f, 1.0f, 0.85f, 1.45f, 0.6f, 1.0f, 0.85f },
};

TEST(FormantChamberSound, EverySettingStaysWithinAnInaudibleDistanceOfTheExactFilters)
{
    for (const Knobs& k : settings)
        for (std::size_t channels : { std::size_t { 1 }, std::size_t { 5 }, std::size_t { 16 } })
            expectInaudible(k, channels, [channels](std::size_t) { return channels; });
}

// A channel count that drops to one and comes back moves channel 0's filters between their forms.
TEST(FormantChamberSound, AChannelCountThatComesAndGoesKeepsEveryChannelsFilters)
{
    for (const Knobs& k : { settings[0], settings[3] })
        expectInaudible(k, 5, [](std::size_t n) { return (n / 997) % 2 == 0 ? std::size_t { 1 } : std::size_t { 5 }; });
}

} // namespace
} // namespace kelto::morva
