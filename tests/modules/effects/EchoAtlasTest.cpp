// ECHO ATLAS: delay times from an impulse, free and clock-synced, the gliding time, crossfeed,
// the captured-loop hold and the clear fade.
#include "EffectRig.h"

#include <gtest/gtest.h>

namespace kelto::morva::test
{
namespace
{

// Tests quote delays as whole sample counts at this rate: 0.5 s is 24,000 samples and 1 ms is 48.
constexpr double rate = 48000.0;

// Positions in the result array of one step. The enum is unscoped so that its names index the
// array directly. Tests reach the four separate head outputs as head1 + h, which runs from 4 to 7,
// the last slot.
enum Result : std::size_t
{
    leftOut,
    rightOut,
    wetLeft,
    wetRight,
    head1
};

// Clean echo: one pass, no wow, no drive, only the heads asked for.
EffectRig cleanEcho(float time, std::array<float, 4> heads = {0.0f, 0.0f, 0.0f, 1.0f})
{
    // Head 4 stays at the full delay whatever the spacing, so with the default head levels the
    // single echo lands exactly at time * rate. Each level passed in goes to the head of the same
    // position.
    EffectRig rig(ModuleType::echoAtlas, rate);
    rig.set("time", time);
    rig.set("feedback", 0.0f);
    rig.set("wow", 0.0f);
    rig.set("drive", 0.0f);
    rig.set("mix", 1.0f);
    rig.set("timeCvDepth", 0.0f);
    rig.set("head1", heads[0]);
    rig.set("head2", heads[1]);
    rig.set("head3", heads[2]);
    rig.set("head4", heads[3]);
    return rig;
}

// Feeds a one-sample impulse into the left input and records result `index` for n samples.
std::vector<float> impulseResponse(EffectRig& rig, std::size_t n, std::size_t index)
{
    // The impulse must be set before the first step and removed straight after it, so out[i] is
    // the output i samples after the impulse. The first step is stored unconditionally, so n must
    // be at least 1.
    rig.mono(1.0f);
    std::vector<float> out(n);
    out[0] = rig.step()[index];
    rig.mono(0.0f);
    for (std::size_t i = 1; i < n; ++i)
        out[i] = rig.step()[index];
    return out;
}

} // namespace

TEST(EchoAtlas, ImpulseEchoesAfterTheDelayTimeOnBothSidesOfAMonoInput)
{
    // These times are exact in binary and give whole sample counts, from 0.03125 s = 1,500 to 2 s
    // = 96,000. That is what allows the echo to be expected on one exact sample.
    for (float time : {0.03125f, 0.125f, 0.375f, 1.0f, 2.0f})
    {
        EffectRig rig = cleanEcho(time);
        const auto delay = static_cast<std::size_t>(std::lround(time * rate));
        rig.mono(1.0f);
        std::vector<EffectResults> out;
        out.push_back(rig.step());
        rig.mono(0.0f);
        // The extra 100 samples leave room after the echo to show that nothing follows it.
        for (std::size_t n = 1; n < delay + 100; ++n)
            out.push_back(rig.step());
        std::vector<float> left;
        std::vector<float> right;
        for (const auto& o : out)
        {
            left.push_back(o[wetLeft]);
            right.push_back(o[wetRight]);
        }
        EXPECT_EQ(argmaxAbs(left, 0, left.size()), delay) << time;
        // Head 4 pans 0.35 left and 0.85 right, times 1.25 over a divisor of 1.
        EXPECT_NEAR(left[delay], 0.35 * 1.25, 1e-6) << time;
        EXPECT_NEAR(right[delay], 0.85 * 1.25, 1e-6) << "right unpatched carries the left input";
        // The comparison with zero is exact: a delay read between two samples would smear the
        // impulse onto a neighbour and fail here or in the next check.
        EXPECT_EQ(rms(left, 0, delay), 0.0) << "nothing before the echo";
        EXPECT_EQ(rms(left, delay + 1), 0.0) << "one echo without feedback";
    }
}

TEST(EchoAtlas, HeadsSitAtTheirSpacedFractionsOfTheDelay)
{
    // Heads 1 and 4 stay at a quarter and the whole of the delay. Spacing pulls heads 2 and 3
    // earlier by up to an eighth of it: at 0.3 each moves 0.3 * 3,000 = 900 samples, so 12,000
    // becomes 11,100 and 18,000 becomes 17,100.
    struct Case
    {
        float spacing;
        std::array<std::size_t, 4> delays; // at 0.5 s = 24,000 samples
    };
    for (const Case& c : {Case{0.0f, {6000, 12000, 18000, 24000}}, Case{0.3f, {6000, 11100, 17100, 24000}},
                          Case{1.0f, {6000, 9000, 15000, 24000}}})
    {
        EffectRig rig = cleanEcho(0.5f, {1.0f, 1.0f, 1.0f, 1.0f});
        rig.set("spacing", c.spacing);
        rig.mono(1.0f);
        std::array<std::vector<float>, 4> heads;
        for (std::size_t n = 0; n < 24100; ++n)
        {
            const auto o = rig.step();
            // Cleared after the step, so that only sample 0 carries the impulse.
            rig.mono(0.0f);
            for (std::size_t h = 0; h < 4; ++h)
                heads[h].push_back(o[head1 + h]);
        }
        for (std::size_t h = 0; h < 4; ++h)
        {
            EXPECT_EQ(argmaxAbs(heads[h], 0, heads[h].size()), c.delays[h]) << "spacing " << c.spacing << " head " << h;
            // The separate head outputs are taken before the shared divisor: with four heads at 1
            // the divisor would be 4, yet each still gives 1.0.
            EXPECT_NEAR(heads[h][c.delays[h]], 1.0, 1e-4) << "head level times the mean of both sides";
        }
        const auto r = rig.reading();
        ASSERT_TRUE(r);
        // The record keeps the four head times from value 4 on. At 48 samples per millisecond,
        // 24,000 samples read as 500 ms.
        for (std::size_t h = 0; h < 4; ++h)
            EXPECT_NEAR(r->values[4 + h], c.delays[h] / 48.0, 1e-3) << "head time in ms";
    }
}

TEST(EchoAtlas, HeadLevelsShareADivisorOfAtLeastOne)
{
    // One level on each side of the limit: four heads at 0.2 sum to 0.8, so the divisor stays 1,
    // while at 0.8 they sum to 3.2 and are scaled down. Head 4 then gives 0.2 * 0.4375 = 0.0875
    // and 0.8 * 0.4375 / 3.2 = 0.109.
    for (float g : {0.2f, 0.8f})
    {
        EffectRig rig = cleanEcho(0.125f, {g, g, g, g});
        const auto left = impulseResponse(rig, 6100, wetLeft);
        const double divisor = std::max(1.0, 4.0 * static_cast<double>(g));
        EXPECT_NEAR(left[6000], g * 0.35 * 1.25 / divisor, 1e-6) << g;
        // Head 1 sits at a quarter of the delay, 6,000 / 4 = 1,500 samples, and its left gain of
        // 0.85 equals the right gain of head 4.
        EXPECT_NEAR(left[1500], g * 0.85 * 1.25 / divisor, 1e-6) << g;
    }
}

TEST(EchoAtlas, ClockEdgesSetTheDelayByDivision)
{
    struct Case
    {
        float division;
        double seconds; // clock every 24,000 samples
        bool limited;
    };
    // The clock period is 0.5 s, so the expected times are 0.25, 0.5, 1, 1.5, 3 and 4 periods. The
    // fractional settings 1.4 and 4.5 still give plain multiples. Division 6 reaches exactly 2 s
    // without being limited; division 7 asks for more, is held at 2 s and raises the flag.
    for (const Case& c : {Case{0.0f, 0.125, false}, Case{1.4f, 0.25, false}, Case{2.0f, 0.5, false},
                          Case{3.0f, 0.75, false}, Case{4.5f, 1.5, false}, Case{6.0f, 2.0, false},
                          Case{7.0f, 2.0, true}})
    {
        EffectRig rig = cleanEcho(0.3f);
        rig.set("clockDivision", c.division);
        // Three clock edges 24,000 samples apart, then a few seconds for the glide.
        for (std::size_t n = 0; n < 3 * 24000 + 1; ++n)
        {
            rig.inputs.inputs[5] = n % 24000 < 10 ? 5.0f : 0.0f;
            rig.step();
        }
        rig.inputs.inputs[5] = 0.0f;
        // Two seconds are enough for the longest glide, from 0.3 s to 2 s, because the time moves
        // by one second per second.
        for (std::size_t n = 0; n < 2 * 48000; ++n)
        {
            // The loop above ends on sample 72,000, itself an edge. Sample 23,999 here is
            // therefore number 96,000 overall, and the edges stay exactly 24,000 apart across the
            // two loops. Any other spacing would change the measured tempo.
            rig.inputs.inputs[5] = n % 24000 == 23999 ? 5.0f : 0.0f;
            rig.step();
        }
        const auto r = rig.reading();
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->values[0], c.seconds, 1e-6) << "division " << c.division;
        EXPECT_NEAR(r->values[10], 120.0, 1e-3) << "clock tempo";
        EXPECT_TRUE(r->flags & 2u) << "synced";
        EXPECT_EQ((r->flags & 32u) != 0, c.limited) << "target outside 0.02..2 s";
    }
}

TEST(EchoAtlas, SyncedImpulseEchoesOneClockPeriodLater)
{
    EffectRig rig = cleanEcho(0.2f);
    rig.set("clockDivision", 2.0f);
    // Division 2 means one clock period, so the time must glide from 0.2 s to 0.5 s, which takes
    // 14,400 samples. Even if that began only at the edge on sample 48,000, it would be over
    // before the impulse is sent at 72,000.
    for (std::size_t n = 0; n < 24000 * 3; ++n)
    {
        rig.inputs.inputs[5] = n % 24000 < 5 ? 1.0f : 0.0f;
        rig.step();
    }
    // Keep the clock running while the impulse passes through.
    rig.mono(1.0f);
    std::vector<float> left;
    for (std::size_t n = 0; n < 24100; ++n)
    {
        rig.inputs.inputs[5] = n % 24000 < 5 ? 1.0f : 0.0f;
        left.push_back(rig.step()[wetLeft]);
        rig.mono(0.0f);
    }
    EXPECT_EQ(argmaxAbs(left, 0, left.size()), 24000u);
}

TEST(EchoAtlas, ClockFallsBackToTheTimeParameterAfterEightSecondsWithoutAnEdge)
{
    EffectRig rig = cleanEcho(0.3f);
    // The extra sample makes the last step an edge, so the eight seconds count from the end of
    // this loop.
    for (std::size_t n = 0; n < 24000 * 2 + 1; ++n)
    {
        rig.inputs.inputs[5] = n % 24000 == 0 ? 1.0f : 0.0f;
        rig.step();
    }
    EXPECT_TRUE(rig.flags() & 2u);
    rig.inputs.inputs[5] = 0.0f;
    rig.run(8 * 48000 - 10, 0);
    EXPECT_TRUE(rig.flags() & 2u) << "still synced within 8 s";
    // The timeout falls about ten samples into this run; the rest, nearly a second, is left for
    // the glide back to 0.3 s.
    rig.run(48000, 0);
    const auto r = rig.reading();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->flags & 2u);
    EXPECT_NEAR(r->values[0], 0.3f, 1e-5) << "glided back to the parameter";
    EXPECT_EQ(r->values[10], 0.0f);
}

TEST(EchoAtlas, TimeGlidesAtOneSecondPerSecond)
{
    EffectRig rig = cleanEcho(0.125f);
    // This step uses up the jump that the first sample is allowed. Without it the new time set
    // below would be taken at once and there would be no glide to measure.
    rig.step();
    EXPECT_EQ(rig.field(0), 0.125f) << "the first sample takes the time at once";
    rig.set("time", 1.125f);
    rig.run(24000, 0);
    EXPECT_NEAR(rig.field(0), 0.625f, 1e-6) << "half a second of gliding";
    // The time changes by 1/48,000 s per sample, so the whole second needs 48,000 steps: 24,000
    // above, 23,999 here and the last one below, which must land on the target.
    rig.run(23999, 0);
    EXPECT_LT(rig.field(0), 1.125f);
    rig.run(1, 0);
    EXPECT_FLOAT_EQ(rig.field(0), 1.125f) << "one second of samples for one second of change";
}

TEST(EchoAtlas, FullCrossfeedSendsEachSidesFeedbackToTheOtherSide)
{
    EffectRig rig = cleanEcho(0.0625f); // 3,000 samples
    rig.set("feedback", 1.0f);
    rig.set("crossfeed", 1.0f);
    rig.set("tone", 18000.0f);
    rig.stereo(1.0f, 0.0f);
    std::vector<float> left;
    std::vector<float> right;
    // The run covers three passes, at 3,000, 6,000 and 9,000 samples, plus room for the windows
    // after the third.
    for (std::size_t n = 0; n < 9200; ++n)
    {
        const auto o = rig.step();
        left.push_back(o[wetLeft]);
        right.push_back(o[wetRight]);
        // A silent stereo pair, not a mono zero, keeps the right input connected, so the two sides
        // stay separate inputs throughout.
        rig.stereo(0.0f, 0.0f);
    }
    EXPECT_NEAR(left[3000], 0.35 * 1.25, 1e-6) << "first echo on the left";
    EXPECT_EQ(rms(right, 0, 6000), 0.0);
    EXPECT_EQ(rms(left, 3001, 9000), 0.0) << "the second pass left the left side";
    // Later passes have been through the feedback path, so they are checked by their level over
    // 100 samples and not by one exact value.
    EXPECT_GT(rms(right, 6000, 6100), 0.01) << "and arrived on the right";
    EXPECT_GT(rms(left, 9000, 9100), 0.01) << "the third pass is back on the left";
}

TEST(EchoAtlas, HoldReplaysTheCapturedLoopWithoutDecay)
{
    EffectRig rig = cleanEcho(0.1f, {0.0f, 0.0f, 0.0f, 1.0f});
    Noise noise;
    // The loop is 0.1 s = 4,800 samples long, so twice that much noise guarantees that it is full
    // when the hold begins.
    for (std::size_t n = 0; n < 9600; ++n)
    {
        rig.mono(noise.next());
        rig.step();
    }
    rig.set("freeze", 1.0f);
    rig.step();
    rig.mono(0.0f);
    const auto held = rig.run(48000, wetLeft);
    const auto r = rig.reading();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->flags & 1u) << "hold active";
    EXPECT_NEAR(r->values[0], 0.1f, 1e-6) << "loop length in seconds";
    EXPECT_FLOAT_EQ(r->values[13], 1.0f) << "loop crossfade complete";
    // After the 10 ms crossfade the loop repeats every 4,800 samples, for as long as it is held.
    const double level = rms(held, 480, 4800 + 480);
    EXPECT_GT(level, 0.1);
    EXPECT_NEAR(rms(held, 48000 - 4800), level, 0.02 * level) << "no decay in the loop";
    // Exact equality shows that the same stored samples are replayed, not recirculated through a
    // gain. The comparison starts at 600, past the 480-sample crossfade, and its highest index,
    // 5,399 + 38,400 = 43,799, stays inside the recorded run.
    for (std::size_t n = 600; n < 600 + 4800; ++n)
        ASSERT_EQ(held[n], held[n + 4800 * 8]) << n;

    // Releasing the hold fades back to the live heads (silent by now) and records again.
    rig.set("freeze", 0.0f);
    const auto released = rig.run(960, wetLeft);
    // Still sounding ten samples after the release, so the loop is faded and not cut.
    EXPECT_GT(std::fabs(released[10]), 0.0f);
    EXPECT_EQ(rms(released, 482), 0.0) << "faded out in 10 ms";
    EXPECT_FALSE(rig.flags() & 1u);
    // Value 12 is the recorded length in seconds. Of the 960 samples run since the release, 480
    // went to the fade, which leaves 480 recorded, give or take two.
    EXPECT_NEAR(rig.field(12), 480.0 / 48000.0, 2.0 / 48000.0) << "loop rings recording again since the fade ended";
}

TEST(EchoAtlas, HoldRightAfterAClearGivesTheShortestLoop)
{
    EffectRig rig = cleanEcho(0.1f);
    rig.mono(0.5f);
    rig.run(6000, 0);
    rig.inputs.inputs[7] = 5.0f;
    std::size_t fadeSamples = 0;
    // The recorded length dropping to nearly zero marks the moment the memory is emptied. The
    // limit of 1,000 steps ends the loop if that does not happen.
    while (rig.field(12) > 0.001f && fadeSamples < 1000)
    {
        rig.step();
        ++fadeSamples;
    }
    EXPECT_NEAR(static_cast<double>(fadeSamples), 240.0, 1.0) << "5 ms fade out before the memory empties";
    rig.run(2, 0);
    rig.set("freeze", 1.0f);
    rig.step();
    // Only a few samples have been recorded since the clear, far fewer than the 4,800 the time
    // setting asks for, so the loop takes its minimum of 4 samples.
    EXPECT_NEAR(rig.field(0), 4.0f / 48000.0f, 1e-9) << "loop length 4";
}

TEST(EchoAtlas, ClearFadesOutEmptiesTheMemoryAndFadesBackIn)
{
    // Two identical rigs get the same noise, and only one is cleared. The other shows what the
    // echoes would have been, so the fade gain can be read as the ratio of the two.
    auto make = [] {
        EffectRig rig = cleanEcho(0.05f, {0.7f, 0.4f, 0.3f, 0.55f});
        rig.set("feedback", 0.9f);
        return rig;
    };
    EffectRig cleared = make();
    EffectRig reference = make();
    Noise noise;
    for (std::size_t n = 0; n < 24000; ++n)
    {
        const float x = noise.next();
        cleared.mono(x);
        reference.mono(x);
        cleared.step();
        reference.step();
    }
    cleared.mono(0.0f);
    reference.mono(0.0f);
    cleared.inputs.inputs[7] = 2.0f;
    std::vector<float> a;
    std::vector<float> b;
    for (std::size_t n = 0; n < 48000; ++n)
    {
        a.push_back(cleared.step()[wetLeft]);
        b.push_back(reference.step()[wetLeft]);
        if (n == 100)
        {
            EXPECT_TRUE(cleared.flags() & 16u) << "clearing";
        }
    }
    // The fade is linear: gain 1 - (n + 1) / 240 on the same echoes.
    for (std::size_t n = 0; n < 239; ++n)
    {
        if (std::fabs(b[n]) > 1e-3f)
        {
            ASSERT_NEAR(a[n] / b[n], 1.0 - (n + 1) / 240.0, 1e-4) << n;
        }
    }
    EXPECT_GT(rms(b, 240), 0.05) << "the echoes would have gone on";
    EXPECT_LT(rms(a, 239, 241), 1e-9);
    // The clear input stays high all this time, so this also shows that a held gate clears once
    // and the fade in brings back no old sound.
    EXPECT_EQ(rms(a, 241), 0.0) << "memory emptied, input silent";
    EXPECT_FALSE(cleared.flags() & 16u) << "idle again after the fade in";
}

TEST(EchoAtlas, ClearEdgeDuringAFadeIsIgnored)
{
    EffectRig rig = cleanEcho(0.05f);
    rig.step(); // a clear input must be low once before its first edge
    rig.inputs.inputs[7] = 2.0f;
    rig.run(100, 0);
    rig.inputs.inputs[7] = 0.0f;
    rig.step();
    rig.inputs.inputs[7] = 2.0f;
    // The first edge is now 100 + 1 + 369 = 470 samples back, just short of the 480 of one clear.
    // Twenty more make 490. Had the second edge restarted the fade, the clear would last until
    // about sample 581 and the last check would fail.
    rig.run(369, 0);
    EXPECT_TRUE(rig.flags() & 16u);
    rig.run(20, 0);
    EXPECT_FALSE(rig.flags() & 16u) << "one fade out and in of 480 samples in all";
}

} // namespace kelto::morva::test

namespace kelto::morva::test
{

TEST(EchoAtlas, ReboundSlotIsSilentThoughItsMemoryIsNotErased)
{
    EffectRig rig = cleanEcho(0.125f, {1.0f, 1.0f, 1.0f, 1.0f});
    rig.set("feedback", 0.8f);
    Noise noise;
    for (std::size_t n = 0; n < 12000; ++n)
    {
        rig.mono(noise.next());
        rig.step();
    }
    // The same id is bound again, so step() goes on addressing this module without any change to
    // the rig.
    rig.power->release(rig.moduleId);
    ASSERT_TRUE(rig.power->activate(ModuleType::echoAtlas, rig.moduleId));
    rig.mono(0.0f);
    // The longest head delay is 6,000 samples, so twice that gives any old noise time to reach a
    // head. All eight results must be exactly zero, the separate head outputs included.
    for (std::size_t n = 0; n < 12000; ++n)
        for (float x : rig.step())
            ASSERT_EQ(x, 0.0f) << n;
}

TEST(EffectRingMemory, RingWhoseMemoryCannotBeHadStaysUnsizedAndSilent)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer aborts on impossible allocations";
#else
    detail::EffectRing ring;
    ASSERT_TRUE(ring.resize(64));
    ring.write(1.0f);
    // Distance 1 reads the sample written last.
    EXPECT_EQ(ring.read(1), 1.0f);
    // A failed resize must not keep the old 64-sample buffer, or the 1.0 written above could still
    // be read. The ring reports no size and no bytes instead, and reads as zero.
    EXPECT_FALSE(ring.resize(std::size_t{1} << 60)) << "an allocation no machine grants";
    EXPECT_FALSE(ring.sized());
    EXPECT_EQ(ring.bytes(), 0u);
    EXPECT_EQ(ring.read(1), 0.0f);
    EXPECT_TRUE(ring.resize(64)) << "a later prepare can size it again";
    // The new memory starts silent; the earlier 1.0 does not come back.
    EXPECT_EQ(ring.read(1), 0.0f);
#endif
}

} // namespace kelto::morva::test
