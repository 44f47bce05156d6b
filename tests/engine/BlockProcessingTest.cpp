// The block loop: cable gathering with the one-sample rule, clamping, host audio, MIDI timing,
// host controls, transport, sample views and the block-end readings.
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// POLARIZER: out = in x amount + offset + offset CV.
constexpr std::uint8_t polIn = 0, polOffsetCv = 1, polAmount = 0, polOffset = 1;

// Gives each test a fresh 48 kHz rack. Tests add modules, join them with cables (cable id, source
// module, source port, target module, target port), render samples and then read output signals,
// engine state or meters. The order of adding matters: modules take slots in that order, and a
// reader in a lower slot than its source hears it one sample late. Tests that compare several
// setups build a local rack for each, so no state carries over.
class BlockLoop : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    // Bound from rack, so rack has to stay declared above it: members are initialised in
    // declaration order.
    RackEngine& engine = rack.engine();

    // Makes a voltage source out of a POLARIZER: with nothing at its input the output is the
    // offset alone. The amount stays at its default, which the tests rely on being 1, so with a
    // cable at polIn the same module gives in + volts.
    void constant(std::uint32_t id, float volts)
    {
        rack.add(id, ModuleType::attenuverter);
        rack.setParameter(id, polOffset, volts);
    }
    // Returns a reference to the live output, so later renders change what it shows. Copy the
    // signal to compare before and after.
    const PolySignal& out(std::uint32_t id, std::size_t port = 0) { return rack.output(id, port); }
};

// The loop adds 1 V per sample: the first sample hears 0 and gives 1, then 2, 3, 4 and 5. A cable
// without the one-sample delay would have no value to read here.
TEST_F(BlockLoop, ACableToItsOwnInputDeliversThePreviousSample)
{
    constant(1, 1.0f); // out = previous out + 1
    rack.connect(1, 1, 0, 1, polIn);
    rack.render(5);
    EXPECT_EQ(out(1).values[0], 5.0f);
}

// Two modules feed each other. Sample 1: slot 0 hears B's earlier 0 V and gives 1, and slot 1
// hears that 1 at once. Sample 2: slot 0 hears B's 1 and gives 2, and slot 1 follows with 2. If
// both cables were delayed, B would still be 0 after the first sample.
TEST_F(BlockLoop, TheLowerSlotHearsThePreviousAndTheHigherSlotTheCurrentSample)
{
    constant(1, 1.0f); // slot 0: out = in(B) + 1
    constant(2, 0.0f); // slot 1: out = in(A)
    rack.connect(1, 2, 0, 1, polIn);
    rack.connect(2, 1, 0, 2, polIn);
    rack.render(1);
    EXPECT_EQ(out(1).values[0], 1.0f);
    EXPECT_EQ(out(2).values[0], 1.0f);
    rack.render(1);
    EXPECT_EQ(out(1).values[0], 2.0f);
    EXPECT_EQ(out(2).values[0], 2.0f);
}

// The 4-channel pitch signal sets the width of the sum, and the mono 2 V is added to each of its
// channels: 0, 1, 2, 3 V become 2, 3, 4, 5 V.
TEST_F(BlockLoop, AMonoSourceFeedsEveryChannelOfAPolyInput)
{
    rack.add(1, ModuleType::midiCv);
    rack.setParameter(1, 0, 4.0f);
    // Notes 60, 72, 84 and 96 lie an octave apart, so at 1 V per octave with note 60 at 0 V, voice
    // n holds n volts.
    for (std::uint8_t n = 0; n < 4; ++n)
        engine.handleMidi(RackMidiEvent { 0, 0, static_cast<std::uint8_t>(60 + 12 * n), 1.0f, 0 });
    constant(2, 2.0f);
    constant(3, 0.0f);
    rack.connect(1, 1, 0, 3, polIn);
    rack.connect(2, 2, 0, 3, polIn);
    rack.render(1);
    ASSERT_EQ(out(3).channelCount, 4);
    for (std::size_t c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(out(3).values[c], static_cast<float>(c) + 2.0f) << c;
    // The connected field is expected to stay 0 on an output signal, even though the module's
    // input has two cables.
    EXPECT_EQ(out(3).connected, 0);
}

// Both MIDI modules get the same two notes, so only channels 0 and 1 have a high gate. From
// channel 2 on, the 8-channel source gives 0 V and the 2-channel source repeats its channel 1,
// which leaves 10 V. Padding the short source with zeros would give 0 V there.
TEST_F(BlockLoop, AShortSourceRepeatsItsLastChannel)
{
    rack.add(1, ModuleType::midiCv);
    rack.setParameter(1, 0, 2.0f);
    rack.add(2, ModuleType::midiCv);
    rack.setParameter(2, 0, 8.0f);
    engine.handleMidi(RackMidiEvent { 0, 0, 72, 1.0f, 0 }); // voice 0: +1 V
    engine.handleMidi(RackMidiEvent { 0, 0, 84, 1.0f, 0 }); // voice 1: +2 V
    constant(3, 0.0f);
    rack.connect(1, 1, 1, 3, polIn); // 2-channel gate
    rack.connect(2, 2, 1, 3, polIn); // 8-channel gate
    rack.render(1);
    ASSERT_EQ(out(3).channelCount, 8);
    EXPECT_EQ(out(3).values[0], 20.0f); // 10 + 10
    EXPECT_EQ(out(3).values[1], 20.0f);
    for (std::size_t c = 2; c < 8; ++c)
        EXPECT_EQ(out(3).values[c], 10.0f) << "channel " << c << " repeats the 2-channel source's last channel";
}

TEST_F(BlockLoop, AStackedInputSumsMonoFullAndShortSourcesAtEveryWidth)
{
    // The widths fall on and between multiples of 4 and 8, so both full groups of channels and
    // leftover ones are summed.
    for (const int width : { 4, 5, 8, 11, 16 })
    {
        RackHarness local { 48000.0 };
        local.add(1, ModuleType::midiCv); // pitch: channel c = c / 12 V
        local.setParameter(1, 0, static_cast<float>(width));
        local.add(2, ModuleType::midiCv); // gates: 3 channels of 10 V, the last repeated
        local.setParameter(2, 0, 3.0f);
        local.add(3, ModuleType::attenuverter); // mono 2 V
        local.setParameter(3, polOffset, 2.0f);
        local.add(4, ModuleType::multiple);
        // Each note is a semitone above the last, giving voice c a pitch of c / 12 V. The
        // 3-channel gate module receives the same notes, more than it has voices, and its three
        // gates are still expected to be high.
        for (int n = 0; n < width; ++n)
            local.engine().handleMidi(RackMidiEvent { 0, 0, static_cast<std::uint8_t>(60 + n), 1.0f, 0 });
        local.connect(1, 3, 0, 4, 0);
        local.connect(2, 1, 0, 4, 0);
        local.connect(3, 2, 1, 4, 0);
        local.render(2);
        const PolySignal& sum = local.output(4, 0);
        ASSERT_EQ(sum.channelCount, static_cast<std::uint8_t>(width)) << width;
        // Channel 5, for example, is 2 + 5/12 + 10 = 12.417 V. The largest sum, channel 15 at
        // 13.25 V, stays below the 20 V input limit, so clamping can't hide a wrong sum.
        for (int c = 0; c < width; ++c)
            EXPECT_FLOAT_EQ(sum.values[static_cast<std::size_t>(c)], 2.0f + static_cast<float>(c) / 12.0f + 10.0f)
                << width << " channels, channel " << c;
        // Channels past the count must be zero and not merely ignored, because MULTIPLE passes on
        // its whole input signal.
        for (std::size_t c = static_cast<std::size_t>(width); c < polyChannelCount; ++c)
            EXPECT_EQ(sum.values[c], 0.0f) << width << " channels, channel " << c;
    }
}

// POLARIZER at amount 1: out = in + offset CV. Its input takes two cables (1 V + 2 V) and its offset CV one
// (4 V), the stacked input's cables first or last in cable order.
TEST_F(BlockLoop, InputsFedByOneAndBySeveralCablesFillInEitherCableOrder)
{
    for (const bool stackedFirst : { true, false })
    {
        RackHarness local { 48000.0 };
        for (const auto& [id, volts] : { std::pair { 1u, 1.0f }, std::pair { 2u, 2.0f }, std::pair { 4u, 4.0f } })
        {
            local.add(id, ModuleType::attenuverter);
            local.setParameter(id, polOffset, volts);
        }
        // Added after its sources, so it takes the last slot and hears all three in the same
        // sample.
        local.add(3, ModuleType::attenuverter);
        local.setParameter(3, polAmount, 1.0f);
        if (!stackedFirst)
            local.connect(3, 4, 0, 3, polOffsetCv);
        local.connect(1, 1, 0, 3, polIn);
        local.connect(2, 2, 0, 3, polIn);
        if (stackedFirst)
            local.connect(3, 4, 0, 3, polOffsetCv);
        local.render(2);
        // (1 + 2) x 1 + 4 = 7. A stacked sum that spilled into the other input, or a cable skipped
        // at either end of the list, would give another number.
        EXPECT_EQ(local.output(3, 0).values[0], 7.0f) << (stackedFirst ? "stacked first" : "stacked last");
    }
}

// Three cables into MULTIPLE's input sum in cable order: 8 V + 2^-21 V rounds back to 8 V, while
// -8 V + 2^-21 V is exact, so the two orders give different bits.
TEST_F(BlockLoop, AStackedInputSumsItsCablesInCableOrder)
{
    // Floats from 8 up are 2^-20 apart, so 8 + 2^-21 is a tie and rounds to the even neighbour, 8.
    // Just below 8 the spacing is 2^-21, so -8 + 2^-21 is held exactly and adding 8 gives back
    // 2^-21.
    constexpr float tiny = 0x1p-21f;
    struct Case
    {
        std::array<float, 3> volts;
        float sum;
    };
    for (const Case& c : { Case { { 8.0f, tiny, -8.0f }, 0.0f }, Case { { -8.0f, tiny, 8.0f }, tiny } })
    {
        RackHarness local { 48000.0 };
        // Takes slot 0, below its sources, so it hears each of them one sample late. The first
        // sample sums only zeros, and rendering four leaves room for the real sum to arrive.
        local.add(9, ModuleType::multiple);
        for (std::uint32_t n = 0; n < 3; ++n)
        {
            local.add(n + 1, ModuleType::attenuverter);
            local.setParameter(n + 1, polOffset, c.volts[n]);
            local.connect(n + 1, n + 1, 0, 9, 0);
        }
        local.render(4);
        // Compared exactly, since the difference between the two orders is only 2^-21 V and a
        // tolerance would accept either.
        EXPECT_EQ(local.output(9, 0).values[0], c.sum) << c.volts[0];
    }
}

// MULTIPLE copies its whole input signal, so its output shows every channel the input holds. It sits in
// the lower slot, so it hears the narrower source from the second sample of a block on.
TEST_F(BlockLoop, AnInputWhoseSourcesNarrowHoldsNothingPastItsNewChannelCount)
{
    // The voice count goes from one value to the other while the gates stay high. One and two
    // cables are both tried, since a single source and a sum may be filled differently.
    struct Case
    {
        float from;
        float to;
        int cables;
    };
    for (const Case& c : { Case { 16, 1, 1 }, Case { 16, 5, 1 }, Case { 5, 1, 1 }, Case { 16, 1, 2 },
                           Case { 16, 6, 2 } })
    {
        RackHarness local { 48000.0 };
        local.add(2, ModuleType::multiple);
        local.add(1, ModuleType::midiCv);
        local.setParameter(1, 0, c.from);
        // Sixteen notes fill the widest setting, so each channel that is later dropped carried 10
        // V before. A leftover would show up as 10 or 20 V and not as a zero that passes by
        // chance.
        for (std::uint8_t n = 0; n < 16; ++n)
            local.engine().handleMidi(RackMidiEvent { 0, 0, static_cast<std::uint8_t>(40 + n), 1.0f, 0 });
        for (int k = 0; k < c.cables; ++k)
            local.connect(static_cast<std::uint32_t>(1 + k), 1, 1, 2, 0); // gates, 10 V each
        local.render(4);
        // Changed between renders. The reader still hears the wide signal in the first sample
        // after this, so at least two samples are needed before the narrow one shows.
        local.setParameter(1, 0, c.to);
        local.render(4);
        const PolySignal& copied = local.output(2, 0);
        const std::string label = std::to_string(c.from) + " -> " + std::to_string(c.to) + " x"
            + std::to_string(c.cables);
        ASSERT_EQ(copied.channelCount, static_cast<std::uint8_t>(c.to)) << label;
        EXPECT_EQ(copied.values[0], 10.0f * static_cast<float>(c.cables)) << label;
        for (std::size_t ch = copied.channelCount; ch < polyChannelCount; ++ch)
            EXPECT_EQ(copied.values[ch], 0.0f) << label << " channel " << ch;
    }
}

// Each step edits the cables or modules between two renders and checks that the next block uses
// the new routing, with no voltage left over from the old.
TEST_F(BlockLoop, RoutingChangesBetweenBlocksTakeEffectAtTheNextBlock)
{
    constant(1, 3.0f);
    constant(2, 0.0f); // out = in
    rack.connect(1, 1, 0, 2, polIn);
    rack.render(64);
    EXPECT_EQ(out(2).values[0], 3.0f);

    rack.disconnect(1);
    rack.render(64);
    // With its only cable gone the input has to fall back to 0 V; an input that kept its last
    // value would still read 3.
    EXPECT_EQ(out(2).values[0], 0.0f);

    // Two cables from the same output count twice: 3 + 3 = 6 V.
    rack.connect(2, 1, 0, 2, polIn);
    rack.connect(3, 1, 0, 2, polIn);
    rack.render(64);
    EXPECT_EQ(out(2).values[0], 6.0f);

    rack.remove(1); // takes its cables with it
    rack.render(64);
    EXPECT_EQ(out(2).values[0], 0.0f);

    // The order of processing now has a new module where the removed one was, so a routing table
    // that still pointed at module 1 would give something other than 2 V.
    constant(4, 2.0f); // a new module in the freed slot, before module 2
    rack.connect(4, 4, 0, 2, polIn);
    rack.render(64);
    EXPECT_EQ(out(2).values[0], 2.0f);
}

// No single source passes 10 V, so the limit has to act on the sum: 10 + 10 + 5 = 25 V reads as
// 20, and three times -10 V reads as -20.
TEST_F(BlockLoop, ConnectedInputsAreLimitedTo20Volts)
{
    constant(1, 10.0f);
    constant(2, 10.0f);
    constant(3, 5.0f);
    constant(4, 0.0f);
    rack.connect(1, 1, 0, 4, polIn);
    rack.connect(2, 2, 0, 4, polIn);
    rack.connect(3, 3, 0, 4, polIn);
    rack.render(1);
    EXPECT_EQ(out(4).values[0], 20.0f);
    rack.setParameter(1, polOffset, -10.0f);
    rack.setParameter(2, polOffset, -10.0f);
    rack.setParameter(3, polOffset, -10.0f);
    rack.render(1);
    EXPECT_EQ(out(4).values[0], -20.0f);
}

TEST_F(BlockLoop, ANonFiniteSourceReadsZeroOnEveryChannelItFeeds)
{
    constant(1, 0.0f);                  // slot 0: the reader
    rack.add(2, ModuleType::multiple);  // slot 1: the source, heard one sample late
    constant(3, 1.0f);                  // slot 2: a second, finite source
    rack.connect(1, 2, 0, 1, polIn);
    rack.connect(2, 3, 0, 1, polIn);
    rack.render(1);
    // currentOutputs takes a slot index, so 1 means module 2. The value is written straight into
    // the engine's output because it must arrive as the source's previous sample: slot 0 reads it
    // before slot 1 runs again.
    auto& source = const_cast<PolySignal&>(engine.currentOutputs(1)[0]);
    source.values.fill(NAN);
    source.channelCount = 3;
    rack.render(1);
    ASSERT_EQ(out(1).channelCount, 3);
    // The expected value is 0 and not 1: a non-finite cable also takes away the finite 1 V summed
    // with it on that channel.
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(out(1).values[c], 0.0f) << c;
}

TEST_F(BlockLoop, InputsReadNonFiniteValuesAsZeroAndLimitTheRestThroughOneOrTwoCables)
{
    const std::array<float, 7> written { NAN, INFINITY, -INFINITY, 25.0f, -25.0f, -0.0f, 3.0f };
    // One row per cable count. With two cables from the same source, 3 V doubles to 6, while 25 V
    // doubles to 50 and is limited to 20. Infinities read as 0 and not as the limit, so the test
    // for finite values has to come before the clamp.
    const std::array<std::array<float, 7>, 2> heard { { { 0.0f, 0.0f, 0.0f, 20.0f, -20.0f, 0.0f, 3.0f },
                                                        { 0.0f, 0.0f, 0.0f, 20.0f, -20.0f, 0.0f, 6.0f } } };
    for (int cables : { 1, 2 })
    {
        RackHarness local { 48000.0 };
        local.add(1, ModuleType::multiple); // slot 0: the reader, out = in
        local.add(2, ModuleType::multiple); // slot 1: the source, heard one sample late
        for (int k = 0; k < cables; ++k)
            local.connect(static_cast<std::uint32_t>(1 + k), 2, 0, 1, 0);
        local.render(1);
        auto& source = const_cast<PolySignal&>(local.engine().currentOutputs(1)[0]);
        std::copy(written.begin(), written.end(), source.values.begin());
        source.channelCount = static_cast<std::uint8_t>(written.size());
        local.render(1);
        const PolySignal& copied = local.output(1, 0);
        ASSERT_EQ(copied.channelCount, written.size()) << cables;
        for (std::size_t c = 0; c < written.size(); ++c)
        {
            EXPECT_EQ(copied.values[c], heard[static_cast<std::size_t>(cables - 1)][c]) << cables << " cables, channel " << c;
            // Negative zero compares equal to zero, so the check above can't tell them apart. The
            // sign bit is refused only together with a zero value, since -20 V is a valid result
            // here.
            EXPECT_FALSE(std::signbit(copied.values[c]) && copied.values[c] == 0.0f) << cables << " channel " << c;
        }
        // The same values one at a time from a mono source.
        for (std::size_t c = 0; c < written.size(); ++c)
        {
            // Set afresh in each pass, because the source runs after the reader in each rendered
            // sample and can write its own output over these values.
            source.values.fill(0.0f);
            source.values[0] = written[c];
            source.channelCount = 1;
            local.render(1);
            ASSERT_EQ(copied.channelCount, 1) << cables;
            EXPECT_EQ(copied.values[0], heard[static_cast<std::size_t>(cables - 1)][c]) << cables << " cables, mono " << c;
            EXPECT_FALSE(std::signbit(copied.values[0]) && copied.values[0] == 0.0f) << cables << " cables, mono " << c;
        }
    }
}

// Two to four channels through one cable, on either lane build: read in their own lanes, non-finite
// values as +0, the rest limited, and every channel past the count +0.
TEST(FewChannelCable, ReadsNonFiniteAsZeroLimitsAndLeavesZeroPastTheCount)
{
    const std::array<float, 4> written { NAN, 25.0f, -INFINITY, -0.0f };
    const std::array<float, 4> heard { 0.0f, 20.0f, 0.0f, 0.0f };
    // Both lane builds have to give the same results for 2, 3 and 4 channels. With a count of 2,
    // for example, the source holds NaN and 25 V, and the reader must show 0 and 20 V followed by
    // fourteen zeros.
    for (bool wide : { false, true })
        for (std::uint8_t count = 2; count <= 4; ++count)
        {
            RackHarness local { 48000.0 };
            local.engine().useWideLanes(wide);
            local.add(1, ModuleType::multiple); // slot 0: the reader, out = in
            local.add(2, ModuleType::multiple); // slot 1: the source, heard one sample late
            local.connect(1, 2, 0, 1, 0);
            local.render(1);
            auto& source = const_cast<PolySignal&>(local.engine().currentOutputs(1)[0]);
            source.values.fill(0.0f);
            std::copy_n(written.begin(), count, source.values.begin());
            source.channelCount = count;
            local.render(1);
            const PolySignal& copied = local.output(1, 0);
            ASSERT_EQ(copied.channelCount, count);
            for (std::size_t c = 0; c < polyChannelCount; ++c)
            {
                const std::string where = std::string(wide ? "AVX2" : "baseline") + ", " + std::to_string(count)
                                          + " channels, channel " + std::to_string(c);
                EXPECT_EQ(copied.values[c], c < count ? heard[c] : 0.0f) << where;
                // None of the expected values is negative, so here a set sign bit is wrong on any
                // channel, including those past the count.
                EXPECT_FALSE(std::signbit(copied.values[c])) << where;
            }
        }
}

// One cable leaves from port 40 and the other ends at input 40. An index wrapped or clamped to
// port 0 would let the 3 V through in either case.
TEST_F(BlockLoop, CablesBeyondPort37ContributeNothing)
{
    constant(1, 3.0f);
    constant(2, 0.0f);
    rack.connect(1, 1, 40, 2, polIn);
    rack.connect(2, 1, 0, 2, 40);
    rack.render(1);
    EXPECT_EQ(out(2).values[0], 0.0f);
}

TEST_F(BlockLoop, TheRackOutputIsLimitedTo8VoltsAndTheHostInputToo)
{
    // Three outputs, each fed 10 V, drive the sum on both sides well past 8 V, so the final limit
    // decides what is read.
    for (std::uint32_t id = 1; id <= 3; ++id)
    {
        constant(id, 10.0f);
        rack.add(10 + id, ModuleType::audioOutput);
        rack.setParameter(10 + id, 0, 1.5f);
        rack.setParameter(10 + id, 1, 0.0f);
        rack.connect(id, id, 0, 10 + id, 0);
    }
    rack.render(4);
    EXPECT_EQ(rack.left()[3], 8.0f);
    EXPECT_EQ(rack.right()[3], 8.0f);

    std::vector<float> in(64, 12.0f);
    // Only the second sample is NaN. The one-sample render below reads just in[0], 12 V, which is
    // limited to 8.
    in[1] = NAN;
    rack.setHostInput(in, {});
    rack.render(1);
    EXPECT_EQ(engine.hostInputLeft(), 8.0f);
    EXPECT_EQ(engine.hostInputRight(), 8.0f) << "a null right input takes the left value";
    float outL[2];
    // Starts at the NaN: sample 0 reads it and sample 1 reads 12 V. The reading must be back at 8
    // V afterwards, so a bad sample may not stick. The right output is null, so the engine has to
    // accept a host with only one channel.
    engine.process(outL, nullptr, 2, {}, nullptr, {}, in.data() + 1, nullptr);
    EXPECT_EQ(engine.hostInputLeft(), 8.0f);
}

TEST_F(BlockLoop, ZeroSampleBlocksRunNoSampleAndNoMidi)
{
    rack.buildDefaultPatch();
    rack.render(10);
    // Copied by value, since out() refers to the live signal and would be compared with itself.
    const PolySignal before = out(test::defaultPatch::vco, 1);
    RackMidiEvent note { 0, 0, 60, 1.0f, 0 };
    // Null output pointers are allowed because no sample is written. The note at offset 0 must not
    // start a voice, for a block of zero or of negative length.
    engine.process(nullptr, nullptr, 0, std::span(&note, 1), nullptr, {}, nullptr, nullptr);
    engine.process(nullptr, nullptr, -3, std::span(&note, 1), nullptr, {}, nullptr, nullptr);
    EXPECT_EQ(out(test::defaultPatch::vco, 1), before);
    EXPECT_EQ(engine.midiState().voices[0].active, 0);
}

TEST_F(BlockLoop, MidiIsHandledAtItsOffsetAndLateEventsAreDropped)
{
    rack.add(1, ModuleType::midiCv);
    rack.midi(RackMidiEvent { -5, 0, 72, 1.0f, 0 });
    // In a block of n samples the offsets 0 to n - 1 are reached. This block has one sample, so
    // only offset 0 is, and 8 lies past the end.
    rack.midi(RackMidiEvent { 8, 0, 84, 1.0f, 0 });
    rack.render(1);
    EXPECT_EQ(out(1, 1).values[0], 10.0f) << "a negative offset is handled before sample 0";
    EXPECT_EQ(engine.midiState().voices[1].active, 0) << "offset 8 in a 1-sample block is dropped";

}

TEST_F(BlockLoop, MidiAtAnOffsetTakesEffectFromThatSample)
{
    rack.add(1, ModuleType::midiCv);
    rack.add(2, ModuleType::multiple);
    rack.connect(1, 1, 1, 2, 0);
    rack.midi(RackMidiEvent { 3, 0, 60, 1.0f, 0 });
    // The second argument is the block size, so all six samples form one block and offset 3 falls
    // inside it. The gate is low for samples 0 to 2 and high from 3 on, and the block-end reading
    // sees 10 V.
    rack.render(6, 6);
    EXPECT_EQ(engine.outputReading(2, 0).value, 10.0f);
    EXPECT_EQ(engine.outputActivity(2, 0), 1.0f);
}

TEST_F(BlockLoop, TransportIsLimitedAndAdvancesWhilePlaying)
{
    // NaN is replaced by the defaults, 120 BPM and position 0. Finite tempos are held between 20
    // and 300 BPM.
    rack.transport(NAN, false, NAN, false);
    EXPECT_EQ(engine.tempo(), 120.0);
    EXPECT_EQ(engine.songPosition(), 0.0);
    rack.transport(400.0, false, 0.0, false);
    EXPECT_EQ(engine.tempo(), 300.0);
    rack.transport(10.0, false, 0.0, false);
    EXPECT_EQ(engine.tempo(), 20.0);

    rack.transport(120.0, true, 1.0, true);
    // 48000 samples are one second, which at 120 BPM is two quarter notes: 1 + 2 = 3. The length
    // is no multiple of 512, so the last block is shorter and the position has to advance by
    // samples, not by whole blocks.
    rack.render(48000, 512);
    EXPECT_NEAR(engine.songPosition(), 3.0, 1e-9) << "two quarter notes per second at 120 BPM";
    // The last argument is now false: the position is set back to 1 and 480 more samples leave it
    // there.
    rack.transport(120.0, true, 1.0, false);
    rack.render(480);
    EXPECT_EQ(engine.songPosition(), 1.0);
}

// Adds a table of host control slots that a test writes and the engine reads while rendering. A
// test hands the table over with setHostControls, binds a slot to a module parameter, writes a
// value and renders; the parameter then shows what was applied.
class HostControls : public BlockLoop
{
protected:
    HostControlValues values;
    // Sends the binding as a patch command, like other rack edits. The type is stored beside the
    // module id, so that a binding whose type doesn't match the module can be refused.
    void bind(std::size_t slot, std::uint32_t module, ModuleType type, std::uint8_t parameter, std::uint64_t word = 0)
    {
        PatchCommand c;
        c.kind = static_cast<std::uint8_t>(PatchCommandKind::bindHostControl);
        c.index = static_cast<std::uint8_t>(slot);
        c.hostBinding = HostControlBinding { module, type, parameter, true, 0.0f, 1 };
        c.hostValueWord = word;
        rack.command(c);
    }
    // Value and count go in as one word with one store, so a reader can't pair a new value with an
    // old count. Raising the count makes the word differ even when the value is the same.
    void write(std::size_t slot, float value, std::uint32_t count)
    {
        values.slots[slot].word.store(makeHostValueWord(value, count));
    }
};

TEST_F(HostControls, MapLogarithmicAndLinearRanges)
{
    rack.setHostControls(&values);
    rack.add(1, ModuleType::vcf);
    rack.add(2, ModuleType::lfo);
    bind(0, 1, ModuleType::vcf, 0);
    bind(1, 2, ModuleType::lfo, 1);
    write(0, 0.5f, 1);
    write(1, 0.5f, 1);
    rack.render(1);
    // The cutoff range 20 to 20000 is logarithmic, so 0.5 gives 20 x sqrt(1000) = 632.456. The LFO
    // parameter runs linearly from 0 to 10, so the same 0.5 gives 5.
    EXPECT_NEAR(engine.slot(0).parameters[0], 632.456f, 0.01f);
    EXPECT_EQ(engine.slot(1).parameters[1], 5.0f);

    // Values outside 0 to 1 are held at the ends, and the ends have to come out exactly. NaN comes
    // first, while the parameter is at 632, so it must really move to the bottom and not just be
    // skipped.
    struct Case
    {
        float value;
        float expected;
    } cases[] = { { NAN, 20.0f }, { -1.0f, 20.0f }, { 0.0f, 20.0f }, { 1.0f, 20000.0f }, { 7.0f, 20000.0f } };
    // Count 1 was used above. Each write takes a new count, so no word can pass for one already
    // applied.
    std::uint32_t count = 2;
    for (const Case& c : cases)
    {
        write(0, c.value, count++);
        rack.render(1);
        EXPECT_EQ(engine.slot(0).parameters[0], c.expected) << c.value;
    }
}

// The engine compares the whole word with the last one it applied. After the direct edit to 9 the
// word is still the old one, so the edit stays; applying it in each block would pull the parameter
// back to 2.5. The same 0.25 with count 2 is a new word and is applied.
TEST_F(HostControls, AnUnchangedWordIsNotAppliedAgain)
{
    rack.setHostControls(&values);
    rack.add(2, ModuleType::lfo);
    bind(1, 2, ModuleType::lfo, 1);
    write(1, 0.25f, 1);
    rack.render(1);
    EXPECT_EQ(engine.slot(0).parameters[1], 2.5f);
    rack.setParameter(2, 1, 9.0f);
    rack.render(1);
    EXPECT_EQ(engine.slot(0).parameters[1], 9.0f);
    write(1, 0.25f, 2); // same value, new write
    rack.render(1);
    EXPECT_EQ(engine.slot(0).parameters[1], 2.5f);
}

TEST_F(HostControls, StaleGenerationsWrongTypesAndMissingModulesChangeNothing)
{
    rack.setHostControls(&values);
    rack.add(2, ModuleType::lfo);
    bind(1, 2, ModuleType::lfo, 1);
    // The slot's generation no longer matches the binding, so the full-scale value, which would
    // give 10, is ignored and the parameter keeps its default of 5.
    values.slots[1].generation.store(2);
    write(1, 1.0f, 1);
    rack.render(1);
    EXPECT_EQ(engine.slot(0).parameters[1], 5.0f) << "a value written for another binding generation";

    bind(2, 2, ModuleType::vco, 1);  // wrong type
    bind(3, 99, ModuleType::lfo, 1); // no such module
    bind(4, 2, ModuleType::lfo, 9);  // no such parameter
    // These are host control slots, not rack slots; the LFO itself sits in rack slot 0.
    for (std::size_t s = 2; s <= 4; ++s)
        write(s, 1.0f, 1);
    rack.render(1);
    EXPECT_EQ(engine.slot(0).parameters[1], 5.0f);
    // The word is recorded as applied even though no parameter changed, so a binding that can't be
    // met isn't tried again in each block.
    for (std::size_t s = 2; s <= 4; ++s)
        EXPECT_EQ(engine.lastAppliedHostWord(s), makeHostValueWord(1.0f, 1)) << "the value is consumed";
    // With no table set, rendering has to go on without reading host values.
    rack.setHostControls(nullptr);
    rack.render(1);
}

// The return value tells whether the target exists: view index 8 and module 5 are refused. A view
// that can't be played is still accepted for a valid target, but an empty view is stored in its
// place.
TEST_F(BlockLoop, SampleViewsAreValidatedAndStoredPerSlot)
{
    rack.add(4, ModuleType::clipCell);
    const float frames[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
    SamplePlaybackView view { frames, frames, 4, 48000.0, 7, 1 };
    EXPECT_FALSE(engine.setSamplePlaybackView(4, 8, view));
    EXPECT_FALSE(engine.setSamplePlaybackView(5, 0, view));
    EXPECT_TRUE(engine.setSamplePlaybackView(4, 0, view));
    EXPECT_EQ(engine.slot(0).sampleViews[0], view);
    // A single frame is too short to play. The call has to clear the good view stored just before,
    // so the module doesn't go on with the old sample.
    view.frames = 1;
    EXPECT_TRUE(engine.setSamplePlaybackView(4, 0, view));
    EXPECT_EQ(engine.slot(0).sampleViews[0], SamplePlaybackView {});
    view.frames = 4;
    view.sampleRate = NAN;
    EXPECT_TRUE(engine.setSamplePlaybackView(4, 3, view));
    EXPECT_EQ(engine.slot(0).sampleViews[3], SamplePlaybackView {});
}

TEST_F(BlockLoop, BlockEndPublishesOutputReadingsAndMetersDecay)
{
    constant(1, 25.0f); // the parameter range limits it to 10 V
    rack.add(2, ModuleType::lfo);
    rack.render(1);
    const OutputReading reading = engine.outputReading(1, 0);
    EXPECT_EQ(reading.channels, 1);
    EXPECT_EQ(reading.value, 10.0f);
    EXPECT_EQ(engine.outputActivity(1, 0), 1.0f);
    // Port 38 is past the last port, 37, and module 99 doesn't exist. Both give a reading with 0
    // channels.
    EXPECT_EQ(engine.outputReading(1, 38).channels, 0);
    EXPECT_EQ(engine.outputReading(99, 0).channels, 0);

    rack.setParameter(1, polOffset, 0.0f);
    rack.render(1000, 1000);
    // A full meter falls by the factor 0.9995 per sample, so after 1000 silent samples it reads
    // about 0.606.
    EXPECT_NEAR(engine.outputActivity(1, 0), std::pow(0.9995, 1000.0), 1e-3);
}

TEST_F(BlockLoop, MetersOffReadZeroWhileTheReadingsGoOn)
{
    rack.add(1, ModuleType::midiCv);
    rack.add(2, ModuleType::multiple);
    rack.connect(1, 1, 1, 2, 0);
    rack.noteOn(60, 1.0f, 0);
    rack.render(64, 64);
    EXPECT_EQ(engine.outputActivity(2, 0), 1.0f);

    // Metering stops while the gate is still high, so the output stays at 10 V and only the meter
    // may drop to 0.
    engine.setMetering(false);
    rack.render(64, 64);
    EXPECT_EQ(engine.outputActivity(2, 0), 0.0f) << "a stopped meter does not keep its old level";
    EXPECT_EQ(engine.outputReading(2, 0).value, 10.0f);
    EXPECT_EQ(out(2, 0).values[0], 10.0f);

    // Started again, a meter starts from 0 and counts only samples from then on.
    rack.noteOff(60, 0);
    engine.setMetering(true);
    // The gate fell at offset 0, so all 1000 samples are silent. A level remembered from before
    // the stop would still show as about 0.606 here.
    rack.render(1000, 1000);
    EXPECT_EQ(engine.outputActivity(2, 0), 0.0f);
    rack.noteOn(60, 1.0f, 0);
    rack.render(64, 64);
    EXPECT_EQ(engine.outputActivity(2, 0), 1.0f);
}

TEST_F(BlockLoop, MetersTakeTheLargestValueOfEveryChannel)
{
    for (const int width : { 5, 8, 11, 16 })
    {
        RackHarness local { 48000.0 };
        local.add(1, ModuleType::midiCv); // pitch: channel c = c / 12 V, the largest in the last channel
        local.setParameter(1, 0, static_cast<float>(width));
        for (int n = 0; n < width; ++n)
            local.engine().handleMidi(RackMidiEvent { 0, 0, static_cast<std::uint8_t>(60 + n), 1.0f, 0 });
        local.render(64, 64);
        // A meter reads a tenth of the voltage. With 16 channels the top one has 15/12 = 1.25 V
        // and the meter shows 0.125; a meter that missed the last channel would show less.
        EXPECT_FLOAT_EQ(local.engine().outputActivity(1, 0), 0.1f * static_cast<float>(width - 1) / 12.0f) << width;
    }
}

// The peak is held undiminished to the end of its own block, and decay starts with the next one.
// Were the peak to decay within its block, the gate at sample 100 would read below 1 at sample
// 255.
TEST_F(BlockLoop, MetersHoldTheBlockPeakAndDecayAtOneRateForAnyBlockSize)
{
    rack.add(1, ModuleType::midiCv);
    rack.noteOn(60, 1.0f, 100);
    rack.noteOff(60, 101);
    rack.render(256, 256);
    EXPECT_EQ(out(1, 1).values[0], 0.0f) << "the gate was high for one sample in the block";
    EXPECT_EQ(engine.outputActivity(1, 1), 1.0f) << "a one-sample 10 V peak inside the block reads 1";

    // A one-sample gate on the block's first or last sample counts in that block and not in the next.
    for (std::uint32_t at : { 0u, 255u })
    {
        RackHarness fresh { 48000.0 };
        fresh.add(1, ModuleType::midiCv);
        const auto on = static_cast<std::int32_t>(at);
        fresh.noteOn(60, 1.0f, on);
        // For a note at 255 the note-off belongs to the next block, as offset 256 would be past
        // the end. It is sent there at offset 0, before the first sample, so that block hears no
        // gate at all and only decays, to about 0.88.
        if (on + 1 < 256)
            fresh.noteOff(60, on + 1);
        fresh.render(256, 256);
        EXPECT_EQ(fresh.engine().outputActivity(1, 1), 1.0f) << at;
        if (on + 1 == 256)
            fresh.noteOff(60, 0);
        fresh.render(256, 256);
        EXPECT_NEAR(fresh.engine().outputActivity(1, 1), std::pow(0.9995, 256.0), 1e-4) << at;
    }

    // 960 is a whole number of blocks for each size: 960, 15 and 1. All three must end at
    // 0.9995^960, about 0.619, so the decay for a block has to follow its length.
    for (std::size_t blockSize : { 1u, 64u, 960u })
    {
        RackHarness fresh { 48000.0 };
        fresh.add(1, ModuleType::attenuverter);
        fresh.setParameter(1, polOffset, 10.0f);
        fresh.render(blockSize, blockSize);
        fresh.setParameter(1, polOffset, 0.0f);
        fresh.render(960, blockSize);
        EXPECT_NEAR(fresh.engine().outputActivity(1, 0), std::pow(0.9995, 960.0), 1e-4) << blockSize;
    }
}

// A one-sample gate in the middle of a block on an output of each position: MIDI POLY CV's gate sits in
// the middle of its three outputs; KEYBED BRIDGE's fourth voice gate, the last of its eleven, takes the
// note after three held ones.
TEST_F(BlockLoop, AOneSampleGateReadsInTheMeterOfEveryOutputPosition)
{
    struct Case
    {
        ModuleType type;
        std::uint8_t gate;
        std::vector<std::uint8_t> held;
    };
    for (const Case& c : { Case { ModuleType::midiCv, 1, {} }, Case { ModuleType::keybedBridge, 10, { 60, 62, 64 } } })
    {
        RackHarness local { 48000.0 };
        local.add(1, c.type);
        // Held from offset 0 and not released, so the first three voices stay taken and the note
        // at 100 goes to the fourth. MIDI POLY CV holds none, and its first voice takes the note.
        for (const std::uint8_t note : c.held)
            local.noteOn(note, 1.0f, 0);
        local.noteOn(67, 1.0f, 100);
        local.noteOff(67, 101);
        local.render(256, 256);
        const std::string name { moduleSpec(c.type).name };
        // The last sample shows no trace of the gate, so the meter's 1 can come only from the peak
        // inside the block.
        for (const float v : local.output(1, c.gate).values)
            EXPECT_EQ(v, 0.0f) << name << ": the gate is low at the block's end";
        EXPECT_EQ(local.engine().outputActivity(1, c.gate), 1.0f) << name;
    }
}

} // namespace
} // namespace kelto::morva
