// SPECTRUM VOICE pool driving the macro-oscillator voice: one-for-one frames at 48 kHz, pitch at
// other host rates, independent polyphonic voices, control mapping, and a sweep of extreme and
// non-finite controls at every host rate.
#include "engines/SpectrumVoicePool.h"
#include "engines/dspkit/BufferAllocator.h"
#include "engines/dspkit/Random.h"
#include "engines/spectra/Voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace kelto::morva;

namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// Volts for one step of a 16-bit sample, with 32768 steps standing for 5 V: a frame value of 16384
// comes out as 2.5 V.
constexpr float lsbVolts = 5.0f / 32768.0f;

// Controls for a steadily sounding voice, with no input marked as patched. The timbre switch at
// 7.5 follows the rounding of the engine knob: from 7.5 on the knob selects slot 8 or higher.
SpectrumVoiceControls playing(float note = 60.0f, float engine = 8.0f)
{
    SpectrumVoiceControls c;
    c.note = note;
    c.engine = engine;
    c.harmonics = 0.5f;
    c.timbre = engine >= 7.5f ? 0.0f : 0.8f;
    c.morph = 0.3f;
    c.decay = 0.5f;
    c.colour = 0.5f;
    c.level = 1.0f;
    return c;
}

// Keeps only the first of the two outputs. The pool's state carries over between calls, so a
// second call continues the same sound rather than starting it again.
std::vector<float> runMain(SpectrumVoicePool& pool, std::uint32_t id, std::size_t voice,
                           const SpectrumVoiceControls& c, int samples)
{
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(samples));
    for (int n = 0; n < samples; ++n)
        out.push_back(pool.process(id, voice, c)[0]);
    return out;
}

// Frequency (cycles per sample) of the strongest component within a semitone of `expected`.
double peakFrequency(const std::vector<float>& x, double expected, std::size_t begin)
{
    const std::size_t n = x.size() - begin;
    // A Hann window fades both ends of the excerpt, which keeps the leakage of other partials from
    // shifting the peak.
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = x[begin + i] * (0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / n));
    // Starting below zero lets the first candidate win even on silence, where the power is 0
    // throughout. Silence therefore reads as 100 cents flat and fails the pitch checks, instead of
    // returning the expected value.
    double best = expected, bestAmplitude = -1.0;
    // A grid of 801 candidates in quarter-cent steps, so the result is at most about an eighth of
    // a cent from the true peak.
    for (double cents = -100.0; cents <= 100.0; cents += 0.25)
    {
        const double f = expected * std::exp2(cents / 1200.0);
        // The Goertzel recurrence: with this coefficient, s1 and s2 gather the signal's content at
        // the single frequency f without a full transform.
        const double c = 2.0 * std::cos(2.0 * pi * f);
        double s1 = 0.0, s2 = 0.0;
        for (double v : w)
        {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // Squared magnitude at f, taken from the last two states. No square root is needed, since
        // the candidates are only compared with each other.
        const double a = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (a > bestAmplitude)
        {
            bestAmplitude = a;
            best = f;
        }
    }
    return best;
}

// Root mean square from begin to the end. The start must lie before the end of x, or the division
// is by zero.
double rms(const std::vector<float>& x, std::size_t begin)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - begin));
}

TEST(SpectrumVoicePool, At48kHzTheResultsAreTheVoiceFramesOneForOne)
{
    auto pool = std::make_unique<SpectrumVoicePool>();
    // prepare() is not called, so the pool runs at the rate it is built with, and the one-for-one
    // match below depends on that being 48 kHz.
    ASSERT_TRUE(pool->activate(11));
    SpectrumVoiceControls c = playing(57.0f);
    c.level = 0.5f;

    // Working memory for the reference voice, handed out by the allocator. It must outlive the
    // voice; being static, it does, and it stays off the stack.
    alignas(16) static unsigned char arena[32768];
    dspkit::BufferAllocator allocator(arena, sizeof(arena));
    auto voice = std::make_unique<spectra::Voice>();
    voice->Init(&allocator);
    // Mirrors playing(57) by hand, including timbre 0, which that helper picks for engine 8. A
    // change to the helper's values has to be repeated here.
    spectra::Patch patch;
    patch.note = 57.0f;
    patch.engine = 8;
    patch.harmonics = 0.5f;
    patch.timbre = 0.0f;
    patch.morph = 0.3f;
    patch.decay = 0.5f;
    patch.colour = 0.5f;
    spectra::Modulations modulations;
    // The voice runs with its level modulation fully open. The pool's level of 0.5 is a separate
    // gain on the output, so it appears in the expected values and not in the patch.
    modulations.level = 1.0f;

    spectra::Voice::Frame frames[12];
    for (int block = 0; block < 50; ++block)
    {
        // The reference renders a block of 12 and the pool is then read 12 times. A delay of even
        // one sample in the pool would break the match.
        voice->Render(patch, modulations, frames, 12);
        for (int i = 0; i < 12; ++i)
        {
            const auto result = pool->process(11, 0, c);
            // A main value of 10000 gives 10000 x 5 / 32768 x 0.5 = 0.763 V.
            ASSERT_FLOAT_EQ(result[0], frames[i].main * lsbVolts * 0.5f) << "block " << block << " frame " << i;
            ASSERT_FLOAT_EQ(result[1], frames[i].aux * lsbVolts * 0.5f) << "block " << block << " frame " << i;
        }
    }
}

TEST(SpectrumVoicePool, NotePlaysAtPitchAtEveryHostRate)
{
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0})
    {
        for (float engine : {0.0f, 8.0f})
        {
            auto pool = std::make_unique<SpectrumVoicePool>();
            pool->prepare(rate);
            ASSERT_TRUE(pool->activate(3));
            // A quarter of a volt is 3 semitones, so the voice plays note 63, about 311 Hz.
            const float note = 60.0f + 12.0f * 0.25f; // V/OCT 0.25 V
            const int samples = static_cast<int>(rate * 0.35);
            const std::vector<float> out = runMain(*pool, 3, 0, playing(note, engine), samples);
            // NoteFrequency gives cycles per sample at the voice's own 48 kHz rate, whatever the
            // host rate, so it takes 48000 to turn it into hertz.
            const double hz = spectra::NoteFrequency(note) * 48000.0;
            // The search works in cycles per host sample, so the target is divided by the rate and
            // the result multiplied back. The first eighth is skipped as the attack.
            const double measured = peakFrequency(out, hz / rate, static_cast<std::size_t>(samples / 8)) * rate;
            EXPECT_NEAR(1200.0 * std::log2(measured / hz), 0.0, 1.5) << "rate " << rate << " engine " << engine;
            EXPECT_GT(rms(out, static_cast<std::size_t>(samples / 8)), 0.3) << "rate " << rate;
        }
    }
}

TEST(SpectrumVoicePool, FourVoicesPlayIndependentlyAndAFifthIsRefused)
{
    auto pool = std::make_unique<SpectrumVoicePool>();
    ASSERT_TRUE(pool->activate(7));
    const float notes[4] = {48.0f, 55.0f, 60.0f, 67.0f};
    std::vector<float> outs[4];
    // The voices take turns on each sample, so state shared between them would bend the pitches
    // measured below.
    for (int n = 0; n < 24000; ++n)
    {
        for (std::size_t v = 0; v < 4; ++v)
            outs[v].push_back(pool->process(7, v, playing(notes[v]))[0]);
        // Voice indices run from 0 to 3. Index 4 yields zeros instead of an error, and asking on
        // each round also shows that the refusal does not disturb the other four.
        const auto fifth = pool->process(7, 4, playing(72.0f));
        ASSERT_EQ(fifth[0], 0.0f);
        ASSERT_EQ(fifth[1], 0.0f);
    }
    for (std::size_t v = 0; v < 4; ++v)
    {
        // At 48 kHz cycles per voice sample and per host sample are the same, so no conversion is
        // needed here.
        const double f = spectra::NoteFrequency(notes[v]);
        EXPECT_NEAR(1200.0 * std::log2(peakFrequency(outs[v], f, 2400) / f), 0.0, 1.0) << "voice " << v;
    }
}

TEST(SpectrumVoicePool, EngineKnobRoundsToTheNearestSlot)
{
    // A knob value plays exactly what its nearest whole slot plays (same random sequence), and
    // slot 0 (which sounds) differs from slot 1.
    auto run = [](float knob) {
        auto pool = std::make_unique<SpectrumVoicePool>();
        EXPECT_TRUE(pool->activate(1));
        SpectrumVoiceControls c = playing(60.0f, knob);
        // One timbre for all knob values, so that the switch at 7.5 inside playing() plays no part
        // in the comparison.
        c.timbre = 0.5f;
        // The random state is global and outlives the pool, so it is set again for each run.
        // Otherwise the second of two compared runs would continue the first one's sequence and
        // differ.
        dspkit::Random::rng_state_ = 1;
        return runMain(*pool, 1, 0, c, 4800);
    };
    struct Case
    {
        float knob;
        int slot;
    };
    // Halves round up: 0.5 gives slot 1 and 7.5 gives 8. The result is limited to 0..23, so 23.5,
    // which would round to 24, plays slot 23, and -50 plays slot 0.
    for (const Case& k : {Case{-0.4f, 0}, Case{0.49f, 0}, Case{0.5f, 1}, Case{7.4f, 7}, Case{7.5f, 8},
                          Case{8.49f, 8}, Case{22.49f, 22}, Case{22.5f, 23}, Case{23.5f, 23}, Case{-50.0f, 0}})
        EXPECT_EQ(run(k.knob), run(static_cast<float>(k.slot))) << "knob " << k.knob;
    EXPECT_GT(rms(run(0.0f), 480), 0.3);
    // Guards the equalities above: if the knob had no effect, they would all hold without proving
    // anything.
    EXPECT_NE(run(0.49f), run(0.5f));
}

TEST(SpectrumVoicePool, NoteAbove120ReachesTheVoiceAs120)
{
    auto a = std::make_unique<SpectrumVoicePool>();
    auto b = std::make_unique<SpectrumVoicePool>();
    ASSERT_TRUE(a->activate(1));
    ASSERT_TRUE(b->activate(1));
    // Separate pools, so both notes start from the same fresh state and the outputs can be
    // compared exactly.
    EXPECT_EQ(runMain(*a, 1, 0, playing(130.0f), 2000), runMain(*b, 1, 0, playing(120.0f), 2000));
}

TEST(SpectrumVoicePool, UnpatchedLevelInputLeavesTheGateOpen)
{
    auto pool = std::make_unique<SpectrumVoicePool>();
    ASSERT_TRUE(pool->activate(1));
    SpectrumVoiceControls c = playing();
    c.triggerPatched = 1;
    c.trigger = 0.0f;
    // Trigger patched but never fired: the gate stays shut.
    EXPECT_LT(rms(runMain(*pool, 1, 0, c, 4800), 2400), 0.001);
    // The same pool carries on with its trigger still patched and low, so the patched LEVEL input
    // is the only thing that can have opened the gate.
    c.levelPatched = 1;
    c.levelCv = 1.0f;
    EXPECT_GT(rms(runMain(*pool, 1, 0, c, 9600), 4800), 0.3) << "LEVEL at 1 opens it";
}

TEST(SpectrumVoicePool, PrepareRendersAFreshBlockWhileTheVoiceContinues)
{
    auto pool = std::make_unique<SpectrumVoicePool>();
    ASSERT_TRUE(pool->activate(1));
    const SpectrumVoiceControls c = playing();
    // Five frames of a 12-frame block are used up, so seven are still waiting when prepare() is
    // called.
    runMain(*pool, 1, 0, c, 5); // part way into a block
    pool->prepare(48000.0);
    const auto first = pool->process(1, 0, c);
    EXPECT_NE(first[0], 0.0f) << "no wait for a ring: the first call already renders";
    // prepare() keeps the binding, so the module need not be activated again.
    EXPECT_EQ(pool->slotModuleId(0), 1u);
}

// Every control at its minimum, its maximum, and a knob at its end with a +-20 V CV (already
// scaled as the rack engine scales it), NaN everywhere in turn, at every host rate: the output
// stays finite and within the 16-bit range times the level.
TEST(SpectrumVoicePool, ExtremeAndNonFiniteControlsGiveFiniteBoundedOutputAtEveryHostRate)
{
    using Field = float SpectrumVoiceControls::*;
    const Field knobs[] = {&SpectrumVoiceControls::note, &SpectrumVoiceControls::engine,
                           &SpectrumVoiceControls::harmonics, &SpectrumVoiceControls::timbre,
                           &SpectrumVoiceControls::morph, &SpectrumVoiceControls::fmAmount,
                           &SpectrumVoiceControls::timbreAmount, &SpectrumVoiceControls::morphAmount,
                           &SpectrumVoiceControls::decay, &SpectrumVoiceControls::colour,
                           &SpectrumVoiceControls::level};
    const Field cvs[] = {&SpectrumVoiceControls::engineCv, &SpectrumVoiceControls::fmCv,
                         &SpectrumVoiceControls::harmonicsCv, &SpectrumVoiceControls::timbreCv,
                         &SpectrumVoiceControls::morphCv, &SpectrumVoiceControls::trigger,
                         &SpectrumVoiceControls::levelCv};
    // Each value is given to each knob, whether or not it fits that knob's range. The last two are
    // -216 and 336, the furthest a note can be pushed by knob, pitch input and offset together.
    const float knobValues[] = {-1.0f, 0.0f, 1.0f, 23.0f, -36.0f + 60.0f - 240.0f, 60.0f + 240.0f + 36.0f};
    const float cvValues[] = {-4.0f, 4.0f, -2.0f, 2.0f}; // +-20 V times 0.2 (CV) or 0.1 (gates)
    for (double rate : {8000.0, 44100.0, 192000.0, 384000.0})
    {
        // One pool serves the whole sweep at a rate, so damage done by one step would still be
        // there in later steps and in the final check.
        auto pool = std::make_unique<SpectrumVoicePool>();
        pool->prepare(rate);
        ASSERT_TRUE(pool->activate(5));
        int step = 0;
        // A failed ASSERT leaves only this lambda, so the sweep goes on to the next control set,
        // and the step number is then not advanced.
        auto check = [&](const SpectrumVoiceControls& c) {
            for (int n = 0; n < 40; ++n)
            {
                for (std::size_t v = 0; v < 4; ++v)
                {
                    const auto r = pool->process(5, v, c);
                    // The bound follows the level because level is itself one of the swept knobs:
                    // at level 23 it is 115 V. A NaN level counts as 0, so only the tiny margin
                    // remains and the output must be silent.
                    const float bound = 5.0f * std::fabs(std::isfinite(c.level) ? c.level : 0.0f) + 1e-6f;
                    ASSERT_TRUE(std::isfinite(r[0]) && std::isfinite(r[1])) << "rate " << rate << " step " << step;
                    ASSERT_LE(std::fabs(r[0]), bound) << "rate " << rate << " step " << step;
                    ASSERT_LE(std::fabs(r[1]), bound) << "rate " << rate << " step " << step;
                }
            }
            ++step;
        };
        for (int patched = 0; patched < 2; ++patched)
        {
            SpectrumVoiceControls base = playing();
            base.enginePatched = base.fmPatched = base.harmonicsPatched = base.timbrePatched = base.morphPatched =
                base.triggerPatched = base.levelPatched = static_cast<std::uint8_t>(patched);
            for (Field knob : knobs)
                for (float value : knobValues)
                    for (Field cv : cvs)
                        for (float cvValue : cvValues)
                        {
                            // Copied afresh from the base, so a step has one extreme knob and one
                            // extreme CV at a time: 11 x 6 x 7 x 4 = 1848 pairs for each patched
                            // setting.
                            SpectrumVoiceControls c = base;
                            c.*knob = value;
                            c.*cv = cvValue;
                            check(c);
                        }
            for (Field field : knobs)
            {
                SpectrumVoiceControls c = base;
                c.*field = nan;
                check(c);
            }
            for (Field field : cvs)
            {
                SpectrumVoiceControls c = base;
                c.*field = nan;
                check(c);
            }
        }
        // Sane controls afterwards play normally: nothing was poisoned.
        const int samples = static_cast<int>(rate * 0.2);
        // Voice 0 of the swept pool plays the ordinary controls for 0.2 s, and the first quarter
        // is skipped to let the extremes die away.
        const std::vector<float> out = runMain(*pool, 5, 0, playing(), samples);
        EXPECT_GT(rms(out, static_cast<std::size_t>(samples / 4)), 0.3) << "rate " << rate;
    }
}

// Every engine slot with each knob at its ends or NaN and each CV at +-20 V, unpatched and patched:
// finite output within the 16-bit range times the level.
TEST(SpectrumVoicePool, EverySlotStaysFiniteAndBoundedAtExtremeControls)
{
    using Field = float SpectrumVoiceControls::*;
    // Engine is left out because the outer loop sets it, and level because it stays at 1, which is
    // what makes the fixed 5 V bound below valid.
    const Field knobs[] = {&SpectrumVoiceControls::note, &SpectrumVoiceControls::harmonics,
                           &SpectrumVoiceControls::timbre, &SpectrumVoiceControls::morph,
                           &SpectrumVoiceControls::fmAmount, &SpectrumVoiceControls::timbreAmount,
                           &SpectrumVoiceControls::morphAmount, &SpectrumVoiceControls::decay,
                           &SpectrumVoiceControls::colour};
    const Field cvs[] = {&SpectrumVoiceControls::fmCv, &SpectrumVoiceControls::harmonicsCv,
                         &SpectrumVoiceControls::timbreCv, &SpectrumVoiceControls::morphCv,
                         &SpectrumVoiceControls::trigger, &SpectrumVoiceControls::levelCv};
    for (int slot = 0; slot < 24; ++slot)
    {
        auto pool = std::make_unique<SpectrumVoicePool>();
        ASSERT_TRUE(pool->activate(2));
        auto check = [&](const SpectrumVoiceControls& c, const char* what) {
            // 60 samples are five blocks of 12, so a new control set reaches several renders
            // before the next replaces it.
            for (int n = 0; n < 60; ++n)
            {
                const auto r = pool->process(2, 0, c);
                ASSERT_TRUE(std::isfinite(r[0]) && std::isfinite(r[1])) << "slot " << slot << " " << what;
                ASSERT_LE(std::fabs(r[0]), 5.0f + 1e-6f) << "slot " << slot << " " << what;
                ASSERT_LE(std::fabs(r[1]), 5.0f + 1e-6f) << "slot " << slot << " " << what;
            }
        };
        for (int patched = 0; patched < 2; ++patched)
        {
            SpectrumVoiceControls base = playing(60.0f, static_cast<float>(slot));
            base.fmPatched = base.harmonicsPatched = base.timbrePatched = base.morphPatched = base.triggerPatched =
                base.levelPatched = static_cast<std::uint8_t>(patched);
            for (Field knob : knobs)
                for (float value : {-1000.0f, 0.0f, 1.0f, 1000.0f, nan})
                {
                    SpectrumVoiceControls c = base;
                    c.*knob = value;
                    check(c, "knob");
                }
            for (Field cv : cvs)
                for (float value : {-4.0f, 4.0f, nan})
                {
                    SpectrumVoiceControls c = base;
                    c.*cv = value;
                    check(c, "cv");
                }
        }
    }
}

} // namespace

// Controls built on demand give what controls passed every sample give, at a host rate with
// whole and split blocks, and are built once per rendered block; changes between blocks arrive.
TEST(SpectrumVoicePool, ControlsFromASourceAreBuiltOncePerBlockAndGiveTheSameSamples)
{
    struct Source
    {
        int sample = 0;
        int builds = 0;
        // Controls as a pure function of the sample number, so both pools can be given the same
        // ones. The note climbs a semitone every 50 samples, the level halves at 200 and the
        // engine changes at 300. Steps of 50 do not line up with blocks of 12, so changes also
        // fall inside blocks.
        SpectrumVoiceControls at(int n) const
        {
            SpectrumVoiceControls c = playing(48.0f + static_cast<float>(n / 50), n < 300 ? 8.0f : 2.0f);
            c.level = n < 200 ? 1.0f : 0.5f;
            return c;
        }
    };
    for (double rate : {48000.0, 44100.0})
    {
        auto direct = std::make_unique<SpectrumVoicePool>();
        auto lazy = std::make_unique<SpectrumVoicePool>();
        direct->prepare(rate);
        lazy->prepare(rate);
        ASSERT_TRUE(direct->activate(3));
        ASSERT_TRUE(lazy->activate(3));
        Source source;
        // The callback captures nothing and reaches the source through the context pointer, so the
        // source must outlive this object. Casting the const away is allowed because the source
        // itself is not const; it is needed to count the builds.
        const SpectrumVoiceControlSource from{&source, [](const void* context, std::size_t) {
                                                  auto& s = *const_cast<Source*>(static_cast<const Source*>(context));
                                                  ++s.builds;
                                                  return s.at(s.sample);
                                              }};
        constexpr int samples = 600;
        for (int n = 0; n < samples; ++n)
        {
            // Must be set before the lazy call, since the callback reads it to know which controls
            // to build.
            source.sample = n;
            const SpectrumVoiceControls c = source.at(n);
            const auto expected = direct->process(3, 1, c);
            // The level is passed on each sample, outside the source, because it acts on the
            // output at once, while the other controls wait for the next block.
            const auto got = lazy->process(3, 1, c.level, from);
            ASSERT_EQ(got[0], expected[0]) << rate << " Hz, sample " << n;
            ASSERT_EQ(got[1], expected[1]) << rate << " Hz, sample " << n;
        }
        // Blocks of 12 voice frames needed for 601 host samples: 50.1, so 51, at 48 kHz and 54.5,
        // so 55, at 44.1 kHz. The tolerance of one covers where the first block starts.
        const int blocks = static_cast<int>(std::ceil((samples + 1) * 48000.0 / rate / 12.0));
        EXPECT_NEAR(source.builds, blocks, 1) << rate << " Hz";
    }
}
