// SCOPE: the screen's time base, its three trigger modes, 16 channels of each input, the XY pairing
// the editor reads, the capture only while shown, and no allocation while frames are published.
#include "engine/RackEngine.h"
#include "support/AllocationCounter.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

constexpr std::uint32_t host = 1, scope = 2;
constexpr std::uint8_t hostLeft = 0, hostRight = 1;
constexpr std::uint8_t xInput = 0, yInput = 1, triggerInput = 2;
constexpr std::uint8_t timeKnob = 0, triggerKnob = 5, modeKnob = 6;
constexpr float hostGain = 5.0f; // HOST INLET's volts for a host sample of 1
// A host ramp whose volts tell the sample they were taken at.
constexpr double rampVoltsPerSample = 5e-6;

class Scope : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    std::uint32_t nextCable = 1;

    // HOST INLET runs first, so the scope sees its values of the same sample.
    void SetUp() override
    {
        rack.add(host, ModuleType::hostInlet);
        rack.add(scope, ModuleType::scope);
    }
    void patch(std::uint32_t from, std::uint8_t output, std::uint8_t input) { rack.connect(nextCable++, from, output, scope, input); }
    void mode(float value) { rack.setParameter(scope, modeKnob, value); }

    // Host samples in volts at the inlet's output, `samples` long.
    template <typename Volts>
    static std::vector<float> signal(std::size_t samples, Volts volts)
    {
        std::vector<float> out(samples);
        for (std::size_t n = 0; n < samples; ++n)
            out[n] = static_cast<float>(volts(n) / hostGain);
        return out;
    }
    static double ramp(std::size_t n) { return rampVoltsPerSample * static_cast<double>(n); }

    // Renders until a frame newer than `after` is published, at most `limit` samples.
    std::optional<ScopeFrame> nextFrame(std::uint32_t after, std::size_t limit)
    {
        for (std::size_t rendered = 0; rendered < limit; rendered += 256)
        {
            rack.renderBlock(256);
            const auto frame = rack.engine().scopeFrame(scope);
            if (frame && frame->number > after)
                return frame;
        }
        return std::nullopt;
    }
    // The host sample a ramp point was taken at.
    static double rampSample(float volts) { return static_cast<double>(volts) / rampVoltsPerSample; }
};

TEST_F(Scope, TimeSetsTheSamplesOneScreenSpans)
{
    struct Case
    {
        float time;
        double rate;
        std::uint32_t span;
    };
    const Case cases[] = { { 0.001f, 48000.0, 48 },    { 0.01f, 48000.0, 480 },  { 0.25f, 44100.0, 11025 },
                           { 10.0f, 48000.0, 480000 }, { 1e-5f, 48000.0, 48 },  { 0.001f, 96000.0, 96 } };
    for (const Case& c : cases)
    {
        RackHarness r { c.rate };
        r.add(host, ModuleType::hostInlet);
        r.add(scope, ModuleType::scope);
        r.connect(1, host, hostLeft, scope, xInput);
        r.setParameter(scope, modeKnob, 0.0f);
        r.setParameter(scope, timeKnob, c.time);
        const std::vector<float> left = signal(c.span + 8192, ramp);
        r.setHostInput(left, left);
        std::optional<ScopeFrame> frame;
        for (std::size_t n = 0; n < left.size() - 256 && !frame; n += 256)
        {
            r.renderBlock(256);
            frame = r.engine().scopeFrame(scope);
        }
        ASSERT_TRUE(frame) << c.time;
        EXPECT_EQ(frame->span, c.span) << c.time;
        EXPECT_EQ(frame->channels[0], 1);
        EXPECT_EQ(frame->channels[1], 0) << "Y/2 unpatched";
        const double start = rampSample(frame->traces[0][0][0]);
        for (std::size_t p = 0; p < scopePointCount; ++p)
        {
            const double expected = start + std::floor(static_cast<double>(p) * c.span / scopePointCount);
            ASSERT_NEAR(rampSample(frame->traces[0][0][p]), expected, 0.3) << c.time << " s, point " << p;
        }
    }
}

TEST_F(Scope, InputOneStartsEachFrameAtTheRisingCrossingOfTrigger)
{
    // A 5 V sine of 100 Hz moves at most 0.066 V a sample.
    constexpr double frequency = 100.0;
    const double step = 2.0 * std::numbers::pi * frequency * 5.0 / 48000.0;
    const std::vector<float> sine = signal(48000, [&](std::size_t n) {
        return 5.0 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n) / 48000.0);
    });
    rack.setHostInput(sine, sine);
    patch(host, hostLeft, xInput);
    rack.setParameter(scope, timeKnob, 0.003f);
    mode(1.0f);
    for (const float level : { 2.0f, -3.0f, 0.0f, 4.9f })
    {
        rack.setParameter(scope, triggerKnob, level);
        rack.render(512); // a frame started under the last level finishes
        std::uint32_t number = rack.engine().scopeFrame(scope).value_or(ScopeFrame {}).number;
        for (int k = 0; k < 3; ++k)
        {
            const auto frame = nextFrame(number, 4800);
            ASSERT_TRUE(frame) << level;
            number = frame->number;
            const auto& x = frame->traces[0][0];
            EXPECT_GT(x[0], level) << level;
            EXPECT_LE(x[0], level + step) << "the first sample above " << level;
            EXPECT_GT(x[1], x[0]) << "rising at " << level;
        }
    }
}

TEST_F(Scope, ExternalModeStartsAtTheTriggerInputAndFreeModeNeedsNone)
{
    // X/1 a ramp; the trigger input a pulse rising at samples 300, 1300, 2300, ...
    const std::vector<float> left = signal(96000, ramp);
    const std::vector<float> right = signal(96000, [](std::size_t n) { return n % 1000 >= 300 && n % 1000 < 400 ? 5.0 : 0.0; });
    rack.setHostInput(left, right);
    patch(host, hostLeft, xInput);
    patch(host, hostRight, triggerInput);
    rack.setParameter(scope, timeKnob, 0.005f);
    rack.setParameter(scope, triggerKnob, 1.0f);
    mode(2.0f);
    std::uint32_t number = 0;
    for (int k = 0; k < 4; ++k)
    {
        const auto frame = nextFrame(number, 4800);
        ASSERT_TRUE(frame);
        number = frame->number;
        const auto start = static_cast<long>(std::lround(rampSample(frame->traces[0][0][0])));
        EXPECT_EQ(start % 1000, 300) << "frame " << k;
    }

    // X/1 crosses 1 V, the trigger input stays low: external mode waits, X/1 mode and free mode run.
    const std::vector<float> none(96000, 0.0f);
    const std::vector<float> sine = signal(96000, [](std::size_t n) { return 3.0 * std::sin(0.01 * static_cast<double>(n)); });
    struct Case
    {
        float mode;
        bool runs;
    };
    for (const Case c : { Case { 2.0f, false }, Case { 1.0f, true }, Case { 0.0f, true } })
    {
        rack.setHostInput(sine, none);
        mode(c.mode);
        rack.renderBlock(256); // a frame started before finishes
        const std::uint32_t before = rack.engine().scopeFrame(scope)->number;
        rack.render(9600);
        EXPECT_EQ(rack.engine().scopeFrame(scope)->number > before, c.runs) << "mode " << c.mode;
    }
}

TEST_F(Scope, CarriesSixteenChannelsOfEachInput)
{
    constexpr std::uint32_t midi = 3;
    rack.add(midi, ModuleType::midiCv);
    rack.setParameter(midi, 0, 16.0f);
    for (std::uint8_t n = 0; n < 16; ++n)
        rack.engine().handleMidi(RackMidiEvent { 0, 0, static_cast<std::uint8_t>(40 + 3 * n), 0.3f + 0.04f * n, 0 });
    patch(midi, 0, xInput);
    patch(midi, 2, yInput);
    mode(0.0f);
    rack.render(1024); // the first frame began before MIDI POLY CV's first sample reached the scope
    const auto frame = nextFrame(rack.engine().scopeFrame(scope)->number, 9600);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->channels[0], 16);
    ASSERT_EQ(frame->channels[1], 16);
    for (std::size_t input = 0; input < scopeInputCount; ++input)
        for (std::size_t c = 0; c < 16; ++c)
        {
            const float expected = rack.output(midi, input == 0 ? 0 : 2).values[c];
            for (const std::size_t p : { std::size_t { 0 }, scopePointCount - 1 })
                EXPECT_EQ(frame->traces[input][c][p], expected) << "input " << input << " channel " << c;
            for (std::size_t other = 0; other < c; ++other)
                EXPECT_NE(frame->traces[input][other][0], expected) << "channels " << other << " and " << c << " differ";
        }
}

TEST_F(Scope, XyPairsReadXOneAgainstYTwo)
{
    // X/1 a cosine and Y/2 a sine of 5 V: every pair lies on the 5 V circle.
    const auto wave = [](bool sine) {
        return signal(48000, [sine](std::size_t n) {
            const double phase = 0.02 * static_cast<double>(n);
            return 5.0 * (sine ? std::sin(phase) : std::cos(phase));
        });
    };
    const std::vector<float> left = wave(false), right = wave(true);
    rack.setHostInput(left, right);
    patch(host, hostLeft, xInput);
    patch(host, hostRight, yInput);
    mode(0.0f);
    const auto frame = nextFrame(0, 9600);
    ASSERT_TRUE(frame);
    ASSERT_EQ(scopeXyChannels(*frame), 1u);
    double turn = 0.0;
    for (std::size_t p = 0; p < scopePointCount; ++p)
    {
        const ScopePoint point = scopeXyPoint(*frame, 0, p);
        ASSERT_NEAR(std::hypot(point.x, point.y), 5.0, 1e-3) << p;
        if (p > 0)
        {
            const ScopePoint last = scopeXyPoint(*frame, 0, p - 1);
            turn += std::remainder(std::atan2(point.y, point.x) - std::atan2(last.y, last.x), 2.0 * std::numbers::pi);
        }
    }
    // 480 samples at 0.02 rad each, less the last point's share.
    EXPECT_NEAR(turn, 0.02 * 480.0 * (scopePointCount - 1) / scopePointCount, 0.05) << "anticlockwise, as Y leads";

    // A one-channel input pairs with each channel of the other; an unpatched input leaves no pairs.
    ScopeFrame poly;
    poly.channels = { 1, 3 };
    for (std::size_t c = 0; c < 3; ++c)
        poly.traces[1][c].fill(static_cast<float>(c + 1));
    poly.traces[0][0].fill(-2.0f);
    EXPECT_EQ(scopeXyChannels(poly), 3u);
    EXPECT_EQ(scopeXyPoint(poly, 2, 7).x, -2.0f);
    EXPECT_EQ(scopeXyPoint(poly, 2, 7).y, 3.0f);
    poly.channels = { 0, 3 };
    EXPECT_EQ(scopeXyChannels(poly), 0u);
}

TEST_F(Scope, CapturesOnlyWhileShown)
{
    patch(host, hostLeft, xInput);
    mode(0.0f);
    rack.setParameter(scope, timeKnob, 0.001f); // a screen shorter than a block
    rack.renderBlock(64);
    const std::uint32_t first = rack.engine().scopeFrame(scope).value_or(ScopeFrame {}).number;
    rack.engine().setModuleMetered(scope, false);
    rack.render(9600);
    EXPECT_EQ(rack.engine().scopeFrame(scope).value_or(ScopeFrame {}).number, first) << "an unshown scope captures nothing";

    rack.engine().setModuleMetered(scope, true);
    ASSERT_TRUE(nextFrame(first, 9600).has_value());

    rack.engine().setMetering(false); // no editor open
    rack.renderBlock(256);
    const std::uint32_t last = rack.engine().scopeFrame(scope)->number;
    rack.render(9600);
    EXPECT_EQ(rack.engine().scopeFrame(scope)->number, last);
}

TEST_F(Scope, PublishesFramesWithoutAllocating)
{
    constexpr std::uint32_t midi = 3;
    rack.add(midi, ModuleType::midiCv);
    rack.setParameter(midi, 0, 16.0f);
    for (std::uint8_t n = 0; n < 16; ++n)
        rack.engine().handleMidi(RackMidiEvent { 0, 0, static_cast<std::uint8_t>(50 + n), 1.0f, 0 });
    patch(midi, 0, xInput);
    patch(midi, 1, yInput);
    rack.setParameter(scope, timeKnob, 0.001f);
    mode(0.0f);
    rack.renderBlock(64);
    const std::uint32_t before = rack.engine().scopeFrame(scope).value_or(ScopeFrame {}).number;
    {
        test::AllocationCounter counter;
        for (int b = 0; b < 100; ++b)
            rack.renderBlock(64);
        EXPECT_EQ(counter.allocations(), 0u);
    }
    EXPECT_GE(rack.engine().scopeFrame(scope)->number, before + 50) << "frames were published meanwhile";
}

} // namespace
} // namespace kelto::morva
