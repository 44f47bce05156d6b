// PITCH COMPASS, INTERVAL LEDGER, VOLTAGE PALETTE, MIRROR LAB, BUS BRANCH and VOLTAGE ALGEBRA.
#include "engine/RackEngine.h"
#include "support/ChannelsAlone.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// Fixture for tests that run modules inside a whole rack. At 48 kHz a time in seconds turns into a
// sample count by multiplying by 48000, and the gate lengths expected below are worked out that
// way.
class Utilities : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    // Refers into rack, so it has to stay declared after it: members are initialised in
    // declaration order.
    RackEngine& engine = rack.engine();
    // Goes up by one with every patch, so cables added later in a test get an id of their own.
    std::uint32_t nextCable = 1;

    // Makes a steady voltage source: an attenuverter with nothing patched into it puts out the
    // volts held in its parameter 1.
    void constant(std::uint32_t id, float volts)
    {
        rack.add(id, ModuleType::attenuverter);
        rack.setParameter(id, 1, volts);
    }
    void setConstant(std::uint32_t id, float volts) { rack.setParameter(id, 1, volts); }
    // Makes a polyphonic pitch source with one channel per note, in the order listed. A note gives
    // (note - 60) / 12 volts, so 72, 84, 96, 108 arrive as 1, 2, 3 and 4 V on channels 0 to 3.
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
    // Samples for which the output stays at 10 V, from the current sample on.
    int gateLength(std::uint32_t id, std::size_t port)
    {
        // The current sample is counted before the next is rendered, so a caller must already have
        // rendered the gate's first sample. On return the rack stands on the first sample after
        // the gate.
        int length = 0;
        // The bound ends the loop when a gate never falls; the test then fails on the length
        // instead of hanging.
        while (value(id, port) == 10.0f && length < 100000)
        {
            ++length;
            rack.renderBlock(1);
        }
        return length;
    }
};

TEST_F(Utilities, PitchCompassQuantisesToTheScaleWithTheLowerNeighbourFirst)
{
    constant(1, 0.0f);
    rack.add(10, ModuleType::pitchCompass); // major on C
    patch(1, 0, 10, 0);
    struct Case { float volts; int scale; int root; int note; };
    // The nearest note is 60 + 12 x volts, so 10 V asks for 180 and is held at 127, while -10 V
    // asks for -60 and is held at 0. With two scale notes equally near, the lower one wins: C
    // sharp in C major goes to C, not D.
    const Case cases[] = {
        { 1.0f / 12.0f, 1, 0, 60 },  // C sharp -> C
        { 3.0f / 12.0f, 1, 0, 62 },  // D sharp -> D
        { 6.0f / 12.0f, 1, 0, 65 },  // F sharp -> F
        { 1.0f / 12.0f, 0, 0, 61 },  // chromatic keeps every semitone
        { 10.0f, 0, 0, 127 },        // held at the top
        { -10.0f, 1, 0, 0 },         // held at the bottom (C)
        { 1.0f / 12.0f, 2, 1, 61 },  // minor on C sharp
        { 1.0f / 12.0f, 2, 0, 60 },  // minor on C: only the root turned
        { 4.0f / 12.0f, 4, 0, 64 },  // pentatonic
        { 5.0f / 12.0f, 4, 0, 64 },  // F -> E (lower first)
    };
    for (const Case& c : cases)
    {
        // The rack is shared by all the cases, so volts, scale and root are all set again each
        // time and nothing carries over from the case before.
        setConstant(1, c.volts);
        rack.setParameter(10, 1, static_cast<float>(c.scale));
        rack.setParameter(10, 0, static_cast<float>(c.root));
        rack.renderBlock(1);
        // The output is the chosen note back in volts around note 60: note 127 reads 67 / 12,
        // about 5.58 V. The display shows the note number itself.
        EXPECT_FLOAT_EQ(value(10, 0), static_cast<float>(c.note - 60) / 12.0f) << c.volts << " V scale " << c.scale;
        EXPECT_EQ(engine.moduleDisplayValue(10), static_cast<float>(c.note));
    }
}

TEST_F(Utilities, PitchCompassChangeGateLastsItsLengthAndRestartsOnANewNote)
{
    constant(1, 0.0f);
    rack.add(10, ModuleType::pitchCompass);
    // 0.005 s x 48000 = 240 samples.
    rack.setParameter(10, 3, 0.005f); // 240 samples
    patch(1, 0, 10, 0);
    rack.renderBlock(1);
    EXPECT_EQ(gateLength(10, 1), 240) << "the first sample is a change";
    setConstant(1, 2.0f / 12.0f);
    // Uses up 100 samples of the gate for D. The change to E that follows must still measure a
    // full 240; a gate that was not restarted would have only about 140 left.
    rack.render(100, 1);
    setConstant(1, 4.0f / 12.0f);
    rack.renderBlock(1);
    EXPECT_EQ(gateLength(10, 1), 240);
    rack.setParameter(10, 2, 12.0f); // transpose up an octave
    rack.renderBlock(1);
    // E is 4 semitones above C and the transposition adds 12, hence 16 / 12 V.
    EXPECT_FLOAT_EQ(value(10, 0), 16.0f / 12.0f);
    // 300 samples outlast a 240-sample gate, so none is still open when the next change is
    // measured.
    rack.render(300, 1);
    rack.setParameter(10, 3, 0.002f); // a new length holds from the next change
    setConstant(1, 5.0f / 12.0f);
    rack.renderBlock(1);
    // 0.002 s x 48000 = 96 samples, counted from the change to F.
    EXPECT_EQ(gateLength(10, 1), 96);
}

TEST_F(Utilities, IntervalLedgerFansOutAMajorTriadAndOctaveAndGlides)
{
    // The input is held at 0.5 V, so the first four outputs should read it plus 0, 4, 7 and 12
    // semitones, at 1/12 V each.
    constant(1, 0.5f);
    rack.add(10, ModuleType::intervalLedger);
    patch(1, 0, 10, 0);
    rack.renderBlock(1);
    EXPECT_FLOAT_EQ(value(10, 0), 0.5f);
    EXPECT_FLOAT_EQ(value(10, 1), 0.5f + 4.0f / 12.0f);
    EXPECT_FLOAT_EQ(value(10, 2), 0.5f + 7.0f / 12.0f);
    EXPECT_FLOAT_EQ(value(10, 3), 1.5f);
    EXPECT_EQ(gateLength(10, 4), 48) << "1 ms change gate on the first sample";

    constant(2, 3.0f);
    // 3 V x 1 semitone per volt gives a spread of 3 semitones, shared out in equal steps: 0, 1, 2
    // and 3 extra semitones on outputs 0 to 3.
    patch(2, 0, 10, 2); // spread CV 3 V at 1 semitone per volt
    rack.setParameter(10, 5, 1.0f);
    rack.setParameter(10, 0, -12.0f);
    rack.setParameter(10, 1, 50.0f);
    rack.render(2, 1);
    // Transposition of -12 semitones plus 50 cents is -11.5 semitones, so the root falls from 0.5
    // V to about -0.458 V.
    const float root = 0.5f + (-12.0f + 0.5f) / 12.0f;
    EXPECT_NEAR(value(10, 0), root, 1e-6f);
    EXPECT_NEAR(value(10, 1), root + (4.0f + 1.0f) / 12.0f, 1e-6f);
    EXPECT_NEAR(value(10, 2), root + (7.0f + 2.0f) / 12.0f, 1e-6f);
    EXPECT_NEAR(value(10, 3), root + (12.0f + 3.0f) / 12.0f, 1e-6f);
    // The display gives the transposition alone, without the 0.5 V input.
    EXPECT_FLOAT_EQ(engine.moduleDisplayValue(10), -11.5f);

    rack.setParameter(10, 6, 1.0f); // 1 s glide
    setConstant(1, 1.5f);
    rack.render(48000, 256);
    // The input rose by 1 V and one time constant of 1 s has passed, so the output should have
    // covered 1 - 1/e, about 63 % of the way.
    EXPECT_NEAR((value(10, 0) - root) / 1.0f, 1.0f - std::exp(-1.0f), 0.002f);
}

TEST_F(Utilities, IntervalLedgerIgnoresMovesBelowOneCent)
{
    constant(1, 0.0f);
    rack.add(10, ModuleType::intervalLedger);
    patch(1, 0, 10, 0);
    // Lets the 48-sample gate of the very first note run out, so that the gate reads 0 unless a
    // later move opens it.
    rack.render(100, 1);
    // One cent is 1/1200 V, about 0.00083 V. This move of 0.0007 V stays below it; 0.0016 V is
    // nearly two cents from the start and more than one from here.
    setConstant(1, 0.0007f);
    rack.renderBlock(1);
    EXPECT_EQ(value(10, 4), 0.0f);
    setConstant(1, 0.0016f);
    rack.renderBlock(1);
    EXPECT_EQ(value(10, 4), 10.0f);
}

TEST_F(Utilities, VoltagePaletteOffsetsUnpatchedLanesAndFindsSumMinimumAndMaximum)
{
    rack.add(10, ModuleType::voltagePalette);
    // Lane k has its gain at parameter 2k and its offset at 2k + 1. With no cable the offsets 1,
    // 2, 3 and 4 V come straight out, giving sum 10, minimum 1 and maximum 4.
    for (std::uint8_t k = 0; k < 4; ++k)
        rack.setParameter(10, static_cast<std::uint8_t>(2 * k + 1), static_cast<float>(k + 1));
    rack.render(1);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(value(10, k), static_cast<float>(k + 1));
    EXPECT_FLOAT_EQ(value(10, 4), 10.0f);
    EXPECT_FLOAT_EQ(value(10, 5), 1.0f);
    EXPECT_FLOAT_EQ(value(10, 6), 4.0f);

    polyPitch(1, { 72, 84, 96, 108 });
    patch(1, 0, 10, 0);
    // Lane 0 becomes 1 V minus its input, so channel 3, fed with 4 V, reads -3 V.
    rack.setParameter(10, 0, -1.0f);
    rack.render(2);
    // One four-channel input widens every output, the lanes without a cable included.
    for (std::size_t o = 0; o < 7; ++o)
        EXPECT_EQ(channels(10, o), 4);
    EXPECT_FLOAT_EQ(value(10, 0, 3), -3.0f);
    EXPECT_FLOAT_EQ(value(10, 5, 3), -3.0f);
    // The unpatched lanes add their 2 + 3 + 4 = 9 V on each channel of the sum.
    EXPECT_FLOAT_EQ(value(10, 4, 3), -3.0f + 9.0f);
}

TEST_F(Utilities, MirrorLabSplitsEachLaneWithItsOwnWidth)
{
    constant(1, -3.0f);
    polyPitch(2, { 72, 84, 96, 108 });
    rack.add(10, ModuleType::mirrorLab);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    rack.render(1);
    // Lane 0 is fed -3 V: its positive half (output 0) is 0, its negative half (output 1) is 3 V
    // as a positive voltage, its magnitude (output 8) is 3 V, and output 9 stays at 0 because the
    // input is not positive.
    EXPECT_EQ(value(10, 0), 0.0f);
    EXPECT_EQ(value(10, 1), 3.0f);
    EXPECT_EQ(value(10, 8), 3.0f);
    EXPECT_EQ(value(10, 9), 0.0f);
    EXPECT_EQ(channels(10, 0), 1);
    // Lane 1 keeps its four channels beside the mono lane 0.
    EXPECT_EQ(channels(10, 2), 4);
    EXPECT_EQ(channels(10, 11), 4);
    EXPECT_EQ(value(10, 2, 3), 4.0f);
    EXPECT_EQ(value(10, 11, 3), 10.0f);
    // A gain of 0 turns lane 0 into exactly 0 V, the border case for the polarity output.
    rack.setParameter(10, 0, 0.0f);
    rack.render(1);
    EXPECT_EQ(value(10, 9), 0.0f) << "0 V has no sign";
    // Offset 2 and gain 2 give -3 x 2 + 2 = -4 V, which shows as 4 V on the negative half.
    rack.setParameter(10, 1, 2.0f);
    rack.setParameter(10, 0, 2.0f);
    rack.render(1);
    EXPECT_EQ(value(10, 1), 4.0f);
}

TEST_F(Utilities, BusBranchCopiesBusesAndNormalsEachToThePrevious)
{
    polyPitch(1, { 72, 84, 96 });
    constant(2, 7.0f);
    rack.add(10, ModuleType::busBranch);
    patch(1, 0, 10, 0);
    rack.render(1);
    for (std::size_t o = 0; o < 12; ++o)
    {
        // Compares the whole channel array, so the entries past the third channel must match as
        // well.
        EXPECT_EQ(rack.output(10, o).values, rack.output(1, 0).values) << "output " << o;
        EXPECT_EQ(channels(10, o), 3);
        EXPECT_EQ(rack.output(10, o).connected, 1) << "the input's connected flag travels too";
    }
    // A cable at input 2 breaks the chain there: outputs 0 to 5 go on carrying the three-channel
    // bus of input 0, while outputs 6 to 11 switch to the mono 7 V.
    patch(2, 0, 10, 2);
    rack.render(1);
    for (std::size_t o = 0; o < 6; ++o)
        EXPECT_EQ(channels(10, o), 3);
    for (std::size_t o = 6; o < 12; ++o)
    {
        EXPECT_EQ(channels(10, o), 1);
        EXPECT_EQ(value(10, o), 7.0f);
    }
}

TEST_F(Utilities, VoltageAlgebraRelatesItsInputsWithinTheLimit)
{
    constant(1, 5.0f);
    constant(2, 5.0f);
    rack.add(10, ModuleType::voltageAlgebra);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    rack.render(1);
    const float expected[] = { 10.0f, 0.0f, 5.0f, 5.0f, 5.0f, 0.0f };
    for (std::size_t o = 0; o < 6; ++o)
        EXPECT_FLOAT_EQ(value(10, o), expected[o]) << "output " << o;

    // B becomes 5 x -0.4 = -2 V and the offset adds 1 V to every output: sum 3 + 1, difference 7 +
    // 1, the larger input 5 + 1, and the size of the difference 7 + 1.
    rack.setParameter(10, 1, -0.4f);
    rack.setParameter(10, 2, 1.0f);
    rack.render(1);
    const float afterGain[] = { 5.0f - 2.0f + 1.0f, 5.0f + 2.0f + 1.0f, -2.0f + 1.0f, -1.0f, 6.0f, 8.0f };
    for (std::size_t o = 0; o < 6; ++o)
        EXPECT_FLOAT_EQ(value(10, o), afterGain[o]) << "output " << o;

    // The outputs just checked reach 8 V, so a limit of 1 V has to act for these bounds to hold.
    rack.setParameter(10, 3, 1.0f);
    rack.render(1);
    for (std::size_t o = 0; o < 6; ++o)
    {
        EXPECT_LE(value(10, o), 1.0f);
        EXPECT_GE(value(10, o), -1.0f);
    }
    constant(3, 10.0f);
    patch(3, 0, 10, 2); // gain A CV: 1 + 2 = 3, held at 2
    // The limit is raised and the offset cleared so that the sum shows the gain alone: 5 x 2 - 2 =
    // 8 V. A gain of 3 that was not held would give 13 V.
    rack.setParameter(10, 3, 20.0f);
    rack.setParameter(10, 2, 0.0f);
    rack.render(2);
    EXPECT_FLOAT_EQ(value(10, 0), 10.0f - 2.0f);
}

// Each poly channel gives the bits its inputs give alone, its inputs going from seven channels to
// three and back to six (a channel-wise type's ports all at that width; the others with one mono
// port and, where there is one, a third port of three channels) and reaching past 20 V; the outputs
// stay 0 past their counts.
TEST(UtilityLanes, EveryChannelGivesTheBitsOfItsInputsAlone)
{
    struct Case
    {
        ModuleType type;
        // Pairs of parameter index and value; parameters not listed are left out of the
        // comparison's settings.
        std::vector<std::pair<std::uint8_t, float>> parameters;
        bool monoPort;
    };
    const Case cases[] = {
        { ModuleType::mirrorLab, { { 0, 1.7f }, { 1, -0.4f }, { 2, -2.0f }, { 5, 3.0f }, { 6, 0.0f } }, false },
        { ModuleType::pitchCompass, { { 0, 3.0f }, { 1, 4.0f }, { 2, 5.0f }, { 3, 0.003f } }, false },
        { ModuleType::pitchCompass, { { 1, 2.0f } }, true },
        { ModuleType::voltagePalette, { { 0, 1.5f }, { 1, -2.0f }, { 2, -0.7f }, { 5, 3.0f }, { 6, 0.4f } }, false },
        { ModuleType::voltagePalette, { { 0, 0.8f }, { 3, 1.0f }, { 4, -1.2f }, { 7, -4.0f } }, true },
        { ModuleType::voltageAlgebra, { { 0, 0.9f }, { 1, -0.6f }, { 2, 1.5f }, { 3, 12.0f } }, false },
        { ModuleType::voltageAlgebra, { { 0, -1.1f }, { 1, 1.3f }, { 2, -2.5f }, { 3, 20.0f } }, true },
    };
    for (const Case& k : cases)
    {
        // A 25 V sine whose speed depends on channel and port, so channels of one port never share
        // a signal and a mix-up between them shows. Channel 0 of port 0 peaks near sample 785.
        const auto input = [](const PortSpec& port, std::size_t c, int n) {
            return 25.0f * std::sin(0.002f * static_cast<float>(n) * static_cast<float>(c + 3 * port.index + 1));
        };
        // Mono and three-channel ports keep their width for the whole run; the other ports change
        // at samples 1000 and 2000.
        const auto count = [&k](const PortSpec& port, int n) -> std::size_t {
            if (k.monoPort && port.index == 1)
                return 1;
            if (k.monoPort && port.index == 2)
                return 3;
            return n < 1000 ? 7 : (n < 2000 ? 3 : 6);
        };
        const test::AloneComparison r = test::compareChannelsAlone(k.type, k.parameters, 7, 3000, input, count);
        const std::string name(moduleSpec(k.type).id);
        // Exactly 0, with no tolerance: a channel computed beside others may not differ in
        // rounding from one computed alone.
        EXPECT_EQ(r.largest, 0.0) << name;
        // Keeps the test from passing on silence, where equal outputs would prove nothing.
        EXPECT_GT(r.peak, 1.0) << name;
        EXPECT_EQ(r.spareNonZero, 0) << name;
    }
}

} // namespace
} // namespace kelto::morva
