// IMPACT VOICE, KINETIC SKIN and ALLOY SWARM: pitch from zero crossings, decay from windowed levels,
// choke, accent and end pulses.
#include "engine/RackEngine.h"
#include "modules/oscillators/ModuleRig.h"
#include "modules/percussion/PercussionLanes.h"
#include "modules/percussion/PercussionVoices.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

constexpr double rate = 48000.0;

class Percussion : public ::testing::Test
{
protected:
    RackHarness rack { rate };
    RackEngine& engine = rack.engine();
    std::uint32_t nextCable = 1;

    void SetUp() override
    {
        constant(1, 0.0f); // trigger
    }
    void constant(std::uint32_t id, float volts)
    {
        rack.add(id, ModuleType::attenuverter);
        rack.setParameter(id, 1, volts);
    }
    void setConstant(std::uint32_t id, float volts) { rack.setParameter(id, 1, volts); }
    void patch(std::uint32_t from, std::uint8_t output, std::uint32_t to, std::uint8_t input)
    {
        rack.connect(nextCable++, from, output, to, input);
    }
    void voice(std::uint32_t id, ModuleType type)
    {
        rack.add(id, type);
        patch(1, 0, id, 0);
        rack.renderBlock(1);
    }
    float value(std::uint32_t id, std::size_t port, std::size_t channel = 0) { return rack.output(id, port).values[channel]; }
    // Strikes (a 5 V sample then 0 V) and records `samples` of one output, starting with the strike.
    std::vector<float> strike(std::uint32_t id, std::size_t port, std::size_t samples)
    {
        setConstant(1, 5.0f);
        std::vector<float> out;
        out.reserve(samples);
        for (std::size_t n = 0; n < samples; ++n)
        {
            rack.renderBlock(1);
            if (n == 0)
                setConstant(1, 0.0f);
            out.push_back(value(id, port));
        }
        return out;
    }
    static std::span<const float> window(const std::vector<float>& s, double from, double seconds)
    {
        return std::span<const float>(s).subspan(static_cast<std::size_t>(from * rate), static_cast<std::size_t>(seconds * rate));
    }
};

TEST_F(Percussion, ImpactVoiceKickSweepsFromEightTimesItsPitchDownToIt)
{
    voice(10, ModuleType::impactVoice);
    rack.setParameter(10, 4, 1.0f); // snap
    const std::vector<float> body = strike(10, 1, static_cast<std::size_t>(1.6 * rate));
    const double early = test::zeroCrossingFrequency(window(body, 0.0, 0.008), rate);
    const double late = test::zeroCrossingFrequency(window(body, 1.0, 0.5), rate);
    EXPECT_GT(early, 300.0) << "about 416 Hz at the strike";
    EXPECT_LT(early, 420.0);
    EXPECT_NEAR(late, 52.0, 2.5);
}

TEST_F(Percussion, ImpactVoicePitchFollowsTuneAndPitchInputAndTheBodyDecaysInItsTime)
{
    struct Case { float model; float tune; float pitch; double hz; };
    for (const Case& c : { Case { 5.0f, 0.0f, 0.0f, 105.0 }, Case { 5.0f, 12.0f, 0.0f, 210.0 },
                           Case { 0.0f, 0.0f, 1.0f, 104.0 }, Case { 0.0f, -12.0f, 0.0f, 26.0 } })
    {
        RackHarness local { rate };
        local.add(1, ModuleType::attenuverter);
        local.add(2, ModuleType::attenuverter);
        local.setParameter(2, 1, c.pitch);
        local.add(10, ModuleType::impactVoice);
        local.connect(1, 1, 0, 10, 0);
        local.connect(2, 2, 0, 10, 2);
        local.setParameter(10, 0, c.model);
        local.setParameter(10, 1, c.tune);
        local.setParameter(10, 4, 0.0f); // no sweep, no noise
        local.setParameter(10, 2, 2.0f);
        local.renderBlock(1);
        local.setParameter(1, 1, 5.0f);
        std::vector<float> body;
        for (int n = 0; n < rate; ++n)
        {
            local.renderBlock(1);
            body.push_back(local.output(10, 1).values[0]);
        }
        EXPECT_NEAR(test::zeroCrossingFrequency(body, rate), c.hz, c.hz * 0.01) << "model " << c.model << " tune " << c.tune;
        if (c.tune == 0.0f && c.model == 5.0f)
        {
            const float first = test::peak(window(body, 0.1, 0.05));
            const float later = test::peak(window(body, 0.1 + 2.0, 0.05 - 0.001).empty() ? window(body, 0.9, 0.05)
                                                                                            : window(body, 0.9, 0.05));
            EXPECT_NEAR(later / first, std::exp(-0.8 / 2.0), 0.02) << "the body decays with its 2 s time";
        }
    }
}

TEST_F(Percussion, ImpactVoiceChokeSilencesAndAccentScalesTheHitAtItsTrigger)
{
    voice(10, ModuleType::impactVoice);
    rack.setParameter(10, 0, 5.0f);
    const float full = test::peak(strike(10, 1, 2400));
    constant(2, 5.0f);
    patch(2, 0, 10, 1);
    rack.renderBlock(1);
    const std::vector<float> half = strike(10, 1, 2400);
    EXPECT_NEAR(test::peak(half), 0.5f * full, 0.01f * full);
    rack.render(2400, 64);
    constant(3, 0.0f);
    patch(3, 0, 10, 5);
    const std::vector<float> ring = strike(10, 0, 200);
    EXPECT_GT(test::peak(ring), 0.1f);
    setConstant(3, 5.0f);
    rack.renderBlock(1); // the choke source sits after the voice: it hears it one sample later
    rack.renderBlock(1);
    EXPECT_EQ(value(10, 0), 0.0f) << "a high choke silences at once";
    const std::vector<float> choked = strike(10, 0, 2400);
    EXPECT_EQ(test::peak(choked), 0.0f) << "a trigger during choke plays nothing";
}

TEST_F(Percussion, ImpactVoiceClapHasNoBodyAndModelTwoAndAHalfIsTheHat)
{
    voice(10, ModuleType::impactVoice);
    voice(11, ModuleType::impactVoice);
    rack.setParameter(10, 0, 2.0f);
    rack.setParameter(11, 0, 2.5f);
    const std::vector<float> clapBody = strike(10, 1, 4800);
    EXPECT_EQ(test::peak(clapBody), 0.0f);
    rack.render(48000, 256);
    std::vector<float> hat;
    std::vector<float> reference;
    rack.setParameter(10, 0, 3.0f);
    setConstant(1, 5.0f);
    for (int n = 0; n < 2000; ++n)
    {
        rack.renderBlock(1);
        hat.push_back(value(11, 1));
        reference.push_back(value(10, 1));
    }
    EXPECT_EQ(hat, reference);
    EXPECT_GT(test::peak(hat), 0.1f);
}

TEST_F(Percussion, ImpactVoiceClapBurstsAttackAtTwelveTwentyFourAndThirtyEightMilliseconds)
{
    voice(10, ModuleType::impactVoice);
    rack.setParameter(10, 0, 2.0f);
    rack.setParameter(10, 2, 2.5f); // long noise decay, so the bursts stand out
    rack.setParameter(10, 4, 1.0f);
    const std::vector<float> noise = strike(10, 2, 2400);
    for (double at : { 0.012, 0.024, 0.038 })
    {
        const double before = test::rms(window(noise, at - 0.0015, 0.001));
        const double after = test::rms(window(noise, at + 0.0001, 0.001));
        EXPECT_GT(after, 1.8 * before) << "burst at " << at * 1000.0 << " ms";
    }
    EXPECT_GT(test::rms(window(noise, 0.0, 0.001)), 2.0 * test::rms(window(noise, 0.008, 0.001)));
}

// A silent voice holds its phases and skips its pitch; a strike after the pitch moved in the silence
// must sound as a strike of a voice that stayed at the new pitch, and silence must be +0 V.
TEST_F(Percussion, ImpactVoiceStruckAfterThePitchMovedInSilenceSoundsAsAFreshVoice)
{
    const auto voiceAt = [this](std::uint32_t id, std::uint32_t pitchId, float volts) {
        constant(pitchId, volts);
        voice(id, ModuleType::impactVoice);
        patch(pitchId, 0, id, 2);
        rack.setParameter(id, 2, 0.05f); // decay, s: silent within a second
    };
    voiceAt(10, 20, 0.5f);
    voiceAt(11, 21, 0.9f);
    strike(10, 1, 48000);
    for (float volts : { -1.3f, 0.2f, 0.9f })
    {
        setConstant(20, volts);
        rack.renderBlock(97);
        for (std::size_t port : { 0, 1, 2 })
            EXPECT_FALSE(std::signbit(value(10, port))) << port;
    }
    std::vector<float> moved, fresh;
    setConstant(1, 5.0f);
    for (std::size_t n = 0; n < 2400; ++n)
    {
        rack.renderBlock(1);
        setConstant(1, 0.0f);
        moved.push_back(value(10, 1));
        fresh.push_back(value(11, 1));
    }
    EXPECT_EQ(moved, fresh);
    EXPECT_GT(test::peak(fresh), 0.5f);
}

TEST_F(Percussion, KineticSkinStrikePositionSharesEnergyAndCouplingDrawsItTogether)
{
    voice(10, ModuleType::kineticSkin);
    rack.setParameter(10, 3, 0.0f); // strike at the centre of membrane A
    rack.setParameter(10, 4, 0.0f); // no coupling
    const std::vector<float> b = strike(10, 2, 4800);
    EXPECT_EQ(test::peak(b), 0.0f);

    rack.render(5 * 48000, 4096);
    rack.setParameter(10, 4, 1.0f);
    strike(10, 0, 1);
    const KineticSkinState& skin = engine.slot(engine.findModuleSlot(10)).state<KineticSkinState>();
    const float gap0 = skin.amplitudeA[0] - skin.amplitudeB[0];
    rack.render(static_cast<std::size_t>(rate / 90.0), 1);
    const float gap1 = skin.amplitudeA[0] - skin.amplitudeB[0];
    EXPECT_NEAR(gap1 / gap0, std::exp(-1.0f), 0.02f) << "coupling time constant about 11 ms";
}

TEST_F(Percussion, KineticSkinBendsDownToItsPitch)
{
    voice(10, ModuleType::kineticSkin);
    strike(10, 1, 1);
    const float tensionFactor = 0.75f + 0.5f * 0.45f;
    EXPECT_NEAR(engine.moduleDisplayValue(10), 72.0 * std::pow(2.0, 1.5) * tensionFactor, 0.5)
        << "bend 18 semitones at the strike";
    rack.render(static_cast<std::size_t>(0.3 * rate), 64);
    EXPECT_NEAR(engine.moduleDisplayValue(10), 72.0 * tensionFactor, 0.1);
    rack.setParameter(10, 6, 0.0f);
    const std::vector<float> a = strike(10, 1, static_cast<std::size_t>(0.5 * rate));
    EXPECT_NEAR(test::zeroCrossingFrequency(a, rate), 72.0 * tensionFactor, 0.5);
}

TEST_F(Percussion, KineticSkinEndsWithAPulseAndAZeroAccentStrikesNothing)
{
    voice(10, ModuleType::kineticSkin);
    rack.setParameter(10, 5, 0.03f);
    const std::vector<float> end = strike(10, 4, static_cast<std::size_t>(1.0 * rate));
    const auto first = std::find(end.begin(), end.end(), 10.0f);
    ASSERT_NE(first, end.end());
    EXPECT_EQ(std::count(end.begin(), end.end(), 10.0f), 48);
    EXPECT_EQ(value(10, 0), 0.0f);

    constant(2, 0.0f);
    patch(2, 0, 10, 1);
    rack.renderBlock(1);
    const std::vector<float> silent = strike(10, 0, 4800);
    EXPECT_EQ(test::peak(silent), 0.0f);
    rack.render(4800, 64);
    EXPECT_EQ(value(10, 4), 0.0f);
}

TEST_F(Percussion, KineticSkinIgnoresATriggerDuringChoke)
{
    voice(10, ModuleType::kineticSkin);
    constant(2, 5.0f);
    patch(2, 0, 10, 8);
    rack.render(2, 1); // the choke source sits after the voice: it hears it one sample later
    EXPECT_EQ(test::peak(strike(10, 0, 2400)), 0.0f) << "a choked trigger strikes nothing";
    setConstant(2, 0.0f);
    rack.render(2, 1);
    EXPECT_GT(test::peak(strike(10, 0, 2400)), 0.1f) << "released, the trigger strikes";
}

// A silent skin skips its membranes; struck again after its end it rings as at its first strike.
TEST_F(Percussion, KineticSkinStruckAgainAfterItsEndRingsAsAtItsFirstStrike)
{
    voice(10, ModuleType::kineticSkin);
    rack.setParameter(10, 5, 0.03f);
    const std::vector<float> first = strike(10, 1, static_cast<std::size_t>(1.0 * rate));
    EXPECT_EQ(value(10, 1), 0.0f);
    const std::vector<float> again = strike(10, 1, static_cast<std::size_t>(1.0 * rate));
    EXPECT_EQ(again, first);
    EXPECT_GT(test::peak(again), 0.5f);
}

TEST_F(Percussion, AlloySwarmChokeDampsTheVoiceToItsEndAndBlocksStrikes)
{
    voice(10, ModuleType::alloySwarm);
    constant(2, 0.0f);
    patch(2, 0, 10, 5);
    const std::vector<float> ring = strike(10, 1, 2400);
    const float before = test::peak(window(ring, 0.04, 0.01));
    EXPECT_GT(before, 0.1f);
    setConstant(2, 5.0f);
    std::vector<float> damped;
    std::vector<float> end;
    for (int n = 0; n < 4800; ++n)
    {
        rack.renderBlock(1);
        damped.push_back(value(10, 1));
        end.push_back(value(10, 3));
    }
    EXPECT_LT(test::peak(window(damped, 0.012, 0.004)), before * std::exp(-3.0f)) << "3 ms time constant";
    EXPECT_EQ(std::count(end.begin(), end.end(), 10.0f), 48) << "the voice ends with its pulse";
    EXPECT_EQ(test::peak(strike(10, 0, 2400)), 0.0f) << "a choked trigger is ignored";
}

TEST_F(Percussion, AlloySwarmShowsItsPitchWhileSilentAndDampingDarkensIt)
{
    voice(10, ModuleType::alloySwarm);
    constant(2, 1.0f);
    patch(2, 0, 10, 2);
    rack.render(2, 1);
    EXPECT_FLOAT_EQ(engine.moduleDisplayValue(10), 840.0f);

    auto roughness = [&](float damping) {
        rack.setParameter(10, 5, damping);
        rack.render(static_cast<std::size_t>(2.0 * rate), 1024);
        const std::vector<float> metal = strike(10, 1, 4800);
        double diff = 0.0;
        for (std::size_t n = 1; n < metal.size(); ++n)
            diff += std::pow(static_cast<double>(metal[n] - metal[n - 1]), 2.0);
        return std::sqrt(diff / static_cast<double>(metal.size())) / test::rms(metal);
    };
    EXPECT_LT(roughness(1.0f), 0.7 * roughness(0.0f));
}

TEST_F(Percussion, AlloySwarmMetalDecaysInItsTime)
{
    voice(10, ModuleType::alloySwarm);
    rack.setParameter(10, 4, 0.5f);
    rack.setParameter(10, 3, 0.0f); // no strike pitch rise
    const std::vector<float> metal = strike(10, 1, static_cast<std::size_t>(1.0 * rate));
    const double first = test::rms(window(metal, 0.1, 0.05));
    const double later = test::rms(window(metal, 0.6, 0.05));
    EXPECT_NEAR(later / first, std::exp(-1.0), 0.06);
}

// Renders a voice struck by a 4-channel MIDI gate; returns channel 0..3 of `port` for `samples`.
std::vector<std::vector<float>> polyHits(ModuleType type, std::uint32_t id, std::size_t port, std::size_t samples)
{
    RackHarness rack { rate };
    rack.add(1, ModuleType::midiCv);
    rack.setParameter(1, 0, 4.0f);
    rack.add(id, type);
    rack.connect(1, 1, 1, id, 0);
    for (std::uint8_t note : { 60, 64, 67, 71 })
        rack.noteOn(note, 1.0f);
    std::vector<std::vector<float>> channels(4);
    for (std::size_t n = 0; n < samples; ++n)
    {
        rack.renderBlock(1);
        for (std::size_t c = 0; c < 4; ++c)
            channels[c].push_back(rack.output(id, port).values[c]);
    }
    EXPECT_EQ(rack.output(id, port).channelCount, 4);
    return channels;
}

TEST(PercussionPolyphony, EachChannelIsAVoiceAndTheNoiseIsSeededByTheModuleId)
{
    for (ModuleType type : { ModuleType::impactVoice, ModuleType::kineticSkin, ModuleType::alloySwarm })
    {
        const auto first = polyHits(type, 10, 0, 2400);
        const auto again = polyHits(type, 10, 0, 2400);
        const auto other = polyHits(type, 11, 0, 2400);
        EXPECT_EQ(first, again) << moduleSpec(type).name << " replays the same hits";
        EXPECT_NE(first, other) << moduleSpec(type).name << " with another id draws other noise";
        for (std::size_t c = 0; c < 4; ++c)
        {
            EXPECT_GT(test::peak(first[c]), 0.05f) << moduleSpec(type).name << " channel " << c;
            EXPECT_TRUE(test::allFinite(first[c]));
        }
        EXPECT_NE(first[0], first[1]) << "each voice draws its own noise";
    }
}

TEST(PercussionPolyphony, ImpactVoiceSilentChannelsBesideASoundingOneGiveZeroVolts)
{
    RackHarness rack { rate };
    rack.add(2, ModuleType::midiCv);
    rack.setParameter(2, 0, 4.0f);
    rack.add(10, ModuleType::impactVoice);
    rack.setParameter(10, 2, 0.05f); // decay, s
    rack.connect(1, 2, 1, 10, 0);   // gates strike
    rack.connect(2, 2, 0, 10, 2);   // pitch
    for (std::uint8_t note : { 60, 64, 67, 71 })
        rack.noteOn(note, 1.0f);
    for (int b = 0; b < 100; ++b)
        rack.renderBlock(480); // all four struck and silent again
    rack.noteOff(60);
    rack.renderBlock(64);
    rack.noteOn(72, 1.0f);
    float loudest = 0.0f;
    for (int n = 0; n < 480; ++n)
    {
        rack.renderBlock(1);
        for (std::size_t port : { 0, 1, 2 })
            for (std::size_t c = 0; c < 4; ++c)
            {
                const float v = rack.output(10, port).values[c];
                loudest = std::max(loudest, std::fabs(v));
                EXPECT_FALSE(v == 0.0f && std::signbit(v)) << "port " << port << " channel " << c;
            }
    }
    EXPECT_GT(loudest, 0.05f);
}

// A silent IMPACT VOICE runs only its noise filters; one whose drive knob flips between 0 and -0 every
// sample (the same drive) works everything out again each sample. Both give the same bits through a
// strike, the silence after it while the tone CV moves, and a second strike.
TEST(PercussionVoices, ImpactVoiceInSilenceCarriesItsNoiseOnAsAVoiceWorkingEverythingOut)
{
    constexpr std::size_t channels = 5;
    std::array<RackHarness, 2> racks { RackHarness { rate }, RackHarness { rate } };
    for (RackHarness& rack : racks)
    {
        rack.add(10, ModuleType::impactVoice);
        rack.setParameter(10, 0, 1.0f);   // snare: body and coloured noise
        rack.setParameter(10, 2, 0.02f);  // decay, s
        rack.setParameter(10, 4, 0.8f);   // snap
        rack.setParameter(10, 6, 0.0f);   // drive
    }
    PortSignals in {};
    std::array<PortSignals, 2> out {};
    int mismatches = 0;
    float loudest = 0.0f;
    for (int n = 0; n < 36000; ++n)
    {
        in[0] = PolySignal { 1, 1, {} };
        in[0].values[0] = n == 0 || n == 30000 ? 5.0f : 0.0f;
        in[2] = PolySignal { channels, 1, {} };
        in[3] = PolySignal { channels, 1, {} };
        for (std::size_t c = 0; c < channels; ++c)
        {
            in[2].values[c] = 0.2f * static_cast<float>(c);
            in[3].values[c] = 5.0f * std::sin(0.0004f * static_cast<float>(n) * static_cast<float>(c + 1));
        }
        racks[1].setParameter(10, 6, n % 2 == 0 ? 0.0f : -0.0f);
        for (std::size_t r = 0; r < racks.size(); ++r)
        {
            RackEngine& engine = racks[r].engine();
            engine.processModule(engine.findModuleSlot(10), in, out[r]);
        }
        for (std::size_t port : { 0, 1, 2 })
            for (std::size_t c = 0; c < channels; ++c)
            {
                mismatches += std::bit_cast<std::uint32_t>(out[0][port].values[c]) != std::bit_cast<std::uint32_t>(out[1][port].values[c]);
                if (n >= 30000)
                    loudest = std::max(loudest, std::fabs(out[0][port].values[c]));
            }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(loudest, 0.05f);
}

// A silent IMPACT VOICE draws one word of the slot's random sequence per channel and sample, in
// channel order, and low-passes it in that channel's noise filter: at a partial group, one group and
// two groups of lanes, with a moving tone CV.
TEST(PercussionVoices, ImpactVoiceDrawsOneNoiseWordPerChannelInChannelOrder)
{
    for (std::size_t channels : { std::size_t { 1 }, std::size_t { 5 }, std::size_t { 8 }, std::size_t { 16 } })
    {
        RackHarness rack { rate };
        rack.add(10, ModuleType::impactVoice);
        RackEngine& engine = rack.engine();
        ModuleSlot& slot = engine.slot(engine.findModuleSlot(10));
        PortSignals in {};
        PortSignals out {};
        in[3] = PolySignal { static_cast<std::uint8_t>(channels), 1, {} };
        int mismatches = 0;
        for (int n = 0; n < 64; ++n)
        {
            for (std::size_t c = 0; c < channels; ++c)
                in[3].values[c] = 3.0f * std::sin(0.3f * static_cast<float>(n + 7 * static_cast<int>(c)));
            const ImpactVoiceState before = slot.state<ImpactVoiceState>();
            std::uint32_t random = slot.randomState;
            engine.processModule(engine.findModuleSlot(10), in, out);
            const ImpactVoiceState& after = slot.state<ImpactVoiceState>();
            for (std::size_t c = 0; c < channels; ++c)
            {
                const float r = static_cast<float>(nextRandom(random) & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
                const float low = before.noiseLow[c];
                const float want = low + (r - low) * after.noiseFilter.result[c];
                mismatches += std::bit_cast<std::uint32_t>(want) != std::bit_cast<std::uint32_t>(after.noiseLow[c]);
            }
            mismatches += random != slot.randomState;
        }
        EXPECT_EQ(mismatches, 0) << channels << " channels";
    }
}

// The voices keep worked-out decays and filters while their inputs stay: a struck voice's noise-free
// output must not depend on what sample rate or channel count the module ran at before.
struct StruckPort
{
    ModuleType type;
    std::size_t port; // an output without noise: IMPACT VOICE body, KINETIC SKIN skinA, ALLOY SWARM metal
};
constexpr StruckPort noiseFreePorts[] = { { ModuleType::impactVoice, 1 }, { ModuleType::kineticSkin, 1 },
                                          { ModuleType::alloySwarm, 1 } };

// Strikes voice 10 (trigger from constant 1) and records `samples` of channels 0..3 of `port`.
std::vector<std::vector<float>> strikeAndRecord(RackHarness& rack, std::size_t port, std::size_t samples)
{
    rack.setParameter(1, 1, 5.0f);
    std::vector<std::vector<float>> channels(4);
    for (std::size_t n = 0; n < samples; ++n)
    {
        rack.renderBlock(1);
        rack.setParameter(1, 1, 0.0f);
        for (std::size_t c = 0; c < 4; ++c)
            channels[c].push_back(rack.output(10, port).values[c]);
    }
    return channels;
}

void addStruckVoice(RackHarness& rack, ModuleType type)
{
    rack.add(1, ModuleType::attenuverter);
    rack.add(10, type);
    rack.connect(1, 1, 0, 10, 0);
    rack.renderBlock(1);
}

TEST(PercussionVoices, AStrikeAfterASampleRateChangeSoundsAsInAFreshRack)
{
    for (const StruckPort& v : noiseFreePorts)
    {
        RackHarness fresh { 96000.0 };
        addStruckVoice(fresh, v.type);
        const auto expected = strikeAndRecord(fresh, v.port, 9600);

        RackHarness moved { 44100.0 };
        addStruckVoice(moved, v.type);
        strikeAndRecord(moved, v.port, 9600);
        moved.engine().prepare(96000.0);
        moved.renderBlock(1);
        EXPECT_EQ(strikeAndRecord(moved, v.port, 9600)[0], expected[0]) << moduleSpec(v.type).name;
    }
}

TEST(PercussionVoices, AStrikeAfterMoreChannelsArriveSoundsAsInAFreshRack)
{
    // Four channels: pitch from a 4-voice MIDI POLY CV (the mono trigger strikes them all).
    const auto addFourChannels = [](RackHarness& rack) {
        rack.add(2, ModuleType::midiCv);
        rack.setParameter(2, 0, 4.0f);
        for (std::uint8_t note : { 60, 64, 67, 71 })
            rack.noteOn(note, 1.0f);
    };
    for (const StruckPort& v : noiseFreePorts)
    {
        RackHarness fresh { rate }; // four channels from its first sample
        fresh.add(1, ModuleType::attenuverter);
        addFourChannels(fresh);
        fresh.add(10, v.type);
        fresh.connect(1, 1, 0, 10, 0);
        fresh.connect(2, 2, 0, 10, 2);
        fresh.renderBlock(64);
        const auto expected = strikeAndRecord(fresh, v.port, 9600);

        RackHarness grown { rate };
        addStruckVoice(grown, v.type);
        strikeAndRecord(grown, v.port, 9600);
        addFourChannels(grown);
        grown.connect(2, 2, 0, 10, 2);
        grown.renderBlock(64);
        const auto played = strikeAndRecord(grown, v.port, 9600);
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(played[c], expected[c]) << moduleSpec(v.type).name << " channel " << c;
        EXPECT_GT(test::peak(expected[3]), 0.05f);
    }
}

// A channel that leaves (the channel count drops below it) holds its voice, however the lanes beside
// it run: back again it rings on from where it left, and the channels that stayed ring as if it had
// never left (noise-free body output, strikes on every channel at sample 0). Its count of samples
// since the strike (the clap's timing) stands still while it is away.
TEST(PercussionVoices, ImpactVoiceChannelThatLeavesHoldsItsVoiceUntilItReturns)
{
    constexpr std::size_t channels = 6;
    constexpr int leaves = 1000;
    constexpr int returns = 3000;
    std::array<RackHarness, 2> racks { RackHarness { rate }, RackHarness { rate } };
    for (RackHarness& rack : racks)
    {
        rack.add(10, ModuleType::impactVoice);
        rack.setParameter(10, 0, 4.0f);  // tom: body from both phases
        rack.setParameter(10, 2, 0.4f);  // decay, s
    }
    std::array<std::vector<std::array<float, channels>>, 2> body;
    PortSignals in {};
    PortSignals out {};
    for (int n = 0; n < 5000; ++n)
        for (std::size_t r = 0; r < racks.size(); ++r)
        {
            const bool gap = r == 1 && n >= leaves && n < returns;
            in[0] = PolySignal { 1, 1, {} };
            in[0].values[0] = n == 0 ? 5.0f : 0.0f;
            in[2] = PolySignal { static_cast<std::uint8_t>(gap ? channels - 1 : channels), 1, {} };
            for (std::size_t c = 0; c < channels; ++c)
                in[2].values[c] = gap && c == channels - 1 ? 0.0f : 0.3f * static_cast<float>(c);
            RackEngine& engine = racks[r].engine();
            engine.processModule(engine.findModuleSlot(10), in, out);
            auto& row = body[r].emplace_back();
            for (std::size_t c = 0; c < channels; ++c)
                row[c] = out[1].values[c];
        }
    const std::size_t last = channels - 1;
    for (int n = 0; n < 1000; ++n)
    {
        ASSERT_EQ(body[1][static_cast<std::size_t>(returns + n)][last], body[0][static_cast<std::size_t>(leaves + n)][last]) << n;
        for (std::size_t c = 0; c < last; ++c)
            ASSERT_EQ(body[1][static_cast<std::size_t>(leaves + n)][c], body[0][static_cast<std::size_t>(leaves + n)][c]) << n;
    }
    EXPECT_GT(std::fabs(body[1][returns][last]) + std::fabs(body[1][returns + 20][last]), 0.0f);
    const auto samples = [&](std::size_t r, std::size_t c) {
        RackEngine& engine = racks[r].engine();
        return engine.slot(engine.findModuleSlot(10)).state<ImpactVoiceState>().samples[c];
    };
    for (std::size_t c = 0; c < channels; ++c)
        EXPECT_EQ(samples(1, c) + (c == last ? returns - leaves : 0), samples(0, c)) << "channel " << c;
}

// The count of samples since the strike (the clap's timing) stops at its limit rather than wrapping,
// in every channel of a group of lanes and of a part group.
TEST(PercussionVoices, ImpactVoiceSampleCountStopsAtItsLimit)
{
    constexpr std::size_t channels = 9;
    RackHarness rack { rate };
    rack.add(10, ModuleType::impactVoice);
    rack.setParameter(10, 0, 2.0f); // clap
    RackEngine& engine = rack.engine();
    ImpactVoiceState& state = engine.slot(engine.findModuleSlot(10)).state<ImpactVoiceState>();
    PortSignals in {};
    PortSignals out {};
    in[0] = PolySignal { channels, 1, {} };
    for (int n = 0; n < 4; ++n)
    {
        in[0].values.fill(n == 0 ? 5.0f : 0.0f);
        engine.processModule(engine.findModuleSlot(10), in, out);
        if (n == 0)
            std::fill_n(state.samples.begin(), channels, percussion::counterLimit - 1);
    }
    for (std::size_t c = 0; c < polyChannelCount; ++c)
        EXPECT_EQ(state.samples[c], c < channels ? percussion::counterLimit : 0u) << "channel " << c;
}

// Seven channels (a whole group of lanes and part of one) of a voice (id 10, knobs already set) struck
// at their own times with their own pitches, some moving, the last at 9 V; channel 3's second strike
// comes with a choke on input `choke`. Strikes every channel, or only channel `alone` (alone < 7).
// Returns the channels of one output; `check` looks at the voice after each sample.
constexpr std::size_t laneChannels = 7;
using LaneRows = std::vector<std::array<float, laneChannels>>;

template <typename Check>
LaneRows struckInLanes(RackHarness& rack, std::size_t port, std::size_t alone, std::size_t choke, Check&& check)
{
    const auto struck = [](std::size_t c, int n) { return n == 1 + 150 * static_cast<int>(c) || n == 12000 + 777 * static_cast<int>(c); };
    RackEngine& engine = rack.engine();
    PortSignals in {};
    PortSignals out {};
    LaneRows rows;
    for (int n = 0; n < 24000; ++n)
    {
        in[0] = PolySignal { laneChannels, 1, {} };
        in[2] = PolySignal { laneChannels, 1, {} };
        in[choke] = PolySignal { laneChannels, 1, {} };
        for (std::size_t c = 0; c < laneChannels; ++c)
        {
            const bool strikes = (alone >= laneChannels || alone == c) && struck(c, n);
            in[0].values[c] = strikes ? 5.0f : 0.0f;
            in[choke].values[c] = strikes && c == 3 && n > 12000 ? 5.0f : 0.0f;
            in[2].values[c] = c == laneChannels - 1 ? 9.0f
                                                     : 0.5f * static_cast<float>(c) + (c % 2 == 0 ? std::sin(0.001f * static_cast<float>(n)) : 0.0f);
        }
        engine.processModule(engine.findModuleSlot(10), in, out);
        auto& row = rows.emplace_back();
        std::copy_n(out[port].values.begin(), laneChannels, row.begin());
        check();
    }
    return rows;
}

// Each channel of a voice in lanes sounds as it does when it alone is struck (the same bits); channel
// 3's second strike comes with its choke.
template <typename Make>
void expectChannelsSoundAsStruckAlone(Make&& make)
{
    const LaneRows all = make(laneChannels);
    for (std::size_t c = 0; c < laneChannels; ++c)
    {
        const LaneRows alone = make(c);
        float loudest = 0.0f;
        for (std::size_t i = 0; i < all.size(); ++i)
        {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(alone[i][c]), std::bit_cast<std::uint32_t>(all[i][c])) << "channel " << c << " sample " << i;
            loudest = std::max(loudest, std::fabs(all[i][c]));
        }
        EXPECT_GT(loudest, 0.5f) << c;
    }
}

// IMPACT VOICE with the widest sweep: the last channel's swept phase steps past a whole turn; the
// phases stay wrapped to 0..1 (noise-free body output).
TEST(PercussionVoices, ImpactVoiceChannelsInLanesSoundAsEachStruckAlone)
{
    expectChannelsSoundAsStruckAlone([](std::size_t alone) {
        RackHarness rack { rate };
        rack.add(10, ModuleType::impactVoice);
        rack.setParameter(10, 1, 12.0f); // tune, st
        rack.setParameter(10, 4, 1.0f);  // snap: the widest sweep
        const ImpactVoiceState& state = rack.engine().slot(rack.engine().findModuleSlot(10)).state<ImpactVoiceState>();
        return struckInLanes(rack, 1, alone, 5, [&] {
            for (std::size_t c = 0; c < laneChannels; ++c)
                ASSERT_TRUE(state.bodyPhase[c] >= 0.0 && state.bodyPhase[c] < 1.0) << c;
        });
    });
}

// KINETIC SKIN: membrane A's output has no noise in it.
TEST(PercussionVoices, KineticSkinChannelsInLanesSoundAsEachStruckAlone)
{
    expectChannelsSoundAsStruckAlone([](std::size_t alone) {
        RackHarness rack { rate };
        rack.add(10, ModuleType::kineticSkin);
        return struckInLanes(rack, 1, alone, 8, [] {});
    });
}

// A KINETIC SKIN voice that has ended holds its exciter filter and membranes while the voices beside
// it in its lanes ring on: struck again, it carries the filter on from its last sound.
TEST(PercussionVoices, KineticSkinEndedVoiceHoldsItsStateWhileItsNeighboursRing)
{
    RackHarness rack { rate };
    rack.add(10, ModuleType::kineticSkin);
    RackEngine& engine = rack.engine();
    const KineticSkinState& state = engine.slot(engine.findModuleSlot(10)).state<KineticSkinState>();
    PortSignals in {}, out {};
    in[7] = PolySignal { 4, 1, { 3.0f, -10.0f, 3.0f, 3.0f } }; // decay CV: channel 1 dies out first
    const auto step = [&](float trigger) {
        in[0] = PolySignal {};
        in[0].channelCount = 4;
        in[0].connected = 1;
        in[0].values.fill(trigger);
        engine.processModule(engine.findModuleSlot(10), in, out);
    };
    step(5.0f);
    int n = 0;
    for (; n < 48000 && state.active[1] == 1; ++n)
        step(0.0f);
    ASSERT_EQ(state.active[1], 0);
    const std::array<float, 4> held { state.exciterLow[1], state.amplitudeA[1], state.amplitudeB[1], state.exciter[1] };
    EXPECT_NE(held[0], 0.0f);
    for (int k = 0; k < 2000; ++k)
        step(0.0f);
    EXPECT_EQ(state.active[0], 1);
    EXPECT_EQ((std::array<float, 4> { state.exciterLow[1], state.amplitudeA[1], state.amplitudeB[1], state.exciter[1] }), held);
}

// KINETIC SKIN's end pulses of channels that leave just as their voices end (the channel count drops
// for longer than a pulse) run on when they return: every channel fires its full pulse.
TEST(PercussionVoices, KineticSkinEndPulseOfAChannelThatLeavesRunsOnWhenItReturns)
{
    RackHarness rack { rate };
    rack.add(10, ModuleType::kineticSkin);
    rack.setParameter(10, 5, 0.03f); // decay, s
    RackEngine& engine = rack.engine();
    PortSignals in {}, out {};
    std::array<int, 4> high {};
    int leftAt = -1;
    for (int n = 0; n < 48000; ++n)
    {
        const bool away = leftAt >= 0 && n > leftAt && n <= leftAt + 100;
        in[0] = PolySignal { static_cast<std::uint8_t>(away ? 2 : 4), 1, {} };
        in[0].values.fill(n == 0 ? 5.0f : 0.0f);
        engine.processModule(engine.findModuleSlot(10), in, out);
        for (std::size_t c = 0; c < (away ? 2u : 4u); ++c)
            high[c] += out[4].values[c] == 10.0f;
        if (leftAt < 0 && out[4].values[3] == 10.0f)
            leftAt = n;
    }
    ASSERT_GE(leftAt, 0);
    for (int count : high)
        EXPECT_EQ(count, 48);
}

} // namespace
// The drums' lean drive blend (on fast::leanTanh, whose own bound tests/dsp checks) stays within 5e-7
// of the exact blend for every drive.
TEST(PercussionVoices, LeanDriveBlendStaysWithinItsBound)
{
    double worstBlend = 0.0;
    for (float d : { 0.0f, 0.000001f, 0.01f, 0.15f, 0.5f, 1.0f })
    {
        const percussion::Drive drive(d);
        for (int i = -40000; i <= 40000; ++i)
        {
            const float x = static_cast<float>(i) * 1e-4f;
            const double k = 1.0 + 4.0 * d;
            const double exact = d > 0.000001f ? x + (std::tanh(k * x) / std::tanh(k) - x) * d : x;
            worstBlend = std::max(worstBlend, std::fabs(drive.lean(x) - exact));
        }
    }
    EXPECT_LT(worstBlend, 5e-7);
}

// Non-numbers on every input for a few samples of busy playing (a rig feeds them unfiltered) leave
// every output of every voice finite; before, a non-number pitch or tone left a voice's phase and
// noise filter non-numbers for good.
TEST(PercussionVoices, StayFiniteThroughNonFiniteInputs)
{
    for (ModuleType type : { ModuleType::impactVoice, ModuleType::kineticSkin, ModuleType::alloySwarm })
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            test::ModuleRig rig(type);
            bool finite = true;
            for (std::size_t n = 0; n < 3000; ++n)
            {
                for (const PortSpec& port : moduleSpec(type).ports)
                    if (port.direction == portDirectionInput)
                        rig.feed(port.index, n >= 500 && n < 504 ? bad : test::busySignal(port, n));
                rig.step();
                for (const PortSpec& port : moduleSpec(type).ports)
                    if (port.direction == portDirectionOutput)
                        finite = finite && std::isfinite(rig.value(port.index, 0));
            }
            EXPECT_TRUE(finite) << moduleSpec(type).name << " after " << bad;
        }
}

} // namespace kelto::morva
