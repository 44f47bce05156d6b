// PARTICLE LOOM pool with its granular delay texture engine: dry path level and pitch at host
// rates, inputs held to +-10 V, freeze threshold, TIME SPREAD with TIME patched, medium changes
// erasing the recording, and a sweep of extreme, +-20 V and non-finite controls at 8 kHz..384 kHz,
// allocation-free.
#include "engines/ParticleLoomPool.h"

#include "engines/dspkit/Random.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace kelto::morva;

namespace
{

constexpr double pi = 3.14159265358979323846;

ParticleLoomControls baseControls()
{
    ParticleLoomControls c;
    c.size = 0.5f;
    c.shape = 0.5f;
    c.density = 0.1f;
    c.mix = 1.0f;
    c.level = 1.0f;
    c.media = 3;
    return c;
}

struct PoolRun
{
    std::vector<float> left;
    std::vector<float> right;
};

// Drives a fresh pool (module 1) for `samples` host samples; `fill` sets the controls.
template <class Fill>
PoolRun runPool(double hostRate, int samples, Fill&& fill, ParticleLoomPool* existing = nullptr)
{
    std::unique_ptr<ParticleLoomPool> owned;
    ParticleLoomPool* pool = existing;
    if (pool == nullptr)
    {
        owned = std::make_unique<ParticleLoomPool>();
        pool = owned.get();
        pool->prepare(hostRate);
        EXPECT_TRUE(pool->activate(1));
    }
    PoolRun run;
    run.left.reserve(static_cast<std::size_t>(samples));
    run.right.reserve(static_cast<std::size_t>(samples));
    for (int n = 0; n < samples; ++n)
    {
        // Rebuilt on every sample, so a field that `fill` sets for one sample does not carry over
        // to the next.
        ParticleLoomControls c = baseControls();
        fill(c, n);
        const auto out = pool->process(1, c);
        run.left.push_back(out[0]);
        run.right.push_back(out[1]);
    }
    return run;
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Counts upward zero crossings, one per cycle, and divides by the seconds measured. At 8 kHz the
// dry test measures 3000 samples, or 0.375 s, so one crossing more or less moves the result by
// about 2.7 Hz, inside its 10 Hz margin.
double crossingFrequency(const std::vector<float>& x, std::size_t from, double rate)
{
    int crossings = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        crossings += x[i - 1] < 0.0f && x[i] >= 0.0f ? 1 : 0;
    return crossings * rate / static_cast<double>(x.size() - from);
}

} // namespace

// DRY / WET 0: three quarters of the input, at its pitch, at every host rate.
TEST(ParticleLoomPool, DryPathKeepsLevelAndPitchAtEveryHostRate)
{
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0})
    {
        const double hz = std::min(500.0, rate / 16.0);
        const int samples = static_cast<int>(rate * 0.5);
        const PoolRun run = runPool(rate, samples, [&](ParticleLoomControls& c, int n) {
            c.mix = 0.0f;
            c.left = 4.0f * static_cast<float>(std::sin(2.0 * pi * hz * n / rate));
            c.right = c.left;
        });
        // The first quarter is left out so that the silence at the start does not lower the level.
        const std::size_t from = static_cast<std::size_t>(samples / 4);
        EXPECT_NEAR(rms(run.left, from, run.left.size()), 0.75 * 4.0 / std::sqrt(2.0), 0.05) << rate;
        EXPECT_NEAR(crossingFrequency(run.left, from, rate), hz, 0.02 * hz) << rate;
    }
}

TEST(ParticleLoomPool, UnboundIdAndNonFiniteLevelGiveSilence)
{
    ParticleLoomPool pool;
    pool.prepare(48000.0);
    ASSERT_TRUE(pool.activate(5));
    ParticleLoomControls c = baseControls();
    c.left = c.right = 3.0f;
    // Dry only, so the input of 3 would be heard if either silence rule failed; a wet path could
    // be quiet merely for want of recorded sound.
    c.mix = 0.0f;
    for (int n = 0; n < 2000; ++n)
    {
        EXPECT_EQ(pool.process(6, c), (std::array<float, 2>{0.0f, 0.0f}));
        c.level = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(pool.process(5, c), (std::array<float, 2>{0.0f, 0.0f}));
    }
}

// Inputs past +-10 V act as +-10 V, through the granular and delay modes, bit for bit (the wet
// path sounds: short time, full feedback).
TEST(ParticleLoomPool, InputsAreHeldToTenVolts)
{
    // The two lists pair up by index: each entry of `held` is the `wild` one limited to +-10.
    // Values already in range, such as 3.25 and -0.0, are the same in both.
    const float wild[] = {23.0f, -17.5f, 10.0f, -10.0f, 3.25f, 1e6f, -1e6f, -0.0f};
    const float held[] = {10.0f, -10.0f, 10.0f, -10.0f, 3.25f, 10.0f, -10.0f, -0.0f};
    constexpr int wildCount = 8;
    for (float size : {0.5f, 1.0f})
    {
        auto run = [&](const float* values) {
            // The generator's state is shared and outlives a pool, so without this the second run
            // would continue the sequence of the first and its grains would differ.
            dspkit::Random::rng_state_ = 33; // the grains draw the same randomness in both runs
            return runPool(48000.0, 48000, [&](ParticleLoomControls& c, int n) {
                c.size = size;
                c.time = 0.05f;
                c.feedback = 1.0f;
                c.density = 0.9f;
                // Loud stretches of 700 samples alternate with 2300 of a tone within +-4, which is
                // the same in both runs. The divisors 7 and 5 make the two channels step at
                // different moments.
                const bool loud = n % 3000 < 700;
                const float tone = static_cast<float>(std::sin(2.0 * pi * 220.0 * n / 48000.0));
                c.left = loud ? values[(n / 7) % wildCount] : 4.0f * tone;
                c.right = loud ? values[(n / 5) % wildCount] : -4.0f * tone;
            });
        };
        const PoolRun a = run(wild);
        const PoolRun b = run(held);
        // Two silent runs would also match, so the second half has to carry sound first.
        ASSERT_GT(rms(a.left, 24000, a.left.size()), 0.1) << size;
        for (std::size_t i = 0; i < a.left.size(); ++i)
        {
            ASSERT_EQ(a.left[i], b.left[i]) << "size " << size << ", sample " << i;
            ASSERT_EQ(a.right[i], b.right[i]) << "size " << size << ", sample " << i;
        }
    }
}

// A recorded tone keeps sounding when FREEZE reaches 5 V, not at 4 V.
TEST(ParticleLoomPool, FreezeNeedsFiveVolts)
{
    // Records two seconds of tone, then feeds silence and measures from 30000 samples (0.625 s)
    // later. That is past the 0.4 s the grains read back at this time setting, so an unfrozen
    // recording has only silence left to play.
    auto tailAfterInputStops = [](float freezeVolts) {
        const PoolRun run = runPool(48000.0, 48000 * 3, [&](ParticleLoomControls& c, int n) {
            c.time = 0.1f;
            const bool recording = n < 48000 * 2;
            c.left = recording ? 3.0f * static_cast<float>(std::sin(2.0 * pi * 440.0 * n / 48000.0)) : 0.0f;
            c.right = c.left;
            // The control is a tenth of the voltage, so 4 V becomes 0.4 and 5 V becomes 0.5. It
            // rises on the first silent sample, before silence replaces the tone in the recording.
            c.freeze = recording ? 0.0f : freezeVolts * 0.1f;
        });
        return rms(run.left, 48000 * 2 + 30000, run.left.size());
    };
    EXPECT_LT(tailAfterInputStops(4.0f), 1e-3);
    EXPECT_GT(tailAfterInputStops(5.0f), 0.2);
}

// With the TIME input patched the randomisation amount is 1 and TIME SPREAD does nothing.
TEST(ParticleLoomPool, TimeSpreadActsOnlyWhileTimeIsUnpatched)
{
    auto render = [](float spread, bool patched) {
        return runPool(48000.0, 24000, [&](ParticleLoomControls& c, int n) {
            c.left = c.right = 2.0f * static_cast<float>(std::sin(0.013 * n));
            c.density = 0.05f;
            c.time = 0.02f;
            c.timeSpread = spread;
            c.timePatched = patched ? 1 : 0;
        }).left;
    };
    // The unpatched pair below shows that the control has an effect at all; without it this
    // equality could come from a spread that is never read.
    EXPECT_EQ(render(0.0f, true), render(1.0f, true));
    EXPECT_NE(render(0.0f, false), render(1.0f, false));
}

// Turning MEDIA reconfigures at the next block and erases the recording: the grains, reading
// 0.4 s back, fall silent on the new medium while they keep playing on the old one.
TEST(ParticleLoomPool, MediaChangeStartsTheNewMediumFromSilence)
{
    // Measures from 50 ms to 250 ms after the change. The input tone goes on, but grains reading
    // 0.4 s back cannot reach its newest part yet, so sound in this window has to come from before
    // the change.
    auto tail = [](std::int32_t laterMedia) {
        const PoolRun run = runPool(48000.0, 48000 * 2 + 12000, [&](ParticleLoomControls& c, int n) {
            c.time = 0.1f;
            c.left = c.right = 3.0f * static_cast<float>(std::sin(2.0 * pi * 300.0 * n / 48000.0));
            c.media = n < 48000 * 2 ? 3 : laterMedia;
        });
        return rms(run.left, 48000 * 2 + 2400, run.left.size());
    };
    // Keeping medium 3 is the reference: it proves that the window holds sound when nothing is
    // erased.
    EXPECT_GT(tail(3), 0.2);
    EXPECT_LT(tail(1), 1e-3);
    EXPECT_LT(tail(0), 1e-3);
}

TEST(ParticleLoomPool, SweepOfExtremesStaysFiniteBoundedAndAllocationFree)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float extremes[] = {-20.0f, 0.0f, 20.0f, nan, inf, -inf};
    for (double rate : {8000.0, 44100.0, 96000.0, 192000.0, 384000.0})
    {
        auto pool = std::make_unique<ParticleLoomPool>();
        pool->prepare(rate);
        // Counting starts after construction and `prepare`, so it covers activation and
        // processing.
        test::AllocationCounter counter;
        ASSERT_TRUE(pool->activate(7));
        ASSERT_TRUE(pool->activate(8));
        ASSERT_FALSE(pool->activate(9));
        double energy = 0.0;
        // Each setting lasts 5 ms: 40 samples at 8 kHz, 1920 at 384 kHz. Six media times six
        // values make 180 ms per rate.
        const int perSetting = static_cast<int>(rate / 200.0);
        // -1 and 4 lie one step outside the 0 to 3 used by the other tests.
        for (std::int32_t media = -1; media <= 4; ++media)
        {
            for (float e : extremes)
            {
                for (int n = 0; n < perSetting; ++n)
                {
                    ParticleLoomControls c;
                    // NaN and infinity first come at n = 3 and n = 5, so even a setting of 40
                    // samples contains both.
                    c.left = n % 97 == 3 ? nan : 20.0f * static_cast<float>(std::sin(0.05 * n));
                    c.right = n % 89 == 5 ? inf : -20.0f;
                    c.time = e;
                    c.timeCv = e;
                    c.size = n % 2 ? e : 1.0f;
                    c.sizeCv = e;
                    c.shape = e;
                    c.shapeCv = -e;
                    c.pitch = e * 3.0f;
                    c.pitchCv = e;
                    c.density = e;
                    c.densityCv = -e;
                    c.feedback = e;
                    c.mix = e;
                    c.reverb = e;
                    c.timeSpread = e;
                    c.pitchSpread = -e;
                    // Freeze changes every 50 samples. A setting at 8 kHz ends before that and
                    // keeps the value 2.
                    c.freeze = (n / 50) % 2 ? e : 2.0f;
                    c.level = 1.0f;
                    c.media = media;
                    // The periods 3, 5, 7 and 2 share no factor, so all 16 combinations of the
                    // flags occur within 210 samples, which settings from 44.1 kHz up (220 samples
                    // or more) reach.
                    c.timePatched = static_cast<std::uint8_t>(n % 3 == 0);
                    c.sizePatched = static_cast<std::uint8_t>(n % 5 == 0);
                    c.shapePatched = static_cast<std::uint8_t>(n % 7 == 0);
                    c.pitchPatched = static_cast<std::uint8_t>(n % 2 == 0);
                    for (std::uint32_t id : {7u, 8u})
                    {
                        const auto out = pool->process(id, c);
                        for (float x : out)
                        {
                            ASSERT_TRUE(std::isfinite(x)) << "rate " << rate << " media " << media << " value " << e;
                            ASSERT_LE(std::fabs(x), 10.0f);
                            energy += static_cast<double>(x) * x;
                        }
                    }
                }
            }
        }
        EXPECT_EQ(counter.allocations(), 0u) << "rate " << rate;
        // All-zero output would pass the bounds above, so some sound is required.
        EXPECT_GT(energy, 1.0) << "rate " << rate;
    }
}
