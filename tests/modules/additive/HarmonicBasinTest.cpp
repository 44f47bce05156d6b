// HARMONIC BASIN: pitch across the range, partial counts, the cut at 0.45 x sample rate, voice
// count, fold, sync per voice, readings and real-time safety.
#include "modules/additive/HarmonicBasin.h"
#include "engine/ModuleReadings.h"
#include "modules/oscillators/ModuleRig.h"

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;
using test::pitchOf;
using test::voltsFor;

enum In : std::size_t { pitch = 0, fm, partialsCv, tiltCv, focusCv, stretchCv, sync };
enum Out : std::size_t { mainOut = 0, oddOut, evenOut, subOut };
enum Parameter : std::uint8_t { coarse = 0, fine, partials, tilt, focus, width, stretch, fold, level };

const HarmonicReading& readingOf(ModuleRig& rig) { return rig.slot().reading<HarmonicReading>(); }

TEST(HarmonicBasin, OutputsFollowThePitchAcrossTheRange)
{
    struct Case { double sampleRate; float pitch, fmIn, coarse; double hz; };
    const Case cases[] = {
        { 48000.0, 0.0f, 0.0f, 0.0f, 261.6255798 },
        { 48000.0, -3.0f, 0.0f, 0.0f, 261.6255798 / 8.0 },
        { 48000.0, 1.0f, 10.0f, -12.0f, 523.2511596 }, // fm 10 V is one octave
        { 44100.0, 3.5f, 0.0f, 0.0f, 261.6255798 * std::exp2(3.5) },
        { 48000.0, -12.0f, 0.0f, 0.0f, 1.0 },
        { 48000.0, 12.0f, 0.0f, 0.0f, 21600.0 },
    };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::harmonicBasin, c.sampleRate);
        rig.set(partials, 1.0f);
        rig.set(fold, 0.0f);
        rig.set(coarse, c.coarse);
        rig.feed(pitch, c.pitch);
        rig.feed(fm, c.fmIn);
        const auto samples = static_cast<std::size_t>(c.hz < 10.0 ? 3.0 * c.sampleRate : c.sampleRate / 2.0);
        std::vector<float> main, sub;
        for (std::size_t n = 0; n < samples; ++n)
        {
            rig.step();
            main.push_back(rig.value(mainOut));
            sub.push_back(rig.value(subOut));
        }
        EXPECT_NEAR(rig.display() / c.hz, 1.0, 1e-5) << c.pitch;
        EXPECT_NEAR(pitchOf(sub, c.sampleRate) / (0.5 * c.hz), 1.0, 2e-3) << c.pitch;
        if (c.hz < 15000.0)
        {
            EXPECT_NEAR(pitchOf(main, c.sampleRate) / c.hz, 1.0, 2e-3) << c.pitch;
            EXPECT_NEAR(test::peak(main), 4.0f, 0.02f) << "one partial at 5 x level";
        }
        else
        {
            EXPECT_EQ(test::peak(main), 0.0f) << "its only partial is at the cut";
        }
    }
}

TEST(HarmonicBasin, PartialCountFromKnobAndCv)
{
    struct Case { float knob, cv; int count; };
    const Case cases[] = { { 12.0f, 1.0f, 14 }, { 12.0f, 5.0f, 16 }, { 12.0f, -10.0f, 1 }, { 12.0f, 0.0f, 12 },
                           { 3.0f, 1.0f / 3.0f, 4 } /* 3.5 rounds away from zero */ };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::harmonicBasin);
        rig.set(partials, c.knob);
        rig.feed(partialsCv, c.cv);
        rig.feed(pitch, voltsFor(100.0));
        rig.run(2);
        EXPECT_EQ(readingOf(rig).partialCount, c.count) << c.knob << " + " << c.cv;
        EXPECT_EQ(readingOf(rig).activePartialCount, c.count) << c.knob << " + " << c.cv;
    }
}

TEST(HarmonicBasin, PartialsAtOrAboveTheCutAreSilenced)
{
    struct Case { float hz; int active; };
    for (const Case& c : { Case { 1000.0f, 16 }, Case { 1900.0f, 11 }, Case { 2000.0f, 10 }, Case { 7000.0f, 3 } })
    {
        ModuleRig rig(ModuleType::harmonicBasin);
        rig.set(partials, 16.0f);
        rig.set(fold, 0.0f);
        rig.feed(pitch, voltsFor(c.hz));
        rig.run(300);
        const HarmonicReading& r = readingOf(rig);
        EXPECT_EQ(r.activePartialCount, c.active) << c.hz;
        for (int k = c.active; k < 16; ++k)
            EXPECT_EQ(r.partials[std::size_t(k)], 0.0f) << c.hz << " partial " << k + 1;
        // The spectrum has nothing at the silenced partials nor at their folds (2 kHz divides the
        // sample rate, so its folds land on kept partials: spectrum not checked there).
        if (c.hz == 2000.0f)
            continue;
        const auto y = rig.record(mainOut, 8192);
        double below = 0.0;
        for (int k = 1; k <= c.active; ++k)
            below = std::max(below, test::componentAt(y, c.hz * k, 48000.0));
        for (int k = c.active + 1; k <= 16; ++k)
        {
            double f = c.hz * k;
            f = std::fabs(f - 48000.0 * std::round(f / 48000.0));
            EXPECT_LT(test::componentAt(y, f, 48000.0), 1e-3 * below) << c.hz << " partial " << k;
        }
    }
}

TEST(HarmonicBasin, StretchCvIsHeldAtTheStretchLimits)
{
    ModuleRig rig(ModuleType::harmonicBasin);
    rig.set(stretch, 0.2f);
    rig.feed(stretchCv, 10.0f);
    rig.run(2);
    EXPECT_EQ(readingOf(rig).stretch, 0.2f);
    rig.feed(stretchCv, -30.0f);
    rig.run(2);
    EXPECT_EQ(readingOf(rig).stretch, -0.2f);
    // The second partial of a +0.2 stretch sits at (0.2 / 15 + 1) x 2 times the fundamental.
    ModuleRig one(ModuleType::harmonicBasin);
    one.set(partials, 2.0f);
    one.set(stretch, 0.2f);
    one.set(fold, 0.0f);
    one.feed(pitch, voltsFor(300.0));
    one.run(300);
    const auto even = one.record(evenOut, 48000);
    EXPECT_NEAR(pitchOf(even, 48000.0) / (300.0 * 2.0 * (0.2 / 15.0 + 1.0)), 1.0, 1e-3);
}

TEST(HarmonicBasin, VoiceCountComesFromTheWidestInput)
{
    ModuleRig rig(ModuleType::harmonicBasin);
    rig.feedChannels(sync, { 0.0f, 0.0f });
    rig.feedChannels(tiltCv, std::vector<float>(7, 0.0f));
    rig.feedChannels(pitch, { 0.0f, 1.0f, 2.0f });
    rig.step();
    for (std::size_t o : { mainOut, oddOut, evenOut, subOut })
        EXPECT_EQ(rig.channels(o), 7);
    EXPECT_EQ(readingOf(rig).voiceCount, 7);
    std::vector<float> last;
    for (int n = 0; n < 24000; ++n)
    {
        rig.step();
        last.push_back(rig.value(subOut, 6));
    }
    EXPECT_NEAR(pitchOf(last, 48000.0) / (261.6255798 * 2.0), 1.0, 2e-3) << "voice 6 plays pitch channel 2";
}

TEST(HarmonicBasin, EachVoiceSoundsAsItsInputsAlone)
{
    // Each voice gives exactly what a one-voice module fed that voice's values gives. Inputs of different widths
    // (the narrower ones repeat their last channel), PARTIALS 12 with its CV giving 9, 13.5, 16.5, -1.5 and a
    // non-number; then voices on one shape at different pitches: sixteen and twelve (all summed side by side, then
    // some left over), and eight at two partials whose sixteenth partials step by more than a turn, each with every
    // voice's PARTIALS CV stepped twice later on (all voices crossfade at once, the second time from the middle of
    // the first) or every voice's pitch moved once (the voices stay on their shape), or one voice's TILT CV moved
    // away from the others' and back (the voices leave their shape and take it again), or every voice's PARTIALS CV
    // stepped with voice 0's a sample before the others' and later two samples after (the voices stand at different
    // samples of one crossfade), also for sixteen voices alike; and sixteen voices alike, every voice's PARTIALS CV
    // stepped, then one voice's sync rising in the crossfade (the voices no longer alike).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> sixteen, twelve, eight;
    for (int v = 0; v < 16; ++v)
        sixteen.push_back(-2.0f + 0.27f * float(v));
    twelve.assign(sixteen.begin() + 2, sixteen.begin() + 14);
    for (int v = 0; v < 8; ++v)
        eight.push_back(1.0f + 0.45f * float(v));
    // A sample at which every voice's input `port` takes a value, or only voice `only` (the others 0 V).
    struct Step {
        int at;
        std::size_t port;
        float volts;
        std::size_t only = polyChannelCount;
    };
    struct Case {
        std::vector<std::pair<std::size_t, std::vector<float>>> inputs;
        float partialsKnob;
        std::vector<Step> steps {};
    };
    const std::vector<Step> steps { { 200, partialsCv, 2.0f }, { 300, partialsCv, -4.0f } };
    const std::vector<Step> pitchStep { { 250, pitch, 0.5f } };
    const std::vector<Step> oneTilt { { 150, tiltCv, 3.0f, 5 }, { 260, tiltCv, 0.0f }, { 400, tiltCv, -2.0f, 2 },
                                      { 410, tiltCv, 0.0f } };
    const std::vector<Step> apart { { 100, partialsCv, -4.0f, 0 }, { 101, partialsCv, -4.0f },
                                    { 350, partialsCv, -4.0f, 0 }, { 352, partialsCv, 0.0f } };
    const std::vector<Step> alikeUntilSync { { 200, partialsCv, 2.0f }, { 300, sync, 2.0f, 3 } };
    const Case cases[] = {
        { { { pitch, { -1.0f, 0.0f, 0.4f, 1.3f, 2.1f } }, { fm, { 0.5f } },
            { partialsCv, { -2.0f, 1.0f, 3.0f, -9.0f, nan } }, { tiltCv, { -3.0f, 4.0f } },
            { focusCv, { 0.0f, 2.0f, -1.0f, 5.0f, 9.0f } }, { stretchCv, { -9.0f, 0.0f, 3.0f, 20.0f } } },
          12.0f },
        { { { pitch, sixteen }, { fm, { 0.3f } } }, 16.0f },
        { { { pitch, twelve } }, 12.0f },
        { { { pitch, eight } }, 2.0f },
        { { { pitch, sixteen }, { fm, { 0.3f } } }, 12.0f, steps },
        { { { pitch, twelve } }, 12.0f, steps },
        { { { pitch, eight } }, 2.0f, steps },
        { { { pitch, sixteen }, { fm, { 0.3f } } }, 12.0f, pitchStep },
        { { { pitch, eight } }, 12.0f, pitchStep },
        { { { pitch, eight } }, 12.0f, oneTilt },
        { { { pitch, sixteen } }, 9.0f, oneTilt },
        { { { pitch, twelve } }, 12.0f, apart },
        { { { pitch, sixteen } }, 12.0f, apart },
        { { { pitch, { 0.2f } }, { fm, std::vector<float>(16, 0.0f) } }, 12.0f, apart },
        { { { pitch, { 0.2f } }, { fm, std::vector<float>(16, 0.0f) } }, 12.0f, alikeUntilSync },
    };
    for (const Case& c : cases)
    {
        constexpr std::uint32_t firstId = 40;
        std::size_t voices = 0;
        test::SlotRig poly(ModuleType::harmonicBasin, firstId, 48000.0);
        poly.set(partials, c.partialsKnob);
        for (const auto& [port, values] : c.inputs)
        {
            poly.feedChannels(port, values);
            voices = std::max(voices, values.size());
        }
        std::vector<std::unique_ptr<test::SlotRig>> alone;
        for (std::uint32_t v = 0; v < voices; ++v)
        {
            alone.push_back(std::make_unique<test::SlotRig>(ModuleType::harmonicBasin, firstId + 1 + v, 48000.0));
            alone.back()->set(partials, c.partialsKnob);
            for (const auto& [port, values] : c.inputs)
                alone.back()->feed(port, values[std::min<std::size_t>(v, values.size() - 1)]);
        }
        for (int n = 0; n < 600; ++n)
        {
            for (const Step& step : c.steps)
                if (n == step.at)
                {
                    std::vector<float> values(voices, step.only < voices ? 0.0f : step.volts);
                    if (step.only < voices)
                        values[step.only] = step.volts;
                    poly.feedChannels(step.port, values);
                    for (std::size_t v = 0; v < voices; ++v)
                        alone[v]->feed(step.port, values[v]);
                }
            poly.step();
            for (std::size_t v = 0; v < voices; ++v)
            {
                alone[v]->step();
                for (std::size_t o : { mainOut, oddOut, evenOut, subOut })
                    ASSERT_EQ(poly.value(o, v), alone[v]->value(o))
                        << voices << " voices: voice " << v << " output " << o << " at " << n;
            }
        }
    }
}

TEST(HarmonicBasin, EveryInputAndKnobReachesTheVoicesOnceItMoves)
{
    // Each input of eight voices (one channel of it, all of them, or only its channel count) and each knob of the
    // voices' spectrum moves after a steady while: the voices' fields are then those of a module that had the new
    // value from the start.
    struct Case { bool knob; std::size_t index; std::vector<float> before, after; };
    const std::vector<float> flat(8, 0.5f);
    std::vector<float> lastMoved = flat;
    lastMoved[7] = 0.75f;
    const Case cases[] = {
        { false, pitch, flat, lastMoved }, { false, fm, flat, lastMoved }, { false, partialsCv, flat, lastMoved },
        { false, tiltCv, flat, lastMoved }, { false, focusCv, flat, lastMoved }, { false, stretchCv, flat, lastMoved },
        { false, pitch, { 0.5f }, { 0.25f } }, { false, stretchCv, { 0.0f, 1.0f }, { 0.0f, 1.0f, 0.0f } },
        { true, coarse, { 0.0f }, { 3.0f } }, { true, fine, { 0.0f }, { 0.5f } },
        { true, partials, { 6.0f }, { 7.0f } },
        { true, tilt, { 0.2f }, { 0.6f } }, { true, focus, { 0.2f }, { 0.6f } }, { true, stretch, { 0.0f }, { 0.1f } },
    };
    const auto apply = [](test::SlotRig& rig, const Case& c, const std::vector<float>& values) {
        if (c.knob)
            rig.set(static_cast<std::uint8_t>(c.index), values[0]);
        else
            rig.feedChannels(c.index, values);
    };
    for (const Case& c : cases)
    {
        test::SlotRig moved(ModuleType::harmonicBasin, 40, 48000.0), fresh(ModuleType::harmonicBasin, 41, 48000.0);
        for (test::SlotRig* rig : { &moved, &fresh })
            rig->feedChannels(sync, std::vector<float>(8, 0.0f));
        apply(moved, c, c.before);
        moved.run(300);
        apply(moved, c, c.after);
        apply(fresh, c, c.after);
        moved.run(c.knob ? 300 : 1);
        fresh.step();
        const HarmonicVoiceFields& got = moved.slot().state<HarmonicBasinState>().fields;
        const HarmonicVoiceFields& want = fresh.slot().state<HarmonicBasinState>().fields;
        const std::string moving = std::to_string(c.index) + (c.knob ? " knob" : " input");
        for (std::size_t v = 0; v < 8; ++v)
        {
            EXPECT_EQ(got.frequency[v], want.frequency[v]) << moving << ", voice " << v;
            EXPECT_EQ(got.tilt[v], want.tilt[v]) << moving << ", voice " << v;
            EXPECT_EQ(got.focus[v], want.focus[v]) << moving << ", voice " << v;
            EXPECT_EQ(got.stretch[v], want.stretch[v]) << moving << ", voice " << v;
            EXPECT_EQ(got.count[v], want.count[v]) << moving << ", voice " << v;
        }
    }
}

TEST(HarmonicBasin, FoldBendsTheMainSumThroughASine)
{
    // One partial: the odd sum equals the main sum m, so main can be checked against the formula. FOLD moves
    // while the module runs, each value checked once its ramp has ended.
    ModuleRig rig(ModuleType::harmonicBasin);
    rig.set(partials, 1.0f);
    rig.set(level, 0.5f);
    rig.feed(pitch, voltsFor(220.0));
    for (float f : { 0.0f, 0.4f, 1.0f })
    {
        rig.set(fold, f);
        rig.run(300);
        for (int n = 0; n < 2000; ++n)
        {
            rig.step();
            const float g = 2.5f;
            const float m = rig.value(oddOut) / g;
            const float folded = std::sin(std::clamp(m, -1.0f, 1.0f) * (1.0f + 6.0f * f) * std::numbers::pi_v<float> / 2.0f);
            ASSERT_NEAR(rig.value(mainOut), g * (m + (folded - m) * f), 1e-4f) << f << " at " << n;
        }
    }
}

TEST(HarmonicBasin, SyncRestartsOnlyThatVoice)
{
    // Two voices, and eight and sixteen alike (their phases step in lanes, kept apart from the voices): the voice
    // whose sync rises starts again, the others go on.
    for (const std::size_t n : { 2u, 8u, 16u })
    {
        ModuleRig rig(ModuleType::harmonicBasin);
        rig.feedChannels(sync, std::vector<float>(n, 0.0f));
        rig.run(777);
        const auto phasesNow = [&] {
            HarmonicBasinState s = rig.slot().state<HarmonicBasinState>();
            harmonicPhasesBack(s.voices, s.cache);
            return s;
        };
        const auto turns = [](HarmonicPhase phase) { return std::ldexp(static_cast<double>(phase), -64); };
        const double before = turns(phasesNow().voices[0].phases[0]);
        std::vector<float> rising(n, 0.0f);
        rising[n - 1] = 2.0f;
        rig.feedChannels(sync, rising);
        rig.step();
        const HarmonicBasinState s = phasesNow();
        const double increment = 261.6255798f / 48000.0f;
        EXPECT_NEAR(turns(s.voices[n - 1].phases[0]), increment, 1e-6) << n;
        EXPECT_NEAR(turns(s.voices[n - 1].phases[3]), 4.0 * increment, 1e-6) << n;
        EXPECT_NEAR(s.subPhases[n - 1], 0.5 * increment, 1e-6) << n;
        EXPECT_NE(turns(s.voices[0].phases[0]), increment) << n;
        for (std::size_t v = 0; v + 1 < n; ++v)
            EXPECT_NEAR(turns(s.voices[v].phases[0]), std::fmod(before + increment, 1.0), 1e-6) << n << " " << v;
    }
}

TEST(HarmonicBasin, AVoiceGoesOnAsTheVoiceCountMoves)
{
    // Voice 0 of a module whose voice count moves between 8 (phases stepped in lanes) and others gives the bits of a
    // one-voice module throughout.
    test::SlotRig many(ModuleType::harmonicBasin, 40, 48000.0);
    test::SlotRig one(ModuleType::harmonicBasin, 41, 48000.0);
    one.feed(sync, 0.0f);
    for (const std::size_t n : { 8u, 1u, 8u, 3u, 8u, 16u, 8u })
    {
        many.feedChannels(sync, std::vector<float>(n, 0.0f));
        for (int i = 0; i < 300; ++i)
        {
            many.step();
            one.step();
            for (std::size_t o : { mainOut, oddOut, evenOut, subOut })
                ASSERT_EQ(many.value(o), one.value(o)) << n << " voices, output " << o << " at " << i;
        }
    }
}

TEST(HarmonicBasin, SubPhasesKeepTheFractionAfterEveryStep)
{
    // One voice, three (a pair and a single) and eight, from 1 Hz to the top of the range: after each sample a sub
    // phase holds the bits of its sum less the floor, the step being the phase after the first sample.
    for (std::size_t voices : { std::size_t { 1 }, std::size_t { 3 }, std::size_t { 8 } })
    {
        ModuleRig rig(ModuleType::harmonicBasin);
        std::vector<float> pitches;
        for (std::size_t v = 0; v < voices; ++v)
            pitches.push_back(voices == 1 ? 12.0f : -12.0f + 24.0f * float(v) / float(voices - 1));
        rig.feedChannels(pitch, pitches);
        rig.step();
        const HarmonicBasinState& s = rig.slot().state<HarmonicBasinState>();
        const std::array<double, 16> steps = s.subPhases;
        std::array<double, 16> expected = steps;
        for (int n = 1; n < 4000; ++n)
        {
            rig.step();
            for (std::size_t v = 0; v < voices; ++v)
            {
                expected[v] += steps[v];
                expected[v] -= std::floor(expected[v]);
                ASSERT_EQ(s.subPhases[v], expected[v]) << voices << " voices, voice " << v << " at " << n;
            }
        }
    }
}

TEST(HarmonicBasin, ChangingThePartialCountCrossfades)
{
    ModuleRig rig(ModuleType::harmonicBasin);
    rig.set(partials, 4.0f);
    rig.run(10);
    rig.set(partials, 9.0f);
    rig.step();
    EXPECT_TRUE(readingOf(rig).crossfading);
    rig.run(240);
    EXPECT_FALSE(readingOf(rig).crossfading);
    EXPECT_EQ(readingOf(rig).activePartialCount, 9);
    EXPECT_TRUE(readingOf(rig).valid);
}

TEST(HarmonicBasin, ReadingFollowsCrossfadesAndSyncWhileTheInputsHold)
{
    // One voice and a bank: the reading keeps up through a crossfade, then holds while nothing moves but the sync.
    for (const std::size_t voices : { 1u, 8u })
    {
        SCOPED_TRACE(voices);
        ModuleRig rig(ModuleType::harmonicBasin);
        rig.feedChannels(sync, std::vector<float>(voices, 0.0f));
        rig.set(partials, 4.0f);
        rig.run(300);
        EXPECT_EQ(readingOf(rig).activePartialCount, 4);
        rig.set(partials, 9.0f);
        rig.step();
        EXPECT_TRUE(readingOf(rig).crossfading);
        EXPECT_EQ(readingOf(rig).partialCount, 9);
        rig.run(300);
        EXPECT_FALSE(readingOf(rig).crossfading);
        EXPECT_EQ(readingOf(rig).activePartialCount, 9);
        EXPECT_EQ(readingOf(rig).partials, rig.slot().state<HarmonicBasinState>().voices[0].amplitudes.all);
        for (const float edge : { 2.0f, 0.0f, 2.0f })
        {
            rig.feedChannels(sync, std::vector<float>(voices, edge));
            rig.run(3);
            EXPECT_EQ(readingOf(rig).syncHigh, edge >= 1.0f);
        }
        EXPECT_EQ(readingOf(rig).voiceCount, voices);
        EXPECT_EQ(readingOf(rig).activePartialCount, 9);
        EXPECT_TRUE(readingOf(rig).valid);
    }
}

TEST(HarmonicBasin, SurvivesNonFiniteInputsAndAllocatesNothing)
{
    test::expectRecoversFromNonFinite(ModuleType::harmonicBasin);
    test::expectNoAllocation(ModuleType::harmonicBasin);
}

TEST(HarmonicBasin, BlockEndPublishesTheReading)
{
    test::RackHarness rack;
    rack.add(3, ModuleType::harmonicBasin);
    rack.setParameter(3, partials, 5.0f);
    rack.render(128);
    const auto r = rack.engine().harmonicReading(3);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->valid);
    EXPECT_EQ(r->partialCount, 5);
    EXPECT_EQ(r->activePartialCount, 5);
    EXPECT_NEAR(r->frequency, 261.6255798f, 1e-3f);
}

} // namespace
} // namespace kelto::morva
