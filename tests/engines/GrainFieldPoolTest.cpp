// Granular texture engine behind its two pools: GRANULAR FIELD sounds in every mode and quality,
// GRAIN CITADEL banks round-trip bit-exactly and damaged records are refused, and both pools
// stay finite and bounded across host rates from 8 kHz to 384 kHz.
#include "engines/GrainCitadelPool.h"
#include "engines/GranularFieldPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace kelto::morva;

namespace
{

constexpr double pi = 3.14159265358979323846;
using CitadelParameters = std::array<float, 32>;

// A common starting point for the field tests: fully wet, so that the measured output comes from
// the engine and not from the dry input. Fields not set here keep the defaults of the struct.
GranularFieldControls fieldControls(std::int32_t mode, std::int32_t quality)
{
    GranularFieldControls c;
    c.position = 0.1f;
    c.size = 0.5f;
    c.density = 0.8f;
    c.texture = 0.5f;
    c.dryWet = 1.0f;
    c.mode = mode;
    c.quality = quality;
    return c;
}

// Drives one bank module with a continuous test tone. The phase carries over from one run to the
// next, and the last seen revision from one takeBanks to the next, so the order of calls matters.
// Tests change the public parameters between runs.
class Citadel
{
public:
    std::unique_ptr<GrainCitadelPool> pool = std::make_unique<GrainCitadelPool>();
    CitadelParameters parameters{};
    GrainCitadelInputs inputs{};
    std::uint32_t id = 11;
    std::uint64_t revision = 0;
    double phase = 0.0;

    explicit Citadel(double rate = 48000.0)
    {
        pool->prepare(rate);
        // A constructor cannot use ASSERT_TRUE, which returns from the function with a value, so a
        // failed activation is recorded and the test goes on.
        EXPECT_TRUE(pool->activate(id));
        parameters[1] = 0.5f;  // size
        parameters[3] = 0.8f;  // density
        parameters[4] = 0.5f;  // shape
        parameters[5] = 1.0f;  // input gain
        parameters[8] = 1.0f;  // mix
        parameters[10] = 1.0f; // output gain
        parameters[29] = 1.0f; // random rate
    }

    // Processes the samples one block each. If a bank loads on the way, the output that reported
    // the load is returned, and later samples do not overwrite it; otherwise the result carries
    // the left and right of the last sample.
    GrainCitadelOutput run(std::size_t samples, double frequency = 330.0)
    {
        GrainCitadelOutput out;
        for (std::size_t i = 0; i < samples; ++i)
        {
            // The step is tied to 48000 whatever rate the pool was prepared with, so at 8000 the
            // default tone of 330 Hz comes out as 55 Hz.
            phase += 2.0 * pi * frequency / 48000.0;
            inputs.left = 3.0f * static_cast<float>(std::sin(phase));
            inputs.right = 2.0f * static_cast<float>(std::cos(1.3 * phase));
            pool->beginBlock();
            const GrainCitadelOutput o = pool->process(id, parameters, inputs);
            pool->endBlock();
            if (o.bankLoaded != 0)
            {
                out = o;
                // Follows the load: time and mode move to those of the bank and hold is switched
                // on. The next samples then ask for the settings just loaded, and nothing is
                // recorded over the bank's audio.
                parameters[20] = static_cast<float>(o.loadedTime);
                parameters[21] = static_cast<float>(o.loadedMode);
                parameters[22] = 1.0f;
            }
            else if (out.bankLoaded == 0)
            {
                out.left = o.left;
                out.right = o.right;
            }
        }
        return out;
    }

    // The banks published since the last call.
    std::array<std::vector<std::uint32_t>, 4> takeBanks(std::uint64_t generation = 0)
    {
        // Asks only for something newer than the last snapshot taken, so a second call with no
        // publication in between fails the test. The generation has to match the latest restore;
        // it is 0 while nothing has been restored.
        auto snapshot = pool->banks(id, generation, revision);
        EXPECT_TRUE(snapshot.has_value());
        if (!snapshot)
            return {};
        revision = snapshot->revision;
        return snapshot->banks;
    }
};

} // namespace

// Every pairing gets its own pool, so no tail from the previous one can lift the level. The limits
// are wide on purpose: they tell sound from silence or runaway, given an input sine with an RMS of
// about 1.41.
TEST(GranularFieldEngine, EveryModeAndQualitySoundsThroughThePool)
{
    for (std::int32_t mode = 0; mode < 4; ++mode)
    {
        for (std::int32_t quality = 0; quality < 4; ++quality)
        {
            auto pool = std::make_unique<GranularFieldPool>();
            pool->prepare(48000.0);
            ASSERT_TRUE(pool->activate(3));
            GranularFieldControls c = fieldControls(mode, quality);
            double sum = 0.0;
            const std::size_t total = 48000;
            for (std::size_t i = 0; i < total; ++i)
            {
                c.left = 2.0f * static_cast<float>(std::sin(2.0 * pi * 440.0 * static_cast<double>(i) / 48000.0));
                c.right = c.left;
                const auto out = pool->process(3, c);
                // The first half second is left out so that the start-up does not weigh on the
                // level.
                if (i >= total / 2)
                    sum += static_cast<double>(out[0]) * out[0];
            }
            const double rms = std::sqrt(sum / static_cast<double>(total / 2));
            EXPECT_GT(rms, 0.1) << "mode " << mode << " quality " << quality;
            EXPECT_LT(rms, 5.0) << "mode " << mode << " quality " << quality;
        }
    }
}

TEST(GrainCitadelBanks, SavedBankReloadsAndSavesAgainBitExactly)
{
    for (std::int32_t time = 0; time < 4; ++time)
    {
        // Times 0 to 3 get modes 0, 1, 2 and 0, which covers both the mono and the stereo layouts
        // without mode 3; that has its own test because its heads are saved as zero.
        const std::int32_t mode = time % 3; // granular, stretch, looping delay
        Citadel a;
        a.parameters[20] = static_cast<float>(time);
        a.parameters[21] = static_cast<float>(mode);
        a.run(12000);
        // Takes what has been published so far, so that the next call can only succeed through the
        // save itself.
        a.takeBanks();
        a.pool->request(a.id, GrainCitadelAction::save);
        // The save is carried out while a sample is processed, so one sample is enough to get the
        // record.
        a.run(1);
        const auto saved = a.takeBanks();
        ASSERT_EQ(saved[0].size(), (time & 1) != 0 ? 29707u : 32717u) << "time " << time;
        ASSERT_TRUE(validGrainCitadelBank(saved[0]));
        EXPECT_EQ(saved[0][1], 0x00010000u + static_cast<std::uint32_t>(mode) * 256u + static_cast<std::uint32_t>(time));
        if ((time & 1) != 0)
        {
            EXPECT_EQ(saved[0][7], 0u) << "a mono record keeps no second head";
        }
        // Times 2 and 3 fill silent audio with 0x7F bytes, the other two with zero. Comparing with
        // zero alone would count untouched memory as recorded sound.
        const std::uint32_t silence = (time & 2) != 0 ? 0x7F7F7F7Fu : 0u;
        std::size_t recorded = 0;
        // Covers the 65408 / 4 = 16352 words after the header: the whole first buffer of a stereo
        // record, or the leading part of the single mono buffer.
        for (std::size_t w = 11; w < 11 + 16352; ++w)
            recorded += saved[0][w] != silence ? 1 : 0;
        EXPECT_GT(recorded, 500u) << "the bank holds the recorded audio, time " << time;

        // A second module restores the bank, loads it frozen and saves it again.
        Citadel b;
        // The constructor has already bound id 11, so this fills the second slot. The id must
        // change before run and request are used, as they act on the current one.
        b.id = 12;
        ASSERT_TRUE(b.pool->activate(12));
        b.pool->restoreBanks(12, &saved, 3);
        b.revision = 0;
        // Bank 0 is selected by default, so the restored record loads on the first sample, and run
        // then switches hold on.
        const GrainCitadelOutput loaded = b.run(1);
        EXPECT_EQ(loaded.bankLoaded, 1);
        EXPECT_EQ(loaded.loadedTime, static_cast<std::uint32_t>(time));
        EXPECT_EQ(loaded.loadedMode, static_cast<std::uint32_t>(mode));
        // Plays while held. Neither the audio nor the saved write heads may move, or the second
        // save would differ from the first.
        b.run(4000);
        EXPECT_EQ(b.pool->reading(12).error, 0);
        b.takeBanks(3);
        b.pool->request(12, GrainCitadelAction::save);
        b.run(1);
        const auto resaved = b.takeBanks(3);
        EXPECT_TRUE(resaved[0] == saved[0]) << "time " << time;
    }
}

// Mode 3 records carry no write positions, and the low half of word 8 is 0x0100: the spectral mark
// above time 0.
TEST(GrainCitadelBanks, SpectralBankSavesHeadsAsZeroAndReloads)
{
    Citadel a;
    a.parameters[21] = 3.0f;
    a.run(9000, 1000.0);
    a.takeBanks();
    a.pool->request(a.id, GrainCitadelAction::save);
    a.run(1);
    const auto saved = a.takeBanks();
    ASSERT_TRUE(validGrainCitadelBank(saved[0]));
    EXPECT_EQ(saved[0][6], 0u);
    EXPECT_EQ(saved[0][7], 0u);
    EXPECT_EQ(saved[0][8] & 0xFFFFu, 0x0100u);

    Citadel b;
    b.pool->restoreBanks(b.id, &saved, 1);
    const GrainCitadelOutput loaded = b.run(1);
    EXPECT_EQ(loaded.bankLoaded, 1);
    EXPECT_EQ(loaded.loadedMode, 3u);
}

// The record is saved with time 0, hence stereo, which is why word 16363 holds a second buffer tag
// that can be damaged.
TEST(GrainCitadelBanks, DamagedRecordsAreRefusedAndBankSelectLoadsTheOther)
{
    Citadel a;
    a.run(6000);
    a.pool->request(a.id, GrainCitadelAction::save);
    a.run(1);
    const auto saved = a.takeBanks();
    ASSERT_FALSE(saved[0].empty());

    struct Damage
    {
        const char* what;
        std::size_t word;
        std::uint32_t flip;
    };
    // Each entry flips a single bit in one word. The quality entry, for example, turns time 0 into
    // 1 in word 8 while word 1 still says 0, so the two disagree.
    const Damage damages[] = {{"magic", 0, 1u}, {"stray header bit", 1, 0x10u}, {"word count", 2, 1u},
                              {"state tag", 4, 0x100u}, {"state size", 5, 4u}, {"quality byte", 8, 1u},
                              {"buffer tag", 9, 1u}, {"buffer size", 10, 4u}, {"second buffer tag", 16363, 1u}};
    for (const Damage& d : damages)
    {
        // Bank 0 stays intact as a control: an occupancy of exactly 1 shows that the damaged
        // neighbour was dropped without taking the good bank along.
        auto banks = std::array<std::vector<std::uint32_t>, 4>{saved[0], saved[0], {}, {}};
        banks[1][d.word] ^= d.flip;
        EXPECT_FALSE(validGrainCitadelBank(banks[1])) << d.what;
        Citadel b;
        b.pool->restoreBanks(b.id, &banks, 2);
        b.run(64);
        EXPECT_EQ(b.pool->reading(b.id).occupancy, 1) << d.what << ": only the intact bank is kept";
        // Bank 0 has loaded by now, so the error seen below comes from changing the selection to
        // an empty bank.
        b.parameters[26] = 1.0f; // select the refused bank: nothing to load
        b.run(64);
        EXPECT_EQ(b.pool->reading(b.id).error, 1) << d.what;
    }

    // A truncated record is refused as a whole.
    auto banks = std::array<std::vector<std::uint32_t>, 4>{saved[0], saved[0], {}, {}};
    banks[1].resize(banks[1].size() - 1);
    Citadel b;
    b.pool->restoreBanks(b.id, &banks, 2);
    b.run(64);
    EXPECT_EQ(b.pool->reading(b.id).occupancy, 1);

    // Selecting the other valid bank loads it.
    banks[1] = saved[0];
    Citadel c;
    c.pool->restoreBanks(c.id, &banks, 2);
    c.run(64);
    c.parameters[26] = 1.0f;
    bool loaded = false;
    // Steps one sample at a time and allows up to 64, so the test does not depend on the exact
    // sample at which the new selection is acted on.
    for (int i = 0; i < 64 && !loaded; ++i)
        loaded = c.run(1).bankLoaded != 0;
    EXPECT_TRUE(loaded);
    EXPECT_EQ(c.pool->reading(c.id).error, 0);
}

TEST(GrainCitadelEngine, MutesSilenceTheirSideAndHoldStopsTheRecording)
{
    // Measures the left level while it keeps running the module, so each measurement also moves
    // the tone and the recording on by that many samples.
    auto rmsOf = [](Citadel& c, std::size_t samples) {
        double sum = 0.0;
        for (std::size_t i = 0; i < samples; ++i)
        {
            const GrainCitadelOutput o = c.run(1);
            sum += static_cast<double>(o.left) * o.left;
        }
        return std::sqrt(sum / static_cast<double>(samples));
    };
    Citadel c;
    c.parameters[21] = 2.0f; // looping delay at position 0: the input comes back within a few ms
    c.run(24000);
    EXPECT_GT(rmsOf(c, 4800), 0.2);
    c.parameters[24] = 1.0f; // input mute
    // Waits 0.2 s so that sound already in the delay can die away before the level is measured.
    c.run(9600);
    EXPECT_LT(rmsOf(c, 4800), 0.01) << "input mute silences what reaches the engine";
    c.parameters[24] = 0.0f;
    c.run(9600);
    EXPECT_GT(rmsOf(c, 4800), 0.2);
    c.parameters[25] = 1.0f; // output mute
    c.run(4800);
    EXPECT_LT(rmsOf(c, 4800), 1e-4) << "output mute";
    c.parameters[25] = 0.0f;

    // Held: two saves a quarter second apart hold the same recording.
    c.parameters[22] = 1.0f;
    // Gives the hold a tenth of a second to settle before the first save is taken.
    c.run(4800);
    c.takeBanks();
    c.pool->request(c.id, GrainCitadelAction::save);
    c.run(1);
    const auto first = c.takeBanks();
    // Feeds a different tone for 12000 samples, so anything that slipped into the recording would
    // change the second record.
    c.run(12000, 523.0);
    c.pool->request(c.id, GrainCitadelAction::save);
    c.run(1);
    const auto second = c.takeBanks();
    ASSERT_FALSE(first[0].empty());
    EXPECT_TRUE(first[0] == second[0]) << "nothing recorded while held";
    c.parameters[22] = 0.0f;
    c.run(12000, 523.0);
    c.pool->request(c.id, GrainCitadelAction::save);
    c.run(1);
    EXPECT_FALSE(c.takeBanks()[0] == first[0]) << "recording resumes after the hold";
}

// The pools live through all 16 mode and quality pairings of a rate, so each change hits an engine
// still full of the previous sound. Controls sit at their extremes, and NaN and infinity arrive
// through both controls and audio.
TEST(GrainFieldPools, SweepOfHostRatesModesAndExtremesStaysFiniteAndBounded)
{
    const double rates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (double rate : rates)
    {
        auto field = std::make_unique<GranularFieldPool>();
        field->prepare(rate);
        ASSERT_TRUE(field->activate(1));
        Citadel citadel(rate);
        // 20 ms per pairing: 160 samples at 8 kHz, 7680 at 384 kHz.
        const std::size_t samples = static_cast<std::size_t>(rate * 0.02);
        double energy = 0.0;
        for (std::int32_t mode = 0; mode < 4; ++mode)
        {
            for (std::int32_t quality = 0; quality < 4; ++quality)
            {
                GranularFieldControls c = fieldControls(mode, quality);
                c.pitch = (quality & 1) != 0 ? 48.0f : -48.0f;
                c.pitchCv = (mode & 1) != 0 ? inf : 3.0f;
                c.feedback = 1.0f;
                c.reverb = 1.0f;
                c.spread = 1.0f;
                c.size = mode == 2 ? nan : 1.0f;
                citadel.parameters[20] = static_cast<float>(quality);
                citadel.parameters[21] = static_cast<float>(mode);
                citadel.parameters[6] = 1.0f;
                citadel.parameters[2] = (mode & 1) != 0 ? 48.0f : -48.0f;
                for (std::size_t i = 0; i < samples; ++i)
                {
                    const float x = (i % 50) < 25 ? 9.0f : -9.0f;
                    // A full-scale square wave with a NaN every 997 samples on the left and an
                    // infinity every 1009 on the right. The differing periods let them strike at
                    // separate moments after the shared first sample.
                    c.left = (i % 997) == 0 ? nan : x;
                    c.right = (i % 1009) == 0 ? inf : -x;
                    c.trigger = (i % 3000) < 10 ? 5.0f : 0.0f;
                    // Freeze goes high from sample 3500, which a pairing reaches only at the two
                    // highest rates, with 3840 and 7680 samples.
                    c.freeze = (i % 7000) < 3500 ? 0.0f : 1.0f;
                    const auto out = field->process(1, c);
                    ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
                    ASSERT_LE(std::fabs(out[0]), 5.0f);
                    ASSERT_LE(std::fabs(out[1]), 5.0f);
                    energy += static_cast<double>(out[0]) * out[0];
                }
                // No bank was restored here, so run hands back its last sample. A NaN that had
                // stuck in the engine's state would still show there.
                const GrainCitadelOutput o = citadel.run(samples / 4);
                ASSERT_TRUE(std::isfinite(o.left) && std::isfinite(o.right));
                ASSERT_LE(std::fabs(o.left), 10.0f);
                ASSERT_LE(std::fabs(o.right), 10.0f);
            }
        }
        // Guards against a pool that meets the limits above merely by falling silent after bad
        // input.
        EXPECT_GT(energy, 0.0) << rate;
    }
}
