#include "modules/shared/HarmonicVoice.h"

#include "Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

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

    std::unique_ptr<HarmonicSine> sine = std::make_unique<HarmonicSine>();
};

TEST_F(HarmonicVoiceTest, SineTableHasTheWrapEntry)
{
    EXPECT_EQ(sine->values[0], 0.0f);
    EXPECT_EQ(sine->values[1024], 1.0f);
    EXPECT_EQ(sine->values[4096], sine->values[0]);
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
    // added in partial order, partials above the new count included.
    HarmonicVoice voice, other;
    HarmonicSpectrumCache cache;
    const auto expectSums = [&](const HarmonicVoice& v, std::array<float, 3> sums) {
        float all = 0.0f, odd = 0.0f, even = 0.0f;
        for (std::size_t k = 0; k < 16; ++k) {
            const float wave = harmonicSineLookup(*sine, v.phases[k]);
            all += wave * v.amplitudes.all[k];
            odd += k % 2 == 0 ? wave * v.amplitudes.odd[k] : 0.0f;
            even += k % 2 == 1 ? wave * v.amplitudes.even[k] : 0.0f;
        }
        return sums == std::array<float, 3> { all, odd, even };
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

TEST_F(HarmonicVoiceTest, PhasesStepByTheirRatioAndKeepTheFractionForSmallAndLargeSteps)
{
    // Steps on both sides of the bound of the quick wrap: each phase is exactly the fractional part
    // of the old phase plus the step times the partial's ratio.
    for (float step : { 0.0123f, 0.45f, 3.7f, 9.9e7f, 3e8f, 5e13f }) {
        HarmonicVoice voice;
        HarmonicSpectrumCache cache;
        HarmonicSettings s = settings(step);
        s.stretch = 0.17f;
        for (int i = 0; i < 3; ++i) {
            const auto before = voice.phases;
            voice.next(s, 16, 1.0f, 240, cache, sine.get());
            for (std::size_t k = 0; k < 16; ++k) {
                const double x = before[k] + double(step) * cache.wideRatios[k];
                ASSERT_EQ(voice.phases[k], x - std::floor(x)) << step << " partial " << k + 1 << " step " << i;
            }
        }
    }
}

TEST_F(HarmonicVoiceTest, VoicesSummedInLanesGiveWhatEachGivesAlone)
{
    // Voices at different pitches, counts, tilts and stretches (some fading, some losing partials to the cut, some
    // alike) and a shared width past its limit, in groups that fill four lanes or leave some empty: harmonicWaves()
    // and harmonicSums() give the bits of next().
    for (std::size_t n : { std::size_t { 2 }, std::size_t { 5 }, std::size_t { 16 } }) {
        std::array<HarmonicVoice, 16> voices {}, alone {};
        HarmonicSpectrumCache cache, aloneCache;
        std::array<std::array<float, 16>, 16> waves;
        std::array<std::size_t, 16> ends {};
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
                fields.frequency[v] = s.frequency;
                fields.tilt[v] = s.tilt;
                fields.focus[v] = s.focus;
                fields.stretch[v] = s.stretch;
                fields.count[v] = count;
                expected[v] = alone[v].next(s, count, 1.0f / sampleRate, 240, aloneCache, sine.get());
            }
            HarmonicSettings shared = settings(0.0f);
            shared.width = 7.0f;
            harmonicWaves(voices, shared, fields, n, 1.0f / sampleRate, 240, cache, sine.get(), waves, ends);
            harmonicSums(voices, waves, ends, n, sums);
            for (std::size_t v = 0; v < n; ++v)
                ASSERT_EQ((std::array<float, 3> { sums.main[v], sums.odd[v], sums.even[v] }), expected[v])
                    << n << " voices, voice " << v << " at " << i;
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

TEST_F(HarmonicVoiceTest, PhasesLostToAnOverflowingStepReadAsZero)
{
    // A step that overflows to infinity leaves every phase not a number; they stay so, and each reads as
    // a phase of 0 (a silent sine), with the table and without.
    for (const HarmonicSine* table : { static_cast<const HarmonicSine*>(sine.get()), static_cast<const HarmonicSine*>(nullptr) }) {
        HarmonicVoice voice;
        HarmonicSpectrumCache cache;
        voice.next(settings(1e30f), 16, 1e30f, 240, cache, table);
        for (int i = 0; i < 10; ++i) {
            const auto sums = voice.next(settings(110.0f), 16, 1.0f / sampleRate, 240, cache, table);
            EXPECT_TRUE(std::isnan(voice.phases[15]));
            EXPECT_EQ(sums, (std::array<float, 3> { 0.0f, 0.0f, 0.0f }));
            EXPECT_FALSE(std::signbit(sums[0]));
        }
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
