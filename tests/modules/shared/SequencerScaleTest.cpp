/*
 * Pins down how a sequencer note is snapped to a scale and how a tick is mapped to a pattern. The
 * scale tests call quantizeSequencerNote with a note, a scale index and a root, first on
 * hand-worked cases, then in sweeps that check range, membership and distance. The chain tests
 * fill a FakeBank and ask sequencerChainSelectionForTick for a pair of pattern and chain position.
 */
#include "modules/shared/SequencerScale.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelto::morva {
namespace {

struct QuantiseCase { int note, scale, root, expected; };

// In C major 61 lies one semitone from both 60 and 62, and the tie goes down to 60. In the
// pentatonic scale 71 is one from 72 but two from 69, so it goes up.
TEST(SequencerScale, QuantisesToTheNearestScaleNoteLowerWinningTies)
{
    const QuantiseCase cases[] = {
        { 61, 1, 0, 60 }, { 63, 1, 0, 62 }, { 66, 1, 0, 65 }, { 60, 1, 0, 60 },  // C major
        { 60, 1, 2, 59 },                                                      // D major tie
        { 65, 4, 0, 64 }, { 70, 4, 0, 69 }, { 71, 4, 0, 72 },                  // pentatonic
        { 61, 5, 0, 60 }, { 63, 6, 0, 63 }, { 61, 6, 0, 60 },                  // whole tone, harmonic minor
        { 64, 2, 0, 63 }, { 64, 3, 0, 63 }, { 69, 2, 0, 68 }, { 69, 3, 0, 69 }, // minor vs dorian
        { 61, 9, 0, 60 }, { 70, 9, 0, 71 },                                    // above 6 acts as 6
        { 61, 1, -12, 60 }, { 61, 1, 12, 60 }, { 66, 1, -5, 66 }, { 65, 1, -5, 64 },              // root wraps: -5 is G
    };
    for (const auto& c : cases)
        EXPECT_EQ(quantizeSequencerNote(c.note, c.scale, c.root), c.expected)
            << "note " << c.note << " scale " << c.scale << " root " << c.root;
}

TEST(SequencerScale, ChromaticClampsToMidiRange)
{
    EXPECT_EQ(quantizeSequencerNote(130, 0, 0), 127);
    EXPECT_EQ(quantizeSequencerNote(-5, 0, 0), 0);
    EXPECT_EQ(quantizeSequencerNote(61, -3, 0), 61);
}

TEST(SequencerScale, FarOutOfRangeNotesLandOnAScaleNoteInsideTheRange)
{
    // C# major root 1: 127 (G) is not in the scale; the search runs around the clamped note.
    for (int scale = 1; scale <= 6; ++scale)
        for (int root = 0; root < 12; ++root)
            for (int note : { -1000, -20, -1, 0, 127, 128, 140, 100000 }) {
                const int q = quantizeSequencerNote(note, scale, root);
                ASSERT_GE(q, 0);
                ASSERT_LE(q, 127);
                const int clamped = std::clamp(note, 0, 127);
                // A note outside 0 to 127 must give the answer of its clamped value, so 140
                // behaves as 127.
                EXPECT_EQ(q, quantizeSequencerNote(clamped, scale, root))
                    << "note " << note << " scale " << scale << " root " << root;
                EXPECT_LE(std::abs(q - clamped), 6);
            }
    EXPECT_EQ(quantizeSequencerNote(200, 1, 1), 126); // C# major: 126 (F#) is in, 127 (G) is not
}

TEST(SequencerScale, EveryResultIsInTheScale)
{
    // Bit k is set when the note k semitones above the root is in the scale; 0xAB5 has bits 0, 2,
    // 4, 5, 7, 9 and 11, the major scale. Entry 0 belongs to scale 1, as scale 0 is chromatic.
    static const unsigned masks[] = { 0xAB5, 0x5AD, 0x6AD, 0x295, 0x555, 0x9AD };
    for (int scale = 1; scale <= 6; ++scale)
        for (int root = 0; root < 12; ++root)
            for (int note = 0; note < 128; ++note) {
                const int q = quantizeSequencerNote(note, scale, root);
                // Adding 120, a multiple of 12, keeps the left side of % from going negative when
                // q is below root.
                ASSERT_TRUE((masks[scale - 1] >> ((q - root + 120) % 12)) & 1u)
                    << "note " << note << " scale " << scale << " root " << root << " -> " << q;
                // Two semitones occur only at the ends of the range: pentatonic on root 1 would
                // take 127 up to 128, but that is out of range, which leaves 125.
                ASSERT_LE(std::abs(q - note), 2);
            }
}

// The function under test reads the bank by field name, so this type can be passed to it.
// patternRepeats is indexed by pattern number, not by chain position.
struct FakeBank {
    std::array<std::uint8_t, 8> chainPatterns {};
    std::array<std::uint8_t, 8> patternRepeats {};
    std::array<std::uint16_t, 8> chainMutes {};
    std::uint8_t selectedPattern = 0;
    std::uint8_t chainLength = 1;
    std::uint8_t chainEnabled = 0;
};

TEST(SequencerChain, WalksChainPositionsByPatternRepeats)
{
    FakeBank bank;
    bank.chainEnabled = 1;
    bank.chainLength = 2;
    bank.chainPatterns = { 3, 5, 0, 0, 0, 0, 0, 0 };
    bank.patternRepeats[3] = 2;
    bank.patternRepeats[5] = 1;
    using Sel = std::pair<std::uint8_t, std::uint64_t>;
    // One repeat lasts 16 ticks, so pattern 3 with two repeats fills ticks 0 to 31, pattern 5
    // fills 32 to 47, and the chain wraps every 48.
    for (std::uint64_t tick = 0; tick < 32; ++tick)
        EXPECT_EQ(sequencerChainSelectionForTick(bank, tick), Sel(3, 0)) << tick;
    for (std::uint64_t tick = 32; tick < 48; ++tick)
        EXPECT_EQ(sequencerChainSelectionForTick(bank, tick), Sel(5, 1)) << tick;
    EXPECT_EQ(sequencerChainSelectionForTick(bank, 48), Sel(3, 0));
    EXPECT_EQ(sequencerChainSelectionForTick(bank, 48 * 1000 + 40), Sel(5, 1));
}

TEST(SequencerChain, ChainOffPlaysTheSelectedPatternClamped)
{
    FakeBank bank;
    bank.selectedPattern = 9;
    bank.chainEnabled = 2; // bit 0 clear
    EXPECT_EQ(sequencerChainSelectionForTick(bank, 1234), (std::pair<std::uint8_t, std::uint64_t>(7, 0)));
    bank.selectedPattern = 4;
    EXPECT_EQ(sequencerChainSelectionForTick(bank, 0).first, 4);
}

TEST(SequencerChain, UnnormalisedBankValuesReadClamped)
{
    FakeBank bank;
    bank.chainEnabled = 1;
    bank.chainLength = 0;                       // acts as 1
    bank.chainPatterns = { 200, 1, 2, 3, 4, 5, 6, 7 };
    bank.patternRepeats = {};                   // 0 acts as 1
    for (std::uint64_t tick : { 0ull, 17ull, 999ull, ~0ull })
        EXPECT_EQ(sequencerChainSelectionForTick(bank, tick), (std::pair<std::uint8_t, std::uint64_t>(7, 0)));

    bank.chainLength = 50; // acts as 8
    bank.chainPatterns = { 0, 1, 2, 3, 4, 5, 6, 7 };
    // Position 0 takes one repeat and position 1 takes 16, so position 2 starts at repeat 17,
    // position 7 at 22, and the chain wraps at 23.
    bank.patternRepeats = { 1, 99, 1, 1, 1, 1, 1, 1 }; // pattern 1 repeats at most 16
    EXPECT_EQ(sequencerChainSelectionForTick(bank, 16).second, 1u);
    EXPECT_EQ(sequencerChainSelectionForTick(bank, 16 * 16).second, 1u);
    EXPECT_EQ(sequencerChainSelectionForTick(bank, 16 * 17).second, 2u);
    EXPECT_EQ(sequencerChainSelectionForTick(bank, 16 * 22), (std::pair<std::uint8_t, std::uint64_t>(7, 7)));
    EXPECT_EQ(sequencerChainSelectionForTick(bank, 16 * 23), (std::pair<std::uint8_t, std::uint64_t>(0, 0)));
}

} // namespace
} // namespace kelto::morva
