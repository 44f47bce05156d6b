// PHASE ALLOY and TETRA FOUNDRY: pitch and ratio measured on the outputs, the core interval table,
// the scan ring, the band-limited saw, level CV, sync, non-finite recovery and real-time safety.
#include "modules/oscillators/ModuleRig.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;
using test::pitchOf;
using test::voltsFor;

// Drives the two modules through ModuleRig and compares their outputs with formulas, with measured
// pitches or with a second run. The enums number the ports and knobs that the tests pass to feed,
// set and value, so their order has to match the modules' own. A test sets knobs, feeds inputs,
// which hold until fed again, and then steps; value reads the sample just stepped. cleanAlloy and
// sineTetra reduce the outputs to sines so that pitchOf can count zero crossings. The later tests
// compare polyphonic runs with single-voice runs bit by bit.
enum AlloyIn : std::size_t { alloyPitch = 0, alloySync, alloyFm, alloyIndexCv, alloyRatioCv, alloyFoldCv, alloyLevelCv };
enum AlloyOut : std::size_t { alloyMain = 0, alloyCarrier, alloyModulator, alloySub };
enum AlloyParameter : std::uint8_t { alloyCoarse = 0, alloyFine, alloyRatio, alloyIndex, alloyFold, alloyFeedback, alloyShape, alloyLevel };
// Pitch is port 0 and FM is port 2 in both modules, and the shared tests feed those ports by
// literal number.
enum TetraIn : std::size_t { tetraPitch = 0, tetraSync, tetraFm, tetraSpanCv, tetraShapeCv, tetraFoldCv, tetraRotateCv, tetraLevelCv };
// The four cores occupy consecutive ports from tetraCoreA, so core k is read as tetraCoreA + k,
// and the module has six outputs in all.
enum TetraOut : std::size_t { tetraScan = 0, tetraSum, tetraCoreA };
enum TetraParameter : std::uint8_t { tetraCoarse = 0, tetraFine, tetraSpan, tetraCurve, tetraShape, tetraFold, tetraRotate, tetraFmDepth, tetraLevel };

// The frequency in Hz at 0 V. It differs from the constant in voltsFor by about 6e-8 of its value,
// well under the tightest tolerance used here, 1e-6.
constexpr double reference = 261.625565;

// A clean PHASE ALLOY: no index, feedback or fold, so every output is a sine.
void cleanAlloy(ModuleRig& rig)
{
    rig.set(alloyIndex, 0.0f);
    rig.set(alloyFeedback, 0.0f);
    rig.set(alloyFold, 0.0f);
    rig.set(alloyShape, 0.0f);
}

TEST(PhaseAlloy, CarrierModulatorAndSubRunAtTheirMeasuredPitches)
{
    // `carrier` is the expected frequency in Hz; `modulatorRatio` is the ratio expected once the
    // CV and the limits have been applied.
    struct Case { float pitch, coarse, fine, fm, ratio, ratioCv; double carrier, modulatorRatio; };
    // The ratio CV works in octaves: 3 at -1 V gives 1.5, and 16 at 2 V would give 64 but stops at
    // 32. In the third row -1 V of pitch cancels 12 semitones of coarse, leaving the half semitone
    // of fine. In the fourth, -24 semitones is two octaves down and FM brings one back, hence half
    // the reference.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f, 2.0f, 0.0f, reference, 2.0 },
        { 1.0f, 0.0f, 0.0f, 0.0f, 16.0f, 2.0f, 2.0 * reference, 32.0 },        // clamped to 32
        { -1.0f, 12.0f, 0.5f, 0.0f, 0.125f, -8.0f, reference * std::exp2(0.5 / 12.0), 0.0625 }, // clamped to 1/16
        { 0.0f, -24.0f, 0.0f, 10.0f, 1.0f, 0.0f, reference * 0.5, 1.0 },        // fm 10 V is one octave up
        { 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, -1.0f, reference, 1.5 },
    };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::phaseAlloy);
        cleanAlloy(rig);
        rig.set(alloyCoarse, c.coarse);
        rig.set(alloyFine, c.fine);
        rig.set(alloyRatio, c.ratio);
        rig.feed(alloyPitch, c.pitch);
        rig.feed(alloyFm, c.fm);
        rig.feed(alloyRatioCv, c.ratioCv);
        // The three outputs are collected from the same steps. Calling record three times would
        // advance the rig between them and measure three successive stretches.
        std::vector<float> carrier, modulator, sub;
        for (int n = 0; n < 48000; ++n)
        {
            rig.step();
            carrier.push_back(rig.value(alloyCarrier));
            modulator.push_back(rig.value(alloyModulator));
            sub.push_back(rig.value(alloySub));
        }
        EXPECT_NEAR(pitchOf(carrier, 48000.0) / c.carrier, 1.0, 1e-4) << c.pitch << " " << c.coarse;
        EXPECT_NEAR(pitchOf(modulator, 48000.0) / (c.carrier * c.modulatorRatio), 1.0, 1e-3) << c.ratio << " " << c.ratioCv;
        EXPECT_NEAR(pitchOf(sub, 48000.0) / (0.5 * c.carrier), 1.0, 1e-4);
        EXPECT_NEAR(rig.display() / c.carrier, 1.0, 1e-6);
        // The level knob isn't touched, so this relies on its default of 0.8. Samples can miss the
        // crest: at 523 Hz by at most half a step, about 0.034 radians, which costs some 0.002 V
        // of the 4 V.
        EXPECT_NEAR(*std::max_element(carrier.begin(), carrier.end()), 4.0f, 0.01f) << "5 V x level 0.8";
    }
}

TEST(PhaseAlloy, ModulatorShapeMorphsFromSineToTriangle)
{
    for (float shape : { 0.0f, 0.5f, 1.0f })
    {
        ModuleRig rig(ModuleType::phaseAlloy);
        cleanAlloy(rig);
        rig.set(alloyShape, shape);
        // The ratio knob stays at its default of 2, so the modulator advances about 0.0109 of a
        // cycle per sample.
        const double step = 2.0 * reference / 48000.0; // ratio 2
        for (int n = 0; n < 2000; ++n)
        {
            rig.step();
            // Sample n is compared with phase n * step, so the first step has to output phase 0
            // and advance only afterwards.
            double p = n * step;
            p -= std::floor(p);
            // The triangle is -1 at phase 0 and 1 at phase 0.5, while the sine is 0 at both, so
            // the two shapes are not aligned and the blend has to mix them exactly as written
            // here.
            const double sine = std::sin(2.0 * std::numbers::pi * p), triangle = 1.0 - 4.0 * std::fabs(p - 0.5);
            ASSERT_NEAR(rig.value(alloyModulator), 4.0 * (sine + (triangle - sine) * shape), 2e-3) << shape << " at " << n;
        }
    }
}

TEST(PhaseAlloy, IndexFeedbackAndFoldShapeTheCarrier)
{
    // Harmonic 3 of the carrier relative to its fundamental, and how main relates to carrier.
    struct Case { float index, feedback, fold; double minThird, maxThird; };
    // A plain sine must have almost no third harmonic, while an index of 2 or strong feedback must
    // each produce one. At the default ratio of 2, phase modulation puts sidebands two carrier
    // frequencies apart, so one of them lands on harmonic 3.
    const Case cases[] = { { 0.0f, 0.0f, 0.0f, 0.0, 1e-3 }, { 2.0f, 0.0f, 0.0f, 0.1, 10.0 }, { 0.0f, 0.95f, 0.0f, 0.02, 10.0 } };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::phaseAlloy);
        cleanAlloy(rig);
        // These settings come after cleanAlloy because it zeroes the same knobs.
        rig.set(alloyIndex, c.index);
        rig.set(alloyFeedback, c.feedback);
        rig.set(alloyFold, c.fold);
        // 375 Hz takes exactly 128 samples per cycle, so 19200 samples hold 150 whole cycles, and
        // 450 of the third harmonic. Neither component leaks into the other's measurement.
        rig.feed(alloyPitch, voltsFor(375.0));
        const auto carrier = rig.record(alloyCarrier, 19200);
        const double third = test::componentAt(carrier, 1125.0, 48000.0) / test::componentAt(carrier, 375.0, 48000.0);
        EXPECT_GE(third, c.minThird) << c.index << " " << c.feedback;
        EXPECT_LE(third, c.maxThird) << c.index << " " << c.feedback;
    }
    // Full fold: main = g sin(3 pi c) with c the carrier / g; no fold: main is the carrier.
    for (float fold : { 0.0f, 1.0f })
    {
        // Index and feedback stay at their defaults here. The check relates two outputs of the
        // same sample, so it holds for whatever wave the carrier has.
        ModuleRig rig(ModuleType::phaseAlloy);
        rig.set(alloyFold, fold);
        rig.set(alloyLevel, 1.0f);
        for (int n = 0; n < 1000; ++n)
        {
            rig.step();
            const float c = rig.value(alloyCarrier) / 5.0f;
            // With level 1 the gain g is 5 V. A carrier of 2.5 V gives c = 0.5, and sin(1.5 pi) =
            // -1, so the fully folded main output is at -5 V.
            const float expected = fold == 0.0f ? 5.0f * c : 5.0f * std::sin(3.0f * std::numbers::pi_v<float> * c);
            ASSERT_NEAR(rig.value(alloyMain), expected, 1e-4f) << fold << " at " << n;
        }
    }
}

// Peak of an output over 0.1 s.
float peakOf(ModuleRig& rig, std::size_t port)
{
    // Recording advances the rig. 4800 samples hold about 13 cycles of the slowest probe, PHASE
    // ALLOY's sub at 130.8 Hz, so full crests are included.
    const auto y = rig.record(port, 4800);
    float top = 0.0f;
    for (float v : y)
        top = std::max(top, std::fabs(v));
    return top;
}

TEST(PhaseAlloyAndTetraFoundry, LevelCvScalesOnlyWhenPatched)
{
    // `levelCv` and `probe` are port numbers, while `level` is a knob number.
    struct Type { ModuleType type; std::size_t levelCv; std::uint8_t level; std::size_t probe; };
    const Type types[] = { { ModuleType::phaseAlloy, alloyLevelCv, alloyLevel, alloySub },
                           { ModuleType::tetraFoundry, tetraLevelCv, tetraLevel, tetraCoreA } };
    struct Case { bool patched; float volts; float gain; };
    // The gain is the CV over 10 V, held within 0 to 1: 5 V halves the output, 12 V is no louder
    // than 10 V, and a negative CV mutes. The first two rows differ only in the cable, so the
    // module has to tell an unpatched port from one patched at 0 V.
    const Case cases[] = { { false, 0.0f, 1.0f }, { true, 0.0f, 0.0f }, { true, 5.0f, 0.5f }, { true, 12.0f, 1.0f },
                           { true, -3.0f, 0.0f } };
    for (const Type& t : types)
        for (const Case& c : cases)
        {
            ModuleRig rig(t.type);
            rig.set(t.level, 1.0f);
            if (t.type == ModuleType::tetraFoundry)
            {
                // With shape and fold at 0 the core is a sine, whose peak is the gain itself.
                // PHASE ALLOY is probed at its sub and needs no such setting.
                rig.set(tetraShape, 0.0f);
                rig.set(tetraFold, 0.0f);
            }
            if (c.patched)
                rig.feed(t.levelCv, c.volts);
            EXPECT_NEAR(peakOf(rig, t.probe), 5.0f * c.gain, 0.01f) << moduleSpec(t.type).name << " " << c.volts;
        }
}

TEST(PhaseAlloyAndTetraFoundry, SyncHeldHighResetsThePhasesOnceAtTheRisingSample)
{
    struct Type { ModuleType type; std::size_t sync; std::size_t probe; };
    const Type types[] = { { ModuleType::phaseAlloy, alloySync, alloyMain }, { ModuleType::tetraFoundry, tetraSync, tetraScan } };
    for (const Type& t : types)
    {
        ModuleRig fresh(t.type);
        // Feedback makes a sample depend on earlier output, which restarting the phases need not
        // clear, so with it on a synced run could differ from a fresh one.
        if (t.type == ModuleType::phaseAlloy)
            fresh.set(alloyFeedback, 0.0f);
        // The reference is recorded in full before the second rig is built, since rigs share their
        // rack's slot.
        const auto expected = fresh.record(t.probe, 600);
        ModuleRig rig(t.type);
        if (t.type == ModuleType::phaseAlloy)
            rig.set(alloyFeedback, 0.0f);
        // 333 samples are about 1.8 cycles at the reference pitch, so the phase is well away from
        // 0 when sync rises.
        rig.run(333);
        // Sync stays at 5 V for the whole recording. A reset that followed the level instead of
        // the edge would pin the phase and fail from the second sample on. The rising sample
        // itself has to equal sample 0 of the fresh run.
        rig.feed(t.sync, 5.0f);
        const auto synced = rig.record(t.probe, 600);
        for (std::size_t n = 0; n < expected.size(); ++n)
            ASSERT_NEAR(synced[n], expected[n], 1e-5f) << moduleSpec(t.type).name << " at " << n;
    }
}

TEST(PhaseAlloyAndTetraFoundry, SyncUnpatchedAndRaisedAgainResetsThePhasesAgain)
{
    // Sync rises, is unpatched while high, and rises again on patching: the phases restart there, on
    // one channel and on the last of five.
    struct Type { ModuleType type; std::size_t sync; std::size_t probe; };
    const Type types[] = { { ModuleType::phaseAlloy, alloySync, alloyMain }, { ModuleType::tetraFoundry, tetraSync, tetraScan } };
    for (const Type& t : types)
        for (std::size_t channels : { 1u, 5u })
        {
            auto start = [&](ModuleRig& rig) {
                if (t.type == ModuleType::phaseAlloy)
                    rig.set(alloyFeedback, 0.0f);
                // The pitch is fed on all channels to both rigs, so it sets the voice count as
                // well as the tuning.
                rig.feedChannels(0, std::vector<float>(channels, 0.5f));
            };
            ModuleRig fresh(t.type);
            start(fresh);
            // With five channels this reads channel 4, which is in the second group of four, so
            // the reset is checked beyond the first group too.
            const auto expected = fresh.record(t.probe, 600, channels - 1);
            ModuleRig rig(t.type);
            start(rig);
            rig.run(211);
            rig.feedChannels(t.sync, std::vector<float>(channels, 5.0f));
            rig.run(150);
            // Unpatching has to count as sync going low. If the module kept the last high value,
            // the 5 V fed below would not be a rise and the phases would run on.
            rig.unplug(t.sync);
            rig.run(150);
            rig.feedChannels(t.sync, std::vector<float>(channels, 5.0f));
            const auto synced = rig.record(t.probe, 600, channels - 1);
            for (std::size_t n = 0; n < expected.size(); ++n)
                ASSERT_NEAR(synced[n], expected[n], 1e-5f) << moduleSpec(t.type).name << " " << channels << " channels at " << n;
        }
}

TEST(PhaseAlloyAndTetraFoundry, SyncWhileVoicesAreDroppedLeavesThemAsTheyStopped)
{
    // Five voices run; the pitch drops to two channels while a mono sync rises and falls (every lane
    // of a group sees the edge), and comes back: voices 2..4 go on as if the sync had stayed low.
    struct Type { ModuleType type; std::size_t sync; std::size_t probe; };
    const Type types[] = { { ModuleType::phaseAlloy, alloySync, alloyMain }, { ModuleType::tetraFoundry, tetraSync, tetraScan } };
    const std::vector<float> pitches { 0.0f, 0.3f, 0.6f, 0.9f, 1.2f };
    for (const Type& t : types)
    {
        // Returns what voices 2 to 4 play once they are back; syncWhileDropped is the only
        // difference between the two runs.
        auto returning = [&](float syncWhileDropped) {
            ModuleRig rig(t.type);
            rig.feedChannels(0, pitches);
            // Sync is patched at 0 V from the start, so the runs do not differ in cabling and the
            // later 5 V is a real edge.
            rig.feed(t.sync, 0.0f);
            rig.run(300);
            // Two pitch channels leave voices 2 and 3 idle inside a group that still runs, and
            // voice 4 in a group with no running voice, so both situations are covered.
            rig.feedChannels(0, { pitches[0], pitches[1] });
            rig.feed(t.sync, syncWhileDropped);
            rig.run(50);
            // Sync falls again before the voices return, so they meet neither an edge nor a high
            // level on coming back.
            rig.feed(t.sync, 0.0f);
            rig.run(50);
            rig.feedChannels(0, pitches);
            std::vector<float> values;
            for (int n = 0; n < 200; ++n)
            {
                rig.step();
                for (std::size_t v = 2; v < pitches.size(); ++v)
                    values.push_back(rig.value(t.probe, v));
            }
            return values;
        };
        // The comparison is exact. Apart from the sync pulse the histories match, so feedback can
        // stay at its default here.
        EXPECT_EQ(returning(5.0f), returning(0.0f)) << moduleSpec(t.type).name;
    }
}

// TETRA FOUNDRY with sine cores and no fold, so each core output is a sine at its own pitch.
ModuleRig sineTetra()
{
    ModuleRig rig(ModuleType::tetraFoundry);
    rig.set(tetraShape, 0.0f);
    rig.set(tetraFold, 0.0f);
    return rig;
}

TEST(TetraFoundry, CoresSitAroundThePitchBySpanAndCurve)
{
    struct Case { float span, curve, spanCv; double offsets[4]; };
    // The cores sit at -1, -1/3, 1/3 and 1 times half the span. Curve changes only the inner two,
    // raising 1/3 to the power 2 at curve 1 and 1/2 at curve -1: with half a span of 6 that gives
    // 0.67 and 3.46 semitones.
    const double third = 6.0 / 9.0, root = 6.0 * std::sqrt(1.0 / 3.0);
    // The span CV adds 3.6 semitones per volt, so 2.5 V on a span of 0 gives 9, which puts the
    // outer cores at ±4.5 and the inner ones at ±1.5.
    const Case cases[] = {
        { 12.0f, 0.0f, 0.0f, { -6.0, -2.0, 2.0, 6.0 } },
        { 12.0f, 1.0f, 0.0f, { -6.0, -third, third, 6.0 } },
        { 12.0f, -1.0f, 0.0f, { -6.0, -root, root, 6.0 } },
        { 0.0f, 0.0f, 0.0f, { 0.0, 0.0, 0.0, 0.0 } },
        { 36.0f, 0.0f, 5.0f, { -24.0, -8.0, 8.0, 24.0 } }, // 36 + 18 limited to 48
        { 0.0f, 0.0f, 2.5f, { -4.5, -1.5, 1.5, 4.5 } },
    };
    for (const Case& c : cases)
    {
        ModuleRig rig = sineTetra();
        rig.set(tetraSpan, c.span);
        rig.set(tetraCurve, c.curve);
        rig.feed(tetraSpanCv, c.spanCv);
        std::vector<std::vector<float>> cores(4);
        // Half a second is enough for the slowest core: 24 semitones below the reference is 65.4
        // Hz, or about 32 cycles.
        for (int n = 0; n < 24000; ++n)
        {
            rig.step();
            for (std::size_t k = 0; k < 4; ++k)
                cores[k].push_back(rig.value(tetraCoreA + k));
        }
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(test::semitones(pitchOf(cores[k], 48000.0), reference), c.offsets[k], 0.01)
                << "span " << c.span << " curve " << c.curve << " core " << k;
        // The display shows the module's pitch, so it stays at the reference even though no core
        // plays it when the span is open.
        EXPECT_NEAR(rig.display() / reference, 1.0, 1e-6);
    }
}

TEST(TetraFoundry, ScanMovesAroundTheRingAndSumAveragesTheCores)
{
    // SCAN is expected to lie a fraction t of the way from core i to core j.
    struct Case { float rotate, rotateCv; std::size_t i, j; float t; };
    // The ring position is 4 times the fractional part of rotate + CV / 10. 0.875 gives 3.5, half
    // way from core 3 back round to core 0; 0.6 with 10 V gives 1.6, whose fraction 0.6 puts it at
    // 2.4.
    const Case cases[] = { { 0.0f, 0.0f, 0, 1, 0.0f },  { 0.25f, 0.0f, 1, 2, 0.0f }, { 0.875f, 0.0f, 3, 0, 0.5f },
                           { 0.5f, 2.5f, 3, 0, 0.0f }, { 0.6f, 10.0f, 2, 3, 0.4f } };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::tetraFoundry);
        rig.set(tetraRotate, c.rotate);
        rig.feed(tetraRotateCv, c.rotateCv);
        for (int n = 0; n < 800; ++n)
        {
            rig.step();
            // The expected value is built from the core outputs of the same step, so shape, fold
            // and span can stay at their defaults.
            const float a = rig.value(tetraCoreA + c.i), b = rig.value(tetraCoreA + c.j);
            ASSERT_NEAR(rig.value(tetraScan), a + (b - a) * c.t, 1e-4f) << c.rotate << " " << c.rotateCv << " at " << n;
            float sum = 0.0f;
            for (std::size_t k = 0; k < 4; ++k)
                sum += rig.value(tetraCoreA + k);
            ASSERT_NEAR(rig.value(tetraSum), sum / 4.0f, 1e-4f);
        }
    }
}

TEST(TetraFoundry, ScanTakesTheRotationsFractionalPartAtEveryEdge)
{
    // At gain 1 the cores' outputs are their values and SCAN is their lerp at 4 R bit for bit; rotations
    // at whole numbers, signed zeros, just below them, past 2^22 and not finite, alone and in lanes.
    const float cvs[] = { 0.0f,  -0.0f, 2.5f,  -2.5f,  -1e-6f, 9.99999f, 10.0f, -10.0f, 1e-30f, -7.5f,  4.2e7f, -5.0000004e7f,
                          6.0e7f, 3e38f, INFINITY, -INFINITY, NAN, 0.3f, -0.3f, 40.0f };
    auto expected = [](float cv, const ModuleRig& rig, std::size_t c) {
        // The leading 0.0f stands for the rotate knob and turns a product of -0.0f into 0.0f. The
        // CV is multiplied by 0.1f because dividing by 10 could round differently, and the
        // comparison is on bits.
        const float r = 0.0f + cv * 0.1f;
        // A negative r keeps a positive fraction: -0.25 has floor -1 and gives 0.75. A non-finite
        // r counts as 0, which selects core 0.
        const float fraction = std::isfinite(r) ? r - std::floor(r) : 0.0f;
        const float x = 4.0f * fraction, whole = std::floor(x);
        // For a negative r closer to zero than about 3e-8 the fraction rounds to 1 and x becomes
        // 4; the remainder brings that back to core 0.
        const auto i = static_cast<std::size_t>(whole) % 4;
        const float a = rig.value(tetraCoreA + i, c), b = rig.value(tetraCoreA + (i + 1) % 4, c), t = x - whole;
        return t == 1.0f ? b : a + (b - a) * t;
    };
    for (std::size_t channels : { std::size_t { 1 }, std::size_t { 4 } })
        for (std::size_t first = 0; first < std::size(cvs); first += channels)
        {
            ModuleRig rig(ModuleType::tetraFoundry);
            // 0.2 of 5 V is the gain of 1. With another gain, scaling the cores before the lerp
            // and scaling the result after it could round differently, and the bits would no
            // longer match.
            rig.set(tetraLevel, 0.2f);
            rig.set(tetraShape, 0.5f);
            std::vector<float> values;
            for (std::size_t c = 0; c < channels; ++c)
                values.push_back(cvs[(first + c) % std::size(cvs)]);
            rig.feedChannels(tetraRotateCv, values);
            for (int n = 0; n < 200; ++n)
            {
                rig.step();
                for (std::size_t c = 0; c < channels; ++c)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(rig.value(tetraScan, c)), std::bit_cast<std::uint32_t>(expected(values[c], rig, c)))
                        << "rotate CV " << values[c] << " on channel " << c << " of " << channels << " at " << n;
            }
        }
}

TEST(TetraFoundry, SawShapeAliasesFarLessThanANaiveSaw)
{
    const double f = 3520.0, sr = 48000.0;
    ModuleRig rig(ModuleType::tetraFoundry);
    rig.set(tetraShape, 1.0f);
    rig.set(tetraFold, 0.0f);
    // Span 0 puts core A exactly at f, so the harmonics masked out below are the core's own.
    rig.set(tetraSpan, 0.0f);
    rig.feed(tetraPitch, static_cast<float>(std::log2(f / reference)));
    // The length is a power of two, as the radix-2 spectrum needs.
    const auto saw = rig.record(tetraCoreA, 32768);
    std::vector<float> naive(saw.size());
    for (std::size_t n = 0; n < naive.size(); ++n)
    {
        double p = double(n + 1) * f / sr;
        p -= std::floor(p);
        // The factor 4 is 5 V times the default level of 0.8, so both saws have the same amplitude
        // and their alias powers can be compared directly. The phase offset from n + 1 does not
        // matter to a power.
        naive[n] = static_cast<float>(4.0 * (2.0 * p - 1.0));
    }
    // Power away from the harmonics of f (which are all below Nyquist up to 6 f).
    auto aliasPower = [&](const std::vector<float>& y) {
        const auto m = test::magnitudeSpectrum(y);
        const double bin = sr / 32768.0;
        double power = 0.0;
        // The lowest bins are skipped to keep DC out of the sum.
        for (std::size_t k = 4; k < m.size(); ++k)
        {
            const double hz = double(k) * bin;
            const double harmonic = std::round(hz / f) * f;
            // Anything within 8 bins, about 12 Hz, of a harmonic counts as the harmonic and its
            // leakage. Aliases fall well outside: the 7th harmonic, 24640 Hz, folds back to 23360
            // Hz, 1280 Hz from the nearest multiple of f.
            if (std::fabs(hz - harmonic) > 8.0 * bin)
                power += m[k] * m[k];
        }
        return power;
    };
    EXPECT_LT(aliasPower(saw), 0.25 * aliasPower(naive));
    // The alias check alone would pass on a silent output. pitchOf returns 0 for silence, so this
    // line rules that out.
    EXPECT_NEAR(pitchOf(saw, sr) / f, 1.0, 1e-3);
}

TEST(PhaseAlloyAndTetraFoundry, PolyphonyFollowsTheWidestInput)
{
    // `base` is the probe's frequency relative to the module's pitch: 0.5 for PHASE ALLOY's sub, 1
    // for TETRA FOUNDRY's sum.
    struct Type { ModuleType type; std::size_t outputs; std::size_t probe; double base; };
    const Type types[] = { { ModuleType::phaseAlloy, 4, alloySub, 0.5 }, { ModuleType::tetraFoundry, 6, tetraSum, 1.0 } };
    for (const Type& t : types)
    {
        ModuleRig rig(t.type);
        if (t.type == ModuleType::tetraFoundry)
        {
            // With no span and sine cores all four play the same frequency, so their average has a
            // single measurable pitch.
            rig.set(tetraSpan, 0.0f);
            rig.set(tetraShape, 0.0f);
            rig.set(tetraFold, 0.0f);
        }
        rig.feedChannels(0, { 0.0f, 1.0f, -1.0f });
        // Five channels at 0 V widen the module to five voices without detuning them.
        rig.feedChannels(2, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }); // fm
        std::vector<float> voice1, voice4;
        for (int n = 0; n < 24000; ++n)
        {
            rig.step();
            voice1.push_back(rig.value(t.probe, 1));
            voice4.push_back(rig.value(t.probe, 4));
        }
        for (std::size_t port = 0; port < t.outputs; ++port)
            EXPECT_EQ(rig.channels(port), 5) << moduleSpec(t.type).name;
        // Voice 1 gets 1 V and plays an octave up. Voice 4 has no pitch channel of its own and
        // takes the last one, -1 V, an octave down.
        EXPECT_NEAR(pitchOf(voice1, 48000.0) / (2.0 * t.base * reference), 1.0, 2e-3) << moduleSpec(t.type).name;
        EXPECT_NEAR(pitchOf(voice4, 48000.0) / (0.5 * t.base * reference), 1.0, 2e-3) << "channel 4 repeats the last pitch channel";
    }
}

TEST(PhaseAlloyAndTetraFoundry, KnobsMovedWhileThePitchIsHeldRetuneVoicesThatRunAndVoicesThatJoinLater)
{
    // One voice runs, the knob moves with the pitch held, and it follows; then five voices run and a
    // newcomer follows the knob of now too. PHASE ALLOY: ratio 2 -> 3 on the modulator; TETRA
    // FOUNDRY: span 12 -> 24 on core D (half the span above the pitch).
    struct Case { ModuleType type; std::uint8_t knob; float from, to; std::size_t probe; double ratio; };
    // `ratio` is the probe's expected frequency over the reference after the knob has moved. Half
    // of a 24 semitone span is 12, so core D ends one octave up, at 2.
    const Case cases[] = { { ModuleType::phaseAlloy, alloyRatio, 2.0f, 3.0f, alloyModulator, 3.0 },
                           { ModuleType::tetraFoundry, tetraSpan, 12.0f, 24.0f, tetraCoreA + 3, 2.0 } };
    for (const Case& c : cases)
    {
        ModuleRig rig(c.type);
        if (c.type == ModuleType::phaseAlloy)
            cleanAlloy(rig);
        else
        {
            rig.set(tetraShape, 0.0f);
            rig.set(tetraFold, 0.0f);
        }
        rig.set(c.knob, c.from);
        rig.feed(0, 0.0f);
        // The module first runs at the old setting with constant inputs, so anything it derived
        // from the knob would be stale if only a change of pitch renewed it.
        rig.run(1000);
        rig.set(c.knob, c.to);
        rig.run(1000);
        const auto alone = rig.record(c.probe, 24000);
        // The pitch value stays at 0 V and only the channel count grows, so the joining voices
        // cannot rely on a pitch change to pick up the knob.
        rig.feedChannels(0, std::vector<float>(5, 0.0f));
        // Channel 3 shares the first group of four with the voice that was already running.
        const auto newcomer = rig.record(c.probe, 24000, 3);
        EXPECT_NEAR(pitchOf(alone, 48000.0) / (c.ratio * reference), 1.0, 1e-3) << moduleSpec(c.type).name;
        EXPECT_NEAR(pitchOf(newcomer, 48000.0) / (c.ratio * reference), 1.0, 1e-3) << moduleSpec(c.type).name;
    }
}

TEST(PhaseAlloyAndTetraFoundry, ThePitchAndTheSecondCvEachRetuneWhatTheyDriveWhenTheOtherIsHeld)
{
    // The pitch and then the ratio CV (PHASE ALLOY's modulator, ratio 2) or the span CV (TETRA FOUNDRY's
    // core D, span 12) move one at a time, on one channel and on the last of five.
    struct Step { float pitch, cv; double semitones; };
    struct Case { ModuleType type; std::size_t cvPort, probe; Step steps[4]; };
    // The expected values add up by octaves and half spans. For PHASE ALLOY, ratio 2 is 12
    // semitones, and a volt of pitch or of ratio CV adds 12 each. For TETRA FOUNDRY, 2.5 V raises
    // the span from 12 to 21, so core D goes from 6 to 10.5 semitones above the pitch, or 22.5
    // with 1 V of pitch.
    const Case cases[] = {
        { ModuleType::phaseAlloy, alloyRatioCv, alloyModulator, { { 0.0f, 0.0f, 12.0 }, { 1.0f, 0.0f, 24.0 }, { 1.0f, 1.0f, 36.0 }, { 0.0f, 1.0f, 24.0 } } },
        { ModuleType::tetraFoundry, tetraSpanCv, tetraCoreA + 3, { { 0.0f, 0.0f, 6.0 }, { 1.0f, 0.0f, 18.0 }, { 1.0f, 2.5f, 22.5 }, { 0.0f, 2.5f, 10.5 } } },
    };
    for (const Case& c : cases)
        for (std::size_t channels : { 1u, 5u })
        {
            ModuleRig rig = c.type == ModuleType::tetraFoundry ? sineTetra() : ModuleRig(c.type);
            if (c.type == ModuleType::phaseAlloy)
                cleanAlloy(rig);
            // One rig goes through all four steps without a restart, so a value kept from an
            // earlier step would show up as a wrong pitch in a later one.
            for (const Step& step : c.steps)
            {
                rig.feedChannels(0, std::vector<float>(channels, step.pitch));
                rig.feedChannels(c.cvPort, std::vector<float>(channels, step.cv));
                const auto wave = rig.record(c.probe, 24000, channels - 1);
                EXPECT_NEAR(test::semitones(pitchOf(wave, 48000.0), reference), step.semitones, 0.01)
                    << moduleSpec(c.type).name << " " << channels << " channels, pitch " << step.pitch << " cv " << step.cv;
                // The display follows the pitch input alone; the second CV must not move it.
                EXPECT_NEAR(rig.display() / (reference * std::exp2(step.pitch)), 1.0, 1e-6);
            }
        }
}

TEST(PhaseAlloyAndTetraFoundry, EveryChannelOfAPolyphonicRunGivesTheBitsOfItsVoiceRunAlone)
{
    // Six voices, each with its own pitch, CVs and sync edges (on its own samples; TETRA FOUNDRY's shape
    // and PHASE ALLOY's and TETRA FOUNDRY's fold at 1 on some channels only), against each voice alone;
    // then again with the ratio or span CV held while the pitch moves.
    constexpr std::size_t voices = 6, samples = 2400;
    // `atOne` lists the CV ports driven to their limit on some voices, and `second` is the CV port
    // held still in the second pass.
    struct Type { ModuleType type; std::size_t sync; std::vector<std::size_t> atOne; std::size_t second; };
    const Type types[] = { { ModuleType::phaseAlloy, alloySync, { alloyFoldCv }, alloyRatioCv },
                           { ModuleType::tetraFoundry, tetraSync, { tetraShapeCv, tetraFoldCv }, tetraSpanCv } };
    for (const Type& t : types)
        for (bool heldSecond : { false, true })
        {
            const ModuleSpec& spec = moduleSpec(t.type);
            // The input depends only on port, voice and sample, never on the channel it is fed to,
            // so a voice run alone gets exactly the signal it had in the polyphonic run.
            auto input = [&](const PortSpec& port, std::size_t v, std::size_t n) {
                // Sync is high for 30 samples in every 400, shifted by 53 per voice: voice 1 rises
                // at sample 347 and voice 0 at 400. An edge in one lane therefore arrives while
                // its neighbours run on.
                if (port.index == t.sync)
                    return (n + 53 * v) % 400 < 30 ? 5.0f : 0.0f;
                // Voices 1 and 4 get 12 V, one in each group of four, so a group holds lanes at
                // the limit next to lanes below it.
                if (std::find(t.atOne.begin(), t.atOne.end(), port.index) != t.atOne.end() && v % 3 == 1)
                    return 12.0f;
                // The held value differs by voice, so a result shared between lanes would still be
                // noticed.
                if (heldSecond && port.index == t.second)
                    return 0.5f + 0.3f * static_cast<float>(v);
                const float slow = std::sin(0.002f * static_cast<float>(n) + 0.9f * static_cast<float>(v + port.index));
                return port.index == 0 ? 0.4f * slow : 2.5f * slow - 1.0f + 0.3f * static_cast<float>(v);
            };
            // Every output of channels 0..channels-1 at every sample, voice `first` and on fed to channel 0.
            auto run = [&](std::size_t first, std::size_t channels) {
                ModuleRig rig(t.type); // one at a time: rigs share their rack's slot
                std::vector<std::uint32_t> bits;
                for (std::size_t n = 0; n < samples; ++n)
                {
                    for (const PortSpec& port : spec.ports)
                        if (port.direction == portDirectionInput)
                        {
                            std::vector<float> values;
                            for (std::size_t v = first; v < first + channels; ++v)
                                values.push_back(input(port, v, n));
                            rig.feedChannels(port.index, values);
                        }
                    rig.step();
                    for (const PortSpec& port : spec.ports)
                        if (port.direction == portDirectionOutput)
                            for (std::size_t c = 0; c < channels; ++c)
                                bits.push_back(std::bit_cast<std::uint32_t>(rig.value(port.index, c)));
                }
                return bits;
            };
            const auto poly = run(0, voices);
            for (std::size_t v = 0; v < voices; ++v)
            {
                const auto alone = run(v, 1);
                std::size_t differing = 0;
                // Both runs store sample, then port, then channel, so entry k of a lone voice
                // matches entry k * voices + v of the polyphonic run: for voice 2, entry 7 matches
                // entry 44.
                for (std::size_t k = 0; k < alone.size(); ++k)
                    differing += alone[k] != poly[k * voices + v] ? 1 : 0;
                EXPECT_EQ(differing, 0u) << spec.name << " voice " << v << (heldSecond ? ", second CV held" : "");
            }
        }
}

TEST(PhaseAlloyAndTetraFoundry, AVoiceKeepsItsBitsAsOtherVoicesComeAndGoWhileTheKnobsMove)
{
    // Channel 0 runs alone and with four more voices (held at 0 V) by turns, the ratio or span knob and
    // then its pitch moving in each stretch, against channel 0 of five voices throughout: every output
    // sample the same bits. TETRA FOUNDRY half way to its saw, so that its step corrections count.
    struct Case { ModuleType type; std::uint8_t knob; float values[4]; };
    constexpr float pitches[] = { 1.5f, -0.5f, 0.25f, 2.0f };
    const Case cases[] = { { ModuleType::phaseAlloy, alloyRatio, { 2.0f, 3.5f, 1.25f, 5.0f } },
                           { ModuleType::tetraFoundry, tetraSpan, { 12.0f, 30.0f, 7.0f, 48.0f } } };
    constexpr std::size_t stretch = 300;
    for (const Case& c : cases)
    {
        const ModuleSpec& spec = moduleSpec(c.type);
        auto run = [&](bool alwaysFive) {
            ModuleRig rig(c.type); // one at a time: rigs share their rack's slot
            if (c.type == ModuleType::tetraFoundry)
                rig.set(tetraShape, 0.5f);
            std::vector<std::uint32_t> bits;
            // The pitch outlives the stretch, so a change in the number of voices leaves channel
            // 0's own input as it was.
            float pitch = 0.0f;
            for (std::size_t k = 0; k < 4; ++k)
            {
                // By turns the counts are 1, 5, 1, 5; the reference run has five voices in all
                // stretches.
                const std::size_t voices = alwaysFive || k % 2 == 1 ? 5 : 1;
                for (std::size_t n = 0; n < stretch; ++n)
                {
                    // Within a stretch the voice count changes at sample 0, the knob at 100 and
                    // the pitch at 200, so each change takes effect while the other two are
                    // steady.
                    if (n == stretch / 3)
                        rig.set(c.knob, c.values[k]);
                    if (n == 0 || n == 2 * stretch / 3)
                    {
                        // At sample 0 the old pitch is fed again, only to change the channel
                        // count; the stretch's new pitch comes at sample 200.
                        pitch = n == 0 ? pitch : pitches[k];
                        std::vector<float> voiced(voices, 0.0f);
                        voiced[0] = pitch;
                        rig.feedChannels(0, voiced);
                    }
                    rig.step();
                    for (const PortSpec& port : spec.ports)
                        if (port.direction == portDirectionOutput)
                            bits.push_back(std::bit_cast<std::uint32_t>(rig.value(port.index, 0)));
                }
            }
            return bits;
        };
        const auto byTurns = run(false), throughout = run(true);
        // The lengths have to match before the loop below indexes both recordings with the same k.
        ASSERT_EQ(byTurns.size(), throughout.size());
        std::size_t differing = 0;
        for (std::size_t k = 0; k < byTurns.size(); ++k)
            differing += byTurns[k] != throughout[k] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << spec.name;
    }
}

TEST(PhaseAlloyAndTetraFoundry, RecoverFromNonFiniteInputsAndNeverAllocate)
{
    // Knobs stay at their defaults. The recovery helper poisons the inputs for samples 500 to 503
    // of a run and looks for sound after sample 2000; the allocation helper builds its own rig and
    // takes one step before counting, so allocations on the first step are not counted.
    for (ModuleType type : { ModuleType::phaseAlloy, ModuleType::tetraFoundry })
    {
        test::expectRecoversFromNonFinite(type);
        test::expectNoAllocation(type);
    }
}

} // namespace
} // namespace kelto::morva
