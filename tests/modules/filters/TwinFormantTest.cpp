// TWIN MORPH VCF and FORMANT CHAMBER: morph shapes measured at the cutoff, spread, damping limits,
// formant placement per vowel, root and spread, focus floor and the response readings.
#include "FilterRig.h"
#include "engine/ModuleReadings.h"
#include "modules/filters/TwinFormant.h"
#include "modules/shared/ShapeMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelto::morva
{
namespace
{

using test::FilterRig;

enum TwinIn : std::size_t { twinAudio = 0, twinCutoffCv, twinMorphCv, twinSpreadCv };
enum TwinOut : std::size_t { outA = 0, outB, twinMix };
enum TwinParameter : std::uint8_t { twinCutoff = 0, twinResonance, twinMorph, twinSpread, twinDrive, twinCvDepth, twinLevel };
enum FormantIn : std::size_t { formantAudio = 0, formantPitch, formantVowelCv, formantFocusCv };
enum FormantOut : std::size_t { formantSum = 0, formantOdd, formantEven };
enum FormantParameter : std::uint8_t { formantRoot = 0, formantVowel, formantFocus, formantSpread, formantDrive, formantPitchDepth, formantLevel };

// Damping is 2 - 1.88 x resonance, so this setting, about 0.312, leaves a damping of sqrt 2, which
// makes the response maximally flat. At resonance 1 the same formula gives the 0.12 that the full
// resonance test measures.
const float butterworthResonance = static_cast<float>((2.0 - std::sqrt(2.0)) / (2.0 * 0.94));

// The CV depth is left as the rig starts it, and ReadingAndDisplayFollowChannelZero relies on
// that: its 1 V has to raise the cutoff by one octave.
FilterRig cleanTwin(float cutoff, float morph, float spread, float resonance)
{
    FilterRig rig(ModuleType::twinMorph);
    rig.set(twinCutoff, cutoff);
    rig.set(twinResonance, resonance);
    rig.set(twinMorph, morph);
    rig.set(twinSpread, spread);
    rig.set(twinDrive, 0.0f);
    rig.set(twinLevel, 1.0f);
    return rig;
}

enum class Shape { low, band, high };

// Gains of a maximally flat state-variable filter a factor of eight below, at and above its frequency.
void expectShape(FilterRig& rig, std::size_t port, float f, Shape shape, const char* what)
{
    // For damping sqrt 2 the ideal gains at f / 8 are about 1.0 for low-pass, 0.016 for high-pass
    // and 0.125 for band-pass, with low and high swapped at 8 f. The bounds of 0.03 and 0.2 lie a
    // little above these.
    const double below = rig.gain(twinAudio, port, f / 8.0);
    const double at = rig.gain(twinAudio, port, f);
    const double above = rig.gain(twinAudio, port, f * 8.0);
    // At the frequency itself each shape gives 1 / damping = 0.707, so this check covers cutoff
    // and damping but cannot tell the shapes apart; the outer two gains do that.
    EXPECT_NEAR(at, 1.0 / std::sqrt(2.0), 0.02) << what << " at its frequency";
    switch (shape)
    {
        case Shape::low: EXPECT_NEAR(below, 1.0, 0.03) << what; EXPECT_LT(above, 0.03) << what; break;
        case Shape::high: EXPECT_LT(below, 0.03) << what; EXPECT_NEAR(above, 1.0, 0.05) << what; break;
        case Shape::band: EXPECT_LT(below, 0.2) << what; EXPECT_LT(above, 0.2) << what; break;
    }
}

TEST(TwinMorph, MorphTurnsFilterAFromLowToHighAndFilterBTheOtherWay)
{
    struct Case
    {
        float morph;
        Shape a, b;
    };
    for (const Case c : { Case { 0.0f, Shape::low, Shape::high }, Case { 0.5f, Shape::band, Shape::band },
                          Case { 1.0f, Shape::high, Shape::low } })
        for (float cutoff : { 250.0f, 2000.0f })
        {
            // The upper probe lies at eight times the cutoff, 16 kHz for 2000 Hz; a cutoff of 3
            // kHz or more would push it to half the sample rate or beyond.
            FilterRig rig = cleanTwin(cutoff, c.morph, 0.0f, butterworthResonance);
            expectShape(rig, outA, cutoff, c.a, "A");
            expectShape(rig, outB, cutoff, c.b, "B");
        }
}

TEST(TwinMorph, SpreadPlacesTheFiltersHalfASpreadBelowAndAbove)
{
    FilterRig rig = cleanTwin(1000.0f, 0.5f, 2.0f, 0.7f);
    rig.step();
    const auto& r = rig.reading<TwinResponseReading>();
    EXPECT_FLOAT_EQ(r.frequencyA, 500.0f);
    EXPECT_FLOAT_EQ(r.frequencyB, 2000.0f);
    EXPECT_NEAR(rig.extremum(twinAudio, outA, 200.0, 1000.0, true) / 500.0, 1.0, 0.02);
    EXPECT_NEAR(rig.extremum(twinAudio, outB, 1000.0, 5000.0, true) / 2000.0, 1.0, 0.02);

    // Morph 0.5 matters here: morph turns the filters in opposite directions, and at the middle
    // both have the same shape. With spread 0 they are then equal, and so is their mix.
    FilterRig together = cleanTwin(1000.0f, 0.5f, 0.0f, 0.7f);
    for (int n = 0; n < 300; ++n)
    {
        together.feed(twinAudio, std::sin(0.1f * float(n)));
        together.step();
        ASSERT_EQ(together.value(outA), together.value(outB)) << "spread 0 puts both on the cutoff";
        ASSERT_NEAR(together.value(twinMix), together.value(outA), 1e-6f);
    }
}

TEST(TwinMorph, FullResonanceDampsByPointOneTwoAndMorphCvHoldsAtOne)
{
    FilterRig rig = cleanTwin(1000.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_NEAR(rig.gain(twinAudio, outA, 1000.0, 0.01, 0.2), 1.0 / 0.12, 0.1);
    // Both CVs run far past the range to reach the limits: morph 0.5 plus its CV stops at 1, and
    // spread stops at 0 rather than going negative, which would put A above B.
    rig.feed(twinMorphCv, 20.0f);
    rig.feed(twinSpreadCv, -20.0f);
    rig.step();
    const auto& r = rig.reading<TwinResponseReading>();
    EXPECT_FLOAT_EQ(r.morph, 1.0f);
    EXPECT_FLOAT_EQ(r.spread, 0.0f);
    EXPECT_FLOAT_EQ(r.resonance, 1.0f);
    const auto y = rig.record(twinAudio, outB, 96000, [](std::size_t n) { return n == 0 ? 20.0f : 0.0f; });
    EXPECT_TRUE(test::allFinite(y));
    EXPECT_LT(test::peak(std::span<const float>(y).last(4800)), 1e-4f) << "rings down";
}

TEST(TwinMorph, ReadingAndDisplayFollowChannelZero)
{
    FilterRig rig = cleanTwin(1500.0f, 0.25f, 0.6f, 0.3f);
    rig.set(twinDrive, 0.1f);
    rig.set(twinLevel, 0.85f);
    // Channel 0 doubles 1500 to 3000 Hz; channel 1 would read 750 Hz. The spread of 0.6 octaves
    // then puts A and B 0.3 octaves to either side, at about 2437 and 3693 Hz.
    rig.feedChannels(twinCutoffCv, { 1.0f, -1.0f });
    rig.step();
    const auto& r = rig.reading<TwinResponseReading>();
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(rig.output(twinMix).channelCount, 2);
    EXPECT_FLOAT_EQ(r.cutoff, 3000.0f);
    EXPECT_FLOAT_EQ(rig.display(), 3000.0f);
    EXPECT_NEAR(r.frequencyA, 3000.0f * std::exp2(-0.3f), 0.01f);
    EXPECT_NEAR(r.frequencyB, 3000.0f * std::exp2(0.3f), 0.01f);
    EXPECT_FLOAT_EQ(r.drive, 0.1f);
    EXPECT_FLOAT_EQ(r.level, 0.85f);
    EXPECT_FLOAT_EQ(r.sampleRate, 48000.0f);
    EXPECT_EQ(r.valid, 1);
}

// Pitch depth 1 makes one volt of pitch an octave of root, and the default spread of 1 leaves the
// formants unbent, so at root 110 the vowel table's frequencies come out as they stand.
FilterRig cleanFormant(float root, float vowel, float focus, float spread = 1.0f)
{
    FilterRig rig(ModuleType::formantChamber);
    rig.set(formantRoot, root);
    rig.set(formantVowel, vowel);
    rig.set(formantFocus, focus);
    rig.set(formantSpread, spread);
    rig.set(formantDrive, 0.0f);
    rig.set(formantPitchDepth, 1.0f);
    rig.set(formantLevel, 1.0f);
    return rig;
}

std::array<float, 3> row(float position)
{
    const auto i = static_cast<std::size_t>(position);
    // Caps the upper row at 4, so that position 4 blends row 4 with itself instead of reaching for
    // row 5. Positions must lie from 0 to 4; 2.5 gives the midpoint of rows 2 and 3.
    const std::size_t j = std::min<std::size_t>(i + 1, 4);
    const float t = position - float(i);
    std::array<float, 3> f {};
    for (std::size_t k = 0; k < 3; ++k)
        f[k] = formantVowels[i][k] + t * (formantVowels[j][k] - formantVowels[i][k]);
    return f;
}

TEST(FormantChamber, FormantsFollowVowelRootAndSpread)
{
    struct Case
    {
        float root, vowel, spread, pitch, depth;
        std::array<float, 3> expected;
    };
    // Spread stretches the formants around 1000 Hz, which itself stays put; then the root scales
    // them, and the limit comes last. Spread 1.45 takes 800 Hz to about 724 and 2900 Hz to about
    // 4682. In the last case 440 x 2^4 = 7040 Hz is held at 2000, a scale of 18.2, so the first
    // formant lands at about 14545 Hz and the other two at the 20160 Hz limit.
    const auto bend = [](std::array<float, 3> f, float spread, float scale) {
        for (float& x : f)
            x = std::min(scale * 1000.0f * std::pow(x / 1000.0f, spread), 0.42f * 48000.0f);
        return f;
    };
    const Case cases[] {
        { 110.0f, 0.0f, 1.0f, 0.0f, 1.0f, { 800.0f, 1150.0f, 2900.0f } },
        { 220.0f, 0.0f, 1.0f, 0.0f, 1.0f, { 1600.0f, 2300.0f, 5800.0f } },
        { 110.0f, 0.0f, 1.0f, 1.0f, 1.0f, { 1600.0f, 2300.0f, 5800.0f } },   // root 220 by pitch
        { 110.0f, 0.0f, 1.0f, 3.0f, 0.0f, { 800.0f, 1150.0f, 2900.0f } },    // depth 0
        { 110.0f, 2.5f, 1.0f, 0.0f, 1.0f, row(2.5f) },
        { 110.0f, 4.0f, 1.0f, 0.0f, 1.0f, row(4.0f) },
        { 110.0f, 1.0f, 1.45f, 0.0f, 1.0f, bend(row(1.0f), 1.45f, 1.0f) },
        { 110.0f, 3.0f, 0.55f, 0.0f, 1.0f, bend(row(3.0f), 0.55f, 1.0f) },
        { 440.0f, 0.0f, 1.0f, 4.0f, 1.0f, bend(row(0.0f), 1.0f, 2000.0f / 110.0f) }, // root held at 2000
    };
    for (const Case& c : cases)
    {
        FilterRig rig = cleanFormant(c.root, c.vowel, 0.7f, c.spread);
        rig.set(formantPitchDepth, c.depth);
        rig.feed(formantPitch, c.pitch);
        rig.step();
        const auto& r = rig.reading<FormantResponseReading>();
        EXPECT_NEAR(r.first, c.expected[0], c.expected[0] * 2e-5f) << "vowel " << c.vowel << " root " << c.root;
        EXPECT_NEAR(r.second, c.expected[1], c.expected[1] * 2e-5f);
        EXPECT_NEAR(r.third, c.expected[2], c.expected[2] * 2e-5f);
        EXPECT_LE(r.root, 2000.0f);
        EXPECT_GE(r.root, 20.0f);
    }
    FilterRig low = cleanFormant(55.0f, 0.0f, 0.7f);
    low.feed(formantPitch, -10.0f);
    low.step();
    EXPECT_FLOAT_EQ(low.reading<FormantResponseReading>().root, 20.0f);
    EXPECT_FLOAT_EQ(low.display(), 20.0f);
}

// The formants are the shared formula's (the one the response plot draws) within two millionths, and
// a single channel's are the bits of channel 0 among five.
TEST(FormantChamber, FormantsKeepTheSharedFormula)
{
    for (float spread : { 0.55f, 0.8f, 1.0f, 1.3f, 1.45f })
    {
        FilterRig single = cleanFormant(110.0f, 0.0f, 0.7f, spread);
        FilterRig five = cleanFormant(110.0f, 0.0f, 0.7f, spread);
        for (int step = 0; step <= 100; ++step)
        {
            // The vowel knob stands at 0, so the CV alone sweeps the vowel. Pitch meanwhile moves
            // the root from about 39 to 505 Hz, inside its limits of 20 and 2000 Hz.
            const float vowel = 0.1f * static_cast<float>(step);
            const float pitch = 0.037f * static_cast<float>(step) - 1.5f;
            single.feed(formantVowelCv, vowel);
            single.feed(formantPitch, pitch);
            five.feedChannels(formantVowelCv, std::vector<float>(5, vowel));
            five.feedChannels(formantPitch, std::vector<float>(5, pitch));
            single.step();
            five.step();
            const auto& r = single.reading<FormantResponseReading>();
            const auto& lanes = five.reading<FormantResponseReading>();
            // Root and vowel come from the reading itself, so this tests only the step from these
            // two to the formants and not how the CVs are scaled.
            const auto expected = formantFrequencies(r.root, r.vowel, spread, 0.42f * 48000.0f);
            const float got[] { r.first, r.second, r.third };
            const float inLanes[] { lanes.first, lanes.second, lanes.third };
            for (std::size_t k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(got[k], expected[k], 2e-6f * expected[k]) << "vowel " << r.vowel << " root " << r.root << " spread " << spread;
                EXPECT_EQ(got[k], inLanes[k]) << "vowel " << r.vowel << " root " << r.root << " spread " << spread;
            }
        }
    }
}

TEST(FormantChamber, EvenOutputPeaksOnTheSecondFormantAndOddOnTheFirstAndThird)
{
    FilterRig rig = cleanFormant(110.0f, 0.0f, 0.9f);
    // Vowel 0 at root 110 has its formants at 800, 1150 and 2900 Hz; each search range holds just
    // one of those that the searched output carries.
    EXPECT_NEAR(rig.extremum(formantAudio, formantEven, 600.0, 2200.0, true) / 1150.0, 1.0, 0.02);
    EXPECT_NEAR(rig.extremum(formantAudio, formantOdd, 400.0, 1000.0, true) / 800.0, 1.0, 0.02);
    EXPECT_NEAR(rig.extremum(formantAudio, formantOdd, 2000.0, 4000.0, true) / 2900.0, 1.0, 0.02);
    EXPECT_LT(rig.gain(formantAudio, formantOdd, 1600.0), 0.2) << "between the odd formants";
}

TEST(FormantChamber, SumWeighsTheThreeFormants)
{
    // Narrow formants: at each formant frequency its own band dominates every output.
    FilterRig rig = cleanFormant(110.0f, 0.0f, 0.98f);
    // Both gains are taken at the same frequency, so the formant's peak gain cancels and the
    // weights remain: the first formant counts 0.44 x 0.72 = 0.317 in the sum and 0.5 in the odd
    // output, a ratio of 0.634.
    const auto ratio = [&](double f, std::size_t reference) {
        return rig.gain(formantAudio, formantSum, f, 0.005, 0.3) / rig.gain(formantAudio, reference, f, 0.005, 0.3);
    };
    EXPECT_NEAR(ratio(800.0, formantOdd), 0.44 * 0.72 / 0.5, 0.02);
    EXPECT_NEAR(ratio(1150.0, formantEven), 0.44, 0.02);
    EXPECT_NEAR(ratio(2900.0, formantOdd), 0.44 * 0.58 / 0.5, 0.02);
}

TEST(FormantChamber, FocusSetsDampingDownToItsFloor)
{
    struct Case
    {
        float focus, focusCv, damping;
    };
    // Damping is 2 x (1 - focus), held at 0.06 or above: focus 0.9 gives 0.2 and 0.97 just meets
    // the floor, while 0.98 would give 0.04 and has to stay at 0.06.
    for (const Case c : { Case { 0.9f, 0.0f, 0.2f }, Case { 0.97f, 0.0f, 0.06f }, Case { 0.98f, 0.0f, 0.06f },
                          Case { 0.5f, 20.0f, 0.06f } })
    {
        FilterRig rig = cleanFormant(110.0f, 0.0f, c.focus);
        rig.feed(formantFocusCv, c.focusCv);
        // Band-pass peak gain 1 / k; small inputs pass the drive stage at unity.
        EXPECT_NEAR(rig.gain(formantAudio, formantEven, 1150.0, 0.005, 0.3) * c.damping, 1.0, 0.02)
            << "focus " << c.focus << " + cv " << c.focusCv;
    }
    // Focus 0.98 puts the damping on its floor, where the ringing lasts longest. One 20 V sample
    // starts it, and it has two seconds to die away before the last 0.1 s is checked.
    FilterRig ring = cleanFormant(440.0f, 4.0f, 0.98f);
    const auto y = ring.record(formantAudio, formantSum, 96000, [](std::size_t n) { return n == 0 ? 20.0f : 0.0f; });
    EXPECT_TRUE(test::allFinite(y));
    EXPECT_LT(test::peak(std::span<const float>(y).last(4800)), 1e-4f) << "rings down";
}

} // namespace
} // namespace kelto::morva
