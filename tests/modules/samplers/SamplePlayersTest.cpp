// CLIP CELL, SLICE HARBOR and HIT CONSTELLATION render what the view holds: a ramp whose value names
// its frame (frame i reads i / 1000), so every output sample tells which frame was read.
#include "engine/RackEngine.h"
#include "modules/samplers/SamplePlayers.h"
#include "support/AllocationCounter.h"
#include "support/ModuleRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// At this rate one millisecond is 48 samples, which is the pulse length that the end output tests
// count.
constexpr double rate = 48000.0;
// Module ids in the test rack: three constant sources and the module under test. The HIT
// CONSTELLATION test uses id 2 as a second trigger source instead of a direction gate.
constexpr std::uint32_t trig = 1, dir = 2, idx = 3, player = 10;

// The offset keeps two ramps apart: with an offset of 1, frame 3 reads 1.003 instead of 0.003, so
// a stereo side or a second cell can be told from the first.
std::vector<float> ramp(std::size_t frames, float offset = 0.0f)
{
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = offset + static_cast<float>(i) / 1000.0f;
    return v;
}

// The view points into the caller's vectors, so these must outlive the playback and must not be
// resized meanwhile. A mono view points both channels at the same data and reports one channel. A
// different generation tells the engine that the slot has new content, even when pointer and
// length are equal.
SamplePlaybackView viewOf(const std::vector<float>& left, const std::vector<float>* right = nullptr,
                          double sampleRate = rate, std::uint64_t generation = 1)
{
    SamplePlaybackView v;
    v.channel0 = left.data();
    v.channel1 = right != nullptr ? right->data() : left.data();
    v.frames = left.size();
    v.sampleRate = sampleRate;
    v.generation = generation;
    v.channels = right != nullptr ? 2 : 1;
    return v;
}

// Drives one player through real cables. Constant modules hold the voltages, a test changes them
// between blocks, and blocks of one sample let it look at each output sample by itself.
class Samplers : public ::testing::Test
{
protected:
    RackHarness rack { rate };
    RackEngine& engine = rack.engine();
    // Each connection takes the next id, so that cables made by one test never share an id.
    std::uint32_t nextCable = 1;

    // An attenuverter with nothing patched into it serves as a voltage source: its parameter 1
    // sets the volts on output 0. Changing that parameter later moves the voltage without touching
    // the cable.
    void constant(std::uint32_t id, float volts)
    {
        rack.add(id, ModuleType::attenuverter);
        rack.setParameter(id, 1, volts);
    }
    void set(std::uint32_t id, float volts) { rack.setParameter(id, 1, volts); }
    void patch(std::uint32_t from, std::uint8_t output, std::uint32_t to, std::uint8_t input)
    {
        rack.connect(nextCable++, from, output, to, input);
    }
    // A player with its trigger (and for the slot players its direction gate) from constants.
    void addPlayer(ModuleType type)
    {
        constant(trig, 0.0f);
        constant(dir, 0.0f);
        constant(idx, 0.0f);
        rack.add(player, type);
        patch(trig, 0, player, 0);
        // The direction gate sits on a different input of each slot player, 5 here and 6 on SLICE
        // HARBOR, which also takes a slice address on input 1.
        if (type == ModuleType::clipCell)
            patch(dir, 0, player, 5);
        if (type == ModuleType::sliceHarbor)
        {
            patch(dir, 0, player, 6);
            patch(idx, 0, player, 1);
        }
        // A level of 0.2 gives gain 1, so an output sample equals the ramp value and can be turned
        // back into a frame number.
        rack.setParameter(player, type == ModuleType::sliceHarbor ? 4 : 3, 0.2f); // level: gain 1
        // One sample with the trigger at 0 V, so that the first 5 V a test sets is a rising edge.
        rack.renderBlock(1);
    }
    // The assertion needs a function returning void. When it fails it ends this helper only, and
    // the calling test goes on to its next statement.
    void view(std::uint8_t slot, const SamplePlaybackView& v) { ASSERT_TRUE(engine.setSamplePlaybackView(player, slot, v)); }
    float out(std::size_t port, std::size_t channel = 0) { return rack.output(player, port).values[channel]; }
    // A trigger, then `samples` samples of one output (the first one is the trigger's sample).
    std::vector<float> play(std::size_t port, std::size_t samples, std::uint32_t trigger = trig)
    {
        set(trigger, 5.0f);
        std::vector<float> r;
        for (std::size_t n = 0; n < samples; ++n)
        {
            rack.renderBlock(1);
            // The trigger drops after a single sample, so the next call finds it low and makes a
            // new edge. A channel that is still playing is therefore restarted by calling play
            // again.
            if (n == 0)
                set(trigger, 0.0f);
            r.push_back(out(port));
        }
        return r;
    }
    // Frame numbers read from ramp values (rounded).
    static std::vector<int> framesOf(const std::vector<float>& values, std::size_t count)
    {
        std::vector<int> r;
        // Rounding removes the float error of the division by 1000. Silence also comes out as 0,
        // the same number as frame 0, so a closing 0 proves a stop only where the region does not
        // begin at frame 0. A short input gives a short result rather than a read past its end.
        for (std::size_t i = 0; i < count && i < values.size(); ++i)
            r.push_back(static_cast<int>(std::lround(values[i] * 1000.0f)));
        return r;
    }
    // A negative step would describe reversed playback, and a larger one a raised pitch: from 0
    // with step 64 and count 5 gives 0, 64, 128, 192, 256.
    static std::vector<int> sequence(int from, int step, std::size_t count)
    {
        std::vector<int> r;
        for (std::size_t i = 0; i < count; ++i)
            r.push_back(from + step * static_cast<int>(i));
        return r;
    }
    // Counts samples at exactly 10 V, the high level of an end pulse. It counts samples and not
    // pulses, so two pulses would add up to 96.
    static std::size_t highCount(const std::vector<float>& values)
    {
        std::size_t n = 0;
        for (float v : values)
            n += v == 10.0f ? 1 : 0;
        return n;
    }
};

// ---- CLIP CELL ----

TEST_F(Samplers, ClipCellPlaysEveryFrameOnceThenRaisesEndForOneMillisecond)
{
    const std::vector<float> sample = ramp(100);
    addPlayer(ModuleType::clipCell);
    view(0, viewOf(sample));
    set(trig, 5.0f);
    std::vector<float> left, end;
    // 200 samples leave room for the 100 frames and the whole pulse, so a pulse that lasted too
    // long would be counted as well.
    for (int n = 0; n < 200; ++n)
    {
        rack.renderBlock(1);
        set(trig, 0.0f);
        left.push_back(out(0));
        end.push_back(out(2));
    }
    EXPECT_EQ(framesOf(left, 100), sequence(0, 1, 100));
    EXPECT_EQ(left[100], 0.0f) << "stops after the last frame";
    EXPECT_EQ(highCount(end), 48u) << "48 samples at 48 kHz";
    // Sample 99 reads frame 99 and then moves the position to 100, past the end. The pulse thus
    // covers samples 99 to 146, overlapping the last audible frame by one sample.
    EXPECT_EQ(end[99], 10.0f) << "the pulse starts with the sample that passed the end";
    EXPECT_EQ(engine.moduleDisplayValue(player), 0.0f);
}

// START and END are fractions of the sample and END is exclusive: 0.2 and 0.25 of 100 frames give
// frames 20 to 24. REVERSE and the gate act as an exclusive or, so with both on the window plays
// forward again.
TEST_F(Samplers, ClipCellWindowsReverseAndDirectionGate)
{
    const std::vector<float> sample = ramp(100);
    addPlayer(ModuleType::clipCell);
    view(0, viewOf(sample));
    struct Case
    {
        float start, end, reverse, direction;
        // The trailing 0 in each list is the sample after the window, so a window that is one
        // frame too long fails too.
        std::vector<int> expected;
    };
    // The two frame minimum works at both ends of the sample. At 0.5 the window grows forward to
    // frame 51, while at 0.99 only frame 99 would be left, so the start moves back to 98.
    const std::vector<Case> cases {
        { 0.5f, 0.5f, 0.0f, 0.0f, { 50, 51, 0 } },            // never shorter than two frames
        { 0.2f, 0.25f, 0.0f, 0.0f, { 20, 21, 22, 23, 24, 0 } },
        { 0.2f, 0.25f, 1.0f, 0.0f, { 24, 23, 22, 21, 20, 0 } },
        { 0.2f, 0.25f, 1.0f, 5.0f, { 20, 21, 22, 23, 24, 0 } }, // a high gate flips REVERSE
        { 0.2f, 0.25f, 0.0f, 5.0f, { 24, 23, 22, 21, 20, 0 } },
        { 0.99f, 1.0f, 0.0f, 0.0f, { 98, 99, 0 } },             // the last two frames at most
    };
    for (const Case& c : cases)
    {
        rack.setParameter(player, 0, c.start);
        rack.setParameter(player, 1, c.end);
        rack.setParameter(player, 5, c.reverse);
        set(dir, c.direction);
        // One sample for the new gate voltage to reach the player before the trigger does.
        rack.renderBlock(1);
        EXPECT_EQ(framesOf(play(0, c.expected.size()), c.expected.size()), c.expected)
            << c.start << ".." << c.end << " reverse " << c.reverse << " gate " << c.direction;
        // Longer than the 48 samples of the end pulse, so the next case starts on an idle channel
        // with its end output low again.
        rack.renderBlock(64);
    }
}

TEST_F(Samplers, ClipCellLoopsTheWindowForwardAndReversed)
{
    const std::vector<float> sample = ramp(100);
    addPlayer(ModuleType::clipCell);
    view(0, viewOf(sample));
    rack.setParameter(player, 0, 0.1f);
    rack.setParameter(player, 1, 0.13f);
    // Parameter 4 is the loop switch. The window 0.1 to 0.13 is frames 10, 11 and 12, short enough
    // for eight samples to show more than two laps.
    rack.setParameter(player, 4, 1.0f);
    EXPECT_EQ(framesOf(play(0, 8), 8), (std::vector<int> { 10, 11, 12, 10, 11, 12, 10, 11 }));
    rack.setParameter(player, 5, 1.0f);
    // The second trigger arrives while the forward loop is still running and restarts it at the
    // far end, so the order begins with 12 and not with wherever the loop stood.
    EXPECT_EQ(framesOf(play(0, 8), 8), (std::vector<int> { 12, 11, 10, 12, 11, 10, 12, 11 }))
        << "the reversed loop keeps all three frames";
    // 400 samples are more than 130 laps of three frames, and none of the wraps may raise the end
    // output.
    const std::vector<float> end = play(2, 400);
    EXPECT_EQ(highCount(end), 0u) << "a loop never ends";
}

TEST_F(Samplers, ClipCellStepFollowsTuneRateAndClampsAtSixtyFour)
{
    // Long enough for the fastest step: five samples at 64 frames each reach frame 256.
    const std::vector<float> sample = ramp(4000);
    addPlayer(ModuleType::clipCell);
    view(0, viewOf(sample));
    // TUNE counts in semitones, so 12 doubles the step and 24 multiplies it by four. The pitch
    // input adds one octave per volt on top.
    rack.setParameter(player, 2, 12.0f);
    EXPECT_EQ(framesOf(play(0, 5), 5), sequence(0, 2, 5)) << "an octave up reads every second frame";

    rack.setParameter(player, 2, 24.0f);
    constant(20, 5.0f);
    patch(20, 0, player, 1); // 5 V on pitch: 2^7 times, clamped to 64
    rack.renderBlock(1);
    EXPECT_EQ(framesOf(play(0, 5), 5), sequence(0, 64, 5));

    // A 24 kHz sample at 48 kHz: half a frame per sample, interpolated.
    rack.setParameter(player, 2, 0.0f);
    set(20, 0.0f);
    rack.renderBlock(1);
    // The same data under a new sample rate and generation. The step is 24000 / 48000 = 0.5, so
    // odd output samples fall halfway between two frames, and sample 3 reads 0.0015.
    view(0, viewOf(sample, nullptr, 24000.0, 2));
    const std::vector<float> half = play(0, 5);
    for (std::size_t i = 0; i < half.size(); ++i)
        EXPECT_NEAR(half[i], 0.0005f * static_cast<float>(i), 1e-6f);
}

TEST_F(Samplers, ClipCellStereoAndLevelCv)
{
    // Both sides hold the same frames one volt apart, so swapped or merged channels would show at
    // once.
    const std::vector<float> l = ramp(50), r = ramp(50, 1.0f);
    addPlayer(ModuleType::clipCell);
    view(0, viewOf(l, &r));
    constant(21, 5.0f);
    patch(21, 0, player, 4); // level cv 5 V: half
    rack.renderBlock(1);
    set(trig, 5.0f);
    rack.renderBlock(1);
    // The trigger is still high in this second sample. The channel moves on to frame 1 instead of
    // starting over, which is why the expected values are 0.001 and 1.001 before the halving.
    rack.renderBlock(1);
    EXPECT_FLOAT_EQ(out(0), 0.001f * 0.5f);
    EXPECT_FLOAT_EQ(out(1), 1.001f * 0.5f);
    EXPECT_GT(engine.moduleDisplayValue(player), 0.0f);
}

TEST_F(Samplers, ClipCellChannelsPlayIndependently)
{
    const std::vector<float> sample = ramp(100);
    addPlayer(ModuleType::clipCell);
    view(0, viewOf(sample));
    rack.add(30, ModuleType::midiCv);
    rack.setParameter(30, 0, 2.0f); // two voices
    patch(30, 1, player, 0);        // gate into trigger
    rack.renderBlock(1);
    rack.noteOn(60);
    rack.renderBlock(1);
    // The block that took the note raised the gate only after the player had run. These three
    // samples therefore read frames 0, 1 and 2.
    rack.renderBlock(3); // the gate arrives one sample late (MIDI POLY CV runs after the player)
    EXPECT_EQ(rack.output(player, 0).channelCount, 2);
    EXPECT_EQ(std::lround(out(0, 0) * 1000.0f), 2);
    EXPECT_EQ(out(0, 1), 0.0f) << "channel 1 was not triggered";
    rack.noteOn(64);
    // Channel 0 goes on with frames 3, 4 and 5. Channel 1 sees its gate one sample late, so it is
    // silent once and then reads frames 0 and 1.
    rack.renderBlock(3);
    EXPECT_EQ(std::lround(out(0, 0) * 1000.0f), 5);
    EXPECT_EQ(std::lround(out(0, 1) * 1000.0f), 1);
}

TEST_F(Samplers, UnplayableViewsAreSilentAndANewViewStopsPlayback)
{
    const std::vector<float> sample = ramp(1000);
    const std::vector<float> one(1, 1.0f);
    addPlayer(ModuleType::clipCell);
    const std::vector<float> empty = play(0, 20);
    EXPECT_EQ(test::peak(empty), 0.0f);
    view(0, viewOf(one)); // one frame: stored as empty
    // The call accepts a view of one frame but the slot then holds the default view, since
    // playback needs at least two frames.
    EXPECT_EQ(engine.slot(engine.findModuleSlot(player)).sampleViews[0], SamplePlaybackView {});
    EXPECT_EQ(test::peak(play(0, 20)), 0.0f);
    EXPECT_EQ(highCount(play(2, 20)), 0u) << "no end pulse without a sample";

    view(0, viewOf(sample));
    const std::vector<float> before = play(0, 10);
    EXPECT_EQ(std::lround(before[9] * 1000.0f), 9);
    // Pointer, length and rate are unchanged, so the generation alone has to stop the channel that
    // was about to read frame 10.
    view(0, viewOf(sample, nullptr, rate, 2)); // a new generation of the slot
    std::vector<float> after, end;
    // 60 samples outlast a 48 sample pulse, so one raised by the stop would be seen in full.
    for (int i = 0; i < 60; ++i)
    {
        rack.renderBlock(1);
        after.push_back(out(0));
        end.push_back(out(2));
    }
    EXPECT_EQ(test::peak(after), 0.0f) << "the view change stopped the channel";
    EXPECT_EQ(highCount(end), 0u) << "and raised no end pulse";
}

// ---- SLICE HARBOR ----

TEST_F(Samplers, SliceHarborPlaysTheAddressedSliceAndKeepsItWhilePlaying)
{
    // 800 frames split into eight slices of 100, so a frame number shows its slice directly: SLICE
    // 3, counted from 0, starts at frame 300.
    const std::vector<float> sample = ramp(800);
    addPlayer(ModuleType::sliceHarbor);
    rack.setParameter(player, 6, 0.0f); // no fade
    view(0, viewOf(sample));
    rack.setParameter(player, 0, 3.0f);
    rack.renderBlock(1);
    // The slice output spreads the eight slices over 0 to 10 V in steps of 10/7 V, so slice 3
    // gives about 4.29 V and slice 7 gives 10 V.
    EXPECT_FLOAT_EQ(out(3), 3.0f * 1.4285715f);
    // The display counts slices from 1 while the parameter counts from 0.
    EXPECT_EQ(engine.moduleDisplayValue(player), 4.0f);
    EXPECT_EQ(framesOf(play(0, 5), 5), sequence(300, 1, 5));
    rack.setParameter(player, 0, 6.0f); // changing SLICE does not move the playing channel
    rack.renderBlock(1);
    EXPECT_EQ(std::lround(out(0) * 1000.0f), 305);
    // The slice output stays with the slice being played and follows the knob only from the next
    // trigger on.
    EXPECT_FLOAT_EQ(out(3), 3.0f * 1.4285715f);
    EXPECT_EQ(framesOf(play(0, 3), 3), sequence(600, 1, 3)) << "the next trigger plays the new slice";

    set(idx, 10.0f); // index cv 10 V: 6 + 7 clamps to 7
    EXPECT_EQ(framesOf(play(0, 3), 3), sequence(700, 1, 3));
    // This restarts slice 7. Its 100 frames and the 48 sample pulse end by sample 146, well inside
    // the 200.
    const std::vector<float> rest = play(2, 200);
    EXPECT_EQ(highCount(rest), 48u);
}

TEST_F(Samplers, SliceHarborTrimsDirectionsAndTheTwoFrameMinimum)
{
    const std::vector<float> sample = ramp(800);
    addPlayer(ModuleType::sliceHarbor);
    rack.setParameter(player, 6, 0.0f);
    view(0, viewOf(sample));
    rack.setParameter(player, 0, 1.0f); // frames 100..199
    // The trims are fractions of the slice: 0.2 takes 20 frames off the start and 0.3 takes 30 off
    // the end, which leaves the 50 frames 120 to 169.
    rack.setParameter(player, 1, 0.2f);
    rack.setParameter(player, 2, 0.3f);
    EXPECT_EQ(framesOf(play(0, 3), 3), sequence(120, 1, 3));
    // Lets the region and its end pulse run out before the direction changes.
    rack.renderBlock(200);
    rack.setParameter(player, 8, 1.0f); // slice 2's own direction reversed
    // One sample more than the 50 frames, so that the last entry shows the stop after frame 120.
    const std::vector<int> reversed = framesOf(play(0, 51), 51);
    EXPECT_EQ(reversed.front(), 169);
    EXPECT_EQ(reversed[49], 120);
    EXPECT_EQ(reversed[50], 0);
    set(dir, 5.0f); // the gate flips it back
    EXPECT_EQ(framesOf(play(0, 2), 2), sequence(120, 1, 2));
    set(dir, 0.0f);

    const std::vector<float> tiny = ramp(24); // slices of three frames
    view(0, viewOf(tiny, nullptr, rate, 2));
    // One frame off each end of a three frame slice would leave frame 7 alone. The minimum of two
    // frames adds frame 8 back.
    rack.setParameter(player, 1, 0.45f);
    rack.setParameter(player, 2, 0.45f);
    rack.setParameter(player, 0, 2.0f);
    rack.setParameter(player, 9, 0.0f);
    rack.renderBlock(1);
    // Slice 2 is frames 6..8; trims of floor(0.45 x 3) = 1 frame leave 7..8.
    EXPECT_EQ(framesOf(play(0, 3), 3), (std::vector<int> { 7, 8, 0 })) << "still two frames";
}

TEST_F(Samplers, SliceHarborFadesBothEndsOfTheRegion)
{
    // With a sample of constant 1 the output is the fade curve itself.
    std::vector<float> ones(8 * 1000, 1.0f);
    addPlayer(ModuleType::sliceHarbor);
    view(0, viewOf(ones, nullptr, 44100.0));
    // The sample would move 44100 / 48000 = 0.91875 frames per output sample. Tuning up by the
    // inverse ratio makes the step 1, so an index into the result is also a frame number.
    rack.setParameter(player, 3, 12.0f * std::log2(48000.0f / 44100.0f)); // one frame per sample
    const std::vector<float> a = play(0, 1000);
    // FADE 5 ms at 44.1 kHz: about 220 frames at each end of frames 0..999.
    EXPECT_NEAR(a[0], 0.0f, 1e-6f);
    EXPECT_NEAR(a[110], 0.5f, 0.01f);
    EXPECT_NEAR(a[500], 1.0f, 1e-6f);
    EXPECT_NEAR(a[999 - 110], 0.5f, 0.01f);
    EXPECT_LT(a[998], 0.01f);
    // Trimmed to 200 frames: L stays 220.5 > 100, so the fade covers half the region.
    rack.setParameter(player, 1, 0.4f);
    // Trims of 0.4 and 0.4 leave frames 400 to 599. Each fade is cut to 100 frames, so it is half
    // way at sample 50 and the two meet near sample 100 at full level.
    rack.setParameter(player, 2, 0.4f);
    const std::vector<float> b = play(0, 200);
    EXPECT_NEAR(b[50], 0.5f, 0.02f);
    EXPECT_NEAR(b[99], 1.0f, 0.02f);
}

// ---- HIT CONSTELLATION ----

TEST_F(Samplers, HitConstellationCellsSumAndEmptyCellsIgnoreTriggers)
{
    constant(trig, 0.0f);
    constant(2, 0.0f);
    rack.add(player, ModuleType::hitConstellation);
    patch(trig, 0, player, 0);
    patch(2, 0, player, 1);
    rack.setParameter(player, 2, 1.0f);       // master
    rack.setParameter(player, 3, 0.2f);       // cell 1 level: gain 1
    rack.setParameter(player, 4, 0.2f);
    // SELECT counts cells from 0 and takes 5.4 as 5, while the display counts from 1 and shows 6.
    rack.setParameter(player, 0, 5.4f);       // SELECT shows 6 before any trigger
    rack.renderBlock(1);
    EXPECT_EQ(engine.moduleDisplayValue(player), 6.0f);

    const std::vector<float> a = ramp(10), b = ramp(10, 1.0f);
    // The end outputs of the cells start at output 2, two apart, so cell 2 has output 4. A trigger
    // on a cell without a sample also leaves the display where SELECT put it.
    EXPECT_EQ(highCount(play(4, 60, 2)), 0u) << "cell 2 has no sample: no end pulse";
    EXPECT_EQ(engine.moduleDisplayValue(player), 6.0f);

    view(0, viewOf(a));
    view(1, viewOf(b));
    set(trig, 5.0f);
    set(2, 5.0f);
    rack.renderBlock(1);
    set(trig, 0.0f);
    set(2, 0.0f);
    // Both cells read frame 0 in this sample, so the sum is 0.000 + 1.000. One sample later it is
    // 0.001 + 1.001.
    EXPECT_FLOAT_EQ(out(0), 1.0f);
    rack.renderBlock(1);
    EXPECT_FLOAT_EQ(out(0), 1.002f);
    // Both cells were struck in the same sample, and the display shows the higher one.
    EXPECT_EQ(engine.moduleDisplayValue(player), 2.0f);
    std::vector<float> end1;
    // Eight frames are left. The pulse starts with the sample that reads frame 9, at i = 7, and is
    // over after i = 54.
    for (int i = 0; i < 60; ++i)
    {
        rack.renderBlock(1);
        end1.push_back(out(2));
    }
    EXPECT_EQ(highCount(end1), 48u);
    EXPECT_EQ(out(0), 0.0f);
}

TEST_F(Samplers, HitConstellationClampsTheSumAtTwentyVolts)
{
    constant(trig, 0.0f);
    rack.add(player, ModuleType::hitConstellation);
    for (std::uint8_t i = 0; i < 8; ++i)
        patch(trig, 0, player, i);
    rack.setParameter(player, 2, 1.0f);
    // Level 1 is gain 5, so each cell gives 0.9 x 5 = 4.5 V and the eight together would give 36
    // V.
    for (std::uint8_t i = 0; i < 8; ++i)
        rack.setParameter(player, static_cast<std::uint8_t>(3 + i), 1.0f);
    std::vector<float> loud(100, 0.9f);
    // Two frames, because a view of one frame would be stored as empty and its cell would add
    // nothing instead of a NaN.
    const std::vector<float> nan { std::nanf(""), std::nanf("") };
    for (std::uint8_t i = 0; i < 8; ++i)
        view(i, viewOf(loud));
    EXPECT_EQ(play(0, 2)[1], 20.0f) << "8 x 4.5 V clamps to 20";
    rack.renderBlock(200);
    // Seven cells still play 0.9 here. The single NaN spoils the whole sum, which is why 0 and not
    // 20 is expected.
    view(0, viewOf(nan)); // a non-finite sum becomes 0
    EXPECT_EQ(play(0, 1)[0], 0.0f);
}

TEST(SliceHarborChannels, EachChannelPlaysAsItWouldAlone)
{
    // Six channels with their own trigger, slice address, pitch and direction, with and without a
    // sample; for a while the inputs narrow to two channels and the others pause. Every channel gives
    // the bits of that channel alone, and the channels past the count stay at 0 V.
    enum In : std::size_t { trigger = 0, index, pitch, direction = 6 };
    constexpr std::size_t channels = 6, narrowed = 2;
    const std::vector<float> sample = ramp(800);
    // Input voltage for one port and channel at sample n. It depends on nothing else, so the
    // shared rig and the single rigs get identical input.
    auto signal = [](std::size_t port, std::size_t c, int n) {
        const float k = static_cast<float>(c);
        switch (port)
        {
            // Each channel has its own period and offset, so the strikes drift apart. Channel 0
            // rises every 60 samples from n = 0, channel 1 every 69 samples with its first rise at
            // n = 52.
            case trigger: return (n + 17 * static_cast<int>(c)) % (60 + 9 * static_cast<int>(c)) < 5 ? 5.0f : 0.0f;
            // Channels 4 and 5 address beyond both ends of the slice range to exercise the clamps.
            // The others wobble by up to 1 V, so successive triggers can latch different slices.
            case index: return c == 4 ? 10.0f : (c == 5 ? -3.0f : 1.6f * k + std::sin(0.01f * static_cast<float>(n)));
            case pitch: return 0.3f * k - 0.5f;
            default: return c % 3 == 1 ? 5.0f : 0.0f;
        }
    };
    for (const bool withSample : { true, false })
    {
        auto rigFor = [&](std::uint32_t id) {
            auto rig = std::make_unique<test::SlotRig>(ModuleType::sliceHarbor, id, rate);
            rig->set(6, 0.0f); // no fade
            rig->set(8, 1.0f); // slice 1 reversed
            if (withSample)
            {
                // An ASSERT would return without a value, which a lambda returning the rig cannot
                // do, so this check is an EXPECT.
                EXPECT_TRUE(rig->engine().setSamplePlaybackView(id, 0, viewOf(sample)));
            }
            return rig;
        };
        const auto poly = rigFor(40);
        std::vector<std::unique_ptr<test::SlotRig>> alone;
        for (std::uint32_t c = 0; c < channels; ++c)
            alone.push_back(rigFor(41 + c));
        for (int n = 0; n < 1500; ++n)
        {
            // For n from 500 to 799 only channels 0 and 1 are fed, then all six return.
            const std::size_t running = n >= 500 && n < 800 ? narrowed : channels;
            for (std::size_t port : { trigger, index, pitch, direction })
            {
                std::vector<float> values(running);
                for (std::size_t c = 0; c < running; ++c)
                    values[c] = signal(port, c, n);
                poly->feedChannels(port, values);
                for (std::size_t c = 0; c < running; ++c)
                    alone[c]->feed(port, values[c]);
            }
            poly->step();
            // The single rigs of channels that are away are not stepped either. They stand still
            // just as the paused lanes do, so both sides match when the channels return.
            for (std::size_t c = 0; c < running; ++c)
                alone[c]->step();
            for (std::size_t o = 0; o < 4; ++o)
            {
                // Comparing bits also tells 0 from -0 and lets equal NaN patterns match, which a
                // float comparison would not do.
                for (std::size_t c = 0; c < running; ++c)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(poly->value(o, c)), std::bit_cast<std::uint32_t>(alone[c]->value(o)))
                        << "sample " << n << " output " << o << " channel " << c << (withSample ? " with sample" : "");
                for (std::size_t c = running; c < polyChannelCount; ++c)
                    ASSERT_EQ(poly->value(o, c), 0.0f) << "sample " << n << " output " << o << " channel " << c;
            }
        }
    }
}

// A channel that leaves while its trigger is high and comes back with it still high is not struck
// again (the lanes past the count hold their last trigger): it plays on the slice it latched.
TEST(SliceHarborChannels, AChannelBackWithItsTriggerStillHighIsNotStruckAgain)
{
    enum In : std::size_t { trigger = 0, index };
    enum Out : std::size_t { sliceCv = 3 };
    const std::vector<float> sample = ramp(800);
    test::SlotRig rig(ModuleType::sliceHarbor, 40, rate);
    ASSERT_TRUE(rig.engine().setSamplePlaybackView(40, 0, viewOf(sample)));
    // With the loop on, the channel cannot reach the end of its slice and stop during the test.
    rig.set(5, 1.0f); // loop
    // 10 V on the index spans 7 slice steps, so 3 V is 2.1 and selects slice 2, and the 6 V fed
    // later is 4.2 and selects slice 4.
    rig.feedChannels(index, { 0.0f, 0.0f, 3.0f }); // channel 2 addresses slice 2
    rig.feedChannels(trigger, { 0.0f, 0.0f, 5.0f });
    rig.step();
    rig.feedChannels(index, { 0.0f, 0.0f });
    rig.feedChannels(trigger, { 0.0f, 0.0f }); // channel 2 away
    rig.step();
    rig.feedChannels(index, { 0.0f, 0.0f, 6.0f }); // back, now addressing slice 4
    rig.feedChannels(trigger, { 0.0f, 0.0f, 5.0f });
    rig.step();
    // The output still names slice 2. A second strike would have latched slice 4 and doubled this
    // voltage.
    EXPECT_EQ(rig.value(sliceCv, 2), 2.0f * 1.4285715f);
}

// Channels playing latched slices when their sample goes away stop at once: each then shows the
// slice its index addresses, silent and without an end pulse, as when no sample was ever there, and
// stays so when a sample comes back until a trigger.
TEST(SliceHarborChannels, ASampleTakenAwayStopsEveryChannel)
{
    enum In : std::size_t { trigger = 0, index };
    enum Out : std::size_t { left = 0, end = 2, sliceCv = 3 };
    const std::vector<float> sample = ramp(800);
    test::SlotRig rig(ModuleType::sliceHarbor, 40, rate);
    ASSERT_TRUE(rig.engine().setSamplePlaybackView(40, 0, viewOf(sample)));
    // Even 1 V, which is 0.7 of a slice step, rounds up to slice 1, so all five channels latch a
    // slice whose output voltage is above 0.
    rig.feedChannels(index, { 1.0f, 3.0f, 5.0f, 7.0f, 9.0f });
    rig.feedChannels(trigger, { 5.0f, 5.0f, 5.0f, 5.0f, 5.0f });
    rig.step();
    rig.feedChannels(trigger, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    // Slice 0 reads 0 V, so from here on a slice output above 0 can come only from a latched
    // slice.
    rig.feedChannels(index, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    rig.step();
    for (std::size_t c = 0; c < 5; ++c)
        EXPECT_GT(rig.value(sliceCv, c), 0.0f) << "channel " << c << " plays its latched slice";
    ASSERT_TRUE(rig.engine().setSamplePlaybackView(40, 0, SamplePlaybackView {}));
    for (int n = 0; n < 100; ++n)
    {
        // The sample comes back half way through while the triggers stay low, so the second 50
        // samples check that nothing starts by itself.
        if (n == 50)
        {
            ASSERT_TRUE(rig.engine().setSamplePlaybackView(40, 0, viewOf(sample, nullptr, rate, 2)));
        }
        rig.step();
        for (std::size_t c = 0; c < 5; ++c)
        {
            ASSERT_EQ(rig.value(sliceCv, c), 0.0f) << "sample " << n << " channel " << c;
            ASSERT_EQ(rig.value(left, c), 0.0f) << "sample " << n << " channel " << c;
            ASSERT_EQ(rig.value(end, c), 0.0f) << "sample " << n << " channel " << c;
        }
    }
}

// A START or END CV that is not a number leaves that trim at its knob: the slice plays as with the
// CVs unpatched and reads no frame outside its region.
TEST(SliceHarborChannels, ATrimCvThatIsNotANumberLeavesTheKnobsTrim)
{
    enum In : std::size_t { trigger = 0, startCv = 3, endCv = 4 };
    const std::vector<float> sample = ramp(800);
    const float nan = std::nanf("");
    // Builds a new rig for each call, so no playback state passes from one case to the next.
    auto play = [&](bool patched, float start, float end) {
        test::SlotRig rig(ModuleType::sliceHarbor, 40, rate);
        EXPECT_TRUE(rig.engine().setSamplePlaybackView(40, 0, viewOf(sample)));
        rig.set(0, 1.0f); // frames 100..199, trimmed to 120..169
        rig.set(1, 0.2f);
        rig.set(2, 0.3f);
        rig.set(4, 0.2f); // gain 1
        rig.set(6, 0.0f); // no fade
        if (patched)
        {
            rig.feed(startCv, start);
            rig.feed(endCv, end);
        }
        std::vector<int> frames;
        for (int n = 0; n < 60; ++n)
        {
            rig.feed(trigger, n == 0 ? 5.0f : 0.0f);
            rig.step();
            frames.push_back(static_cast<int>(std::lround(rig.value(0) * 1000.0f)));
        }
        return frames;
    };
    // 50 frames from 120 to 169, then ten samples of silence that show the end of the region did
    // not move.
    std::vector<int> expected(60, 0);
    for (int n = 0; n < 50; ++n)
        expected[static_cast<std::size_t>(n)] = 120 + n;
    // The run without CVs must give this list first, otherwise the cases below would compare
    // against a wrong base.
    ASSERT_EQ(play(false, 0.0f, 0.0f), expected);
    const float cases[][2] = { { nan, 0.0f }, { 0.0f, nan }, { nan, nan } };
    for (const auto& cv : cases)
        EXPECT_EQ(play(true, cv[0], cv[1]), expected) << "start CV " << cv[0] << ", end CV " << cv[1];
}

TEST_F(Samplers, PlayersAllocateNothingWhilePlaying)
{
    // 32 blocks of 256 samples read 8192 frames at one frame per sample. A slice here is 12500
    // frames, so SLICE HARBOR also stays busy throughout.
    const std::vector<float> sample = ramp(100000);
    addPlayer(ModuleType::clipCell);
    rack.add(11, ModuleType::sliceHarbor);
    rack.add(12, ModuleType::hitConstellation);
    patch(trig, 0, 11, 0);
    patch(trig, 0, 12, 0);
    view(0, viewOf(sample));
    ASSERT_TRUE(engine.setSamplePlaybackView(11, 0, viewOf(sample)));
    ASSERT_TRUE(engine.setSamplePlaybackView(12, 0, viewOf(sample)));
    rack.setParameter(player, 4, 1.0f);
    set(trig, 5.0f);
    // Counting starts after the rack is patched and the views are set, so setup allocations stay
    // out of the result.
    test::AllocationCounter counter;
    for (int i = 0; i < 32; ++i)
        rack.renderBlock(256);
    EXPECT_EQ(counter.allocations(), 0u);
    // Shows that the clip cell was really sounding, since an idle player would pass the allocation
    // check as well.
    EXPECT_GT(std::abs(out(0)), 0.0f);
}

} // namespace
} // namespace kelto::morva
