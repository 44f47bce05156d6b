// The default patch's eight modules, built by commands, play a held MIDI note.
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelto::morva
{
namespace
{

using test::RackHarness;
namespace ids = test::defaultPatch;

// Plays the harness's default patch from MIDI and measures what arrives at the host output:
// silence, pitch, envelope, polyphony and independence from block size. Each test starts from a
// patch built afresh in SetUp(), sends notes, renders a stretch and then inspects the collected
// left and right samples.
double noteHz(int note)
{
    // Dividing by 12.0 keeps the fraction: note 69 gives 2^(9/12) times middle C, 440 Hz.
    return 261.6255798 * std::pow(2.0, (note - 60) / 12.0);
}

class DefaultPatch : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    void SetUp() override { rack.buildDefaultPatch(); }
};

TEST_F(DefaultPatch, IsSilentBeforeANote)
{
    rack.render(4800);
    EXPECT_EQ(test::peak(rack.left()), 0.0f);
    EXPECT_EQ(rack.engine().activeModuleCount(), 8u);
    EXPECT_EQ(rack.engine().activeCableCount(), 8u);
}

TEST_F(DefaultPatch, AHeldNotePlaysAtItsPitch)
{
    for (int note : { 45, 60, 69 })
    {
        // This rack shadows the fixture's, so no voice or phase of the previous note carries over.
        RackHarness rack(48000.0);
        rack.buildDefaultPatch();
        rack.setParameter(ids::vcf, 3, 0.0f); // no cutoff wobble: a steady waveform
        rack.setParameter(ids::vcf, 0, 20000.0f);
        rack.noteOn(static_cast<std::uint8_t>(note));
        rack.render(48000);
        // The VCO's pitch from its display value, and the sound at the host output by zero crossings.
        EXPECT_NEAR(rack.engine().moduleDisplayValue(ids::vco), noteHz(note), noteHz(note) * 1e-5);
        // The first 0.2 s are left out, so that the attack does not disturb the count of
        // crossings.
        const auto held = std::span(rack.left()).subspan(9600);
        EXPECT_NEAR(test::zeroCrossingFrequency(held, 48000.0), noteHz(note), noteHz(note) * 0.002) << note;
        EXPECT_TRUE(test::allFinite(rack.left()));
    }
}

TEST_F(DefaultPatch, EnvelopeOpensHoldsAndClosesThenFallsSilent)
{
    rack.noteOn(57, 0.9f);
    rack.render(48000);
    const auto& left = rack.left();
    // The first 10 ms are set against the second half of the held second.
    const double attack = test::rms(std::span(left).subspan(0, 480));
    const double held = test::rms(std::span(left).subspan(24000, 24000));
    EXPECT_GT(held, 0.05) << "audible while held";
    EXPECT_LT(attack, held * 0.9) << "the envelope opens from silence";
    EXPECT_EQ(left, rack.right()) << "the same signal on both sides";

    rack.noteOff(57);
    // With the output emptied, offsets into the tail count from the note-off.
    rack.clearOutput();
    rack.render(48000);
    const auto& tail = rack.left();
    EXPECT_LT(test::rms(std::span(tail).subspan(9600, 4800)), held * 0.1) << "closes after release";
    EXPECT_LT(test::peak(std::span(tail).subspan(43200)), 1e-4f) << "silent a second after release";
    EXPECT_TRUE(test::allFinite(tail));
}

TEST_F(DefaultPatch, EightHeldVoicesPlayTogether)
{
    for (std::uint8_t n = 0; n < 8; ++n)
        rack.noteOn(static_cast<std::uint8_t>(48 + 3 * n));
    rack.render(9600);
    EXPECT_EQ(rack.output(ids::vco, 1).channelCount, 8);
    EXPECT_EQ(rack.output(ids::vca, 0).channelCount, 8);
    EXPECT_GT(test::rms(std::span(rack.left()).subspan(4800)), 0.05);
    EXPECT_LE(test::peak(rack.left()), 8.0f);
}

TEST_F(DefaultPatch, RendersTheSameSamplesInAnyBlockSize)
{
    RackHarness other(48000.0);
    other.buildDefaultPatch();
    rack.noteOn(62);
    other.noteOn(62);
    // 4800 samples make 75 whole blocks of 64, but 129 blocks of 37 and a last one of 27.
    rack.render(4800, 64);
    other.render(4800, 37);
    EXPECT_EQ(rack.left(), other.left());
}

} // namespace
} // namespace kelto::morva
