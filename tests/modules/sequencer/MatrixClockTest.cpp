// MATRIX SEQUENCER clock sources: external clock (first edge, period blend, reconnection, stopped
// edges), internal tempo with swing, host lock (negative and huge positions), MIDI clock, reset, the
// displayed tempo, the missing bank and the MIDI source.
#include "modules/sequencer/MatrixClock.h"
#include "modules/sequencer/SequencerRig.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelto::morva
{
namespace
{
using namespace matrix;

// Adds edge timing to the sequencer rig. The tests move the clock sample by sample and read tick
// and phase after it, where one tick is a sixteenth note and phase runs from 0 towards 1 inside
// it.
class MatrixClock : public test::SequencerRig
{
protected:
    // Rising edges of the step output over `samples`, as sample indices.
    std::vector<std::size_t> stepEdges(std::size_t samples)
    {
        std::vector<std::size_t> edges;
        // Starts from the present output level, so a step output that is already high is not
        // counted as an edge.
        float previous = out(outStep);
        for (std::size_t i = 0; i < samples; ++i)
        {
            step();
            const float v = out(outStep);
            if (v >= 1.0f && previous < 1.0f)
                edges.push_back(i);
            previous = v;
        }
        return edges;
    }
};

TEST_F(MatrixClock, ExternalClockFirstEdgeStartsAndLaterEdgesAdvance)
{
    source(clockSource, inClock);
    step(10);
    EXPECT_EQ(tick(), 0u);
    // A pulse takes one sample and the clock sees the edge in it, so a pulse, 99 steps and another
    // pulse put the edges 100 samples apart.
    pulse(clockSource);
    EXPECT_EQ(tick(), 0u) << "the first edge only starts the clock";
    EXPECT_EQ(phase(), 0.0);
    EXPECT_GE(out(outStep), 1.0f);
    step(99);
    pulse(clockSource);
    EXPECT_EQ(tick(), 1u);
    EXPECT_EQ(phase(), 0.0);
    step(49);
    EXPECT_NEAR(phase(), 0.5, 0.02) << "phase grows by 1 / measured period";
    // 249 samples after the last edge, far beyond the period of 100. The phase waits just below 1,
    // because only an edge may start the next tick here.
    step(200);
    EXPECT_NEAR(phase(), 0.999999, 1e-9) << "phase stops short of the next tick without an edge";
    EXPECT_EQ(tick(), 1u);
}

TEST_F(MatrixClock, ExternalClockBeforeItsPeriodIsMeasuredGlidesAtTheTempoKnob)
{
    // Between the first and second edges the phase grows by the knob's sixteenths a sample and the
    // display shows the knob (limited to 20..300 BPM).
    struct Case { float knob; double bpm; };
    source(clockSource, inClock);
    pulse(clockSource);
    double expected = 0.0;
    // At 150 BPM a sixteenth lasts 4800 samples, so 480 samples add 0.1. The knob at 1000 counts
    // as 300 BPM and adds 0.2 more, which keeps the phase below 1.
    for (const Case c : { Case { 150.0f, 150.0 }, Case { 1000.0f, 300.0 } })
    {
        param(pTempo, c.knob);
        step(480);
        expected += 480.0 * c.bpm * 4.0 / (60.0 * 48000.0);
        EXPECT_NEAR(phase(), expected, 1e-9) << c.knob;
        EXPECT_FLOAT_EQ(display(), static_cast<float>(c.bpm)) << c.knob;
    }
    // One edge measures nothing, so the period stays 0 and the knob's tempo remains in charge
    // until the second edge.
    EXPECT_EQ(state().clockPeriod, 0.0);
}

TEST_F(MatrixClock, ExternalClockAlreadyHighWhenConnectedGivesAnEdge)
{
    set(clockSource, 5.0f);
    step(5);
    // The source has been at 5 V since before the cable existed. The clock must treat the input as
    // low until now, or a clock plugged in while high would lose its first beat.
    rack.connect(nextCable++, clockSource, 0, seq, inClock);
    step();
    EXPECT_EQ(state().clockStarted, 1);
    EXPECT_EQ(state().clockSeen, 1);
}

TEST_F(MatrixClock, ExternalPeriodBlendsWithinHalfToDoubleAndReplacesOutside)
{
    source(clockSource, inClock);
    struct Case { std::size_t interval; double period; };
    // Each case builds on the period left by the one before: 100, then 112.5, then 400 because it
    // exceeds 225, then 350. The last interval leaves 350 in place.
    const Case cases[] = {
        { 100, 100.0 },                      // first measured interval taken as it is
        { 150, 0.75 * 100.0 + 0.25 * 150.0 }, // within half..double: blended
        { 400, 400.0 },                      // above double: replaced
        { 200, 0.75 * 400.0 + 0.25 * 200.0 }, // exactly half: blended (ends included)
        { 1, 0.75 * 400.0 + 0.25 * 200.0 },  // below 2 samples: not measured
    };
    pulse(clockSource);
    for (const Case& c : cases)
    {
        step(c.interval - 1);
        pulse(clockSource);
        EXPECT_DOUBLE_EQ(state().clockPeriod, c.period) << "interval " << c.interval;
        // Four edges make a quarter note, so a period of 100 samples shows 7200 BPM. The limit of
        // 20 to 300 BPM does not apply to a measured clock.
        EXPECT_NEAR(display(), 60.0 * 48000.0 / (4.0 * c.period), 1e-2);
    }
}

TEST_F(MatrixClock, StoppedEdgesOnlyMeasureAndReconnectionClearsTheMeasurementNotTheTick)
{
    const std::uint32_t cable = source(clockSource, inClock);
    for (int i = 0; i < 4; ++i)
    {
        pulse(clockSource);
        step(99);
    }
    // Four edges give only three ticks, since the first one starts the clock.
    EXPECT_EQ(tick(), 3u);

    param(pRun, 0.0f);
    // The first edge comes 99 + 49 + 1 = 149 samples after the previous one and blends the period
    // to 112.25. Half of that is 56.125, so the next interval of 50 replaces it.
    for (int i = 0; i < 3; ++i)
    {
        step(49);
        pulse(clockSource);
    }
    EXPECT_EQ(tick(), 3u) << "edges while stopped do not move the tick";
    // Intervals 149 (blended into 100), then 50 (below half: replaced), then 50 again.
    EXPECT_DOUBLE_EQ(state().clockPeriod, 50.0);

    param(pRun, 1.0f);
    rack.disconnect(cable);
    // The clock notices the missing cable when it next runs, so one sample is needed before the
    // state is read.
    step();
    EXPECT_EQ(state().clockPeriod, 0.0);
    EXPECT_EQ(state().clockSeen, 0);
    EXPECT_EQ(tick(), 3u) << "disconnecting keeps the tick";
    const std::uint64_t internalTick = tick();
    rack.connect(nextCable++, clockSource, 0, seq, inClock);
    step();
    pulse(clockSource);
    EXPECT_EQ(tick(), internalTick) << "the first edge after reconnection starts, it does not advance";
    step(20);
    pulse(clockSource);
    EXPECT_EQ(tick(), internalTick + 1);
}

TEST_F(MatrixClock, ResetEdgeRestartsAtTickZero)
{
    source(resetSource, inReset);
    // At 120 BPM a sixteenth is 6000 samples, so this stops half way through tick 5.
    run(6000 * 5 + 3000);
    EXPECT_EQ(tick(), 5u);
    pulse(resetSource);
    EXPECT_EQ(tick(), 0u);
    EXPECT_LT(phase(), 0.01);
    step(10);
    EXPECT_EQ(tick(), 0u) << "the reset input held low does not reset again";
}

// Tick lengths are in samples, for even and odd ticks counted from 0.
struct SwingCase { float swing; float tempo; double even; double odd; };

class MatrixSwing : public MatrixClock, public ::testing::WithParamInterface<SwingCase> {};

TEST_P(MatrixSwing, EvenAndOddTicksLastOnePlusAndMinusSwingOfASixteenth)
{
    const SwingCase c = GetParam();
    param(pSwing, c.swing);
    param(pTempo, c.tempo);
    // Three even and odd pairs plus a few samples, enough for the six edges the check needs.
    const auto edges = stepEdges(static_cast<std::size_t>((c.even + c.odd) * 3 + 10));
    ASSERT_GE(edges.size(), 6u);
    // The step output rises at tick 0 (the first sample) and at every later tick start.
    for (std::size_t k = 1; k + 1 < edges.size(); ++k)
    {
        const double length = static_cast<double>(edges[k + 1] - edges[k]);
        // The first edge belongs to tick 0, so the edge index k is also the tick number. With
        // swing 0.5 at 150 BPM a sixteenth is 4800 samples, even ticks last 7200 and odd ones
        // 2400, and each pair still takes two plain sixteenths.
        const double expected = (k % 2 == 0) ? c.even : c.odd;
        EXPECT_NEAR(length, expected, 1.0) << "tick " << k;
    }
    EXPECT_FLOAT_EQ(display(), std::clamp(c.tempo, 20.0f, 300.0f));
}

INSTANTIATE_TEST_SUITE_P(Internal, MatrixSwing,
                         ::testing::Values(SwingCase { 0.0f, 120.0f, 6000.0, 6000.0 },
                                           SwingCase { 0.75f, 120.0f, 10500.0, 1500.0 },
                                           SwingCase { 0.5f, 150.0f, 7200.0, 2400.0 },
                                           SwingCase { 0.9f, 120.0f, 10500.0, 1500.0 },   // clamped to 0.75
                                           SwingCase { 0.0f, 400.0f, 2400.0, 2400.0 }), // tempo clamped to 300
                         [](const ::testing::TestParamInfo<SwingCase>& info) {
                             // gtest wants unique names made of letters, digits and underscores,
                             // hence the swing in whole percent. The names use the values before
                             // clamping, so swing 0.9 and 0.75 stay apart although they play
                             // alike.
                             return "Swing" + std::to_string(std::lround(info.param.swing * 100.0f)) + "Tempo"
                                    + std::to_string(std::lround(info.param.tempo));
                         });

TEST_F(MatrixClock, HostLockFollowsTheSongPosition)
{
    hostLock();
    struct Case { double quarters; std::uint64_t tick; double phase; };
    // Four ticks make a quarter note: 2.25 quarters are tick 9, and 1.3 quarters are 5.2, tick 5
    // with phase 0.2.
    const Case cases[] = {
        { 2.25, 9, 0.0 },
        { 1.3, 5, 0.2 },
        { -3.5, 0, 0.0 },                            // negative: position 0
        { 1e30, 4611686018427387904ull, 0.0 },       // huge: capped at 2^62 ticks
    };
    for (const Case& c : cases)
    {
        // The position jumps forwards and backwards between cases, and a single sample is enough
        // for tick and phase to follow it.
        rack.transport(133.0, true, c.quarters, true);
        step();
        EXPECT_EQ(tick(), c.tick) << c.quarters;
        EXPECT_NEAR(phase(), c.phase, 1e-9) << c.quarters;
        EXPECT_FLOAT_EQ(display(), 133.0f);
    }
    // Calls the conversion directly with values beyond the cap and with NaN, which has to become
    // tick 0 and not an undefined integer conversion.
    const MatrixClockPosition huge = hostClockPosition(1e300);
    EXPECT_EQ(huge.tick, 4611686018427387904ull);
    EXPECT_EQ(hostClockPosition(std::nan("")).tick, 0u);

    // 8 quarters would be tick 32, but a stopped host no longer moves the clock.
    rack.transport(133.0, false, 8.0, true);
    step(100);
    EXPECT_EQ(tick(), 4611686018427387904ull) << "host stopped: the position holds";

    rack.transport(90.0, true, 3.0, false);
    param(pTempo, 150.0f);
    step();
    EXPECT_FLOAT_EQ(display(), 150.0f) << "no valid host position: internal clock";
    EXPECT_GT(phase(), 0.0);
}

TEST_F(MatrixClock, MidiClockPositionBeforeAndAfterTheFirstPulse)
{
    param(pClockMode, 2.0f);
    run(1000);
    EXPECT_EQ(tick(), 0u) << "MIDI not running: stopped";
    EXPECT_EQ(phase(), 0.0);

    rack.midi(RackMidiEvent { 0, static_cast<std::uint8_t>(RackMidiEventKind::Start), 0, 0.0f, 0 });
    step(50);
    EXPECT_EQ(engine.midiState().positionValid, 0);
    EXPECT_EQ(tick(), 0u) << "before the first pulse: position 0";
    EXPECT_EQ(phase(), 0.0);

    // 15 pulses 100 samples apart: tick 2 and a half sixteenth plus the running pulse fraction.
    for (int i = 0; i < 15; ++i)
    {
        rack.midi(RackMidiEvent { 0, static_cast<std::uint8_t>(RackMidiEventKind::Clock), 0, 0.0f, 0 });
        step(100);
    }
    const MidiState& midi = engine.midiState();
    ASSERT_EQ(midi.positionValid, 1);
    // The expected fraction of the running pulse is rebuilt from the engine's own MIDI state. It
    // stays 0 until a period is known and below 1, so it cannot run into the next pulse.
    const double f = midi.clockPeriod >= 2.0 ? std::min(static_cast<double>(midi.samplesSinceClock) / midi.clockPeriod, 0.999999) : 0.0;
    // MIDI clock sends 24 pulses per quarter note, so six pulses make one sixteenth.
    const double position = (static_cast<double>(midi.tick) + f) / 6.0;
    EXPECT_EQ(tick(), static_cast<std::uint64_t>(std::floor(position)));
    EXPECT_NEAR(phase(), position - std::floor(position), 1e-9);
    EXPECT_NEAR(display(), 60.0 * 48000.0 / (24.0 * midi.clockPeriod), 1e-2);

    rack.midi(RackMidiEvent { 0, static_cast<std::uint8_t>(RackMidiEventKind::Stop), 0, 0.0f, 0 });
    // Read before the stop event is rendered. The 500 samples after it would be five more pulse
    // lengths if the clock went on.
    const std::uint64_t held = tick();
    step(500);
    EXPECT_EQ(tick(), held) << "MIDI stop holds the position";
}

TEST_F(MatrixClock, StoppedWithoutClockHoldsAndStillShowsTheTempo)
{
    run(6000 * 2 + 1000);
    const std::uint64_t t = tick();
    const double p = phase();
    param(pRun, 0.0f);
    // The display follows the knob, limited to 20 BPM, even though the stopped clock does not use
    // the tempo.
    param(pTempo, 10.0f);
    run(20000);
    EXPECT_EQ(tick(), t);
    EXPECT_EQ(phase(), p);
    EXPECT_FLOAT_EQ(display(), 20.0f);
    EXPECT_EQ(out(outStep), 0.0f);
}

TEST_F(MatrixClock, RunInputOverridesEveryOtherRunRule)
{
    source(runSource, inRun, 0.0f);
    param(pRun, 1.0f);
    // More than three sixteenths at 120 BPM, so a clock that obeyed the run parameter would have
    // moved on. With a cable in the run input its 0 V decides.
    run(20000);
    EXPECT_EQ(tick(), 0u);
    EXPECT_EQ(phase(), 0.0);
    set(runSource, 2.0f);
    run(7000);
    EXPECT_EQ(tick(), 1u);
}

TEST_F(MatrixClock, MissingBankLeavesEveryOutputAtZeroOnOneChannelAndPublishesNothing)
{
    run(7000);
    const std::uint32_t head = playhead(0);
    const float shown = display();
    const std::uint8_t bankIndex = slot().bankIndex;
    slot().bankIndex = noSequencerBank;
    // A new tempo would change the display if the module still published, so the unchanged value
    // below proves that it does not.
    param(pTempo, 200.0f);
    step();
    for (std::size_t port = 0; port < 38; ++port)
    {
        EXPECT_EQ(channels(port), 1) << port;
        EXPECT_EQ(out(port), 0.0f) << port;
    }
    EXPECT_EQ(playhead(0), head);
    EXPECT_EQ(display(), shown);
    slot().bankIndex = bankIndex;
}

TEST_F(MatrixClock, MidiSourcePassesTheVoicesThrough)
{
    run(7000);
    const std::uint64_t t = tick();
    // The playheads are kept for the end of the test, where switching back must restore them.
    std::array<std::uint32_t, 16> heads {};
    for (std::size_t track = 0; track < 16; ++track)
        heads[track] = playhead(track);
    ASSERT_NE(heads[0], noStep);
    param(pSource, 0.0f);
    rack.noteOn(67, 0.5f);
    rack.noteOn(48, 1.0f);
    step();
    // All 16 channels are present although only two notes sound. Velocity 0 to 1 maps to 0 to 10
    // V, so 0.5 gives 5 V.
    EXPECT_EQ(channels(outVelocity), 16);
    EXPECT_FLOAT_EQ(pitch(0), test::volts(67));
    EXPECT_FLOAT_EQ(pitch(1), test::volts(48));
    EXPECT_EQ(gate(0), 10.0f);
    EXPECT_EQ(gate(1), 10.0f);
    EXPECT_EQ(gate(2), 0.0f);
    EXPECT_FLOAT_EQ(velocity(0), 5.0f);
    EXPECT_FLOAT_EQ(velocity(1), 10.0f);
    rack.noteOff(67);
    rack.noteOff(48);
    step();
    EXPECT_EQ(gate(0), 0.0f);
    EXPECT_FLOAT_EQ(pitch(0), test::volts(67)) << "a released voice holds its note";
    // While MIDI is the source no track has a current step, so displays get noStep instead of an
    // old position.
    for (std::size_t track = 0; track < 16; ++track)
        EXPECT_EQ(playhead(track), noStep);
    EXPECT_EQ(engine.activeSequencerPattern(seq), noStep);
    EXPECT_EQ(out(outStep), 0.0f);
    for (std::size_t l = 0; l < 4; ++l)
        EXPECT_EQ(lane(l), 0.0f);
    // Over three sixteenths at 120 BPM. Because the clock stands still, the return to the
    // sequencer lands inside the same step and finds the same playheads.
    run(20000);
    EXPECT_EQ(tick(), t) << "the MIDI source freezes the clock";
    param(pSource, 1.0f);
    step();
    for (std::size_t track = 0; track < 16; ++track)
        EXPECT_EQ(playhead(track), heads[track]) << "back on the sequencer, still inside the step: " << track;
}

TEST_F(MatrixClock, PrepareClearsOnlyThePreviousReset)
{
    source(resetSource, inReset, 5.0f);
    // The input is high from its first sample, which resets once at the start. The 7000 samples
    // that follow then reach tick 1.
    run(7000);
    ASSERT_EQ(tick(), 1u) << "a reset input held high resets only once";
    const double clockPhase = phase();
    // Clearing the remembered reset level makes the 5 V that never dropped look like a new rise in
    // the next sample. Tick and phase survive the call itself.
    engine.prepare(48000.0);
    EXPECT_EQ(state().previousReset, 0.0f);
    EXPECT_EQ(tick(), 1u);
    EXPECT_EQ(phase(), clockPhase);
    step();
    EXPECT_EQ(tick(), 0u) << "the held-high reset is an edge again after prepare";
}

} // namespace
} // namespace kelto::morva
