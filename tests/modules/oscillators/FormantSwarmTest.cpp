// FORMANT RIDGE and SWARM HELIX: measured pitches, ridge frequencies found by sweeping the source
// through the body, the strand detune table from spectral peaks, panning, SWARM HELIX's master
// phase precision over hours, non-finite recovery and real-time safety.
#include "dsp/OscillatorMath.h"
#include "modules/oscillators/FormantSwarm.h"
#include "modules/oscillators/ModuleRig.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;
using test::pitchOf;
using test::voltsFor;

enum RidgeIn : std::size_t { ridgePitch = 0, ridgeFm, ridgeTerrainCv, ridgeShiftCv, ridgeSync };
enum RidgeOut : std::size_t { ridgeMain = 0, ridgeRaw, ridgeBody, ridgeSub };
enum RidgeParameter : std::uint8_t { ridgeCoarse = 0, ridgeFine, ridgeSource, ridgeTerrain, ridgeShift, ridgeFocus, ridgeBodyMix, ridgeDrive, ridgeLevel };
enum HelixIn : std::size_t { helixPitch = 0, helixFm, helixDetuneCv, helixSpreadCv, helixSync };
enum HelixOut : std::size_t { helixLeft = 0, helixRight, helixMono, helixSub };
enum HelixParameter : std::uint8_t { helixCoarse = 0, helixFine, helixVoices, helixDetune, helixSpread, helixColour, helixWidth, helixFmDepth, helixLevel };

TEST(FormantRidge, RawAndSubRunAtThePitchWithinItsLimits)
{
    struct Case { double sampleRate; float pitch, coarse, fine, fm; double hz; };
    const Case cases[] = {
        { 48000.0, 0.0f, 0.0f, 0.0f, 0.0f, 261.6255798 },
        { 48000.0, 1.0f, -12.0f, 0.5f, 0.0f, 261.6255798 * std::exp2(0.5 / 12.0) },
        { 48000.0, 0.0f, 0.0f, 0.0f, 10.0f, 523.2511596 },     // fm 10 V is one octave
        { 48000.0, -10.0f, 0.0f, 0.0f, 0.0f, 1.0 },            // held at 1 Hz
        { 8000.0, 4.0f, 0.0f, 0.0f, 0.0f, 3600.0 },            // held at 0.45 x sample rate
    };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::formantRidge, c.sampleRate);
        rig.set(ridgeSource, 0.0f); // triangle
        rig.set(ridgeCoarse, c.coarse);
        rig.set(ridgeFine, c.fine);
        rig.feed(ridgePitch, c.pitch);
        rig.feed(ridgeFm, c.fm);
        std::vector<float> raw, sub;
        const auto samples = static_cast<std::size_t>(c.hz < 10.0 ? 4.0 * c.sampleRate : c.sampleRate);
        for (std::size_t n = 0; n < samples; ++n)
        {
            rig.step();
            raw.push_back(rig.value(ridgeRaw));
            sub.push_back(rig.value(ridgeSub));
        }
        EXPECT_NEAR(rig.display() / c.hz, 1.0, 1e-5) << c.pitch;
        if (c.hz < 2000.0)
        {
            EXPECT_NEAR(pitchOf(raw, c.sampleRate) / c.hz, 1.0, 2e-3) << c.pitch;
        }
        EXPECT_NEAR(pitchOf(sub, c.sampleRate) / (0.5 * c.hz), 1.0, 2e-3) << c.pitch;
    }
}

TEST(FormantRidge, BodyAndDriveAtZeroPassTheRawSource)
{
    struct Case { float body, drive; std::size_t equalTo; };
    for (const Case& c : { Case { 0.0f, 0.0f, ridgeRaw }, Case { 1.0f, 0.0f, ridgeBody } })
    {
        ModuleRig rig(ModuleType::formantRidge);
        rig.set(ridgeBodyMix, c.body);
        rig.set(ridgeDrive, c.drive);
        rig.set(ridgeLevel, 0.6f);
        rig.set(ridgeSource, 0.0f);
        float top = 0.0f;
        for (int n = 0; n < 4000; ++n)
        {
            rig.step();
            ASSERT_EQ(rig.value(ridgeMain), rig.value(c.equalTo)) << c.body << " at " << n;
            top = std::max(top, std::fabs(rig.value(ridgeRaw)));
        }
        EXPECT_NEAR(top, 3.0f, 0.1f) << "raw is 5 x level x the triangle";
    }
    // Full drive: the normalised soft clipper keeps +-1 at +-1 and lifts small values.
    ModuleRig rig(ModuleType::formantRidge);
    rig.set(ridgeBodyMix, 0.0f);
    rig.set(ridgeDrive, 1.0f);
    rig.set(ridgeLevel, 1.0f);
    for (int n = 0; n < 2000; ++n)
    {
        rig.step();
        const float raw = rig.value(ridgeRaw) / 5.0f;
        ASSERT_NEAR(rig.value(ridgeMain), 5.0f * std::tanh(5.0f * raw) / std::tanh(5.0f), 1e-4f);
    }
}

// The source frequency near `centre` at which the body output is strongest: a focused ridge passes
// the fundamental of a near-sine triangle best at its centre (tanh keeps the order of amplitudes).
double ridgePeak(double sampleRate, float terrain, float shift, double centre)
{
    ModuleRig rig(ModuleType::formantRidge, sampleRate);
    rig.set(ridgeSource, 0.0f);
    rig.set(ridgeFocus, 1.0f);
    rig.set(ridgeTerrain, terrain);
    rig.set(ridgeShift, shift);
    double lo = centre * 0.8, hi = std::min(centre * 1.25, 0.449 * sampleRate);
    double best = centre;
    for (int pass = 0; pass < 3; ++pass)
    {
        double top = -1.0;
        const int points = 13;
        for (int i = 0; i < points; ++i)
        {
            const double f = lo * std::pow(hi / lo, double(i) / (points - 1));
            rig.feed(ridgePitch, voltsFor(f));
            rig.run(static_cast<std::size_t>(0.02 * sampleRate));
            const auto body = rig.record(ridgeBody, static_cast<std::size_t>(0.03 * sampleRate));
            const double m = test::componentAt(body, f, sampleRate);
            if (m > top)
            {
                top = m;
                best = f;
            }
        }
        const double ratio = std::pow(hi / lo, 1.0 / 12.0);
        lo = best / ratio;
        hi = std::min(best * ratio, 0.449 * sampleRate);
    }
    return best;
}

TEST(FormantRidge, RidgesSitAtTheTerrainFrequenciesTimesTheShift)
{
    struct Case { double sampleRate; float terrain, shift; double ridges[3]; };
    const Case cases[] = {
        { 48000.0, 0.5f, 0.0f, { 545.0, 1460.0, 2550.0 } },
        { 48000.0, 0.0f, 0.0f, { 420.0, 1260.0, 2740.0 } },
        { 48000.0, 0.5f, 1.0f, { 1090.0, 2920.0, 5100.0 } },
        { 8000.0, 0.0f, 1.0f, { 840.0, 2520.0, 3360.0 } }, // the third ridge held at 0.42 x 8 kHz
    };
    for (const Case& c : cases)
        for (std::size_t r = 0; r < 3; ++r)
            EXPECT_NEAR(ridgePeak(c.sampleRate, c.terrain, c.shift, c.ridges[r]) / c.ridges[r], 1.0, 0.04)
                << "terrain " << c.terrain << " shift " << c.shift << " ridge " << r;
}

// SWARM HELIX with plain saws at level 1.
ModuleRig sawHelix(int voices, float detune, float spread)
{
    ModuleRig rig(ModuleType::swarmHelix);
    rig.set(helixVoices, static_cast<float>(voices));
    rig.set(helixDetune, detune);
    rig.set(helixSpread, spread);
    rig.set(helixColour, 0.0f);
    rig.set(helixLevel, 1.0f);
    return rig;
}

TEST(SwarmHelix, OneStrandIsCentredOnEveryOutputAtThePitch)
{
    struct Case { float pitch, coarse, fine, fm, fmDepth; double hz; };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f, 0.15f, 261.6255798 },
        { 1.0f, -12.0f, 50.0f, 0.0f, 0.15f, 261.6255798 * std::exp2(0.5 / 12.0) },
        { 0.0f, 0.0f, 0.0f, 2.0f, 0.5f, 523.2511596 }, // fm x depth in octaves
        { -9.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0 },        // held at 1 Hz
    };
    for (const Case& c : cases)
    {
        ModuleRig rig = sawHelix(1, 30.0f, 1.0f);
        rig.set(helixCoarse, c.coarse);
        rig.set(helixFine, c.fine);
        rig.set(helixFmDepth, c.fmDepth);
        rig.feed(helixPitch, c.pitch);
        rig.feed(helixFm, c.fm);
        std::vector<float> mono, sub;
        for (int n = 0; n < 48000; ++n)
        {
            rig.step();
            ASSERT_EQ(rig.value(helixLeft), rig.value(helixRight));
            ASSERT_NEAR(rig.value(helixLeft), rig.value(helixMono), 1e-5f);
            mono.push_back(rig.value(helixMono));
            sub.push_back(rig.value(helixSub));
        }
        EXPECT_NEAR(rig.display() / c.hz, 1.0, 1e-5);
        if (c.hz > 10.0)
        {
            EXPECT_NEAR(pitchOf(mono, 48000.0) / c.hz, 1.0, 1e-3) << c.pitch;
            EXPECT_NEAR(pitchOf(sub, 48000.0) / (0.5 * c.hz), 1.0, 2e-3) << c.pitch;
        }
    }
}

TEST(SwarmHelix, StrandsSitAtTheDetuneTable)
{
    const double centre = 4000.0;
    struct Case { int voices; float detune, detuneCv; std::vector<double> cents; };
    const Case cases[] = {
        { 7, 12.0f, 0.0f, { -12.0, -7.2533, -3.2533, 0.0, 3.2533, 7.2533, 12.0 } },
        { 5, 20.0f, 0.0f, { -20.0, -8.6, 0.0, 8.6, 20.0 } },
        { 3, 50.0f, 4.0f, { -70.0, 0.0, 70.0 } },  // CV adds 5 cents per volt
        { 2, 50.0f, 20.0f, { -100.0, 100.0 } },    // limited to 100 cents
    };
    for (const Case& c : cases)
    {
        ModuleRig rig = sawHelix(c.voices, c.detune, 0.5f);
        rig.feed(helixPitch, voltsFor(centre));
        rig.feed(helixDetuneCv, c.detuneCv);
        const auto mono = rig.record(helixMono, 65536);
        const auto m = test::magnitudeSpectrum(mono);
        const double bin = 48000.0 / 65536.0;
        const auto peaks = test::spectralPeaks(m, bin, centre * 0.93, centre * 1.07, 0.3);
        ASSERT_EQ(peaks.size(), c.cents.size()) << c.voices << " strands";
        for (std::size_t i = 0; i < peaks.size(); ++i)
            EXPECT_NEAR(1200.0 * std::log2(peaks[i] / centre), c.cents[i], 0.2) << c.voices << " strands, strand " << i;
    }
}

TEST(SwarmHelix, SpreadPansTheOuterStrandsHardLeftAndRight)
{
    // Two strands 50 cents apart each side: with spread 1 each side carries one strand only.
    ModuleRig rig = sawHelix(2, 50.0f, 1.0f);
    std::vector<float> left, right;
    for (int n = 0; n < 48000; ++n)
    {
        rig.step();
        left.push_back(rig.value(helixLeft));
        right.push_back(rig.value(helixRight));
    }
    EXPECT_NEAR(test::semitones(pitchOf(left, 48000.0), 261.6255798), -0.5, 0.01);
    EXPECT_NEAR(test::semitones(pitchOf(right, 48000.0), 261.6255798), 0.5, 0.01);
    // Spread 0 (or a CV taking it there) centres every strand.
    for (int voices = 1; voices <= 7; ++voices)
    {
        ModuleRig centred = sawHelix(voices, 12.0f, 0.5f);
        centred.feed(helixSpreadCv, -5.0f);
        for (int n = 0; n < 500; ++n)
        {
            centred.step();
            ASSERT_EQ(centred.value(helixLeft), centred.value(helixRight)) << voices;
            ASSERT_NEAR(centred.value(helixLeft), centred.value(helixMono), 1e-4f) << voices;
        }
    }
}

// The master phase as the unwrapped sum, for comparison with the wrapped form.
double unwrappedStrand(double phase, double ratio, double offset)
{
    const double s = std::fmod(phase * ratio + offset, 1.0);
    return s < 0.0 ? s + 1.0 : s;
}

// Distance of two phases on the circle.
double phaseDistance(long double a, long double b)
{
    long double d = std::fabs(a - b);
    d -= std::floor(d);
    return static_cast<double>(std::min(d, 1.0L - d));
}

TEST(SwarmHelixPhase, AFreshVoiceReadsTheSameStrandPhasesAsTheUnwrappedSum)
{
    const double ratios[] = { 1.0, static_cast<double>(std::exp2(12.0f / 1200.0f)), static_cast<double>(std::exp2(-70.0f / 1200.0f)) };
    for (double increment : { 261.6255798 / 48000.0, 0.4, 1.0 / 48000.0 })
    {
        HelixPhase wrapped;
        double unwrapped = 0.0;
        double worst = 0.0;
        for (int n = 0; n < 200000; ++n)
        {
            wrapped.advance(increment);
            unwrapped += increment;
            for (double r : ratios)
            {
                const double a = wrapped.strand(r, 0.11 * (r - 1.0) * 50.0), b = unwrappedStrand(unwrapped, r, 0.11 * (r - 1.0) * 50.0);
                if (unwrapped < 1.0)
                {
                    ASSERT_EQ(a, b) << "identical in the first cycle";
                }
                worst = std::max(worst, phaseDistance(a, b));
            }
            const double half = std::fmod(unwrapped / 2.0, 1.0);
            worst = std::max(worst, phaseDistance(wrapped.half(), half));
        }
        // Afterwards they differ only by the plain sum's own rounding (its ulp grows with the sum).
        EXPECT_LT(worst, 1e-6) << increment;
    }
}

// The exact phase start + count x increment, as whole cycles and a fraction, by integer arithmetic
// on the increment's mantissa.
struct ExactPhase
{
    std::uint64_t cycles;
    long double fraction;
};
ExactPhase exactPhase(std::uint64_t startCycles, double startFraction, double increment, std::uint64_t count)
{
    int exponent = 0;
    const double mantissa = std::frexp(increment, &exponent); // increment = mantissa x 2^exponent
    const auto m = static_cast<unsigned __int128>(std::ldexp(mantissa, 53));
    const int shift = 53 - exponent; // units of 2^-shift
    const auto start = static_cast<unsigned __int128>(std::ldexp(startFraction, shift));
    const unsigned __int128 total = start + m * count;
    const unsigned __int128 one = static_cast<unsigned __int128>(1) << shift;
    return { startCycles + static_cast<std::uint64_t>(total / one),
             std::ldexp(static_cast<long double>(static_cast<std::uint64_t>(total % one)), -shift) };
}

TEST(SwarmHelixPhase, HoursOfRunningKeepThePitchAndTheStrandPhasesExact)
{
    // A voice 24 hours into its run at 0.4 x 48 kHz, then ten more seconds at 440 Hz.
    const std::uint64_t startCycles = 24ull * 3600ull * 19200ull;
    const double increment = 440.0 / 48000.0;
    const std::uint64_t count = 480000;
    HelixPhase wrapped;
    wrapped.cycles = startCycles;
    wrapped.fraction = 0.25;
    double unwrapped = static_cast<double>(startCycles) + 0.25; // exact
    for (std::uint64_t n = 0; n < count; ++n)
    {
        wrapped.advance(increment);
        unwrapped += increment;
    }
    const ExactPhase exact = exactPhase(startCycles, 0.25, increment, count);
    EXPECT_EQ(wrapped.cycles, exact.cycles);
    const double wrappedError = phaseDistance(wrapped.fraction, exact.fraction);
    const double unwrappedError = phaseDistance(unwrapped - std::floor(unwrapped), exact.fraction);
    EXPECT_LT(wrappedError, 1e-10);
    EXPECT_GT(unwrappedError, 1e-3) << "the plain sum drifts by this much; the test would see a drifting form";

    // Pitch over the ten seconds: cycles advanced / count against the increment.
    const long double advanced = static_cast<long double>(wrapped.cycles - startCycles) + wrapped.fraction - 0.25L;
    EXPECT_NEAR(static_cast<double>(advanced / count / increment), 1.0, 1e-12);

    // Strand phases against the exact phase times the ratio, in extended precision.
    const long double phase = static_cast<long double>(exact.cycles) + exact.fraction;
    for (float cents : { 12.0f, -7.2533f, 100.0f, -100.0f })
    {
        const double r = static_cast<double>(std::exp2(cents / 1200.0f));
        long double expected = phase * static_cast<long double>(r) + 0.11L;
        expected -= std::floor(expected);
        EXPECT_LT(phaseDistance(wrapped.strand(r, 0.11), expected), 1e-7) << cents;
    }
    long double half = phase / 2.0L;
    half -= std::floor(half);
    EXPECT_LT(phaseDistance(wrapped.half(), half), 1e-10);
}

// The unwrapped master phase as a plain double sum, for sample-by-sample comparison with the module.
struct UnwrappedHelix
{
    double phase = 0.0;
    float left = 0.0f, right = 0.0f, mono = 0.0f, sub = 0.0f;

    void step(float f, double sr, int voices, float detune, float spread, float colour, float width, float g)
    {
        phase += static_cast<double>(f) / sr;
        float sl = 0.0f, sr2 = 0.0f, s = 0.0f, gl = 0.0f, gr = 0.0f;
        for (int i = 0; i < voices; ++i)
        {
            const float p = voices == 1 ? 0.0f : 2.0f * float(i) / float(voices - 1) - 1.0f;
            const float r = std::exp2(p * (0.72f + 0.28f * std::fabs(p)) * detune / 1200.0f);
            double phi = std::fmod(phase * double(r) + 0.11 * double(p), 1.0);
            if (phi < 0.0)
                phi += 1.0;
            const auto x = static_cast<float>(phi);
            const float d = std::clamp(static_cast<float>(double(f) * double(r) / sr), 0.000001f, 0.49f);
            const float saw = 2.0f * x - 1.0f - osc::polyStep(x, d);
            float x2 = x - width + 1.0f;
            x2 -= std::floor(x2);
            const float pulse = (x < width ? 1.0f : -1.0f) + osc::polyStep(x, d) - osc::polyStep(x2, d);
            const float y = saw + (pulse - saw) * colour;
            const float q = p * spread;
            const float l = std::sqrt(std::max((1.0f - q) / 2.0f, 0.0f)), rr = std::sqrt(std::max((1.0f + q) / 2.0f, 0.0f));
            sl += y * l;
            sr2 += y * rr;
            s += y;
            gl += l;
            gr += rr;
        }
        left = g * sl / std::max(gl, 0.001f);
        right = g * sr2 / std::max(gr, 0.001f);
        mono = g * s / float(voices);
        double half = std::fmod(phase / 2.0, 1.0);
        sub = g * std::sin(2.0f * std::numbers::pi_v<float> * static_cast<float>(half));
    }
};

TEST(SwarmHelix, SoundsAsTheUnwrappedMasterPhaseDoes)
{
    // Defaults: five strands, 12 cents, spread 0.72, colour 0.28, width 0.5, level 0.8; then with a
    // detune CV swaying by up to 2 V (10 cents), which moves every strand's phase as the voice runs.
    for (float sway : { 0.0f, 2.0f })
    {
        ModuleRig rig(ModuleType::swarmHelix);
        const float pitch = voltsFor(1500.0);
        rig.feed(helixPitch, pitch);
        UnwrappedHelix reference;
        const float f = 261.6255798f * std::exp2(pitch);
        double worst = 0.0;
        for (int n = 0; n < 96000; ++n)
        {
            const float detuneCv = sway * std::sin(0.0007f * static_cast<float>(n));
            rig.feed(helixDetuneCv, detuneCv);
            rig.step();
            reference.step(f, 48000.0, 5, 12.0f + detuneCv * 5.0f, 0.72f, 0.28f, 0.5f, 4.0f);
            worst = std::max({ worst, double(std::fabs(rig.value(helixLeft) - reference.left)),
                               double(std::fabs(rig.value(helixRight) - reference.right)),
                               double(std::fabs(rig.value(helixMono) - reference.mono)),
                               double(std::fabs(rig.value(helixSub) - reference.sub)) });
        }
        EXPECT_LT(worst, 1e-4) << "sway " << sway;
    }
}

TEST(SwarmHelix, AVoiceHoursIntoItsRunKeepsItsPitch)
{
    // A single voice, and the last of three in the voices' lanes.
    for (std::size_t voices : { 1u, 3u })
    {
        ModuleRig rig = sawHelix(1, 0.0f, 0.0f);
        rig.feedChannels(helixPitch, std::vector<float>(voices, voltsFor(440.0)));
        rig.slot().state<SwarmHelixState>().phases.cycles.fill(24ull * 3600ull * 19200ull);
        const auto mono = rig.record(helixMono, 48000, voices - 1);
        EXPECT_NEAR(pitchOf(mono, 48000.0) / 440.0, 1.0, 1e-5) << voices;
    }
}

TEST(SwarmHelix, KeptStrandPhasesAreThoseOfTheWholeCycles)
{
    // A single voice and three in lanes, a day into their runs and past 2^52 whole cycles: the carried
    // strand phases each keeps are HelixPhase::carried of its whole cycles and strand ratios, bit for
    // bit, as the cycles move.
    for (std::uint64_t start : { 24ull * 3600ull * 19200ull + 12345ull, (1ull << 52) + 12345ull })
        for (std::size_t voices : { 1u, 3u })
        {
            ModuleRig rig(ModuleType::swarmHelix);
            rig.set(helixVoices, 7.0f);
            rig.set(helixDetune, 37.0f);
            rig.feedChannels(helixPitch, std::vector<float>(voices, voltsFor(3000.0)));
            auto& state = rig.slot().state<SwarmHelixState>();
            state.phases.cycles.fill(start);
            for (int n = 0; n < 200; ++n)
            {
                rig.step();
                for (std::size_t v = 0; v < voices; ++v)
                    for (std::size_t i = 0; i < 7; ++i)
                    {
                        const HelixStrandLanes& lanes = state.voiceStrands[0].strand[i];
                        const double ratio = voices == 1 ? state.strands.ratio[i] : lanes.ratio[v];
                        const double kept = voices == 1 ? state.single.carried[i] : lanes.carried[v];
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(kept), std::bit_cast<std::uint64_t>(state.phases[v].carried(ratio)))
                            << voices << " voices, voice " << v << ", strand " << i << ", sample " << n;
                    }
            }
        }
}

TEST(SwarmHelix, SyncRestartsTheMasterPhase)
{
    ModuleRig fresh(ModuleType::swarmHelix);
    const auto expected = fresh.record(helixLeft, 500);
    ModuleRig rig(ModuleType::swarmHelix);
    rig.run(777);
    rig.feed(helixSync, 3.0f);
    const auto synced = rig.record(helixLeft, 500);
    for (std::size_t n = 0; n < expected.size(); ++n)
        ASSERT_EQ(synced[n], expected[n]) << n;
}

// Every output of the channels of `rig` (or of its only channel) for one sample.
std::vector<float> outputsOf(const ModuleRig& rig, const ModuleSpec& spec, std::size_t channel)
{
    std::vector<float> values;
    for (const PortSpec& port : spec.ports)
        if (port.direction == portDirectionOutput)
            values.push_back(rig.value(port.index, channel));
    return values;
}

TEST(FormantRidgeAndSwarmHelix, EachChannelSoundsAsItsOwnInputsAloneAndJoiningChannelsStartFresh)
{
    // Channel c takes the busy signals shifted by 131 c samples: different CVs, pitches and sync edges
    // on every channel. Five channels run, then seven: channels 5 and 6 join as fresh voices.
    constexpr std::size_t before = 600, after = 900, first = 5, joined = 7;
    const auto input = [](const PortSpec& port, std::size_t n, std::size_t c) { return test::busySignal(port, n + 131 * c); };
    for (ModuleType type : { ModuleType::formantRidge, ModuleType::swarmHelix })
    {
        const ModuleSpec& spec = moduleSpec(type);
        ModuleRig poly(type);
        std::vector<std::vector<std::vector<float>>> heard(joined); // [channel][sample][output]
        for (std::size_t n = 0; n < before + after; ++n)
        {
            const std::size_t channels = n < before ? first : joined;
            for (const PortSpec& port : spec.ports)
                if (port.direction == portDirectionInput)
                {
                    std::vector<float> values(channels);
                    for (std::size_t c = 0; c < channels; ++c)
                        values[c] = input(port, n, c);
                    poly.feedChannels(port.index, values);
                }
            poly.step();
            for (std::size_t c = 0; c < channels; ++c)
                heard[c].push_back(outputsOf(poly, spec, c));
        }
        for (std::size_t c = 0; c < joined; ++c)
        {
            ModuleRig alone(type);
            const std::size_t start = c < first ? 0 : before;
            for (std::size_t n = start; n < before + after; ++n)
            {
                for (const PortSpec& port : spec.ports)
                    if (port.direction == portDirectionInput)
                        alone.feed(port.index, input(port, n, c));
                alone.step();
                const std::vector<float>& expected = heard[c][n - start];
                const std::vector<float> got = outputsOf(alone, spec, 0);
                for (std::size_t o = 0; o < got.size(); ++o)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[o]), std::bit_cast<std::uint32_t>(expected[o]))
                        << spec.name << " channel " << c << " sample " << n << " output " << o;
            }
        }
    }
}

TEST(FormantRidgeAndSwarmHelix, ChannelsFollowKnobChangesAndPausesAsEachChannelAlone)
{
    // Six channels with their own inputs; knobs change as they run (strand count, detune, spread to
    // its end, colour and width; terrain, shift, focus and drive), and channels 2..5 pause while only
    // two run, then go on. Each channel gives the bits of one channel that steps only while it runs.
    struct Change { std::size_t at; std::uint8_t parameter; float value; };
    const std::vector<Change> helixChanges { { 250, helixVoices, 7.0f }, { 520, helixDetune, 41.0f }, { 800, helixSpread, 1.0f },
                                             { 900, helixVoices, 3.0f }, { 1000, helixColour, 1.0f },  { 1100, helixWidth, 0.2f } };
    const std::vector<Change> ridgeChanges { { 250, ridgeTerrain, 0.9f }, { 520, ridgeShift, -0.7f }, { 800, ridgeFocus, 1.0f },
                                             { 1000, ridgeDrive, 0.0f } };
    constexpr std::size_t samples = 1300, wide = 6, narrow = 2;
    const auto channelsAt = [](std::size_t n) { return n >= 400 && n < 700 ? narrow : wide; };
    const auto input = [](const PortSpec& port, std::size_t n, std::size_t c) { return test::busySignal(port, n + 131 * c); };
    for (ModuleType type : { ModuleType::formantRidge, ModuleType::swarmHelix })
    {
        const ModuleSpec& spec = moduleSpec(type);
        const std::vector<Change>& changes = type == ModuleType::swarmHelix ? helixChanges : ridgeChanges;
        const auto feed = [&](ModuleRig& rig, std::size_t n, std::size_t first, std::size_t channels) {
            for (const Change& change : changes)
                if (change.at == n)
                    rig.set(change.parameter, change.value);
            for (const PortSpec& port : spec.ports)
                if (port.direction == portDirectionInput)
                {
                    std::vector<float> values(channels);
                    for (std::size_t c = 0; c < channels; ++c)
                        values[c] = input(port, n, first + c);
                    rig.feedChannels(port.index, values);
                }
            rig.step();
        };
        std::vector<std::vector<std::vector<float>>> heard(wide); // [channel][step][output]
        ModuleRig poly(type);
        for (std::size_t n = 0; n < samples; ++n)
        {
            feed(poly, n, 0, channelsAt(n));
            for (std::size_t c = 0; c < channelsAt(n); ++c)
                heard[c].push_back(outputsOf(poly, spec, c));
        }
        for (std::size_t c = 0; c < wide; ++c)
        {
            ModuleRig alone(type);
            std::size_t steps = 0;
            for (std::size_t n = 0; n < samples; ++n)
            {
                if (c >= channelsAt(n))
                {
                    for (const Change& change : changes)
                        if (change.at == n)
                            alone.set(change.parameter, change.value);
                    continue;
                }
                feed(alone, n, c, 1);
                const std::vector<float> got = outputsOf(alone, spec, 0);
                for (std::size_t o = 0; o < got.size(); ++o)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[o]), std::bit_cast<std::uint32_t>(heard[c][steps][o]))
                        << spec.name << " channel " << c << " sample " << n << " output " << o;
                ++steps;
            }
        }
    }
}

// Voices 0..voices-1 played together by `play` (rig, first voice, voice count, sample) give, voice by
// voice, the bits of each played alone.
template <typename Play>
void expectVoicesSoundAsEachAlone(const Play& play, std::size_t voices, std::size_t samples)
{
    const ModuleSpec& spec = moduleSpec(ModuleType::swarmHelix);
    ModuleRig poly(ModuleType::swarmHelix);
    std::vector<std::vector<float>> heard(voices); // [voice][sample x output]
    for (std::size_t n = 0; n < samples; ++n)
    {
        play(poly, 0, voices, n);
        for (std::size_t c = 0; c < voices; ++c)
            for (float y : outputsOf(poly, spec, c))
                heard[c].push_back(y);
    }
    const std::size_t outputs = heard[0].size() / samples;
    for (std::size_t c = 0; c < voices; ++c)
    {
        ModuleRig alone(ModuleType::swarmHelix);
        std::vector<float> got;
        for (std::size_t n = 0; n < samples; ++n)
        {
            play(alone, c, 1, n);
            for (float y : outputsOf(alone, spec, 0))
                got.push_back(y);
        }
        for (std::size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(heard[c][k]))
                << "voice " << c << " sample " << k / outputs << " output " << k % outputs;
    }
}

TEST(SwarmHelix, VoicesSharingAMovingDetuneCvSoundAsEachAlone)
{
    // Six voices at their own pitches under one detune CV that steps every 40 samples and then moves
    // every sample; the strand count changes on the way. Each voice gives the bits of one voice alone.
    constexpr std::size_t samples = 900, voices = 6;
    const auto detuneCv = [](std::size_t n) { return n < 500 ? -2.0f + 0.3f * static_cast<float>(n / 40) : 1.5f - 0.004f * static_cast<float>(n); };
    const auto play = [&](ModuleRig& rig, std::size_t first, std::size_t count, std::size_t n) {
        if (n == 300)
            rig.set(helixVoices, 7.0f);
        std::vector<float> pitches(count);
        for (std::size_t c = 0; c < count; ++c)
            pitches[c] = 0.37f * static_cast<float>(first + c) - 1.0f;
        rig.feedChannels(helixPitch, pitches);
        rig.feed(helixDetuneCv, detuneCv(n));
        rig.step();
    };
    expectVoicesSoundAsEachAlone(play, voices, samples);
}

TEST(SwarmHelix, VoicesFollowEachStrandControlMovingAloneAsEachVoiceAlone)
{
    // Six voices at their own pitches and with their own steady detune and spread CVs; now and then one
    // control moves on its own (the detune or spread CVs, the detune, spread or voices knob) and holds.
    // Each voice gives the bits of one voice alone.
    constexpr int detuneCvs = -1, spreadCvs = -2;
    struct Move { std::size_t at; int control; float value; }; // control: a knob, or the CVs
    const Move moves[] = { { 100, spreadCvs, 4.0f },  { 200, detuneCvs, -3.0f }, { 300, helixSpread, 0.2f },
                           { 400, helixDetune, 33.0f }, { 500, helixVoices, 3.0f }, { 600, spreadCvs, -6.0f } };
    constexpr std::size_t samples = 700, voices = 6;
    const auto play = [&](ModuleRig& rig, std::size_t first, std::size_t count, std::size_t n) {
        float detune = 1.0f, spread = -2.0f;
        for (const Move& move : moves)
            if (move.at <= n && move.control == detuneCvs)
                detune = move.value;
            else if (move.at <= n && move.control == spreadCvs)
                spread = move.value;
            else if (move.at == n)
                rig.set(static_cast<std::uint8_t>(move.control), move.value);
        std::vector<float> pitches(count), detunes(count), spreads(count);
        for (std::size_t c = 0; c < count; ++c)
        {
            const auto v = static_cast<float>(first + c);
            pitches[c] = 0.37f * v - 1.0f;
            detunes[c] = detune + 0.5f * v;
            spreads[c] = spread + 0.3f * v;
        }
        rig.feedChannels(helixPitch, pitches);
        rig.feedChannels(helixDetuneCv, detunes);
        rig.feedChannels(helixSpreadCv, spreads);
        rig.step();
    };
    expectVoicesSoundAsEachAlone(play, voices, samples);
}

TEST(FormantRidgeAndSwarmHelix, HeldPitchesFollowLaterChangesOfThePitchAndTheTuning)
{
    // The pitch held at 0 V, then at 1 V, then the coarse tuning an octave up, on one channel and on
    // the last of three: each step lands on its frequency (display and measured).
    struct Step { float pitch, coarse; double hz; };
    const Step steps[] = { { 0.0f, 0.0f, 261.6255798 }, { 1.0f, 0.0f, 523.2511596 }, { 1.0f, 12.0f, 1046.5023192 } };
    for (ModuleType type : { ModuleType::formantRidge, ModuleType::swarmHelix })
        for (std::size_t channels : { 1u, 3u })
        {
            ModuleRig rig = type == ModuleType::swarmHelix ? sawHelix(1, 0.0f, 0.0f) : ModuleRig(type);
            if (type == ModuleType::formantRidge)
                rig.set(ridgeSource, 0.0f);
            const std::size_t probe = type == ModuleType::swarmHelix ? std::size_t { helixMono } : std::size_t { ridgeRaw };
            for (const Step& step : steps)
            {
                rig.feedChannels(0, std::vector<float>(channels, step.pitch));
                rig.set(0, step.coarse);
                rig.run(100);
                const auto wave = rig.record(probe, 24000, channels - 1);
                EXPECT_NEAR(pitchOf(wave, 48000.0) / step.hz, 1.0, 1e-3) << moduleSpec(type).name << " " << channels << " " << step.hz;
                EXPECT_NEAR(rig.display() / step.hz, 1.0, 1e-5) << moduleSpec(type).name;
            }
        }
}

TEST(FormantRidgeAndSwarmHelix, EveryKnobTakesHoldOnTheNextSample)
{
    // A module runs busy inputs (or inputs held at their first values, so that nothing but the knob
    // asks for settings worked out afresh) on one and on three channels, once with one knob moved just
    // before its last sample and once without: that sample differs on some output of the last channel.
    struct Knob { ModuleType type; std::uint8_t parameter; float value; };
    const Knob knobs[] = {
        { ModuleType::formantRidge, ridgeCoarse, 5.0f },  { ModuleType::formantRidge, ridgeFine, 0.4f },
        { ModuleType::formantRidge, ridgeSource, 0.2f },  { ModuleType::formantRidge, ridgeTerrain, 0.8f },
        { ModuleType::formantRidge, ridgeShift, 0.6f },   { ModuleType::formantRidge, ridgeFocus, 0.1f },
        { ModuleType::formantRidge, ridgeBodyMix, 0.3f }, { ModuleType::formantRidge, ridgeDrive, 0.9f },
        { ModuleType::formantRidge, ridgeLevel, 0.3f },   { ModuleType::swarmHelix, helixCoarse, -7.0f },
        { ModuleType::swarmHelix, helixFine, 30.0f },     { ModuleType::swarmHelix, helixVoices, 6.0f },
        { ModuleType::swarmHelix, helixDetune, 65.0f },   { ModuleType::swarmHelix, helixSpread, 0.1f },
        { ModuleType::swarmHelix, helixColour, 0.9f },    { ModuleType::swarmHelix, helixWidth, 0.1f },
        { ModuleType::swarmHelix, helixFmDepth, 0.7f },   { ModuleType::swarmHelix, helixLevel, 0.2f },
    };
    constexpr std::size_t samples = 300;
    for (const Knob& knob : knobs)
        for (std::size_t channels : { 1u, 3u })
            for (bool held : { false, true })
            {
                const ModuleSpec& spec = moduleSpec(knob.type);
                const auto last = [&](bool move) {
                    ModuleRig rig(knob.type);
                    if (knob.type == ModuleType::swarmHelix)
                    {
                        rig.set(helixVoices, 4.0f);
                        rig.set(helixDetune, 20.0f);
                        rig.set(helixSpread, 0.6f);
                        rig.set(helixColour, 0.5f);
                    }
                    for (std::size_t n = 0; n <= samples; ++n)
                    {
                        if (move && n == samples)
                            rig.set(knob.parameter, knob.value);
                        for (const PortSpec& port : spec.ports)
                            if (port.direction == portDirectionInput)
                            {
                                std::vector<float> values(channels);
                                for (std::size_t c = 0; c < channels; ++c)
                                    values[c] = test::busySignal(port, (held ? 0 : n) + 57 * c);
                                rig.feedChannels(port.index, values);
                            }
                        rig.step();
                    }
                    return outputsOf(rig, spec, channels - 1);
                };
                EXPECT_NE(last(false), last(true)) << spec.name << " knob " << int { knob.parameter } << " on " << channels << " channels"
                                                   << (held ? ", inputs held" : "");
            }
}

TEST(FormantRidge, CvsTheSameOnEveryChannelSoundAsAMonoCv)
{
    // Terrain and shift CVs moving alike on four channels give each channel the bits of one channel fed
    // the CVs as mono signals.
    constexpr std::size_t samples = 3000;
    const auto cvs = [](std::size_t n) {
        const float shift = n < samples / 2 ? 0.0f : 5.0f * std::sin(0.01f * static_cast<float>(n));
        return std::array<float, 2> { 4.0f * std::sin(0.003f * static_cast<float>(n)), shift };
    };
    std::vector<std::array<float, 2>> heard;
    {
        ModuleRig mono(ModuleType::formantRidge);
        for (std::size_t n = 0; n < samples; ++n)
        {
            mono.feed(ridgeTerrainCv, cvs(n)[0]);
            mono.feed(ridgeShiftCv, cvs(n)[1]);
            mono.step();
            heard.push_back({ mono.value(ridgeMain), mono.value(ridgeBody) });
        }
    }
    ModuleRig poly(ModuleType::formantRidge);
    for (std::size_t n = 0; n < samples; ++n)
    {
        poly.feedChannels(ridgeTerrainCv, std::vector<float>(4, cvs(n)[0]));
        poly.feedChannels(ridgeShiftCv, std::vector<float>(4, cvs(n)[1]));
        poly.step();
        for (std::size_t c = 0; c < 4; ++c)
        {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(poly.value(ridgeMain, c)), std::bit_cast<std::uint32_t>(heard[n][0])) << n << " " << c;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(poly.value(ridgeBody, c)), std::bit_cast<std::uint32_t>(heard[n][1])) << n << " " << c;
        }
    }
}

TEST(FormantRidgeAndSwarmHelix, RecoverFromNonFiniteInputsAndNeverAllocate)
{
    for (ModuleType type : { ModuleType::formantRidge, ModuleType::swarmHelix })
    {
        test::expectRecoversFromNonFinite(type);
        test::expectNoAllocation(type);
    }
}

} // namespace
} // namespace kelto::morva
