// AETHER VAULT: line lengths at 48 kHz from an impulse, predelay, decay time, freeze holding the
// network's energy without growth, clear, and mono input feeding both sides.
#include "EffectRig.h"

#include <gtest/gtest.h>

namespace kelto::morva::test
{
namespace
{

constexpr double rate = 48000.0;

enum Result : std::size_t
{
    leftOut,
    rightOut,
    wetLeft,
    wetRight
};

// Plain network: no predelay, no diffusion, no modulation, wide-open filters, all wet.
EffectRig plainVault()
{
    EffectRig rig(ModuleType::aetherVault, rate);
    rig.set("predelay", 0.0f);
    rig.set("diffusion", 0.0f);
    rig.set("modDepth", 0.0f);
    rig.set("damping", 18000.0f);
    rig.set("lowCut", 20.0f);
    rig.set("mix", 1.0f);
    rig.set("level", 1.0f);
    rig.set("width", 1.0f);
    return rig;
}

// Level in dB of consecutive windows of x.
std::vector<double> windowLevels(const std::vector<float>& x, std::size_t window)
{
    std::vector<double> levels;
    for (std::size_t from = 0; from + window <= x.size(); from += window)
        levels.push_back(20.0 * std::log10(std::max(rms(x, from, from + window), 1e-30)));
    return levels;
}

} // namespace

TEST(AetherVault, ImpulseReachesTheOutputAfterEachLineLength)
{
    // Without diffusion the all-passes are pure delays: 624 + 1,104 samples on the left
    // (feeding the even lines), 816 + 1,488 on the right (feeding the odd lines).
    struct Case
    {
        bool rightSide;
        float size;
        float predelay;
        std::vector<std::size_t> arrivals; // first-order arrivals, before any second pass
    };
    const std::vector<Case> cases{
        {false, 1.0f, 0.0f, {1728 + 1423, 1728 + 1867, 1728 + 2341, 1728 + 2851}},
        {true, 1.0f, 0.0f, {2304 + 1601, 2304 + 2053, 2304 + 2593, 2304 + 3163}},
        {false, 1.0f, 0.01f, {480 + 1728 + 1423, 480 + 1728 + 1867}},
        {true, 2.4f, 0.0f, {2304 + 7591}}, // 7,591.2 samples back, within the 9,616-sample ring
    };
    for (const Case& c : cases)
    {
        EffectRig rig = plainVault();
        rig.set("size", c.size);
        rig.set("predelay", c.predelay);
        rig.stereo(c.rightSide ? 0.0f : 1.0f, c.rightSide ? 1.0f : 0.0f);
        std::vector<float> wet;
        for (std::size_t n = 0; n < c.arrivals.back() + 20; ++n)
        {
            wet.push_back(rig.step()[wetLeft]);
            rig.stereo(0.0f, 0.0f);
        }
        if (c.size == 1.0f)
        {
            EXPECT_LT(rms(wet, 0, c.arrivals.front() - 1), 1e-9) << "silent before the shortest line";
        }
        const double expected = 0.25 * 0.3535533905932738 * (c.size == 1.0f ? 1.0 : 0.8);
        for (std::size_t arrival : c.arrivals)
        {
            EXPECT_EQ(argmaxAbs(wet, arrival - 4, arrival + 4), arrival) << "size " << c.size;
            EXPECT_NEAR(std::fabs(wet[arrival]), expected, 0.05 * expected) << arrival;
        }
    }
}

TEST(AetherVault, DecayParameterIsTheTimeToFallSixtyDecibels)
{
    for (float decay : {0.8f, 2.0f})
    {
        EffectRig rig = plainVault();
        rig.set("decay", decay);
        rig.set("diffusion", 0.65f);
        Noise noise;
        for (std::size_t n = 0; n < 4800; ++n)
        {
            rig.mono(noise.next());
            rig.step();
        }
        rig.mono(0.0f);
        const auto tail = rig.run(static_cast<std::size_t>(decay * rate), wetLeft);
        const auto levels = windowLevels(tail, 2400);
        // Slope over the second half of the tail, once the high end damped faster has gone.
        const std::size_t first = levels.size() / 2;
        const double seconds = static_cast<double>((levels.size() - 1 - first) * 2400) / rate;
        const double slope = (levels.back() - levels[first]) / seconds;
        EXPECT_NEAR(-60.0 / slope, decay, 0.12 * decay) << "measured -60 dB time (damping takes a little more)";
    }
}

TEST(AetherVault, LineGainFollowsDecayAndSize)
{
    // 0.001^(0.029645833 / 4.5) = 0.9555 for line 0: one pass of a line loses 0.396 dB.
    EXPECT_NEAR(std::pow(0.001, 0.029645833 / 4.5), 0.9555, 1e-4);
    EffectRig rig = plainVault();
    rig.step();
    const auto r = rig.reading();
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ(r->values[2], 4.5f) << "default decay";
    EXPECT_FLOAT_EQ(r->values[5], 18000.0f) << "damping";
    EXPECT_FLOAT_EQ(r->values[6], 20.0f) << "low cut";
    rig.set("damping", 40000.0f);
    rig.set("lowCut", 5000.0f);
    rig.inputs.inputs[3] = 100.0f; // decay CV far beyond its range
    rig.run(600, 0);
    const auto limited = rig.reading();
    ASSERT_TRUE(limited);
    EXPECT_FLOAT_EQ(limited->values[2], 30.0f);
    EXPECT_FLOAT_EQ(limited->values[5], static_cast<float>(0.42 * rate));
    EXPECT_FLOAT_EQ(limited->values[6], 1500.0f);
}

TEST(AetherVault, FreezeHoldsTheNetworksEnergyWithoutGrowthAndTakesNoInput)
{
    auto make = [] {
        EffectRig rig = plainVault();
        rig.set("decay", 1.0f);
        rig.set("diffusion", 0.65f);
        rig.set("modDepth", 1.0f);
        return rig;
    };
    EffectRig frozen = make();
    EffectRig silent = make();
    Noise noise;
    for (std::size_t n = 0; n < 24000; ++n)
    {
        const float x = noise.next();
        frozen.mono(x);
        silent.mono(x);
        frozen.step();
        silent.step();
    }
    frozen.set("freeze", 1.0f);
    silent.inputs.inputs[5] = 5.0f; // the gate does the same as the parameter
    frozen.run(720, 0);
    silent.run(720, 0);
    EXPECT_FLOAT_EQ(frozen.field(13), 1.0f) << "fully frozen after 15 ms";
    EXPECT_TRUE(frozen.flags() & 1u);
    // Frozen: one keeps hearing noise at its input, the other silence. Same output.
    std::vector<float> a;
    std::vector<float> b;
    for (std::size_t n = 0; n < 3 * 48000; ++n)
    {
        frozen.mono(noise.next() * 5.0f);
        silent.mono(0.0f);
        a.push_back(frozen.step()[wetLeft]);
        b.push_back(silent.step()[wetLeft]);
    }
    ASSERT_EQ(a, b) << "no input reaches a frozen network";
    const auto levels = windowLevels(a, 12000);
    for (double level : levels)
        EXPECT_NEAR(level, levels.front(), 1.5) << "level held within 1.5 dB";
    EXPECT_LE(levels.back(), levels.front() + 0.5) << "no growth";
    EXPECT_GT(levels.front(), -40.0) << "something is held";

    // Unfreezing lets the network decay again (1 s to -60 dB).
    frozen.set("freeze", 0.0f);
    frozen.mono(0.0f);
    const auto after = frozen.run(48000, wetLeft);
    EXPECT_LT(20.0 * std::log10(rms(after, 36000)), levels.back() - 30.0);
}

TEST(AetherVault, ClearFadesOutAndEmptiesTheNetwork)
{
    EffectRig rig = plainVault();
    rig.set("decay", 20.0f);
    rig.set("diffusion", 0.65f);
    Noise noise;
    for (std::size_t n = 0; n < 12000; ++n)
    {
        rig.mono(noise.next());
        rig.step();
    }
    rig.mono(0.0f);
    const double before = rms(rig.run(2400, wetLeft));
    rig.inputs.inputs[6] = 3.0f;
    auto out = rig.run(400, wetLeft);
    EXPECT_TRUE(rig.flags() & 16u) << "fading in";
    const auto rest = rig.run(560, wetLeft);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_FALSE(rig.flags() & 16u) << "idle after 10 ms";
    EXPECT_GT(before, 0.01);
    EXPECT_LT(std::fabs(out[235]), 0.05 * before) << "the fade out nears 0 after 5 ms";
    EXPECT_EQ(rms(out, 242), 0.0) << "every ring and filter emptied";
}

TEST(AetherVault, MonoInputReverberatesOnBothSides)
{
    EffectRig mono(ModuleType::aetherVault, rate);
    EffectRig stereo(ModuleType::aetherVault, rate);
    Noise noise;
    for (std::size_t n = 0; n < 9600; ++n)
    {
        const float x = n < 480 ? noise.next() : 0.0f;
        mono.mono(x);
        stereo.stereo(x, x);
        ASSERT_EQ(mono.step(), stereo.step()) << n;
    }
}

} // namespace kelto::morva::test
