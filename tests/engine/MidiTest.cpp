// MIDI voices and stealing, controllers, clock and transport, note recording and its ring.
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// The leading 0 is the sample offset in the block, so the event falls on the block's first sample.
RackMidiEvent event(RackMidiEventKind kind, std::uint8_t number = 0, float value = 0.0f, std::uint16_t position = 0)
{
    return RackMidiEvent { 0, static_cast<std::uint8_t>(kind), number, value, position };
}

// Events go straight to the engine without rendering a block. midi refers to the engine's live
// state, so each check sees the result of the last event. The members depend on each other in the
// order of declaration.
class Midi : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    RackEngine& engine = rack.engine();
    const MidiState& midi = engine.midiState();
    void handle(const RackMidiEvent& e) { engine.handleMidi(e); }
};

// Notes 40 to 55 fill voices 0 to 15 in order, so the seventeenth, 56, takes voice 0 from note 40.
TEST_F(Midi, SeventeenthNoteStealsTheLongestHeldVoice)
{
    for (std::uint8_t n = 0; n < 17; ++n)
        handle(event(RackMidiEventKind::NoteOn, static_cast<std::uint8_t>(40 + n), 0.5f));
    EXPECT_EQ(midi.voices[0].note, 56);
    EXPECT_EQ(midi.voices[0].active, 1);
    EXPECT_EQ(midi.stealCounter, 1u);
    // Note 40 lost its voice to the steal, so its late note-off finds no match and must not
    // release the note that took over.
    handle(event(RackMidiEventKind::NoteOff, 40));
    for (const MidiVoice& v : midi.voices)
        EXPECT_EQ(v.active, 1);
    // The next steal takes the oldest remaining note (41, voice 1).
    handle(event(RackMidiEventKind::NoteOn, 90, 0.5f));
    EXPECT_EQ(midi.voices[1].note, 90);
}

TEST_F(Midi, RepeatedNoteTakesTwoVoicesAndOneNoteOffReleasesBoth)
{
    handle(event(RackMidiEventKind::NoteOn, 60, 0.8f));
    handle(event(RackMidiEventKind::NoteOn, 60, 0.4f));
    EXPECT_EQ(midi.voices[0].active + midi.voices[1].active, 2);
    EXPECT_FLOAT_EQ(midi.voices[1].velocity, 0.4f);
    // Voices are released by note number, so a single note-off ends both.
    handle(event(RackMidiEventKind::NoteOff, 60));
    EXPECT_EQ(midi.voices[0].active + midi.voices[1].active, 0);
    EXPECT_EQ(midi.voices[0].note, 60) << "a released voice keeps its note";
}

TEST_F(Midi, VelocityIsLimitedAndNonFiniteCountsAsZero)
{
    handle(event(RackMidiEventKind::NoteOn, 61, NAN));
    handle(event(RackMidiEventKind::NoteOn, 62, 3.0f));
    EXPECT_EQ(midi.voices[0].velocity, 0.0f);
    EXPECT_EQ(midi.voices[1].velocity, 1.0f);
}

// Here 11 and 200 are kinds without a meaning. Notes above 127 are dropped, not limited to 127,
// and noteSerial staying 0 shows that no note was counted.
TEST_F(Midi, UnknownKindsAndNotesAbove127AreIgnored)
{
    handle(RackMidiEvent { 0, 11, 60, 1.0f, 0 });
    handle(RackMidiEvent { 0, 200, 60, 1.0f, 0 });
    handle(event(RackMidiEventKind::NoteOn, 128, 1.0f));
    handle(event(RackMidiEventKind::NoteOff, 200));
    for (const MidiVoice& v : midi.voices)
        EXPECT_EQ(v.active, 0);
    EXPECT_EQ(midi.noteSerial, 0u);
}

TEST_F(Midi, SustainControllerAndAllNotesOff)
{
    handle(event(RackMidiEventKind::NoteOn, 60, 1.0f));
    handle(event(RackMidiEventKind::ControlChange, 64, 1.0f));
    EXPECT_EQ(midi.sustain, 1.0f);
    EXPECT_EQ(midi.controllers[64], 1.0f);
    EXPECT_EQ(midi.lastController, 64);
    EXPECT_EQ(midi.lastControllerValue, 1.0f);
    // Clears the sustain value and releases the voices, but the stored value of controller 64
    // stays, so the two differ afterwards.
    handle(event(RackMidiEventKind::AllNotesOff));
    EXPECT_EQ(midi.sustain, 0.0f);
    EXPECT_EQ(midi.controllers[64], 1.0f);
    EXPECT_EQ(midi.voices[0].active, 0);
}

TEST_F(Midi, NamedControllersPitchBendAndPressureAreLimited)
{
    handle(event(RackMidiEventKind::ControlChange, 1, 0.25f));
    handle(event(RackMidiEventKind::ControlChange, 2, 2.0f));
    handle(event(RackMidiEventKind::ControlChange, 11, -1.0f));
    // Unlike a note, a controller number that is too high is limited: 200 is stored as controller
    // 127.
    handle(event(RackMidiEventKind::ControlChange, 200, 0.5f));
    // Pitch bend runs from -1 to 1, while the controllers and the pressure run from 0 to 1 and a
    // NaN counts as 0.
    handle(event(RackMidiEventKind::PitchBend, 0, -3.0f));
    handle(event(RackMidiEventKind::ChannelPressure, 0, NAN));
    EXPECT_EQ(midi.modWheel, 0.25f);
    EXPECT_EQ(midi.breath, 1.0f);
    EXPECT_EQ(midi.expression, 0.0f);
    EXPECT_EQ(midi.controllers[127], 0.5f);
    EXPECT_EQ(midi.lastController, 127);
    EXPECT_EQ(midi.pitchBend, -1.0f);
    EXPECT_EQ(midi.channelPressure, 0.0f);
}

// The first clock after a start marks tick 0 instead of advancing, so three clocks end at tick 2.
TEST_F(Midi, StartArmsTheTickOnTheFirstClock)
{
    handle(event(RackMidiEventKind::Start));
    EXPECT_EQ(midi.running, 1);
    EXPECT_EQ(midi.startPulse, 1);
    handle(event(RackMidiEventKind::Clock));
    EXPECT_EQ(midi.tick, 0u);
    handle(event(RackMidiEventKind::Clock));
    handle(event(RackMidiEventKind::Clock));
    EXPECT_EQ(midi.tick, 2u);
    handle(event(RackMidiEventKind::Stop));
    handle(event(RackMidiEventKind::Clock));
    EXPECT_EQ(midi.tick, 2u) << "the tick does not move while stopped";
    EXPECT_EQ(midi.running, 0);
}

TEST_F(Midi, SongPositionSetsAndArmsTheTick)
{
    // A song position counts sixteenth notes of 6 MIDI clocks each: 4 * 6 = 24.
    handle(event(RackMidiEventKind::SongPosition, 0, 0.0f, 4));
    EXPECT_EQ(midi.tick, 24u);
    EXPECT_EQ(midi.positionValid, 1);
    handle(event(RackMidiEventKind::Continue));
    EXPECT_EQ(midi.continuePulse, 1);
    // After a continue the first clock already advances, from 24 to 25, unlike the first one after
    // a start.
    handle(event(RackMidiEventKind::Clock));
    EXPECT_EQ(midi.tick, 25u);
}

TEST_F(Midi, ClockPeriodIsMeasuredAndSmoothed)
{
    // Places the next clock exactly the given number of samples after the last: the last one sat
    // on the first sample of a one-sample render, samples - 1 more follow, and the new one opens
    // the next render.
    auto clockAfter = [&](std::size_t samples) {
        rack.render(samples - 1, 4096);
        rack.midi(event(RackMidiEventKind::Clock));
        rack.render(1);
    };
    rack.midi(event(RackMidiEventKind::Clock));
    rack.render(1);
    clockAfter(1000);
    EXPECT_DOUBLE_EQ(midi.clockPeriod, 1000.0);
    clockAfter(1100);
    // A quarter of the difference is taken over: 1000 + 0.25 * (1100 - 1000) = 1025.
    EXPECT_DOUBLE_EQ(midi.clockPeriod, 1025.0);
    clockAfter(2500);
    // A jump this large is taken over at once; smoothing would have given 1393.75.
    EXPECT_DOUBLE_EQ(midi.clockPeriod, 2500.0);
}

TEST_F(Midi, PulseFlagsLastOneSample)
{
    // Offset 3 lies just past the three samples rendered next, which cover offsets 0 to 2. The
    // event is not carried over into the following block.
    rack.midi(RackMidiEvent { 3, static_cast<std::uint8_t>(RackMidiEventKind::Clock), 0, 0.0f, 0 });
    rack.render(3);
    EXPECT_EQ(midi.clockPulse, 0);
    rack.render(1);
    EXPECT_EQ(midi.clockPulse, 0) << "the event was queued for the first block only";
    rack.midi(RackMidiEvent { 0, static_cast<std::uint8_t>(RackMidiEventKind::Clock), 0, 0.0f, 0 });
    rack.render(1);
    EXPECT_EQ(midi.clockPulse, 1);
    rack.render(1);
    EXPECT_EQ(midi.clockPulse, 0);
}

TEST(GrainRecallRing, HoldsAtMost255NoticesInOrder)
{
    auto engine = std::make_unique<RackEngine>();
    // The first 255 notices are accepted and the 256th is refused; the ids 1 to 255 then check the
    // order on the way out.
    for (std::uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(engine->pushGrainRecall(GrainRecall { i + 1, i, 0, 0, 0, 1, 1, 1 }), i < 255) << i;
    GrainRecall recall;
    for (std::uint32_t i = 0; i < 255; ++i)
    {
        ASSERT_TRUE(engine->popGrainRecall(recall));
        EXPECT_EQ(recall.moduleId, i + 1);
    }
    EXPECT_FALSE(engine->popGrainRecall(recall));
}

// A positive shape holds the curve back and a negative one hurries it, by 0.25 each way at the
// midpoint. The position is limited to 0 to 1 first, and a shape as small as 0.0005 counts as
// none, returning 0.3 unchanged.
TEST(ShapeEnvelope, BendsTowardStartOrEnd)
{
    EXPECT_FLOAT_EQ(RackEngine::shapeEnvelope(0.5f, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ(RackEngine::shapeEnvelope(0.5f, -0.5f), 0.75f);
    EXPECT_EQ(RackEngine::shapeEnvelope(1.3f, 0.0f), 1.0f);
    EXPECT_EQ(RackEngine::shapeEnvelope(0.3f, 0.0005f), 0.3f);
    EXPECT_EQ(RackEngine::shapeEnvelope(-2.0f, 1.0f), 0.0f);
}

// Recording: a MATRIX SEQUENCER with its source on the sequencer and recording on.
class Recording : public Midi
{
protected:
    // Relies on the first module of a new engine taking slot 0 and bank 0, which the helpers below
    // address directly. Parameter 0 is the source; 1 selects the sequencer.
    void SetUp() override
    {
        rack.add(7, ModuleType::matrixSequencer);
        engine.slot(0).parameters[0] = 1.0f;
        bank().recordEnabled = 1;
    }
    SequencerBank& bank() { return engine.bank(0); }
    // Sets the sequencer's clock by hand, so a note can be recorded at an exact tick without
    // rendering up to it.
    void at(std::uint64_t tick, double phase = 0.0)
    {
        engine.slot(0).sequencerTick = tick;
        engine.slot(0).sequencerTickPhase = phase;
    }
};

TEST_F(Recording, WritesTheStepUnderTheTickAndReportsIt)
{
    // With 16 steps of one tick each, 37 = 2 * 16 + 5, so the note lands on step 5 of the third
    // pass.
    at(37);
    handle(event(RackMidiEventKind::NoteOn, 70, 0.5f));
    const SequencerStep& step = bank().patterns[0].steps[0][5];
    EXPECT_EQ(step.gate, 1);
    EXPECT_EQ(step.note, 70);
    EXPECT_EQ(step.velocity, 64); // 63.5 rounds away from zero
    RecordedSequencerEvent recorded;
    ASSERT_TRUE(engine.popRecordedSequencerEvent(recorded));
    EXPECT_EQ(recorded.moduleId, 7u);
    EXPECT_EQ(recorded.pattern, 0);
    EXPECT_EQ(recorded.track, 0);
    EXPECT_EQ(recorded.step, 5);
    EXPECT_TRUE(recorded.sequencerStep == step);
    EXPECT_FALSE(engine.popRecordedSequencerEvent(recorded));
}

TEST_F(Recording, ReplaceResetsTheOtherFieldsAndOverdubKeepsThem)
{
    // A reference into the live bank, so it shows each recording without being read again.
    SequencerStep& step = bank().patterns[0].steps[0][0];
    step.probability = 40;
    step.ratchet = 3;
    at(0);
    handle(event(RackMidiEventKind::NoteOn, 50, 1.0f));
    EXPECT_EQ(step.probability, 40);
    EXPECT_EQ(step.ratchet, 3);
    bank().recordReplace = 1;
    handle(event(RackMidiEventKind::NoteOn, 51, 1.0f));
    EXPECT_EQ(step.probability, 100);
    EXPECT_EQ(step.ratchet, 1);
    EXPECT_EQ(step.note, 51);
}

// held is the length of the key press in ticks, with a fraction; division is the number of ticks
// in a step.
struct GateCase
{
    double held;
    std::uint8_t division;
    int gateLength;
};

TEST_F(Recording, NoteOffWritesTheGateLengthInPercentOfTheStep)
{
    // The gate is 100 * held / division, rounded and limited to 1 to 100: 0.3 ticks give 30, 2
    // ticks on a one-tick step stop at 100, no time at all gives 1, 2 of 4 give 50, and 1 of 8
    // gives 12.5, rounded to 13.
    const GateCase cases[] = {
        { 0.3, 1, 30 }, { 2.0, 1, 100 }, { 0.0, 1, 1 }, { 2.0, 4, 50 }, { 1.0, 8, 13 },
    };
    for (const GateCase& c : cases)
    {
        bank().patterns[0].tracks[0].division = c.division;
        at(0, 0.0);
        handle(event(RackMidiEventKind::NoteOn, 60, 1.0f));
        // Splits the time into whole ticks and a phase: 0.3 becomes tick 0 with phase 0.3.
        at(static_cast<std::uint64_t>(c.held), c.held - std::floor(c.held));
        handle(event(RackMidiEventKind::NoteOff, 60));
        EXPECT_EQ(bank().patterns[0].steps[0][0].gateLength, c.gateLength) << c.held << " ticks, division "
                                                                           << int(c.division);
        EXPECT_EQ(engine.heldRecordedNotes(0)[60].active, 0);
    }
}

TEST_F(Recording, SourceBelowHalfRecordsNothing)
{
    engine.slot(0).parameters[0] = 0.2f;
    const SequencerBank before = bank();
    handle(event(RackMidiEventKind::NoteOn, 60, 1.0f));
    EXPECT_TRUE(bank() == before);
    RecordedSequencerEvent recorded;
    EXPECT_FALSE(engine.popRecordedSequencerEvent(recorded));
}

TEST_F(Recording, FollowsTheChainAndTheTrackDirection)
{
    // Chain: positions 0 and 1 play patterns 2 and 5, one bar each.
    bank().chainEnabled = 1;
    bank().chainLength = 2;
    bank().chainPatterns[0] = 2;
    bank().chainPatterns[1] = 5;
    bank().patternRepeats[2] = 1;
    bank().patternRepeats[5] = 1;
    bank().recordTrack = 3;
    bank().patterns[5].tracks[3].direction = 1; // reverse
    // Tick 18 lies in the second bar of 16, hence chain position 1 and pattern 5. Its third step,
    // 2, is counted from the end because the track runs in reverse: 15 - 2 = 13.
    at(16 + 2);                                  // second bar: pattern 5, q = 18
    handle(event(RackMidiEventKind::NoteOn, 65, 1.0f));
    EXPECT_EQ(bank().patterns[5].steps[3][15 - 2].note, 65);

    // Skipped steps leave the timeline: forward over the 8 unskipped even steps.
    bank().chainEnabled = 0;
    // Without the chain, the selected pattern is the one recorded into.
    bank().selectedPattern = 1;
    for (std::size_t s = 1; s < 16; s += 2)
        bank().patterns[1].steps[3][s].skip = 1;
    // The steps left are 0, 2, 4, 6 and so on, so tick 3 falls on step 6.
    at(3);
    handle(event(RackMidiEventKind::NoteOn, 66, 1.0f));
    EXPECT_EQ(bank().patterns[1].steps[3][6].note, 66);
}

TEST_F(Recording, AFullRingCountsTheOverflowButTheBankStillChanges)
{
    // 511 events fill the ring, so the event of the note below is refused and counted as an
    // overflow. The note still reaches the bank, because the ring only reports what was written.
    for (int i = 0; i < 511; ++i)
        ASSERT_TRUE(engine.pushRecordedSequencerEvent(RecordedSequencerEvent {}));
    at(4);
    handle(event(RackMidiEventKind::NoteOn, 72, 1.0f));
    EXPECT_EQ(bank().patterns[0].steps[0][4].note, 72);
    EXPECT_EQ(engine.recordedEventOverflowCount(), 1u);
}

TEST_F(Recording, StartRestartsEverySequencerClock)
{
    // Both parts of the clock are set away from zero, since a start has to clear the fraction of a
    // tick as well as the tick.
    at(40, 0.5);
    handle(event(RackMidiEventKind::Start));
    EXPECT_EQ(engine.slot(0).sequencerTick, 0u);
    EXPECT_EQ(engine.slot(0).sequencerTickPhase, 0.0);
}

} // namespace
} // namespace kelto::morva
