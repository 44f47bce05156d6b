// PHASE ATLAS: channel rates measured from the pulse outputs, the link-mode ratio table, phase
// offsets, CV depth in octaves per volt, the 12 kHz limit, sample and hold from the module's own
// random stream, quadrature, polyphony, non-finite recovery and real-time safety.
#include "modules/modulation/PhaseAtlas.h"
#include "modules/oscillators/ModuleRig.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;

// Plain enums, so a port is reached by adding to the first of its group: cv1 to cv1 + 3 are inputs
// 2 to 5 and reset1 to reset1 + 3 are 6 to 9. Changing a start value moves every index computed
// from it.
enum In : std::size_t { reset = 0, rateCv, cv1, reset1 = 6 };
// Three groups of four outputs fill ports 0 to 11, which is why later loops over all outputs stop
// at 12.
enum Out : std::size_t { wave1 = 0, quad1 = 4, pulse1 = 8 };
constexpr std::uint8_t rate = 0, mode = 1;
// Channels count from 1 here but from 0 when added to a port. Each owns five consecutive
// parameters after rate and mode: ratio(1) is 2, ratio(2) is 7, and level(4) is 21. The four
// helpers below offset from this one.
std::uint8_t ratio(int k) { return static_cast<std::uint8_t>(2 + 5 * (k - 1)); }
std::uint8_t phase(int k) { return static_cast<std::uint8_t>(ratio(k) + 1); }
std::uint8_t shape(int k) { return static_cast<std::uint8_t>(ratio(k) + 2); }
std::uint8_t depth(int k) { return static_cast<std::uint8_t>(ratio(k) + 3); }
std::uint8_t level(int k) { return static_cast<std::uint8_t>(ratio(k) + 4); }

// Frequencies of the four pulse outputs from their rising edges over `seconds`.
std::array<double, 4> pulseRates(ModuleRig& rig, double seconds)
{
    const auto samples = static_cast<std::size_t>(seconds * rig.rate());
    std::array<double, 4> first {}, last {};
    std::array<int, 4> edges {};
    std::array<float, 4> previous {};
    for (std::size_t n = 0; n < samples; ++n)
    {
        rig.step();
        for (std::size_t k = 0; k < 4; ++k)
        {
            const float v = rig.value(pulse1 + k);
            // A pulse that is already high at the first sample is not an edge: previous starts at
            // zero, so without n > 0 the run's start would count as one and shorten the first
            // interval.
            if (v >= 1.0f && previous[k] < 1.0f && n > 0)
            {
                if (edges[k] == 0)
                    first[k] = double(n);
                last[k] = double(n);
                ++edges[k];
            }
            previous[k] = v;
        }
    }
    std::array<double, 4> hz {};
    // n edges enclose n - 1 whole cycles, so the rate does not depend on where the window starts
    // or ends. Fewer than two edges give 0, which also avoids dividing by a zero span.
    for (std::size_t k = 0; k < 4; ++k)
        hz[k] = edges[k] < 2 ? 0.0 : (edges[k] - 1) * rig.rate() / (last[k] - first[k]);
    return hz;
}

TEST(PhaseAtlas, DefaultsRunAtOneHalfThirdAndQuarterHertz)
{
    ModuleRig rig(ModuleType::phaseAtlas, 8000.0);
    // The slowest channel has a 4 s period, so 13 s hold three of its edges, giving two full
    // cycles to measure.
    const auto hz = pulseRates(rig, 13.0);
    const double expected[] = { 1.0, 0.5, 1.0 / 3.0, 0.25 };
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(hz[k] / expected[k], 1.0, 1e-3) << "channel " << k + 1;
    EXPECT_FLOAT_EQ(rig.display(), 1.0f);
}

TEST(PhaseAtlas, LinkModeChoosesTheChannelRatio)
{
    struct Case { float mode; float ratioIndex; double ratio; };
    // Fractional indices round to the nearest entry: 5.4 selects ratio 1 and 5.5 selects ratio 2.
    // In mode 2 an index above the unity entry gives 1, in mode 3 one below it does, and mode 1
    // ignores the index.
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0 / 8.0 }, { 0.0f, 10.0f, 8.0 }, { 0.0f, 3.0f, 1.0 / 3.0 }, { 0.0f, 5.4f, 1.0 }, { 0.0f, 5.5f, 2.0 },
        { 1.0f, 10.0f, 1.0 },      { 1.0f, 0.0f, 1.0 },  { 2.0f, 8.0f, 1.0 },       { 2.0f, 2.0f, 0.25 }, { 3.0f, 2.0f, 1.0 },
        { 3.0f, 9.0f, 6.0 },       { 2.6f, 9.0f, 6.0 },  // 2.6 rounds to mode 3
    };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::phaseAtlas, 8000.0);
        rig.set(rate, 10.0f);
        rig.set(mode, c.mode);
        rig.set(ratio(1), c.ratioIndex);
        // The lowest rate is 10 / 8 = 1.25 Hz, whose edges near 0.8 s and 1.6 s are the two that
        // pulseRates needs. A shorter run would report 0.
        const auto hz = pulseRates(rig, 2.0);
        EXPECT_NEAR(hz[0] / (10.0 * c.ratio), 1.0, 2e-3) << "mode " << c.mode << " ratio " << c.ratioIndex;
        EXPECT_NEAR(rig.display() / (10.0 * c.ratio), 1.0, 1e-6);
    }
}

TEST(PhaseAtlas, PhaseModeSpreadsFourEvenPhasesAfterAReset)
{
    ModuleRig rig(ModuleType::phaseAtlas);
    rig.set(mode, 1.0f);
    for (int k = 1; k <= 4; ++k)
        rig.set(shape(k), 2.0f); // saw: 5 x (2p - 1)
    // Moves the channels away from their start phases, so the values below can come only from the
    // reset.
    rig.run(12345);
    rig.feed(reset, 5.0f);
    rig.step();
    // No phase parameter is set, so the spread comes from the mode alone: phases 0, 0.25, 0.5 and
    // 0.75 through the saw formula, for example 5 x (2 x 0.25 - 1) = -2.5.
    const float expected[] = { -5.0f, -2.5f, 0.0f, 2.5f };
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(rig.value(wave1 + k), expected[k], 1e-3f) << "channel " << k + 1;
}

TEST(PhaseAtlas, CvDepthIsOctavesPerVolt)
{
    struct Case { float depth, cv, rateCv; double factor; };
    // The exponent is depth x cv + rateCv: -2 x 1 gives 2^-2 = 0.25. In the last case 2 x 20 - 20
    // = 20, so the product of 40 must not be clipped before rateCv is added, or the factor would
    // be 1.
    const Case cases[] = { { 1.0f, 1.0f, 0.0f, 2.0 }, { -2.0f, 1.0f, 0.0f, 0.25 }, { 0.5f, -2.0f, 0.0f, 0.5 },
                           { 0.0f, 5.0f, 1.0f, 2.0 }, { 2.0f, 20.0f, -20.0f, std::exp2(20.0) } }; // sum limited to 20
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::phaseAtlas, 96000.0);
        // A tiny base rate keeps the largest case, 0.001 x 2^20 = 1048.6 Hz, below the frequency
        // limit, which would otherwise hide the CV law.
        rig.set(rate, 0.001f);
        rig.set(depth(1), c.depth);
        rig.feed(cv1, c.cv);
        rig.feed(rateCv, c.rateCv);
        rig.step();
        EXPECT_NEAR(rig.display() / (0.001 * c.factor), 1.0, 1e-5) << c.depth << " " << c.cv;
    }
    // Checks the running pulse as well as the display, and leaves depth unset so that its default
    // of one octave per volt is covered.
    ModuleRig rig(ModuleType::phaseAtlas, 8000.0);
    rig.set(rate, 10.0f);
    rig.feed(cv1, 1.0f);
    EXPECT_NEAR(pulseRates(rig, 2.0)[0], 20.0, 0.05) << "depth 1 and +1 V doubles channel 1";
}

TEST(PhaseAtlas, FrequencyIsLimitedToTwelveKilohertzAndTheSampleRate)
{
    struct Case { double sampleRate; double hz; };
    // The request is 1000 Hz x ratio 8 x one octave = 16 kHz, above both limits. At 8 kHz the
    // bound is 0.45 of the sample rate, 3600 Hz; at the two higher rates 12 kHz is the smaller.
    for (const Case& c : { Case { 48000.0, 12000.0 }, Case { 96000.0, 12000.0 }, Case { 8000.0, 3600.0 } })
    {
        ModuleRig rig(ModuleType::phaseAtlas, c.sampleRate);
        rig.set(rate, 1000.0f);
        rig.set(mode, 3.0f);
        rig.set(ratio(1), 10.0f);
        rig.feed(rateCv, 1.0f);
        rig.step();
        EXPECT_FLOAT_EQ(rig.display(), static_cast<float>(c.hz)) << c.sampleRate;
    }
}

TEST(PhaseAtlas, PulseFallsAtTheOffsetPhaseAfterAReset)
{
    for (float offset : { 0.0f, 0.25f, 0.4f })
    {
        ModuleRig rig(ModuleType::phaseAtlas, 8000.0);
        rig.set(rate, 10.0f); // 800 samples a cycle
        rig.set(phase(1), offset);
        // Stops partway through a cycle so that a missed reset shows: with offset 0 the pulse
        // would fall after 67 more samples instead of 400.
        rig.run(333);
        rig.feed(reset1, 5.0f);
        const auto pulse = rig.record(pulse1, 800);
        std::size_t fall = 0;
        while (fall < pulse.size() && pulse[fall] >= 1.0f)
            ++fall;
        // The pulse is high for phases below 0.5 and a reset starts at the offset, so 0.25 leaves
        // a quarter cycle, 200 samples, and 0.4 leaves 80.
        EXPECT_NEAR(double(fall), (0.5 - offset) * 800.0, 1.0) << offset;
    }
}

TEST(PhaseAtlas, SampleAndHoldDrawsTheModulesStreamAtResetsAndWraps)
{
    ModuleRig rig(ModuleType::phaseAtlas, 8000.0);
    rig.set(rate, 100.0f); // channel 1 wraps every 80 samples
    rig.set(shape(1), 4.0f);
    rig.set(level(1), 10.0f);
    rig.run(5);
    // A shared reset restarts channels 1 to 4 in order, each drawing once from the module's stream.
    // No channel wraps in the first 5 samples, so the reset's draws are the stream's first.
    std::uint32_t x = 0x9E3779B9u ^ (ModuleRig::moduleId * 0x85EBCA6Bu);
    rig.feed(reset, 5.0f);
    rig.step();
    // The low 24 bits divided by 2^23 span 0 to just under 2, so subtracting 1 gives -1 up to just
    // under 1. The level then scales that to volts.
    const float first = static_cast<float>(nextRandom(x) & 0xFFFFFFu) / 8388608.0f - 1.0f;
    EXPECT_FLOAT_EQ(rig.value(wave1), 10.0f * first);
    EXPECT_FLOAT_EQ(rig.value(quad1), rig.value(wave1)) << "held value on both outputs";
    // Constant between wraps, a new value at each wrap of channel 1, always within +-10 V.
    float held = rig.value(wave1);
    int changes = 0;
    // The reset sample is n = 0, so wraps fall at 80, 160 and so on to 720: the nine changes
    // required after the loop.
    for (int n = 1; n < 800; ++n)
    {
        rig.step();
        const float v = rig.value(wave1);
        ASSERT_LE(std::fabs(v), 10.0f);
        if (v != held)
        {
            ++changes;
            EXPECT_EQ(n % 80, 0) << "changes only at the wrap, sample " << n;
        }
        held = v;
    }
    EXPECT_GE(changes, 9);
}

TEST(PhaseAtlas, QuadratureRunsAQuarterCycleLater)
{
    ModuleRig rig(ModuleType::phaseAtlas, 8000.0);
    rig.set(rate, 3.0f);
    rig.set(mode, 1.0f);
    for (int n = 0; n < 4000; ++n)
    {
        rig.step();
        const float s = rig.value(wave1), c = rig.value(quad1);
        ASSERT_NEAR(s * s + c * c, 25.0f, 1e-3f) << "sine and cosine of one phase";
    }
    // Saw channel: the quadrature value is the saw a quarter cycle on.
    ModuleRig saw(ModuleType::phaseAtlas, 8000.0);
    saw.set(shape(1), 2.0f);
    for (int n = 0; n < 4000; ++n)
    {
        saw.step();
        // The saw climbs 10 V per cycle, so a quarter cycle adds 2.5 V.
        float expected = saw.value(wave1) + 2.5f;
        if (expected >= 5.0f)
            expected -= 10.0f;
        ASSERT_NEAR(saw.value(quad1), expected, 1e-3f) << n;
    }
}

TEST(PhaseAtlas, VoicesFollowTheWidestInputWithTheirOwnCv)
{
    ModuleRig rig(ModuleType::phaseAtlas, 8000.0);
    rig.set(rate, 10.0f);
    // Only one input is polyphonic, yet all twelve outputs must widen to three voices, including
    // those of channels whose own CV is unpatched.
    rig.feedChannels(cv1 + 1, { 0.0f, 1.0f, -1.0f }); // channel 2's CV, three voices
    rig.step();
    for (std::size_t port = 0; port < 12; ++port)
        EXPECT_EQ(rig.channels(port), 3) << port;
    std::array<std::vector<float>, 3> voices;
    for (int n = 0; n < 16000; ++n)
    {
        rig.step();
        for (std::size_t v = 0; v < 3; ++v)
            voices[v].push_back(rig.value(pulse1 + 1, v));
    }
    const double expected[] = { 5.0, 10.0, 2.5 }; // channel 2 runs at half the master rate
    // Edges over 2 s resolve the rate in steps of 0.5 Hz, so the tolerance admits one edge more or
    // less at the ends of the window.
    for (std::size_t v = 0; v < 3; ++v)
        EXPECT_NEAR(test::risingEdges(voices[v]) / 2.0, expected[v], 0.51) << v;
}

// Six voices of each shape but sample and hold (its draws are shared in voice order), each with its
// own CVs and reset: every voice gives the bits of a single-voice run, and the spare lanes of the
// second group of four stay silent.
TEST(PhaseAtlas, EachVoiceGivesTheBitsOfItsSingleRunAndSpareLanesStaySilent)
{
    constexpr std::size_t voices = 6, lanesEnd = 8, samples = 3000;
    const std::vector<float> cvs { -1.5f, -0.3f, 0.0f, 0.7f, 1.2f, 2.0f };
    const auto setUp = [](ModuleRig& rig, float shapeIndex) {
        rig.set(rate, 7.0f);
        for (int k = 1; k <= 4; ++k)
        {
            rig.set(shape(k), shapeIndex);
            rig.set(depth(k), 0.5f * static_cast<float>(k));
            rig.set(phase(k), 0.1f * static_cast<float>(k));
        }
    };
    // Each voice resets for one sample at its own time, from 400 for voice 0 to 885 for voice 5. A
    // reset leaking into another lane would therefore break that voice's match.
    const auto resetAt = [](std::size_t v, std::size_t n) { return n == 400 + 97 * v ? 5.0f : 0.0f; };
    for (float shapeIndex : { 0.0f, 1.0f, 2.0f, 3.0f })
    {
        ModuleRig poly(ModuleType::phaseAtlas, 8000.0);
        setUp(poly, shapeIndex);
        std::vector<float> polyOut;
        for (std::size_t n = 0; n < samples; ++n)
        {
            std::vector<float> resets(voices), negated(voices);
            for (std::size_t v = 0; v < voices; ++v)
            {
                resets[v] = resetAt(v, n);
                negated[v] = -cvs[v];
            }
            poly.feedChannels(cv1, cvs);
            poly.feedChannels(cv1 + 2, negated);
            poly.feedChannels(reset1 + 3, resets);
            poly.step();
            for (std::size_t port = 0; port < 12; ++port)
                for (std::size_t c = 0; c < lanesEnd; ++c)
                    polyOut.push_back(poly.value(port, c));
        }
        bool same = true, silent = true;
        for (std::size_t v = 0; v < voices; ++v)
        {
            ModuleRig alone(ModuleType::phaseAtlas, 8000.0);
            setUp(alone, shapeIndex);
            alone.feed(cv1, cvs[v]);
            alone.feed(cv1 + 2, -cvs[v]);
            for (std::size_t n = 0; n < samples; ++n)
            {
                alone.feed(reset1 + 3, resetAt(v, n));
                alone.step();
                for (std::size_t port = 0; port < 12; ++port)
                {
                    // Rows are stored by sample, then port, then lane, in the order they were
                    // pushed: sample 1, port 2, voice 3 is at (12 + 2) x 8 + 3 = 115.
                    const float* row = &polyOut[(n * 12 + port) * lanesEnd];
                    // Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ here,
                    // so vector and single-voice paths must agree exactly, and a spare lane
                    // holding -0.0 would not count as silent.
                    same = same && std::bit_cast<std::uint32_t>(row[v]) == std::bit_cast<std::uint32_t>(alone.value(port));
                    for (std::size_t c = voices; c < lanesEnd; ++c)
                        silent = silent && std::bit_cast<std::uint32_t>(row[c]) == 0u;
                }
            }
        }
        EXPECT_TRUE(same) << "shape " << shapeIndex;
        EXPECT_TRUE(silent) << "shape " << shapeIndex;
    }
}

TEST(PhaseAtlas, RecoversFromNonFiniteInputsAndNeverAllocates)
{
    test::expectRecoversFromNonFinite(ModuleType::phaseAtlas);
    test::expectNoAllocation(ModuleType::phaseAtlas);
}

} // namespace
} // namespace kelto::morva
