// VECTOR FOLD pool with its cross-modulation engine: control mapping, pitch, level, the
// one-to-one path at 96 kHz, and a sweep of every algorithm and carrier shape at several host
// rates with bad inputs, allocation-free.
#include "engines/VectorFoldPool.h"

#include "engines/EnginePool.h"
#include "engines/crossmod/Modulator.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace kelto::morva;

namespace
{

constexpr double pi = 3.14159265358979323846;

struct PoolRun
{
    // One entry per host sample in both vectors, out[0] here and out[1] in aux, so an index is
    // also the sample time.
    std::vector<float> main;
    std::vector<float> aux;
};

// Drives a fresh pool (one module, id 1) with controls that `fill` sets per host sample.
template <class Fill>
PoolRun runPool(double hostRate, int samples, Fill&& fill)
{
    auto pool = std::make_unique<VectorFoldPool>();
    pool->prepare(hostRate);
    EXPECT_TRUE(pool->activate(1));
    PoolRun run;
    for (int n = 0; n < samples; ++n)
    {
        // The controls are rebuilt for every sample, so nothing that fill sets carries over to the
        // next one. It runs after these three assignments and can override them; what neither sets
        // stays at the struct's defaults.
        VectorFoldControls c;
        c.carrierDrive = 0.6f;
        c.modulatorDrive = 0.6f;
        c.level = 1.0f;
        fill(c, n);
        const auto out = pool->process(1, c);
        run.main.push_back(out[0]);
        run.aux.push_back(out[1]);
    }
    return run;
}

// Averages over whole periods between the first and last upward crossings after index from, which
// leaves the start-up out of the measurement. Fewer than two crossings give 0.
double zeroCrossingFrequency(const std::vector<float>& x, std::size_t from, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation places the crossing between samples: values -1 and 3 put it
            // 0.25 after i - 1. The strict and non-strict tests above keep the divisor from being
            // zero.
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            // The first crossing only marks the start, so crossings counts full periods rather
            // than crossings.
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings == 0 ? 0.0 : rate * crossings / (last - first);
}

} // namespace

TEST(VectorFoldPool, CarrierVoltsReachTheEngineAsSaturated16BitSamples)
{
    EXPECT_EQ(voltsToSample16(7.0f), 32767);
    // The negative limit mirrors the positive one, so -32768 is not the expected result even for
    // large negative voltages.
    EXPECT_EQ(voltsToSample16(-7.0f), -32767);
    EXPECT_EQ(voltsToSample16(5.0f), 32767);
    EXPECT_EQ(voltsToSample16(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(VectorFoldPool, AlgorithmControlIsClampedToItsRange)
{
    auto withAlgorithm = [](float knob, float cv) {
        return runPool(48000.0, 4000, [&](VectorFoldControls& c, int n) {
            c.carrier = 3.0f * static_cast<float>(std::sin(2.0 * pi * 500.0 * n / 48000.0));
            c.modulator = 3.0f * static_cast<float>(std::sin(2.0 * pi * 1300.0 * n / 48000.0));
            c.algorithm = knob;
            c.algorithmCv = cv;
        });
    };
    // ALGORITHM 8 with +5 V is algorithm 1; ALGORITHM 4 with -5 V is algorithm 0.
    EXPECT_EQ(withAlgorithm(8.0f, 5.0f).main, withAlgorithm(8.0f, 0.0f).main);
    EXPECT_EQ(withAlgorithm(4.0f, -5.0f).main, withAlgorithm(0.0f, 0.0f).main);
    // Without this check the two equalities above would also pass if the algorithm control were
    // ignored.
    EXPECT_NE(withAlgorithm(4.0f, 0.0f).main, withAlgorithm(0.0f, 0.0f).main);
}

TEST(VectorFoldPool, PitchAndVoltPerOctaveSetTheInternalCarrier)
{
    auto pitchOf = [](float pitch, float cv) {
        const PoolRun run = runPool(48000.0, 48000, [&](VectorFoldControls& c, int) {
            c.carrierShape = 1; // internal sine
            c.pitch = pitch;
            c.pitchCv = cv;
        });
        // Skips the first half second and measures the second half, about 220 periods at 440 Hz.
        return zeroCrossingFrequency(run.aux, 24000, 48000.0);
    };
    // Pitch is in semitones around note 60, so 9 gives note 69; one volt adds 12 semitones and -2
    // V lands on note 45.
    EXPECT_NEAR(pitchOf(9.0f, 0.0f), 440.0, 1.0);   // note 69
    EXPECT_NEAR(pitchOf(9.0f, 1.0f), 880.0, 2.0);   // +1 V: an octave up
    EXPECT_NEAR(pitchOf(9.0f, -2.0f), 110.0, 0.5);
    // The note never exceeds 120.
    auto auxOf = [](float pitch, float cv) {
        return runPool(48000.0, 3000, [&](VectorFoldControls& c, int) {
            c.carrierShape = 1;
            c.pitch = pitch;
            c.pitchCv = cv;
        }).aux;
    };
    // Pitch 100 with +5 V asks for note 60 + 100 + 60 = 220, while pitch 60 alone asks for exactly
    // 120. Identical samples show that the first was limited to the second.
    EXPECT_EQ(auxOf(100.0f, 5.0f), auxOf(60.0f, 0.0f));
}

TEST(VectorFoldPool, LevelAboveOneActsAsOne)
{
    auto withLevel = [](float level) {
        return runPool(44100.0, 3000, [&](VectorFoldControls& c, int n) {
            c.carrier = 4.0f * static_cast<float>(std::sin(0.03 * n));
            c.modulator = 4.0f * static_cast<float>(std::sin(0.011 * n));
            c.algorithm = 2.5f;
            c.level = level;
        });
    };
    const PoolRun one = withLevel(1.0f);
    const PoolRun three = withLevel(3.0f);
    EXPECT_EQ(one.main, three.main);
    EXPECT_EQ(one.aux, three.aux);
    // Halving a float of ordinary size only changes its exponent, so exact equality is a fair
    // demand. It holds when level is a plain gain on the finished output; rounding to 16 bits
    // after the gain would break it.
    const PoolRun half = withLevel(0.5f);
    for (std::size_t i = 0; i < one.main.size(); ++i)
        EXPECT_EQ(half.main[i], one.main[i] * 0.5f);
    // A NaN level has to give silence, not NaN samples.
    for (float x : withLevel(std::numeric_limits<float>::quiet_NaN()).main)
        EXPECT_EQ(x, 0.0f);
}

TEST(VectorFoldPool, At96kHzTheOutputsFollowTheEngineFramesOneBlockLate)
{
    // Must stay a multiple of 96, because the reference loop below hands over full blocks and
    // would otherwise run past the end of both vectors.
    const int samples = 96 * 20;
    auto controls = [](VectorFoldControls& c, int n) {
        c.carrier = 4.5f * static_cast<float>(std::sin(2.0 * pi * 700.0 * n / 96000.0));
        c.modulator = 4.5f * static_cast<float>(std::sin(2.0 * pi * 2900.0 * n / 96000.0));
        c.algorithm = 3.1f;
        c.timbre = 0.4f;
        c.carrierDrive = 0.7f;
        c.modulatorDrive = 0.5f;
        c.pitch = 2.0f;
        c.level = 1.0f;
    };
    const PoolRun run = runPool(96000.0, samples, controls);

    // The engine on its own, fed the same 16-bit frames in 96-frame blocks.
    auto modulator = std::make_unique<crossmod::Modulator>();
    modulator->Init(96000.0f);
    auto& p = *modulator->EditableParameters();
    p.drive[0] = 0.7f;
    p.drive[1] = 0.5f;
    // The engine takes the algorithm as 0 to 1, so the 0 to 8 control is divided by 8. The note
    // below is likewise 60 plus the pitch of 2.
    p.algorithm = 3.1f / 8.0f;
    p.timbre = 0.4f;
    p.phase_shift = 0.0f;
    p.note = 62.0f;
    p.carrier_shape = 0;
    std::vector<crossmod::ShortFrame> in(samples), out(samples);
    for (int n = 0; n < samples; ++n)
    {
        VectorFoldControls c;
        controls(c, n);
        in[n] = {voltsToSample16(c.carrier), voltsToSample16(c.modulator)};
    }
    for (int b = 0; b < samples; b += 96)
        modulator->Process(&in[b], &out[b], 96);

    // The first block appears 95 samples late; the frame's output interpolator primes itself
    // with two frames, so at the first block boundary one frame is held for two extra samples and
    // from then on every frame follows one for one, 97 samples late.
    for (int n = 0; n < 95; ++n)
        ASSERT_EQ(run.main[n], 0.0f);
    for (int n = 95; n < samples; ++n)
    {
        // Samples 190, 191 and 192 all expect frame 95, and 193 expects frame 96. The last sample,
        // 1919, reaches frame 1822, so the final 97 reference frames are not compared.
        const int frame = n <= 190 ? n - 95 : (n <= 192 ? 95 : n - 97);
        ASSERT_EQ(run.main[n], sample16ToVolts(out[frame].l)) << n;
        ASSERT_EQ(run.aux[n], sample16ToVolts(out[frame].r)) << n;
    }
}

TEST(VectorFoldPool, SweepOfAlgorithmsAndShapesStaysFiniteBoundedAndAllocationFree)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (double rate : {8000.0, 44100.0, 96000.0, 192000.0})
    {
        auto pool = std::make_unique<VectorFoldPool>();
        pool->prepare(rate);
        // Counting starts after construction and prepare, which may allocate; activate and process
        // may not. The loop calls the pool directly because runPool grows vectors and would add
        // allocations of its own.
        test::AllocationCounter counter;
        ASSERT_TRUE(pool->activate(7));
        ASSERT_TRUE(pool->activate(8));
        // Summed over both modules and both outputs, to catch a pool that meets the finite and
        // bounded checks by staying silent.
        double energy = 0.0;
        for (int shape = 0; shape <= 3; ++shape)
        {
            // Steps of 0.5 are exact in binary, so the loop does reach 8.0 and covers 17 settings,
            // whole algorithms as well as the midpoints between them.
            for (float algorithm = 0.0f; algorithm <= 8.0f; algorithm += 0.5f)
            {
                for (int n = 0; n < 400; ++n)
                {
                    VectorFoldControls c;
                    // The bad values recur at different prime intervals. Four controls are bad
                    // together at n = 0, and after that each fault arrives alone within the 400
                    // samples. The pool is not reset between settings, so a NaN kept in its state
                    // would surface in later samples.
                    c.carrier = n % 97 == 3 ? nan : 9.0f * static_cast<float>(std::sin(0.07 * n));
                    c.modulator = n % 89 == 5 ? inf : 6.0f * static_cast<float>(std::sin(0.19 * n));
                    c.algorithm = algorithm;
                    c.algorithmCv = n % 101 == 0 ? nan : 0.0f;
                    c.timbre = static_cast<float>(n % 3) * 0.5f;
                    c.timbreCv = n % 103 == 0 ? -inf : 0.0f;
                    c.carrierDrive = n % 107 == 0 ? nan : 1.0f;
                    c.modulatorDrive = 0.8f;
                    // Runs from -60 to 87, which with the usual 0.5 V covers notes 6 to 153 and so
                    // passes the limit of 120.
                    c.pitch = static_cast<float>(n % 50) * 3.0f - 60.0f;
                    c.pitchCv = n % 109 == 0 ? inf : 0.5f;
                    c.level = 1.0f;
                    c.carrierShape = shape;
                    // Two modules take turns on every sample, so the pool is exercised with more
                    // than one active id.
                    for (std::uint32_t id : {7u, 8u})
                    {
                        const auto out = pool->process(id, c);
                        for (float x : out)
                        {
                            ASSERT_TRUE(std::isfinite(x)) << "rate " << rate << " shape " << shape << " algorithm " << algorithm;
                            ASSERT_LE(std::fabs(x), 5.0f);
                            energy += static_cast<double>(x) * x;
                        }
                    }
                }
            }
        }
        EXPECT_EQ(counter.allocations(), 0u) << "rate " << rate;
        EXPECT_GT(energy, 1.0) << "rate " << rate;
    }
}
