// The filter response model as numbers: the state-variable transfer against the running filter,
// gains at cutoff and slopes, the ladder's stability edge, knob-built readings and the sample set.
#include "MonitorFixture.h"

#include "modules/filters/FilterMath.h"
#include "monitors/FilterResponseModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

using namespace kelto::morva;

namespace
{
using monitors_test::knobs;

// Used both as double and as float; 48000 is exact in either, so the model and the running filter
// see the same rate.
constexpr double sr = 48000.0;

// Amplitude ratio to decibels: 2 gives 6.02. A gain of zero would give minus infinity, so callers
// pass outputs that carry signal.
double db(double gain) { return 20.0 * std::log10(gain); }

// The keys in changes are parameter indices. The rate goes unaltered into the reading, so a caller
// can pass 0.0 to play a processor that was not prepared yet.
FilterResponseModel knobModel(ModuleType type, std::initializer_list<std::pair<int, float>> changes = {}, double rate = sr)
{
    const auto p = knobs(type, changes);
    return FilterResponseModel(FilterResponseModel::readingFromParameters(type, p, rate));
}

// Steady-state amplitude of the three outputs for a unit sine, run through the module's own SVF step
// (a single-bin transform over a whole number of cycles after settling).
std::array<double, 3> measuredSvf(float cutoff, float damping, double frequency)
{
    // The two integrator states live outside the loop because each step continues from the
    // previous one; resetting them would measure only the onset.
    float ic1 = 0.0f, ic2 = 0.0f;
    std::array<std::complex<double>, 3> bins {};
    // Half a second lets the start-up transient die away, then 0.2 s is measured. The window holds
    // whole cycles only for multiples of 5 Hz: 250 Hz gives 50 cycles, 9000 Hz gives 1800. Any
    // other frequency would leak into the result.
    const int settle = 24000, measure = 9600;
    const double w = 2.0 * std::numbers::pi * frequency / sr;
    for (int n = 0; n < settle + measure; ++n)
    {
        const auto out = filters::svfStep(cutoff, damping, float(std::sin(w * n)), float(1.0 / sr), ic1, ic2);
        if (n < settle)
            continue;
        // Multiplying by the counter-rotating phasor turns the component at the test frequency
        // into a constant that adds up, while the rest averages out over whole cycles.
        const std::complex<double> e = std::polar(1.0, -w * n);
        bins[0] += double(out.low) * e;
        bins[1] += double(out.band) * e;
        bins[2] += double(out.high) * e;
    }
    // A sine of amplitude A sums to A x measure / 2 in its bin, hence the factor 2 / measure.
    return { 2.0 * std::abs(bins[0]) / measure, 2.0 * std::abs(bins[1]) / measure, 2.0 * std::abs(bins[2]) / measure };
}
} // namespace

TEST(FilterResponseModel, CascadeTransferMatchesTheRunningFilter)
{
    struct Case { float cutoff, damping; double frequency; };
    // Damping is 1 / Q, so 1.414 is a flat response and 0.2 a peak of Q 5. The frequencies lie
    // below, at and above the cutoff, and 9 kHz checks the model where the bilinear frequency
    // warping is strong.
    for (const Case c : { Case { 1000.0f, 1.414f, 250.0 }, Case { 1000.0f, 1.414f, 1000.0 }, Case { 1000.0f, 0.2f, 1000.0 },
                          Case { 1000.0f, 0.2f, 3000.0 }, Case { 6000.0f, 0.7f, 9000.0 } })
    {
        const auto model = cascadeTransfer(cascadeCoefficients(c.cutoff, float(sr), c.damping), sr, c.frequency);
        const auto measured = measuredSvf(c.cutoff, c.damping, c.frequency);
        // The tolerance is one percent of the measured gain, but never under 0.0005, since the
        // float filter's rounding weighs more on strongly attenuated outputs.
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(std::abs(model[k]), measured[k], 0.01 * std::max(measured[k], 0.05))
                << "output " << k << " cutoff " << c.cutoff << " f " << c.frequency;
    }
}

TEST(FilterResponseModel, CascadeGainAtCutoffIsQAndSlopesAreTwelveDbPerOctave)
{
    const auto model = knobModel(ModuleType::vcf, { { 0, 1000.0f }, { 1, 0.75f }, { 2, 0.0f } }); // Q = 2
    const auto& r = std::get<CascadeResponseReading>(model.reading());
    // The gains expected below are this Q, so the test stops here if the knob mapping gives
    // another one.
    ASSERT_FLOAT_EQ(r.q, 2.0f);
    const auto atCutoff = model.magnitude(1000.0);
    // At the cutoff s = j, the terms s squared and 1 cancel in the denominator and j / Q remains,
    // so each of the three outputs has magnitude Q. The band output is therefore not normalised to
    // a peak of 1.
    EXPECT_NEAR(atCutoff[0], 2.0, 1e-3) << "LP";
    EXPECT_NEAR(atCutoff[1], 2.0, 1e-3) << "BP";
    EXPECT_NEAR(atCutoff[2], 2.0, 1e-3) << "HP";
    EXPECT_NEAR(model.magnitude(5.0)[0], 1.0, 1e-3);
    // A cutoff of 200 Hz puts 1.6 and 3.2 kHz three and four octaves up the slope while both stay
    // well under Nyquist, where warping would steepen the fall.
    const auto low = knobModel(ModuleType::vcf, { { 0, 200.0f }, { 1, 0.75f }, { 2, 0.0f } });
    EXPECT_NEAR(db(low.magnitude(1600.0)[0]) - db(low.magnitude(3200.0)[0]), 12.0, 1.0);
    // The high-pass slope is read two and three octaves below cutoff. The resonance still lifts
    // 250 Hz a little: the gains are about 0.0661 and 0.0158, which is 12.4 dB and just inside the
    // tolerance.
    EXPECT_NEAR(db(model.magnitude(250.0)[2]) - db(model.magnitude(125.0)[2]), 12.0, 0.5);
    // The cascade has three outputs; the fourth slot of the shared array stays zero.
    EXPECT_EQ(model.magnitude(1000.0)[3], 0.0);

    const auto driven = knobModel(ModuleType::vcf, { { 0, 1000.0f }, { 1, 0.75f }, { 2, 0.5f } });
    EXPECT_NEAR(driven.magnitude(1000.0)[0], 2.0 * 5.0, 5e-3) << "drive gain 1 + 8 x 0.5";
}

TEST(FilterResponseModel, LadderStabilityEdge)
{
    // Filled by hand so that single fields can be moved across the stability edge while the others
    // stay put.
    LadderResponseReading r;
    r.cutoff = 1200.0f;
    r.coefficient = 0.1454f;
    r.level = 1.0f;
    r.sampleRate = 48000.0f;
    r.valid = 1;
    EXPECT_NEAR(ladderCriticalGain(0.1454), 4.709, 0.001);
    r.resonance = 1.0f;
    r.drive = 0.5f;
    // The expected gains in these tests agree with 0.92 x resonance x (1 + 7 x drive): here 0.92 x
    // 4.5 = 4.14, below the critical 4.709. Drive 0.6 gives 0.92 x 5.2 = 4.784, above it.
    EXPECT_NEAR(ladderFeedbackGain(r), 4.14, 1e-6);
    EXPECT_TRUE(ladderStable(r));
    r.drive = 0.6f;
    EXPECT_FALSE(ladderStable(r));
    // A loop past the edge has no steady-state response, so the magnitudes are zero and not the
    // finite numbers the transfer formula would still produce.
    EXPECT_EQ(ladderMagnitude(r, 1200.0), (std::array<double, 3> {}));
    // Back to the stable drive, so that only the flag, and after it only the coefficient, can
    // cause the refusal.
    r.drive = 0.5f;
    r.valid = 0;
    EXPECT_FALSE(ladderStable(r));
    r.valid = 1;
    r.coefficient = 1.0f;
    EXPECT_FALSE(ladderStable(r)) << "g must lie inside 0..1";
}

TEST(FilterResponseModel, LadderFromKnobsPeaksNearCutoffAndFallsFourPoles)
{
    const auto model = knobModel(ModuleType::ladderMorva, { { 0, 1200.0f }, { 1, 0.35f }, { 2, 0.2f }, { 4, 1.0f } }, 0.0);
    const auto& r = std::get<LadderResponseReading>(model.reading());
    EXPECT_EQ(r.sampleRate, 48000.0f) << "an unprepared processor stands in 48 kHz";
    // Agrees with 1 - exp(-2 pi x 1200 / 48000), the one-pole coefficient for this cutoff; with
    // the rate left at zero it could not be formed.
    EXPECT_NEAR(r.coefficient, 0.1454f, 1e-4f);
    EXPECT_NEAR(ladderFeedbackGain(r), 0.7728, 1e-4);
    ASSERT_TRUE(model.stable());

    // At DC the poles pass the signal unchanged, so the closed loop gives drive gain over one plus
    // feedback: 2.4 / 1.7728 = 1.354.
    const double u = (1.0 + 7.0 * 0.2) / (1.0 + ladderFeedbackGain(r));
    EXPECT_NEAR(model.magnitude(1.0)[1], u, 1e-4) << "LP 4 at DC";
    // Four poles ideally fall 24 dB per octave and two fall 12. The margins are wide because
    // sampled poles depart from those slopes this close to Nyquist.
    EXPECT_NEAR(db(model.magnitude(6000.0)[1]) - db(model.magnitude(12000.0)[1]), 24.0, 4.0);
    EXPECT_NEAR(db(model.magnitude(6000.0)[0]) - db(model.magnitude(12000.0)[0]), 12.0, 2.5);

    const auto s = model.samples(20000.0);
    // The fixed grid alone has 129 points, so a larger count proves that the peak search added
    // some; it may add nine at most.
    EXPECT_GT(s.count, 129u) << "grid points and the refined LP 4 peak";
    EXPECT_LE(s.count, 138u);

    const auto resonant = knobModel(ModuleType::ladderMorva, { { 0, 1200.0f }, { 1, 0.9f }, { 2, 0.5f }, { 4, 1.0f } });
    ASSERT_TRUE(resonant.stable());
    const auto peaked = resonant.samples(20000.0);
    // With the stronger resonance all nine refinement points are kept: 129 + 9.
    EXPECT_EQ(peaked.count, 138u);
    double best = 0.0, bestF = 0.0;
    // Picks the highest LP 4 sample; only the first count entries are filled.
    for (std::size_t i = 0; i < peaked.count; ++i)
        if (peaked.magnitudes[i][1] > best)
        {
            best = peaked.magnitudes[i][1];
            bestF = peaked.frequencies[i];
        }
    EXPECT_GT(bestF, 600.0);
    EXPECT_LT(bestF, 1400.0);
    // Sweeps ten percent to either side in steps of 0.1 percent. If any point rose above the best
    // sample, the refinement would have missed the true peak and the drawn curve would be too low.
    for (double f = bestF * 0.9; f < bestF * 1.1; f *= 1.001)
        EXPECT_LE(resonant.magnitude(f)[1], best * (1.0 + 1e-6)) << f;
}

TEST(FilterResponseModel, UnstableLadderHasNoCurveAndNoExtraPoints)
{
    // Feedback is 4.784 against a critical gain of 4.709, so this ladder oscillates.
    const auto model = knobModel(ModuleType::ladderMorva, { { 0, 1200.0f }, { 1, 1.0f }, { 2, 0.6f } });
    EXPECT_FALSE(model.stable());
    const auto s = model.samples(20000.0);
    // The grid frequencies remain, but a curve of zeros has no peak to refine.
    EXPECT_EQ(s.count, 129u);
    for (std::size_t i = 0; i < s.count; ++i)
        EXPECT_EQ(s.magnitudes[i], (std::array<double, 4> {}));
}

TEST(FilterResponseModel, SamplesAreSortedGridPlusClustersAndNotchRefinements)
{
    struct Case { ModuleType type; std::size_t low, high; };
    // Spectral: 27 cluster candidates and two notch searches of MIX; tone: at most 7 cluster points.
    for (const auto& c : { Case { ModuleType::spectralDelta, 129 + 9, 129 + 27 + 18 }, Case { ModuleType::toneHorizon, 129, 136 },
                           Case { ModuleType::twinMorph, 129 + 1, 129 + 27 }, Case { ModuleType::formantChamber, 129, 129 + 27 } })
    {
        // Default knobs, so the bounds must be revisited when a module's defaults move its
        // clusters.
        const auto model = knobModel(c.type, {});
        const auto s = model.samples(20000.0);
        EXPECT_GE(s.count, c.low) << int(c.type);
        EXPECT_LE(s.count, c.high) << int(c.type);
        // Drawing joins the points in array order, so added points must be merged into the grid by
        // frequency, not left at the end. Entries past count are not compared.
        EXPECT_TRUE(std::is_sorted(s.frequencies.begin(), s.frequencies.begin() + std::ptrdiff_t(s.count))) << int(c.type);
        EXPECT_DOUBLE_EQ(s.frequencies[0], 20.0);
        for (std::size_t i = 0; i < s.count; ++i)
            EXPECT_GE(s.frequencies[i], 20.0 - 1e-9);
    }

    // A spread of one octave puts the outer ridges at half and double the centre: 820 / 2 = 410
    // and 820 x 2 = 1640.
    const auto spectral = knobModel(ModuleType::spectralDelta, { { 0, 820.0f }, { 1, 1.0f }, { 2, 0.8f } });
    const auto& r = std::get<SpectralResponseReading>(spectral.reading());
    ASSERT_FLOAT_EQ(r.ridgeA, 410.0f);
    ASSERT_FLOAT_EQ(r.ridgeC, 1640.0f);
    FilterResponseModel::Samples notch;
    // Output 3 is MIX, searched between ridge A and the centre.
    spectral.addMinimumSamples(notch, 3, 410.0, 820.0);
    ASSERT_GT(notch.count, 0u);
    double deepest = std::numeric_limits<double>::max();
    // An independent sweep in 0.2 percent steps, about 347 points over the octave, gives the depth
    // to compare with.
    for (double f = 410.0; f <= 820.0; f *= 1.002)
        deepest = std::min(deepest, spectral.magnitude(f)[3]);
    // The found minimum sits in the middle of the added points, with the others around it.
    EXPECT_LE(spectral.magnitude(notch.frequencies[notch.count / 2])[3], deepest * 1.001) << "the search lands on the notch";
    for (std::size_t i = 0; i < notch.count; ++i)
    {
        EXPECT_GE(notch.frequencies[i], 410.0);
        EXPECT_LE(notch.frequencies[i], 820.0);
    }
    FilterResponseModel::Samples none;
    // Reversed limits make an empty range, which must add nothing.
    spectral.addMinimumSamples(none, 3, 820.0, 410.0);
    EXPECT_EQ(none.count, 0u);
}

TEST(FilterResponseModel, TwinMorphsComplementaryCores)
{
    // Zero spread gives both cores the same 1000 Hz cutoff, so one transfer can serve as reference
    // for A and B.
    const auto model = knobModel(ModuleType::twinMorph, { { 0, 1000.0f }, { 2, 0.25f }, { 3, 0.0f }, { 4, 0.0f }, { 6, 1.0f } });
    const auto& r = std::get<TwinResponseReading>(model.reading());
    // The damping is rebuilt from the reading's resonance: 0 gives 2.0 and 1 gives 0.12, still
    // above the floor of 0.08.
    const auto svf = cascadeTransfer(cascadeCoefficients(1000.0f, 48000.0f, std::max(2.0f * (1.0f - 0.94f * r.resonance), 0.08f)),
                                     48000.0, 700.0);
    const auto m = model.magnitude(700.0);
    // The outputs are blended as complex numbers before the magnitude is taken. Low and band are
    // 90 degrees apart, so averaging their magnitudes would give a larger, wrong value.
    EXPECT_NEAR(m[0], std::abs((svf[0] + svf[1]) * 0.5), 1e-9) << "A halfway LP -> BP";
    EXPECT_NEAR(m[1], std::abs((svf[1] + svf[2]) * 0.5), 1e-9) << "B halfway BP -> HP";
}

TEST(FilterResponseModel, KnobReadingsFollowTheirRules)
{
    const auto formant = knobModel(ModuleType::formantChamber, { { 0, 55.0f }, { 1, 0.0f }, { 3, 1.0f } });
    const auto& f = std::get<FormantResponseReading>(formant.reading());
    EXPECT_EQ(f.root, 55.0f) << "root unclamped";
    EXPECT_NEAR(f.first, 400.0f, 0.01f) << "(55 / 110) x 800";
    // The third formant must stay between 20 Hz and 0.42 of the rate, 20160 Hz here.
    EXPECT_GE(f.third, 20.0f);
    EXPECT_LE(f.third, 0.42f * 48000.0f);

    const auto tone = knobModel(ModuleType::toneHorizon, { { 0, 5.0f }, { 1, -3.0f }, { 2, 0.0f }, { 3, 0.0f }, { 4, 1.0f }, { 5, 1.0f } });
    const auto& t = std::get<ToneResponseReading>(tone.reading());
    EXPECT_EQ(t.pivot, 20.0f) << "pivot floor is 20 Hz";
    EXPECT_EQ(t.rightUnpatched, 1);
    // A tilt of -3 dB is split over the two shelves with opposite signs, so the low shelf gets
    // +1.5 dB: 10^(3 / 40) = 1.189.
    EXPECT_NEAR(t.leftLowGain, std::pow(10.0f, 3.0f / 40.0f), 1e-6f);
    EXPECT_NEAR(tone.magnitude(1.0)[0], t.leftLowGain, 1e-3) << "LEFT at DC is the low shelf";
    EXPECT_NEAR(tone.magnitude(23999.0)[0], t.leftHighGain, 1e-2) << "LEFT near Nyquist is the high shelf";

    const auto diode = knobModel(ModuleType::diodeRidge, { { 2, 0.0f }, { 5, 0.5f } });
    // 0.5 / 0.7616 = 0.657.
    EXPECT_NEAR(diode.magnitude(1.0)[0], 0.5 / std::tanh(1.0), 1e-3) << "no drive: compensation 1 / tanh 1 times level";
}

TEST(FilterResponseModel, DeadReadingsGiveZeroMagnitudesAndNonFiniteFieldsAreCleaned)
{
    CascadeResponseReading cascade;
    cascade.cutoff = 1000.0f;
    cascade.q = 1.0f;
    cascade.drive = 1.0f;
    cascade.sampleRate = 4000.0f;
    cascade.valid = 1;
    EXPECT_EQ(FilterResponseModel(cascade).magnitude(100.0), (std::array<double, 4> {})) << "below 8 kHz";
    // The rate is good again, so the zeros below come from the flag alone.
    cascade.sampleRate = 48000.0f;
    cascade.valid = 0;
    EXPECT_EQ(FilterResponseModel(cascade).magnitude(100.0), (std::array<double, 4> {}));
    EXPECT_EQ(FilterResponseModel(cascade).samples(20000.0).magnitudes[0], (std::array<double, 4> {}));

    SpectralResponseReading spectral;
    // NaN and infinity go in through different fields, since a check that catches one can let the
    // other pass.
    spectral.centre = std::numeric_limits<float>::quiet_NaN();
    spectral.ridgeA = std::numeric_limits<float>::infinity();
    spectral.level = 1.0f;
    spectral.sampleRate = 48000.0f;
    spectral.valid = 1;
    const FilterResponseModel model(FilterResponseModel::sanitised(spectral));
    const auto s = model.samples(20000.0);
    for (std::size_t i = 0; i < s.count; ++i)
        for (double m : s.magnitudes[i])
            EXPECT_TRUE(std::isfinite(m));
    // A NaN upper limit has no grid, so the set is empty.
    EXPECT_EQ(FilterResponseModel(cascade).samples(std::numeric_limits<double>::quiet_NaN()).count, 0u);
}
