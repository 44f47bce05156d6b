// CROSSROADS, STAGE MIX, STEREO LATHE, BLEND ARRAY, VECTOR PLANE and PATHFINDER.
#include "engine/RackEngine.h"
#include "support/ChannelsAlone.h"
#include "support/ModuleRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

class Mixers : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    RackEngine& engine = rack.engine();
    std::uint32_t nextCable = 1;

    // A POLARIZER with nothing patched outputs its offset.
    void constant(std::uint32_t id, float volts)
    {
        rack.add(id, ModuleType::attenuverter);
        rack.setParameter(id, 1, volts);
    }
    void setConstant(std::uint32_t id, float volts) { rack.setParameter(id, 1, volts); }
    // MIDI POLY CV holding notes: its pitch output carries (note - 60) / 12 on each channel.
    void polyPitch(std::uint32_t id, std::initializer_list<std::uint8_t> notes)
    {
        rack.add(id, ModuleType::midiCv);
        rack.setParameter(id, 0, static_cast<float>(notes.size()));
        for (std::uint8_t note : notes)
            engine.handleMidi(RackMidiEvent { 0, 0, note, 1.0f, 0 });
    }
    void patch(std::uint32_t from, std::uint8_t output, std::uint32_t to, std::uint8_t input)
    {
        rack.connect(nextCable++, from, output, to, input);
    }
    float value(std::uint32_t id, std::size_t port, std::size_t channel = 0) { return rack.output(id, port).values[channel]; }
    int channels(std::uint32_t id, std::size_t port) { return rack.output(id, port).channelCount; }
};

TEST_F(Mixers, CrossroadsPassesItsIdentityInvertsAndSpreadsMonoInputsOverPolyChannels)
{
    polyPitch(1, { 72, 84, 96 }); // 1, 2, 3 V
    constant(2, 0.5f);
    constant(3, -4.0f);
    rack.add(10, ModuleType::crossroadsMatrix);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    patch(3, 0, 10, 3);
    rack.render(1);
    EXPECT_EQ(channels(10, 0), 3);
    EXPECT_FLOAT_EQ(value(10, 0, 2), 3.0f);
    EXPECT_FLOAT_EQ(value(10, 1, 2), 0.5f);
    EXPECT_FLOAT_EQ(value(10, 3, 1), -4.0f);

    rack.setParameter(10, 0, -1.0f); // aTo1
    rack.setParameter(10, 1, 1.0f);  // bTo1
    rack.render(1);
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(value(10, 0, c), -static_cast<float>(c + 1) + 0.5f);
    rack.setParameter(10, 15, 1.0f);
    rack.setParameter(10, 12, 1.0f);
    constant(4, 19.0f);
    patch(4, 0, 10, 2);
    rack.setParameter(10, 14, 1.0f); // cTo4
    setConstant(3, 10.0f);
    rack.render(2);
    EXPECT_FLOAT_EQ(value(10, 3, 0), 20.0f) << "sums are limited to 20 V";
}

TEST_F(Mixers, StageMixPansWithEqualPowerMutesWithTheSendAndNormalsItsReturn)
{
    constant(1, 4.0f);
    constant(2, 2.0f);
    rack.add(10, ModuleType::stageMix);
    patch(1, 0, 10, 0);
    rack.setParameter(10, 0, 1.0f);  // levelA
    rack.setParameter(10, 2, 0.5f);  // sendA
    rack.setParameter(10, 17, 1.0f); // master
    rack.render(1);
    EXPECT_NEAR(value(10, 0), 4.0f * 0.70710678f, 1e-5f);
    EXPECT_NEAR(value(10, 1), 4.0f * 0.70710678f, 1e-5f);
    EXPECT_FLOAT_EQ(value(10, 2), 2.0f);

    rack.setParameter(10, 1, -1.0f);
    rack.render(1);
    EXPECT_NEAR(value(10, 0), 4.0f, 1e-5f);
    EXPECT_NEAR(value(10, 1), 0.0f, 1e-5f);

    rack.setParameter(10, 3, 0.5f); // mute
    rack.render(1);
    EXPECT_EQ(value(10, 0), 0.0f);
    EXPECT_EQ(value(10, 2), 0.0f) << "a muted strip sends nothing";

    rack.setParameter(10, 3, 0.0f);
    constant(3, 0.0f);
    patch(3, 0, 10, 4); // levelCvA patched at 0 V
    rack.render(2);
    EXPECT_EQ(value(10, 0), 0.0f);
    setConstant(3, 5.0f);
    rack.render(2);
    EXPECT_NEAR(value(10, 0), 2.0f, 1e-5f) << "5 V of level CV halves the strip";

    patch(2, 0, 10, 8); // returnLeft only
    rack.setParameter(10, 16, 1.0f);
    rack.setParameter(10, 1, 1.0f); // strip hard right
    rack.render(2);
    EXPECT_NEAR(value(10, 0), 2.0f, 1e-5f);
    EXPECT_NEAR(value(10, 1), 2.0f + 2.0f, 1e-5f);
    rack.setParameter(10, 17, 0.5f);
    rack.render(1);
    EXPECT_NEAR(value(10, 1), 2.0f, 1e-5f);
    EXPECT_NEAR(value(10, 2), 1.0f, 1e-5f) << "the master level does not touch the send";
}

// Strips with nothing patched (one with a level CV) add nothing beside poly strips; a strip's input
// patched later joins the mix at its CV's gain on every channel.
TEST_F(Mixers, StageMixStripsWithoutInputAddNothingUntilPatched)
{
    polyPitch(1, { 72, 84, 96 }); // 1, 2, 3 V
    constant(2, 6.0f);
    constant(3, -2.0f);
    rack.add(10, ModuleType::stageMix);
    patch(1, 0, 10, 2); // input C
    patch(3, 0, 10, 3); // input D
    patch(2, 0, 10, 4); // level CV A, its input unpatched
    rack.setParameter(10, 9, -1.0f); // C hard left
    rack.setParameter(10, 13, 1.0f); // D hard right
    rack.setParameter(10, 10, 0.5f); // send C
    rack.setParameter(10, 17, 1.0f);
    rack.render(4);
    for (std::size_t c = 0; c < 3; ++c)
    {
        const float pitch = static_cast<float>(c + 1);
        EXPECT_NEAR(value(10, 0, c), 0.8f * pitch, 1e-5f) << c;
        EXPECT_NEAR(value(10, 1, c), 0.8f * -2.0f, 1e-5f) << c;
        EXPECT_NEAR(value(10, 2, c), 0.4f * pitch, 1e-5f) << c;
    }
    patch(1, 0, 10, 0); // input A at 0.6 of its level, centred
    rack.render(2);
    for (std::size_t c = 0; c < 3; ++c)
    {
        const float pitch = static_cast<float>(c + 1);
        const float a = 0.6f * 0.8f * pitch * 0.70710678f;
        EXPECT_NEAR(value(10, 0, c), 0.8f * pitch + a, 1e-5f) << c;
        EXPECT_NEAR(value(10, 1, c), 0.8f * -2.0f + a, 1e-5f) << c;
    }
    EXPECT_EQ(channels(10, 0), 3);
    EXPECT_EQ(value(10, 0, 3), 0.0f);
}

// Inputs of mixed widths (STAGE MIX: a mono input, a three-channel one, mono and poly level CVs, a
// muted strip and a mono right return; CROSSROADS: a mono and a three-channel input): each channel
// gives the bits of its inputs alone, and the outputs stay 0 past the count as it falls from seven
// channels to three.
TEST(MixerLanes, EveryChannelGivesTheBitsOfItsInputsAlone)
{
    struct Case
    {
        ModuleType type;
        std::vector<std::pair<std::uint8_t, float>> parameters;
        bool mixedWidths;
    };
    const std::vector<std::pair<std::uint8_t, float>> stage { { 0, 0.9f }, { 1, -0.3f }, { 2, 0.5f }, { 4, 0.7f },
                                                              { 5, 0.6f }, { 8, 1.0f }, { 11, 1.0f }, { 12, 0.4f },
                                                              { 14, 0.8f }, { 16, 0.5f }, { 17, 0.8f } };
    const std::vector<std::pair<std::uint8_t, float>> crossroads { { 1, -0.7f }, { 2, 0.3f }, { 6, 1.0f }, { 7, -1.0f },
                                                                   { 8, 0.5f }, { 13, -0.2f }, { 15, 0.9f } };
    const Case cases[] = { { ModuleType::stageMix, stage, false }, { ModuleType::stageMix, stage, true },
                           { ModuleType::crossroadsMatrix, crossroads, false }, { ModuleType::crossroadsMatrix, crossroads, true } };
    for (const Case& k : cases)
    {
        const auto input = [](const PortSpec& port, std::size_t c, int n) {
            return 9.0f * std::sin(0.003f * static_cast<float>(n) * static_cast<float>(c + 2 * port.index + 1));
        };
        const auto count = [&k](const PortSpec& port, int n) -> std::size_t {
            if (k.mixedWidths && (port.index == 0 || port.index == 5 || port.index == 9))
                return 1;
            if (k.mixedWidths && (port.index == 1 || port.index == 4))
                return 3;
            return n < 1500 ? 7 : 3;
        };
        const test::AloneComparison r = test::compareChannelsAlone(k.type, k.parameters, 7, 3000, input, count);
        const std::string name = std::string(moduleSpec(k.type).id) + (k.mixedWidths ? ", mixed widths" : "");
        EXPECT_EQ(r.largest, 0.0) << name;
        EXPECT_GT(r.peak, 1.0) << name;
        EXPECT_EQ(r.spareNonZero, 0) << name;
    }
}

TEST_F(Mixers, StereoLatheNormalsRightToLeftWidensAndBalances)
{
    constant(1, 3.0f);
    constant(2, 1.0f);
    rack.add(10, ModuleType::stereoLathe);
    rack.setParameter(10, 2, 1.0f);
    patch(1, 0, 10, 0);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(10, 0), 3.0f);
    EXPECT_FLOAT_EQ(value(10, 1), 3.0f);
    EXPECT_FLOAT_EQ(value(10, 3), 0.0f);

    patch(2, 0, 10, 1);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(10, 2), 2.0f);
    EXPECT_FLOAT_EQ(value(10, 3), 1.0f);
    EXPECT_FLOAT_EQ(value(10, 0), 3.0f);
    rack.setParameter(10, 0, 2.0f);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(10, 0), 4.0f);
    EXPECT_FLOAT_EQ(value(10, 1), 0.0f);
    rack.setParameter(10, 0, 0.0f);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(10, 0), 2.0f) << "width 0 is mono";
    EXPECT_FLOAT_EQ(value(10, 1), 2.0f);
    rack.setParameter(10, 0, 1.0f);
    rack.setParameter(10, 1, 1.0f);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(10, 0), 0.0f);
    EXPECT_FLOAT_EQ(value(10, 1), 1.0f) << "balance right leaves the right side alone";
    rack.setParameter(10, 1, -0.75f);
    rack.setParameter(10, 2, 0.5f);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(10, 0), 1.5f);
    EXPECT_FLOAT_EQ(value(10, 1), 0.5f * 0.5f);
}

TEST_F(Mixers, BlendArrayMovesFromLinearToEqualPowerAndFadesTheComplement)
{
    constant(1, 8.0f);
    constant(2, 2.0f);
    rack.add(10, ModuleType::blendArray);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    rack.setParameter(10, 1, 0.5f);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(10, 0), 8.0f) << "lane A at 0 passes a to x";
    EXPECT_FLOAT_EQ(value(10, 1), 2.0f) << "and b to y";
    EXPECT_FLOAT_EQ(value(10, 2), 5.0f);
    EXPECT_FLOAT_EQ(value(10, 3), 5.0f);
    EXPECT_FLOAT_EQ(value(10, 6), 2.0f);
    EXPECT_FLOAT_EQ(value(10, 7), 8.0f);
    rack.setParameter(10, 4, 1.0f);
    rack.render(1);
    EXPECT_NEAR(value(10, 2), 10.0f * 0.70710678f, 1e-5f);
    constant(3, 5.0f);
    patch(3, 0, 10, 2); // position CV A: +0.5
    rack.setParameter(10, 4, 0.0f);
    rack.render(2);
    EXPECT_FLOAT_EQ(value(10, 0), 5.0f);
}

TEST_F(Mixers, VectorPlaneMixesCornersAndMirrorsThePoint)
{
    const float corners[] = { 8.0f, 4.0f, -2.0f, 6.0f };
    for (std::uint32_t k = 0; k < 4; ++k)
        constant(1 + k, corners[k]);
    rack.add(10, ModuleType::vectorPlane);
    for (std::uint8_t k = 0; k < 4; ++k)
        patch(1 + k, 0, 10, k);
    rack.setParameter(10, 5, 1.0f);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(10, 0), 4.0f) << "the centre averages the corners";
    EXPECT_FLOAT_EQ(value(10, 1), 4.0f);
    rack.setParameter(10, 0, -1.0f);
    rack.setParameter(10, 1, -1.0f);
    rack.setParameter(10, 5, 0.5f);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(10, 0), 4.0f) << "a at level 0.5";
    EXPECT_FLOAT_EQ(value(10, 1), 3.0f) << "d at level 0.5";

    rack.setParameter(10, 0, -0.5f); // u = 0.25
    rack.setParameter(10, 4, 1.0f);  // exponent 4
    rack.setParameter(10, 5, 1.0f);
    rack.render(1);
    const float u = std::pow(0.25f, 4.0f) / (std::pow(0.25f, 4.0f) + std::pow(0.75f, 4.0f));
    EXPECT_NEAR(u, 0.012f, 0.0005f);
    EXPECT_NEAR(value(10, 0), 8.0f * (1.0f - u) + 4.0f * u, 1e-4f);
}

TEST_F(Mixers, PolyPositionCvsGiveEachChannelItsOwnPoint)
{
    polyPitch(1, { 72, 84, 96 }); // 1, 2, 3 V
    constant(2, 10.0f);
    rack.add(10, ModuleType::blendArray);
    rack.add(11, ModuleType::vectorPlane);
    patch(2, 0, 10, 1); // b = 10 V, a unpatched
    patch(1, 0, 10, 3); // position CV B (position 0.33 + 0.1 per volt)
    patch(2, 0, 11, 1); // corner b = 10 V
    patch(1, 0, 11, 4); // x CV
    rack.setParameter(11, 0, -1.0f);
    rack.setParameter(11, 1, -1.0f);
    rack.setParameter(11, 5, 1.0f);
    rack.render(1);
    ASSERT_EQ(channels(10, 2), 3);
    ASSERT_EQ(channels(11, 0), 3);
    for (std::size_t c = 0; c < 3; ++c)
    {
        const float p = 0.33f + 0.1f * static_cast<float>(c + 1);
        EXPECT_NEAR(value(10, 2, c), 10.0f * p, 1e-5f) << "channel " << c;
        const float u = (-1.0f + 0.1f * static_cast<float>(c + 1) + 1.0f) * 0.5f;
        EXPECT_NEAR(value(11, 0, c), 10.0f * u, 1e-5f) << "channel " << c;
    }
}

// Poly coordinate CVs (points in lanes on the straight curve, one by one on a bent one) and mono ones
// (one point for all): each channel gives the bits of the plane run on its inputs alone, and the
// outputs stay 0 past the count as it falls from seven channels to three.
TEST(VectorPlaneLanes, EveryChannelGivesTheBitsOfItsInputsAlone)
{
    struct Case
    {
        const char* name;
        float curve;
        std::size_t cvChannels;
    };
    for (const Case& k : { Case { "poly straight", 0.0f, 7 }, Case { "poly bent", 0.6f, 7 }, Case { "mono straight", 0.0f, 1 },
                           Case { "mono bent", -0.4f, 1 } })
    {
        const auto input = [](const PortSpec& port, std::size_t c, int n) {
            return 9.0f * std::sin(0.003f * static_cast<float>(n) * static_cast<float>(c + 2 * port.index + 1));
        };
        const auto count = [&k](const PortSpec& port, int n) -> std::size_t {
            return port.index >= 4 ? k.cvChannels : (n < 1500 ? 7 : 3);
        };
        const test::AloneComparison r =
            test::compareChannelsAlone(ModuleType::vectorPlane, { { 2, 0.8f }, { 3, -0.6f }, { 4, k.curve } }, 7, 3000, input, count);
        EXPECT_EQ(r.largest, 0.0) << k.name;
        EXPECT_GT(r.peak, 1.0) << k.name;
        EXPECT_EQ(r.spareNonZero, 0) << k.name;
    }
}

// Poly position CVs stepping between held positions (the weights of a bent curve kept per channel)
// and a mono one: each channel gives the bits of its inputs alone on the straight and a bent curve,
// the inputs going from seven channels to three and back to six (or all on one channel; or every
// position CV mono with a and b on sixteen, nine and eight channels).
TEST(BlendArrayLanes, EveryChannelGivesTheBitsOfItsInputsAlone)
{
    struct Case
    {
        const char* name;
        float curve;
        bool monoCv;
        bool mixedWidths; // a on 3 channels, b mono, the CVs on 7, 3 and 6
        bool allMono = false;
        bool cvsMono = false;
    };
    for (const Case& k : { Case { "straight", 0.0f, false, false }, Case { "bent", 0.6f, false, false },
                           Case { "bent, mono CV", 0.6f, true, false }, Case { "straight, mixed widths", 0.0f, false, true },
                           Case { "bent, mixed widths", 0.6f, true, true }, Case { "one channel", 0.6f, false, false, true },
                           Case { "straight, mono CVs", 0.0f, false, false, false, true },
                           Case { "bent, mono CVs", 0.6f, false, false, false, true } })
    {
        const auto input = [](const PortSpec& port, std::size_t c, int n) {
            const float wave = std::sin(0.002f * static_cast<float>(n) * static_cast<float>(c + 2 * port.index + 1));
            return port.index >= 2 ? 3.0f * std::floor(4.0f * wave) : 9.0f * wave;
        };
        const auto count = [&k](const PortSpec& port, int n) -> std::size_t {
            if (k.allMono || (k.monoCv && port.index == 2) || (k.cvsMono && port.index >= 2))
                return 1;
            if (k.cvsMono)
                return n < 1000 ? 16 : (n < 2000 ? 9 : 8);
            if (k.mixedWidths && port.index < 2)
                return port.index == 0 ? 3 : 1;
            return n < 1000 ? 7 : (n < 2000 ? 3 : 6);
        };
        const test::AloneComparison r =
            test::compareChannelsAlone(ModuleType::blendArray, { { 1, 0.4f }, { 2, 0.9f }, { 4, k.curve } }, 16, 3000, input, count);
        EXPECT_EQ(r.largest, 0.0) << k.name;
        EXPECT_GT(r.peak, 1.0) << k.name;
        EXPECT_EQ(r.spareNonZero, 0) << k.name;
    }
}

// Weights kept for a position and curve give way when either turns.
TEST_F(Mixers, BlendArrayWeightsFollowTurnedPositionAndCurve)
{
    constant(1, 8.0f);
    constant(2, -3.0f);
    rack.add(10, ModuleType::blendArray);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    rack.setParameter(10, 4, 1.0f);
    rack.render(64);
    struct Turn
    {
        float position;
        float curve;
    };
    for (const Turn& t : { Turn { 0.33f, 0.3f }, Turn { 0.1f, 0.3f }, Turn { 0.1f, 0.8f }, Turn { 0.9f, 0.0f } })
    {
        rack.setParameter(10, 1, t.position);
        rack.setParameter(10, 4, t.curve);
        rack.render(1);
        const float quarter = t.position * 1.5707963f;
        const float wa = (1.0f - t.position) + (std::cos(quarter) - (1.0f - t.position)) * t.curve;
        const float wb = t.position + (std::sin(quarter) - t.position) * t.curve;
        EXPECT_NEAR(value(10, 2), 8.0f * wa - 3.0f * wb, 1e-5f) << t.position << " " << t.curve;
        EXPECT_NEAR(value(10, 3), -3.0f * wa + 8.0f * wb, 1e-5f) << t.position << " " << t.curve;
    }
}

// Unpatched a and b leave every output at 0 on the channel count of the position CVs; patching them
// later gives the weights of the positions and curve the crossfaders hold by then.
TEST_F(Mixers, BlendArrayWithoutInputsGivesZeroUntilAnInputIsPatched)
{
    polyPitch(1, { 72, 78, 84 }); // position CV A: +0.1, +0.15, +0.2
    rack.add(10, ModuleType::blendArray);
    patch(1, 0, 10, 2);
    rack.setParameter(10, 0, 0.2f);
    rack.setParameter(10, 4, 0.5f);
    rack.render(16);
    for (std::size_t port = 0; port < 8; ++port)
    {
        EXPECT_EQ(channels(10, port), 3) << port;
        for (std::size_t c = 0; c < 16; ++c)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(value(10, port, c)), 0u) << port << " " << c;
    }
    rack.setParameter(10, 0, 0.4f);
    constant(2, 8.0f);
    patch(2, 0, 10, 1); // b
    rack.render(2);
    for (std::size_t c = 0; c < 3; ++c)
    {
        const float p = 0.4f + 0.1f * (1.0f + 0.5f * static_cast<float>(c));
        const float wa = (1.0f - p) + (std::cos(p * 1.5707963f) - (1.0f - p)) * 0.5f;
        const float wb = p + (std::sin(p * 1.5707963f) - p) * 0.5f;
        EXPECT_NEAR(value(10, 0, c), 8.0f * wb, 1e-5f) << c;
        EXPECT_NEAR(value(10, 1, c), 8.0f * wa, 1e-5f) << c;
    }
    EXPECT_EQ(value(10, 0, 3), 0.0f);
}

class PathfinderRouting : public Mixers
{
protected:
    void SetUp() override
    {
        constant(1, 0.0f); // clock
        constant(2, 0.0f); // reset
        polyPitch(3, { 72, 84 });
        rack.add(10, ModuleType::pathfinder);
        patch(1, 0, 10, 5);
        patch(2, 0, 10, 6);
        patch(3, 0, 10, 0);
        rack.render(1);
    }
    int clockAndPosition()
    {
        setConstant(1, 5.0f);
        rack.render(1);
        setConstant(1, 0.0f);
        rack.render(1);
        return static_cast<int>(engine.moduleDisplayValue(10)) - 1;
    }
};

TEST_F(PathfinderRouting, WalksForwardBackwardAndPingPong)
{
    rack.setParameter(10, 1, 3.0f);
    std::vector<int> visited { static_cast<int>(engine.moduleDisplayValue(10)) - 1 };
    for (int i = 0; i < 3; ++i)
        visited.push_back(clockAndPosition());
    EXPECT_EQ(visited, (std::vector<int> { 0, 1, 2, 0 }));

    rack.setParameter(10, 2, 1.0f);
    EXPECT_EQ(clockAndPosition(), 2);

    rack.setParameter(10, 1, 4.0f);
    rack.setParameter(10, 2, 2.0f);
    setConstant(2, 5.0f);
    rack.render(1);
    setConstant(2, 0.0f);
    visited = { static_cast<int>(engine.moduleDisplayValue(10)) - 1 };
    for (int i = 0; i < 7; ++i)
        visited.push_back(clockAndPosition());
    EXPECT_EQ(visited, (std::vector<int> { 0, 1, 2, 3, 2, 1, 0, 1 }));

    rack.setParameter(10, 2, 3.0f);
    for (int i = 0; i < 20; ++i)
    {
        const int p = clockAndPosition();
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 3);
    }
}

TEST_F(PathfinderRouting, AddressOverridesTheClockAndResetOverridesBoth)
{
    constant(4, 5.0f);
    patch(4, 0, 10, 7);
    rack.render(2);
    EXPECT_EQ(engine.moduleDisplayValue(10), 3.0f) << "5 V of 4 positions selects C";
    EXPECT_EQ(clockAndPosition(), 2);
    EXPECT_FLOAT_EQ(value(10, 3, 1), 2.0f);
    EXPECT_EQ(channels(10, 1), 2);
    setConstant(1, 5.0f);
    setConstant(2, 5.0f);
    rack.render(1);
    EXPECT_EQ(engine.moduleDisplayValue(10), 1.0f);
}

TEST_F(PathfinderRouting, OneToFourLeavesTheOldOutputAtZeroWithTheInputWidthAndFourToOneSelects)
{
    EXPECT_FLOAT_EQ(value(10, 1, 0), 1.0f);
    EXPECT_EQ(clockAndPosition(), 1);
    EXPECT_EQ(value(10, 1, 0), 0.0f);
    EXPECT_EQ(value(10, 1, 1), 0.0f);
    EXPECT_EQ(channels(10, 1), 2);
    EXPECT_FLOAT_EQ(value(10, 2, 1), 2.0f);
    EXPECT_EQ(channels(10, 0), 1);

    rack.setParameter(10, 0, 1.0f);
    polyPitch(5, { 48 }); // the shared voice table now holds 72, 84, 48
    rack.setParameter(5, 0, 3.0f);
    patch(5, 0, 10, 2); // inputB
    rack.render(2);
    EXPECT_EQ(channels(10, 0), 3);
    EXPECT_FLOAT_EQ(value(10, 0, 2), -1.0f);
    EXPECT_EQ(channels(10, 2), 1);
    EXPECT_EQ(value(10, 2, 0), 0.0f);
}

// Both flows copy every channel of a 1-, 3-, 6- and 16-channel input and write nothing past its count,
// whatever the input holds there.
TEST(PathfinderChannels, CopiesEveryChannelOfTheRoutedInputAndNothingPastIt)
{
    test::SlotRig rig(ModuleType::pathfinder, 960, 48000.0);
    for (const float flow : { 0.0f, 1.0f })
        for (const std::size_t count : { 1u, 3u, 6u, 16u })
        {
            rig.set(0, flow);
            const std::size_t port = flow < 0.5f ? 0 : 1; // COMMON in, or input A at position 0
            const std::size_t target = flow < 0.5f ? 1 : 0;
            std::vector<float> values(count);
            for (std::size_t c = 0; c < count; ++c)
                values[c] = 0.5f * static_cast<float>(c + 1);
            rig.feed(port, 9.0f); // every channel 9 V, then the count's own values
            rig.feedChannels(port, values);
            rig.step();
            EXPECT_EQ(rig.channels(target), static_cast<int>(count)) << flow << " " << count;
            for (std::size_t c = 0; c < polyChannelCount; ++c)
                EXPECT_EQ(rig.value(target, c), c < count ? values[c] : 0.0f) << flow << " " << count << " " << c;
            rig.unplug(port);
        }
}

} // namespace
} // namespace kelto::morva
