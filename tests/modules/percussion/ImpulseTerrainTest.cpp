// IMPULSE TERRAIN: strikes, chokes, self-repeat and drone modes, the pitch sweep, the travelling
// second read, the DC-blocked stereo pair, voice count, readings and real-time safety.
#include "modules/percussion/ImpulseTerrain.h"
#include "engine/ModuleReadings.h"
#include "modules/oscillators/ModuleRig.h"

#include <cmath>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;

// These enumerators are unscoped, so inside the tests a bare amp or left is a port number, while
// t.amp or t.left is a recorded signal.
enum In : std::size_t { trigger = 0, pitch, accentIn, choke, xCv, yCv, ampTimeCv, toneTimeCv, motionCv };
enum Out : std::size_t { left = 0, right, raw, amp, tone, endOut };
enum Parameter : std::uint8_t
{
    frequency = 0, fine, px, py, ampTime, ampRise, ampCurve, toneTime, toneCurve, motion,
    xDepth, yDepth, travel, width, sweep, accent, level, mode
};

struct Trace
{
    std::vector<float> left, right, amp, tone, end;
};

// Steps before reading, and carries on from the rig's present state, so index 0 is the first
// sample after whatever the test ran before.
Trace run(ModuleRig& rig, std::size_t samples)
{
    Trace t;
    for (std::size_t n = 0; n < samples; ++n)
    {
        rig.step();
        t.left.push_back(rig.value(left));
        t.right.push_back(rig.value(right));
        t.amp.push_back(rig.value(amp));
        t.tone.push_back(rig.value(tone));
        t.end.push_back(rig.value(endOut));
    }
    return t;
}

// Counts samples at exactly 10 V, not pulses: two 48-sample pulses give 96.
int highSamples(const std::vector<float>& y)
{
    return static_cast<int>(std::count(y.begin(), y.end(), 10.0f));
}

// Uses up one sample that no trace records, so a trace taken next begins at the strike's second
// sample. The trigger is set low again but the module sees that only on the next step, which
// readies it for another rising edge.
void strike(ModuleRig& rig)
{
    rig.feed(trigger, 5.0f);
    rig.step();
    rig.feed(trigger, 0.0f);
}

TEST(ImpulseTerrain, IdleUntilStruckThenDecaysAndFiresEnd)
{
    ModuleRig rig(ModuleType::impulseTerrain);
    rig.set(ampTime, 0.1f);
    const Trace idle = run(rig, 2000);
    EXPECT_EQ(test::peak(idle.left), 0.0f);
    EXPECT_EQ(test::peak(idle.amp), 0.0f);
    EXPECT_EQ(highSamples(idle.end), 0);

    strike(rig);
    const Trace hit = run(rig, 9600);
    EXPECT_GT(test::peak(hit.left), 0.5f);
    EXPECT_GT(test::peak(hit.right), 0.5f);
    EXPECT_NEAR(test::peak(hit.amp), 10.0f * 0.7f, 0.2f) << "accent 0.7 at the contour's peak";
    EXPECT_EQ(highSamples(hit.end), 48) << "END is 1 ms";
    // If END never fires, the search yields the trace length, 9600, and the check on 4800 fails.
    // The tolerance of 4 takes in the sample spent by the strike.
    const auto endAt = std::find(hit.end.begin(), hit.end.end(), 10.0f) - hit.end.begin();
    EXPECT_NEAR(static_cast<double>(endAt), 0.1 * 48000.0, 4.0);
    EXPECT_EQ(hit.amp.back(), 0.0f);
    EXPECT_TRUE(test::allFinite(hit.left) && test::allFinite(hit.right));
}

TEST(ImpulseTerrain, HeldChokeBlocksStrikesUntilReleased)
{
    ModuleRig rig(ModuleType::impulseTerrain);
    rig.feed(choke, 5.0f);
    // Lets the choke register before the trigger arrives; the same wait follows its release
    // further down.
    rig.run(10);
    strike(rig);
    Trace t = run(rig, 1000);
    EXPECT_EQ(test::peak(t.amp), 0.0f) << "a trigger under a held choke strikes nothing";
    EXPECT_EQ(highSamples(t.end), 0) << "a silent, idle voice ignores the choke";
    rig.feed(choke, 0.0f);
    rig.run(10);
    strike(rig);
    t = run(rig, 2000);
    EXPECT_GT(test::peak(t.amp), 1.0f);
}

TEST(ImpulseTerrain, TimeCvChangedMidStrikeSetsThePaceOfTheRest)
{
    // 0.1 s at 48 kHz; after half of it, +1 V doubles the time, so the rest takes 0.1 s.
    ModuleRig rig(ModuleType::impulseTerrain);
    rig.set(ampTime, 0.1f);
    strike(rig);
    // With the strike's own sample this makes 2400, half of the 4800-sample contour. The other
    // half at the doubled time takes 4800 more. Were elapsed time measured against the new
    // 9600-sample length instead, 7200 would remain and END would fall outside the trace.
    rig.run(2399);
    rig.feed(ampTimeCv, 1.0f);
    const Trace t = run(rig, 6000);
    const auto end = std::find(t.end.begin(), t.end.end(), 10.0f);
    ASSERT_NE(end, t.end.end());
    EXPECT_NEAR(static_cast<double>(end - t.end.begin()), 4800.0, 2.0);
}

TEST(ImpulseTerrain, ChokeFadesOverThreeMillisecondsStopsContoursAndFiresEnd)
{
    ModuleRig rig(ModuleType::impulseTerrain);
    // Two seconds is far longer than the test runs before the fade, so the END pulse seen here can
    // only come from the choke.
    rig.set(ampTime, 2.0f);
    strike(rig);
    rig.run(2000);
    // The choke is high for a single sample, which shows that the fade runs to its end once begun.
    // That sample is not in the trace.
    rig.feed(choke, 5.0f);
    rig.step();
    rig.feed(choke, 0.0f);
    const Trace t = run(rig, 400);
    // Falling over 144 samples, then stopped.
    EXPECT_GT(std::fabs(t.amp[70]), 0.5f);
    // 3 ms is 144 samples at 48 kHz. From there on the outputs must be exactly zero, not merely
    // small.
    for (std::size_t n = 144; n < t.amp.size(); ++n)
    {
        ASSERT_EQ(t.left[n], 0.0f) << n;
        ASSERT_EQ(t.right[n], 0.0f) << n;
        ASSERT_EQ(t.amp[n], 0.0f) << n;
        ASSERT_EQ(t.tone[n], 0.0f) << n;
    }
    // A total of 48 with END already high at index 143 means one pulse, raised as the fade
    // finishes.
    EXPECT_EQ(highSamples(t.end), 48);
    EXPECT_EQ(t.end[143], 10.0f);
    // Choke released and counted out: the next trigger strikes again.
    strike(rig);
    EXPECT_GT(test::peak(run(rig, 10000).amp), 1.0f);
}

TEST(ImpulseTerrain, SelfRepeatModeRestrikesWheneverTheAmpContourEnds)
{
    ModuleRig rig(ModuleType::impulseTerrain);
    rig.set(mode, 1.0f);
    rig.set(ampTime, 0.05f);
    // Each repeat takes 2400 samples plus one, so the twentieth END starts near 48020 and its 48
    // samples still fit into 48100. The next would come near 50421.
    const Trace t = run(rig, 48100);
    EXPECT_EQ(test::risingEdges(t.end), 20) << "one strike every 50 ms (and a sample)";
    EXPECT_EQ(highSamples(t.end), 20 * 48);
    EXPECT_GT(test::peak(t.left), 0.5f);
}

TEST(ImpulseTerrain, DroneModeHoldsTheEnvelopeUp)
{
    ModuleRig rig(ModuleType::impulseTerrain);
    rig.set(mode, 2.0f);
    // Gives the drone time to come up before its level is measured.
    rig.run(4800);
    const Trace t = run(rig, 9600);
    EXPECT_GT(test::rms(t.left), 0.5);
    EXPECT_EQ(test::peak(t.amp), 0.0f) << "no strike, no contour";
    EXPECT_EQ(highSamples(t.end), 0);
    // Back to struck mode: the drone gain falls within 2 ms and the voice goes quiet.
    rig.set(mode, 0.0f);
    // 200 samples is about twice the 2 ms fall of 96 samples.
    rig.run(200);
    EXPECT_LT(test::peak(run(rig, 500).left), 1e-3f);
}

TEST(ImpulseTerrain, SweepLiftsThePitchWithTheAmpContour)
{
    ModuleRig rig(ModuleType::impulseTerrain);
    // Accent 1 takes the contour to its full height, so the sweep shows its whole 4 semitones: 110
    // Hz rises to about 138.6 Hz.
    rig.set(accent, 1.0f);
    rig.set(sweep, 4.0f);
    rig.set(ampRise, 0.5f);
    rig.set(ampCurve, 0.0f);
    rig.set(ampTime, 1.0f);
    strike(rig);
    float top = 0.0f;
    // One second of steps after the strike's sample outlasts the contour, so the loop catches the
    // highest reading and leaves the display at rest.
    for (int n = 0; n < 48000; ++n)
    {
        rig.step();
        top = std::max(top, rig.display());
    }
    EXPECT_NEAR(top / (110.0f * std::exp2(4.0f / 12.0f)), 1.0f, 2e-3f);
    EXPECT_NEAR(rig.display(), 110.0f, 0.01f) << "at rest after the contour";
}

TEST(ImpulseTerrain, RawPlaysThePitchWhenTravelIsZero)
{
    for (float hz : { 55.0f, 110.0f, 440.0f })
    {
        ModuleRig rig(ModuleType::impulseTerrain);
        rig.set(frequency, hz);
        rig.set(travel, 0.0f);
        // The drone sustains the tone, so half a second can be measured without a decay. At 55 Hz
        // that is about 27 cycles.
        rig.set(mode, 2.0f);
        rig.run(2000);
        const auto y = rig.record(raw, 24000);
        EXPECT_NEAR(test::pitchOf(y, 48000.0) / hz, 1.0, 2e-3) << hz;
    }
}

TEST(ImpulseTerrain, StereoPairIsDcBlockedAndWidthSpreadsIt)
{
    for (float w : { 0.0f, 1.0f })
    {
        ModuleRig rig(ModuleType::impulseTerrain);
        rig.set(mode, 2.0f);
        rig.set(width, w);
        rig.set(px, 1.0f);
        rig.set(py, 1.0f);
        rig.run(48000); // the 5 Hz blocker settles
        const Trace t = run(rig, 48000);
        // The mean over a second exposes any constant offset, because the roughly 110 cycles of
        // the tone nearly cancel. It is judged against the signal's own level, while the
        // difference is the largest at any single sample.
        double meanL = 0.0, meanR = 0.0, diff = 0.0;
        for (std::size_t n = 0; n < t.left.size(); ++n)
        {
            meanL += t.left[n];
            meanR += t.right[n];
            diff = std::max(diff, static_cast<double>(std::fabs(t.left[n] - t.right[n])));
        }
        meanL /= static_cast<double>(t.left.size());
        meanR /= static_cast<double>(t.right.size());
        EXPECT_LT(std::fabs(meanL), 0.01 * test::rms(t.left)) << w;
        EXPECT_LT(std::fabs(meanR), 0.01 * test::rms(t.right)) << w;
        if (w == 0.0f)
            EXPECT_EQ(diff, 0.0) << "no width: mono";
        else
            EXPECT_GT(diff, 0.1) << "full width: the pair differs";
    }
}

TEST(ImpulseTerrain, VoiceCountComesFromTheWidestInputAndVoicesStrikeAlone)
{
    ModuleRig rig(ModuleType::impulseTerrain);
    // The motion input alone has six channels and the trigger three, so a count of 6 must come
    // from the widest. The step with all triggers low makes the later 5 V a rising edge.
    rig.feedChannels(motionCv, std::vector<float>(6, 0.0f));
    rig.feedChannels(trigger, { 0.0f, 0.0f, 0.0f });
    rig.step();
    for (std::size_t o : { left, right, raw, amp, tone, endOut })
        EXPECT_EQ(rig.channels(o), 6);
    rig.feedChannels(trigger, { 0.0f, 5.0f, 0.0f });
    float voice1 = 0.0f, others = 0.0f;
    // The trigger stays high throughout, so voice 1 is struck once.
    for (int n = 0; n < 2000; ++n)
    {
        rig.step();
        voice1 = std::max(voice1, rig.value(amp, 1));
        for (std::size_t v : { 0u, 2u, 3u, 4u, 5u })
            others = std::max(others, rig.value(amp, v));
    }
    EXPECT_GT(voice1, 1.0f);
    EXPECT_EQ(others, 0.0f) << "channels 3 to 5 read trigger channel 2, which stays low";
}

TEST(ImpulseTerrain, ReadingFollowsVoiceZero)
{
    ModuleRig rig(ModuleType::impulseTerrain);
    rig.set(ampTime, 1.0f);
    strike(rig);
    rig.run(1000);
    // Held by reference: the later stage check reads the module's updated values without fetching
    // again.
    const auto& r = rig.slot().reading<ImpulseTerrainReadingFields>();
    EXPECT_TRUE(r.contours[0].valid && r.contours[1].valid);
    // One strike sample and 1000 more give 1001, about 0.0209 of the one-second contour. That is
    // short of the rise of 0.08, and the stage is 1.
    EXPECT_NEAR(r.contours[0].position, 1001.0f / 48000.0f, 1e-5f);
    EXPECT_EQ(r.contours[0].output, rig.value(amp));
    EXPECT_EQ(r.contours[1].output, rig.value(tone));
    EXPECT_NEAR(r.contours[0].rise, 0.08f, 1e-6f);
    EXPECT_NEAR(r.contours[1].curve, -0.15f, 1e-6f);
    EXPECT_EQ(r.stages[0], 1);
    rig.feed(choke, 5.0f);
    // Ten samples lie well inside the 144-sample fade, so the choking stage is still current.
    rig.run(10);
    EXPECT_EQ(r.stages[0], 4) << "choking";
}

TEST(ImpulseTerrain, SurvivesNonFiniteInputsAndAllocatesNothing)
{
    test::expectNoAllocation(ModuleType::impulseTerrain);
    test::expectRecoversFromNonFinite(ModuleType::impulseTerrain);
    // NaN on every CV of a drone: finite, and the voice keeps sounding (each reads as 0 V).
    ModuleRig rig(ModuleType::impulseTerrain);
    rig.set(mode, 2.0f);
    // Trigger and choke are left out of this list; the inputs here are the continuous ones.
    for (std::size_t port : { pitch, accentIn, xCv, yCv, ampTimeCv, toneTimeCv, motionCv })
        rig.feed(port, std::numeric_limits<float>::quiet_NaN());
    const Trace t = run(rig, 2000);
    EXPECT_TRUE(test::allFinite(t.left) && test::allFinite(t.right) && test::allFinite(t.amp));
    EXPECT_GT(test::rms(t.left), 0.1);
}

TEST(ImpulseTerrain, BlockEndPublishesContoursAndEnvelopes)
{
    test::RackHarness rack;
    rack.add(3, ModuleType::impulseTerrain);
    rack.setParameter(3, mode, 1.0f); // strikes by itself
    rack.setParameter(3, ampTime, 1.0f);
    // 4800 samples are a tenth of the one-second contour, hence position 0.1. The tolerance of
    // 0.01 allows 480 samples between the published reading and the end of the render.
    rack.render(4800);
    const TerrainContourReading c = rack.engine().terrainContourReading(3, 0);
    EXPECT_TRUE(c.valid);
    EXPECT_NEAR(c.position, 0.1f, 0.01f);
    EXPECT_NEAR(c.rise, 0.08f, 1e-3f);
    EXPECT_GT(c.output, 0.0f);
    // Position 0.1 is past the rise of 0.08, and the stage is 2.
    EXPECT_EQ(rack.engine().envelopeReading(3, 0).stage, 2);
    // Contours are numbered 0 and 1, so asking for 2 must give an invalid reading.
    EXPECT_FALSE(rack.engine().terrainContourReading(3, 2).valid);
}

} // namespace
} // namespace kelto::morva
