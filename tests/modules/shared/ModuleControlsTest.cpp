/*
 * Steps parameter ramps, and the control records built on them, one sample at a time and compares
 * the smoothed values with ones worked out by hand. The first advance takes a parameter as it is;
 * a later change starts a ramp, geometric or linear, over the number of samples passed in. Tests
 * of a ramp therefore advance once to set the start, change the source, then count calls to the
 * midpoint or the end. Some records also derive further values from their parameters, such as
 * stage mixes and curve exponents.
 */
#include "modules/shared/ModuleControls.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelto::morva {
namespace {

// A parameter array the records read through a reader, as the engine's slot does.
struct Params {
    std::array<float, 32> values {};
    auto reader() const
    {
        // Captures this, so each advance sees the values as they stand at the call; the reader
        // must not outlive its Params.
        return [this](std::size_t i) { return values[i]; };
    }
};

TEST(ParameterRamp, SteadyParameterGivesItsValueFromTheFirstSample)
{
    ParameterRamp geometric, linear;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(geometric.advance(440.0f, 240, true), 440.0f);
        EXPECT_EQ(linear.advance(0.3f, 240, false), 0.3f);
    }
}

TEST(ParameterRamp, GeometricMidpointIsTheGeometricMeanAndLinearTheArithmetic)
{
    ParameterRamp geometric, linear;
    geometric.advance(100.0f, 240, true);
    linear.advance(100.0f, 240, false);
    float g = 0.0f, l = 0.0f;
    for (int i = 0; i < 120; ++i) {
        g = geometric.advance(400.0f, 240, true);
        l = linear.advance(400.0f, 240, false);
    }
    // Halfway from 100 to 400 the geometric ramp has multiplied by sqrt(4) = 2, while the linear
    // one has added half of 300.
    EXPECT_NEAR(g, 200.0f, 0.01f);
    EXPECT_NEAR(l, 250.0f, 0.01f);
    // Moves on the sample of the change and lands exactly on the n-th sample.
    for (int i = 120; i < 239; ++i) {
        EXPECT_LT(geometric.advance(400.0f, 240, true), 400.0f);
        EXPECT_LT(linear.advance(400.0f, 240, false), 400.0f);
    }
    EXPECT_EQ(geometric.advance(400.0f, 240, true), 400.0f);
    EXPECT_EQ(linear.advance(400.0f, 240, false), 400.0f);
    EXPECT_EQ(geometric.remaining, 0);
}

TEST(ParameterRamp, GeometricRampMultipliesByTheSameRatioEachSample)
{
    ParameterRamp r;
    r.advance(100.0f, 8, true);
    double previous = 100.0;
    for (int i = 0; i < 7; ++i) {
        r.advance(25600.0f, 8, true); // 8 octaves in 8 steps: one octave per sample
        EXPECT_NEAR(r.current / previous, 2.0, 1e-9);
        previous = r.current;
    }
}

TEST(ParameterRamp, SecondChangeRestartsTheFullRampFromTheValueReached)
{
    ParameterRamp r;
    r.advance(0.0f, 100, false);
    for (int i = 0; i < 50; ++i)
        r.advance(1.0f, 100, false);
    EXPECT_NEAR(r.value, 0.5f, 1e-6f);
    r.advance(0.0f, 100, false);
    // The new ramp has its own 100 steps over a distance of 0.5, thus 0.005 a sample instead of
    // the earlier 0.01, and this call has already used one.
    EXPECT_EQ(r.remaining, 99);
    EXPECT_NEAR(r.value, 0.5f - 0.005f, 1e-6f);
    for (int i = 0; i < 98; ++i)
        r.advance(0.0f, 100, false);
    EXPECT_GT(r.value, 0.0f);
    EXPECT_EQ(r.advance(0.0f, 100, false), 0.0f);
}

TEST(ParameterRamp, NonFiniteAndNonPositiveValuesStayFinite)
{
    ParameterRamp r;
    r.advance(100.0f, 4, true);
    // No geometric ratio exists from or to 0 or a negative value, and a NaN that got into the
    // running value would stay there. Six calls per value outlast the four-sample ramp.
    for (float p : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f, 0.0f,
                     300.0f })
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(std::isfinite(r.advance(p, 4, true))) << p;
    EXPECT_EQ(r.value, 300.0f);
    ParameterRamp zeroLength;
    // A length of 0 makes the change at once, so it must not end up as the divisor of a step size.
    zeroLength.advance(1.0f, 0, false);
    EXPECT_EQ(zeroLength.advance(2.0f, 0, false), 2.0f);
}

TEST(ModuleControls, RecordsRampTheirGeometricAndLinearParameters)
{
    Params p;
    p.values = {};
    for (std::size_t i = 0; i < 9; ++i)
        p.values[i] = 100.0f;
    ToneControls tone;
    SidebandControls sideband;
    PrismControls prism;
    tone.advance(p.reader(), 240);
    sideband.advance(p.reader(), 240);
    prism.advance(p.reader(), 240);
    for (std::size_t i = 0; i < 9; ++i)
        p.values[i] = 400.0f;
    for (int n = 0; n < 120; ++n) {
        tone.advance(p.reader(), 240);
        sideband.advance(p.reader(), 240);
        prism.advance(p.reader(), 240);
    }
    // 200 marks a geometric ramp and 250 a linear one, so these values tell which kind each
    // parameter uses.
    EXPECT_NEAR(tone.values[0], 200.0f, 0.01f);
    EXPECT_NEAR(tone.values[1], 250.0f, 0.01f);
    EXPECT_NEAR(sideband.values[5], 200.0f, 0.01f);
    EXPECT_NEAR(sideband.values[0], 250.0f, 0.01f);
    for (float v : prism.values)
        EXPECT_NEAR(v, 250.0f, 0.01f);
}

// The record skips samples while settled: it must still give what its ramps alone give, through
// steady stretches, changes during and after a ramp, a non-number and a -0 for 0.
TEST(ModuleControls, RecordGivesWhatItsRampsAloneGive)
{
    struct Change { int at; std::size_t index; float value; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Parameter 3 changes at 90 while parameter 0 is still ramping, and the change at 400 comes
    // after both have settled. The last ramp starts at 1300 and takes 240 samples, so a run of
    // 1600 also covers the steady stretch after it.
    const Change changes[] = { { 0, 0, 100.0f }, { 50, 0, 400.0f }, { 90, 3, -2.0f }, { 400, 0, 50.0f },
                               { 700, 2, nan }, { 900, 2, 1.0f }, { 1100, 1, -0.0f }, { 1300, 5, 3.0f } };
    std::array<float, 9> stored {};
    ToneControls record;
    HarmonicControls harmonic; // parameter 2 passes unsmoothed
    std::array<ParameterRamp, 9> ramps {};
    std::array<ParameterRamp, 9> harmonicRamps {};
    for (int n = 0; n < 1600; ++n) {
        for (const Change& c : changes)
            if (c.at == n)
                stored[c.index] = c.value;
        record.advance(stored, 240);
        harmonic.advance(stored, 240);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (i < record.values.size()) {
                // Bits are compared because == takes -0 for 0 and never matches a NaN. The ramp
                // advances inside the assertion, which must therefore run once per sample to keep
                // step with the record.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(record.values[i]),
                          std::bit_cast<std::uint32_t>(ramps[i].advance(stored[i], 240, i == 0)))
                    << "parameter " << i << " at sample " << n;
            }
            const float alone = i == 2 ? (std::isfinite(stored[i]) ? stored[i] : 0.0f)
                                       : harmonicRamps[i].advance(stored[i], 240, false);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(harmonic.values[i]), std::bit_cast<std::uint32_t>(alone))
                << "harmonic parameter " << i << " at sample " << n;
        }
    }
}

TEST(ModuleControls, HarmonicPartialsPassUnsmoothed)
{
    Params p;
    p.values[2] = 4.0f;
    p.values[3] = 0.0f;
    HarmonicControls h;
    h.advance(p.reader(), 240);
    p.values[2] = 12.0f;
    p.values[3] = 1.0f;
    h.advance(p.reader(), 240);
    EXPECT_EQ(h.values[2], 12.0f);
    EXPECT_NEAR(h.values[3], 1.0f / 240.0f, 1e-6f);
}

TEST(ModuleControls, PhaseCanopyStageChangeCrossfadesOverTheRamp)
{
    Params p;
    p.values[0] = 1.0f;
    p.values[2] = 500.0f;
    p.values[7] = 6.0f;
    PhaseCanopyControls c;
    c.advance(p.reader(), 240);
    EXPECT_EQ(c.stageMix[5], 1.0f);
    EXPECT_EQ(c.stageFading, 0);

    p.values[7] = 3.0f;
    for (int n = 1; n < 240; ++n) {
        c.advance(p.reader(), 240);
        EXPECT_EQ(c.stageFading, 1) << n;
        // Six stages is tap 5 and three is tap 2. The weights move linearly: at n = 60 they are
        // 0.75 and 0.25, so their sum stays 1.
        EXPECT_NEAR(c.stageMix[5], 1.0 - n / 240.0, 1e-6) << n;
        EXPECT_NEAR(c.stageMix[2], n / 240.0, 1e-6) << n;
        EXPECT_NEAR(c.stageMix[5] + c.stageMix[2], 1.0f, 1e-6f);
    }
    c.advance(p.reader(), 240);
    EXPECT_EQ(c.stageFading, 0);
    EXPECT_EQ(c.stageMix, (std::array<float, 6> { 0, 0, 1, 0, 0, 0 }));
}

TEST(ModuleControls, PhaseCanopyStageCountIsRoundedAndLimited)
{
    // 0.4 rounds to 0 and is raised to the minimum of one stage, tap 0; 9 is cut to six, tap 5;
    // 2.5 rounds up to three, tap 2.
    const struct { float stages; std::size_t tap; } cases[] = { { 0.4f, 0 }, { 9.0f, 5 }, { 2.5f, 2 }, { -3.0f, 0 },
                                                               { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const auto& k : cases) {
        Params p;
        p.values[7] = k.stages;
        PhaseCanopyControls c;
        c.advance(p.reader(), 240);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(c.stageMix[i], i == k.tap ? 1.0f : 0.0f) << k.stages << " tap " << i;
    }
}

TEST(ModuleControls, ImpulseTerrainExponentsFollowTheirCurveParameters)
{
    Params p;
    ImpulseTerrainControls c;
    EXPECT_EQ(c.ampCurveExponent, 1.0f);
    p.values[0] = 200.0f;
    p.values[4] = 1.0f;
    p.values[7] = 1.0f;
    p.values[17] = 2.0f;
    c.advance(p.reader(), 240);
    EXPECT_EQ(c.ampCurveExponent, 1.0f); // curve 0 unchanged
    EXPECT_EQ(c.values[17], 2.0f);
    p.values[6] = 1.0f;
    p.values[8] = -1.0f;
    for (int n = 0; n < 240; ++n)
        c.advance(p.reader(), 240);
    // Curve 1 gives 4, curve 0 gives 1 and curve -1 gives 1/4, in line with 4 to the power of the
    // curve.
    EXPECT_FLOAT_EQ(c.ampCurveExponent, 4.0f);
    EXPECT_FLOAT_EQ(c.toneCurveExponent, 0.25f);
    c.advance(p.reader(), 240); // steady: exponents kept
    EXPECT_FLOAT_EQ(c.ampCurveExponent, 4.0f);
    // Time parameters ramp geometrically.
    p.values[4] = 4.0f;
    for (int n = 0; n < 120; ++n)
        c.advance(p.reader(), 240);
    EXPECT_NEAR(c.values[4], 2.0f, 1e-4f);
}

} // namespace
} // namespace kelto::morva

namespace kelto::morva {
namespace {

TEST(ModuleControls, AdvanceReadsAParameterArrayAsWellAsAReader)
{
    std::array<float, 32> stored {};
    stored[0] = 5.0f;
    stored[7] = 3.0f;
    ToneControls tone;
    tone.advance(stored, 240);
    EXPECT_EQ(tone.values[0], 5.0f);
    PhaseCanopyControls canopy;
    canopy.advance(stored, 240);
    EXPECT_EQ(canopy.stages, 3u);
    int calls = 0;
    LadderControls ladder;
    // A mutable lambda cannot be called through a const reference, so advance has to accept a
    // reader that changes its own state. The count shows five reads for one advance, with index 4
    // the last value checked.
    ladder.advance([&calls](std::size_t i) mutable { ++calls; return float(i); }, 240);
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(ladder.values[4], 4.0f);
}

} // namespace
} // namespace kelto::morva
