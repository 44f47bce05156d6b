/*
 * Drives a stereo frequency shifter sample by sample and judges its four outputs: 0 and 1 are the
 * left and right plus outputs, 2 and 3 the minus ones. The fixture fills a sine table and a rate
 * table, while each test owns its voices, which carry filter, phase and reset state from one call
 * of next to the following one. Some tests render after a settling time and read pitch and level
 * from a spectrum; the others check samples or phases directly.
 */
#include "modules/shared/SidebandVoice.h"

#include "Spectrum.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace kelto::morva {
namespace {

constexpr double sampleRate = 48000.0;
constexpr double pi = 3.141592653589793;

class SidebandVoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fillHarmonicSine(*sine);
        fillSidebandSaturation(*rate);
        setSidebandSampleRate(*rate, sampleRate);
    }

    // Mix and level are the last two settings, both 1 here, so the outputs carry the shifted
    // signal with no dry part.
    static SidebandSettings wet(double left, double right)
    {
        return SidebandSettings { left, right, 0.0, 0.5, 1.0, 1.0 };
    }

    // Renders n samples after a settling time; outputs[o] per sample.
    std::array<std::vector<double>, 4> render(SidebandVoice& voice, SidebandSettings s, double frequency,
                                              std::size_t n, std::size_t settle = 4800)
    {
        std::array<std::vector<double>, 4> out;
        for (auto& o : out)
            o.resize(n);
        // The sine runs on unbroken through the settling samples, 0.1 s by default, so the
        // start-up transient has died down before anything is kept and the phase does not jump.
        for (std::size_t i = 0; i < settle + n; ++i) {
            const double x = std::sin(2.0 * pi * frequency * double(i) / sampleRate);
            const auto r = voice.next({ x, x }, s, *rate, *sine, 0.0f);
            if (i >= settle)
                for (std::size_t o = 0; o < 4; ++o)
                    out[o][i - settle] = r[o];
        }
        return out;
    }

    std::unique_ptr<HarmonicSine> sine = std::make_unique<HarmonicSine>();
    std::unique_ptr<SidebandRate> rate = std::make_unique<SidebandRate>();
};

TEST_F(SidebandVoiceTest, ShiftsAOneKilohertzSineUpOnPlusAndDownOnMinus)
{
    SidebandVoice voice;
    const auto out = render(voice, wet(100.0, 100.0), 1000.0, 8192);
    for (std::size_t o = 0; o < 4; ++o) {
        const auto mag = test::magnitudeSpectrum(out[o]);
        const bool plus = o < 2;
        const double wanted = plus ? 1100.0 : 900.0;
        const double opposite = plus ? 900.0 : 1100.0;
        // One bin is 48000 / 8192 = 5.86 Hz and the peak is read to a whole bin: 1100 Hz comes out
        // as bin 188, or 1101.6 Hz. The tolerance of 6 Hz covers this.
        EXPECT_NEAR(test::peakFrequency(mag, sampleRate), wanted, 6.0) << "output " << o;
        const double level = test::levelAt(mag, wanted, sampleRate);
        // The root of twice the mean square is a sine's amplitude; a spectrum peak that falls
        // between bins would read low.
        double energy = 0.0;
        for (double v : out[o])
            energy += v * v;
        EXPECT_NEAR(std::sqrt(2.0 * energy / double(out[o].size())), 1.0, 0.02) << "output " << o;
        EXPECT_LT(test::decibels(test::levelAt(mag, opposite, sampleRate) / level), -60.0) << "output " << o;
        EXPECT_LT(test::decibels(test::levelAt(mag, 1000.0, sampleRate) / level), -60.0) << "output " << o;
    }
}

TEST_F(SidebandVoiceTest, NegativeShiftSwapsTheDirections)
{
    SidebandVoice voice;
    const auto out = render(voice, wet(-250.0, -250.0), 2000.0, 8192);
    EXPECT_NEAR(test::peakFrequency(test::magnitudeSpectrum(out[0]), sampleRate), 1750.0, 6.0);
    EXPECT_NEAR(test::peakFrequency(test::magnitudeSpectrum(out[2]), sampleRate), 2250.0, 6.0);
}

TEST_F(SidebandVoiceTest, SpreadShiftsTheSidesApart)
{
    SidebandVoice voice;
    const auto out = render(voice, wet(-50.0, 50.0), 1000.0, 8192);
    EXPECT_NEAR(test::peakFrequency(test::magnitudeSpectrum(out[0]), sampleRate), 950.0, 6.0);
    EXPECT_NEAR(test::peakFrequency(test::magnitudeSpectrum(out[1]), sampleRate), 1050.0, 6.0);
}

TEST_F(SidebandVoiceTest, ZeroShiftReproducesTheInputThroughTheWetPhase)
{
    // With no shift both sidebands equal the phase-matched dry path, so mix makes no difference.
    SidebandVoice wetVoice, dryVoice;
    const auto a = render(wetVoice, wet(0.0, 0.0), 700.0, 2048);
    const auto b = render(dryVoice, SidebandSettings { 0, 0, 0, 0.5, 0.0, 1.0 }, 700.0, 2048);
    double worst = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < 2048; ++i) {
        worst = std::max({ worst, std::abs(a[0][i] - b[0][i]), std::abs(a[2][i] - b[2][i]) });
        peak = std::max(peak, std::abs(a[0][i]));
    }
    // Two silent voices would also show no difference; a peak near 1 rules that out.
    EXPECT_NEAR(peak, 1.0, 0.01);
    EXPECT_LT(worst, 0.01);
}

TEST_F(SidebandVoiceTest, MixZeroGivesLevelTimesMatchedDryWhateverTheShift)
{
    // The voices differ in shift and in the third setting, yet with mix 0 both must match the dry
    // path rebuilt below, from the very first sample and without settling.
    SidebandVoice a, b;
    std::array<double, 18> reference {}; // the dry chain's all-pass states
    double previous = 0.0, dc = 0.0;
    const double pole = rate->decay2Pi;
    for (int i = 0; i < 3000; ++i) {
        const double x = std::sin(2.0 * pi * 440.0 * i / sampleRate);
        const auto ra = a.next({ x, x }, SidebandSettings { 300, -70, 0.5, 0.2, 0.0, 0.6 }, *rate, *sine, 0.0f);
        const auto rb = b.next({ x, x }, SidebandSettings { -900, 10, 0.0, 0.2, 0.0, 0.6 }, *rate, *sine, 0.0f);
        // One-pole DC blocker: a constant input decays to zero, and (1 + pole) / 2 brings the gain
        // at half the sample rate to 1. dc holds the previous output.
        const double d = (1.0 + pole) * 0.5 * (x - previous) + pole * dc;
        dc = d;
        previous = x;
        double matched = d;
        for (std::size_t k = 0; k < reference.size(); ++k) {
            // First-order all-pass with a single state: it turns the phase and leaves the level
            // alone.
            const double y = sidebandDryChain[k] * matched + reference[k];
            const double state = matched - sidebandDryChain[k] * y;
            // Clearing states under 1e-25 cannot affect the result, as the tolerance is 1e-12.
            reference[k] = std::abs(state) < 1e-25 ? 0.0 : state;
            matched = y;
        }
        const double expected = 0.6 * matched;
        for (std::size_t o = 0; o < 4; ++o) {
            ASSERT_NEAR(ra[o], expected, 1e-12) << i;
            ASSERT_NEAR(rb[o], expected, 1e-12) << i;
        }
    }
}

TEST_F(SidebandVoiceTest, RegenerationStaysBoundedWithALoudInput)
{
    SidebandVoice voice;
    double peak = 0.0;
    for (int i = 0; i < 48000; ++i) {
        const double x = 20.0 * std::sin(2.0 * pi * 330.0 * i / sampleRate);
        const auto r = voice.next({ x, -x }, SidebandSettings { 37, 41, 0.85, 0.9, 1.0, 1.0 }, *rate, *sine, 0.0f);
        for (double v : r) {
            ASSERT_TRUE(std::isfinite(v)) << i;
            peak = std::max(peak, std::abs(v));
        }
    }
    // The input peaks at 20, so one second of output must stay under three times that.
    EXPECT_LT(peak, 60.0);
}

TEST_F(SidebandVoiceTest, ResetRisingEdgeRestartsThePhasesOnce)
{
    SidebandVoice voice;
    for (int i = 0; i < 100; ++i)
        voice.next({ 0.0, 0.0 }, wet(1000, 2000), *rate, *sine, 0.0f);
    EXPECT_GT(voice.phase[0], 0.0);
    voice.next({ 0.0, 0.0 }, wet(1000, 2000), *rate, *sine, 1.0f);
    // After the edge just one step of 2 * shift * halfSamplePeriod is left, so the phase restarted
    // from zero and then advanced. The next high sample adds a second step instead of restarting.
    EXPECT_NEAR(voice.phase[0], 2 * 1000.0 * rate->halfSamplePeriod, 1e-12);
    EXPECT_NEAR(voice.phase[1], 2 * 2000.0 * rate->halfSamplePeriod, 1e-12);
    voice.next({ 0.0, 0.0 }, wet(1000, 2000), *rate, *sine, 5.0f); // still high: no new reset
    EXPECT_NEAR(voice.phase[0], 4 * 1000.0 * rate->halfSamplePeriod, 1e-12);
}

TEST_F(SidebandVoiceTest, NonFiniteInputsAndSettingsGiveFiniteOutputs)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (double v : bad) {
        SidebandVoice voice;
        for (int i = 0; i < 200; ++i) {
            const auto r = voice.next({ v, 0.3 }, SidebandSettings { v, v, v, v, v, v }, *rate, *sine, float(v));
            for (double x : r)
                ASSERT_TRUE(std::isfinite(x)) << v;
        }
        // A NaN held in a recursive state would return in later samples, so an ordinary call
        // afterwards shows that none was kept.
        const auto after = voice.next({ 0.5, 0.5 }, wet(10, 10), *rate, *sine, 0.0f);
        for (double x : after)
            EXPECT_TRUE(std::isfinite(x));
    }
}

} // namespace
} // namespace kelto::morva
