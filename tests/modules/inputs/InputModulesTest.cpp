// KEYBED BRIDGE, HOST INLET, MIDI PULSE BRIDGE, MIDI EXPRESSION, MIDI CONTROL BANK, MIDI TRIGGER GRID.
#include "engine/RackEngine.h"
#include "support/AllocationCounter.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// Number and value default to zero so that messages without data, such as Start or Clock, can be
// sent by kind alone. The first and last members of the event stay zero for all tests here.
RackMidiEvent event(RackMidiEventKind kind, std::uint8_t number = 0, float value = 0.0f)
{
    return RackMidiEvent { 0, static_cast<std::uint8_t>(kind), number, value, 0 };
}

// The rack runs at 48 kHz, so 1 ms is 48 samples; the sample counts expected below rest on that
// rate. Except in the allocation test, the module under test has id 1.
class InputModules : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    // Bound to the engine inside rack, so rack has to be declared first: members are initialised
    // in declaration order.
    RackEngine& engine = rack.engine();

    const PolySignal& out(std::uint32_t id, std::size_t port) { return rack.output(id, port); }
    // The channel index is not compared with channelCount, so a caller has to keep it in range
    // itself.
    float value(std::uint32_t id, std::size_t port, std::size_t channel = 0) { return out(id, port).values[channel]; }
    float display(std::uint32_t id) { return engine.moduleDisplayValue(id); }
    void send(RackMidiEventKind kind, std::uint8_t number = 0, float v = 0.0f) { rack.midi(event(kind, number, v)); }
};

// Three notes are held with two voices in use. The polyphonic outputs carry two channels, while
// the third note still sets its own pitch output and leaves its gate low.
TEST_F(InputModules, KeybedBridgeKeepsDedicatedPitchesButGatesOnlyTheVoicesInUse)
{
    rack.add(1, ModuleType::keybedBridge);
    rack.setParameter(1, 0, 2.0f);
    rack.setParameter(1, 1, 12.0f);      // transpose an octave
    rack.setParameter(1, 2, 5.0f);       // gate level
    rack.setParameter(1, 3, 2.0f);       // velocity curve
    send(RackMidiEventKind::NoteOn, 60, 0.5f);
    send(RackMidiEventKind::NoteOn, 72, 1.0f);
    send(RackMidiEventKind::NoteOn, 48, 1.0f);
    rack.render(1);
    EXPECT_EQ(out(1, 0).channelCount, 2);
    EXPECT_EQ(out(1, 1).channelCount, 2);
    // Pitch is one volt per octave with note 60 at 0 V: (60 + 12 - 60) / 12 = 1 V here, and (72 +
    // 12 - 60) / 12 = 2 V for the second voice.
    EXPECT_FLOAT_EQ(value(1, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(value(1, 0, 1), 2.0f);
    EXPECT_FLOAT_EQ(value(1, 1, 0), 5.0f);
    EXPECT_FLOAT_EQ(value(1, 2, 0), 2.5f) << "10 * 0.5^2";
    EXPECT_FLOAT_EQ(value(1, 7), 0.0f) << "pitchC follows voice 2 (note 48) transposed";
    EXPECT_FLOAT_EQ(value(1, 8), 0.0f) << "gateC stays low above the voice count";
    EXPECT_FLOAT_EQ(value(1, 4), 5.0f);
    EXPECT_EQ(out(1, 7).channelCount, 1);
    EXPECT_FLOAT_EQ(display(1), 2.0f);

    send(RackMidiEventKind::NoteOff, 60);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(1, 4), 0.0f);
    EXPECT_FLOAT_EQ(value(1, 3), 1.0f) << "a released voice keeps its pitch";
}

// The velocity volts follow a curve turned while a note is held and each new note's velocity.
TEST_F(InputModules, KeybedBridgeVelocityFollowsTheCurveAndEveryNewNote)
{
    // The curve is left at its default, which is linear: velocity 0.5 gives 10 * 0.5 = 5 V.
    rack.add(1, ModuleType::keybedBridge);
    send(RackMidiEventKind::NoteOn, 60, 0.5f);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(1, 2, 0), 5.0f);
    // No new note is sent here, so the drop from 5 V to 2.5 V has to come from applying the curve
    // again to the held note's stored velocity.
    rack.setParameter(1, 3, 2.0f);
    rack.render(1);
    EXPECT_FLOAT_EQ(value(1, 2, 0), 2.5f) << "10 * 0.5^2";
    for (const float velocity : { 0.25f, 0.75f })
    {
        // No sample is rendered between the release and the new note, so the module never gets a
        // sample with the gate low. The new velocity has to show all the same: 0.625 V for 0.25
        // and 5.625 V for 0.75.
        send(RackMidiEventKind::NoteOff, 60);
        send(RackMidiEventKind::NoteOn, 60, velocity);
        rack.render(1);
        // The repeated note may land on another voice than before, so the voice is found by its
        // raised gate instead of being assumed to be 0.
        std::size_t voice = 0;
        while (voice < 4 && value(1, 1, voice) == 0.0f)
            ++voice;
        // Stops the test when no gate is high; otherwise the next check would read a channel that
        // holds no note.
        ASSERT_LT(voice, 4u);
        EXPECT_FLOAT_EQ(value(1, 2, voice), 10.0f * velocity * velocity);
    }
}

// One host unit is 5 V times the gain, and outputs stop at 20 V. At gain 2 the sides are 50 V and
// -10 V before the clamp, and the display shows that 50.
TEST_F(InputModules, HostInletScalesSplitsIntoMidSideAndClampsTheOutputsButNotTheDisplay)
{
    rack.add(1, ModuleType::hostInlet);
    rack.setParameter(1, 0, 2.0f);
    const std::vector<float> left(8, 5.0f);
    const std::vector<float> right(8, -1.0f);
    rack.setHostInput(left, right);
    rack.renderBlock(1);
    EXPECT_FLOAT_EQ(value(1, 0), 20.0f);
    EXPECT_FLOAT_EQ(value(1, 1), -10.0f);
    // Mid and side are formed before the clamp: (50 - 10) / 2 = 20 V and (50 + 10) / 2 = 30 V,
    // held to 20. From the clamped left side, mid would be only 5 V.
    EXPECT_FLOAT_EQ(value(1, 2), 20.0f);
    EXPECT_FLOAT_EQ(value(1, 3), 20.0f);
    EXPECT_FLOAT_EQ(display(1), 50.0f);

    rack.setParameter(1, 0, 1.0f);
    rack.renderBlock(1);
    // At gain 1 the left side is 5 * 5 = 25 V, so the condition is true and 20 V is expected.
    EXPECT_FLOAT_EQ(value(1, 0), 25.0f > 20.0f ? 20.0f : 25.0f);
    // Taken from 25 V and -5 V: mid is (25 - 5) / 2 = 10 V and side (25 + 5) / 2 = 15 V. A left
    // side clamped to 20 V first would give 7.5 V and 12.5 V.
    EXPECT_FLOAT_EQ(value(1, 2), 10.0f);
    EXPECT_FLOAT_EQ(value(1, 3), 15.0f);
}

TEST_F(InputModules, MidiPulseBridgeStepsOnEveryDivisionOfTheMidiClockAndHoldsPulsesTheirWidth)
{
    rack.add(1, ModuleType::midiPulseBridge); // division 6, width 5 ms = 240 samples
    send(RackMidiEventKind::Start);
    std::vector<std::uint64_t> stepTicks;
    std::vector<int> clockLengths;
    int startSamples = 0;
    // Thirty clocks, 1,000 samples apart, cover one quarter note of 24 clocks and part of the
    // next. The spacing is longer than the 240-sample pulse, so each pulse ends before the next
    // clock.
    for (int tick = 0; tick < 30; ++tick)
    {
        send(RackMidiEventKind::Clock);
        int clockHigh = 0;
        for (int s = 0; s < 1000; ++s)
        {
            rack.renderBlock(1);
            // Only the first sample after a clock is looked at. An earlier step pulse is long over
            // by then, so a high output means that this very clock started a step.
            if (s == 0 && value(1, 1) == 10.0f)
                stepTicks.push_back(engine.midiState().tick);
            clockHigh += value(1, 0) == 10.0f ? 1 : 0;
            startSamples += value(1, 3) == 10.0f ? 1 : 0;
            EXPECT_EQ(value(1, 2), 10.0f);
        }
        clockLengths.push_back(clockHigh);
    }
    EXPECT_EQ(stepTicks, (std::vector<std::uint64_t> { 0, 6, 12, 18, 24 }));
    for (int length : clockLengths)
        EXPECT_EQ(length, 240);
    // Summed over all thirty clocks, so it also shows that the start pulse came once and was not
    // repeated.
    EXPECT_EQ(startSamples, 240);
    // 60 * 48000 / (24 * 1000) = 120 BPM.
    EXPECT_NEAR(display(1), 60.0 * 48000.0 / (24.0 * 1000.0), 0.01) << "tempo from the clock period";
    // The last clock is tick 29, the fifth after the quarter note at 24, so the phase is 5 * 10 /
    // 24 = about 2.08 V. It is read 1,000 samples after that clock and has not moved on.
    EXPECT_NEAR(value(1, 5), (29 % 24) * 10.0f / 24.0f, 1e-5f);

    send(RackMidiEventKind::Stop);
    int stopSamples = 0;
    for (int s = 0; s < 400; ++s)
    {
        rack.renderBlock(1);
        stopSamples += value(1, 4) == 10.0f ? 1 : 0;
        EXPECT_EQ(value(1, 2), 0.0f);
    }
    EXPECT_EQ(stopSamples, 240);

    send(RackMidiEventKind::Continue);
    rack.renderBlock(1);
    EXPECT_EQ(value(1, 3), 10.0f) << "continue pulses start";
    EXPECT_EQ(value(1, 2), 10.0f);
}

TEST_F(InputModules, MidiPulseBridgeFollowsTheHostTransport)
{
    rack.add(1, ModuleType::midiPulseBridge);
    // Parameter 2 at 1 makes the module follow the host transport instead of MIDI clock.
    rack.setParameter(1, 2, 1.0f);
    rack.setParameter(1, 1, 0.001f); // 48 samples
    rack.transport(120.0, false, 0.0, false);
    rack.render(64, 64);
    EXPECT_EQ(value(1, 2), 0.0f) << "no valid position: not running";
    EXPECT_EQ(display(1), 0.0f);

    rack.transport(120.0, true, 0.0, true);
    int starts = 0;
    int clocks = 0;
    int steps = 0;
    // At 24 clocks to the quarter note they come 1,000 samples apart, and a step on every sixth
    // gives 4. The checks allow one more or less for rounding of the position at the edges.
    const int samples = 24000; // one quarter note at 120 BPM
    float lastClock = 0.0f;
    float lastStep = 0.0f;
    for (int s = 0; s < samples; ++s)
    {
        rack.renderBlock(1);
        // A total of 48 needs the pulse to be high from the first sample through the 48th.
        starts += value(1, 3) == 10.0f && s < 48 ? 1 : 0;
        // Counts rising edges, not high samples. The previous value starts at zero, so a clock on
        // the very first sample counts too.
        clocks += value(1, 0) == 10.0f && lastClock == 0.0f ? 1 : 0;
        steps += value(1, 1) == 10.0f && lastStep == 0.0f ? 1 : 0;
        lastClock = value(1, 0);
        lastStep = value(1, 1);
        EXPECT_EQ(value(1, 2), 10.0f);
    }
    EXPECT_EQ(starts, 48) << "one start pulse of 1 ms";
    EXPECT_NEAR(clocks, 24, 1);
    EXPECT_NEAR(steps, 4, 1);
    EXPECT_FLOAT_EQ(display(1), 120.0f);

    // The song position is passed back unchanged, so the stop is the only change. It lies about
    // one quarter note in, where the next clock would be due, yet the clock output has to stay
    // low.
    rack.transport(120.0, false, engine.songPosition(), true);
    int stops = 0;
    for (int s = 0; s < 100; ++s)
    {
        rack.renderBlock(1);
        stops += value(1, 4) == 10.0f ? 1 : 0;
        EXPECT_EQ(value(1, 0), 0.0f);
    }
    EXPECT_EQ(stops, 48);
}

TEST_F(InputModules, MidiPulseBridgeSwitchedToTheHostWhilePlayingStartsWithoutAClock)
{
    rack.add(1, ModuleType::midiPulseBridge);
    // Position 3.5 is host tick 84 exactly. Ten samples are rendered first to move past that tick,
    // so the switch to the host falls between two ticks.
    rack.transport(120.0, true, 3.5, true);
    rack.render(10, 1);
    rack.setParameter(1, 2, 1.0f);
    rack.renderBlock(1);
    EXPECT_EQ(value(1, 3), 10.0f);
    EXPECT_EQ(value(1, 0), 0.0f);
    EXPECT_NEAR(value(1, 5), 5.0f, 0.01f) << "phase from the fractional quarter note";
    int samplesToClock = 0;
    // The limit of 2,000 samples, two tick lengths, ends the loop if no clock ever comes.
    while (value(1, 0) == 0.0f && samplesToClock < 2000)
    {
        rack.renderBlock(1);
        ++samplesToClock;
    }
    EXPECT_NEAR(samplesToClock, 1000 - 11, 2) << "the first clock waits for the next host tick (1,000 samples each)";
}

TEST_F(InputModules, MidiExpressionSmoothsItsControllersButSwitchesSustain)
{
    rack.add(1, ModuleType::midiExpressionBridge);
    rack.setParameter(1, 0, 12.0f);
    rack.setParameter(1, 1, 0.0f);
    send(RackMidiEventKind::PitchBend, 0, 0.5f);
    send(RackMidiEventKind::ControlChange, 64, 0.5f);
    rack.renderBlock(1);
    EXPECT_FLOAT_EQ(value(1, 0), 0.5f) << "half bend of 12 semitones, unsmoothed";
    // Sustain turns on at exactly 0.5 and off just below it, with full jumps between 10 V and 0 V.
    EXPECT_FLOAT_EQ(value(1, 3), 10.0f);
    EXPECT_FLOAT_EQ(display(1), 6.0f);
    send(RackMidiEventKind::ControlChange, 64, 0.49f);
    rack.renderBlock(1);
    EXPECT_FLOAT_EQ(value(1, 3), 0.0f);

    // 0.01 s is 480 samples, so the render below lasts one time constant and reaches 63.2 % of the
    // target: about 6.32 V of 10 V and 3.16 V of 5 V.
    rack.setParameter(1, 1, 0.01f);
    send(RackMidiEventKind::ControlChange, 1, 1.0f);
    send(RackMidiEventKind::ChannelPressure, 0, 0.5f);
    rack.render(480, 1);
    EXPECT_NEAR(value(1, 1), 10.0f * (1.0f - std::exp(-1.0f)), 0.02f) << "one time constant";
    EXPECT_NEAR(value(1, 2), 5.0f * (1.0f - std::exp(-1.0f)), 0.01f);
    EXPECT_EQ(out(1, 1).channelCount, 1);
}

TEST_F(InputModules, MidiControlBankShowsNoneThenTheLastControllerAndFollowsItsController)
{
    rack.add(1, ModuleType::midiControlBank);
    rack.renderBlock(1);
    // Minus one stands for no controller yet, as zero would also be the code for controller 0 at
    // value 0.
    EXPECT_EQ(display(1), -1.0f);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(value(1, k), 0.0f);
    rack.setParameter(1, 8, 0.0f);
    send(RackMidiEventKind::ControlChange, 74, 1.0f);
    send(RackMidiEventKind::ControlChange, 7, 0.25f);
    rack.renderBlock(1);
    EXPECT_FLOAT_EQ(value(1, 7), 10.0f) << "ccH defaults to controller 74";
    EXPECT_FLOAT_EQ(value(1, 2), 2.5f) << "ccC defaults to controller 7";
    // The display packs controller and value into one number: controller * 1000 plus the value in
    // thousandths, here 7250.
    EXPECT_FLOAT_EQ(display(1), 7.0f * 1000.0f + 250.0f);
    // The value is the same as before, but the message still makes 74 the last controller. Its
    // full value shows as 999, since 1000 would carry over and read as controller 75.
    send(RackMidiEventKind::ControlChange, 74, 1.0f);
    rack.renderBlock(1);
    EXPECT_FLOAT_EQ(display(1), 74999.0f);
}

// Ports 0 to 7 are the pad gates and ports 8 to 15 the velocities of the same pads. Note 50 is the
// loudest but belongs to no lit pad, so it must not leak into the others.
TEST_F(InputModules, MidiTriggerGridReportsTheLoudestVoiceOnItsNote)
{
    rack.add(1, ModuleType::midiTriggerGrid);
    send(RackMidiEventKind::NoteOn, 36, 0.4f);
    send(RackMidiEventKind::NoteOn, 36, 0.9f);
    send(RackMidiEventKind::NoteOn, 42, 0.5f);
    send(RackMidiEventKind::NoteOn, 50, 1.0f);
    rack.renderBlock(1);
    EXPECT_FLOAT_EQ(value(1, 0), 10.0f);
    EXPECT_FLOAT_EQ(value(1, 8), 9.0f);
    EXPECT_FLOAT_EQ(value(1, 2), 10.0f);
    EXPECT_FLOAT_EQ(value(1, 10), 5.0f);
    EXPECT_FLOAT_EQ(value(1, 1), 0.0f);
    EXPECT_FLOAT_EQ(value(1, 9), 0.0f);
    // Counts lit pads, not held voices: four notes are down, but two pads are lit.
    EXPECT_FLOAT_EQ(display(1), 2.0f);
}

TEST_F(InputModules, MidiTriggerGridLightsEveryPadSetToAHeldNote)
{
    rack.add(1, ModuleType::midiTriggerGrid);
    for (std::size_t pad : { 3u, 5u, 7u })
        rack.setParameter(1, pad, 60.0f);
    send(RackMidiEventKind::NoteOn, 60, 1.0f);
    rack.renderBlock(1);
    for (std::size_t pad = 0; pad < 8; ++pad)
        EXPECT_FLOAT_EQ(value(1, pad), pad == 3 || pad == 5 || pad == 7 ? 10.0f : 0.0f) << "pad " << pad;
    EXPECT_FLOAT_EQ(value(1, 15), 10.0f);
    EXPECT_FLOAT_EQ(display(1), 3.0f);
}

TEST_F(InputModules, InputModulesAllocateNothingWhileTheyRun)
{
    const ModuleType types[] = { ModuleType::keybedBridge, ModuleType::hostInlet, ModuleType::midiPulseBridge,
                                 ModuleType::midiExpressionBridge, ModuleType::midiControlBank,
                                 ModuleType::midiTriggerGrid };
    std::uint32_t id = 1;
    for (ModuleType type : types)
        rack.add(id++, type);
    // One block runs before counting, so work done only on the first block after adding modules
    // stays out of the measurement.
    rack.renderBlock(64);
    const RackMidiEvent events[] = { event(RackMidiEventKind::NoteOn, 36, 0.4f), event(RackMidiEventKind::Clock),
                                     event(RackMidiEventKind::ControlChange, 74, 0.5f) };
    // The buffers have to be made before the counter, or their own allocations would be counted.
    std::vector<float> left(256), right(256), host(256, 0.5f);
    test::AllocationCounter counter;
    engine.process(left.data(), right.data(), 256, events, nullptr, {}, host.data(), host.data());
    EXPECT_EQ(counter.allocations(), 0u);
}

} // namespace
} // namespace kelto::morva
