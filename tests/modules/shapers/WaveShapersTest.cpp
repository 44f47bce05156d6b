// FOLD CHAMBER, HARMONIC PRESS, RASTER MILL and UNDERTONE ARRAY: the worked examples as test
// vectors (6 V folds to 4 V, the 3076 display value, the divider frequencies and duty), harmonic
// content measured on a sine, hold lengths and ticks, the Schmitt trigger's hysteresis and edge
// pulse, non-finite recovery and real-time safety.
#include "modules/oscillators/ModuleRig.h"
#include "modules/shapers/WaveShapers.h"
#include "support/ChannelsAlone.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;

enum FoldIn : std::size_t { foldSignal = 0, foldFoldCv, foldBiasCv, foldSymmetryCv };
enum FoldOut : std::size_t { foldMain = 0, foldResidue };
enum PressIn : std::size_t { pressSignal = 0, pressDriveCv, pressSymmetryCv };
enum PressOut : std::size_t { pressMain = 0, pressOdd, pressEven, pressResidue };
enum MillIn : std::size_t { millSignal = 0, millRateCv, millBitsCv, millReset };
enum MillOut : std::size_t { millMain = 0, millResidue, millTick };
enum UnderIn : std::size_t { underSignal = 0, underReset, underThresholdCv };
enum UnderOut : std::size_t { divide2 = 0, divide3, divide4, divide5, underMix, underEdge };

// FOLD CHAMBER set to pass its input through the fold alone.
ModuleRig plainFold()
{
    ModuleRig rig(ModuleType::foldChamber);
    const float settings[] = { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f }; // drive fold bias symmetry mix level
    for (std::uint8_t p = 0; p < 6; ++p)
        rig.set(p, settings[p]);
    return rig;
}

TEST(FoldChamber, ReflectsEverythingBeyondFiveVolts)
{
    struct Case { float in, foldCv, biasCv, symmetryCv, out; };
    const Case cases[] = {
        { 3.0f, 0.0f, 0.0f, 0.0f, 3.0f },   { -5.0f, 0.0f, 0.0f, 0.0f, -5.0f }, { 5.0f, 0.0f, 0.0f, 0.0f, 5.0f },
        { 6.0f, 0.0f, 0.0f, 0.0f, 4.0f },   { 16.0f, 0.0f, 0.0f, 0.0f, -4.0f }, { -6.0f, 0.0f, 0.0f, 0.0f, -4.0f },
        { 20.0f, 0.0f, 0.0f, 0.0f, 0.0f },  { -13.0f, 0.0f, 0.0f, 0.0f, 3.0f },
        { 1.0f, 10.0f, 0.0f, 0.0f, 2.0f },  // fold gain 8: 8 V folds to 2 V
        { 1.0f, 0.0f, 2.0f, 0.0f, 3.0f },   // bias adds volts unscaled
        { 2.0f, 0.0f, 0.0f, 10.0f, 2.9f },  // symmetry +1: positive side x 1.45
        { -2.0f, 0.0f, 0.0f, 10.0f, -1.1f }, // negative side x 0.55
    };
    for (const Case& c : cases)
    {
        ModuleRig rig = plainFold();
        rig.feed(foldSignal, c.in);
        rig.feed(foldFoldCv, c.foldCv);
        rig.feed(foldBiasCv, c.biasCv);
        rig.feed(foldSymmetryCv, c.symmetryCv);
        rig.step();
        EXPECT_NEAR(rig.value(foldMain), c.out, 1e-5f) << c.in;
        EXPECT_NEAR(rig.value(foldResidue), c.out - c.in, 1e-5f) << c.in;
    }
}

TEST(FoldChamber, MixAndLevelBlendDryAndFolded)
{
    ModuleRig rig = plainFold();
    rig.set(4, 0.25f);
    rig.set(5, 0.5f);
    rig.feed(foldSignal, 6.0f);
    rig.step();
    EXPECT_NEAR(rig.value(foldMain), 0.5f * (6.0f + 0.25f * (4.0f - 6.0f)), 1e-5f);
    EXPECT_NEAR(rig.value(foldResidue), 0.5f * (4.0f - 6.0f), 1e-5f);
    // Within +-5 V the residue is 0 and the main output the input.
    for (float v = -5.0f; v <= 5.0f; v += 0.37f)
    {
        ModuleRig same = plainFold();
        same.feed(foldSignal, v);
        same.step();
        EXPECT_EQ(same.value(foldResidue), 0.0f) << v;
    }
}

TEST(FoldChamber, ManyChannelsFoldToTheBitsOfOne)
{
    // Seven channels run in vector lanes (one spare); each must give what one channel alone gives,
    // across folds of many periods, exact multiples, negative sides and beyond 2^22 V.
    const std::vector<float> inputs { 6.0f, -13.0f, 25.0f, 1.0e3f, -7.3e4f, 3.0e7f, -1.7e9f, 5.0f, 45.0f, -35.0f, 1234.567f,
                                      -0.001f, 2.0e6f, 19.999f };
    for (std::size_t first = 0; first + 7 <= inputs.size(); first += 7)
    {
        const std::vector<float> group(inputs.begin() + static_cast<std::ptrdiff_t>(first),
                                       inputs.begin() + static_cast<std::ptrdiff_t>(first + 7));
        ModuleRig many = plainFold();
        many.set(1, 0.3f);
        many.feedChannels(foldSignal, group);
        many.step();
        for (std::size_t c = 0; c < group.size(); ++c)
        {
            ModuleRig one = plainFold();
            one.set(1, 0.3f);
            one.feed(foldSignal, group[c]);
            one.step();
            EXPECT_EQ(std::bit_cast<std::uint32_t>(many.value(foldMain, c)), std::bit_cast<std::uint32_t>(one.value(foldMain)))
                << group[c];
            EXPECT_EQ(std::bit_cast<std::uint32_t>(many.value(foldResidue, c)), std::bit_cast<std::uint32_t>(one.value(foldResidue)))
                << group[c];
        }
        EXPECT_EQ(many.value(foldMain, 7), 0.0f) << "the spare lane stays silent";
    }
}

TEST(FoldChamber, LanesFoldASweepToTheBitsOfOneChannel)
{
    // Both signs, magnitudes from 1e-6 to 2^23 V, and values a hair either side of each whole period
    // (where the lanes' quotient rounds across a whole): four lanes against one channel, sample by sample.
    std::vector<float> inputs;
    std::uint32_t seed = 12345u;
    for (int i = 0; i < 20000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float magnitude = std::exp2(-20.0f + 43.0f * static_cast<float>(seed >> 8) / 16777216.0f);
        const float whole = 20.0f * std::round(magnitude / 20.0f) - 5.0f;
        for (float u : { magnitude, -magnitude, std::nextafter(whole, 0.0f), std::nextafter(-whole, 0.0f) })
            inputs.push_back(u);
    }
    ModuleRig many = plainFold();
    ModuleRig one = plainFold();
    for (std::size_t first = 0; first < inputs.size(); first += 4)
    {
        const std::vector<float> group(inputs.begin() + static_cast<std::ptrdiff_t>(first),
                                       inputs.begin() + static_cast<std::ptrdiff_t>(first + 4));
        many.feedChannels(foldSignal, group);
        many.step();
        for (std::size_t c = 0; c < group.size(); ++c)
        {
            one.feed(foldSignal, group[c]);
            one.step();
            ASSERT_EQ(std::bit_cast<std::uint32_t>(many.value(foldMain, c)), std::bit_cast<std::uint32_t>(one.value(foldMain)))
                << group[c];
        }
    }
}

// A sine of `volts` at 480 Hz through a module, recorded from one output.
std::vector<float> sineThrough(ModuleRig& rig, std::size_t inPort, std::size_t outPort, float volts, std::size_t samples = 9600)
{
    std::vector<float> y;
    for (std::size_t n = 0; n < samples; ++n)
    {
        rig.feed(inPort, volts * std::sin(2.0f * std::numbers::pi_v<float> * 480.0f * float(n) / 48000.0f));
        rig.step();
        y.push_back(rig.value(outPort));
    }
    return y;
}

TEST(HarmonicPress, SymmetryDecidesTheEvenHarmonics)
{
    struct Case { float symmetry; std::size_t port; double minSecond, maxSecond, minThird; };
    const Case cases[] = {
        { 0.0f, pressEven, 0.0, 1e-9, 0.0 },   // no even part at all
        { 0.0f, pressMain, 0.0, 1e-4, 1e-3 },  // odd harmonics only
        { 0.6f, pressEven, 0.1, 1e9, 0.0 },
        { 0.6f, pressMain, 0.01, 1e9, 1e-3 },
    };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::harmonicPress);
        rig.set(0, 4.0f); // drive
        rig.set(1, c.symmetry);
        const auto y = sineThrough(rig, pressSignal, c.port, 5.0f);
        const double first = test::componentAt(y, 480.0, 48000.0);
        const double second = test::componentAt(y, 960.0, 48000.0);
        const double third = test::componentAt(y, 1440.0, 48000.0);
        if (c.port == pressEven && c.symmetry == 0.0f)
        {
            for (float v : y)
                ASSERT_EQ(v, 0.0f);
            continue;
        }
        EXPECT_GE(second / first, c.minSecond) << c.symmetry << " port " << c.port;
        EXPECT_LE(second / first, c.maxSecond) << c.symmetry << " port " << c.port;
        EXPECT_GE(third / first, c.minThird) << c.symmetry << " port " << c.port;
    }
}

TEST(HarmonicPress, ComponentsAndResidueAddUp)
{
    struct Case { float oddLevel, evenLevel, mix, level; };
    for (const Case& c : { Case { 0.0f, 0.0f, 0.4f, 0.8f }, Case { 1.0f, 0.35f, 1.0f, 0.8f }, Case { 0.5f, 1.0f, 0.7f, 1.0f } })
    {
        ModuleRig rig(ModuleType::harmonicPress);
        rig.set(1, 0.3f);
        rig.set(2, c.oddLevel);
        rig.set(3, c.evenLevel);
        rig.set(4, c.mix);
        rig.set(5, c.level);
        for (float x : { -12.0f, -3.0f, 0.0f, 0.5f, 4.0f, 19.0f })
        {
            rig.feed(pressSignal, x);
            rig.step();
            const float wet = rig.value(pressOdd) + rig.value(pressEven); // level x 5 x (odd + even)
            EXPECT_NEAR(rig.value(pressMain), c.level * (1.0f - c.mix) * x + c.mix * wet, 1e-4f) << x;
            EXPECT_NEAR(rig.value(pressResidue), rig.value(pressMain) - c.level * x, 1e-4f) << x;
            if (c.oddLevel == 0.0f && c.evenLevel == 0.0f)
            {
                EXPECT_NEAR(rig.value(pressMain), c.level * (1.0f - c.mix) * x, 1e-5f);
            }
        }
    }
}

TEST(HarmonicPress, KnobsMovedUnderHeldControlsAndChannelsThatJoinLaterSoundAsFreshOnes)
{
    // The press keeps no signal state: after the drive and symmetry knobs move under held CVs, and for
    // channels that join later, every channel must give what a fresh module set that way gives (one
    // channel alone takes libm's exp2 for the drive, lanes the fast one: a hair apart).
    const auto signal = [](std::size_t n) { return 4.0f * std::sin(0.037f * float(n)); };
    constexpr std::size_t moved = 100, joined = 200, samples = 300;
    std::vector<std::vector<float>> outputs;
    {
        ModuleRig rig(ModuleType::harmonicPress);
        rig.feed(pressDriveCv, 1.5f);
        rig.feed(pressSymmetryCv, -2.0f);
        for (std::size_t n = 0; n < samples; ++n)
        {
            if (n == moved)
            {
                rig.set(0, 3.0f);
                rig.set(1, 0.4f);
            }
            rig.feedChannels(pressSignal, std::vector<float>(n < joined ? 1 : 6, signal(n)));
            rig.step();
            for (std::size_t c = 0; c < 6 && n >= moved; ++c)
                for (std::size_t port = 0; port < 4; ++port)
                    outputs.push_back({ float(n), float(c), float(port), rig.value(port, c) });
        }
    }
    ModuleRig fresh(ModuleType::harmonicPress);
    fresh.set(0, 3.0f);
    fresh.set(1, 0.4f);
    fresh.feed(pressDriveCv, 1.5f);
    fresh.feed(pressSymmetryCv, -2.0f);
    std::size_t i = 0;
    for (std::size_t n = 0; n < samples; ++n)
    {
        fresh.feed(pressSignal, signal(n));
        fresh.step();
        for (std::size_t c = 0; c < 6 && n >= moved; ++c)
            for (std::size_t port = 0; port < 4; ++port, ++i)
            {
                if (n < joined && c != 0)
                    continue;
                ASSERT_NEAR(outputs[i][3], fresh.value(port), 1e-5f) << "output " << port << " channel " << c << " at " << n;
            }
    }
}

TEST(HarmonicPress, HeldSignalsFollowEveryKnobCvAndChannelChangeAsAFreshModule)
{
    // Signals that hold for stretches of 9 samples (a different stretch per channel) while, between
    // their steps, each knob moves, a symmetry and a drive CV move, and channels 2..4 pause and come
    // back to the values they held: every sample gives the bits of a fresh module fed that sample.
    struct Change { std::size_t at; std::uint8_t parameter; float value; };
    const Change changes[] = { { 40, 0, 2.5f }, { 58, 1, -0.3f }, { 76, 2, 0.6f }, { 94, 3, 0.9f }, { 112, 4, 0.5f }, { 130, 5, 0.4f } };
    const auto signal = [](std::size_t n, std::size_t c) { return 3.0f * std::sin(0.7f * static_cast<float>((n + 4 * c) / 9)); };
    const auto cv = [](std::size_t n, std::size_t at) { return n < at ? 1.0f : -3.0f; };
    const auto channelsAt = [](std::size_t n) { return n >= 150 && n < 170 ? std::size_t { 2 } : std::size_t { 5 }; };
    ModuleRig held(ModuleType::harmonicPress);
    std::vector<float> knobs { 1.0f, 0.0f, 1.0f, 0.35f, 1.0f, 0.8f };
    for (std::size_t n = 0; n < 200; ++n)
    {
        for (const Change& change : changes)
            if (change.at == n)
            {
                held.set(change.parameter, change.value);
                knobs[change.parameter] = change.value;
            }
        const std::size_t channels = channelsAt(n);
        std::vector<float> in(channels);
        for (std::size_t c = 0; c < channels; ++c)
            in[c] = signal(n, c);
        const auto feed = [&](ModuleRig& rig) {
            rig.feedChannels(pressSignal, in);
            rig.feed(pressSymmetryCv, cv(n, 23));
            rig.feed(pressDriveCv, cv(n, 185));
            rig.step();
        };
        feed(held);
        ModuleRig fresh(ModuleType::harmonicPress);
        for (std::size_t k = 0; k < knobs.size(); ++k)
            fresh.set(static_cast<std::uint8_t>(k), knobs[k]);
        feed(fresh);
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t port = 0; port < 4; ++port)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(held.value(port, c)), std::bit_cast<std::uint32_t>(fresh.value(port, c)))
                    << "output " << port << " channel " << c << " at " << n;
    }
}

TEST(RasterMill, BitDepthSetsTheQuantiserStep)
{
    // bits 2: one of -10, -5, 0, +5 V.
    ModuleRig two(ModuleType::rasterMill);
    two.set(0, 2.0f);
    two.set(1, 1.0f);
    two.set(5, 1.0f);
    std::set<float> levels;
    for (float x = -12.0f; x <= 12.0f; x += 0.05f)
    {
        two.feed(millSignal, x);
        two.step();
        levels.insert(two.value(millMain));
    }
    EXPECT_EQ(levels, (std::set<float> { -10.0f, -5.0f, 0.0f, 5.0f }));
    // bits 16: steps of 10 / 32768 V, and the largest value one step below +10 V.
    ModuleRig fine(ModuleType::rasterMill);
    fine.set(0, 16.0f);
    fine.set(1, 1.0f);
    fine.set(5, 1.0f);
    for (float x : { 0.001f, 1.23456f, -7.77777f, 10.0f })
    {
        fine.feed(millSignal, x);
        fine.step();
        const double steps = fine.value(millMain) / (10.0 / 32768.0);
        EXPECT_NEAR(steps, std::round(steps), 1e-3) << x;
        EXPECT_NEAR(fine.value(millMain), std::min(x, 10.0f - 10.0f / 32768.0f), 0.5f * 10.0f / 32768.0f + 1e-6f) << x;
    }
}

TEST(RasterMill, HoldLengthTicksAndDisplayValue)
{
    struct Case { float bits, division, bitsCv, rateCv; int hold; int bitsUsed; };
    const Case cases[] = {
        { 12.0f, 4.0f, 0.0f, 0.0f, 4, 12 },   // 4 + 256 x 12 = 3076
        { 12.0f, 4.0f, 0.0f, 4.0f, 2, 12 },   // +4 V halves the hold
        { 12.0f, 64.0f, 0.0f, -8.0f, 128, 12 }, // limited to 128 samples
        { 8.0f, 1.0f, 5.0f, 0.0f, 1, 12 },    // 8 + 0.7 x 5 = 11.5 rounds to 12
        { 2.0f, 3.0f, -10.0f, 0.0f, 3, 2 },
    };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::rasterMill);
        rig.set(0, c.bits);
        rig.set(1, c.division);
        rig.feed(millBitsCv, c.bitsCv);
        rig.feed(millRateCv, c.rateCv);
        std::vector<int> ticks;
        for (int n = 0; n < 600; ++n)
        {
            rig.feed(millSignal, 5.0f * std::sin(0.01f * float(n)));
            rig.step();
            if (rig.value(millTick) == 10.0f)
                ticks.push_back(n);
            else
                ASSERT_EQ(rig.value(millTick), 0.0f);
        }
        ASSERT_GE(ticks.size(), 2u);
        for (std::size_t i = 0; i < ticks.size(); ++i)
            ASSERT_EQ(ticks[i], static_cast<int>(i) * c.hold) << "hold " << c.hold;
        EXPECT_EQ(rig.display(), static_cast<float>(c.hold + 256 * c.bitsUsed));
    }
}

TEST(RasterMill, HeldValueStaysBetweenTicksAndResetTakesANewOneAtOnce)
{
    ModuleRig rig(ModuleType::rasterMill); // bits 12, division 4, level 0.8
    rig.set(5, 1.0f);
    float held = 0.0f;
    for (int n = 0; n < 40; ++n)
    {
        rig.feed(millSignal, 0.1f * float(n));
        rig.step();
        if (n % 4 == 0)
            held = rig.value(millMain);
        EXPECT_EQ(rig.value(millMain), held) << n;
    }
    rig.feed(millSignal, -3.0f);
    rig.feed(millReset, 5.0f);
    rig.step(); // sample 40 ticks anyway; the edge under test comes at sample 43, which would not
    rig.step();
    rig.feed(millReset, 0.0f);
    rig.step();
    rig.feed(millReset, 5.0f);
    rig.feed(millSignal, 2.5f);
    rig.step();
    EXPECT_EQ(rig.value(millTick), 10.0f);
    EXPECT_NEAR(rig.value(millMain), 2.5f, 10.0f / 2048.0f);
}

TEST(RasterMill, ChannelsInLanesGiveTheBitsOfOneChannelAlone)
{
    // Seven channels (a lane group and three): rate CVs that put the hold length a hair either side
    // of half-way points, a jump that shortens the hold under a running count, resets on some
    // channels, and bits CVs across the range. Each channel must match one channel alone, bit for bit.
    constexpr float division = 4.0f;
    std::vector<float> rates;
    for (int k = 1; k < 40; k += 3)
    {
        const auto cv = static_cast<float>(-4.0 * std::log2((k + 0.5) / division));
        rates.insert(rates.end(), { std::nextafter(cv, -100.0f), cv, std::nextafter(cv, 100.0f) });
    }
    constexpr std::size_t channels = 7, samples = 400;
    const auto input = [&](std::size_t port, std::size_t c, std::size_t n, std::size_t first) {
        switch (port)
        {
            case millSignal: return 7.0f * std::sin(0.013f * float(n) + 0.9f * float(c));
            case millRateCv: return n < samples / 2 ? rates[(first + c) % rates.size()] : 1.7f; // then a hold of 3
            case millBitsCv: return -10.0f + 3.1f * float(c) + 0.01f * float(n);
            default: return c % 3 == 0 && (n / 37) % 2 == 1 ? 5.0f : 0.0f;
        }
    };
    for (std::size_t first = 0; first < rates.size(); first += channels)
    {
        ModuleRig many(ModuleType::rasterMill);
        many.set(1, division);
        std::vector<std::vector<float>> out(channels);
        for (std::size_t n = 0; n < samples; ++n)
        {
            for (std::size_t port = 0; port < 4; ++port)
            {
                std::vector<float> v(channels);
                for (std::size_t c = 0; c < channels; ++c)
                    v[c] = input(port, c, n, first);
                many.feedChannels(port, v);
            }
            many.step();
            for (std::size_t c = 0; c < channels; ++c)
                for (std::size_t port = 0; port < 3; ++port)
                    out[c].push_back(many.value(port, c));
            ASSERT_EQ(many.value(millTick, channels), 0.0f) << "the spare lane stays silent";
        }
        for (std::size_t c = 0; c < channels; ++c)
        {
            ModuleRig one(ModuleType::rasterMill);
            one.set(1, division);
            for (std::size_t n = 0; n < samples; ++n)
            {
                for (std::size_t port = 0; port < 4; ++port)
                    one.feed(port, input(port, c, n, first));
                one.step();
                for (std::size_t port = 0; port < 3; ++port)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(one.value(port)), std::bit_cast<std::uint32_t>(out[c][3 * n + port]))
                        << "channel " << c << " rate " << input(millRateCv, c, n, first) << " output " << port << " at " << n;
            }
        }
    }
}

// Seven channels, three for a while: each channel holds for its own length, so a counter or held
// value that moved past the count would tick out of step once its channel comes back.
TEST(RasterMill, ChannelsPastADroppedCountHoldStillAndComeBackAsAlone)
{
    const auto input = [](const PortSpec& port, std::size_t c, int n) {
        if (port.index == millSignal)
            return 7.0f * std::sin(0.013f * static_cast<float>(n) + 0.9f * static_cast<float>(c));
        return port.index == millRateCv ? -static_cast<float>(c) : 0.0f; // holds of 4 to 11 samples
    };
    const auto count = [](const PortSpec&, int n) -> std::size_t { return n >= 700 && n < 1500 ? 3 : 7; };
    const test::AloneComparison r = test::compareChannelsAlone(ModuleType::rasterMill, {}, 7, 3000, input, count);
    EXPECT_GT(r.peak, 5.0);
    EXPECT_EQ(r.largest, 0.0);
    EXPECT_EQ(r.spareNonZero, 0);
}

// A square between -5 and +5 V of `hz` at 48 kHz (high in the first half of each period).
float square(std::size_t n, double hz, double sr = 48000.0)
{
    return std::fmod(double(n) * hz / sr, 1.0) < 0.5 ? 5.0f : -5.0f;
}

TEST(UndertoneArray, DividesA100HzSquareIntoItsSubharmonics)
{
    ModuleRig rig(ModuleType::undertoneArray);
    std::array<std::vector<float>, 4> outs;
    for (std::size_t n = 0; n < 96000; ++n)
    {
        rig.feed(underSignal, square(n, 100.0));
        rig.step();
        for (std::size_t k = 0; k < 4; ++k)
            outs[k].push_back(rig.value(divide2 + k));
    }
    const double expected[] = { 50.0, 100.0 / 3.0, 25.0, 20.0 };
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(test::pitchOf(outs[k], 48000.0) / expected[k], 1.0, 1e-3) << "divide " << k + 2;
    // /3 is high for two input cycles and low for one.
    int high = 0;
    for (float v : outs[1])
        high += v > 0.0f ? 1 : 0;
    EXPECT_NEAR(double(high) / double(outs[1].size()), 2.0 / 3.0, 0.01);
    EXPECT_NEAR(rig.display(), 100.0f, 0.01f);
}

TEST(UndertoneArray, DividerTable)
{
    // e: crossings since reset. Columns /2 /3 /4 /5.
    const float table[6][4] = { { 5, 5, 5, 5 }, { -5, 5, 5, 5 }, { 5, -5, -5, 5 }, { -5, 5, -5, -5 }, { 5, 5, 5, -5 }, { -5, -5, 5, 5 } };
    for (std::uint32_t e = 0; e < 6; ++e)
    {
        const auto d = undertoneDividers(e);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(d[k], table[e][k]) << "e " << e << " divide " << k + 2;
    }
}

TEST(UndertoneArray, IsSilentUntilArmedAndMixesOnlyTheDryPartBefore)
{
    ModuleRig rig(ModuleType::undertoneArray);
    rig.feed(underSignal, -1.0f);
    rig.run(10);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(rig.value(divide2 + k), 0.0f);
    const float dry = 0.15f, sum = 0.15f + 0.8f + 0.55f + 0.35f + 0.2f;
    EXPECT_NEAR(rig.value(underMix), 0.75f * dry * -1.0f / sum, 1e-6f);
    EXPECT_EQ(rig.display(), 0.0f);
    // Every weight at 0: the mix is 0.
    for (std::uint8_t p = 2; p <= 6; ++p)
        rig.set(p, 0.0f);
    rig.feed(underSignal, 3.0f);
    rig.step();
    EXPECT_EQ(rig.value(underMix), 0.0f);
}

TEST(UndertoneArray, HysteresisIgnoresNoiseAndThresholdCvIsLimited)
{
    struct Case { float hysteresis, thresholdCv, wobble; int crossings; };
    const Case cases[] = {
        { 0.12f, 0.0f, 0.05f, 0 },   // +-0.05 V around 0 never clears +-0.06 V
        { 0.12f, 0.0f, 0.07f, 20 },  // +-0.07 V does: one crossing per period
        { 0.12f, 20.0f, 9.99f, 0 },  // threshold held at +10 V
        { 0.01f, -20.0f, 1.0f, 0 },  // threshold -10 V: high once and stays high
    };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::undertoneArray);
        rig.set(1, c.hysteresis);
        rig.feed(underThresholdCv, c.thresholdCv);
        std::vector<float> edge { 0.0f }; // before the first sample
        for (std::size_t n = 0; n < 9600; ++n) // 20 periods of 100 Hz
        {
            rig.feed(underSignal, c.wobble * std::sin(2.0f * std::numbers::pi_v<float> * float(n) / 480.0f + 0.3f));
            rig.step();
            edge.push_back(rig.value(underEdge));
        }
        const int counted = test::risingEdges(edge);
        if (c.thresholdCv < -10.0f)
        {
            EXPECT_EQ(counted, 1) << "one crossing from the start";
        }
        else
        {
            EXPECT_NEAR(counted, c.crossings, 1) << c.wobble;
        }
    }
}

TEST(UndertoneArray, EdgeIsA1MsPulseAtEachCrossing)
{
    for (double sr : { 44100.0, 48000.0, 8000.0 })
    {
        ModuleRig rig(ModuleType::undertoneArray, sr);
        int high = 0, pulses = 0;
        float previous = 0.0f;
        for (std::size_t n = 0; n < static_cast<std::size_t>(sr / 10.0); ++n) // 10 periods of 100 Hz
        {
            rig.feed(underSignal, square(n, 100.0, sr));
            rig.step();
            const float e = rig.value(underEdge);
            ASSERT_TRUE(e == 0.0f || e == 10.0f);
            high += e == 10.0f ? 1 : 0;
            pulses += e == 10.0f && previous == 0.0f ? 1 : 0;
            previous = e;
        }
        const long p = std::max(1L, std::lround(0.001 * sr));
        EXPECT_EQ(pulses, 10) << sr;
        EXPECT_EQ(high, 10 * p) << sr << ": " << p << " samples each";
    }
}

TEST(UndertoneArray, ResetDisarmsAndTheNextTwoCrossingsMeasureAgain)
{
    ModuleRig rig(ModuleType::undertoneArray);
    std::size_t n = 0;
    for (; n < 4800; ++n)
    {
        rig.feed(underSignal, square(n, 100.0));
        rig.step();
    }
    EXPECT_NEAR(rig.display(), 100.0f, 0.01f);
    rig.feed(underReset, 5.0f);
    rig.feed(underSignal, -5.0f);
    rig.step();
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(rig.value(divide2 + k), 0.0f);
    EXPECT_EQ(rig.display(), 0.0f);
    // One crossing arms (dividers on, still no period); the second measures.
    std::size_t start = 0;
    while (rig.value(divide2) == 0.0f)
    {
        rig.feed(underSignal, square(start++, 200.0));
        rig.step();
    }
    EXPECT_EQ(rig.value(divide2), -5.0f) << "e = 1 after the first crossing";
    EXPECT_EQ(rig.display(), 0.0f);
    for (int i = 0; i < 480; ++i)
    {
        rig.feed(underSignal, square(start++, 200.0));
        rig.step();
    }
    EXPECT_NEAR(rig.display(), 200.0f, 0.01f);
}

TEST(WaveShapers, RecoverFromNonFiniteInputsAndNeverAllocate)
{
    for (ModuleType type : { ModuleType::foldChamber, ModuleType::harmonicPress, ModuleType::rasterMill, ModuleType::undertoneArray })
    {
        test::expectRecoversFromNonFinite(type);
        test::expectNoAllocation(type);
    }
}

} // namespace
} // namespace kelto::morva
