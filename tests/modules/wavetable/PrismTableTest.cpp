// PRISM TABLE: pitch across the range, the bank level chosen from the pitch (and the aliasing it
// keeps away), sync, quadrature and sub outputs, voice count, readings and real-time safety.
#include "modules/wavetable/PrismTable.h"
#include "engine/ModuleReadings.h"
#include "modules/oscillators/ModuleRig.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;
using test::pitchOf;
using test::voltsFor;

// The enumerators are passed to the rig as plain port and parameter indices, so their order has to
// match the module's own. They are unscoped for that reason: each converts to an index without a
// cast.
enum In : std::size_t { pitch = 0, fm, xCv, yCv, warpCv, sync };
enum Out : std::size_t { mainOut = 0, quadOut, subOut };
enum Parameter : std::uint8_t { coarse = 0, fine, px, py, warp, edge, fmDepth, level, subLevel };

// Hands out a reference, so the rig has to outlive whatever is bound to it.
const PrismReading& readingOf(ModuleRig& rig) { return rig.slot().reading<PrismReading>(); }

// Fraction of the spectrum's energy that lies away from the harmonics of f (aliases land there).
double inharmonicFraction(const std::vector<float>& y, double f, double sampleRate)
{
    const auto m = test::magnitudeSpectrum(y);
    // The bins are taken to span 0 to half the sample rate: 8192 bins at 48 kHz would lie about
    // 2.93 Hz apart.
    const double binHz = sampleRate / (2.0 * static_cast<double>(m.size()));
    double total = 0.0, stray = 0.0;
    // Bins 0 and 1 are left out, so a constant offset counts neither as signal nor as stray
    // energy.
    for (std::size_t k = 2; k < m.size(); ++k)
    {
        const double hz = static_cast<double>(k) * binHz;
        const double harmonic = std::round(hz / f) * f;
        const double e = m[k] * m[k];
        total += e;
        // A partial spreads over neighbouring bins, so four on either side still count as the
        // harmonic.
        if (std::fabs(hz - harmonic) > 4.0 * binHz)
            stray += e;
    }
    return stray / total;
}

TEST(PrismTable, MainQuadratureAndSubFollowThePitchAcrossTheRange)
{
    struct Case { double sampleRate; float pitch, coarse, fine; double hz; };
    // One volt doubles the frequency, as do 12 coarse semitones: 1 V with coarse 12 and fine 0.5
    // gives 261.63 x 4 x 2^(0.5 / 12), about 1077 Hz. The last two cases ask for far more than the
    // range and must come out at its ends.
    const Case cases[] = {
        { 48000.0, 0.0f, 0.0f, 0.0f, 261.6255798 },
        { 48000.0, -4.0f, 0.0f, 0.0f, 261.6255798 / 16.0 },
        { 48000.0, 1.0f, 12.0f, 0.5f, 261.6255798 * 4.0 * std::exp2(0.5 / 12.0) },
        { 96000.0, 3.0f, 0.0f, 0.0f, 261.6255798 * 8.0 },
        { 44100.0, -10.0f, 0.0f, 0.0f, 1.0 },          // held at 1 Hz
        { 48000.0, 20.0f, 0.0f, 0.0f, 0.45 * 48000.0 }, // held at 0.45 x sample rate
    };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::prismTable, c.sampleRate);
        rig.set(px, 0.6f);
        rig.set(py, 0.2f);
        rig.set(coarse, c.coarse);
        rig.set(fine, c.fine);
        rig.feed(pitch, c.pitch);
        // At 1 Hz the sub runs at 0.5 Hz, so three seconds hold one and a half of its cycles; half
        // a second would show only a quarter. For the other cases half a second is enough: 16.35
        // Hz still passes eight cycles.
        const auto samples = static_cast<std::size_t>(c.hz < 10.0 ? 3.0 * c.sampleRate : c.sampleRate / 2.0);
        std::vector<float> main, quad, sub;
        for (std::size_t n = 0; n < samples; ++n)
        {
            rig.step();
            main.push_back(rig.value(mainOut));
            quad.push_back(rig.value(quadOut));
            sub.push_back(rig.value(subOut));
        }
        EXPECT_NEAR(rig.display() / c.hz, 1.0, 1e-5) << c.pitch;
        EXPECT_NEAR(readingOf(rig).frequency / c.hz, 1.0, 1e-5) << c.pitch;
        // The case held at 21600 Hz has barely two samples per cycle, so there only the display
        // and the reading are compared, not the pitch measured from the waveform.
        if (c.hz < 5000.0)
        {
            EXPECT_NEAR(pitchOf(main, c.sampleRate) / c.hz, 1.0, 2e-3) << c.pitch;
            EXPECT_NEAR(pitchOf(quad, c.sampleRate) / c.hz, 1.0, 2e-3) << c.pitch;
            EXPECT_NEAR(pitchOf(sub, c.sampleRate) / (0.5 * c.hz), 1.0, 2e-3) << c.pitch;
        }
    }
}

TEST(PrismTable, BankLevelFollowsPitchEdgeAndWarp)
{
    struct Case { float hz, edge, warp; double level; };
    // The level is log2 of the harmonics that fit below 0.45 x sample rate, kept within 0 to 6. At
    // 1000 Hz that is 21600 / 1000 = 21.6, so about 4.43. Edge and warp add harmonics and so
    // divide the budget: 216 / 10.6 is about 20.4, level 4.35. At 30000 Hz the frequency is held
    // at 21600, the budget is 1 and the level 0.
    const Case cases[] = {
        { 100.0f, 0.0f, 0.0f, 6.0 },                                        // budget 216: clamped to 6
        { 100.0f, 1.0f, 0.9f, std::log2(0.45 * 48000.0 / 100.0 / 10.6) },  // ~4.35
        { 1000.0f, 0.0f, 0.0f, std::log2(21.6) },
        { 30000.0f, 0.0f, 0.0f, 0.0 },                                      // frequency held, level 0
    };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::prismTable);
        rig.set(edge, c.edge);
        rig.set(warp, c.warp);
        rig.feed(pitch, voltsFor(c.hz));
        rig.run(4);
        EXPECT_NEAR(readingOf(rig).harmonicLevel, c.level, 1e-4) << c.hz << " Hz edge " << c.edge;
    }
}

TEST(PrismTable, LevelChoiceKeepsAliasesLowAcrossThePitchRange)
{
    // Saw and square corners, no fold or warp. Only the upper of the two mixed levels can reach past
    // 0.45 x sample rate, at a fraction of its weight, so energy off the harmonic series stays under
    // 1 % (a naive saw folds about 9 % at 3.1 kHz and 24 % at 9.9 kHz).
    for (float x : { 1.0f, 0.0f })
        for (float hz : { 440.0f, 1760.0f, 3137.0f, 5923.0f, 9871.0f })
        {
            // A new rig for every pitch and corner, so no phase or smoothing state passes from one
            // to the next.
            ModuleRig rig(ModuleType::prismTable);
            rig.set(px, x);
            // Pairs x = 1 with y = 0 and x = 0 with y = 1, so the two passes visit opposite
            // corners of the table.
            rig.set(py, x == 1.0f ? 0.0f : 1.0f);
            rig.set(edge, 0.0f);
            rig.set(warp, 0.0f);
            rig.feed(pitch, voltsFor(hz));
            // Drops the first samples so that the start of the sound is not part of the spectrum.
            rig.run(64);
            const auto y = rig.record(mainOut, 16384);
            // The harmonics are placed by the frequency the module reports rather than the one
            // asked for, so a small pitch rounding does not count as stray energy.
            EXPECT_LT(inharmonicFraction(y, rig.display(), 48000.0), 1e-2) << hz << " Hz, x " << x;
        }
}

TEST(PrismTable, VoiceCountComesFromTheWidestInput)
{
    ModuleRig rig(ModuleType::prismTable);
    rig.feedChannels(pitch, { 0.0f, 1.0f, 2.0f });
    // This input is the widest, so it sets five voices although pitch has only three channels.
    rig.feedChannels(xCv, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    std::vector<std::vector<float>> voices(5);
    for (int n = 0; n < 24000; ++n)
    {
        rig.step();
        for (std::size_t v = 0; v < 5; ++v)
            voices[v].push_back(rig.value(mainOut, v));
    }
    for (std::size_t o : { mainOut, quadOut, subOut })
        EXPECT_EQ(rig.channels(o), 5);
    EXPECT_EQ(readingOf(rig).voiceCount, 5);
    // Voices 3 and 4 have no pitch channel of their own and take the last one, 2 V, hence the
    // repeated factor 4.
    const double expected[] = { 1.0, 2.0, 4.0, 4.0, 4.0 };
    for (std::size_t v = 0; v < 5; ++v)
        EXPECT_NEAR(pitchOf(voices[v], 48000.0) / (261.6255798 * expected[v]), 1.0, 2e-3) << v;

    // With nothing patched there is still one voice, at the 0 V pitch.
    ModuleRig bare(ModuleType::prismTable);
    bare.step();
    EXPECT_EQ(bare.channels(mainOut), 1);
    EXPECT_NEAR(bare.display(), 261.6255798f, 1e-3f);
}

TEST(PrismTable, EachVoiceSoundsAsItWouldAlone)
{
    // Seven voices with their own pitch, morph, warp and sync; narrower inputs feed the voices past
    // their width from their last channel. Every output channel carries the bits of one voice alone
    // with that voice's inputs. For one sync period the inputs narrow to three channels: the voices past
    // them pause (phases and last sync kept) and go on where they were, with no sync edge on return.
    constexpr std::size_t voices = 7;
    constexpr std::size_t narrowed = 3;
    // The sync signal repeats every 2 x 211 = 422 samples, so at sample 1422, when the paused
    // voices return, it stands where it stood at 1000. For voices 3 to 6 that is also the level of
    // sample 999, the last they saw, so no edge is due.
    auto pausedAt = [](int n) { return n >= 1000 && n < 1000 + 2 * 211; };
    const std::size_t widths[] = { 7, 1, 3, 5, 7, 7 }; // pitch, fm, xCv, yCv, warpCv, sync
    // Depends on nothing but port, channel and sample number, so the poly rig and the single rigs
    // can be fed equal values independently.
    auto signal = [](std::size_t port, std::size_t c, int n) {
        const float t = static_cast<float>(n), k = static_cast<float>(c);
        switch (port)
        {
            case pitch: return -1.0f + 0.4f * k + 0.3f * std::sin(0.001f * t);
            case fm: return 2.0f * std::sin(0.05f * t);
            case xCv: return 4.0f * std::sin(0.002f * t + k);
            case yCv: return 4.0f * std::sin(0.003f * t + 2.0f * k);
            case warpCv: return 6.0f * std::sin(0.0017f * t + 0.8f * k);
            // Each channel runs 53 samples ahead of the one before, so the voices are not all
            // reset at the same moment.
            default: return ((n + 53 * static_cast<int>(c)) / 211) % 2 == 0 ? 5.0f : 0.0f;
        }
    };
    auto setUp = [](test::SlotRig& rig) {
        rig.set(edge, 0.4f);
        rig.set(fmDepth, 0.3f);
    };
    test::SlotRig poly(ModuleType::prismTable, 20, 48000.0);
    setUp(poly);
    std::vector<std::unique_ptr<test::SlotRig>> alone;
    for (std::size_t v = 0; v < voices; ++v)
    {
        alone.push_back(std::make_unique<test::SlotRig>(ModuleType::prismTable, 21 + static_cast<std::uint32_t>(v), 48000.0));
        setUp(*alone.back());
    }
    for (int n = 0; n < 3000; ++n)
    {
        const std::size_t running = pausedAt(n) ? narrowed : voices;
        for (std::size_t port = 0; port < std::size(widths); ++port)
        {
            // The pause caps every port, since a single input left wide would keep all seven
            // voices running.
            const std::size_t width = std::min(widths[port], running);
            std::vector<float> values(width);
            for (std::size_t c = 0; c < values.size(); ++c)
                values[c] = signal(port, c, n);
            poly.feedChannels(port, values);
            // Repeats by hand what the poly module does with narrow inputs: voice 4 reads the
            // three-channel xCv from channel 2.
            for (std::size_t v = 0; v < running; ++v)
                alone[v]->feed(port, signal(port, std::min(v, width - 1), n));
        }
        poly.step();
        // Only the running voices step. Stepping the others during the pause would carry their
        // phases 422 samples past the ones kept in the poly module.
        for (std::size_t v = 0; v < running; ++v)
            alone[v]->step();
        // Comparing bit patterns also tells 0 from -0, which == does not. The assertion stops at
        // the first mismatch, as state that has drifted apart would make every later sample fail
        // too.
        for (std::size_t o : { mainOut, quadOut, subOut })
            for (std::size_t v = 0; v < running; ++v)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(poly.value(o, v)), std::bit_cast<std::uint32_t>(alone[v]->value(o)))
                    << "sample " << n << " output " << o << " voice " << v;
    }
}

TEST(PrismTable, SyncEdgeRestartsBothPhasesOnce)
{
    ModuleRig rig(ModuleType::prismTable);
    // 0.5 V counts as low, so the later step to 1 V is a rising edge; 1000 samples first move the
    // phases well away from 0.
    rig.feed(sync, 0.5f);
    rig.run(1000);
    const double increment = 261.6255798 / 48000.0;
    rig.feed(sync, 1.0f);
    rig.step();
    // The reset comes before the advance within a sample, so the phase reads one increment, about
    // 0.00545, and not 0.
    EXPECT_NEAR(readingOf(rig).phase, increment, 1e-9);
    EXPECT_NEAR(readingOf(rig).subPhase, 0.5 * increment, 1e-9);
    EXPECT_TRUE(readingOf(rig).syncHigh);
    rig.feed(sync, 5.0f);
    rig.run(100);
    // The sample with the edge and the 100 after it make 101 increments, about 0.55 of a cycle.
    EXPECT_NEAR(readingOf(rig).phase, 101.0 * increment, 1e-7) << "a held sync resets nothing further";
    // 5 V x the sub level of 0.35 that holds when none is set, at the sub phase of 101 half
    // increments.
    EXPECT_NEAR(rig.value(subOut), 5.0 * 0.35 * std::sin(2.0 * M_PI * 101.0 * 0.5 * increment), 1e-3);
}

TEST(PrismTable, QuadratureLagsAQuarterCycleAndSubIsAPureSineAnOctaveDown)
{
    ModuleRig rig(ModuleType::prismTable);
    rig.set(px, 0.7f);
    rig.set(py, 0.4f);
    rig.set(subLevel, 0.6f);
    // At 48 kHz a cycle of 96 samples makes the quarter exactly 24, so the two outputs can be
    // compared sample by sample without interpolation.
    rig.feed(pitch, voltsFor(500.0)); // 96 samples a cycle
    rig.run(300);
    std::vector<float> main, quad, sub;
    for (int n = 0; n < 9600; ++n)
    {
        rig.step();
        main.push_back(rig.value(mainOut));
        quad.push_back(rig.value(quadOut));
        sub.push_back(rig.value(subOut));
    }
    float top = 0.0f;
    for (std::size_t n = 0; n + 24 < main.size(); ++n)
    {
        // The quadrature output at n equals the main output 24 samples later.
        EXPECT_NEAR(quad[n], main[n + 24], 2e-3f) << n;
        top = std::max(top, std::fabs(main[n]));
    }
    // Two silent outputs would match as well, so the main output has to be clearly present.
    EXPECT_GT(top, 1.0f);
    // 5 V x sub level 0.6 = 3 V.
    EXPECT_NEAR(test::peak(sub), 3.0f, 1e-3f);
    EXPECT_NEAR(test::componentAt(sub, 250.0, 48000.0), 3.0, 0.02);
    // 500 and 750 Hz are the second and third harmonics of the 250 Hz sub; a pure sine has
    // neither.
    EXPECT_LT(test::componentAt(sub, 500.0, 48000.0), 1e-3);
    EXPECT_LT(test::componentAt(sub, 750.0, 48000.0), 1e-3);
}

TEST(PrismTable, ReadingCarriesVoiceZero)
{
    ModuleRig rig(ModuleType::prismTable);
    rig.set(px, 0.3f);
    // 20 V and -20 V push x and warp past their ranges, so the reading must show the limits 1 and
    // -0.9 instead of the sums.
    rig.feed(xCv, 20.0f);
    rig.feed(warpCv, -20.0f);
    rig.set(fmDepth, 0.5f);
    rig.run(400);
    const PrismReading& r = readingOf(rig);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.warp, -0.9f);
    EXPECT_EQ(r.fmDepth, 0.5f);
    EXPECT_EQ(r.sampleRate, 48000.0f);
    // Exact equality: the reading holds the very sample that was put out last.
    EXPECT_EQ(r.main, rig.value(mainOut));
    EXPECT_EQ(r.sub, rig.value(subOut));
}

TEST(PrismTable, ShapeTakesItsKnobLimitedWhereKnobPlusCvIsNotANumber)
{
    // Knobs beyond their ranges, with a CV that is not a number and with a finite one.
    struct Case { float knob, cv, x, y, warp; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With a CV that is not a number the knob counts alone, limited to 0..1 for x and y and to
    // -0.9..0.9 for warp: 1.7 gives 1, 1 and 0.9. A finite CV adds 0.1 per volt to x and y and
    // 0.09 to warp, so 0.5 with 4 V gives 0.9, 0.9 and 0.86.
    for (const Case& k : { Case { -0.5f, nan, 0.0f, 0.0f, -0.5f }, Case { 1.7f, nan, 1.0f, 1.0f, 0.9f },
                           Case { 0.4f, nan, 0.4f, 0.4f, 0.4f }, Case { -3.0f, 2.0f, 0.0f, 0.0f, -0.9f },
                           Case { 0.5f, 4.0f, 0.9f, 0.9f, 0.86f } })
    {
        ModuleRig rig(ModuleType::prismTable);
        for (const std::size_t knob : { std::size_t { px }, std::size_t { py }, std::size_t { warp } })
            rig.setRaw(static_cast<std::uint8_t>(knob), k.knob);
        for (const std::size_t cv : { xCv, yCv, warpCv })
            rig.feed(cv, k.cv);
        rig.run(400);
        const PrismReading& r = readingOf(rig);
        EXPECT_FLOAT_EQ(r.x, k.x) << k.knob << " " << k.cv;
        EXPECT_FLOAT_EQ(r.y, k.y) << k.knob << " " << k.cv;
        EXPECT_FLOAT_EQ(r.warp, k.warp) << k.knob << " " << k.cv;
    }
}

TEST(PrismTable, SurvivesNonFiniteInputsAndAllocatesNothing)
{
    test::expectRecoversFromNonFinite(ModuleType::prismTable);
    test::expectNoAllocation(ModuleType::prismTable);
}

TEST(PrismTable, BlockEndPublishesTheReading)
{
    // Goes through the whole engine and fetches the reading by module id, where the tests above
    // look straight into the slot.
    test::RackHarness rack;
    rack.add(3, ModuleType::prismTable);
    rack.setParameter(3, coarse, 12.0f);
    rack.render(128);
    const auto r = rack.engine().prismReading(3);
    // Stops here when there is no reading, since the lines below dereference it.
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->valid);
    // Coarse 12 is an octave up: 2 x 261.63 Hz.
    EXPECT_NEAR(r->frequency, 523.2511596f, 1e-3f);
    EXPECT_EQ(r->voiceCount, 1);
}

} // namespace
} // namespace kelto::morva
