#include "modules/shared/HarmonicVoice.h"

#include "Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

namespace kelto::morva {
namespace {

constexpr float sampleRate = 48000.0f;

class HarmonicVoiceTest : public ::testing::Test {
protected:
    void SetUp() override { fillHarmonicSine(*sine); }

    HarmonicSettings settings(float frequency) const
    {
        HarmonicSettings s;
        s.frequency = frequency;
        s.tilt = 0.3f;
        s.focus = 0.4f;
        s.width = 0.5f;
        s.stretch = 0.0f;
        s.sampleRate = sampleRate;
        return s;
    }

    // Renders n samples of one output (0 MAIN, 1 ODD, 2 EVEN).
    std::vector<double> render(HarmonicVoice& voice, HarmonicSpectrumCache& cache, HarmonicSettings s, int count,
                               std::size_t n, std::size_t output, const HarmonicSine* table)
    {
        std::vector<double> out(n);
        for (auto& v : out)
            v = voice.next(s, count, 1.0f / sampleRate, 240, cache, table)[output];
        return out;
    }

    // Voice v's own fields from its settings, and what the voice gives alone with them.
    std::array<float, 3> fieldsAndAlone(HarmonicVoiceFields& fields, std::size_t v, const HarmonicSettings& s, int count,
                                        HarmonicVoice& alone, HarmonicSpectrumCache& aloneCache) const
    {
        fields.frequency[v] = s.frequency;
        fields.tilt[v] = s.tilt;
        fields.focus[v] = s.focus;
        fields.stretch[v] = s.stretch;
        fields.count[v] = count;
        return alone.next(s, count, 1.0f / sampleRate, 240, aloneCache, sine.get());
    }

    std::unique_ptr<HarmonicSine> sine = std::make_unique<HarmonicSine>();
};

TEST_F(HarmonicVoiceTest, SineTableHasTheWrapEntry)
{
    EXPECT_EQ(sine->values[0], 0.0f);
    EXPECT_EQ(sine->values[1024], 1.0f);
    EXPECT_EQ(sine->values[4096], sine->values[0]);
}

TEST_F(HarmonicVoiceTest, TableSineIsWithinItsInterpolationBoundOverTheWholeTurn)
{
    // Phases across the whole turn with every bit pattern below the 12 that pick the point: the linear interpolation
    // between points 1/4096 turn apart errs by at most (2 pi / 4096)^2 / 8 = 2.9e-7, plus the rounding of the table
    // and of the float arithmetic (below 1e-7).
    std::uint64_t bits = 0x9e3779b97f4a7c15ull;
    for (std::uint64_t i = 0; i < (1 << 20); ++i) {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        const HarmonicPhase phase = (i << 44) | (bits >> 20);
        const double exact = std::sin(2.0 * std::numbers::pi * std::ldexp(static_cast<double>(phase), -64));
        ASSERT_NEAR(harmonicSineLookup(*sine, phase), exact, 4e-7) << phase;
    }
}

TEST_F(HarmonicVoiceTest, SinglePartialIsAFullSineOnMainAndOddWithEvenSilent)
{
    HarmonicVoice voice;
    HarmonicSpectrumCache cache;
    float peakMain = 0.0f;
    for (int i = 0; i < 4800; ++i) {
        const auto r = voice.next(settings(110.0f), 1, 1.0f / sampleRate, 240, cache, sine.get());
        EXPECT_EQ(r[0], r[1]);
        EXPECT_EQ(r[2], 0.0f);
        peakMain = std::max(peakMain, std::abs(r[0]));
    }
    EXPECT_NEAR(peakMain, 1.0f, 1e-3f);
}

TEST_F(HarmonicVoiceTest, SpectrumShowsThePartialCount)
{
    const float f0 = 375.0f; // on a bin of a 4096-point FFT at 48 kHz (bin 11.72 Hz x 32)
    for (int count : { 3, 8, 16 }) {
        HarmonicVoice voice;
        HarmonicSpectrumCache cache;
        const auto mag = test::magnitudeSpectrum(render(voice, cache, settings(f0), count, 4096, 0, sine.get()));
        for (int n = 1; n <= 16; ++n) {
            const double level = test::levelAt(mag, f0 * n, sampleRate, 1);
            if (n <= count)
                EXPECT_GT(level, 1e-3) << "count " << count << " partial " << n;
            else
                EXPECT_LT(level, 1e-5) << "count " << count << " partial " << n;
        }
    }
}

TEST_F(HarmonicVoiceTest, PartialsAboveTheAudibilityCutOffStopAndGiveTheirLevelAway)
{
    // Partial 3 of 9 kHz is 27 kHz, above 0.45 x 48 kHz = 21.6 kHz; partial 2 at 18 kHz stays.
    const float f0 = 9000.0f;
    HarmonicSpectrumCache cache;
    const HarmonicWeights w = *cache.get(settings(f0), 16);
    EXPECT_EQ(cache.audible, 2);
    EXPECT_FLOAT_EQ(w.all[0] + w.all[1], 1.0f);
    for (std::size_t k = 2; k < 16; ++k)
        EXPECT_EQ(w.all[k], 0.0f);
    EXPECT_EQ(w.odd[0], 1.0f);
    EXPECT_EQ(w.even[1], 1.0f);

    HarmonicVoice voice;
    HarmonicSpectrumCache voiceCache;
    const auto mag = test::magnitudeSpectrum(render(voice, voiceCache, settings(f0), 16, 4096, 0, sine.get()));
    EXPECT_NEAR(test::levelAt(mag, f0, sampleRate, 2), w.all[0], 0.02);
    EXPECT_NEAR(test::levelAt(mag, 2 * f0, sampleRate, 2), w.all[1], 0.02);
    // Nothing else above the noise floor (partials 3..16 would alias).
    double other = 0.0;
    for (std::size_t b = 0; b < mag.size(); ++b) {
        const double hz = double(b) * sampleRate / 4096.0;
        if (std::abs(hz - f0) > 100.0 && std::abs(hz - 2 * f0) > 100.0)
            other = std::max(other, mag[b]);
    }
    EXPECT_LT(other, 1e-4);
}

TEST_F(HarmonicVoiceTest, TiltAndFocusShapeTheRawSpectrum)
{
    HarmonicSpectrumCache cache;
    HarmonicSettings s = settings(100.0f);
    s.tilt = 0.0f;
    s.width = 0.05f;
    s.focus = 0.0f;
    cache.get(s, 16);
    // Emphasis centred on partial 1: g = exp(-0.5 ((n - 1) / sigma)^2), sigma = 0.5 + 0.65 x 0.05 x 16.
    const float sigma = 0.5f + 0.65f * 0.05f * 16.0f;
    for (int n = 1; n <= 16; ++n) {
        const float g = std::exp(-0.5f * ((n - 1) / sigma) * ((n - 1) / sigma));
        EXPECT_NEAR(cache.raw[std::size_t(n - 1)], std::pow(float(n), -0.25f) * (0.2f + 0.8f * g), 1e-6f) << n;
    }
    s.tilt = 1.0f;
    s.focus = 1.0f; // centred on partial 16
    cache.get(s, 16);
    EXPECT_NEAR(cache.raw[15], std::pow(16.0f, -3.0f), 1e-9f);
    EXPECT_NEAR(cache.raw[0], 0.2f, 1e-6f);
}

TEST_F(HarmonicVoiceTest, RawSpectrumFollowsPowerAndBellAcrossTheControls)
{
    HarmonicSpectrumCache cache;
    for (int count : { 1, 7, 16 })
        for (float tilt : { 0.0f, 0.37f, 1.0f })
            for (float focus : { 0.0f, 0.6f, 1.0f })
                for (float width : { 0.05f, 0.5f, 1.0f }) {
                    HarmonicSettings s = settings(100.0f);
                    s.tilt = tilt;
                    s.focus = focus;
                    s.width = width;
                    cache.get(s, count);
                    const double centre = 1.0 + focus * (count - 1);
                    const double sigma = 0.5 + 0.65 * width * count;
                    for (int n = 1; n <= 16; ++n) {
                        const double z = (n - centre) / sigma;
                        const double expected = n > count ? 0.0
                            : std::pow(double(n), -0.25 - 2.75 * tilt) * (0.2 + 0.8 * std::exp(-0.5 * z * z));
                        ASSERT_NEAR(cache.raw[std::size_t(n - 1)], expected, 2e-6 * expected)
                            << count << " " << tilt << " " << focus << " " << width << " " << n;
                    }
                }
}

TEST_F(HarmonicVoiceTest, CountChangeCrossfadesOverTheFadeLength)
{
    HarmonicVoice voice;
    HarmonicSpectrumCache cache;
    voice.next(settings(100.0f), 12, 1.0f / sampleRate, 240, cache, sine.get());
    const HarmonicWeights from = voice.amplitudes;
    HarmonicSpectrumCache other;
    const HarmonicWeights to = *other.get(settings(100.0f), 13);
    for (int i = 1; i <= 240; ++i) {
        voice.next(settings(100.0f), 13, 1.0f / sampleRate, 240, cache, sine.get());
        const float t = i == 240 ? 1.0f : float(i) / 240.0f;
        EXPECT_NEAR(voice.amplitudes.all[12], to.all[12] * t, 1e-6f) << i;
        EXPECT_NEAR(voice.amplitudes.all[0], from.all[0] + (to.all[0] - from.all[0]) * t, 1e-6f) << i;
    }
    EXPECT_EQ(voice.amplitudes.all, to.all);
    EXPECT_EQ(voice.fadeRemaining, 0);
}

TEST_F(HarmonicVoiceTest, EveryPartialWithAnAmplitudeSoundsThroughCrossfadesAndTheCut)
{
    // 16 partials fading to 3 and back, at a pitch whose top partials pass the cut, beside a 5-partial
    // voice on the same cache: each sum is exactly the voice's amplitudes times the sines of its phases,
    // partials above the new count included, added as four running sums (partials j, j + 4, j + 8, j + 12)
    // that are then added in turn.
    HarmonicVoice voice, other;
    HarmonicSpectrumCache cache;
    const auto expectSums = [&](const HarmonicVoice& v, std::array<float, 3> sums) {
        std::array<float, 4> all {}, oddEven {};
        for (std::size_t k = 0; k < 16; ++k) {
            const float wave = harmonicSineLookup(*sine, v.phases[k]);
            all[k % 4] += wave * v.amplitudes.all[k];
            oddEven[k % 4] += wave * (k % 2 == 0 ? v.amplitudes.odd[k] : v.amplitudes.even[k]);
        }
        return sums
               == std::array<float, 3> { ((all[0] + all[1]) + all[2]) + all[3], oddEven[0] + oddEven[2],
                                         oddEven[1] + oddEven[3] };
    };
    for (float hz : { 100.0f, 1700.0f })
        for (int count : { 16, 3, 16 })
            for (int i = 0; i < 300; ++i) {
                const auto otherSums = other.next(settings(300.0f), 5, 1.0f / sampleRate, 240, cache, sine.get());
                ASSERT_TRUE(expectSums(other, otherSums)) << hz << " " << count << " " << i;
                const auto sums = voice.next(settings(hz), count, 1.0f / sampleRate, 240, cache, sine.get());
                ASSERT_TRUE(expectSums(voice, sums)) << hz << " " << count << " " << i;
            }
}

TEST_F(HarmonicVoiceTest, VoicesAtDifferentPitchesSharingACacheGetTheirOwnWeights)
{
    HarmonicSpectrumCache shared;
    HarmonicVoice low, high;
    for (int i = 0; i < 8; ++i) {
        low.next(settings(100.0f), 16, 1.0f / sampleRate, 240, shared, sine.get());
        high.next(settings(9000.0f), 16, 1.0f / sampleRate, 240, shared, sine.get());
    }
    HarmonicSpectrumCache lowOnly, highOnly;
    EXPECT_EQ(low.amplitudes.all, lowOnly.get(settings(100.0f), 16)->all);
    EXPECT_EQ(high.amplitudes.all, highOnly.get(settings(9000.0f), 16)->all);
}

TEST_F(HarmonicVoiceTest, AVoiceTakesNewWeightsWhenItsCacheReshapesOrChanges)
{
    // The partial count stays, so no crossfade: the amplitudes follow a tilt moved every 50 samples, and a
    // visit at sample 120 to a second cache reshaped as often (three shapes) as the first by then.
    HarmonicVoice voice;
    HarmonicSpectrumCache cache, steep;
    HarmonicSettings s = settings(100.0f);
    HarmonicSettings other = s;
    for (float tilt : { 0.7f, 0.8f, 0.9f }) {
        other.tilt = tilt;
        steep.get(other, 12);
    }
    for (int i = 0; i < 200; ++i) {
        s.tilt = float(i / 50) * 0.1f;
        const bool visit = i == 120;
        voice.next(visit ? other : s, 12, 1.0f / sampleRate, 240, visit ? steep : cache, sine.get());
        HarmonicSpectrumCache fresh;
        ASSERT_EQ(voice.amplitudes.all, fresh.get(visit ? other : s, 12)->all) << i;
    }
}

TEST_F(HarmonicVoiceTest, VoicesAtDifferentStretchesSharingACacheSoundAsAlone)
{
    // A shared cache switches its partial ratios with each voice's stretch; the 2.2 kHz voice also
    // loses its top partials to the cut, the low one keeps all.
    HarmonicSpectrumCache shared, lowOnly, highOnly;
    HarmonicVoice low, high, lowAlone, highAlone;
    HarmonicSettings lowSettings = settings(110.0f);
    HarmonicSettings highSettings = settings(2200.0f);
    lowSettings.stretch = -0.2f;
    highSettings.stretch = 0.2f;
    for (int i = 0; i < 500; ++i) {
        const auto a = low.next(lowSettings, 16, 1.0f / sampleRate, 240, shared, sine.get());
        const auto b = high.next(highSettings, 16, 1.0f / sampleRate, 240, shared, sine.get());
        ASSERT_EQ(a, lowAlone.next(lowSettings, 16, 1.0f / sampleRate, 240, lowOnly, sine.get())) << i;
        ASSERT_EQ(b, highAlone.next(highSettings, 16, 1.0f / sampleRate, 240, highOnly, sine.get())) << i;
    }
    EXPECT_EQ(highOnly.audible, 8); // partial 9 at 2.2 kHz x 9.96 passes 21.6 kHz
    EXPECT_EQ(lowOnly.audible, 16);
    EXPECT_EQ(high.amplitudes.all[8], 0.0f);
    EXPECT_GT(high.amplitudes.all[7], 0.0f);
}

// The signed distance from b to a in units of 2^-64 turn, the short way round.
std::int64_t turnDistance(HarmonicPhase a, HarmonicPhase b) { return static_cast<std::int64_t>(a - b); }

// The fraction of a turn of a finite double step in units of 2^-64, truncated.
HarmonicPhase exactTurns(double x)
{
    const long double f = static_cast<long double>(x) - std::floor(static_cast<long double>(x));
    return static_cast<HarmonicPhase>(static_cast<unsigned __int128>(std::ldexp(f, 64)));
}

// How far a partial's step may be from the exact one, in units of 2^-64 turn: a step is rounded to 2^-53 turn while
// the top partial's step stays below a turn, to 2^-49 turn while it stays below 16 turns, and truncated to 2^-64 turn
// past that.
std::int64_t stepBound(double topStep)
{
    if (topStep >= 0.0 && topStep < 1.0)
        return std::int64_t { 1 } << 11;
    if (topStep >= 0.0 && topStep < 16.0)
        return std::int64_t { 1 } << 15;
    return 1;
}

TEST_F(HarmonicVoiceTest, PhasesStepByTheirRatioWithinTheirBoundForSmallAndLargeSteps)
{
    // Steps on both sides of the bounds of the quick forms (a turn and 16 turns for the top partial), negative ones
    // included: each phase moves by the fractional part of the step times the partial's ratio (a product exact in
    // double: two floats).
    for (float step : { 0.0123f, 0.0534f, 0.0535f, 0.45f, 0.8547f, 0.8548f, 3.7f, 9.9e7f, 3e8f, 5e13f, -0.3f, -7e9f }) {
        HarmonicVoice voice;
        HarmonicSpectrumCache cache;
        HarmonicSettings s = settings(step);
        s.stretch = 0.17f;
        for (int i = 0; i < 3; ++i) {
            const auto before = voice.phases;
            voice.next(s, 16, 1.0f, 240, cache, sine.get());
            for (std::size_t k = 0; k < 16; ++k) {
                const HarmonicPhase expected = before[k] + exactTurns(double(step) * double(cache.ratios[k]));
                ASSERT_LE(std::abs(turnDistance(voice.phases[k], expected)), stepBound(double(step) * cache.ratios[15]))
                    << step << " partial " << k + 1 << " step " << i;
            }
        }
    }
}

TEST_F(HarmonicVoiceTest, PhasesStayWithinTheirBoundOfTheExactSumOverALongRun)
{
    // 2^20 samples (22 s at 48 kHz) at a steady pitch: each phase is within its step's bound a sample of the exact
    // multiple of its step, so the error grows no faster than that (at most 2^-33 turn here while the top partial's
    // step stays below a turn, 2^-29 turn below 16 turns).
    constexpr std::uint64_t samples = 1 << 20;
    struct Case {
        float frequency, stretch, rate;
    };
    for (const Case c : { Case { 261.6255798f, 0.0f, 48000.0f }, Case { 1234.5f, -0.13f, 44100.0f },
                          Case { 21599.0f, 0.2f, 48000.0f }, Case { 1.0f, 0.05f, 96000.0f } }) {
        HarmonicVoice voice;
        HarmonicSpectrumCache cache;
        HarmonicSettings s = settings(c.frequency);
        s.stretch = c.stretch;
        s.sampleRate = c.rate;
        const float sampleTime = 1.0f / c.rate;
        for (std::uint64_t i = 0; i < samples; ++i)
            voice.next(s, 16, sampleTime, 240, cache, sine.get());
        // increment x ratio x 2^64 x samples as an exact integer: each factor is a float, a*2^-ea with a below 2^24.
        const double increment = double(sampleTime * c.frequency);
        int incrementExponent = 0;
        const auto incrementBits = static_cast<unsigned __int128>(std::ldexp(std::frexp(increment, &incrementExponent), 24));
        for (std::size_t k = 0; k < 16; ++k) {
            const auto ratioBits = static_cast<unsigned __int128>(std::ldexp(double(cache.ratios[k]), 23));
            const int shift = 64 + incrementExponent - 24 - 23; // the product's unit, as a power of two of 2^-64 turn
            const unsigned __int128 product = incrementBits * ratioBits * samples;
            const auto exact = static_cast<HarmonicPhase>(shift >= 0 ? product << shift : product >> -shift);
            ASSERT_LE(std::abs(turnDistance(voice.phases[k], exact)),
                      std::int64_t(samples) * stepBound(increment * cache.ratios[15]))
                << c.frequency << " Hz partial " << k + 1;
        }
    }
}

TEST_F(HarmonicVoiceTest, VoicesSummedInLanesGiveWhatEachGivesAlone)
{
    // Voices at different pitches, counts, tilts and stretches (some fading, some losing partials to the cut, some
    // alike) and a shared width past its limit, in groups that fill four lanes or leave some empty: harmonicSums()
    // gives the bits of next().
    for (std::size_t n : { std::size_t { 2 }, std::size_t { 5 }, std::size_t { 16 } }) {
        std::array<HarmonicVoice, 16> voices {}, alone {};
        HarmonicSpectrumCache cache, aloneCache;
        std::array<std::array<float, 3>, 16> expected {};
        HarmonicSums sums;
        HarmonicVoiceFields fields;
        for (int i = 0; i < 600; ++i) {
            for (std::size_t v = 0; v < n; ++v) {
                HarmonicSettings s = settings(90.0f * float(v / 2 + 1) * (i < 300 ? 1.0f : 3.0f));
                s.width = 7.0f;
                s.tilt = v % 3 == 2 ? 0.8f : s.tilt;
                s.stretch = v % 4 == 3 ? 0.15f : s.stretch;
                const int count = 1 + int((v / 2 * 5 + std::size_t(i / 100)) % 16);
                expected[v] = fieldsAndAlone(fields, v, s, count, alone[v], aloneCache);
            }
            HarmonicSettings shared = settings(0.0f);
            shared.width = 7.0f;
            harmonicSums(voices, shared, fields, n, 1.0f / sampleRate, 240, cache, sine.get(), sums);
            for (std::size_t v = 0; v < n; ++v)
                ASSERT_EQ((std::array<float, 3> { sums.main[v], sums.odd[v], sums.even[v] }), expected[v])
                    << n << " voices, voice " << v << " at " << i;
        }
    }
}

TEST_F(HarmonicVoiceTest, VoicesOnTheCacheShapeGiveWhatEachGivesAloneAsTheyLeaveIt)
{
    // Sixteen or twelve voices on one shape, at different pitches, then each way out of it for a while: one voice's
    // count (a crossfade), every voice's tilt, one voice's focus or stretch, one voice's pitch past the cut, the shared
    // width; then every voice's count, twice, the second crossfade from the middle of the first, while one voice's
    // pitch has its top partial at the cut for a while; then one voice's pitch moves and stays below the cut (the
    // voices stay on the shape); then every voice's count, two voices a sample or two later than the others, so the
    // voices stand at different samples of their crossfades. harmonicSums() gives the bits of next() throughout.
    struct Change {
        int from, to;
        std::size_t field; // 0 count, 1 tilt, 2 focus, 3 stretch, 4 frequency, 5 width
        std::size_t voice; // 16: every voice
        float value;
    };
    const Change changes[] = {
        { 100, 400, 0, 3, 9.0f }, { 700, 760, 1, 16, 0.7f }, { 800, 850, 2, 7, 0.9f }, { 900, 950, 3, 12, 0.1f },
        { 1000, 1050, 4, 15, 3000.0f }, { 1100, 1150, 5, 16, 0.8f }, { 1200, 1300, 0, 16, 6.0f },
        { 1380, 1390, 4, 2, 1400.0f }, { 1450, 1700, 4, 5, 300.0f }, { 1750, 2050, 0, 16, 4.0f },
        { 1750, 1752, 0, 0, 14.0f }, { 1750, 1751, 0, 9, 14.0f },
    };
    // Each run once as a caller that never tells harmonicSums() a sample is unchanged, once as one that tells it
    // whenever the fields and settings are the last sample's.
    for (const bool tell : { false, true }) {
        for (const std::size_t n : { std::size_t { 16 }, std::size_t { 12 } }) {
            std::array<HarmonicVoice, 16> voices {}, alone {};
            HarmonicSpectrumCache cache, aloneCache;
            HarmonicSums sums;
            HarmonicVoiceFields lastFields {};
            HarmonicSettings lastShared {};
            for (int i = 0; i < 2050; ++i) {
                HarmonicVoiceFields fields {};
                HarmonicSettings shared = settings(0.0f);
                std::array<std::array<float, 3>, 16> expected {};
                for (std::size_t v = 0; v < n; ++v) {
                    HarmonicSettings s = settings(55.0f * float(v + 1));
                    int count = 14;
                    for (const Change& c : changes)
                        if (i >= c.from && i < c.to && (c.voice == v || c.voice == 16)) {
                            float* field[] = { nullptr, &s.tilt, &s.focus, &s.stretch, &s.frequency, &s.width };
                            if (c.field == 0)
                                count = int(c.value);
                            else
                                *field[c.field] = c.value;
                        }
                    shared.width = s.width;
                    expected[v] = fieldsAndAlone(fields, v, s, count, alone[v], aloneCache);
                }
                const bool unchanged = tell && i > 0 && std::memcmp(&fields, &lastFields, sizeof fields) == 0
                                       && std::memcmp(&shared, &lastShared, sizeof shared) == 0;
                harmonicSums(voices, shared, fields, n, 1.0f / sampleRate, 240, cache, sine.get(), sums, unchanged);
                lastFields = fields;
                lastShared = shared;
                for (std::size_t v = 0; v < n; ++v)
                    ASSERT_EQ((std::array<float, 3> { sums.main[v], sums.odd[v], sums.even[v] }), expected[v])
                        << n << " voices, voice " << v << " at " << i << (tell ? ", told when unchanged" : "");
            }
        }
    }
}

TEST_F(HarmonicVoiceTest, NullTableMatchesTheTableWithinRounding)
{
    HarmonicVoice a, b;
    HarmonicSpectrumCache ca, cb;
    HarmonicSettings s = settings(261.6f);
    s.stretch = 0.13f;
    for (int i = 0; i < 2000; ++i) {
        const auto x = a.next(s, 16, 1.0f / sampleRate, 240, ca, sine.get());
        const auto y = b.next(s, 16, 1.0f / sampleRate, 240, cb, nullptr);
        for (std::size_t k = 0; k < 3; ++k)
            ASSERT_NEAR(x[k], y[k], 2e-5f) << i;
    }
}

TEST_F(HarmonicVoiceTest, OutOfRangeSettingsSoundAsTheirLimits)
{
    // Each row: tilt, focus, width, stretch as given, then as limited (a non-number takes the fallback).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::array<std::array<float, 8>, 4> rows { {
        { 5.0f, -1.0f, -3.0f, 9.0f, 1.0f, 0.0f, 0.05f, 0.2f },
        { -2.0f, 7.0f, 4.0f, -9.0f, 0.0f, 1.0f, 1.0f, -0.2f },
        { nan, nan, nan, nan, 0.0f, 0.0f, 0.05f, 0.0f },
        { inf, -inf, inf, -inf, 0.0f, 0.0f, 0.05f, 0.0f },
    } };
    for (const auto& row : rows) {
        HarmonicSettings given = settings(3000.0f), limited = settings(3000.0f);
        given.tilt = row[0];
        given.focus = row[1];
        given.width = row[2];
        given.stretch = row[3];
        limited.tilt = row[4];
        limited.focus = row[5];
        limited.width = row[6];
        limited.stretch = row[7];
        HarmonicVoice a, b;
        HarmonicSpectrumCache ca, cb;
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(a.next(given, 16, 1.0f / sampleRate, 240, ca, sine.get()),
                      b.next(limited, 16, 1.0f / sampleRate, 240, cb, sine.get()))
                << row[0] << " " << i;
    }
}

TEST_F(HarmonicVoiceTest, APhaseStepThatIsNotANumberStartsThePhasesAgainFrom0)
{
    // A step that overflows to infinity (either sign) loses the phases: they are 0 after it, and the voice goes on
    // with the bits of a fresh voice, with the table and without.
    for (const HarmonicSine* table : { static_cast<const HarmonicSine*>(sine.get()), static_cast<const HarmonicSine*>(nullptr) })
        for (float frequency : { 1e30f, -1e30f }) {
            HarmonicVoice voice, fresh;
            HarmonicSpectrumCache cache, freshCache;
            for (int i = 0; i < 30; ++i)
                voice.next(settings(110.0f), 16, 1.0f / sampleRate, 240, cache, table);
            voice.next(settings(frequency), 16, 1e30f, 240, cache, table);
            EXPECT_EQ(voice.phases, (std::array<HarmonicPhase, 16> {}));
            for (int i = 0; i < 10; ++i)
                ASSERT_EQ(voice.next(settings(110.0f), 16, 1.0f / sampleRate, 240, cache, table),
                          fresh.next(settings(110.0f), 16, 1.0f / sampleRate, 240, freshCache, table))
                    << frequency << " " << i;
        }
}

TEST_F(HarmonicVoiceTest, NonFiniteSettingsGiveFiniteOutput)
{
    const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), -1e30f, 1e30f };
    for (float v : odd) {
        HarmonicVoice voice;
        HarmonicSpectrumCache cache;
        HarmonicSettings s { v, v, v, v, v, v, v, v };
        for (int count : { -5, 0, 1, 16, 99 })
            for (int i = 0; i < 50; ++i) {
                const auto r = voice.next(s, count, v, count, cache, sine.get());
                for (float x : r)
                    ASSERT_TRUE(std::isfinite(x)) << v << " count " << count;
            }
    }
}

} // namespace
} // namespace kelto::morva
