// MIDI POLY CV, CURVE VCA, QUAD MIX, POLARIZER, MULTIPLE, NOISE LAB and MAIN OUTPUT.
#include "engine/RackEngine.h"
#include "modules/core/FrameModules.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// Exercises the simple core modules in small racks and compares their outputs with formulas
// written out in the tests. constant() and poly() supply voltages and MIDI voices, cables carry
// them into the module under test, and out() reads a port as the last rendered sample left it.
// Modules run in the order they were added, so a cable from a later module arrives one sample late
// and such tests render two samples.
class FrameModules : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    // Bound to the rack, so it has to be declared after it: members are initialised in order of
    // declaration.
    RackEngine& engine = rack.engine();

    // With nothing plugged in, this module puts out its offset, parameter 1, which makes it a
    // source of a fixed voltage.
    void constant(std::uint32_t id, float volts)
    {
        rack.add(id, ModuleType::attenuverter);
        rack.setParameter(id, 1, volts);
    }
    void poly(std::uint32_t id, int voices)
    {
        rack.add(id, ModuleType::midiCv);
        rack.setParameter(id, 0, static_cast<float>(voices));
    }
    const PolySignal& out(std::uint32_t id, std::size_t port = 0) { return rack.output(id, port); }
};

TEST_F(FrameModules, MidiPolyCvRoundsItsVoicesAndMapsNotesGatesAndVelocity)
{
    poly(1, 2);
    // Halfway values round up, so 2.5 gives three voices.
    rack.setParameter(1, 0, 2.5f);
    engine.handleMidi(RackMidiEvent { 0, 0, 48, 0.5f, 0 });
    engine.handleMidi(RackMidiEvent { 0, 0, 67, 1.0f, 0 });
    // The second field tells a press (0) from a release (1); this one lifts note 67 again.
    engine.handleMidi(RackMidiEvent { 0, 1, 67, 0.0f, 0 });
    rack.render(1);
    EXPECT_EQ(out(1, 0).channelCount, 3);
    EXPECT_EQ(out(1, 0).values[0], -1.0f);
    // A released voice keeps its pitch: 7 semitones above note 60 are 7/12 V, although its gate is
    // already low.
    EXPECT_FLOAT_EQ(out(1, 0).values[1], 7.0f / 12.0f);
    EXPECT_EQ(out(1, 0).values[2], 0.0f) << "an unused voice keeps note 60";
    EXPECT_EQ(out(1, 1).values[0], 10.0f);
    EXPECT_EQ(out(1, 1).values[1], 0.0f);
    EXPECT_EQ(out(1, 2).values[0], 5.0f);
}

TEST_F(FrameModules, MidiPolyCvGivesEachOfManyVoicesItsOwnNoteGateAndVelocity)
{
    poly(1, 6);
    const std::uint8_t notes[] { 0, 127, 61, 59, 72, 30 };
    for (std::size_t v = 0; v < 6; ++v)
        engine.handleMidi(RackMidiEvent { 0, 0, notes[v], 0.1f * static_cast<float>(v + 1), 0 });
    engine.handleMidi(RackMidiEvent { 0, 1, 59, 0.0f, 0 });
    rack.render(1);
    const MidiState& midi = engine.midiState();
    for (std::size_t v = 0; v < 8; ++v)
    {
        // The expected values come from the engine's own voice table, so the test does not depend
        // on which voice took which note.
        const MidiVoice& voice = midi.voices[v];
        const bool used = v < 6;
        // One volt per octave around note 60: note 127 gives 67 / 12, about 5.58 V.
        EXPECT_EQ(out(1, 0).values[v], used ? (static_cast<float>(voice.note) - 60.0f) / 12.0f : 0.0f) << v;
        EXPECT_EQ(out(1, 1).values[v], used && voice.active == 1 ? 10.0f : 0.0f) << v;
        EXPECT_EQ(out(1, 2).values[v], used ? voice.velocity * 10.0f : 0.0f) << v;
    }
    // Counting stops at channel 6, since the unused channels beyond it are 0 as well.
    const auto low = std::count(out(1, 1).values.begin(), out(1, 1).values.begin() + 6, 0.0f);
    EXPECT_EQ(low, 1) << "only the released key's gate is low";
}

// Voices still held past a lowered count leave nothing in the outputs past it.
TEST_F(FrameModules, MidiPolyCvWritesNothingPastItsVoices)
{
    poly(1, 8);
    for (std::uint8_t v = 0; v < 8; ++v)
        engine.handleMidi(RackMidiEvent { 0, 0, static_cast<std::uint8_t>(40 + v), 1.0f, 0 });
    rack.render(1);
    // Proves that the eighth voice was sounding, so that the zeros found below come from the
    // lowered count.
    ASSERT_EQ(out(1, 1).values[7], 10.0f);
    for (int voices : { 5, 6, 7, 2 })
    {
        rack.setParameter(1, 0, static_cast<float>(voices));
        rack.render(1);
        for (std::size_t port = 0; port < 3; ++port)
            for (std::size_t c = static_cast<std::size_t>(voices); c < polyChannelCount; ++c)
                ASSERT_EQ(out(1, port).values[c], 0.0f) << voices << " voices, port " << port << ", channel " << c;
        // The keys are still down, so the last voice within the count has to keep its gate high.
        EXPECT_EQ(out(1, 1).values[static_cast<std::size_t>(voices) - 1], 10.0f);
    }
}

TEST_F(FrameModules, CurveVcaShapesItsCvAndLimitsTheGain)
{
    constant(1, 5.0f); // audio
    constant(2, 5.0f); // cv
    rack.add(3, ModuleType::vca);
    rack.connect(1, 1, 0, 3, 0);
    rack.connect(2, 2, 0, 3, 1);
    rack.render(1);
    // 5 V of CV reads as 0.5. With the default curve of 0.35 the gain is 0.65 * 0.5 + 0.35 * 0.25
    // = 0.4125, so 5 V of audio leaves as 2.0625 V.
    const float cv = 0.5f;
    const float shaped = (1.0f - 0.35f) * cv + 0.35f * cv * cv;
    EXPECT_FLOAT_EQ(out(3).values[0], 5.0f * shaped);

    constant(4, 7.0f);
    // The second cable adds to the one already in the port: 5 V + 7 V.
    rack.connect(3, 4, 0, 3, 1); // cv 12 V reads as 1
    rack.setParameter(3, 0, 1.0f);
    rack.setParameter(3, 1, 1.0f);
    rack.render(2); // the VCA sits before module 4: it hears its previous sample
    // A CV of 1 shapes to 1 at whatever curve, as (1 - c) + c = 1, so the factor 1.5 is the gain's
    // upper limit and not a result of the curve.
    EXPECT_FLOAT_EQ(out(3).values[0], 5.0f * 1.5f);
}

TEST_F(FrameModules, QuadMixAddsAMonoInputToEveryPolyChannel)
{
    poly(1, 4);
    constant(2, 1.0f);
    rack.add(3, ModuleType::mixer);
    rack.connect(1, 1, 1, 3, 0); // 4-channel gate (0 V while no key is held)
    rack.connect(2, 2, 0, 3, 1);
    rack.render(1);
    ASSERT_EQ(out(3).channelCount, 4);
    // The gates add 0 V, so each channel holds the mono volt times the two default levels: 0.6 V.
    for (std::size_t c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(out(3).values[c], 1.0f * 0.75f * 0.8f);
}

TEST_F(FrameModules, AQuadMixWhoseCablesGoGivesOneChannelOfPlusZero)
{
    constant(1, -2.0f);
    rack.add(2, ModuleType::mixer);
    rack.connect(1, 1, 0, 2, 0);
    rack.connect(2, 1, 0, 2, 3);
    rack.render(64);
    // Both cables carry -2 V: -4 * 0.75 * 0.8 = -2.4 V.
    ASSERT_FLOAT_EQ(out(2).values[0], 2.0f * -2.0f * 0.75f * 0.8f);
    rack.disconnect(1);
    rack.disconnect(2);
    rack.render(64);
    EXPECT_EQ(out(2).channelCount, 1);
    for (float v : out(2).values)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v), 0u);
}

TEST_F(FrameModules, PolarizerScalesAndOffsets)
{
    constant(1, 2.0f);
    constant(2, -1.5f);
    rack.add(3, ModuleType::attenuverter);
    rack.setParameter(3, 0, -0.5f);
    rack.setParameter(3, 1, 3.0f);
    rack.connect(1, 1, 0, 3, 0);
    rack.connect(2, 2, 0, 3, 1);
    rack.render(1);
    // -1 V from the scaled input, 3 V of offset and -1.5 V of CV leave 0.5 V.
    EXPECT_FLOAT_EQ(out(3).values[0], 2.0f * -0.5f + 3.0f - 1.5f);
}

TEST_F(FrameModules, MultipleCopiesItsInputExactly)
{
    poly(1, 5);
    rack.add(2, ModuleType::multiple);
    rack.connect(1, 1, 0, 2, 0);
    engine.handleMidi(RackMidiEvent { 0, 0, 61, 1.0f, 0 });
    rack.render(1);
    for (std::size_t o = 0; o < 4; ++o)
    {
        EXPECT_EQ(out(2, o).channelCount, 5);
        EXPECT_EQ(out(2, o).connected, 1);
        EXPECT_FLOAT_EQ(out(2, o).values[0], 1.0f / 12.0f);
    }
}

TEST_F(FrameModules, MultipleCopiesEveryChannelAsItsInputsCountRisesAndFalls)
{
    poly(1, 16);
    rack.add(2, ModuleType::multiple);
    rack.connect(1, 1, 2, 2, 0);
    // Velocities from 0.05 to 0.8 give each channel its own voltage, 0.5 V to 8 V, so a swapped or
    // missing channel shows.
    for (std::uint8_t v = 0; v < 16; ++v)
        engine.handleMidi(RackMidiEvent { 0, 0, static_cast<std::uint8_t>(40 + v), 0.05f * static_cast<float>(v + 1), 0 });
    // The count falls and rises by turns, so that channels left from a larger count would be found
    // after a smaller one.
    for (const int count : { 16, 3, 9, 8, 1, 12 })
    {
        rack.setParameter(1, 0, static_cast<float>(count));
        rack.render(1);
        const PolySignal& velocity = out(1, 2);
        ASSERT_EQ(velocity.channelCount, count);
        for (std::size_t o = 0; o < 4; ++o)
        {
            EXPECT_EQ(out(2, o).channelCount, count);
            // The whole arrays are compared, which includes the channels past the count.
            EXPECT_EQ(out(2, o).values, velocity.values) << count << " channels, output " << o;
        }
    }
}

TEST_F(FrameModules, NoiseLabIsBoundedSeededByItsIdAndHoldsItsSlowValue)
{
    rack.add(1, ModuleType::noise);
    rack.add(2, ModuleType::noise);
    rack.setParameter(1, 1, 5.0f);
    std::vector<float> white1, white2, slow;
    for (int i = 0; i < 48000; ++i)
    {
        // out() shows just the latest sample, hence one sample at a time.
        rack.render(1);
        white1.push_back(out(1, 0).values[0]);
        white2.push_back(out(2, 0).values[0]);
        slow.push_back(out(1, 2).values[0]);
        EXPECT_EQ(out(1, 0).channelCount, 1);
    }
    EXPECT_NE(white1[0], white2[0]) << "different ids give different noise from the first sample";
    EXPECT_LE(test::peak(white1), 5.0f * 0.6f);
    // Evenly spread noise between -3 V and 3 V has an RMS of 3 / sqrt(3), about 1.73 V.
    EXPECT_NEAR(test::rms(white1), 3.0 / std::sqrt(3.0), 0.05);
    int changes = 0;
    for (std::size_t i = 1; i < slow.size(); ++i)
        changes += slow[i] != slow[i - 1] ? 1 : 0;
    // One second at 5 Hz; the tolerance of one allows for where the first change falls.
    EXPECT_NEAR(changes, 5, 1) << "5 Hz holds each value for about 9,600 samples";
    EXPECT_GT(test::peak(slow), 0.6f * 5.0f) << "SLOW ignores the level";
}

TEST_F(FrameModules, NoiseLabIsDeterministicForItsId)
{
    // A separate rack with the same module id has to produce the same sequence.
    RackHarness other(48000.0);
    rack.add(9, ModuleType::noise);
    other.add(9, ModuleType::noise);
    for (int i = 0; i < 100; ++i)
    {
        rack.render(1);
        other.render(1);
        ASSERT_EQ(out(9, 1).values[0], other.output(9, 1).values[0]);
    }
}

TEST_F(FrameModules, MainOutputPlaysMonoOnBothSidesAndDividesPolySums)
{
    constant(1, 5.0f);
    rack.add(2, ModuleType::audioOutput);
    rack.setParameter(2, 0, 1.0f);
    rack.setParameter(2, 1, 0.0f);
    rack.connect(1, 1, 0, 2, 0);
    rack.render(1);
    // The output scales volts by 0.2, so 5 V becomes full scale with soft clipping off.
    EXPECT_FLOAT_EQ(rack.left()[0], 1.0f);
    EXPECT_FLOAT_EQ(rack.right()[0], 1.0f);

    poly(3, 4);
    for (std::uint8_t n = 0; n < 4; ++n)
        engine.handleMidi(RackMidiEvent { 0, 0, static_cast<std::uint8_t>(60 + n), 1.0f, 0 });
    rack.disconnect(1);
    rack.connect(2, 3, 1, 2, 0); // four gates of 10 V
    rack.clearOutput();
    rack.render(2); // MIDI POLY CV sits after the output: one sample late
    // The sum of 40 V is divided by the square root of the four channels, then scaled: 20 * 0.2 =
    // 4. With soft clipping at 0 it passes above full scale.
    EXPECT_FLOAT_EQ(rack.left()[1], 40.0f / 2.0f * 0.2f);
    EXPECT_FLOAT_EQ(rack.right()[1], rack.left()[1]);
}

TEST_F(FrameModules, MainOutputSoftClipsAndMetersThroughOutputsZeroAndOne)
{
    constant(1, 5.0f);
    rack.add(2, ModuleType::audioOutput);
    rack.setParameter(2, 0, 1.0f);
    rack.setParameter(2, 1, 1.0f);
    rack.connect(1, 1, 0, 2, 0);
    rack.render(1);
    // The signal is 5 V * 0.2 = 1 and the drive at full soft clip is 1 + 4 = 5, so the numerator
    // is tanh(1 * 5). The division brings a full-scale input back to exactly 1.
    const float expected = std::tanh(5.0f) / std::tanh(5.0f);
    EXPECT_FLOAT_EQ(rack.left()[0], expected);
    EXPECT_FLOAT_EQ(rack.output(2, 0).values[0], 10.0f * expected);
    EXPECT_EQ(engine.outputActivity(2, 1), 1.0f);

    rack.setParameter(1, 1, 0.0f);
    rack.render(48000, 4800);
    // After one silent second the 10 V meter stands at about 0.18 V.
    EXPECT_NEAR(rack.output(2, 0).values[0], 10.0f * std::exp(-4.0f), 0.01f) << "meters fall by e^-4 per second";
}

// The kept reciprocals of the soft-clip normaliser and the summing norm follow the knob and the
// channel count, within a rounding of the formula's divisions.
TEST_F(FrameModules, MainOutputFollowsItsSoftClipAndChannelCountAsTheyChange)
{
    rack.add(1, ModuleType::audioOutput);
    rack.setParameter(1, 0, 1.0f);
    poly(2, 3);
    for (std::uint8_t n = 0; n < 3; ++n)
        engine.handleMidi(RackMidiEvent { 0, 0, static_cast<std::uint8_t>(60 + n), 1.0f, 0 });
    rack.connect(1, 2, 1, 1, 0); // 10 V gates
    struct Step
    {
        float softClip;
        int voices;
    };
    // The first change moves the knob alone, the second the channel count alone and the third
    // both, so a kept value that missed one of them would show.
    for (const Step step : { Step { 0.2f, 3 }, Step { 0.7f, 3 }, Step { 0.7f, 2 }, Step { 1.0f, 1 } })
    {
        rack.setParameter(1, 1, step.softClip);
        rack.setParameter(2, 0, static_cast<float>(step.voices));
        rack.clearOutput();
        rack.render(2); // MIDI POLY CV sits after the output: one sample late
        // Three 10 V gates give 30 / sqrt(3) * 0.2, about 3.46; a single gate gives 2.
        const double plain = 10.0 * step.voices / std::sqrt(static_cast<double>(step.voices)) * 0.2;
        const double drive = 1.0 + 4.0 * step.softClip;
        // Blends from the plain signal to its normalised tanh by the knob. At knob 1 with one
        // voice, plain 2 and drive 5 give tanh(10) / tanh(5), just over 1.
        const double expected = plain + (std::tanh(plain * drive) / std::tanh(drive) - plain) * step.softClip;
        EXPECT_NEAR(rack.left()[1], expected, 2e-6 * expected) << step.softClip << " " << step.voices;
        EXPECT_EQ(rack.right()[1], rack.left()[1]);
    }
}

} // namespace
} // namespace kelto::morva
