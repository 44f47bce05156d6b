// EMBER GATE: the opening curve, the decay time, the cutoff the opening sets (measured as the
// filter's gain at and below it), CV opening, the +-20 V output range, independent voice counts of
// the two gates, non-finite recovery and real-time safety.
#include "modules/oscillators/ModuleRig.h"
#include "support/ChannelsAlone.h"
#include "support/FlushDenormals.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <numbers>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;

enum Port : std::size_t { inputA = 0, cvA, strikeA, inputB, cvB, strikeB };
enum Out : std::size_t { outputA = 0, envelopeA, outputB, envelopeB };
enum Parameter : std::uint8_t { toneA = 0, decayA, contourA, levelA, toneB, decayB, contourB, levelB };

struct Gate
{
    const char* name;
    std::size_t input, cv, strike, output, envelope;
    std::uint8_t tone, decay, contour, level;
};
const Gate gates[] = { { "A", inputA, cvA, strikeA, outputA, envelopeA, toneA, decayA, contourA, levelA },
                       { "B", inputB, cvB, strikeB, outputB, envelopeB, toneB, decayB, contourB, levelB } };

TEST(EmberGate, OpeningFollowsTheContourCurve)
{
    struct Case { float contour, cv, envelopeVolts; };
    const Case cases[] = {
        { 0.0f, 5.0f, 10.0f * std::pow(0.5f, 2.2f) },  // 2.18 V
        { 1.0f, 5.0f, 10.0f * std::pow(0.5f, 0.6f) },  // 6.60 V
        { 0.75f, 5.0f, 5.0f },                          // exponent 1
        { 0.0f, 10.0f, 10.0f },
        { 0.5f, 14.0f, 10.0f },                         // CV part limited to 1
        { 0.5f, -5.0f, 0.0f },
    };
    for (const Gate& g : gates)
        for (const Case& c : cases)
        {
            ModuleRig rig(ModuleType::emberGate);
            rig.set(g.contour, c.contour);
            rig.feed(g.cv, c.cv);
            rig.run(10);
            EXPECT_NEAR(rig.value(g.envelope), c.envelopeVolts, 1e-3f) << g.name << " contour " << c.contour << " cv " << c.cv;
        }
}

TEST(EmberGate, EnvelopeFallsToOneOverEInTheDecayTime)
{
    for (const Gate& g : gates)
        for (float decay : { 0.005f, 0.22f, 0.48f, 3.0f })
        {
            ModuleRig rig(ModuleType::emberGate);
            rig.set(g.contour, 0.75f); // envelope output = 10 x envelope
            rig.set(g.decay, decay);
            rig.feed(g.strike, 5.0f);
            rig.step();
            EXPECT_FLOAT_EQ(rig.value(g.envelope), 10.0f) << "the striking sample is fully open";
            const auto after = static_cast<std::size_t>(std::lround(decay * 48000.0));
            rig.run(after);
            // The single-precision envelope loses a little over long decays (0.5 % at 3 s).
            EXPECT_NEAR(rig.value(g.envelope), 10.0f / std::numbers::e_v<float>, 0.025f) << g.name << " " << decay;
            // A strike held high does not strike again; a new edge restarts at 1 whatever the level.
            rig.feed(g.strike, 0.0f);
            rig.step();
            rig.feed(g.strike, 5.0f);
            rig.step();
            EXPECT_FLOAT_EQ(rig.value(g.envelope), 10.0f);
        }
}

// Gain of a sine at f through one gate held open by its CV.
double gateGain(const Gate& g, float tone, float contour, float cv, double f)
{
    ModuleRig rig(ModuleType::emberGate);
    rig.set(g.tone, tone);
    rig.set(g.contour, contour);
    rig.set(g.level, 1.0f);
    rig.feed(g.cv, cv);
    const double sr = 48000.0, amplitude = 0.5;
    const std::complex<double> turn = std::polar(1.0, 2.0 * std::numbers::pi * f / sr);
    std::complex<double> phasor { 1.0, 0.0 }, acc {};
    const std::size_t settle = 4800, measure = static_cast<std::size_t>(std::lround(std::max(40.0, std::floor(0.05 * f)) * sr / f));
    for (std::size_t n = 0; n < settle + measure; ++n)
    {
        rig.feed(g.input, static_cast<float>(amplitude * phasor.imag()));
        rig.step();
        if (n >= settle)
            acc += double(rig.value(g.output)) * std::conj(phasor);
        phasor *= turn;
    }
    return 2.0 * std::abs(acc) / double(measure) / amplitude;
}

TEST(EmberGate, OpeningSetsTheCutoffOfAResonantLowPass)
{
    // Cutoff = tone x 2^(4h), held at 0.42 x sample rate; the filter's gain is h at low frequencies and
    // h / 0.78 at the cutoff.
    struct Case { float tone, contour, cv; float h; double cutoff; };
    const float h = std::pow(0.5f, 2.2f);
    const Case cases[] = {
        { 900.0f, 0.46f, 10.0f, 1.0f, 14400.0 },
        { 900.0f, 0.0f, 5.0f, h, 900.0 * std::exp2(4.0 * h) },
        { 12000.0f, 1.0f, 10.0f, 1.0f, 0.42 * 48000.0 },
        { 40.0f, 0.75f, 2.0f, 0.2f, 40.0 * std::exp2(0.8) },
    };
    for (const Gate& g : gates)
        for (const Case& c : cases)
        {
            EXPECT_NEAR(gateGain(g, c.tone, c.contour, c.cv, c.cutoff), c.h / 0.78, 0.03 * c.h / 0.78) << g.name << " " << c.cutoff;
            EXPECT_NEAR(gateGain(g, c.tone, c.contour, c.cv, c.cutoff / 8.0), c.h, 0.03 * c.h) << g.name << " " << c.cutoff;
            EXPECT_LT(gateGain(g, c.tone, c.contour, c.cv, std::min(c.cutoff * 4.0, 23000.0)), 0.2 * c.h) << g.name << " " << c.cutoff;
        }
}

TEST(EmberGate, StruckSoundDullsAsItFades)
{
    // A bright saw through a struck gate: the share of its energy above 3 kHz falls as the gate closes.
    ModuleRig rig(ModuleType::emberGate);
    rig.set(decayA, 0.5f);
    rig.set(contourA, 0.5f);
    auto saw = [](std::size_t n) { return static_cast<float>(2.0 * std::fmod(double(n) * 110.0 / 48000.0, 1.0) - 1.0); };
    std::size_t n = 0;
    auto brightness = [&](std::size_t samples) {
        std::vector<float> y;
        for (std::size_t i = 0; i < samples; ++i, ++n)
        {
            rig.feed(inputA, 5.0f * saw(n));
            rig.step();
            y.push_back(rig.value(outputA));
        }
        const auto m = test::magnitudeSpectrum(y);
        double high = 0.0, all = 0.0;
        for (std::size_t k = 1; k < m.size(); ++k)
        {
            all += m[k] * m[k];
            if (double(k) * 48000.0 / double(2 * m.size()) > 3000.0)
                high += m[k] * m[k];
        }
        return high / all;
    };
    rig.feed(strikeA, 5.0f);
    const double early = brightness(4096);
    brightness(24000); // half a second later
    const double late = brightness(4096);
    EXPECT_GT(early, 4.0 * late);
}

TEST(EmberGate, NegativeCvNeverClosesTheGateBelowItsEnvelope)
{
    ModuleRig withCv(ModuleType::emberGate);
    withCv.feed(strikeA, 5.0f);
    withCv.feed(cvA, -10.0f);
    const auto negative = withCv.record(envelopeA, 2000);
    ModuleRig plain(ModuleType::emberGate);
    plain.feed(strikeA, 5.0f);
    const auto none = plain.record(envelopeA, 2000);
    EXPECT_EQ(negative, none);
}

TEST(EmberGate, LoudInputAtFullOpeningReachesTwentyVolts)
{
    for (float volts : { 20.0f, -20.0f, 14.0f })
    {
        ModuleRig rig(ModuleType::emberGate);
        rig.set(levelA, 1.0f);
        rig.feed(cvA, 10.0f);
        rig.feed(inputA, volts);
        float top = 0.0f;
        for (int n = 0; n < 4800; ++n)
        {
            rig.step();
            ASSERT_LE(std::fabs(rig.value(outputA)), 20.0f);
            top = std::max(top, std::fabs(rig.value(outputA)));
        }
        EXPECT_NEAR(rig.value(outputA), volts, 0.01f);
        EXPECT_GE(top, std::fabs(volts) - 0.01f);
    }
}

TEST(EmberGate, GatesCountTheirVoicesApartAndStrikeEachVoiceOnItsOwn)
{
    ModuleRig rig(ModuleType::emberGate);
    rig.feedChannels(inputA, { 1.0f, 1.0f, 1.0f, 1.0f });
    rig.feed(inputB, 1.0f);
    rig.feedChannels(strikeA, { 0.0f, 0.0f, 5.0f, 0.0f });
    rig.feed(strikeB, 5.0f);
    rig.step();
    EXPECT_EQ(rig.channels(outputA), 4);
    EXPECT_EQ(rig.channels(envelopeA), 4);
    EXPECT_EQ(rig.channels(outputB), 1);
    EXPECT_EQ(rig.channels(envelopeB), 1);
    for (std::size_t v = 0; v < 4; ++v)
        EXPECT_FLOAT_EQ(rig.value(envelopeA, v), v == 2 ? 10.0f : 0.0f) << v;
    EXPECT_FLOAT_EQ(rig.value(envelopeB), 10.0f);
}

// Seven voices, then three (voices 3..6 hold their state), then seven again: each voice sounds as the
// gate run on its inputs alone, within the fast power and exponential in lanes. Gate A stays closed
// until its first strikes; gate B opens by CV too.
TEST(EmberGate, EveryVoiceSoundsAsItsInputsAloneAndVoicesPastTheCountHold)
{
    const auto input = [](const PortSpec& port, std::size_t c, int n) {
        const auto t = static_cast<float>(n) / 48000.0f;
        if (port.index == strikeA || port.index == strikeB)
            return n > 2000 && n % static_cast<int>(700 + 211 * c + 97 * port.index) < 40 ? 5.0f : 0.0f;
        if (port.index == cvA)
            return -2.0f;
        if (port.index == cvB)
            return 4.0f * std::sin(2.0f * std::numbers::pi_v<float> * (1.5f * t + 0.1f * static_cast<float>(c)));
        return 8.0f * std::sin(2.0f * std::numbers::pi_v<float> * (220.0f + 30.0f * static_cast<float>(c)) * t);
    };
    const auto count = [](const PortSpec&, int n) -> std::size_t { return n >= 5000 && n < 8000 ? 3 : 7; };
    const test::AloneComparison r = test::compareChannelsAlone(
        ModuleType::emberGate, { { decayA, 0.05f }, { contourB, 0.7f }, { decayB, 0.2f } }, 7, 12000, input, count);
    EXPECT_GT(r.peak, 2.0);
    EXPECT_LT(r.largest, 1e-4);
    EXPECT_EQ(r.spareNonZero, 0);
}

// A gate whose audio and strike are unplugged (its CV too, or held below 0 V) runs on exactly as one
// fed 0 V: a struck one rings down audibly, a closed one's filter settles (its outputs +0 or -0 by
// the filter's sign). Both strike afterwards as the gate fed 0 V does.
TEST(EmberGate, UnpluggedGateRunsOnAsAtZeroVolts)
{
    struct Case
    {
        bool struck;
        float cv; // 0: unplugged
    };
    for (const Case& k : { Case { true, 0.0f }, Case { false, 0.0f }, Case { false, -3.0f } })
    {
        const bool struck = k.struck;
        test::SlotRig unplugged(ModuleType::emberGate, 951, 48000.0);
        test::SlotRig zero(ModuleType::emberGate, 952, 48000.0);
        for (test::SlotRig* rig : { &unplugged, &zero })
        {
            rig->set(decayA, 0.02f);
            rig->feed(strikeA, struck ? 5.0f : 0.0f);
            for (int n = 0; n < 500; ++n)
            {
                rig->feed(inputA, 8.0f * std::sin(0.05f * static_cast<float>(n)));
                rig->step();
            }
        }
        for (std::size_t port : { inputA, cvA, strikeA })
        {
            unplugged.unplug(port);
            zero.feed(port, 0.0f);
        }
        if (k.cv != 0.0f)
            for (test::SlotRig* rig : { &unplugged, &zero })
                rig->feed(cvA, k.cv);
        int ringing = 0;
        for (int n = 0; n < 48000; ++n)
        {
            unplugged.step();
            zero.step();
            for (std::size_t port : { outputA, envelopeA })
                ASSERT_EQ(std::bit_cast<std::uint32_t>(unplugged.value(port)), std::bit_cast<std::uint32_t>(zero.value(port)))
                    << "struck " << struck << " cv " << k.cv << " sample " << n << " port " << port;
            ringing += std::bit_cast<std::uint32_t>(unplugged.value(outputA)) != 0u ? 1 : 0;
        }
        EXPECT_GT(ringing, 10) << "struck " << struck;
        for (test::SlotRig* rig : { &unplugged, &zero })
        {
            rig->feed(inputA, 3.0f);
            rig->feed(strikeA, 5.0f);
            rig->run(64);
        }
        EXPECT_EQ(unplugged.value(outputA), zero.value(outputA)) << "struck " << struck;
        EXPECT_GT(std::fabs(unplugged.value(outputA)), 0.1f) << "struck " << struck;
    }
}

// A strike held high until the envelope has died away to 0 (denormals flushed, as the plug-in runs
// its blocks), then dropped to 0 V and raised again, strikes again.
TEST(EmberGate, StrikeHeldPastItsEnvelopeStrikesAgainAfterDropping)
{
    ModuleRig rig(ModuleType::emberGate);
    float died = 0.0f;
    {
        const test::ScopedFlushDenormals flush;
        rig.set(decayB, 0.005f);
        rig.feed(strikeB, 5.0f);
        rig.run(30000);
        died = rig.value(envelopeB);
        rig.feed(strikeB, 0.0f);
        rig.run(10);
        rig.feed(strikeB, 5.0f);
        rig.run(1);
    }
    EXPECT_EQ(died, 0.0f);
    EXPECT_EQ(rig.value(envelopeB), 10.0f);
}

TEST(EmberGate, RecoversFromNonFiniteInputsAndNeverAllocates)
{
    test::expectRecoversFromNonFinite(ModuleType::emberGate);
    test::expectNoAllocation(ModuleType::emberGate);
}

} // namespace
} // namespace kelto::morva
