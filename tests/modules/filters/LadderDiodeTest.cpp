// LADDER MORVA VCF and DIODE RIDGE VCF: measured responses, slopes, resonance, self-oscillation,
// drive curves, limits and the response readings.
#include "engine/ModuleReadings.h"
#include "FilterRig.h"
#include "modules/filters/LadderDiode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelto::morva
{
namespace
{

using test::FilterRig;

// The enumerators are the plain indexes the rig uses to feed ports, read outputs and set
// parameters, so their order has to follow the module's. A swapped pair would still compile and
// measure the wrong thing.
enum LadderPort : std::size_t { ladderAudio = 0, ladderCutoffCv, ladderResonanceCv, ladderDriveCv };
enum LadderOut : std::size_t { twoPole = 0, fourPole, saturated };
enum LadderParameter : std::uint8_t { ladderCutoff = 0, ladderResonance, ladderDrive, ladderCvDepth, ladderLevel };
enum DiodePort : std::size_t { diodeAudio = 0, diodeCutoffCv, diodeResonanceCv, diodeCharacterCv };
enum DiodeOut : std::size_t { lowpass = 0, bandpass, highpass };
enum DiodeParameter : std::uint8_t { diodeCutoff = 0, diodeResonance, diodeDrive, diodeCharacter, diodeCvDepth, diodeLevel };

// Resonance that gives the diode filter damping sqrt 2 (a maximally flat low-pass).
const float butterworthResonance = static_cast<float>((2.0 - std::sqrt(2.0)) / (2.0 * 0.94));

// Level 1 lets outputs be compared with filter values unscaled. The CV depth keeps the module's
// default, so a test that feeds the cutoff CV depends on that default unless it sets the depth
// itself. Drive 0 still leaves the input stage's 5 tanh(0.2 v) curve in the path.
FilterRig cleanLadder(float cutoff, float resonance = 0.0f, float drive = 0.0f)
{
    FilterRig rig(ModuleType::ladderMorva);
    rig.set(ladderCutoff, cutoff);
    rig.set(ladderResonance, resonance);
    rig.set(ladderDrive, drive);
    rig.set(ladderLevel, 1.0f);
    return rig;
}

TEST(LadderMorva, MinusThreeDecibelPointsOfTwoAndFourPolesSitWhereTheirPolesPut)
{
    // Identical one-pole stages at the cutoff: two poles fall 3 dB at 0.644 fc, four at 0.435 fc.
    for (float cutoff : { 150.0f, 600.0f, 2000.0f })
    {
        FilterRig rig = cleanLadder(cutoff);
        const double half = 1.0 / std::sqrt(2.0);
        const double two = rig.crossing(ladderAudio, twoPole, cutoff / 8.0, cutoff * 2.0, half);
        const double four = rig.crossing(ladderAudio, fourPole, cutoff / 8.0, cutoff * 2.0, half);
        // With x the frequency over the cutoff, one stage has gain 1 / sqrt(1 + x^2). Two stages
        // reach 1 / sqrt 2 when 1 + x^2 = sqrt 2, four when (1 + x^2)^2 = sqrt 2, which gives the
        // two roots here.
        EXPECT_NEAR(two / cutoff, std::sqrt(std::sqrt(2.0) - 1.0), 0.04) << "cutoff " << cutoff;
        EXPECT_NEAR(four / cutoff, std::sqrt(std::pow(2.0, 0.25) - 1.0), 0.03) << "cutoff " << cutoff;
        EXPECT_NEAR(test::decibels(rig.gain(ladderAudio, fourPole, 0.05 * cutoff)), 0.0, 0.2) << "pass band";
    }
}

TEST(LadderMorva, SlopePerOctaveIsSixDecibelsPerPole)
{
    // The cutoff lies far below the measured octave: 2000 and 4000 Hz are 8 and 16 times 250 Hz.
    // There two ideal poles already fall 20 log10(65 / 257) = -11.9 dB, so the bend near the
    // cutoff hardly flattens the slope.
    FilterRig rig = cleanLadder(250.0f);
    const double twoSlope = test::decibels(rig.gain(ladderAudio, twoPole, 4000.0) / rig.gain(ladderAudio, twoPole, 2000.0));
    const double fourSlope = test::decibels(rig.gain(ladderAudio, fourPole, 4000.0) / rig.gain(ladderAudio, fourPole, 2000.0));
    EXPECT_NEAR(twoSlope, -12.0, 1.0);
    EXPECT_NEAR(fourSlope, -24.0, 1.5);
}

struct OscillationCase
{
    float resonance;
    float drive;
    bool oscillates;
};

class LadderResonance : public ::testing::TestWithParam<OscillationCase>
{
};

// At the cutoff each of four equal poles turns the phase by 45 degrees and passes 1 / sqrt 2, so
// the loop closes at half a cycle with a quarter of the level. Feedback and drive together must
// make up a factor of 4. Full resonance at drive 0 gives just 0.92, which is why that case rings
// down.
TEST_P(LadderResonance, SelfOscillatesOnlyWhenTheLoopGainExceedsOne)
{
    const OscillationCase c = GetParam();
    FilterRig rig = cleanLadder(1000.0f, c.resonance, c.drive);
    // Ten samples at 1 V start the loop, then the input is silent. Checking the last 9600 of 48000
    // samples leaves 0.8 s for the kick to die away or for the oscillation to settle.
    const auto y = rig.record(ladderAudio, fourPole, 48000, [](std::size_t n) { return n < 10 ? 1.0f : 0.0f; });
    const std::vector<float> late(y.end() - 9600, y.end());
    const double level = test::rms(late);
    if (c.oscillates)
    {
        EXPECT_GT(level, 0.1) << "sustains with no input";
        const double f = test::zeroCrossingFrequency(late, rig.rate());
        EXPECT_GT(f, 900.0);
        EXPECT_LT(f, 1300.0) << "near the cutoff";
        EXPECT_LE(test::peak(late), 10.0f);
    }
    else
        EXPECT_LT(level, 1e-6) << "rings down";
}

INSTANTIATE_TEST_SUITE_P(Settings, LadderResonance,
                         ::testing::Values(OscillationCase { 1.0f, 1.0f, true }, OscillationCase { 1.0f, 0.7f, true },
                                           OscillationCase { 1.0f, 0.0f, false }, OscillationCase { 0.5f, 1.0f, false },
                                           OscillationCase { 0.0f, 1.0f, false }),
                         [](const ::testing::TestParamInfo<OscillationCase>& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores, so the fractions become whole percentages, as in
                             // Resonance100Drive70. Rounding keeps a product just under 70 from
                             // being cut to 69.
                             return "Resonance" + std::to_string(std::lround(info.param.resonance * 100.0f)) + "Drive"
                                    + std::to_string(std::lround(info.param.drive * 100.0f));
                         });

TEST(LadderMorva, ResonanceFeedsTheFourthStageBackIntoTheInputStage)
{
    for (float resonance : { 0.0f, 0.5f, 1.0f })
    {
        FilterRig rig = cleanLadder(2000.0f, resonance);
        rig.feed(ladderAudio, 1.0f);
        // After 0.1 s of constant input the fourth stage stands still, so its output now equals
        // the value that was fed back, and the loop equation can be checked from one sample. At
        // resonance 1 it settles near 0.52.
        rig.run(4800);
        const float y4 = rig.value(fourPole);
        EXPECT_NEAR(rig.value(saturated), 5.0f * std::tanh(0.2f * (1.0f - 0.92f * resonance * y4)), 1e-5f)
            << "resonance " << resonance;
    }
    FilterRig plain = cleanLadder(1000.0f);
    plain.feed(ladderAudio, 1.0f);
    plain.step();
    EXPECT_NEAR(plain.value(saturated), 0.987f, 0.0005f) << "5 tanh 0.2 at drive 0";
}

struct LadderLimitCase
{
    float cutoff;
    float cutoffCv;
    float cvDepth;
    float expectedCutoff;
};

TEST(LadderMorva, CutoffAndCoefficientStayWithinTheirLimits)
{
    const double rate = 48000.0;
    // The expected cutoff is the knob times 2^(CV times depth), then limited: 1200 Hz * 2^-10 is
    // about 1.2 Hz and stops at 10 Hz, while 20000 Hz * 2^4 stops at 0.42 * 48000 = 20160 Hz.
    const LadderLimitCase cases[] {
        { 1200.0f, 5.0f, -2.0f, 10.0f },              // ten octaves down reaches the floor
        { 1000.0f, 1.0f, 1.0f, 2000.0f },             // one octave up
        { 20000.0f, 2.0f, 2.0f, float(0.42 * rate) }, // ceiling
    };
    for (const LadderLimitCase& c : cases)
    {
        FilterRig rig = cleanLadder(c.cutoff);
        rig.set(ladderCvDepth, c.cvDepth);
        rig.feed(ladderCutoffCv, c.cutoffCv);
        rig.step();
        const auto& r = rig.reading<LadderResponseReading>();
        EXPECT_NEAR(r.cutoff, c.expectedCutoff, c.expectedCutoff * 1e-5f);
        EXPECT_FLOAT_EQ(rig.display(), r.cutoff);
        // The one-pole step size is derived from the limited cutoff, not the requested one. 2000
        // Hz gives about 0.230 and the 20160 Hz ceiling about 0.929.
        const float a = 1.0f - std::exp(-2.0f * 3.14159265f * c.expectedCutoff / float(rate));
        EXPECT_NEAR(r.coefficient, std::clamp(a, 0.0001f, 0.96f), 1e-5f);
        EXPECT_LE(r.coefficient, 0.96f);
    }
}

TEST(LadderMorva, ReadingCarriesChannelZeroAndTheClampedControls)
{
    FilterRig rig = cleanLadder(800.0f, 0.4f, 0.3f);
    rig.set(ladderLevel, 0.6f);
    // Three different CVs show which channel is read: 800 Hz plus one octave is 1600 Hz, while
    // channels 1 and 2 would give 3200 and 6400 Hz. The CV alone widens the output to three
    // channels, as no audio is patched.
    rig.feedChannels(ladderCutoffCv, { 1.0f, 2.0f, 3.0f });
    rig.feed(ladderResonanceCv, 20.0f);
    rig.step();
    const auto& r = rig.reading<LadderResponseReading>();
    EXPECT_EQ(rig.output(fourPole).channelCount, 3);
    EXPECT_EQ(r.channels, 3);
    EXPECT_EQ(r.valid, 1);
    EXPECT_FLOAT_EQ(r.cutoff, 1600.0f) << "channel 0";
    EXPECT_FLOAT_EQ(r.resonance, 1.0f);
    EXPECT_FLOAT_EQ(r.drive, 0.3f);
    EXPECT_FLOAT_EQ(r.level, 0.6f);
    EXPECT_FLOAT_EQ(r.sampleRate, 48000.0f);
}

FilterRig cleanDiode(float cutoff, float resonance, float drive = 0.0f, float character = 0.0f)
{
    FilterRig rig(ModuleType::diodeRidge);
    rig.set(diodeCutoff, cutoff);
    rig.set(diodeResonance, resonance);
    rig.set(diodeDrive, drive);
    rig.set(diodeCharacter, character);
    rig.set(diodeLevel, 1.0f);
    return rig;
}

TEST(DiodeRidge, LowAndHighPassAreMinusThreeDecibelsAtTheCutoff)
{
    // With drive 0 the input stage's small-signal gain is 1 / tanh 1.
    const double passGain = 1.0 / std::tanh(1.0);
    for (double rate : { 48000.0, 96000.0 })
        for (float cutoff : { 100.0f, 1000.0f, 12000.0f })
        {
            FilterRig rig(ModuleType::diodeRidge, rate);
            rig.set(diodeCutoff, cutoff);
            // This resonance makes the damping k = sqrt 2. A state-variable filter's low-pass and
            // high-pass gains at the cutoff are both 1 / k, so both cross the 3 dB target exactly
            // there; another resonance would move the crossings.
            rig.set(diodeResonance, butterworthResonance);
            rig.set(diodeDrive, 0.0f);
            rig.set(diodeLevel, 1.0f);
            const double target = passGain / std::sqrt(2.0);
            // The upper search limit of 1.8 times the cutoff keeps the 12 kHz case at 21.6 kHz,
            // below half of the 48 kHz rate.
            const double low = rig.crossing(diodeAudio, lowpass, cutoff / 4.0, cutoff * 1.8, target);
            const double high = rig.crossing(diodeAudio, highpass, cutoff / 4.0, cutoff * 1.8, target);
            EXPECT_NEAR(low / cutoff, 1.0, 0.02) << "low-pass, cutoff " << cutoff << " at " << rate;
            EXPECT_NEAR(high / cutoff, 1.0, 0.02) << "high-pass, cutoff " << cutoff << " at " << rate;
            EXPECT_NEAR(rig.extremum(diodeAudio, bandpass, cutoff / 3.0, cutoff * 1.8, true) / cutoff, 1.0, 0.03)
                << "band-pass peak";
        }
}

TEST(DiodeRidge, SlopesAreTwelveDecibelsPerOctave)
{
    FilterRig rig = cleanDiode(4000.0f, butterworthResonance);
    EXPECT_NEAR(test::decibels(rig.gain(diodeAudio, lowpass, 800.0) / rig.gain(diodeAudio, lowpass, 400.0)), 0.0, 0.3);
    EXPECT_NEAR(test::decibels(rig.gain(diodeAudio, highpass, 500.0) / rig.gain(diodeAudio, highpass, 250.0)), 12.0, 0.5);
    FilterRig low = cleanDiode(300.0f, butterworthResonance);
    EXPECT_NEAR(test::decibels(low.gain(diodeAudio, lowpass, 4800.0) / low.gain(diodeAudio, lowpass, 2400.0)), -12.0, 1.0);
}

TEST(DiodeRidge, FullResonanceDampsByPointOneTwoAndStaysStable)
{
    FilterRig rig = cleanDiode(1000.0f, 1.0f);
    rig.feed(diodeResonanceCv, 20.0f);
    // Band-pass peak gain of the state-variable filter is 1 / k.
    const double peakGain = rig.gain(diodeAudio, bandpass, 1000.0, 0.01, 0.2);
    // Multiplying by tanh 1 removes the input stage's small-signal gain. Resonance stops at 1
    // despite the 20 V CV, so k = 2 * (1 - 0.94) = 0.12 and the peak is 8.33.
    EXPECT_NEAR(peakGain * std::tanh(1.0), 1.0 / 0.12, 0.15);

    for (float cutoff : { 20.0f, 1000.0f, 19000.0f })
    {
        FilterRig ring = cleanDiode(cutoff, 1.0f);
        // The 20 Hz case rings longest: its envelope falls as exp(-0.06 * 2 pi * 20 * t), about
        // exp(-14) by the time the last 0.1 s of the two seconds is checked.
        const auto y = ring.record(diodeAudio, bandpass, 96000, [](std::size_t n) { return n == 0 ? 20.0f : 0.0f; });
        EXPECT_LT(test::peak(std::span<const float>(y).last(4800)), 1e-4f) << "rings down at " << cutoff;
        EXPECT_TRUE(test::allFinite(y));
    }
}

struct DriveCase
{
    float drive;
    float character;
    float input;
    float gain; // expected drive-stage gain
};

TEST(DiodeRidge, OutputsSumToTheDrivenInputWithTheAsymmetricCurve)
{
    const DriveCase cases[] {
        { 1.0f, 1.0f, 1.0f, 8.5f },   { 1.0f, 1.0f, -1.0f, 3.5f }, { 1.0f, 0.0f, 1.0f, 6.0f },
        { 1.0f, 0.0f, -1.0f, 6.0f },  { 1.0f, -1.0f, 2.0f, 3.5f }, { 0.0f, 1.0f, 3.0f, 1.0f },
        { 0.5f, 0.4f, -4.0f, 3.0f },
    };
    for (const DriveCase& c : cases)
    {
        FilterRig rig = cleanDiode(700.0f, 0.6f, c.drive, c.character);
        const float k = std::max(2.0f * (1.0f - 0.94f * 0.6f), 0.08f);
        for (int n = 0; n < 300; ++n)
        {
            // The input steps between full and 30 percent level but keeps its sign, so the filter
            // never settles while the drive gain stays the one listed for the case.
            rig.feed(diodeAudio, n % 50 < 25 ? c.input : 0.3f * c.input);
            rig.step();
            const float v = 0.2f * (n % 50 < 25 ? c.input : 0.3f * c.input);
            const float g = v >= 0.0f ? 1.0f + c.drive * (5.0f + 2.5f * c.character)
                                      : 1.0f + c.drive * (5.0f - 2.5f * c.character);
            // Ties the table to the formula: drive 0.5 and character 0.4 on a negative input give
            // 1 + 0.5 * (5 - 1) = 3.
            ASSERT_NEAR(g, c.gain, 1e-5f);
            // Dividing by tanh g keeps 5 V in at 5 V out whatever the drive. With gain 8.5, 1 V
            // becomes 5 tanh 1.7, about 4.68 V.
            const float d = 5.0f * std::tanh(v * g) / std::tanh(g);
            // The high-pass is what remains of the driven input after the low-pass and k times the
            // band-pass, so this sum must hold on every sample, not just in a steady state.
            ASSERT_NEAR(rig.value(lowpass) + k * rig.value(bandpass) + rig.value(highpass), d, 2e-5f)
                << "drive " << c.drive << " character " << c.character << " input " << c.input;
        }
    }
}

TEST(DiodeRidge, ReadingAndDisplayFollowChannelZero)
{
    FilterRig rig = cleanDiode(900.0f, 0.3f, 0.3f, 0.15f);
    rig.set(diodeLevel, 0.85f);
    rig.feedChannels(diodeCutoffCv, { -1.0f, 0.0f, 1.0f, 2.0f });
    rig.feed(diodeCharacterCv, 20.0f);
    rig.step();
    const auto& r = rig.reading<DiodeResponseReading>();
    EXPECT_EQ(r.channels, 4);
    EXPECT_EQ(rig.output(highpass).channelCount, 4);
    EXPECT_FLOAT_EQ(r.cutoff, 450.0f);
    EXPECT_FLOAT_EQ(rig.display(), 450.0f);
    EXPECT_FLOAT_EQ(r.character, 1.0f);
    EXPECT_FLOAT_EQ(r.drive, 0.3f);
    EXPECT_FLOAT_EQ(r.level, 0.85f);
    EXPECT_EQ(r.valid, 1);
}

} // namespace
} // namespace kelto::morva
