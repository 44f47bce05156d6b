// PHASE CANOPY and SIDEBAND WEAVE: notches measured at the sweep's frequencies, stereo offset, mix,
// stage crossfade, feedback limit, reset; sideband shifts measured by spectrum, spread, limits,
// peaks and the readings.
#include "FilterRig.h"
#include "engine/ModuleReadings.h"
#include "modules/filters/PhaserSideband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kelto::morva
{
namespace
{

using test::FilterRig;

enum CanopyIn : std::size_t { canopyLeft = 0, canopyRight, canopyRateCv, canopyDepthCv, canopyFeedbackCv, canopyReset };
enum CanopyOut : std::size_t { canopyLeftOut = 0, canopyRightOut, canopyWet };
enum CanopyParameter : std::uint8_t { canopyRate = 0, canopyDepth, canopyCentre, canopySpan, canopyFeedback, canopyMix,
                                      canopyStereo, canopyStages, canopyLevel };
enum BandIn : std::size_t { bandLeft = 0, bandRight, bandShiftCv, bandSpreadCv, bandRegenCv, bandReset };
enum BandOut : std::size_t { leftPlus = 0, rightPlus, leftMinus, rightMinus };
enum BandParameter : std::uint8_t { bandShift = 0, bandFine, bandSpread, bandShiftCvDepth, bandRegeneration, bandDamping,
                                    bandMix, bandLevel };

// Two stages at half mix, no feedback: one notch, where the chain turns the phase by half a cycle,
// which is the all-pass frequency.
FilterRig notchCanopy(float centre, float depth, float span, float stereo)
{
    // At 0.01 Hz a sweep takes 100 seconds, so the filter is nearly still during a measurement.
    // Feedback stays 0 because it would reshape the response and spoil the simple notch.
    FilterRig rig(ModuleType::phaseCanopy);
    rig.set(canopyRate, 0.01f);
    rig.set(canopyDepth, depth);
    rig.set(canopyCentre, centre);
    rig.set(canopySpan, span);
    rig.set(canopyFeedback, 0.0f);
    rig.set(canopyMix, 0.5f);
    rig.set(canopyStereo, stereo);
    rig.set(canopyStages, 2.0f);
    rig.set(canopyLevel, 1.0f);
    return rig;
}

// The hook overwrites the phase before each step, so the sweep cannot drift however many samples a
// measurement takes. The step still advances the phase by rate / sample rate after the overwrite.
void pinPhase(FilterRig& rig, double phase)
{
    rig.beforeStep = [phase](ModuleSlot& slot) { slot.state<PhaseCanopyState>().phase = phase; };
}

TEST(PhaseCanopy, TwoStagesAtHalfMixNotchAtTheCentre)
{
    for (float centre : { 200.0f, 700.0f, 2500.0f })
    {
        FilterRig rig = notchCanopy(centre, 0.0f, 2.0f, 0.0f);
        const double notch = rig.extremum(canopyLeft, canopyLeftOut, centre / 3.0, centre * 3.0, false);
        EXPECT_NEAR(notch / centre, 1.0, 0.02) << centre;
        // At half mix the dry signal and the wet signal, turned by half a cycle, are equal and
        // opposite at the centre and cancel almost completely.
        EXPECT_LT(rig.gain(canopyLeft, canopyLeftOut, centre), 0.01);
        EXPECT_NEAR(rig.gain(canopyLeft, canopyLeftOut, centre / 30.0, 0.05, 0.2, 0.2), 1.0, 0.02) << "passes far below";
    }
}

TEST(PhaseCanopy, NotchesMoveWithTheSweepAndTheStereoOffset)
{
    struct Case
    {
        double phase;
        float stereo;
        double leftOctaves, rightOctaves; // notch position relative to the centre, in spans
    };
    const float centre = 600.0f, span = 1.5f;
    // The sweep is a sine of the phase: 0.25 is its top, 0.75 its bottom. Stereo 1 offsets the
    // right side by half a cycle and 0.5 by a quarter, which puts it at the centre. With a
    // 1.5-octave span around 600 Hz, the ends are about 1697 and 212 Hz.
    for (const Case c : { Case { 0.25, 0.0f, 1.0, 1.0 }, Case { 0.75, 0.0f, -1.0, -1.0 }, Case { 0.25, 1.0f, 1.0, -1.0 },
                          Case { 0.75, 1.0f, -1.0, 1.0 }, Case { 0.25, 0.5f, 1.0, 0.0 } })
    {
        FilterRig rig = notchCanopy(centre, 1.0f, span, c.stereo);
        // Feeding 0 V patches the right input. Left unpatched it would carry the left signal, and
        // the sides could not be measured separately.
        rig.feed(canopyRight, 0.0f);
        pinPhase(rig, c.phase - 0.01 / 48000.0); // the sample's advance lands on the phase
        const double left = centre * std::exp2(span * c.leftOctaves);
        const double right = centre * std::exp2(span * c.rightOctaves);
        EXPECT_NEAR(rig.extremum(canopyLeft, canopyLeftOut, left / 2.0, left * 2.0, false) / left, 1.0, 0.02)
            << "left at phase " << c.phase << " stereo " << c.stereo;
        EXPECT_NEAR(rig.extremum(canopyRight, canopyRightOut, right / 2.0, right * 2.0, false) / right, 1.0, 0.02)
            << "right at phase " << c.phase << " stereo " << c.stereo;
        const auto& r = rig.reading<PhaseCanopyReading>();
        EXPECT_NEAR(r.leftFrequency / left, 1.0, 1e-4);
        EXPECT_NEAR(r.rightFrequency / right, 1.0, 1e-4);
        // The first-order all-pass coefficient comes from the tangent-warped frequency, which
        // places the quarter-cycle turn of each stage exactly at that frequency: two stages then
        // make the half cycle behind the notch.
        const float t = std::tan(std::numbers::pi_v<float> * r.leftFrequency / 48000.0f);
        EXPECT_NEAR(r.leftCoefficient, (1.0f - t) / (1.0f + t), 1e-5f);
    }
    // Depth 0 or span 0 hold both at the centre.
    for (auto [depth, spanValue] : { std::pair { 0.0f, 3.0f }, std::pair { 1.0f, 0.0f } })
    {
        FilterRig rig = notchCanopy(centre, depth, spanValue, 1.0f);
        // The sine is at its top here, so a deviation that depth 0 or span 0 failed to remove
        // would show at its largest.
        pinPhase(rig, 0.25);
        rig.step();
        EXPECT_FLOAT_EQ(rig.reading<PhaseCanopyReading>().leftFrequency, centre);
        EXPECT_FLOAT_EQ(rig.reading<PhaseCanopyReading>().rightFrequency, centre);
    }
}

TEST(PhaseCanopy, MixZeroIsDryAndMixOneIsTheWetChainOnly)
{
    FilterRig dry = notchCanopy(500.0f, 0.7f, 2.0f, 0.4f);
    dry.set(canopyMix, 0.0f);
    dry.set(canopyLevel, 0.6f);
    // Feedback is on so that a wet signal leaking into the dry path would break the exact equality
    // below.
    dry.set(canopyFeedback, 0.5f);
    dry.feed(canopyRight, 0.0f);
    for (int n = 0; n < 500; ++n)
    {
        const float l = 4.0f * std::sin(0.05f * float(n)), r = -3.0f * std::cos(0.11f * float(n));
        dry.feed(canopyLeft, l);
        dry.feed(canopyRight, r);
        dry.step();
        ASSERT_FLOAT_EQ(dry.value(canopyLeftOut), 0.6f * l);
        ASSERT_FLOAT_EQ(dry.value(canopyRightOut), 0.6f * r);
    }
    // Stereo is 0 and the right input is never fed, so both sides run the same chain on the same
    // signal. The flat gain checked afterwards also needs the zero feedback set by notchCanopy.
    FilterRig wet = notchCanopy(500.0f, 0.7f, 2.0f, 0.0f);
    wet.set(canopyMix, 1.0f);
    wet.set(canopyStages, 4.0f);
    for (int n = 0; n < 500; ++n)
    {
        wet.feed(canopyLeft, 4.0f * std::sin(0.05f * float(n)));
        wet.step();
        ASSERT_FLOAT_EQ(wet.value(canopyLeftOut), wet.value(canopyWet)) << "right follows left when unpatched";
    }
    // An all-pass chain alone passes every frequency at unity.
    EXPECT_NEAR(wet.gain(canopyLeft, canopyLeftOut, 300.0), 1.0, 0.01);
    EXPECT_NEAR(wet.gain(canopyLeft, canopyLeftOut, 5000.0), 1.0, 0.01);
}

TEST(PhaseCanopy, StageChangeCrossfadesOverFiveMilliseconds)
{
    FilterRig rig = notchCanopy(500.0f, 0.5f, 1.0f, 0.0f);
    rig.feed(canopyLeft, 1.0f);
    // Settles the two-stage choice first, so the fading steps counted below belong to the change
    // to six stages alone.
    rig.run(10);
    EXPECT_FALSE(rig.reading<PhaseCanopyReading>().crossfading);
    rig.set(canopyStages, 6.0f);
    std::size_t fading = 0;
    for (int n = 0; n < 600; ++n)
    {
        rig.step();
        fading += rig.reading<PhaseCanopyReading>().crossfading ? 1 : 0;
        // The reading names the new choice from the first step, even while the old one is still
        // fading out.
        ASSERT_EQ(rig.reading<PhaseCanopyReading>().stages, 6);
    }
    // The ramp takes 0.005 * 48000 = 240 steps. The flag is already down on the step that
    // completes it, so 239 steps report a fade.
    EXPECT_EQ(fading, 239u) << "5 ms at 48 kHz, the last ramp sample lands on the new choice";
    // The weights are indexed by stage count less one: entry 1 is two stages, entry 5 six. They
    // must end at exactly 0 and 1, or the old choice would stay faintly audible.
    const auto& w = rig.slot().state<PhaseCanopyState>().controls.stageMix;
    EXPECT_EQ(w[1], 0.0f);
    EXPECT_EQ(w[5], 1.0f);
}

TEST(PhaseCanopy, FeedbackIsLimitedAndTheChainStaysStable)
{
    for (float cv : { 20.0f, -20.0f })
    {
        // A 20 Hz sweep over four octaves each way, from 62.5 Hz to 16 kHz, moves the coefficients
        // quickly while feedback sits at its limit. All-pass stages pass unit gain, so keeping
        // feedback below 1 in size is what lets the loop die away.
        FilterRig rig = notchCanopy(1000.0f, 1.0f, 4.0f, 1.0f);
        rig.set(canopyStages, 6.0f);
        rig.set(canopyMix, 1.0f);
        rig.set(canopyRate, 20.0f);
        rig.feed(canopyFeedbackCv, cv);
        const auto y = rig.record(canopyLeft, canopyWet, 96000, [](std::size_t n) { return n < 100 ? 20.0f : 0.0f; });
        EXPECT_FLOAT_EQ(rig.reading<PhaseCanopyReading>().feedback, cv > 0 ? 0.95f : -0.95f);
        EXPECT_TRUE(test::allFinite(y));
        EXPECT_LE(test::peak(y), 10.0f);
        EXPECT_LT(test::peak(std::span<const float>(y).last(4800)), 1e-3f) << "rings down, feedback " << cv;
    }
}

TEST(PhaseCanopy, ResetRestartsTheSweepAndEmptiesTheChains)
{
    FilterRig rig = notchCanopy(800.0f, 1.0f, 2.0f, 0.3f);
    rig.set(canopyRate, 2.0f);
    rig.set(canopyFeedback, 0.6f);
    rig.feed(canopyLeft, 3.0f);
    rig.run(5000);
    EXPECT_GT(rig.reading<PhaseCanopyReading>().lfoPhase, 0.1f);
    // The input goes silent before the reset, so a nonzero wet output could come only from what
    // the chains or the feedback still held.
    rig.feed(canopyLeft, 0.0f);
    rig.feed(canopyReset, 5.0f);
    rig.step();
    // The reference follows the module's live reading: the later checks use it again after more
    // steps without fetching it anew.
    const auto& r = rig.reading<PhaseCanopyReading>();
    // The reset takes effect before the phase advances, so the first reading is one increment of 2
    // / 48000 and not zero.
    EXPECT_NEAR(r.lfoPhase, 2.0f / 48000.0f, 1e-9f) << "restarted and advanced by one step";
    EXPECT_TRUE(r.resetHigh);
    EXPECT_EQ(rig.value(canopyWet), 0.0f) << "empty chains and feedback give silence for silence";
    rig.run(10);
    EXPECT_NEAR(r.lfoPhase, 11.0f * 2.0f / 48000.0f, 1e-7f) << "a held reset does not restart again";
    rig.feed(canopyRateCv, 20.0f);
    rig.step();
    EXPECT_FLOAT_EQ(r.rate, 80.0f);
    EXPECT_FLOAT_EQ(rig.display(), 80.0f);
    EXPECT_TRUE(r.rightUnpatched);
    EXPECT_EQ(r.stages, 2);
}

// SIDEBAND WEAVE ----------------------------------------------------------------------------------

FilterRig cleanShifter(float shift, float spread, double rate = 48000.0)
{
    FilterRig rig(ModuleType::sidebandWeave, rate);
    rig.set(bandShift, shift);
    rig.set(bandFine, 0.0f);
    rig.set(bandSpread, spread);
    rig.set(bandShiftCvDepth, 100.0f);
    rig.set(bandRegeneration, 0.0f);
    rig.set(bandDamping, 16000.0f);
    rig.set(bandMix, 1.0f);
    rig.set(bandLevel, 1.0f);
    return rig;
}

struct Shifted
{
    std::vector<float> plusLeft, plusRight, minusLeft, minusRight;
};

Shifted shiftSine(FilterRig& rig, double f, std::size_t samples = 16384)
{
    const double w = 2.0 * std::numbers::pi * f / rig.rate();
    std::size_t n = 0;
    const auto sine = [&] { return static_cast<float>(2.0 * std::sin(w * double(n))); };
    // The first 0.1 s is discarded so the filter's start-up does not blur the spectrum. The
    // counter runs on into the recording, which keeps the sine's phase unbroken.
    for (; n < 4800; ++n)
    {
        rig.feed(bandLeft, sine());
        rig.step();
    }
    Shifted out;
    for (std::size_t i = 0; i < samples; ++i, ++n)
    {
        rig.feed(bandLeft, sine());
        rig.step();
        out.plusLeft.push_back(rig.value(leftPlus));
        out.plusRight.push_back(rig.value(rightPlus));
        out.minusLeft.push_back(rig.value(leftMinus));
        out.minusRight.push_back(rig.value(rightMinus));
    }
    return out;
}

TEST(SidebandWeave, ShiftsASineUpAndDownByTheSetAmount)
{
    const double input = 1000.0;
    // A negative shift swaps the directions: at -300 Hz the plus output lands on 700 Hz and the
    // minus output on 1300 Hz. 37 Hz tests a shift that leaves both sidebands close to the
    // carrier.
    for (float shift : { 200.0f, -300.0f, 37.0f })
    {
        FilterRig rig = cleanShifter(shift, 0.0f);
        const Shifted s = shiftSine(rig, input);
        const double up = input + shift, down = input - shift;
        EXPECT_NEAR(test::spectrumPeak(s.plusLeft, 100.0, 3000.0, 48000.0), up, 0.5) << "shift " << shift;
        EXPECT_NEAR(test::spectrumPeak(s.minusLeft, 100.0, 3000.0, 48000.0), down, 0.5) << "shift " << shift;
        const double main = test::componentAt(s.plusLeft, up, 48000.0);
        EXPECT_NEAR(main, 2.0, 0.2) << "a 2 V sine keeps its level";
        // Three percent of the 2 V sideband is 0.06 V, about 30 dB down.
        EXPECT_LT(test::componentAt(s.plusLeft, down, 48000.0), 0.03 * main) << "the other sideband is suppressed";
        EXPECT_LT(test::componentAt(s.plusLeft, input, 48000.0), 0.03 * main) << "the carrier is suppressed";
        EXPECT_EQ(s.plusLeft, s.plusRight) << "unpatched right carries left; spread 0 shifts both alike";
    }
}

TEST(SidebandWeave, MixZeroPassesTheDryInputAtTheLevel)
{
    FilterRig rig = cleanShifter(300.0f, 0.0f);
    rig.set(bandMix, 0.0f);
    rig.set(bandLevel, 0.5f);
    const Shifted s = shiftSine(rig, 1000.0);
    // The dry signal reaches the plus and minus outputs alike, so both keep the 1000 Hz tone and
    // neither shows the set 300 Hz shift.
    EXPECT_NEAR(test::componentAt(s.plusLeft, 1000.0, 48000.0), 1.0, 0.05) << "half of a 2 V sine";
    EXPECT_LT(test::componentAt(s.plusLeft, 1300.0, 48000.0), 0.02);
    EXPECT_NEAR(test::componentAt(s.minusRight, 1000.0, 48000.0), 1.0, 0.05);
}

TEST(SidebandWeave, SpreadShiftsTheSidesApart)
{
    FilterRig rig = cleanShifter(200.0f, 50.0f);
    const Shifted s = shiftSine(rig, 1000.0);
    // Spread is subtracted on the left and added on the right: 200 - 50 = 150 Hz and 200 + 50 =
    // 250 Hz. The minus output mirrors this, hence 750 Hz on the right.
    EXPECT_NEAR(test::spectrumPeak(s.plusLeft, 100.0, 3000.0, 48000.0), 1150.0, 0.5);
    EXPECT_NEAR(test::spectrumPeak(s.plusRight, 100.0, 3000.0, 48000.0), 1250.0, 0.5);
    EXPECT_NEAR(test::spectrumPeak(s.minusRight, 100.0, 3000.0, 48000.0), 750.0, 0.5);
    rig.feed(bandSpreadCv, 10.0f);
    rig.step();
    const auto& r = rig.reading<SidebandReading>();
    // The CV adds 25 Hz per volt, so spread becomes 50 + 250 = 300 Hz. The left shift then passes
    // through zero to -100 Hz, which is allowed and does not raise the limit flag.
    EXPECT_FLOAT_EQ(r.spread, 300.0f) << "+10 V adds 250 Hz";
    EXPECT_FLOAT_EQ(r.leftShift, -100.0f);
    EXPECT_FLOAT_EQ(r.rightShift, 500.0f);
    EXPECT_FALSE(r.limited);
}

TEST(SidebandWeave, ShiftsAndDampingAreLimitedAndFlagged)
{
    struct Case
    {
        double rate;
        float shift, cv, damping;
        float expectedShift, expectedDamping;
        bool limited;
    };
    // The total shift is the knob plus CV times 400 Hz. At 8 kHz, 6000 Hz is cut to 3600 Hz. In
    // the second case the damping alone is cut, from 16000 to 14400 Hz, and still raises the flag.
    // The third reaches -6000 Hz, within the limits at 48 kHz.
    const Case cases[] {
        { 8000.0, 2000.0f, 10.0f, 1000.0f, 3600.0f, 1000.0f, true }, // 6000 Hz total
        { 16000.0, 100.0f, 0.0f, 16000.0f, 100.0f, 14400.0f, true },
        { 48000.0, -2000.0f, -10.0f, 8000.0f, -6000.0f, 8000.0f, false },
    };
    for (const Case& c : cases)
    {
        FilterRig rig = cleanShifter(c.shift, 0.0f, c.rate);
        rig.set(bandShiftCvDepth, 400.0f);
        rig.set(bandDamping, c.damping);
        rig.feed(bandShiftCv, c.cv);
        rig.step();
        const auto& r = rig.reading<SidebandReading>();
        EXPECT_FLOAT_EQ(r.leftShift, c.expectedShift);
        EXPECT_FLOAT_EQ(r.rightShift, c.expectedShift);
        EXPECT_FLOAT_EQ(r.damping, c.expectedDamping);
        EXPECT_EQ(r.limited, c.limited);
        // In the first case this shows 6000 Hz while the shift in use is 3600 Hz.
        EXPECT_FLOAT_EQ(rig.display(), c.shift + c.cv * 400.0f) << "display is the total shift before limits";
    }
}

TEST(SidebandWeave, ReadingCarriesChannelZeroAndBlockPeaks)
{
    FilterRig rig = cleanShifter(100.0f, 10.0f);
    rig.set(bandRegeneration, 0.3f);
    rig.feedChannels(bandLeft, { 0.0f, 0.0f });
    float peaks[6] {};
    for (int n = 0; n < 2000; ++n)
    {
        const float l = 3.0f * std::sin(0.07f * float(n));
        const float r = 1.5f * std::sin(0.03f * float(n));
        // Channel 1 holds 9 V, above channel 0's 3 V, so a peak meter that mixed in the second
        // channel would fail the comparison.
        rig.feedChannels(bandLeft, { l, 9.0f });
        rig.feed(bandRight, r);
        // The reset is high for a single step in the middle of the run. The maxima kept here are
        // not restarted by it, so the reading's peaks have to carry across it too.
        rig.feed(bandReset, n == 1500 ? 2.0f : 0.0f);
        rig.step();
        // The order matches the reading's peaks: the two inputs first, then the outputs in port
        // order.
        const float values[6] { l, r, rig.value(leftPlus), rig.value(rightPlus), rig.value(leftMinus), rig.value(rightMinus) };
        for (int k = 0; k < 6; ++k)
            peaks[k] = std::max(peaks[k], std::fabs(values[k]));
        if (n == 1500)
        {
            EXPECT_TRUE(rig.reading<SidebandReading>().resetHigh);
        }
    }
    const auto& reading = rig.reading<SidebandReading>();
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(reading.peaks[k], peaks[k]) << "peak " << k;
    EXPECT_EQ(reading.channels, 2);
    EXPECT_EQ(rig.output(rightMinus).channelCount, 2);
    EXPECT_FALSE(reading.rightUnpatched);
    EXPECT_FALSE(reading.resetHigh);
    EXPECT_FLOAT_EQ(reading.upperLeft, rig.value(leftPlus, 0));
    EXPECT_FLOAT_EQ(reading.lowerRight, rig.value(rightMinus, 0));
    EXPECT_FLOAT_EQ(reading.regeneration, 0.3f);
    // The reading must copy the oscillator phase the module holds after the step, so exact
    // equality is right.
    EXPECT_EQ(reading.leftPhase, rig.slot().state<SidebandWeaveState>().bank.phase[0]);
    EXPECT_TRUE(reading.valid);
}

} // namespace
} // namespace kelto::morva
