// MATRIX SEQUENCER tracks and lanes, measured on the rendered gate, pitch and velocity outputs at
// host-locked positions: windows and skips, orders, timing offsets, conditions, probability, fill,
// ratchets, slide, pitch link, solo and mute, quantising, lanes, the chain and recording.
#include "modules/sequencer/MatrixTracks.h"
#include "modules/sequencer/SequencerRig.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelto::morva
{
namespace
{
using namespace matrix;

// Plays small hand-made patterns at chosen host positions and reads back what the tracks and lanes
// put out. SetUp locks the sequencer to the host and clears all eight patterns, so a test writes
// just the steps it needs, often through gatedTrack. It then calls at(x) to render at position x,
// counted in ticks, and reads gate, pitch, velocity, playhead or lane. Since gatedTrack gives step
// i the note 40 + i, the pitch shows which step sounded. Pitch is held from one render to the
// next, so the order of at() calls matters wherever a test expects it to hold or glide.
class MatrixTracks : public test::SequencerRig
{
protected:
    void SetUp() override
    {
        hostLock();
        for (std::size_t p = 0; p < 8; ++p)
            clearPattern(p);
    }
    // Track t: every step gated, note 40 + step index.
    void gatedTrack(std::size_t t, std::size_t p = 0)
    {
        for (std::size_t i = 0; i < 16; ++i)
        {
            SequencerStep& s = pattern(p).steps[t][i];
            s.gate = 1;
            s.note = static_cast<std::uint8_t>(40 + i);
        }
    }
    // Returns a reference into the bank, as stepOf does, so a write reaches the pattern directly
    // and the next render plays it without any command.
    SequencerTrackSettings& track(std::size_t t, std::size_t p = 0) { return pattern(p).tracks[t]; }
    SequencerStep& stepOf(std::size_t t, std::size_t i, std::size_t p = 0) { return pattern(p).steps[t][i]; }
    // The step each of `count` positions plays (at mid-step), through the playhead and the pitch.
    std::vector<int> playedSteps(std::size_t t, int count, double division = 1.0)
    {
        std::vector<int> out;
        for (int j = 0; j < count; ++j)
        {
            // With division 2, position 3 is read at 3.5 * 2 = 7, the middle of ticks 6 to 8.
            at((j + 0.5) * division);
            const auto head = static_cast<int>(playhead(t));
            // This holds only while the notes are those of gatedTrack and every step visited has
            // its gate on; a linked step without a gate would keep the pitch of an earlier one.
            EXPECT_FLOAT_EQ(pitch(t), test::volts(40 + head)) << "position " << j;
            out.push_back(head);
        }
        return out;
    }
    std::vector<bool> firedAt(std::size_t t, int count)
    {
        std::vector<bool> out;
        for (int j = 0; j < count; ++j)
        {
            // A quarter into the position lies well inside the default 80 % gate, so a low reading
            // means the step did not fire, not that its gate has already closed.
            at(j + 0.25);
            out.push_back(gate(t) >= 1.0f);
        }
        return out;
    }
};

// Bit i of skipMask skips step i. The steps list holds the expected step for each position, and
// its size sets how many positions are played.
struct WindowCase { std::uint8_t start; std::uint8_t length; std::uint16_t skipMask; std::vector<int> steps; };

TEST_F(MatrixTracks, WindowsAndSkipsListThePlayableSteps)
{
    // The window wraps past step 15, so start 14 plays 14, 15, 0, 1. A skipped step takes no time:
    // mask 0b0110 over length 4 leaves steps 0 and 3, and the loop is two ticks long instead of
    // four. Mask 0xFFFE leaves step 0 alone, which then repeats on each tick.
    const WindowCase cases[] = {
        { 12, 16, 0, { 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
        { 3, 4, 0, { 3, 4, 5, 6, 3, 4 } },
        { 40, 2, 0, { 15, 0, 15, 0 } },            // start above 15 acts as 15
        { 5, 0, 0, { 5, 5, 5 } },                  // length 0 acts as 1
        { 14, 200, 0, { 14, 15, 0, 1 } },          // length above 16 acts as 16
        { 0, 4, 0b0110, { 0, 3, 0, 3, 0 } },       // skipped steps leave the timeline
        { 0, 16, 0xFFFE, { 0, 0, 0 } },
    };
    gatedTrack(0);
    for (const WindowCase& c : cases)
    {
        track(0).start = c.start;
        track(0).length = c.length;
        // All 16 skip flags are rewritten, including those outside the window, so no mask survives
        // into the next case.
        for (std::size_t i = 0; i < 16; ++i)
            stepOf(0, i).skip = (c.skipMask >> i) & 1u;
        const auto played = playedSteps(0, static_cast<int>(c.steps.size()));
        EXPECT_EQ(played, c.steps) << "start " << int(c.start) << " length " << int(c.length);
        EXPECT_EQ(gate(0), 10.0f);
    }
}

TEST_F(MatrixTracks, AllStepsSkippedSilencesTheTrackAndHoldsItsPitch)
{
    gatedTrack(0);
    // Step 2 has to sound before the skips are set, so that there is a pitch of note 42 to hold.
    at(2.5);
    ASSERT_FLOAT_EQ(pitch(0), test::volts(42));
    track(0).length = 4;
    for (std::size_t i = 0; i < 4; ++i)
        stepOf(0, i).skip = 1;
    // The first position is the one that just sounded, so its silence can come only from the skips
    // and not from a move.
    for (double x : { 2.5, 3.5, 9.0 })
    {
        at(x);
        EXPECT_EQ(gate(0), 0.0f);
        EXPECT_EQ(velocity(0), 0.0f);
        EXPECT_EQ(playhead(0), noStep);
        EXPECT_FLOAT_EQ(pitch(0), test::volts(42));
    }
}

struct OrderCase { std::uint8_t direction; std::uint8_t division; std::vector<int> steps; };

TEST_F(MatrixTracks, StepOrdersForwardReversePendulumAndUnknown)
{
    // A pendulum does not repeat its end steps, so over four steps its period is 2 * (4 - 1) = 6:
    // 0, 1, 2, 3, 2, 1, and position 6 is step 0 again.
    const OrderCase cases[] = {
        { 0, 1, { 0, 1, 2, 3, 0, 1 } },
        { 1, 1, { 3, 2, 1, 0, 3, 2 } },
        { 2, 1, { 0, 1, 2, 3, 2, 1, 0, 1, 2 } },
        { 2, 2, { 0, 1, 2, 3, 2, 1, 0 } }, // each step lasts two ticks
        { 2, 0, { 0, 1, 2, 3, 2, 1 } },    // division 0 acts as 1
        { 9, 1, { 0, 1, 2, 3, 0 } },       // unknown direction: forward
    };
    gatedTrack(0);
    track(0).length = 4;
    for (const OrderCase& c : cases)
    {
        track(0).direction = c.direction;
        track(0).division = c.division;
        // The positions have to be spaced by the division that really plays, so the rule that 0
        // acts as 1 is repeated here.
        const double division = std::max<double>(c.division, 1.0);
        EXPECT_EQ(playedSteps(0, static_cast<int>(c.steps.size()), division), c.steps)
            << "direction " << int(c.direction) << " division " << int(c.division);
        if (c.division == 2)
        {
            at(2.9); // still the second step, two ticks long
            EXPECT_EQ(playhead(0), 1u);
        }
    }
    // For one step the pendulum period 2 * (1 - 1) would be zero, which cannot serve as a modulus.
    // The division is still 1 from the last case.
    track(0).length = 1;
    track(0).direction = 2;
    EXPECT_EQ(playedSteps(0, 3), (std::vector<int> { 0, 0, 0 })) << "pendulum of one";
}

TEST_F(MatrixTracks, RandomOrderIsAHashOfModuleTrackAndPosition)
{
    gatedTrack(5);
    track(5).length = 7;
    track(5).direction = 3;
    std::vector<int> expected;
    for (std::uint64_t j = 0; j < 40; ++j)
        expected.push_back(static_cast<int>(matrixOrderHash(seq, 5, j) % 7));
    EXPECT_EQ(playedSteps(5, 40), expected);
    EXPECT_EQ(playedSteps(5, 40), expected) << "the same position replays the same choice";
}

TEST_F(MatrixTracks, TimingOffsetsMoveTheWindowsBothWays)
{
    gatedTrack(0);
    track(0).length = 4;
    // Offsets are hundredths of a tick: step 1 starts at 1 + 0.50 = 1.5 and step 3 at 3 - 0.25 =
    // 2.75. A step lasts until the next one starts, so a late step lengthens the one before it.
    stepOf(0, 1).timingOffset = 50;  // late
    stepOf(0, 3).timingOffset = -25; // early
    stepOf(0, 1).velocity = 64;
    struct Case { double x; int step; bool high; };
    // The gate is 80 % of the moved window, not of a tick. Step 0 lasts 1.5 and closes at 1.2, so
    // 1.1 is high and 1.25 low. Step 1 lasts 0.5 and closes at 1.9, step 2 closes at 2 + 0.6 =
    // 2.6, and step 3 at 2.75 + 1.0 = 3.75.
    const Case table[] = {
        { 0.5, 0, true }, { 1.1, 0, true }, { 1.25, 0, false }, { 1.45, 0, false }, { 1.6, 1, true },
        { 1.85, 1, true }, { 1.95, 1, false }, { 2.3, 2, true }, { 2.65, 2, false }, { 2.8, 3, true },
        { 3.7, 3, true }, { 3.9, 3, false }, { 4.2, 0, true },
    };
    // Windows: step 0 [0, 1.5), step 1 [1.5, 2), step 2 [2, 2.75), step 3 [2.75, 4); gates 80 %.
    for (const Case& c : table)
    {
        at(c.x);
        EXPECT_EQ(playhead(0), static_cast<std::uint32_t>(c.step)) << c.x;
        EXPECT_EQ(gate(0) >= 1.0f, c.high) << c.x;
        EXPECT_FLOAT_EQ(pitch(0), test::volts(40 + c.step)) << c.x;
        // Velocity 0 to 127 maps to 0 to 10 V, so 64 reads about 5.04 V. It stays up after the
        // gate has closed.
        EXPECT_FLOAT_EQ(velocity(0), (c.step == 1 ? 64.0f : 100.0f) * 10.0f / 127.0f) << c.x;
    }
}

TEST_F(MatrixTracks, OffsetsThatLeaveAGapPutTheTrackOffGrid)
{
    gatedTrack(0);
    track(0).length = 4;
    // All windows move by the same 1.27 ticks, so each keeps its length of one tick, but nothing
    // owns the stretch from 0 to 1.27.
    for (std::size_t i = 0; i < 4; ++i)
        stepOf(0, i).timingOffset = 127;
    at(1.5);
    EXPECT_EQ(playhead(0), 0u) << "position 0 owns 1.27 .. 2.27";
    EXPECT_EQ(gate(0), 10.0f);
    EXPECT_FLOAT_EQ(pitch(0), test::volts(40));
    // The new note makes an unwanted update visible: a pitch that still followed the step would
    // read note 70 instead of the held 40.
    stepOf(0, 0).note = 70;
    at(0.5);
    EXPECT_EQ(playhead(0), 0u) << "off grid: the step under the position is shown";
    EXPECT_EQ(gate(0), 0.0f) << "off grid: no gate";
    EXPECT_FLOAT_EQ(pitch(0), test::volts(40)) << "off grid: a linked pitch does not change";
}

TEST_F(MatrixTracks, ConditionsSelectPassesOfTheTrack)
{
    gatedTrack(0);
    track(0).length = 4;
    struct Case { std::uint8_t condition; std::vector<int> passes; };
    // Conditions 4 to 7 each pick one pass in four: condition 6 fires on passes 2 and 6, which are
    // positions 8 to 11 and 24 to 27. Condition 8 is out of range and acts like 0, firing on every
    // pass.
    const Case cases[] = {
        { 0, { 0, 1, 2, 3, 4, 5, 6, 7 } }, { 1, { 0 } }, { 2, { 0, 2, 4, 6 } }, { 3, { 1, 3, 5, 7 } },
        { 4, { 0, 4 } }, { 5, { 1, 5 } }, { 6, { 2, 6 } }, { 7, { 3, 7 } }, { 8, { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };
    for (const Case& c : cases)
    {
        for (std::size_t i = 0; i < 4; ++i)
            stepOf(0, i).condition = c.condition;
        // 32 positions over a length of 4 are 8 passes, enough to see the cycle of four twice.
        const auto fired = firedAt(0, 32);
        for (int j = 0; j < 32; ++j)
        {
            const bool expected = std::find(c.passes.begin(), c.passes.end(), j / 4) != c.passes.end();
            EXPECT_EQ(fired[static_cast<std::size_t>(j)], expected) << "condition " << int(c.condition) << " position " << j;
        }
    }
    for (std::size_t i = 0; i < 4; ++i)
        stepOf(0, i).condition = 1;
    // The last render was at 31.25, in pass 7. Firing again here shows that the pass is worked out
    // from the position and is not a count of passes played.
    at(0.25);
    EXPECT_EQ(gate(0), 10.0f) << "back at position 0 the first pass fires again";
}

TEST_F(MatrixTracks, ProbabilityRollDependsOnModuleTrackAndPosition)
{
    gatedTrack(3);
    for (std::size_t i = 0; i < 16; ++i)
        stepOf(3, i).probability = 50;
    const auto fired = firedAt(3, 64);
    int count = 0;
    for (std::uint32_t j = 0; j < 64; ++j)
    {
        // The sum wraps in 32 bits before the modulo, so computing it in a wider type would give
        // other rolls. A step fires when its roll of 0 to 99 is below its probability, which is
        // why probability 0 can never fire.
        const std::uint32_t r = (seq + j * 1103515245u + 3u * 12345u) % 100u;
        EXPECT_EQ(fired[j], r < 50u) << j;
        count += fired[j] ? 1 : 0;
    }
    EXPECT_GT(count, 16);
    EXPECT_LT(count, 48);
    EXPECT_EQ(firedAt(3, 64), fired) << "the same patch replays identically";

    // A second sequencer with another id rolls differently on the same pattern.
    rack.add(11, ModuleType::matrixSequencer);
    // Clock mode is set per module, so the second sequencer needs its own setting to follow the
    // host positions given by at().
    rack.setParameter(11, pClockMode, 1.0f);
    ModuleSlot& second = engine.slot(engine.findModuleSlot(11));
    // The pattern is copied into the second module's own bank, so the two play equal steps and
    // differ only in the module id that enters the roll.
    engine.bank(second.bankIndex).patterns[0] = pattern();
    int differ = 0;
    for (std::uint32_t j = 0; j < 64; ++j)
    {
        at(j + 0.25);
        const bool high = rack.output(11, outGate + 3).values[0] >= 1.0f;
        // Position 0 as an example: 11 + 3 * 12345 = 37046, whose remainder is 46, below 50, so it
        // fires.
        EXPECT_EQ(high, (11u + j * 1103515245u + 3u * 12345u) % 100u < 50u) << j;
        differ += high != fired[j] ? 1 : 0;
    }
    EXPECT_GT(differ, 0);

    for (std::size_t i = 0; i < 16; ++i)
        stepOf(3, i).probability = 0;
    for (bool f : firedAt(3, 16))
        EXPECT_FALSE(f) << "probability 0 never fires";
}

TEST_F(MatrixTracks, FillPlaysFourSpreadHitsPerPassOverOwnGates)
{
    // Bit t of the mask stands for track t. The cleared pattern has no gates on this track, so
    // every hit seen below comes from the fill.
    bank().fillMask = 1u << 2;
    for (std::size_t i = 0; i < 16; ++i)
        stepOf(2, i).probability = 0; // the fill overrides probability, gate and condition
    struct Case { std::uint8_t length; std::vector<int> hits; int passes; };
    // Sixteen steps divide evenly into gaps of four. Six do not, so the gaps run 2, 1, 2, 1. With
    // three steps there are fewer places than hits, and each step plays once.
    const Case cases[] = {
        { 16, { 0, 4, 8, 12 }, 2 },
        { 6, { 0, 2, 3, 5 }, 3 },
        { 3, { 0, 1, 2 }, 3 },
    };
    for (const Case& c : cases)
    {
        track(2).length = c.length;
        const auto fired = firedAt(2, c.length * c.passes);
        for (std::size_t j = 0; j < fired.size(); ++j)
        {
            const int place = static_cast<int>(j % c.length);
            const bool expected = std::find(c.hits.begin(), c.hits.end(), place) != c.hits.end();
            EXPECT_EQ(fired[j], expected) << "length " << int(c.length) << " position " << j;
        }
    }
    // Silence after the mask is cleared shows that the fill wrote nothing into the steps.
    bank().fillMask = 0;
    for (bool f : firedAt(2, 8))
        EXPECT_FALSE(f);
}

TEST_F(MatrixTracks, RatchetsSplitTheStepIntoGatePulses)
{
    gatedTrack(0);
    struct Case { std::uint8_t ratchet; std::uint8_t length; int pulses; double duty; };
    // The gate length applies to each ratchet slice, so the total high time does not depend on the
    // ratchet: 4 pulses of 50 % are each an eighth of a step long and add up to half. Ratchet 0
    // acts as 1 and 12 as 8. At 100 % the slices join into a single pulse, and at 0 % there is
    // none.
    const Case cases[] = {
        { 4, 50, 4, 0.5 }, { 1, 80, 1, 0.8 }, { 0, 25, 1, 0.25 }, { 12, 50, 8, 0.5 }, { 3, 100, 1, 1.0 },
        { 2, 0, 0, 0.0 },
    };
    // Eight ratchets give slices of 100 samples, and the tolerance of 0.01 allows 8 samples in
    // total, one per pulse.
    constexpr int resolution = 800;
    for (const Case& c : cases)
    {
        stepOf(0, 4).ratchet = c.ratchet;
        stepOf(0, 4).gateLength = c.length;
        int high = 0;
        int edges = 0;
        // Starting low counts a pulse that is already high at 4.0 as an edge.
        bool previous = false;
        for (int k = 0; k < resolution; ++k)
        {
            at(4.0 + static_cast<double>(k) / resolution);
            const bool h = gate(0) >= 1.0f;
            edges += h && !previous ? 1 : 0;
            high += h ? 1 : 0;
            previous = h;
        }
        EXPECT_EQ(edges, c.pulses) << "ratchet " << int(c.ratchet) << " length " << int(c.length);
        EXPECT_NEAR(static_cast<double>(high) / resolution, c.duty, 0.01) << "ratchet " << int(c.ratchet);
    }
}

TEST_F(MatrixTracks, SlideGlidesWithAThirtyMillisecondConstantAndPlainStepsJump)
{
    gatedTrack(0);
    stepOf(0, 0).note = 60;
    stepOf(0, 1).note = 72;
    stepOf(0, 1).slide = 1;
    // Step 0 must sound first, since its note 60, which is 0 V, is where the glide starts.
    at(0.5);
    ASSERT_FLOAT_EQ(pitch(0), 0.0f);
    // 1440 samples (30 ms at 48 kHz) inside step 1.
    for (int k = 0; k < 1440; ++k)
        at(1.0 + k * 0.0005);
    EXPECT_NEAR(pitch(0), 1.0 - std::exp(-1.0), 0.002) << "one time constant: 63 %";
    // This goes on from 1.72 to about 1.95, still in step 1. After five time constants in all,
    // exp(-5) = 0.007 of the way is left, within the tolerance.
    for (int k = 0; k < 4 * 1440; ++k)
        at(1.72 + k * 0.00004);
    EXPECT_NEAR(pitch(0), 1.0, 0.02);

    stepOf(0, 1).slide = 0;
    // Going back to step 0 returns the pitch to 0 V, so that the jump to 1 V can be seen.
    at(0.5);
    at(1.01);
    EXPECT_FLOAT_EQ(pitch(0), 1.0f) << "without slide the pitch jumps";
}

TEST_F(MatrixTracks, PitchLinkDecidesWhetherSilentOrStoppedStepsMoveThePitch)
{
    gatedTrack(0);
    stepOf(0, 1).gate = 0;
    at(0.5);
    at(1.5);
    EXPECT_EQ(gate(0), 0.0f);
    EXPECT_FLOAT_EQ(pitch(0), test::volts(40)) << "linked: a step without gate keeps the last fired pitch";

    track(0).cvLink = 0;
    at(1.5);
    EXPECT_FLOAT_EQ(pitch(0), test::volts(41)) << "unlinked: the pitch follows the step under the playhead";
    at(1.5, false); // stopped
    stepOf(0, 1).note = 50;
    // Renders one more sample with the transport still stopped, so the new pitch can only come
    // from the edited note.
    step();
    EXPECT_FLOAT_EQ(pitch(0), test::volts(50)) << "unlinked: follows edits even while stopped";
    EXPECT_EQ(gate(0), 0.0f);

    track(0).cvLink = 1;
    // With the gate on again, being stopped is the only reason left for the pitch to hold.
    stepOf(0, 1).gate = 1;
    stepOf(0, 1).note = 55;
    step();
    EXPECT_FLOAT_EQ(pitch(0), test::volts(50)) << "linked and stopped: the pitch holds";
}

TEST_F(MatrixTracks, SoloMuteAndMuteScenesSilenceGatesOnly)
{
    for (std::size_t t = 0; t < 4; ++t)
    {
        gatedTrack(t);
        // Unlinked tracks follow the step under the playhead, so each pitch must read note 45 of
        // step 5 even where the gate is silenced.
        track(t).cvLink = 0;
    }
    // Track number 16 means none, since the loop stops at 3. Bit t of gates is set when track t is
    // expected to sound.
    struct Case { const char* name; std::uint8_t soloTrack; std::uint8_t muteTrack; std::uint16_t scene; std::uint16_t gates; };
    // The last case shows that mute wins over solo on the same track while the solo still silences
    // the other three.
    const Case cases[] = {
        { "none", 16, 16, 0, 0b1111 },
        { "solo 1", 1, 16, 0, 0b0010 },
        { "mute 2", 16, 2, 0, 0b1011 },
        { "scene mutes 3", 16, 16, 1u << 3, 0b0111 },
        { "solo 0, mute 0", 0, 0, 0, 0b0000 },
    };
    for (const Case& c : cases)
    {
        for (std::size_t t = 0; t < 4; ++t)
        {
            track(t).solo = t == c.soloTrack ? 1 : 0;
            track(t).mute = t == c.muteTrack ? 1 : 0;
        }
        // The scene belongs to a chain position, so the chain has to be on for it to apply. All
        // positions play pattern 0, which leaves the mute mask as the only difference, and 5.3
        // lies in chain position 0.
        bank().chainEnabled = c.scene != 0 ? 1 : 0;
        bank().chainPatterns = { 0, 0, 0, 0, 0, 0, 0, 0 };
        bank().chainMutes[0] = c.scene;
        at(5.3);
        for (std::size_t t = 0; t < 4; ++t)
        {
            EXPECT_EQ(gate(t) >= 1.0f, ((c.gates >> t) & 1u) != 0) << c.name << " track " << t;
            EXPECT_FLOAT_EQ(velocity(t), 100.0f * 10.0f / 127.0f) << c.name << " track " << t;
            EXPECT_FLOAT_EQ(pitch(t), test::volts(45)) << c.name << " track " << t;
        }
    }
}

TEST_F(MatrixTracks, NotesAreQuantisedToScaleAndRootThenTransposed)
{
    gatedTrack(0);
    param(pScale, 1.0f);
    param(pRoot, 2.0f);
    struct Case { std::uint8_t note; int expected; };
    // Notes 61 and 64 are in the scale and stay. 63 is one semitone from both 62 and 64, and 60
    // from both 59 and 61; in such a tie the lower note wins.
    const Case cases[] = { { 61, 61 }, { 63, 62 }, { 60, 59 }, { 64, 64 } };
    for (const Case& c : cases)
    {
        stepOf(0, 0).note = c.note;
        at(0.5);
        EXPECT_FLOAT_EQ(pitch(0), test::volts(c.expected)) << int(c.note);
    }
    // The input is one volt per octave, so 0.5 V adds 6 semitones and the parameter 1 more. Step 0
    // still holds note 64 from the last case, which gives (4 + 6 + 1) / 12 = 0.917 V.
    source(transposeSource, inTranspose, 0.5f);
    param(pTranspose, 1.0f);
    at(0.5);
    EXPECT_FLOAT_EQ(pitch(0), (64.0f - 60.0f + 6.0f + 1.0f) / 12.0f) << "transpose in unquantised semitones";
}

struct LaneCase { const char* name; std::uint8_t slew; std::uint8_t curve; double x; float volts; };

TEST_F(MatrixTracks, LaneCurvesAndSlew)
{
    pattern().laneValues[1][0] = 0;
    pattern().laneValues[1][1] = 127;
    pattern().laneLength[1] = 2;
    // With two values the lane rises from 0 to 10 V during tick 0 and falls back during tick 1. At
    // 0.25 the quadratic gives 0.25^2 = 0.0625, or 0.625 V, and the S-curve 3 * 0.0625 - 2 *
    // 0.015625 = 0.15625, or 1.5625 V. Without slew the curve has no effect.
    const LaneCase cases[] = {
        { "stepped", 0, 2, 0.75, 0.0f },
        { "stepped next", 0, 2, 1.25, 10.0f },
        { "linear", 1, 0, 0.25, 2.5f },
        { "quadratic", 1, 1, 0.25, 0.625f },
        { "S-curve quarter", 1, 2, 0.25, 1.5625f },
        { "S-curve half", 1, 2, 0.5, 5.0f },
        { "unknown curve is linear", 1, 7, 0.75, 7.5f },
        { "back down", 1, 0, 1.25, 7.5f },
    };
    for (const LaneCase& c : cases)
    {
        pattern().laneSlew[1] = c.slew;
        pattern().laneCurve[1] = c.curve;
        at(c.x);
        EXPECT_NEAR(lane(1), c.volts, 1e-4) << c.name;
    }
    // S-curve rises monotonically from 0 to 10 V across one lane step.
    pattern().laneCurve[1] = 2;
    float previous = -1.0f;
    for (int k = 0; k <= 100; ++k)
    {
        // The last position is 0.999, just short of tick 1, where the lane would start to fall.
        at(k * 0.00999);
        EXPECT_GE(lane(1), previous);
        previous = lane(1);
    }
    EXPECT_NEAR(previous, 10.0f, 0.01f);
    EXPECT_EQ(lane(0), 0.0f);
}

TEST_F(MatrixTracks, LaneOrdersAndDivisions)
{
    for (std::size_t i = 0; i < 16; ++i)
        pattern().laneValues[2][i] = static_cast<std::uint8_t>(i * 8);
    pattern().laneLength[2] = 4;
    struct Case { std::uint8_t direction; std::uint8_t division; std::vector<int> order; };
    const Case cases[] = {
        { 0, 1, { 0, 1, 2, 3, 0 } }, { 1, 1, { 3, 2, 1, 0, 3 } }, { 2, 3, { 0, 1, 2, 3, 2, 1, 0 } },
        { 0, 0, { 0, 1, 2 } }, { 0, 40, { 0, 1 } },
    };
    for (const Case& c : cases)
    {
        pattern().laneDirection[2] = c.direction;
        pattern().laneDivision[2] = c.division;
        // Mirrors the lane's own limits of 1 to 16: division 40 plays as 16, so the second value
        // is read at 1.5 * 16 = 24.
        const double d = c.division == 0 ? 1.0 : std::min<double>(c.division, 16.0);
        for (std::size_t j = 0; j < c.order.size(); ++j)
        {
            at((static_cast<double>(j) + 0.5) * d);
            EXPECT_NEAR(lane(2), c.order[j] * 8 * 10.0f / 127.0f, 1e-5) << "direction " << int(c.direction) << " j " << j;
        }
    }
    pattern().laneDirection[2] = 3;
    pattern().laneDivision[2] = 1;
    for (std::uint64_t j = 0; j < 20; ++j)
    {
        at(static_cast<double>(j) + 0.5);
        // Lanes use the same hash as tracks with the index 16 + lane, here 18, so no lane shares
        // its random order with a track.
        EXPECT_NEAR(lane(2), static_cast<float>(matrixOrderHash(seq, 18, j) % 4) * 80.0f / 127.0f, 1e-5);
    }
}

TEST_F(MatrixTracks, ChainSelectsThePatternThatPlays)
{
    gatedTrack(0, 2);
    gatedTrack(0, 5);
    for (std::size_t i = 0; i < 16; ++i)
        stepOf(0, i, 5).note = 80;
    bank().chainEnabled = 1;
    bank().chainLength = 2;
    bank().chainPatterns = { 2, 5, 0, 0, 0, 0, 0, 0 };
    // Repeats are indexed by pattern, not by chain position. Pattern 2 plays once, over 0 to 16,
    // and pattern 5 twice, over 16 to 48, so 47.5 is still pattern 5 and 48.5 is back at step 0 of
    // pattern 2.
    bank().patternRepeats = { 1, 1, 1, 1, 1, 2, 1, 1 };
    struct Case { double x; std::uint32_t pattern; int note; };
    const Case cases[] = { { 3.5, 2, 43 }, { 16.5, 5, 80 }, { 47.5, 5, 80 }, { 48.5, 2, 40 } };
    for (const Case& c : cases)
    {
        at(c.x);
        EXPECT_EQ(engine.activeSequencerPattern(seq), c.pattern) << c.x;
        EXPECT_FLOAT_EQ(pitch(0), test::volts(c.note)) << c.x;
    }
    bank().chainEnabled = 0;
    bank().selectedPattern = 9;
    at(3.5);
    EXPECT_EQ(engine.activeSequencerPattern(seq), 7u) << "selected pattern above 7 acts as 7";
}

TEST_F(MatrixTracks, RecordingWritesIntoThePatternThatPlays)
{
    bank().chainEnabled = 1;
    bank().chainLength = 2;
    bank().chainPatterns = { 3, 4, 0, 0, 0, 0, 0, 0 };
    bank().recordEnabled = 1;
    bank().recordTrack = 5;
    at(20.3); // chain position 1: pattern 4
    ASSERT_EQ(engine.activeSequencerPattern(seq), 4u);
    rack.noteOn(70, 1.0f);
    // The note is written by a render, so the same position is rendered again before the step is
    // read.
    at(20.3);
    const SequencerStep& written = pattern(4).steps[5][playhead(5)];
    EXPECT_EQ(written.note, 70);
    EXPECT_EQ(written.gate, 1);
    EXPECT_EQ(gate(5), 10.0f) << "the recorded note plays at once";
    EXPECT_FLOAT_EQ(pitch(5), test::volts(70));
    EXPECT_EQ(pattern(3).steps[5][playhead(5)].gate, 0) << "the pattern not playing is untouched";
}

TEST_F(MatrixTracks, StepPulseMarksTheStartOfEveryTick)
{
    // The pulse covers the first tenth of a tick: 7.09 is still high and 0.1 is already low. The
    // patterns are empty here, so it does not depend on any step firing.
    for (double x : { 0.05, 3.0, 7.09 })
    {
        at(x);
        EXPECT_EQ(out(outStep), 10.0f) << x;
    }
    for (double x : { 0.1, 3.5, 7.99 })
    {
        at(x);
        EXPECT_EQ(out(outStep), 0.0f) << x;
    }
    at(0.05, false);
    EXPECT_EQ(out(outStep), 0.0f) << "stopped";
}

// An edit of the playing pattern or its settings in the middle of a step shows on the next sample.
struct MidStepEdit
{
    const char* name;
    // A plain function pointer, so the edits are lambdas without captures and reach the rig
    // through their argument.
    void (*edit)(test::SequencerRig&);
    std::uint32_t head;
    float gate;
    int note;
    float lane;
};

TEST_F(MatrixTracks, EditsInTheMiddleOfAStepPlayAtOnce)
{
    // Positions are looked up afresh after an edit. Skipping step 1 makes the playable list 0, 2,
    // 3 and so on, so position 2 becomes step 3. An offset of -50 starts step 3 at 2.5, so 2.6
    // already lies in it.
    const MidStepEdit cases[] = {
        { "unchanged", [](test::SequencerRig&) {}, 2, 10.0f, 42, 0.0f },
        { "note", [](test::SequencerRig& r) { r.pattern().steps[0][2].note = 67; }, 2, 10.0f, 67, 0.0f },
        { "gate off", [](test::SequencerRig& r) { r.pattern().steps[0][2].gate = 0; }, 2, 0.0f, 42, 0.0f },
        { "skip", [](test::SequencerRig& r) { r.pattern().steps[0][1].skip = 1; }, 3, 10.0f, 43, 0.0f },
        { "early next step", [](test::SequencerRig& r) { r.pattern().steps[0][3].timingOffset = -50; }, 3, 10.0f,
          43, 0.0f },
        { "fill", [](test::SequencerRig& r) {
              // Without its own gate the step can sound only through the fill.
              r.pattern().steps[0][2].gate = 0;
              r.pattern().tracks[0].length = 4; // the fill plays every step of four
              r.bank().fillMask = 1;
          }, 2, 10.0f, 42, 0.0f },
        { "scale", [](test::SequencerRig& r) {
              // Note 61 lies between two scale notes and goes down to 60, which the expected pitch
              // shows.
              r.pattern().steps[0][2].note = 61;
              r.param(pScale, 1.0f);
          }, 2, 10.0f, 60, 0.0f },
        { "lane", [](test::SequencerRig& r) { r.pattern().laneValues[0][2] = 127; }, 2, 10.0f, 42, 10.0f },
        { "transpose", [](test::SequencerRig& r) { r.param(pTranspose, 1.0f); }, 2, 10.0f, 43, 0.0f },
        // Edits as the editor sends them: commands applied at the next block start.
        { "step command", [](test::SequencerRig& r) {
              PatchCommand c {};
              c.kind = static_cast<std::uint8_t>(PatchCommandKind::setStep);
              c.moduleId = test::SequencerRig::seq;
              c.step = 2;
              // The command carries a complete step, so it starts from a copy of the playing one;
              // otherwise the gate and the other fields would be overwritten too.
              c.sequencerStep = r.playingPattern().steps[0][2];
              c.sequencerStep.note = 67;
              r.rack.command(c);
          }, 2, 10.0f, 67, 0.0f },
        { "pattern command", [](test::SequencerRig& r) {
              SequencerPatternCommand c { test::SequencerRig::seq, 0, r.playingPattern() };
              c.sequencerPattern.steps[0][2].note = 50;
              ASSERT_TRUE(r.engine.enqueueSequencerPattern(c));
          }, 2, 10.0f, 50, 0.0f },
        { "pattern", [](test::SequencerRig& r) {
              r.pattern(1).steps[0][2].gate = 1;
              r.pattern(1).steps[0][2].note = 50;
              r.bank().selectedPattern = 1;
          }, 2, 10.0f, 50, 0.0f },
    };
    for (const MidStepEdit& c : cases)
    {
        // Edits stay in the bank and the parameters, so each case first resets everything that an
        // earlier one may have changed, including the other patterns.
        for (std::size_t p = 0; p < 8; ++p)
            clearPattern(p);
        bank().fillMask = 0;
        bank().selectedPattern = 0;
        param(pScale, 0.0f);
        param(pTranspose, 0.0f);
        gatedTrack(0);
        at(2.5);
        ASSERT_EQ(playhead(0), 2u) << c.name;
        c.edit(*this);
        // Still the same tick and before the gate would close at 2.8, so any difference comes from
        // the edit and not from the passing of time.
        at(2.6);
        EXPECT_EQ(playhead(0), c.head) << c.name;
        EXPECT_EQ(gate(0), c.gate) << c.name;
        EXPECT_FLOAT_EQ(pitch(0), test::volts(c.note)) << c.name;
        EXPECT_FLOAT_EQ(lane(0), c.lane) << c.name;
    }
}

// Every track busy (windows, skips, all orders and divisions, offsets, ratchets, conditions,
// probability, slide, fill, slewed lanes): the outputs over 200 ticks keep their exact bits.
TEST_F(MatrixTracks, BusyPatternKeepsItsExactOutput)
{
    for (std::size_t t = 0; t < sequencerTrackCount; ++t)
    {
        SequencerTrackSettings& s = track(t);
        s.start = static_cast<std::uint8_t>(t % 7);
        // Lengths run from 5 to 16: track 11 gets 16 and track 12 starts again at 5. Directions
        // run from 0 to 4, where 4 is an unknown order.
        s.length = static_cast<std::uint8_t>(5 + t % 12);
        s.division = static_cast<std::uint8_t>(1 + t % 3);
        s.direction = static_cast<std::uint8_t>(t % 5);
        s.cvLink = static_cast<std::uint8_t>(t & 1);
        for (std::size_t i = 0; i < sequencerStepCount; ++i)
        {
            SequencerStep& step = stepOf(t, i);
            step.gate = 1;
            step.skip = static_cast<std::uint8_t>((t % 3 == 0 && i % 5 == 2) ? 1 : 0);
            step.note = static_cast<std::uint8_t>(36 + (t * 7 + i * 5) % 48);
            step.ratchet = static_cast<std::uint8_t>(i % 5);
            // Gives offsets from -60 to 60, so steps start both early and late and neighbouring
            // windows can meet, part or overlap.
            step.timingOffset = static_cast<std::int8_t>(static_cast<int>((i * 13 + t) % 121) - 60);
            step.condition = static_cast<std::uint8_t>(i % 8);
            step.probability = static_cast<std::uint8_t>(40 + (i * 7) % 61);
            step.gateLength = static_cast<std::uint8_t>(10 + (i * 11) % 90);
            step.slide = static_cast<std::uint8_t>(i % 3 == 0 ? 1 : 0);
        }
    }
    for (std::size_t l = 0; l < sequencerLaneCount; ++l)
    {
        for (std::size_t i = 0; i < sequencerStepCount; ++i)
            pattern().laneValues[l][i] = static_cast<std::uint8_t>((i * 37 + l * 11) % 128);
        pattern().laneSlew[l] = 1;
        pattern().laneLength[l] = static_cast<std::uint8_t>(3 + 4 * l);
        pattern().laneCurve[l] = static_cast<std::uint8_t>(l % 3);
        pattern().laneDirection[l] = static_cast<std::uint8_t>(l);
        pattern().laneDivision[l] = static_cast<std::uint8_t>(1 + l);
    }
    // Fill is on for tracks 0 to 3 and 8 to 11; the others play their own gates.
    bank().fillMask = 0x0F0F;
    param(pScale, 2.0f);

    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a over the output bits
    for (int k = 0; k < 4000; ++k)
    {
        at(k * 0.05);
        for (std::size_t port = outPitch; port <= outMod + 3; ++port)
            for (std::size_t c = 0; c < (port == outVelocity ? sequencerTrackCount : 1); ++c)
                hash = (hash ^ std::bit_cast<std::uint32_t>(out(port, c))) * 0x100000001b3u;
        for (std::size_t t = 0; t < sequencerTrackCount; ++t)
            hash = (hash ^ playhead(t)) * 0x100000001b3u;
    }
    // Probability and random order depend on the module id, so the value holds only for this id,
    // these settings and this order of hashing.
    EXPECT_EQ(hash, 0x290c653ecfaffc03u);
}

} // namespace
} // namespace kelto::morva
