// TRIAD FURNACE: unity passband with zero drive, the 24-sample latency shared by the wet and dry
// paths, the band split seen through levels and band envelopes, the saturation curves, the sides kept
// apart, style selection, tilt, limits.
#include "EffectRig.h"

#include <gtest/gtest.h>

namespace kelto::morva::test
{
namespace
{

constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

// Positions in the array that step() returns: two audio outputs, then the three band envelopes.
// Tests also pass these as the index to record.
enum Result : std::size_t
{
    leftOut,
    rightOut,
    lowEnv,
    midEnv,
    highEnv
};

// Zero drive, 0 dB everywhere, width 1, all wet.
EffectRig cleanFurnace()
{
    EffectRig rig(ModuleType::triadFurnace, rate);
    // Bias and style keep their catalog defaults; tests that depend on them set them.
    for (const char* id : {"lowDrive", "midDrive", "highDrive", "lowLevel", "midLevel", "highLevel", "output"})
        rig.set(id, 0.0f);
    rig.set("width", 1.0f);
    rig.set("mix", 1.0f);
    return rig;
}

std::vector<float> sine(double hz, std::size_t n, double amplitude = 1.0)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(twoPi * hz * static_cast<double>(i) / rate));
    return x;
}

// Feeds x as a mono signal and records one output. The rig keeps its state and its last input
// afterwards, so a following step() continues from the end of x; comparisons between settings need
// a fresh rig for each.
std::vector<float> render(EffectRig& rig, const std::vector<float>& x, std::size_t index)
{
    std::vector<float> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        rig.mono(x[i]);
        out[i] = rig.step()[index];
    }
    return out;
}

// Both levels are taken over the same window, so latency hardly matters once the signal is steady.
// The input must not be silent there, since it is the divisor.
double gainDb(const std::vector<float>& out, const std::vector<float>& in, std::size_t from)
{
    return 20.0 * std::log10(rms(out, from) / rms(in, from));
}

// RMS difference between out and the input delayed by `lag`.
double lagError(const std::vector<float>& out, const std::vector<float>& in, std::size_t lag, std::size_t from)
{
    // Needs from >= lag: the index i - lag is unsigned and would wrap below zero. The samples are
    // subtracted in double so that the rounding of float does not add to the error.
    double sum = 0.0;
    for (std::size_t i = from; i < out.size(); ++i)
        sum += std::pow(static_cast<double>(out[i]) - in[i - lag], 2.0);
    return std::sqrt(sum / static_cast<double>(out.size() - from));
}

} // namespace

TEST(TriadFurnace, ZeroDriveHasUnityGainAcrossThePassband)
{
    struct Case
    {
        double hz;
        double toleranceDb;
    };
    // The tolerance is widest near the ends of the band, towards the DC blocker below and the top
    // of the passband above.
    for (const Case& c : {Case{200.0, 0.05}, Case{1000.0, 0.01}, Case{4000.0, 0.01}, Case{12000.0, 0.01},
                          Case{16000.0, 0.05}, Case{18000.0, 0.2}})
    {
        EffectRig rig = cleanFurnace();
        const auto x = sine(c.hz, 9600);
        // Half of the 9600 samples are left for settling. The other 4800 hold whole cycles of
        // these frequencies, 20 of them at 200 Hz, so the RMS does not depend on where the window
        // starts.
        const auto y = render(rig, x, leftOut);
        EXPECT_NEAR(gainDb(y, x, 4800), 0.0, c.toleranceDb) << c.hz << " Hz";
    }
    // Near the 18 Hz DC blocker the level starts to drop.
    EffectRig rig = cleanFurnace();
    // One cycle of 18 Hz takes about 2667 samples, so this run is longer; its second half covers
    // nine cycles. A corner at this frequency costs about 3 dB, and the bound of -2 leaves some
    // room.
    const auto x = sine(18.0, 48000);
    EXPECT_LT(gainDb(render(rig, x, leftOut), x, 24000), -2.0);
}

TEST(TriadFurnace, WetAndDryPathsShareTheTwentyFourSampleLatency)
{
    // The two tones repeat together every 480 samples, so just one lag from 0 to 40 can match. The
    // 3100 Hz tone alone repeats about every 15.5 samples and would fit several lags nearly as
    // well.
    std::vector<float> x(4800);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(twoPi * 1000.0 * i / rate) + 0.5 * std::sin(twoPi * 3100.0 * i / rate));
    for (float mix : {1.0f, 0.0f})
    {
        EffectRig rig = cleanFurnace();
        rig.set("mix", mix);
        const auto y = render(rig, x, leftOut);
        std::size_t best = 0;
        for (std::size_t lag = 0; lag <= 40; ++lag)
            if (lagError(y, x, lag, 200) < lagError(y, x, best, 200))
                best = lag;
        EXPECT_EQ(best, 24u) << "mix " << mix;
        // The dry path is a plain delay and must match almost to the bit, while the wet path also
        // runs through the band split and the resampling filters.
        EXPECT_LT(lagError(y, x, 24, 200), mix == 0.0f ? 1e-7 : 0.02) << "mix " << mix;
    }
    // Half wet, half dry: the two paths add in phase, so nothing cancels.
    EffectRig half = cleanFurnace();
    // At 5000 Hz, 24 samples are 2.5 cycles. A dry path without the delay would therefore meet the
    // wet one in opposite phase and cancel it, instead of giving the RMS of a full sine,
    // sqrt(0.5).
    half.set("mix", 0.5f);
    const auto y = render(half, sine(5000.0, 4800), leftOut);
    EXPECT_NEAR(rms(y, 2400), std::sqrt(0.5), 0.01);
}

TEST(TriadFurnace, BandLevelsAndEnvelopesFollowTheSplit)
{
    struct Case
    {
        double hz;
        std::size_t loudestEnvelope;
        const char* cutBand; // -18 dB on this band should cost at least 6 dB
    };
    for (const Case& c : {Case{60.0, lowEnv, "lowLevel"}, Case{900.0, midEnv, "midLevel"},
                          Case{12000.0, highEnv, "highLevel"}})
    {
        const auto x = sine(c.hz, 24000);
        EffectRig open = cleanFurnace();
        const auto y = render(open, x, leftOut);
        // One more step, with the last input still held, reads the three envelopes together. They
        // release over 100 ms, so a single extra sample barely moves them.
        const auto env = open.step();
        for (std::size_t e : {lowEnv, midEnv, highEnv})
            if (e != c.loudestEnvelope)
            {
                EXPECT_GT(env[c.loudestEnvelope], env[e]) << c.hz << " Hz";
            }
        EffectRig cut = cleanFurnace();
        cut.set(c.cutBand, -18.0f);
        // The bound is 6 dB and not 18 because the neighbouring bands still pass part of the tone
        // through the slopes of the split.
        EXPECT_LT(gainDb(render(cut, x, leftOut), x, 12000), gainDb(y, x, 12000) - 6.0) << c.cutBand;
    }
    // The other bands barely notice a cut far away.
    EffectRig lowCut = cleanFurnace();
    lowCut.set("lowLevel", -18.0f);
    const auto high = sine(12000.0, 9600);
    EXPECT_NEAR(gainDb(render(lowCut, high, leftOut), high, 4800), 0.0, 0.2);
}

TEST(TriadFurnace, TiltCvTradesSixDecibelsBetweenLowAndHighBands)
{
    auto envelopes = [](float tilt) {
        EffectRig rig = cleanFurnace();
        // Input 3 is the tilt CV. The signal has one tone for each band, and zero drive keeps the
        // bands linear, so a gain of 6 dB in a band appears as 6 dB in its envelope: a factor of
        // about 0.5 for the low band and 2 for the high band.
        rig.inputs.inputs[3] = tilt;
        std::vector<float> x(24000);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(std::sin(twoPi * 60.0 * i / rate) + std::sin(twoPi * 1000.0 * i / rate) +
                                      std::sin(twoPi * 14000.0 * i / rate));
        render(rig, x, leftOut);
        return rig.step();
    };
    const auto flat = envelopes(0.0f);
    const auto tilted = envelopes(4.0f);
    EXPECT_NEAR(20.0 * std::log10(tilted[lowEnv] / flat[lowEnv]), -6.0, 0.3);
    EXPECT_NEAR(20.0 * std::log10(tilted[highEnv] / flat[highEnv]), 6.0, 0.3);
    EXPECT_NEAR(tilted[midEnv], flat[midEnv], 1e-6);
}

TEST(TriadFurnace, StyleRoundsToTheNearestOfThreeCurves)
{
    auto rendered = [](float style) {
        EffectRig rig(ModuleType::triadFurnace, rate);
        // Full drive and a 3 V sine push the signal well into the curves, where they differ
        // clearly.
        rig.set("lowDrive", 1.0f);
        rig.set("midDrive", 1.0f);
        rig.set("highDrive", 1.0f);
        rig.set("bias", 0.2f);
        rig.set("style", style);
        return render(rig, sine(300.0, 2400, 3.0), leftOut);
    };
    const auto tanhCurve = rendered(0.0f);
    const auto sineCurve = rendered(1.0f);
    const auto clipCurve = rendered(2.0f);
    // Comparing whole vectors for equality is possible because a fresh rig is built per call and
    // the same input gives the same samples. A half rounds up, so 0.5 selects style 1, and -1 is
    // held at style 0.
    EXPECT_EQ(rendered(0.5f), sineCurve);
    EXPECT_EQ(rendered(2.4f), clipCurve);
    EXPECT_EQ(rendered(-1.0f), tanhCurve);
    // Without these three checks, a style knob that did nothing would pass the ones above.
    EXPECT_NE(tanhCurve, sineCurve);
    EXPECT_NE(sineCurve, clipCurve);
    EXPECT_NE(tanhCurve, clipCurve);
}

// A steady input reaches the low band whole (the DC blocker comes after the bands): at full low drive
// its envelope is 5 |curve(u)| of the band value u that zero drive shows, to within the curves' float
// approximations.
TEST(TriadFurnace, SaturationCurvesFollowTheirFormulasOnASteadyInput)
{
    constexpr double k = 32.0; // full drive
    constexpr double bias = 0.01;
    // Holds a constant input for one second, ten times the envelope's 100 ms, and returns the
    // settled low envelope. Bias is set at zero drive too, so that the two calls differ in drive
    // alone.
    const auto steadyLowEnvelope = [](float input, float drive, float style) {
        EffectRig rig = cleanFurnace();
        rig.set("lowDrive", drive);
        rig.set("bias", static_cast<float>(bias));
        rig.set("style", style);
        rig.mono(input);
        return static_cast<double>(rig.run(48000, lowEnv).back());
    };
    for (float style : {0.0f, 1.0f})
        for (double argument : {0.2, 0.7, 1.2})
        {
            // Chooses the input so that k u lands on the wanted argument: for 0.2 it is 5 x 0.2 /
            // 32 = 0.03125 V, which makes u about 0.00625.
            const auto input = static_cast<float>(5.0 * argument / k);
            // Measured through the rig rather than computed, so small errors of the band split do
            // not count against the curve.
            const double u = steadyLowEnvelope(input, 0.0f, style) / 5.0;
            // The curve's value at zero input is subtracted, so silence stays silent. The drive
            // multiplies the bias in the tanh curve but not in the sine curve. For argument 0.2
            // the tanh case gives 5 x (tanh(0.52) - tanh(0.32)), about 0.84. The results are
            // positive here, which the relative tolerance relies on.
            const double expected = style == 0.0f ? 5.0 * (std::tanh((u + bias) * k) - std::tanh(bias * k))
                                                  : 5.0 * (std::sin(3.141592653589793 * bias + u * k) -
                                                           std::sin(3.141592653589793 * bias));
            EXPECT_NEAR(steadyLowEnvelope(input, 1.0f, style), expected, 1e-5 * expected)
                << "style " << style << ", k u " << u * k;
        }
}

// Left and right share their lanes but not their signals.
TEST(TriadFurnace, EachSideIsSaturatedOnItsOwn)
{
    for (bool leftLoud : {true, false})
    {
        EffectRig rig(ModuleType::triadFurnace, rate);
        rig.set("width", 1.0f);
        rig.set("mix", 1.0f);
        rig.set("midDrive", 0.8f);
        const auto x = sine(900.0, 2400, 3.0);
        double loud = 0.0;
        double quiet = 0.0;
        for (float v : x)
        {
            // One side carries the sine while the other gets exact zeros, and the roles swap in
            // the second round to show that neither side is favoured.
            rig.stereo(leftLoud ? v : 0.0f, leftLoud ? 0.0f : v);
            const auto y = rig.step();
            loud = std::max(loud, static_cast<double>(std::fabs(y[leftLoud ? leftOut : rightOut])));
            quiet = std::max(quiet, static_cast<double>(std::fabs(y[leftLoud ? rightOut : leftOut])));
        }
        EXPECT_GT(loud, 1.0) << (leftLoud ? "left" : "right");
        // Exact zero on purpose: the sides are processed together, and the smallest leak from the
        // loud side would show here.
        EXPECT_EQ(quiet, 0.0) << (leftLoud ? "right" : "left");
    }
}

TEST(TriadFurnace, StyleChangeCrossfadesOverTenMilliseconds)
{
    auto make = [](float style) {
        EffectRig rig(ModuleType::triadFurnace, rate);
        rig.set("midDrive", 0.5f);
        rig.set("style", style);
        return rig;
    };
    // Three rigs take the same input in step: one changes style at sample 4800, the others hold
    // the old and the new curve throughout as references.
    EffectRig switching = make(0.0f);
    EffectRig tanhCurve = make(0.0f);
    EffectRig sineCurve = make(1.0f);
    const auto x = sine(700.0, 24000, 2.0);
    std::vector<float> a;
    std::vector<float> before;
    std::vector<float> after;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        if (i == 4800)
            switching.set("style", 1.0f);
        for (EffectRig* rig : {&switching, &tanhCurve, &sineCurve})
            rig->mono(x[i]);
        a.push_back(switching.step()[leftOut]);
        before.push_back(tanhCurve.step()[leftOut]);
        after.push_back(sineCurve.step()[leftOut]);
    }
    // Largest jump between neighbouring samples. It reads y[i - 1], so from must be at least 1.
    auto largestStep = [](const std::vector<float>& y, std::size_t from, std::size_t to) {
        double largest = 0.0;
        for (std::size_t i = from; i < to; ++i)
            largest = std::max(largest, static_cast<double>(std::fabs(y[i] - y[i - 1])));
        return largest;
    };
    // If the two curves sounded alike, the comparisons below would prove nothing.
    ASSERT_GT(lagError(after, before, 0, 2400), 0.1) << "the two curves differ";
    // 24 samples of latency plus 20 of the 480 fade samples: about 4 % of the way, where the old
    // curve must still dominate.
    const std::size_t early = 4800 + 24 + 20;
    EXPECT_LT(std::fabs(a[early] - before[early]), std::fabs(a[early] - after[early])) << "still mostly the old curve";
    // The window reaches past the end of the fade, 4800 + 24 + 480 = 5304. The steeper of the two
    // references sets the limit, since a sine itself moves from sample to sample.
    EXPECT_LT(largestStep(a, 4801, 5500),
              1.05 * std::max(largestStep(before, 4801, 5500), largestStep(after, 4801, 5500)) + 0.01)
        << "no jump at the switch";
    EXPECT_LT(lagError(a, after, 0, 12000), 1e-4) << "the new curve alone once the fade and the DC blocker settle";
}

// The new curve takes part from the sample of the change: the band envelope outputs, which
// follow the saturated bands without the downsampling filters, move on that very sample, as
// they do for a drive CV step made on it.
TEST(TriadFurnace, StyleCrossfadeStartsOnTheSampleOfTheChange)
{
    for (double sampleRate : {8000.0, 48000.0})
    {
        auto make = [&](float style) {
            EffectRig rig(ModuleType::triadFurnace, sampleRate);
            for (const char* id : {"lowDrive", "midDrive", "highDrive"})
                rig.set(id, 0.5f);
            rig.set("style", style);
            return rig;
        };
        EffectRig steady = make(0.0f);
        EffectRig styled = make(0.0f);
        EffectRig driven = make(0.0f);
        // 160 = 10 x 16, so both changes fall on an update and can take effect on that same
        // sample.
        const std::size_t change = 160; // a coefficient update: every 16th sample from the first
        // 0 stands for not seen yet, which works because the change comes later than sample 0.
        std::size_t styleSeen = 0;
        std::size_t driveSeen = 0;
        for (std::size_t i = 0; i <= change + 10; ++i)
        {
            if (i == change)
            {
                styled.set("style", 1.0f);
                driven.inputs.inputs[2] = 5.0f; // drive CV: +0.5 on every band
            }
            const float x = static_cast<float>(3.0 * std::sin(twoPi * 300.0 * static_cast<double>(i) / sampleRate));
            for (EffectRig* rig : {&steady, &styled, &driven})
                rig->mono(x);
            const float reference = steady.step()[midEnv];
            // The step must come first in the condition. With the order reversed, short-circuiting
            // would stop the rig once a difference had been found and it would no longer keep pace
            // with the steady one.
            if (styled.step()[midEnv] != reference && styleSeen == 0)
                styleSeen = i;
            if (driven.step()[midEnv] != reference && driveSeen == 0)
                driveSeen = i;
        }
        // The drive CV is the control case: it shows that a change in the bands can reach the
        // envelope within the same sample at this rate.
        EXPECT_EQ(driveSeen, change) << sampleRate << " Hz";
        EXPECT_EQ(styleSeen, change) << sampleRate << " Hz";
    }
}

TEST(TriadFurnace, BandEnvelopesReleaseOverAHundredMilliseconds)
{
    EffectRig rig = cleanFurnace();
    render(rig, sine(1000.0, 9600, 2.0), leftOut);
    rig.mono(0.0f);
    rig.run(48, 0); // let the oversampling filters empty
    const float start = rig.step()[midEnv];
    // Exactly 4800 steps after start, one time constant, so the ratio is exp(-1), about 0.368. A
    // steady release makes this independent of the starting level.
    const float later = rig.run(4800, midEnv).back();
    EXPECT_GT(start, 1.0f);
    EXPECT_NEAR(later / start, std::exp(-1.0), 0.005) << "one time constant of 100 ms";
    EXPECT_LT(rig.run(48000, midEnv).back(), 1e-3f);
}

TEST(TriadFurnace, HighSplitIsLimitedBelowTheNyquistAtLowRates)
{
    for (double sampleRate : {8000.0, 44100.0})
    {
        EffectRig rig(ModuleType::triadFurnace, sampleRate);
        // At 8000 Hz the limit is 0.42 x 8000 = 3360, below the 3500 asked for. At 44100 Hz it
        // would lie at 18522, so 12000 passes unchanged.
        rig.set("highSplit", sampleRate == 8000.0 ? 3500.0f : 12000.0f);
        rig.step();
        EXPECT_FLOAT_EQ(rig.field(1), sampleRate == 8000.0 ? 3360.0f : 12000.0f) << sampleRate;
    }
}

TEST(TriadFurnace, LoudOutputIsLimitedToTwelveVoltsAndFlagged)
{
    EffectRig rig = cleanFurnace();
    rig.set("output", 6.0f);
    // Knob and CV ask for 6 + 12 = 18 dB and get 12, a factor of about 4. The 10 V sine would then
    // reach nearly 40 V, so the output limit is certain to act.
    rig.inputs.inputs[5] = 10.0f; // level CV: +12 dB, limited to +12 dB in all
    const auto y = render(rig, sine(200.0, 2400, 10.0), leftOut);
    float peak = 0.0f;
    for (float v : y)
        peak = std::max(peak, std::fabs(v));
    EXPECT_EQ(peak, 12.0f);
    // Kept before flags() is asked, because the overload flag describes one block and is gone in
    // the next.
    const auto r = rig.reading();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->flags & 4u);
    EXPECT_FLOAT_EQ(r->values[9], 12.0f) << "output dB as limited";
    EXPECT_FLOAT_EQ(r->values[11], 12.0f) << "left peak of the block";
    EXPECT_FALSE(rig.flags() & 4u) << "cleared at the next block";
}

} // namespace kelto::morva::test
