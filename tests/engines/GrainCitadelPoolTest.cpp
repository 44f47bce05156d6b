// GRAIN CITADEL pool: binding, smoothing, CV fall-backs, status readings and bank records.
#include "engines/GrainCitadelPool.h"
#include "engines/dspkit/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace kelto::morva;

namespace
{

using Parameters = std::array<float, 32>;

// A well-formed grain-bank record of silence: mono (time odd) or stereo.
std::vector<std::uint32_t> bankRecord(std::uint32_t time, std::uint32_t mode = 0)
{
    // Bit 0 of the time value picks the layout: times 1 and 3 are mono with one large buffer,
    // times 0 and 2 are stereo with two smaller ones.
    const bool mono = (time & 1u) != 0;
    const std::uint32_t s = mono ? 118784u : 65408u;
    // Header words plus data: mono is 11 + 118784 / 4 = 29707 words; stereo is 11 + 65408 / 4,
    // then a two-word header and the same again for the second buffer, 32717 in all.
    const std::size_t n = mono ? 29707 : 32717;
    std::vector<std::uint32_t> w(n, 0u);
    w[0] = 0x4B434742u;
    // Time sits in bits 0-1 and mode in bits 8-9, so mode 3 with time 3 gives 0x00010303.
    w[1] = 0x00010000u + mode * 256u + time;
    // Counts the words from index 4 on, 29703 for mono. A test that resizes a record has to adjust
    // this too if the size alone is to be at fault.
    w[2] = static_cast<std::uint32_t>(n - 4);
    w[4] = 0x74617473u;
    w[5] = 12;
    // Repeats the time of word 1 and marks mode 3 with 0x100; validation refuses a mode 3 record
    // that lacks the mark.
    w[8] = time | (mode == 3 ? 0x100u : 0u);
    w[9] = 0x66667562u;
    w[10] = s;
    if (!mono)
    {
        // The second buffer header follows the first buffer's data directly: 11 + 65408 / 4 =
        // 16363.
        w[16363] = 0x66667562u;
        w[16364] = s;
    }
    return w;
}

// Each test gets a fresh pool with no module bound and without a prepare call, so a test has to
// activate id 7 before it steps. Parameters not set in the constructor stay zero.
class GrainCitadel : public ::testing::Test
{
protected:
    std::unique_ptr<GrainCitadelPool> pool = std::make_unique<GrainCitadelPool>();
    Parameters parameters{};
    GrainCitadelInputs inputs{};

    GrainCitadel()
    {
        parameters[5] = 1.0f;  // input gain
        parameters[10] = 1.0f; // output gain
        parameters[29] = 1.0f; // random rate
    }

    // Runs one sample as a block of its own, so that requests, parameter changes and readings can
    // be checked sample by sample.
    GrainCitadelOutput step(std::uint32_t id = 7)
    {
        pool->beginBlock();
        const GrainCitadelOutput out = pool->process(id, parameters, inputs);
        pool->endBlock();
        return out;
    }
};

} // namespace

// The pool has room for two modules. Refused activations must not raise the count, which stays at
// 2 after ids 0 and 9 are turned away.
TEST_F(GrainCitadel, RefusesModuleIdZeroAndAThirdModule)
{
    EXPECT_FALSE(pool->activate(0));
    EXPECT_TRUE(pool->activate(7));
    EXPECT_TRUE(pool->activate(8));
    EXPECT_FALSE(pool->activate(9));
    EXPECT_EQ(pool->boundSlotCount(), 2u);
}

// Uses the active flag as a witness of slot state: processing sets it, a repeated activate leaves
// it set, and prepare clears it while the slot stays bound to id 7.
TEST_F(GrainCitadel, ActivatingABoundIdKeepsItsState)
{
    ASSERT_TRUE(pool->activate(7));
    step();
    ASSERT_EQ(pool->reading(7).active, 1);
    EXPECT_TRUE(pool->activate(7));
    EXPECT_EQ(pool->reading(7).active, 1) << "not re-initialised";
    EXPECT_EQ(pool->boundSlotCount(), 1u);
    pool->prepare(48000.0);
    EXPECT_EQ(pool->slotModuleId(0), 7u);
    EXPECT_EQ(pool->reading(7).active, 0) << "prepare re-initialises a bound slot";
}

TEST_F(GrainCitadel, SmoothingLengthIsFiveMillisecondsOfTheRate)
{
    struct Case
    {
        double rate;
        double stored;
        std::uint32_t length;
    };
    EXPECT_EQ(pool->smoothingLength(), 240u);
    // The length is rounded: 44100 * 0.005 = 220.5 gives 221. A rate of 1000 is raised to 8000
    // before the length is derived, and a NaN rate falls back to 48000.
    for (const Case& c : {Case{48000.0, 48000.0, 240}, Case{8000.0, 8000.0, 40}, Case{44100.0, 44100.0, 221},
                          Case{384000.0, 384000.0, 1920}, Case{1000.0, 8000.0, 40},
                          Case{std::numeric_limits<double>::quiet_NaN(), 48000.0, 240}})
    {
        pool->prepare(c.rate);
        EXPECT_EQ(pool->hostRate(), c.stored) << c.rate;
        EXPECT_EQ(pool->smoothingLength(), c.length) << c.rate;
    }
}

TEST_F(GrainCitadel, ReadingIsZeroUntilProcessedAndAfterRelease)
{
    ASSERT_TRUE(pool->activate(7));
    GrainCitadelReading r = pool->reading(7);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.active, 0);
    step();
    r = pool->reading(7);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.active, 1);
    EXPECT_EQ(r.values[19], 48000.0f) << "host rate in the last value";
    pool->release(7);
    r = pool->reading(7);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.active, 0);
    EXPECT_EQ(r.values[19], 0.0f);
    // Asking for id 0, which can never be bound, is allowed and reads as inactive.
    EXPECT_EQ(pool->reading(0).active, 0);
}

// The source codes are 0 with nothing patched, 1 for the aux input and 2 for the control's own
// jack. With both patched, the jack wins for control 2 and aux serves the other eight.
TEST_F(GrainCitadel, CvSourcesFollowTheirJackThenAuxThenRandom)
{
    ASSERT_TRUE(pool->activate(7));
    step();
    for (std::uint8_t s : pool->reading(7).cvSource)
        EXPECT_EQ(s, 0);
    inputs.patched[2] = 1;
    inputs.auxPatched = 1;
    step();
    const GrainCitadelReading r = pool->reading(7);
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_EQ(r.cvSource[k], k == 2 ? 2 : 1) << "control " << k;
}

// Depth 1 times CV 1 gives 12 semitones. With depth 0 the CV, still at 1, adds nothing, yet 1 V at
// vOct gives 12 by itself. At 5 V the sum would be 60 and is cut to 48.
TEST_F(GrainCitadel, PitchFollowsDepthTimesCvAndVOctRegardlessOfDepth)
{
    ASSERT_TRUE(pool->activate(7));
    inputs.patched[2] = 1;
    inputs.cv[2] = 1.0f;
    parameters[13] = 1.0f; // pitch depth
    step();
    EXPECT_FLOAT_EQ(pool->reading(7).values[2], 12.0f);
    parameters[13] = 0.0f;
    // Without this the depth would still be gliding down from 1, and the CV would add to the first
    // reading.
    pool->prepare(48000.0); // restart the smoothing
    inputs.vOct = 1.0f;
    step();
    EXPECT_FLOAT_EQ(pool->reading(7).values[2], 12.0f);
    inputs.vOct = 5.0f;
    step();
    EXPECT_FLOAT_EQ(pool->reading(7).values[2], 48.0f) << "limited to 48 semitones";
}

TEST_F(GrainCitadel, SmoothedParameterReachesItsTargetAfterSmoothingLength)
{
    ASSERT_TRUE(pool->activate(7));
    step(); // position 0 on the first sample, no ramp
    parameters[0] = 1.0f;
    // Each sample adds 1/240 of the way, so n = 120 reads about 0.5. These 239 steps stop just
    // short; the 240th must land on 1.0 exactly, not merely near it.
    for (std::uint32_t n = 1; n < 240; ++n)
    {
        step();
        const float position = pool->reading(7).values[0];
        ASSERT_LT(position, 1.0f) << "sample " << n;
        ASSERT_NEAR(position, n / 240.0f, 1e-5f) << "sample " << n;
    }
    step();
    EXPECT_EQ(pool->reading(7).values[0], 1.0f);
}

TEST_F(GrainCitadel, ReloadingAnEmptyBankSetsTheErrorFlag)
{
    ASSERT_TRUE(pool->activate(7));
    step();
    EXPECT_EQ(pool->reading(7).error, 0);
    // The request only leaves a mark for the engine; the error flag is checked after the next
    // processed sample.
    pool->request(7, GrainCitadelAction::reload);
    const GrainCitadelOutput out = step();
    EXPECT_EQ(out.bankLoaded, 0);
    EXPECT_EQ(pool->reading(7).error, 1);
}

TEST_F(GrainCitadel, RestoredBanksShowInOccupancyAndPublishOncePerRevision)
{
    ASSERT_TRUE(pool->activate(7));
    std::array<std::vector<std::uint32_t>, 4> banks{bankRecord(1), {}, bankRecord(0), {1u, 2u, 3u}};
    pool->restoreBanks(7, &banks, 5);
    parameters[26] = 1.0f; // bank 1 selected: empty, nothing loads
    step();
    const GrainCitadelReading r = pool->reading(7);
    // Occupancy holds one bit per bank: bit 0 plus bit 2 is 1 + 4 = 5. That the generation is also
    // 5 is a coincidence of this test.
    EXPECT_EQ(r.occupancy, 5) << "banks 0 and 2 hold records; the invalid bank 3 stays empty";
    EXPECT_EQ(r.generation, 5u);

    auto snapshot = pool->banks(7, 5, 0);
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->banks[0], banks[0]);
    EXPECT_TRUE(snapshot->banks[1].empty());
    EXPECT_EQ(snapshot->banks[2], banks[2]);
    EXPECT_TRUE(snapshot->banks[3].empty());
    EXPECT_EQ(snapshot->generation, 5u);
    EXPECT_FALSE(pool->banks(7, 5, snapshot->revision).has_value()) << "nothing new since that revision";
    EXPECT_FALSE(pool->banks(7, 4, 0).has_value()) << "another generation";

    // A null bank set empties all four banks and still publishes a snapshot under the new
    // generation.
    pool->restoreBanks(7, nullptr, 6);
    snapshot = pool->banks(7, 6, 0);
    ASSERT_TRUE(snapshot.has_value());
    for (const auto& bank : snapshot->banks)
        EXPECT_TRUE(bank.empty());
}

// Value 18 is the recorded time as a share of the buffer length. 4000 samples at 8 kHz are 0.5 s,
// which against 1.02175 s reads about 0.489.
TEST_F(GrainCitadel, ModeChangesKeepTheRecordingClockUnlessSpectralOrTimeChanges)
{
    pool->prepare(8000.0);
    ASSERT_TRUE(pool->activate(7));
    for (int n = 0; n < 4000; ++n)
        step();
    const float half = pool->reading(7).values[18];
    EXPECT_NEAR(half, 0.5 / 1.02175, 1e-3);
    parameters[21] = 1.0f; // mode 1
    step();
    EXPECT_GT(pool->reading(7).values[18], half);
    parameters[21] = 3.0f; // spectral
    step();
    // The clock has restarted and counted the one sample of this step, so the change takes effect
    // in the same step that sees it.
    EXPECT_NEAR(pool->reading(7).values[18], 1.0 / 8000.0 / 1.02175, 1e-6);
    // Moves the clock well past one sample, so that the restart caused by the time change can be
    // told apart from it.
    for (int n = 0; n < 100; ++n)
        step();
    parameters[20] = 2.0f; // time 2
    step();
    EXPECT_NEAR(pool->reading(7).values[18], 1.0 / 8000.0 / 4.0875, 1e-6);
}

TEST_F(GrainCitadel, RandomSourceStaysWithinFiveVoltsAndIsZeroWhenOff)
{
    pool->prepare(8000.0);
    ASSERT_TRUE(pool->activate(7));
    parameters[29] = 100.0f;
    parameters[30] = 1.0f;
    float low = 0.0f;
    float high = 0.0f;
    for (int n = 0; n < 8000; ++n)
    {
        step();
        const float v = pool->reading(7).values[9];
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, -5.0f);
    EXPECT_LE(high, 5.0f);
    EXPECT_GT(high - low, 2.0f) << "a hundred targets a second cover the range";
    // Switching the source off must show on the very next sample, with no glide down to zero.
    parameters[30] = 0.0f;
    step();
    EXPECT_EQ(pool->reading(7).values[9], 0.0f);
}

TEST_F(GrainCitadel, DrawsFromItsOwnRandomStateAndRestoresTheThreadOverride)
{
    std::uint32_t outer = 1234;
    dspkit::Random::override_ = &outer;
    // Both possible sources are watched: the override in force and the shared state behind it.
    const std::uint32_t shared = dspkit::Random::rng_state_;
    ASSERT_TRUE(pool->activate(7));
    for (int n = 0; n < 2000; ++n)
        step();
    pool->prepare(44100.0);
    EXPECT_EQ(dspkit::Random::override_, &outer);
    EXPECT_EQ(outer, 1234u) << "the caller's override state is not drawn from";
    EXPECT_EQ(dspkit::Random::rng_state_, shared) << "the shared state is not drawn from";
    // The override points at a local variable, so it has to be cleared before the test returns or
    // later draws would go through a dangling pointer.
    dspkit::Random::override_ = nullptr;
}

TEST(GrainBankRecord, ValidationAcceptsOnlyWellFormedRecords)
{
    // An empty vector counts as valid, since it stands for an empty bank.
    EXPECT_TRUE(validGrainCitadelBank({}));
    EXPECT_TRUE(validGrainCitadelBank(bankRecord(1)));
    EXPECT_TRUE(validGrainCitadelBank(bankRecord(0)));
    EXPECT_TRUE(validGrainCitadelBank(bankRecord(3, 3)));

    std::vector<std::uint32_t> shortRecord(10, 0u);
    EXPECT_FALSE(validGrainCitadelBank(shortRecord));
    std::vector<std::uint32_t> longRecord(32769, 0u);
    EXPECT_FALSE(validGrainCitadelBank(longRecord));

    auto mono = bankRecord(1);
    mono.push_back(0);
    // The count is raised with the size, so the two still agree and the refusal comes from the
    // length being wrong for a mono record.
    mono[2] += 1;
    EXPECT_FALSE(validGrainCitadelBank(mono)) << "one word more";
    auto stereo = bankRecord(0);
    stereo.pop_back();
    stereo[2] -= 1;
    EXPECT_FALSE(validGrainCitadelBank(stereo)) << "one word fewer";

    auto stray = bankRecord(1);
    // Time and mode bits stay as they were: 0x00010001 becomes 0x00030001.
    stray[1] |= 0x00020000u;
    EXPECT_FALSE(validGrainCitadelBank(stray)) << "bit outside 0x00010303";
    auto spectral = bankRecord(1, 3);
    spectral[8] &= 0xFFu;
    EXPECT_FALSE(validGrainCitadelBank(spectral)) << "mode 3 without the spectral byte";

    // Write heads: L = S / 2 - 8 for 16-bit records; a mono record's second head is free.
    auto head = bankRecord(1);
    // L is 118784 / 2 - 8 = 59384. A head must be below L, so 59384 is refused and 59383 is the
    // last one accepted.
    head[6] = 118784 / 2 - 8;
    EXPECT_FALSE(validGrainCitadelBank(head));
    head[6] = 118784 / 2 - 9;
    head[7] = 0xFFFFFFFFu;
    EXPECT_TRUE(validGrainCitadelBank(head));
    auto stereoHead = bankRecord(0);
    stereoHead[7] = 0xFFFFFFFFu;
    EXPECT_FALSE(validGrainCitadelBank(stereoHead)) << "negative second head of a stereo record";
}
