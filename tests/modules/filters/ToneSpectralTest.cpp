// TONE HORIZON and SPECTRAL DELTA: crossover and tilt measured, pass-through, stereo handling,
// limits, ridge peaks and damping, tilt weights and the response readings.
#include "FilterRig.h"
#include "engine/ModuleReadings.h"
#include "modules/filters/ToneSpectral.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelto::morva
{
namespace
{

using test::FilterRig;

// These values go to the rig as port numbers, so their order has to stay that of the module's
// ports; an entry put in the middle would shift each later one.
enum ToneIn : std::size_t { toneLeft = 0, toneRight, toneTiltCv, tonePivotCv, toneDriveCv };
enum ToneOut : std::size_t { toneLeftOut = 0, toneRightOut, toneLow, toneHigh };
enum ToneParameter : std::uint8_t { tonePivot = 0, toneTilt, toneStereo, toneDrive, toneMix, toneLevel };
enum SpectralIn : std::size_t { spectralSignal = 0, spectralPitch, spectralCutoffCv, spectralSpreadCv, spectralResonanceCv };
enum SpectralOut : std::size_t { ridgeA = 0, ridgeB, ridgeC, spectralMix };
enum SpectralParameter : std::uint8_t { spectralCentre = 0, spectralSpread, spectralResonance, spectralTilt, spectralDrive, spectralLevel };

// Drive 0, full mix and unit level leave only the crossover and the tilt gains between input and
// output, so the tests can compare volts directly. A test that needs another drive, mix or level
// sets it on the returned rig.
FilterRig cleanTone(float pivot, float tilt = 0.0f, float stereo = 0.0f)
{
    FilterRig rig(ModuleType::toneHorizon);
    rig.set(tonePivot, pivot);
    rig.set(toneTilt, tilt);
    rig.set(toneStereo, stereo);
    rig.set(toneDrive, 0.0f);
    rig.set(toneMix, 1.0f);
    rig.set(toneLevel, 1.0f);
    return rig;
}

TEST(ToneHorizon, LowOutputIsThreeDecibelsDownAtThePivotAndHighIsItsComplement)
{
    const double half = 1.0 / std::sqrt(2.0);
    for (float pivot : { 100.0f, 1000.0f, 4000.0f })
    {
        FilterRig rig = cleanTone(pivot);
        EXPECT_NEAR(rig.crossing(toneLeft, toneLow, pivot / 4.0, pivot * 4.0, half) / pivot, 1.0, 0.05) << pivot;
    }
    // Far below the rate the high part is a one-pole high-pass at the pivot too.
    FilterRig low = cleanTone(100.0f);
    EXPECT_NEAR(low.crossing(toneLeft, toneHigh, 25.0, 400.0, half) / 100.0, 1.0, 0.05);
    // The two parts have to add up to the input at each sample, phase included, which the gains
    // alone would not show: both are 0.707 at the pivot, yet their sum is 1 and not 1.41.
    for (int n = 0; n < 500; ++n)
    {
        const float x = 5.0f * std::sin(0.3f * float(n));
        low.feed(toneLeft, x);
        low.step();
        ASSERT_NEAR(low.value(toneLow) + low.value(toneHigh), x, 2e-6f);
    }
}

struct TiltCase
{
    float tilt;
    // Moves the two sides apart, by 6 dB each way at full setting: tilt -6 with stereo -0.5 gives
    // -6 - 3 = -9 dB on the left and -6 + 3 = -3 dB on the right.
    float stereo;
    float leftDb; // limited side tilt
    float rightDb;
};

TEST(ToneHorizon, TiltWeighsTheCrossoverPartsOfEachSideByItsLimitedTilt)
{
    const TiltCase cases[] { { 12.0f, 0.0f, 12.0f, 12.0f }, { 12.0f, 1.0f, 18.0f, 6.0f }, { -6.0f, -0.5f, -9.0f, -3.0f },
                             { -12.0f, -1.0f, -18.0f, -6.0f } };
    for (const TiltCase& c : cases)
    {
        FilterRig rig = cleanTone(400.0f, c.tilt, c.stereo);
        // A side's tilt is the distance in decibels between its high and low gains, with half of
        // it on each part, hence 40 and not 20 in the exponent: 12 dB gives 10^0.3 = 1.995 for the
        // highs and 10^-0.3 = 0.501 for the lows.
        const float leftLow = std::pow(10.0f, -c.leftDb / 40.0f), leftHigh = std::pow(10.0f, c.leftDb / 40.0f);
        const float rightLow = std::pow(10.0f, -c.rightDb / 40.0f), rightHigh = std::pow(10.0f, c.rightDb / 40.0f);
        for (int n = 0; n < 2000; ++n)
        {
            // One sine lies below the 400 Hz pivot (about 153 Hz) and one far above it (about 9.9
            // kHz), so both parts carry signal. Even at the largest gain of 2.82 their 3 V peak
            // stays near 8.5 V, clear of the ten-volt limit.
            const float x = 2.0f * std::sin(0.02f * float(n)) + std::sin(1.3f * float(n));
            rig.feed(toneLeft, x);
            rig.step();
            // With `right` unpatched both sides filter the same input, so `low` and `high` are each side's parts.
            const float lo = rig.value(toneLow), hi = rig.value(toneHigh);
            ASSERT_NEAR(rig.value(toneLeftOut), leftLow * lo + leftHigh * hi, 2e-5f);
            ASSERT_NEAR(rig.value(toneRightOut), rightLow * lo + rightHigh * hi, 2e-5f);
        }
        const auto& r = rig.reading<ToneResponseReading>();
        EXPECT_FLOAT_EQ(r.leftTilt, c.leftDb);
        EXPECT_FLOAT_EQ(r.rightTilt, c.rightDb);
        EXPECT_NEAR(r.leftHighGain, leftHigh, 1e-6f);
        EXPECT_NEAR(r.rightLowGain, rightLow, 1e-6f);
    }
    FilterRig twelve = cleanTone(1000.0f, 12.0f);
    twelve.step();
    EXPECT_NEAR(twelve.reading<ToneResponseReading>().leftHighGain, 1.995f, 0.001f);
    EXPECT_NEAR(twelve.reading<ToneResponseReading>().leftLowGain, 0.501f, 0.001f);
    // Measured far below and far above a low pivot: the shelves reach the two gains.
    FilterRig shelf = cleanTone(80.0f, 12.0f);
    EXPECT_NEAR(test::decibels(shelf.gain(toneLeft, toneLeftOut, 12000.0)), 6.0, 0.3);
    // 4 Hz is a twentieth of the pivot, where a little of the high part still leaks in: |0.501 +
    // 0.05j x 1.995| is about 0.51, or -5.8 dB, hence the wider tolerance.
    EXPECT_NEAR(test::decibels(shelf.gain(toneLeft, toneLeftOut, 4.0, 0.05, 0.5, 1.0)), -6.0, 0.6);
}

TEST(ToneHorizon, FlatSettingsPassTheInputLimitedToTenVolts)
{
    FilterRig rig = cleanTone(1000.0f);
    for (int n = 0; n < 2000; ++n)
    {
        // The two sines together reach almost 11 V, so some samples run into the limit while
        // others pass unchanged.
        const float x = 8.0f * std::sin(0.05f * float(n)) + 3.0f * std::sin(0.7f * float(n));
        rig.feed(toneLeft, x);
        rig.step();
        ASSERT_NEAR(rig.value(toneLeftOut), std::clamp(x, -10.0f, 10.0f), 2e-5f) << n;
        ASSERT_EQ(rig.value(toneRightOut), rig.value(toneLeftOut)) << "right follows left when unpatched";
    }
    EXPECT_EQ(rig.reading<ToneResponseReading>().rightUnpatched, 1);
    rig.feed(toneRight, 1.0f);
    rig.step();
    EXPECT_EQ(rig.reading<ToneResponseReading>().rightUnpatched, 0);
}

TEST(ToneHorizon, MixZeroGivesLevelTimesInputAndFullDriveSaturates)
{
    // Tilt 9 dB and full drive would both change the wet signal, so an output of exactly half the
    // input (-7 V gives -3.5 V) shows that mix 0 lets none of it through.
    FilterRig dry = cleanTone(500.0f, 9.0f);
    dry.set(toneMix, 0.0f);
    dry.set(toneLevel, 0.5f);
    dry.set(toneDrive, 1.0f);
    for (float x : { 3.0f, -7.0f, 0.25f })
    {
        dry.feed(toneLeft, x);
        dry.step();
        EXPECT_FLOAT_EQ(dry.value(toneLeftOut), 0.5f * x);
    }
    FilterRig hot = cleanTone(500.0f);
    hot.feed(toneDriveCv, 10.0f); // drive 0 + 1, limited to 1
    hot.feed(toneLeft, 4.0f);
    hot.run(4800);
    EXPECT_FLOAT_EQ(hot.reading<ToneResponseReading>().drive, 1.0f);
    EXPECT_NEAR(hot.value(toneLeftOut), 1.0f, 1e-4f) << "tanh(6 x) / tanh 6 of a 4 V level";
}

TEST(ToneHorizon, PivotFollowsItsCvWithinTwentyHertzAndFourTenthsOfTheRate)
{
    struct Case
    {
        float pivot, cv, expected;
    };
    // Five volts move the pivot by one octave. The other two cases run past the range: 80 Hz x
    // 2^-4 would be 5 Hz and is held at 20, and 8000 Hz x 2^4 would be 128 kHz and is held at
    // 20160 Hz.
    for (const Case c : { Case { 1000.0f, 5.0f, 2000.0f }, Case { 80.0f, -20.0f, 20.0f },
                          Case { 8000.0f, 20.0f, 0.42f * 48000.0f } })
    {
        FilterRig rig = cleanTone(c.pivot);
        rig.feed(tonePivotCv, c.cv);
        rig.step();
        const auto& r = rig.reading<ToneResponseReading>();
        EXPECT_FLOAT_EQ(r.pivot, c.expected);
        EXPECT_FLOAT_EQ(rig.display(), c.expected);
        EXPECT_NEAR(r.coefficient, 1.0f - std::exp(-2.0f * 3.14159265f * c.expected / 48000.0f), 1e-6f);
        EXPECT_EQ(r.valid, 1);
        EXPECT_FLOAT_EQ(r.sampleRate, 48000.0f);
    }
}

FilterRig cleanSpectral(float centre, float spread, float resonance = 0.5f, float tilt = 0.0f)
{
    FilterRig rig(ModuleType::spectralDelta);
    rig.set(spectralCentre, centre);
    rig.set(spectralSpread, spread);
    rig.set(spectralResonance, resonance);
    rig.set(spectralTilt, tilt);
    rig.set(spectralDrive, 0.0f);
    rig.set(spectralLevel, 1.0f);
    return rig;
}

TEST(SpectralDelta, RidgesPeakAtTheCentreAndOneSpreadBelowAndAbove)
{
    for (float centre : { 300.0f, 1000.0f, 3000.0f })
    {
        // Spread counts octaves from the centre: 1000 Hz with spread 1 puts the ridges at 500,
        // 1000 and 2000 Hz. Each is searched on its own output, so a neighbour's peak inside the
        // range does no harm.
        FilterRig rig = cleanSpectral(centre, 1.0f, 0.8f);
        EXPECT_NEAR(rig.extremum(spectralSignal, ridgeB, centre / 2.0, centre * 2.0, true) / centre, 1.0, 0.02);
        EXPECT_NEAR(rig.extremum(spectralSignal, ridgeA, centre / 4.0, centre, true) / (centre / 2.0), 1.0, 0.02);
        EXPECT_NEAR(rig.extremum(spectralSignal, ridgeC, centre, centre * 4.0, true) / (centre * 2.0), 1.0, 0.02);
    }
}

TEST(SpectralDelta, ResonanceCvLimitsDampingToFourHundredthsAndTheRidgeStaysStable)
{
    FilterRig rig = cleanSpectral(1000.0f, 0.0f, 0.5f);
    rig.feed(spectralResonanceCv, 20.0f);
    rig.step();
    EXPECT_FLOAT_EQ(rig.reading<SpectralResponseReading>().resonance, 0.98f);
    // Peak band-pass gain is 1 / k with k = 0.04; the drive stage passes small signals at unity.
    EXPECT_NEAR(rig.gain(spectralSignal, ridgeB, 1000.0, 0.005, 0.3), 25.0, 0.5);
    // A single 20 V sample, then silence for the rest of two seconds. With k = 0.04 at 1 kHz the
    // ringing shrinks by a factor of e about every 8 ms, so the last 0.1 s must be practically
    // zero.
    const auto y = rig.record(spectralSignal, ridgeB, 96000, [](std::size_t n) { return n == 0 ? 20.0f : 0.0f; });
    EXPECT_TRUE(test::allFinite(y));
    EXPECT_LE(test::peak(y), 20.0f);
    EXPECT_LT(test::peak(std::span<const float>(y).last(4800)), 1e-4f);
}

TEST(SpectralDelta, MixWeighsTheRidgesByTheTilt)
{
    struct Case
    {
        float spread, tilt;
    };
    for (const Case c : { Case { 0.0f, 1.0f }, Case { 0.0f, -1.0f }, Case { 1.5f, 1.0f }, Case { 0.7f, -0.4f } })
    {
        FilterRig rig = cleanSpectral(700.0f, c.spread, 0.6f, c.tilt);
        // The three weights add up to 3 at any tilt, so dividing by 3 makes the mix a weighted
        // mean: tilt 1 gives 0.25, 1 and 1.75, and tilt -0.4 gives 1.3, 1 and 0.7.
        const float wA = 1.0f - 0.75f * c.tilt;
        const float wC = 1.0f + 0.75f * c.tilt;
        for (int n = 0; n < 1000; ++n)
        {
            rig.feed(spectralSignal, 3.0f * std::sin(0.09f * float(n)));
            rig.step();
            const float a = rig.value(ridgeA), b = rig.value(ridgeB), cc = rig.value(ridgeC);
            // Without spread the ridges share one frequency and must agree exactly, so the mix
            // equals each of them whatever the tilt.
            if (c.spread == 0.0f)
            {
                ASSERT_EQ(a, b);
                ASSERT_EQ(cc, b);
                ASSERT_NEAR(rig.value(spectralMix), b, 1e-5f * (1.0f + std::fabs(b)));
            }
            ASSERT_NEAR(rig.value(spectralMix), (wA * a + b + wC * cc) / 3.0f, 1e-5f);
        }
    }
}

TEST(SpectralDelta, ReadingAndDisplayFollowChannelZeroOnly)
{
    FilterRig rig = cleanSpectral(500.0f, 1.0f, 0.5f, 0.3f);
    rig.set(spectralDrive, 0.4f);
    // One volt is an octave: channel 0 goes from 500 to 1000 Hz, while a reading taken from one of
    // the other channels would show 2000 or 250 Hz.
    rig.feedChannels(spectralPitch, { 1.0f, 2.0f, -1.0f });
    rig.step();
    const SpectralResponseReading first = rig.reading<SpectralResponseReading>();
    EXPECT_EQ(first.channels, 3);
    EXPECT_EQ(rig.output(spectralMix).channelCount, 3);
    EXPECT_FLOAT_EQ(first.centre, 1000.0f);
    EXPECT_FLOAT_EQ(first.ridgeA, 500.0f);
    EXPECT_FLOAT_EQ(first.ridgeC, 2000.0f);
    EXPECT_FLOAT_EQ(first.tilt, 0.3f);
    EXPECT_FLOAT_EQ(first.drive, 0.4f);
    EXPECT_FLOAT_EQ(rig.display(), 1000.0f);
    // Channel 0 keeps its volt while the others move, so neither the reading nor the display may
    // change.
    rig.feedChannels(spectralPitch, { 1.0f, -3.0f, 3.0f });
    rig.step();
    EXPECT_FLOAT_EQ(rig.reading<SpectralResponseReading>().centre, 1000.0f);
    EXPECT_FLOAT_EQ(rig.display(), 1000.0f);
    rig.feed(spectralSpreadCv, 40.0f);
    rig.feed(spectralPitch, 6.0f); // 32 kHz: limited to 0.42 x rate
    rig.step();
    const auto& r = rig.reading<SpectralResponseReading>();
    EXPECT_FLOAT_EQ(r.spread, 4.0f);
    EXPECT_FLOAT_EQ(r.centre, 0.42f * 48000.0f);
    // The ridge has a limit of its own: four octaves above the held centre would be about 323 kHz.
    EXPECT_FLOAT_EQ(r.ridgeC, 0.42f * 48000.0f);
}

} // namespace
} // namespace kelto::morva
