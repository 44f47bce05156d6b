// All eight filter-family types together: bad input recovery, channel independence, no allocation,
// readings published through the engine's block end, and prepare starting the state afresh.
#include "FilterRig.h"
#include "engine/ModuleReadings.h"
#include "modules/filters/LadderDiode.h"
#include "modules/filters/PhaserSideband.h"
#include "modules/filters/ToneSpectral.h"
#include "modules/filters/TwinFormant.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kelto::morva
{
namespace
{

using test::FilterRig;

// Holds eight filter types to the same rules, using a table that gives the port counts and
// peculiarities the shared tests need. Those tests drive one module sample by sample: they feed
// its inputs, step it, then read its outputs, and several compare a polyphonic run with
// single-channel runs bit for bit. The reading tests instead render a whole rack in blocks and
// look at what the engine publishes afterwards. Each rig or rack starts with fresh state, and an
// input keeps its last fed value until it is fed again.
struct FamilyType
{
    ModuleType type;
    const char* name;
    std::size_t inputs;  // catalog inputs; input 0 is the audio input
    std::size_t outputs;
    std::uint32_t firstChannelInputs; // bit p: input p is read from channel 0 for every channel
    bool freeRunning;                 // runs a sweep of its own, also for channels past the count
    std::size_t movingInput;          // a control input that moves the filter's frequencies or feedback
};

// Row order matters: the reading tests add modules in this order and look them up by id, so PHASE
// CANOPY, the seventh row, becomes id 26 in one test and 7 in another. As masks, 0x1c marks inputs
// 2 to 4 and 0x3c inputs 2 to 5.
const FamilyType family[] {
    { ModuleType::toneHorizon, "TONE HORIZON", 5, 4, 0x1c, false, 3 },
    { ModuleType::spectralDelta, "SPECTRAL DELTA", 5, 4, 0, false, 2 },
    { ModuleType::ladderMorva, "LADDER MORVA VCF", 4, 3, 0, false, 1 },
    { ModuleType::diodeRidge, "DIODE RIDGE VCF", 4, 3, 0, false, 1 },
    { ModuleType::twinMorph, "TWIN MORPH VCF", 4, 3, 0, false, 1 },
    { ModuleType::formantChamber, "FORMANT CHAMBER", 4, 3, 0, false, 1 },
    { ModuleType::phaseCanopy, "PHASE CANOPY", 6, 3, 0x3c, true, 3 },
    { ModuleType::sidebandWeave, "SIDEBAND WEAVE", 6, 4, 0, false, 4 },
};

class FilterFamily : public ::testing::TestWithParam<FamilyType>
{
};

// At the rig's default 48 kHz, 0.0731 radians a sample is about 558 Hz.
float sine(std::size_t n, float volts = 2.0f) { return volts * std::sin(0.0731f * float(n)); }

TEST_P(FilterFamily, RecoversFromNonFiniteInputsWithFiniteOutputs)
{
    // One channel, and six (a lane group and a half).
    const FamilyType t = GetParam();
    for (std::size_t channels : { 1u, 6u })
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() })
        {
            // A new rig for each bad value, so one failed recovery cannot spoil the next case.
            FilterRig rig(t.type);
            const auto feed = [&](std::size_t port, float v) { rig.feedChannels(port, std::vector<float>(channels, v)); };
            const auto expectSound = [&](const char* when) {
                for (std::size_t port = 0; port < t.outputs; ++port)
                    for (std::size_t c = 0; c < channels; ++c)
                    {
                        ASSERT_TRUE(std::isfinite(rig.value(port, c)))
                            << t.name << " output " << port << " channel " << c << " " << when << " " << bad;
                        // A limit in volts catches a filter that stays finite but has blown up.
                        ASSERT_LE(std::fabs(rig.value(port, c)), 20.0f);
                    }
            };
            // The filter runs normally first, so the bad values meet a state that is already in
            // motion.
            for (std::size_t n = 0; n < 200; ++n)
            {
                feed(0, sine(n));
                rig.step();
            }
            // Audio and control inputs all go bad for a single sample, which is enough to poison a
            // state that feeds back on itself.
            for (std::size_t port = 0; port < t.inputs; ++port)
                feed(port, bad);
            rig.step();
            expectSound("on");
            // The controls return to 0 V and the sine replaces the bad audio, so trouble after
            // this point can come only from what the filter kept.
            for (std::size_t port = 1; port < t.inputs; ++port)
                feed(port, 0.0f);
            double energy = 0.0;
            for (std::size_t n = 0; n < 4000; ++n)
            {
                feed(0, sine(n));
                rig.step();
                expectSound("after");
                // Silence would pass the finite check, so the energy of the last 1000 samples is
                // summed too. The last channel is used; with six channels it lies in the second
                // lane group.
                if (n >= 3000)
                    energy += double(rig.value(0, channels - 1)) * double(rig.value(0, channels - 1));
            }
            EXPECT_GT(energy, 1e-3) << t.name << " sounds again after " << bad << " on " << channels << " channels";
        }
}

TEST_P(FilterFamily, EachChannelOfAPolyphonicInputRunsAsItsOwnFilter)
{
    const FamilyType t = GetParam();
    constexpr std::size_t channels = 16;
    // Each channel gets its own level and pitch, from 0.5 V at 0.02 radians a sample on channel 0
    // to 5 V at 0.185 on channel 15, so a mix-up between channels shows.
    const auto voice = [](std::size_t c, std::size_t n) { return (0.5f + 0.3f * float(c)) * std::sin((0.02f + 0.011f * float(c)) * float(n)); };
    FilterRig poly(t.type);
    std::vector<std::vector<float>> polyOut(channels);
    for (std::size_t n = 0; n < 1500; ++n)
    {
        std::vector<float> in(channels);
        for (std::size_t c = 0; c < channels; ++c)
            in[c] = voice(c, n);
        poly.feedChannels(0, in);
        poly.step();
        ASSERT_EQ(poly.output(0).channelCount, channels);
        ASSERT_EQ(poly.output(t.outputs - 1).channelCount, channels);
        for (std::size_t c = 0; c < channels; ++c)
            polyOut[c].push_back(poly.value(0, c));
    }
    // With four lanes to a group, these are the first lane of the first group and the last lanes
    // of the second and fourth.
    for (std::size_t c : { 0u, 7u, 15u })
    {
        FilterRig mono(t.type);
        for (std::size_t n = 0; n < 1500; ++n)
        {
            mono.feed(0, voice(c, n));
            mono.step();
            ASSERT_EQ(mono.output(0).channelCount, 1);
            // Exact equality is intended: a channel must give the same bits whether it runs alone
            // or beside fifteen others.
            ASSERT_EQ(mono.value(0), polyOut[c][n]) << t.name << " channel " << c << " sample " << n;
        }
    }
}

TEST_P(FilterFamily, EachChannelFollowsItsOwnControlsAsTheyChangeAndKeepsItsStateWhileUnused)
{
    // Six channels (a lane group and a half): every input steps on odd channels at 400, on all at 800;
    // from 600 to 700 only three channels run, and the others must resume where they stopped.
    const FamilyType t = GetParam();
    constexpr std::size_t channels = 6;
    const auto voice = [](std::size_t c, std::size_t n) { return (0.5f + 0.3f * float(c)) * std::sin((0.02f + 0.011f * float(c)) * float(n)); };
    // For port 2 on channel 1 this gives 0.15 V at first, 0.45 V from sample 400 and -0.05 V from
    // 800. The later step is tested first because it replaces the earlier one and applies to even
    // channels too.
    const auto control = [](std::size_t port, std::size_t c, std::size_t n) {
        const float held = 0.11f * float(port) - 0.07f * float(c);
        if (n >= 800)
            return held - 0.2f;
        return n >= 400 && c % 2 == 1 ? held + 0.3f : held;
    };
    const auto paused = [](std::size_t n) { return n >= 600 && n < 700; };
    const auto input = [&](std::size_t port, std::size_t c, std::size_t n) {
        if (port == 0)
            return voice(c, n);
        // Gives the single-channel rig what the polyphonic module really uses. In TONE HORIZON bit
        // 3 of 0x1c is set, so channel 5 is compared using channel 0's voltage on input 3.
        return control(port, (t.firstChannelInputs >> port) & 1u ? 0 : c, n);
    };
    constexpr std::size_t samples = 1200;
    FilterRig poly(t.type);
    std::vector<std::vector<std::vector<float>>> polyOut(channels, std::vector<std::vector<float>>(t.outputs));
    for (std::size_t n = 0; n < samples; ++n)
    {
        const std::size_t count = paused(n) ? 3 : channels;
        for (std::size_t port = 0; port < t.inputs; ++port)
        {
            std::vector<float> in(count);
            // Here each channel gets its own voltage even on ports that are read from channel 0,
            // so a module that wrongly used the others would differ from the single-channel run.
            for (std::size_t c = 0; c < count; ++c)
                in[c] = port == 0 ? voice(c, n) : control(port, c, n);
            poly.feedChannels(port, in);
        }
        poly.step();
        // Paused channels store a zero as a placeholder, which keeps the index equal to the sample
        // number.
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t port = 0; port < t.outputs; ++port)
                polyOut[c][port].push_back(c < count ? poly.value(port, c) : 0.0f);
        for (std::size_t port = 0; port < t.outputs; ++port)
            for (std::size_t c = count; c < polyChannelCount; ++c)
                ASSERT_EQ(poly.value(port, c), 0.0f) << t.name << " output " << port << " past the count";
    }
    // Channels 0 and 2 run without a break. Channel 5 is paused for 100 samples and, being odd,
    // also takes the step at 400.
    for (std::size_t c : { 0u, 2u, 5u })
    {
        // A sweep that goes on during the pause would put these channels ahead of a single-channel
        // rig that stands still.
        if (c >= 3 && t.freeRunning)
            continue;
        FilterRig mono(t.type);
        for (std::size_t n = 0; n < samples; ++n)
        {
            // The single rig is not stepped during the pause, so its sample 700 directly follows
            // 599; the polyphonic channel must resume in the same way.
            if (c >= 3 && paused(n))
                continue;
            for (std::size_t port = 0; port < t.inputs; ++port)
                mono.feed(port, input(port, c, n));
            mono.step();
            for (std::size_t port = 0; port < t.outputs; ++port)
                ASSERT_EQ(mono.value(port), polyOut[c][port][n])
                    << t.name << " channel " << c << " output " << port << " sample " << n;
        }
    }
}

TEST_P(FilterFamily, ChannelsThatJoinLaterRunWithTheKnobsOfTheirTime)
{
    // One channel runs while the first knob moves; then sixteen run, and each newcomer must sound as a
    // fresh filter set to the knob of now (none silent, none left with a cache from before the move).
    const FamilyType t = GetParam();
    if (t.freeRunning)
        GTEST_SKIP() << t.name << " runs channels past the count";
    const ParameterSpec& knob = moduleSpec(t.type).parameters[0];
    // Three tenths of the way up the knob's range; a range of 0 to 10 would give 3.
    const float moved = knob.minimum + 0.3f * (knob.maximum - knob.minimum);
    const auto voice = [](std::size_t c, std::size_t n) { return (0.5f + 0.3f * float(c)) * std::sin((0.02f + 0.011f * float(c)) * float(n)); };
    constexpr std::size_t joinAt = 1500, samples = 2500;
    FilterRig poly(t.type);
    std::vector<std::vector<float>> polyOut(polyChannelCount);
    for (std::size_t n = 0; n < samples; ++n)
    {
        // The move comes while channel 0 runs alone, so values derived from the knob for the idle
        // channels are out of date when they join at 1500.
        if (n == 300)
            poly.set(0, moved);
        const std::size_t count = n < joinAt ? 1 : polyChannelCount;
        std::vector<float> in(count);
        for (std::size_t c = 0; c < count; ++c)
            in[c] = voice(c, n);
        poly.feedChannels(0, in);
        poly.step();
        // Channel 0 is left out because it has a past. The others are first stored at joinAt, so
        // entry 0 belongs to sample 1500, which is why the comparison subtracts joinAt.
        for (std::size_t c = 1; c < count; ++c)
            polyOut[c].push_back(poly.value(0, c));
    }
    for (std::size_t c : { 1u, 6u, 15u })
    {
        FilterRig fresh(t.type);
        fresh.set(0, moved);
        // Counting starts at joinAt, not 0, so the fresh filter hears the same stretch of the sine
        // as the newcomer did.
        for (std::size_t n = joinAt; n < samples; ++n)
        {
            fresh.feed(0, voice(c, n));
            fresh.step();
            ASSERT_EQ(fresh.value(0), polyOut[c][n - joinAt]) << t.name << " channel " << c << " sample " << n;
        }
    }
}

TEST_P(FilterFamily, AControlThatMovesSoundsAsIfItHadBeenThereFromTheStart)
{
    // One run's control input steps from 0 to 0.5 V, the other's holds 0.5 V throughout: once the
    // filters have forgotten their past they must agree.
    const FamilyType t = GetParam();
    constexpr std::size_t samples = 24000;
    const auto lastSamples = [&](std::size_t stepAt) {
        FilterRig rig(t.type);
        std::vector<float> y;
        for (std::size_t n = 0; n < samples; ++n)
        {
            rig.feed(t.movingInput, n < stepAt ? 0.0f : 0.5f);
            rig.feed(0, sine(n));
            rig.step();
            // Keeps the last 100 samples, 23900 to 23999, with the outputs interleaved; that is
            // why the failure message finds the output as i % t.outputs.
            for (std::size_t port = 0; port < t.outputs && n + 100 >= samples; ++port)
                y.push_back(rig.value(port));
        }
        return y;
    };
    const std::vector<float> moved = lastSamples(2000);
    // With a step at 0 the test n < stepAt is never true, so this run holds 0.5 V from its first
    // sample.
    const std::vector<float> steady = lastSamples(0);
    for (std::size_t i = 0; i < moved.size(); ++i)
        ASSERT_NEAR(moved[i], steady[i], 1e-4f) << t.name << " output " << i % t.outputs;
}

TEST_P(FilterFamily, ProcessesSixteenChannelsWithoutAllocating)
{
    const FamilyType t = GetParam();
    FilterRig rig(t.type);
    std::vector<float> in(16, 1.0f);
    rig.feedChannels(0, in);
    // One step before counting, so that one-time work on the first sample is not held against the
    // running filter.
    rig.step();
    test::AllocationCounter counter;
    for (std::size_t n = 0; n < 2000; ++n)
    {
        // Changes one channel per sample in turn and reuses the same vector, so the loop itself
        // adds no allocation of its own.
        in[n % 16] = sine(n);
        rig.feedChannels(0, in);
        rig.step();
    }
    EXPECT_EQ(counter.allocations(), 0u) << t.name;
}

// GoogleTest needs distinct names within a suite; the type's number keeps them apart even where
// the first four characters of two ids agree.
INSTANTIATE_TEST_SUITE_P(Types, FilterFamily, ::testing::ValuesIn(family),
                         [](const auto& info) { return std::string(moduleSpec(info.param.type).id.substr(0, 4)) + std::to_string(static_cast<int>(info.param.type)); });

TEST(FilterReadings, BlockEndPublishesWhatProcessingLeavesInTheSlot)
{
    test::RackHarness rack(44100.0);
    std::uint32_t id = 20;
    for (const FamilyType& t : family)
        rack.add(id++, t.type);
    // No cables are connected, so the readings show the knob defaults, and the right inputs must
    // report themselves unpatched.
    rack.render(64);
    RackEngine& e = rack.engine();
    const float sr = 44100.0f;

    const auto tone = e.toneResponseReading(20);
    // Asserted rather than expected, because reading through an empty optional below would be
    // undefined.
    ASSERT_TRUE(tone.has_value());
    EXPECT_EQ(tone->valid, 1);
    EXPECT_EQ(tone->rightUnpatched, 1);
    EXPECT_FLOAT_EQ(tone->pivot, 1000.0f);
    EXPECT_FLOAT_EQ(tone->sampleRate, sr);
    EXPECT_FLOAT_EQ(e.moduleDisplayValue(20), 1000.0f);

    const auto spectral = e.spectralResponseReading(21);
    ASSERT_TRUE(spectral.has_value());
    EXPECT_EQ(spectral->valid, 1);
    EXPECT_FLOAT_EQ(spectral->centre, 820.0f);
    // An offset of -0.72 octaves from the centre, which puts the ridge at about 497.8.
    EXPECT_NEAR(spectral->ridgeA, 820.0f * std::exp2(-0.72f), 0.01f);
    EXPECT_FLOAT_EQ(spectral->sampleRate, sr);

    const auto ladder = e.ladderResponseReading(22);
    ASSERT_TRUE(ladder.has_value());
    EXPECT_EQ(ladder->valid, 1);
    EXPECT_EQ(ladder->channels, 1);
    EXPECT_FLOAT_EQ(ladder->cutoff, 1200.0f);
    EXPECT_FLOAT_EQ(ladder->resonance, 0.35f);

    const auto diode = e.diodeResponseReading(23);
    ASSERT_TRUE(diode.has_value());
    EXPECT_FLOAT_EQ(diode->cutoff, 900.0f);
    EXPECT_FLOAT_EQ(diode->character, 0.15f);
    EXPECT_EQ(diode->valid, 1);

    const auto twin = e.twinResponseReading(24);
    ASSERT_TRUE(twin.has_value());
    EXPECT_FLOAT_EQ(twin->cutoff, 1500.0f);
    EXPECT_FLOAT_EQ(twin->morph, 0.25f);
    EXPECT_FLOAT_EQ(twin->sampleRate, sr);

    const auto formant = e.formantResponseReading(25);
    ASSERT_TRUE(formant.has_value());
    EXPECT_FLOAT_EQ(formant->root, 110.0f);
    EXPECT_FLOAT_EQ(formant->first, 800.0f);
    EXPECT_FLOAT_EQ(formant->second, 1150.0f);
    EXPECT_FLOAT_EQ(formant->third, 2900.0f);
    EXPECT_FLOAT_EQ(e.moduleDisplayValue(25), 110.0f);

    const auto canopy = e.phaseCanopyReading(26);
    ASSERT_TRUE(canopy.has_value());
    EXPECT_TRUE(canopy->valid);
    EXPECT_EQ(canopy->stages, 6);
    EXPECT_TRUE(canopy->rightUnpatched);
    // A rate of 0.32 cycles a second over 64 samples moves the phase by about 0.000464 of a cycle,
    // so the reading must reflect the end of the block.
    EXPECT_NEAR(canopy->lfoPhase, 64.0f * 0.32f / sr, 1e-6f);
    EXPECT_FLOAT_EQ(e.moduleDisplayValue(26), 0.32f);

    const auto sideband = e.sidebandReading(27);
    ASSERT_TRUE(sideband.has_value());
    EXPECT_TRUE(sideband->valid);
    EXPECT_TRUE(sideband->rightUnpatched);
    // The two sides lie 2 below and 2 above the displayed 30.
    EXPECT_FLOAT_EQ(sideband->leftShift, 28.0f);
    EXPECT_FLOAT_EQ(sideband->rightShift, 32.0f);
    EXPECT_FLOAT_EQ(sideband->damping, 8000.0f);
    EXPECT_FLOAT_EQ(e.moduleDisplayValue(27), 30.0f);
    // The left phase follows its own shift, not the displayed one: 64 samples at 28 come to about
    // 0.0406 of a turn.
    EXPECT_NEAR(sideband->leftPhase, 64.0 * 28.0 / 44100.0, 1e-6);
}

TEST(FilterReadings, SidebandPeaksAreTheMaximaOfTheLastBlock)
{
    test::RackHarness rack(48000.0);
    rack.add(1, ModuleType::hostInlet);
    rack.add(2, ModuleType::sidebandWeave);
    rack.connect(1, 1, 0, 2, 0);
    // The first half has eight times the level of the second. At 0.1 radians a sample, 128 samples
    // span about two full cycles, so both halves reach their crest.
    std::vector<float> left(256), right(256, 0.0f);
    for (std::size_t n = 0; n < 256; ++n)
        left[n] = n < 128 ? 0.8f * std::sin(0.1f * float(n)) : 0.1f * std::sin(0.1f * float(n));
    rack.setHostInput(left, right);
    rack.render(128, 128);
    // Taken between the two renders, while the reading still describes the loud half.
    const auto loud = rack.engine().sidebandReading(2);
    rack.render(128, 128);
    const auto quiet = rack.engine().sidebandReading(2);
    ASSERT_TRUE(loud && quiet);
    EXPECT_GT(loud->peaks[0], 3.5f);
    // A peak held over from the loud block would be above 3.5 and fail here; the lower bound that
    // follows rules out a reading that was merely cleared.
    EXPECT_LT(quiet->peaks[0], 0.51f) << "the second block's maxima only";
    EXPECT_GT(quiet->peaks[0], 0.4f);
}

TEST(FilterReadings, PrepareStartsStateAndReadingFieldsAfresh)
{
    test::RackHarness rack(48000.0);
    std::uint32_t id = 1;
    for (const FamilyType& t : family)
        rack.add(id++, t.type);
    // Gives the modules state and readings to lose; without it the checks below would pass on
    // untouched slots.
    rack.render(256);
    rack.engine().prepare(48000.0);
    // After the loop that adds modules, id is one past the last one used, so this visits 1 to 8.
    // Nothing is rendered after the prepare, as that would fill the fields again.
    for (std::uint32_t m = 1; m < id; ++m)
    {
        const ModuleSlot& slot = rack.engine().slot(rack.engine().findModuleSlot(m));
        const ModuleReadingStorage empty {};
        // Comparing raw bytes with empty storage works for each type, whatever its own reading
        // looks like.
        EXPECT_EQ(std::memcmp(slot.readingFields.bytes, empty.bytes, sizeof empty.bytes), 0) << "module " << m;
    }
    const ModuleSlot& canopy = rack.engine().slot(rack.engine().findModuleSlot(7));
    // Zero shows that the sweep starts over; 256 rendered samples had moved it on.
    EXPECT_EQ(canopy.state<PhaseCanopyState>().phase, 0.0);
    EXPECT_EQ(canopy.state<PhaseCanopyState>().controls.ramps[0].initialised, 0);
}

} // namespace
} // namespace kelto::morva
