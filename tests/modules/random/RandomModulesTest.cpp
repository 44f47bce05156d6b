// SAMPLE GLIDE, STATIC ECOLOGY, ENTROPY ATLAS, DUST CHOIR and CHAOS ORBIT: held and slewed values,
// random streams per module id, event rates against density, clocks, grains and the chaos step cap.
#include "modules/logic/UtilityRig.h"

#include <array>
#include <cmath>

namespace kelto::morva
{
namespace
{

using test::seedFor;
using test::xorshift;
using Random = test::UtilityRig;

// A standalone rig for comparing streams of separately built racks.
struct Rig : test::UtilityRig
{
    explicit Rig(double rate = 48000.0) : UtilityRig(rate) {}
    // testing::Test leaves TestBody pure virtual, so this empty override is what lets a test or
    // lambda build a Rig as a plain local object.
    void TestBody() override {}
};

// The held value is amount times input plus offset: 1 x 2 + 10 = 12 V, or -1 x 3 + 0 = -3 V. The
// last two cases reach 20 V and -20 V, so a limit at 10 V would fail them.
TEST_F(Random, SampleGlideHoldsTheScaledInputOnlyAtTheRisingEdge)
{
    source(1);
    source(2);
    rack.add(10, ModuleType::sampleSlew);
    patch(1, 0, 10, 0);
    patch(2, 0, 10, 1);
    struct Case { float amount; float offset; float in; float held; };
    const Case cases[] = { { -1.0f, 0.0f, 3.0f, -3.0f }, { 1.0f, 10.0f, 2.0f, 12.0f }, { 1.0f, 10.0f, 10.0f, 20.0f },
                           { 1.0f, -10.0f, -10.0f, -20.0f } };
    for (const Case& c : cases)
    {
        rack.setParameter(10, 0, c.amount);
        rack.setParameter(10, 1, c.offset);
        set(1, c.in);
        set(2, 5.0f);
        step();
        EXPECT_FLOAT_EQ(value(10, 0), c.held) << c.amount << " " << c.offset << " " << c.in;
        EXPECT_FLOAT_EQ(display(10), c.held);
        set(1, 0.0f);
        // The trigger stays at 5 V while the input drops to 0 V. An output that still followed the
        // input would now read the bare offset, 10 V instead of 12 V in the second case.
        step(10);
        EXPECT_FLOAT_EQ(value(10, 0), c.held) << "trigger held high takes one sample";
        set(2, 0.0f);
        // One sample with the trigger low, so that the next case's 5 V is a fresh rising edge.
        step();
    }
}

// The times are one-pole time constants. After one of them a rise from 0 V has covered 1 - 1/e of
// the way to 10 V, about 6.32 V, and a fall from 10 V has 1/e left, about 3.68 V.
TEST_F(Random, SampleGlideRisesAndFallsWithTheirOwnTimes)
{
    source(1);
    rack.add(10, ModuleType::sampleSlew); // rise 0.08 s, fall 0.18 s
    patch(1, 0, 10, 0);
    set(1, 10.0f);
    // 0.08 s at 48 kHz is 3840 samples, exactly one rise constant; the 8640 samples below are one
    // fall constant of 0.18 s.
    step(3840);
    EXPECT_NEAR(value(10, 1), 10.0f * (1.0f - std::exp(-1.0f)), 0.01f);
    step(48000);
    set(1, 0.0f);
    step(8640);
    EXPECT_NEAR(value(10, 1), 10.0f * std::exp(-1.0f), 0.01f);
    // Another 5.6 fall constants leave about 0.014 V. That residue adds only some 0.005 V to the
    // next reading, inside its 0.01 V tolerance.
    step(48000);
    rack.setParameter(10, 2, 0.04f); // a new rise time applies at once
    set(1, 10.0f);
    step(1920);
    EXPECT_NEAR(value(10, 1), 10.0f * (1.0f - std::exp(-1.0f)), 0.01f);
}

// Both channels see the same input voltage but have separate triggers. The second note raises
// voice 1 alone, so channel 1 takes the new -2 V while channel 0, whose gate is still high from
// the first note, keeps its 4 V.
TEST_F(Random, SampleGlideSamplesEachChannelOnItsOwnEdges)
{
    source(1, 4.0f);
    gates(2, 2);
    rack.add(10, ModuleType::sampleSlew);
    patch(1, 0, 10, 0);
    patch(2, 1, 10, 1);
    noteOn(60); // voice 0 only
    step();
    EXPECT_EQ(channels(10, 0), 2);
    EXPECT_FLOAT_EQ(value(10, 0, 0), 4.0f);
    EXPECT_FLOAT_EQ(value(10, 0, 1), 0.0f);
    set(1, -2.0f);
    noteOn(62); // voice 1
    step();
    EXPECT_FLOAT_EQ(value(10, 0, 0), 4.0f);
    EXPECT_FLOAT_EQ(value(10, 0, 1), -2.0f);
}

// The test runs its own copy of the generator from the module's seed, one draw per sample, and
// predicts the output from it. This pins down the seed, the number of draws and the scaling
// together.
TEST_F(Random, StaticEcologyTextureIsTheModulesOwnWhiteStream)
{
    rack.add(10, ModuleType::staticEcology);
    rack.setParameter(10, 1, 0.0f);  // density 0: 0.1 events per second
    rack.setParameter(10, 4, 1.0f);  // level 1
    std::uint32_t x = seedFor(10);
    for (int i = 0; i < 200; ++i)
    {
        step();
        // Drawn before the dust check, so that a skipped sample still uses up its number;
        // otherwise each later prediction would be one draw off.
        const std::uint32_t r = xorshift(x);
        // The low 24 bits divided by 2^23, less 1, give a value from -1 up to just under 1: 0
        // becomes -1 and 0x800000 becomes 0.
        const float w = static_cast<float>(r & 0xFFFFFFu) / 8388608.0f - 1.0f;
        if (value(10, 1) > 0.0f)
            continue; // a rare dust event adds to the texture
        ASSERT_NEAR(value(10, 0), 0.72f * w * 5.0f, 1e-5f) << i;
    }
}

// One stream serves all channels: each sample takes n draws, channel 0 first. With five channels,
// channel 3 of sample 2 uses draw 2 x 5 + 3 = 13, counting from 0.
TEST(RandomStreams, StaticEcologyChannelsDrawTheStreamInChannelOrder)
{
    // Whole lane groups, partly filled ones and one past a group.
    for (int n : { 2, 5, 8, 9, 16 })
    {
        Rig rig;
        rig.gates(1, n); // its silent gates carry the channel count into colorCv
        rig.rack.add(10, ModuleType::staticEcology);
        rig.rack.setParameter(10, 1, 0.0f); // density 0: 0.1 events per second
        rig.rack.setParameter(10, 4, 1.0f);
        rig.patch(1, 1, 10, 0);
        std::uint32_t x = seedFor(10);
        for (int i = 0; i < 50; ++i)
        {
            rig.step();
            ASSERT_EQ(rig.channels(10, 0), n);
            for (int c = 0; c < n; ++c)
            {
                // The draw stands outside the dust check, so a channel with a dust event still
                // takes its number and the channels after it stay aligned.
                const float w = static_cast<float>(xorshift(x) & 0xFFFFFFu) / 8388608.0f - 1.0f;
                if (rig.value(10, 1, c) == 0.0f) // no dust event
                {
                    ASSERT_NEAR(rig.value(10, 0, c), 0.72f * w * 5.0f, 1e-5f) << n << " " << i << " " << c;
                }
            }
        }
    }
}

// Modules 10 and 12 sit at the two ends of the colour knob and 11 keeps its default, white, as the
// reference. The three ids have different streams, so sums over a whole second are compared, not
// single samples.
TEST_F(Random, StaticEcologyColourEndsAreDarkAndBright)
{
    rack.add(10, ModuleType::staticEcology);
    rack.add(11, ModuleType::staticEcology);
    rack.add(12, ModuleType::staticEcology);
    for (std::uint32_t id : { 10u, 11u, 12u })
        rack.setParameter(id, 1, 0.0f);
    rack.setParameter(10, 0, -1.0f);
    rack.setParameter(12, 0, 1.0f);
    // Sample-to-sample difference measures brightness.
    double diff[3] {}, prev[3] {};
    for (int i = 0; i < 48000; ++i)
    {
        step();
        for (std::size_t k = 0; k < 3; ++k)
        {
            const double v = value(static_cast<std::uint32_t>(10 + k), 0);
            // Slow movement gives small steps between neighbouring samples and fast movement gives
            // large ones, so this sum rises with high-frequency content at comparable levels.
            diff[k] += std::fabs(v - prev[k]);
            prev[k] = v;
            ASSERT_LE(std::fabs(v), 10.0);
        }
    }
    EXPECT_LT(diff[0] * 20.0, diff[1]) << "colour -1 is a low rumble";
    EXPECT_GT(diff[2], diff[1] * 1.1) << "colour +1 is brighter than white";
}

TEST_F(Random, StaticEcologyDecayAndDriftRateKnobsApplyWhileRunning)
{
    // Each knob moved from its short (or slow) end to its long (or fast) end while the module runs.
    struct Case { std::size_t parameter; float first; float second; std::size_t output; bool steps; };
    const Case cases[] = { { 2, 0.002f, 1.0f, 1, false },  // decay: the dust level, longer tails
                           { 3, 0.01f, 20.0f, 2, true } }; // drift rate: the drift's sample-to-sample moves
    for (const Case& c : cases)
    {
        Rig rig(48000.0);
        rig.rack.add(10, ModuleType::staticEcology);
        rig.rack.setParameter(10, 1, 1.0f); // 100 dust events per second
        rig.rack.setParameter(10, 4, 1.0f);
        // Sets the knob on the rig that is already running and returns a one-second sum. With
        // steps it adds up the moves between samples, which a faster drift enlarges; without, the
        // absolute level, which longer dust tails enlarge.
        const auto measure = [&](float knob) {
            rig.rack.setParameter(10, c.parameter, knob);
            const auto trace = rig.trace(10, c.output, 48000);
            double sum = 0.0;
            for (std::size_t i = 1; i < trace.size(); ++i)
                sum += std::fabs(c.steps ? trace[i] - trace[i - 1] : trace[i]);
            return sum;
        };
        // The first end has to be measured before the second, because both calls carry on the same
        // rig and the test is about a knob moved in mid-run.
        const double first = measure(c.first);
        EXPECT_GT(measure(c.second), 3.0 * first) << c.parameter;
    }
}

// The rate is 0.1 x 1000^density events per second: 100 at density 1, about 3.16 at 0.5 and 0.1 at
// 0. In the last case -10 V of CV pulls a knob at 0.35 down to the lowest rate.
TEST_F(Random, StaticEcologyDensityMapsToEventRate)
{
    struct Case { float density; float cv; double perSecond; double tolerance; };
    const Case cases[] = { { 1.0f, 0.0f, 100.0, 15.0 }, { 0.5f, 0.0f, 0.1 * std::pow(1000.0, 0.5), 1.2 },
                           { 0.35f, -10.0f, 0.1, 0.5 } };
    for (const Case& c : cases)
    {
        Rig rig(8000.0);
        rig.source(1, c.cv);
        rig.rack.add(10, ModuleType::staticEcology);
        rig.rack.setParameter(10, 1, c.density);
        rig.patch(1, 0, 10, 1);
        const double seconds = 20.0;
        // Twenty seconds hold about 2000 events at the top rate but only about 2 at the lowest,
        // which is why the last tolerance is several times its expected value.
        const auto events = rig.trace(10, 4, static_cast<std::size_t>(8000 * seconds));
        EXPECT_NEAR(test::UtilityRig::risingEdges(events) / seconds, c.perSecond, c.tolerance) << c.density;
    }
}

TEST_F(Random, StaticEcologyDustFollowsEachChannelsDensity)
{
    gates(1, 4);
    rack.add(10, ModuleType::staticEcology);
    rack.setParameter(10, 1, 0.0f);
    patch(1, 1, 10, 1); // density CV: 10 V (100 events per second) on voices holding a note, else 0 V
    noteOn(60);
    noteOn(62);
    noteOn(64);
    std::array<int, 4> events {};
    std::array<bool, 4> before {};
    for (int i = 0; i < 96000; ++i)
    {
        step();
        for (std::size_t c = 0; c < 4; ++c)
        {
            // An event counts at its rising edge, so a pulse that stays high for many samples adds
            // one. The previous state is stored only after the comparison.
            events[c] += high(10, 4, c) && !before[c];
            before[c] = high(10, 4, c);
        }
    }
    // Two seconds at 100 events per second make about 200 events, but one that lands while the
    // pulse is still high gives no edge of its own, so somewhat fewer edges are expected.
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(events[c], 180, 60) << c;
    EXPECT_LE(events[3], 3) << "0.1 events per second";
}

// First with the clock input open, where the hold may change only while the event output is high,
// then with a clock patched in, where dust must no longer move it.
TEST_F(Random, StaticEcologyHoldFollowsDustOrTheConnectedClock)
{
    rack.add(10, ModuleType::staticEcology);
    rack.setParameter(10, 1, 1.0f);
    float hold = value(10, 3);
    int changes = 0, events = 0;
    float prevEvent = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        step();
        events += value(10, 4) >= 1.0f && prevEvent < 1.0f;
        prevEvent = value(10, 4);
        if (value(10, 3) != hold)
        {
            EXPECT_TRUE(high(10, 4)) << "hold changes only with a dust event";
            ++changes;
            hold = value(10, 3);
        }
    }
    EXPECT_GT(changes, 50);
    // The bound is one-sided: an event inside a running pulse can renew the hold without a new
    // edge, so there may be more changes than counted events.
    EXPECT_GE(changes, events - 2);

    source(1);
    patch(1, 0, 10, 2); // clock connected: only its edges change the hold
    step();
    hold = value(10, 3);
    // At 100 events per second, 4800 samples bring about ten dust events, and none of them may
    // touch the hold now.
    step(4800);
    EXPECT_EQ(value(10, 3), hold);
    tick(1);
    step(); // the clock source runs after the module
    EXPECT_NE(value(10, 3), hold);
}

TEST_F(Random, StaticEcologyResetEndsThePulseAndSilencesDust)
{
    source(1);
    rack.add(10, ModuleType::staticEcology);
    rack.setParameter(10, 1, 1.0f);
    patch(1, 0, 10, 3);
    int guard = 0;
    // Waits for the first high sample; the guard ends the loop if no event comes. That sample is
    // already part of the pulse, so the 47 traced next complete the 48.
    while (value(10, 4) < 1.0f && guard++ < 100000)
        step();
    ASSERT_TRUE(high(10, 4));
    EXPECT_EQ(highCount(trace(10, 4, 47)), 47) << "48-sample pulse";
    tick(1);
    EXPECT_FALSE(high(10, 4));
    EXPECT_FLOAT_EQ(value(10, 1), 0.0f);
    EXPECT_FLOAT_EQ(value(10, 3), 0.0f);
}

// Six channels (a group of lanes and part of one, or one and a half): a reset edge on one channel
// clears its hold and dust and leaves the held values of the channels never reset.
TEST_F(Random, StaticEcologyResetClearsOnlyItsOwnChannel)
{
    constexpr std::size_t voices = 6;
    gates(1, static_cast<int>(voices));
    rack.add(10, ModuleType::staticEcology);
    rack.setParameter(10, 1, 1.0f);
    patch(1, 1, 10, 3); // reset: each voice's gate
    // A tenth of a second at 100 events per second gives each channel about ten events, enough for
    // every hold to leave zero before the first reset.
    step(4800);
    std::array<bool, voices> wasReset {};
    for (std::uint8_t note : { 60, 62, 64 })
    {
        noteOn(note);
        step();
        int rising = 0;
        for (std::size_t c = 0; c < voices; ++c)
        {
            // Only the channel whose gate has just risen is checked for zero. Channels reset
            // earlier are left out of both checks, since new dust may have filled their holds
            // again.
            if (high(1, 1, c) && !wasReset[c])
            {
                wasReset[c] = true;
                ++rising;
                EXPECT_EQ(value(10, 3, c), 0.0f) << "hold, channel " << c;
                EXPECT_EQ(value(10, 1, c), 0.0f) << "dust, channel " << c;
            }
            else if (!wasReset[c])
            {
                EXPECT_NE(value(10, 3, c), 0.0f) << "hold, channel " << c;
            }
        }
        // Each note must open exactly one new gate; otherwise the checks above could pass without
        // a reset having been tested.
        EXPECT_EQ(rising, 1) << int(note);
    }
}

// The pulse lasts 1 ms whatever the sample rate: 48 samples at 48 kHz and 96 at 96 kHz, after
// preparing the same engine again.
TEST_F(Random, StaticEcologyEventPulseFollowsANewSampleRate)
{
    rack.add(10, ModuleType::staticEcology);
    rack.setParameter(10, 1, 0.5f); // about 3 events per second: pulses stand apart
    for (const auto& [rate, samples] : { std::pair { 48000.0, 48 }, std::pair { 96000.0, 96 } })
    {
        engine.prepare(rate);
        int guard = 0;
        // Leaves any pulse still running, so that the next loop stops on the first sample of a new
        // one and the whole length is counted.
        while (value(10, 4) >= 1.0f && guard++ < 1000)
            step();
        while (value(10, 4) < 1.0f && guard++ < 400000)
            step();
        int length = 0;
        // The current sample is already high, so each step counts one high sample. The limit of
        // 1000 ends the loop if the pulse never falls.
        for (; value(10, 4) >= 1.0f && length < 1000; ++length)
            step();
        EXPECT_EQ(length, samples) << rate;
    }
}

// Two fresh rigs with the same id must give identical samples, so nothing may depend on earlier
// racks or on time; a neighbouring id must give a different stream.
TEST_F(Random, RandomStreamsFollowTheModuleId)
{
    for (ModuleType type : { ModuleType::staticEcology, ModuleType::entropyAtlas, ModuleType::dustChoir })
    {
        auto stream = [type](std::uint32_t id) {
            Rig rig;
            rig.rack.add(id, type);
            rig.rack.setParameter(id, 0, 120.0f); // DUST CHOIR density; the others clamp it harmlessly
            return rig.trace(id, 0, 4800);
        };
        EXPECT_EQ(stream(5), stream(5)) << moduleSpec(type).name;
        EXPECT_NE(stream(5), stream(6)) << moduleSpec(type).name;
    }
}

// 16000 samples at 8 kHz are two seconds: 8 ticks at 4 Hz, and 16 when 1 V of rate CV doubles the
// rate. The display still reads the 4 Hz of the knob.
TEST_F(Random, EntropyAtlasTicksAtItsRateOrOnTheClock)
{
    struct Case { float cv; int ticks; };
    for (const Case& c : { Case { 0.0f, 8 }, Case { 1.0f, 16 } })
    {
        Rig rig(8000.0);
        rig.source(1, c.cv);
        rig.rack.add(10, ModuleType::entropyAtlas); // 4 Hz
        rig.rack.setParameter(10, 4, 1.0f);         // every tick pulses
        rig.patch(1, 0, 10, 2);
        EXPECT_EQ(test::UtilityRig::risingEdges(rig.trace(10, 5, 16000)), c.ticks) << c.cv;
        EXPECT_FLOAT_EQ(rig.display(10), 4.0f);
    }
    source(1);
    rack.add(10, ModuleType::entropyAtlas);
    rack.setParameter(10, 4, 1.0f);
    // The clock pulses are about 1000 samples apart, while a 4 Hz tick would need 12000 at 48 kHz.
    // Five pulses in this time can only come from the clock.
    patch(1, 0, 10, 0);
    std::vector<float> events;
    for (int p = 0; p < 5; ++p)
    {
        tick(1);
        events.push_back(value(10, 5));
        const auto rest = trace(10, 5, 999);
        events.insert(events.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(risingEdges(events), 5);
    EXPECT_EQ(highCount(events), 5 * 48);
}

// Three modules share one run: 10 has no spread and must stay at its bias, 11 covers bias 5 plus
// and minus spread 5 with its audio muted, and 12 has a pulse chance of zero.
TEST_F(Random, EntropyAtlasSteppedRangeChanceAndLevels)
{
    source(1);
    rack.add(10, ModuleType::entropyAtlas);
    rack.add(11, ModuleType::entropyAtlas);
    rack.add(12, ModuleType::entropyAtlas);
    patch(1, 0, 11, 1);
    rack.setParameter(10, 3, 0.0f); // spread 0
    rack.setParameter(10, 2, 3.0f); // bias 3
    rack.setParameter(11, 2, 5.0f);
    rack.setParameter(11, 3, 5.0f);
    rack.setParameter(11, 5, 0.0f); // audio level 0
    rack.setParameter(12, 4, 0.0f); // never pulses
    rack.setParameter(10, 0, 100.0f);
    rack.setParameter(11, 0, 100.0f);
    rack.setParameter(12, 0, 100.0f);
    float lo = 10.0f, hi = -10.0f;
    int pulses = 0;
    for (int i = 0; i < 48000; ++i)
    {
        step();
        // 480 samples are one period at 100 Hz, which gives the first tick time to replace the
        // starting value.
        if (i > 480)
        {
            EXPECT_FLOAT_EQ(value(10, 3), 3.0f);
        }
        lo = std::min(lo, value(11, 3));
        hi = std::max(hi, value(11, 3));
        for (std::size_t port : { 0u, 1u, 2u })
            ASSERT_EQ(value(11, port), 0.0f);
        pulses += high(12, 5);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 10.0f);
    // The limits alone would also hold for a constant, so the values must cover more than 8 of the
    // 10 V.
    EXPECT_GT(hi - lo, 8.0f);
    EXPECT_EQ(pulses, 0);
    // Only module 11 has this input patched; the edge must bring both its stepped and its other
    // random output to 0 V.
    tick(1);
    EXPECT_FLOAT_EQ(value(11, 3), 0.0f);
    EXPECT_FLOAT_EQ(value(11, 4), 0.0f);
}

// The three-channel CV makes the module run three channels. Comparing neighbours at one instant
// shows that they do not share a single random value.
TEST_F(Random, EntropyAtlasChannelsHaveTheirOwnStreams)
{
    gates(1, 3);
    rack.add(10, ModuleType::entropyAtlas);
    patch(1, 0, 10, 2); // three-channel rate CV (pitch 0 V)
    noteOn(60);
    noteOn(60 + 12);
    noteOn(60 - 12);
    step(10);
    EXPECT_EQ(channels(10, 0), 3);
    EXPECT_NE(value(10, 0, 0), value(10, 0, 1));
    EXPECT_NE(value(10, 0, 1), value(10, 0, 2));
}

TEST_F(Random, DustChoirTriggersOneGrainPerEdgeAndSpreadZeroIsCentred)
{
    source(1);
    rack.add(10, ModuleType::dustChoir);
    rack.setParameter(10, 4, 0.0f);
    patch(1, 0, 10, 1);
    std::vector<float> events;
    double energy = 0.0;
    for (int p = 0; p < 10; ++p)
    {
        tick(1);
        // The sample at the tick itself is recorded too, so the rising edge is in the list even if
        // the pulse starts at once.
        events.push_back(value(10, 2));
        for (int i = 0; i < 2000; ++i)
        {
            step();
            events.push_back(value(10, 2));
            ASSERT_FLOAT_EQ(value(10, 0), value(10, 1));
            energy += std::fabs(value(10, 0));
        }
    }
    EXPECT_EQ(risingEdges(events), 10);
    // Silence would also make both outputs equal, so this proves that grains were really heard.
    EXPECT_GT(energy, 100.0);
}

// Grains start at random times, so the count over ten seconds, about 1200, is given a margin of 15
// per second.
TEST_F(Random, DustChoirDensityGivesGrainsPerSecond)
{
    Rig rig(8000.0);
    rig.rack.add(10, ModuleType::dustChoir);
    rig.rack.setParameter(10, 0, 120.0f);
    const auto events = rig.trace(10, 2, 8000 * 10);
    EXPECT_NEAR(test::UtilityRig::risingEdges(events) / 10.0, 120.0, 15.0);
    EXPECT_NEAR(rig.display(10), 120.0f, 1e-3f);
}

// A grain's pitch is drawn at random around 261.6 Hz, so the absolute check is wide, about 213 to
// 488 Hz. Both rigs use id 10 and thus the same draw, which cancels in the ratio: 12 semitones
// must double the frequency to within 1%.
TEST_F(Random, DustChoirToneTransposesTheGrain)
{
    auto grain = [](float tone) {
        Rig rig;
        rig.source(1);
        rig.rack.add(10, ModuleType::dustChoir);
        rig.rack.setParameter(10, 1, tone);
        rig.rack.setParameter(10, 2, 2.0f); // long decay
        rig.rack.setParameter(10, 3, 0.0f); // pure tones
        rig.patch(1, 0, 10, 1);
        rig.tick(1);
        return rig.trace(10, 0, 9600);
    };
    const double low = test::zeroCrossingFrequency(grain(0.0f), 48000.0);
    const double high = test::zeroCrossingFrequency(grain(12.0f), 48000.0);
    EXPECT_GT(low, 261.6 * std::exp2(-0.22) * 0.95);
    EXPECT_LT(low, 261.6 * std::exp2(0.22) * 1.6);
    EXPECT_NEAR(high / low, 2.0, 0.02);
}

TEST_F(Random, ChaosOrbitStaysBoundedAndGatesOnX)
{
    rack.add(10, ModuleType::chaosOrbit); // scale 4
    for (int i = 0; i < 48000; ++i)
    {
        step();
        const float x = value(10, 0);
        ASSERT_LE(std::fabs(x), 4.0f);
        ASSERT_LE(std::fabs(value(10, 1)), 4.0f);
        ASSERT_LE(std::fabs(value(10, 2)), 4.0f);
        // The gate follows the sign of the same sample's x, and exactly 0 V counts as high.
        ASSERT_EQ(high(10, 3), x >= 0.0f);
    }
}

TEST_F(Random, ChaosOrbitStepIsCappedAndResetRestartsTheOrbit)
{
    auto orbit = [](float rate) {
        Rig rig(8000.0);
        rig.rack.add(10, ModuleType::chaosOrbit);
        rig.rack.setParameter(10, 0, 30.0f);
        // Solves 30 x 2^(0.4 x CV) = rate for the CV: 80 needs about 3.54 V and 100 about 4.34 V.
        // At 8 kHz these ask for steps of 0.01 and 0.0125, and the cap brings the second down to
        // 0.01; a rate of 40 steps 0.005 and stays below it.
        rig.source(1, std::log2(rate / 30.0f) / 0.4f); // rate CV takes it past the cap
        rig.patch(1, 0, 10, 1);
        rig.step();
        return rig.trace(10, 0, 2000);
    };
    EXPECT_EQ(orbit(80.0f), orbit(100.0f)) << "both step 0.01 at 8 kHz";
    EXPECT_NE(orbit(40.0f), orbit(80.0f));

    source(1);
    rack.add(10, ModuleType::chaosOrbit);
    patch(1, 0, 10, 0);
    const auto first = trace(10, 0, 500);
    step(5000);
    tick(1);
    // The sample at the reset is the first of the repeated orbit, so 499 more make the same 500 as
    // the first trace. They are compared bit for bit, since the same start and steps leave no room
    // for rounding differences.
    std::vector<float> again { value(10, 0) };
    const auto rest = trace(10, 0, 499);
    again.insert(again.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, again);
}

// With this little drive the orbit shrinks towards the origin, where it would rest for good. The
// test waits up to 60 seconds for it to die away and then start again.
TEST_F(Random, ChaosOrbitDecaysAndRestartsWhenItReachesTheOrigin)
{
    Rig rig(8000.0);
    rig.rack.add(10, ModuleType::chaosOrbit);
    rig.rack.setParameter(10, 0, 30.0f);
    rig.rack.setParameter(10, 2, 1.0f);  // damping
    rig.rack.setParameter(10, 3, 0.1f);  // weak drive
    rig.source(1, -10.0f);
    rig.patch(1, 0, 10, 2); // drive CV: 0.1 - 2 -> 0.05
    rig.rack.setParameter(10, 1, 0.1f);
    float smallest = 10.0f;
    bool restarted = false;
    float previous = 0.0f;
    for (int i = 0; i < 8000 * 60 && !restarted; ++i)
    {
        rig.step();
        const float x = std::fabs(rig.value(10, 0));
        smallest = std::min(smallest, x);
        // A restart shows as a jump from under 1e-4 to over 0.2 within one sample, too abrupt for
        // the decaying orbit. The first samples are left out because previous starts at 0 and the
        // normal start could look the same.
        restarted = i > 10 && x > 0.2f && previous < 1e-4f;
        previous = x;
    }
    EXPECT_LT(smallest, 1e-4f);
    EXPECT_TRUE(restarted) << "the orbit restarts near 0.13 once it has died away";
}

} // namespace
} // namespace kelto::morva
