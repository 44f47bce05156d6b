// The shared resampling frame, measured with a stand-in engine that passes its input through.
#include "engines/EnginePool.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

using namespace kelto::morva;

namespace
{

// A pass-through engine: every engine sample becomes one output frame (x, -x).
template <std::size_t Block, std::size_t Ring, std::uint8_t MostSteps = 1>
struct PassThrough
{
    using Frame = detail::ResamplingFrame<1, float, Block, Ring, MostSteps>;
    Frame frame;

    explicit PassThrough(double hostRate, double engineRate) { frame.initialise(hostRate, engineRate); }

    StereoFrame process(float x)
    {
        // The frame calls the first function for each resampled input to make one entry of the
        // block, and the second whenever a block is full. The second channel is the negated first,
        // so mixed-up channels would show.
        return frame.process(
            {x}, [](const typename Frame::Input& s) { return s[0]; },
            [](const typename Frame::Block& block, typename Frame::Ring& ring) {
                for (float v : block)
                    ring.push({v, -v});
            });
    }
};

} // namespace

TEST(ResamplingFrame, SilentUntilFirstBlockThenOneForOneAtEqualRates)
{
    PassThrough<24, 128> engine(48000.0, 48000.0);
    std::vector<float> out;
    for (int n = 0; n < 400; ++n)
    {
        // The input is the sample number plus one, so an output value names the input it came
        // from, and 0 can only mean that nothing has come out yet.
        const StereoFrame f = engine.process(static_cast<float>(n + 1));
        out.push_back(f.first);
        EXPECT_EQ(f.second, -f.first);
    }
    // The 24th call, n = 23, completes the first block, and that same call already returns its
    // first frame, the value 1.
    for (int n = 0; n < 23; ++n)
        EXPECT_EQ(out[n], 0.0f) << "sample " << n << " comes before the first block is complete";
    EXPECT_EQ(out[23], 1.0f) << "the first frame comes out with the first complete block";
    // Once the ring has settled, every input sample comes out once, about one block late.
    const int delay = 100 - static_cast<int>(out[100]) + 1;
    // For example, an output of 77 at sample 100 came from the input at n = 76, which makes the
    // delay 100 - 77 + 1 = 24 samples.
    EXPECT_GE(delay, 23);
    EXPECT_LE(delay, 24 + 2);
    // After three blocks the outputs must rise by exactly one per sample; a dropped or repeated
    // frame would break the run.
    for (int n = 72; n < 400; ++n)
        ASSERT_EQ(out[n], static_cast<float>(n - delay + 1)) << "sample " << n;
}

// Neighbouring values whose interpolation does not simply give one of them: signed zeros, a value
// far below its neighbour, opposite signs.
const std::vector<float> awkwardValues{0.0f, -0.0f, -0.0f, 0.0f, 20.0f, 1e-20f, -20.0f, -1e-20f, 1e-30f, -0.0f,
                                       3.5f, -3.5f, -0.0f, -7.25f, 0.0f, 1e-40f, -10.0f, -0.0f, 10.0f, 0.0f};

// At equal rates the result is compared with the written-out formula, not with the plain input
// value, because the two can differ in their bits.
TEST(ResamplingFrame, EqualRatesGiveTheInterpolationsBits)
{
    // Input: after the first sample, each engine sample is the interpolation at a fraction of 1.
    detail::InputResampler<1> input;
    input.initialise(1.0);
    std::vector<float> appended;
    for (float v : awkwardValues)
        input.feed({v}, [&](const std::array<float, 1>& s) { appended.push_back(s[0]); });
    ASSERT_EQ(appended.size(), awkwardValues.size());
    EXPECT_EQ(std::signbit(appended[0]), std::signbit(awkwardValues[0]));
    for (std::size_t i = 1; i < appended.size(); ++i)
    {
        const double a = awkwardValues[i - 1];
        // This is not always the new value: from a = 20 to 1e-20 the difference rounds to -20 and
        // the sum is 0, so 1e-20 is lost; from 0 to -0.0 the sum is +0.
        const float expected = static_cast<float>(a + (static_cast<double>(awkwardValues[i]) - a) * 1.0);
        // Compared as bits because `==` takes 0.0 and -0.0 as equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(appended[i]), std::bit_cast<std::uint32_t>(expected)) << "sample " << i;
    }

    // Output: each host sample is the interpolation between a frame and the next at a phase of 0.
    detail::OutputRing<64> ring;
    for (float v : awkwardValues)
        ring.push({v, -v});
    detail::OutputInterpolator output;
    output.initialise(1.0);
    // Stops one short, as the last frame has no next one to interpolate towards.
    for (std::size_t i = 0; i + 1 < awkwardValues.size(); ++i)
    {
        const StereoFrame f = output.next(ring);
        for (const auto& [got, now, next] : {std::tuple {f.first, awkwardValues[i], awkwardValues[i + 1]},
                                             std::tuple {f.second, -awkwardValues[i], -awkwardValues[i + 1]}})
        {
            const double a = now;
            // The product is zero but its sign still counts: -0.0 followed by -7.25 stays -0.0,
            // while -0.0 followed by 10 becomes +0.
            const float expected = static_cast<float>(a + (static_cast<double>(next) - a) * 0.0);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected)) << "frame " << i;
        }
    }
}

// Two frames that differ only in the last template argument get the same input and must agree in
// every bit, whatever the ratio: one host sample is worth 12 engine samples at 8 kHz, 2 at 48 kHz
// and a quarter at 384 kHz.
TEST(ResamplingFrame, WholeStepsGiveTheTimeKeepingsBits)
{
    // Host rates at powers of two below and above the engine's, and rates between.
    for (double rate : {96000.0, 48000.0, 24000.0, 12000.0, 8000.0, 32000.0, 44100.0, 192000.0, 384000.0})
    {
        PassThrough<12, 256> kept(rate, 96000.0);
        PassThrough<12, 256, 8> whole(rate, 96000.0);
        for (int n = 0; n < 4000; ++n)
        {
            const float x = n % 3 == 0 ? awkwardValues[static_cast<std::size_t>(n / 3) % awkwardValues.size()]
                                       : static_cast<float>(std::sin(0.01 * n));
            const StereoFrame a = kept.process(x);
            const StereoFrame b = whole.process(x);
            // The cast packs both channels into one 64-bit number, so a single comparison covers
            // the pair, signs of zero included.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << "host rate " << rate << ", sample " << n;
        }
    }
}

TEST(ResamplingFrame, ConstantInputComesOutUnchangedAtEveryHostRate)
{
    for (double rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0})
    {
        PassThrough<32, 256> engine(rate, 32000.0);
        float last = 0.0f;
        // 10 ms is 320 engine samples, or ten blocks of 32, well past the initial silence at every
        // host rate.
        const int samples = static_cast<int>(rate / 100.0); // 10 ms
        for (int n = 0; n < samples; ++n)
            last = engine.process(0.75f).first;
        EXPECT_NEAR(last, 0.75f, 1e-6f) << "host rate " << rate;
    }
}

TEST(ResamplingFrame, SineKeepsItsLevelAcrossRateChange)
{
    // 440 Hz through a 48 kHz engine at a 44.1 kHz host: level within 1 % after the latency.
    PassThrough<12, 256> engine(44100.0, 48000.0);
    double peak = 0.0;
    for (int n = 0; n < 44100 / 10; ++n)
    {
        const float x = static_cast<float>(std::sin(2.0 * 3.141592653589793 * 440.0 * n / 44100.0));
        const float y = engine.process(x).first;
        // A block of 12 engine samples is about 11 host samples, so 1000 samples leave the
        // start-up far behind. The rest covers about 34 cycles of 100 samples each, dense enough
        // to come close to the true peak.
        if (n > 1000)
            peak = std::max(peak, std::fabs(static_cast<double>(y)));
    }
    EXPECT_NEAR(peak, 1.0, 0.01);
}

TEST(ResamplingFrame, OutputRingDropsOldestFramesWhenFull)
{
    detail::OutputRing<4> ring;
    for (int i = 0; i < 6; ++i)
        ring.push({static_cast<float>(i), 0.0f});
    // Six frames went into four places, so 0 and 1 are gone and 2 to 5 come out in order.
    EXPECT_EQ(ring.count(), 4u);
    StereoFrame f;
    for (int expected = 2; expected < 6; ++expected)
    {
        ASSERT_TRUE(ring.pop(f));
        EXPECT_EQ(f.first, static_cast<float>(expected));
    }
    EXPECT_FALSE(ring.pop(f));
}

TEST(ResamplingFrame, OutputRingBlockPushMatchesSinglePushes)
{
    // Blocks landing across the wrap and overflowing a ring that already holds frames.
    for (int before = 0; before < 12; ++before)
        for (std::size_t n : {0u, 1u, 5u, 8u})
        {
            detail::OutputRing<8> singles;
            detail::OutputRing<8> block;
            StereoFrame f;
            for (int i = 0; i < before; ++i)
            {
                singles.push({static_cast<float>(i), 0.0f});
                block.push({static_cast<float>(i), 0.0f});
                // One pop for every three pushes moves the read position as well as the write
                // position. With 11 frames before, 3 are popped and 8 remain, so the ring is full
                // and every frame of the block pushes out an old one.
                if (i % 3 == 2)
                    singles.pop(f), block.pop(f);
            }
            std::array<StereoFrame, 8> frames;
            for (std::size_t i = 0; i < n; ++i)
                frames[i] = {100.0f + static_cast<float>(i), -static_cast<float>(i)};
            for (std::size_t i = 0; i < n; ++i)
                singles.push(frames[i]);
            block.push(frames.data(), n);
            ASSERT_EQ(block.count(), singles.count()) << before << " before, " << n << " pushed";
            StereoFrame expected;
            while (singles.pop(expected))
            {
                ASSERT_TRUE(block.pop(f));
                EXPECT_EQ(f, expected) << before << " before, " << n << " pushed";
            }
        }
}

TEST(EnginePoolUnits, VoltsToSixteenBitSamples)
{
    struct Case
    {
        float volts;
        std::int16_t sample;
    };
    // Full scale is 32767 on both sides, so -5 V gives -32767 and not -32768. Infinity gives 0
    // like NaN and is not limited to full scale.
    for (const Case& c : {Case{0.0f, 0}, Case{5.0f, 32767}, Case{7.0f, 32767}, Case{-5.0f, -32767},
                          Case{-7.0f, -32767}, Case{1.0f, 6553}, Case{-1.0f, -6553},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0},
                          Case{std::numeric_limits<float>::infinity(), 0}})
        EXPECT_EQ(voltsToSample16(c.volts), c.sample) << c.volts << " V";
    // The way back divides by 32768, so 5 V converted to 32767 returns as about 4.99985 V, and
    // only -32768 reaches the limit.
    EXPECT_FLOAT_EQ(sample16ToVolts(32767), 32767.0f * 5.0f / 32768.0f);
    EXPECT_EQ(sample16ToVolts(-32768), -5.0f); // every 16-bit sample lands within +-5 V
    EXPECT_LT(sample16ToVolts(32767), 5.0f);
}

TEST(EnginePoolUnits, BlockConversionMatchesTheSingleChannelOne)
{
    // Halves of a step either side of zero and their neighbours, the limits, non-finite values.
    std::vector<float> values{0.0f, -0.0f, 5.0f, -5.0f, 7.0f, -7.0f, 1e30f, -1e30f, 1e-40f, -1e-40f,
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max()};
    for (int k = -12; k <= 12; ++k)
    {
        // With 6553.4 steps to the volt, this is the voltage halfway between samples k and k + 1,
        // where a difference in rounding would show first.
        float v = static_cast<float>((k + 0.5) / 6553.4);
        // Three steps down, then seven values upwards, cover the half itself and three neighbours
        // on each side.
        for (int step = 0; step < 3; ++step)
            v = std::nextafter(v, -1.0f);
        for (int step = 0; step < 7; ++step, v = std::nextafter(v, 1.0f))
            values.push_back(v);
    }
    for (int k = -500; k <= 500; ++k)
        values.push_back(static_cast<float>(k) * 0.01037f);
    // Interleaved as two-channel frames, each value once in either channel.
    std::vector<float> volts;
    for (std::size_t i = 0; i < values.size(); ++i)
        volts.insert(volts.end(), {values[i], values[values.size() - 1 - i]});
    if (volts.size() % 4 != 0)
        volts.insert(volts.end(), {0.0f, 0.0f});
    std::vector<std::int16_t> samples(volts.size(), 99);
    voltsToSamples16(volts.data(), samples.data(), volts.size() / 2);
    for (std::size_t i = 0; i < volts.size(); ++i)
        EXPECT_EQ(samples[i], voltsToSample16(volts[i])) << volts[i] << " V, value " << i;
}

TEST(EnginePoolUnits, RunOfSamplesToVoltsMatchesTheOneByOneFormAtEveryLengthAndOffset)
{
    std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768, 16384, -16385, 12345, -23456};
    for (int k = 0; k < 40; ++k)
        samples.push_back(static_cast<std::int16_t>(k * 1637 - 32000));
    constexpr float untouched = 99.0f;
    // The longest run, 40 samples from offset 3, stays within the 49 available. The lengths lie
    // around multiples of 8, where code that works in groups would change over to single samples.
    for (std::size_t offset : {0u, 1u, 3u})
        for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 40u})
        {
            // One spare value on each side shows a store outside the run.
            std::vector<float> volts(count + 2, untouched);
            samples16ToVolts(samples.data() + offset, volts.data() + 1, count);
            EXPECT_EQ(volts.front(), untouched) << count << " from " << offset;
            EXPECT_EQ(volts.back(), untouched) << count << " from " << offset;
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(volts[i + 1]),
                          std::bit_cast<std::uint32_t>(sample16ToVolts(samples[offset + i])))
                    << count << " from " << offset << ", sample " << i;
        }
}

TEST(EnginePoolUnits, RoundToIntMatchesLroundAtHalvesAndTheirNeighbours)
{
    // Adding 0.5 and rounding down fails here: the sum rounds up to 1, while `lround` gives 0.
    const double justBelowHalf = std::nextafter(0.5, 0.0);
    std::vector<double> values{0.0, -0.0, justBelowHalf, -justBelowHalf, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5,
                               std::nextafter(2.5, 0.0), std::nextafter(-2.5, 0.0), 32767.4999, -32767.5,
                               1073741823.5, 1073741824.5, -1073741824.5, 1e300, -1e300,
                               std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (int k = -2000; k <= 2000; ++k)
        values.push_back(static_cast<double>(static_cast<float>(k) * 0.25f + 0.0001f * static_cast<float>(k % 7)));
    // `lround` takes halves away from zero, 2.5 to 3 and -2.5 to -3, and `roundToInt` has to
    // follow it on both sides.
    for (double v : values)
        EXPECT_EQ(roundToInt(v), static_cast<std::int32_t>(std::lround(v))) << v;
    // Floats: every value around the halves up to 64 in magnitude, and the float just below 2^23.
    for (int half = -129; half <= 129; half += 2)
    {
        float f = static_cast<float>(half) * 0.5f;
        for (int k = 0; k < 3; ++k)
            f = std::nextafter(f, -1e9f);
        for (int k = 0; k < 7; ++k, f = std::nextafter(f, 1e9f))
            EXPECT_EQ(roundSmall(f), static_cast<std::int32_t>(std::lround(f))) << f;
    }
    // This is 8388607.5, since floats just under 2^23 lie 0.5 apart; as a half it must round up to
    // 8388608.
    const float below = std::nextafter(8388608.0f, 0.0f);
    EXPECT_EQ(roundSmall(below), static_cast<std::int32_t>(std::lround(below)));
}

TEST(EnginePoolUnits, GateFlagsMarkRisingHighAndFallingAtOneVolt)
{
    std::uint8_t flags = 0;
    const float inputs[] = {0.0f, 0.1f, 0.5f, 0.09f, 0.0f, 0.2f};
    const std::uint8_t expected[] = {0, 3, 1, 4, 0, 3};
    for (std::size_t i = 0; i < std::size(inputs); ++i)
    {
        // The returned flags are the only memory between samples. Inputs 0.1, 0.5 and 0.09 give 3
        // (high and rising), 1 (still high) and 4 (falling), so a level equal to the threshold of
        // 0.1 counts as high.
        flags = nextGateFlags(flags, inputs[i]);
        EXPECT_EQ(flags, expected[i]) << "step " << i;
    }
}

TEST(EnginePoolUnits, HostRateIsClampedAndNonFiniteFallsBack)
{
    EXPECT_EQ(clampHostRate(4000.0), 8000.0);
    EXPECT_EQ(clampHostRate(500000.0), 384000.0);
    EXPECT_EQ(clampHostRate(44100.0), 44100.0);
    EXPECT_EQ(clampHostRate(std::numeric_limits<double>::quiet_NaN()), 48000.0);
    // Infinity is not treated as a very high rate: it gives 48000, not the limit of 384000.
    EXPECT_EQ(clampHostRate(std::numeric_limits<double>::infinity()), 48000.0);
}
