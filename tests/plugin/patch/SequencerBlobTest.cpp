// Sequencer blob: the writer's version-15 layout, and every older version produced by a test-side
// writer laid down from the version tables (field lists per version), not from the decoder.
#include "plugin/patch/SequencerBlob.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{
// Names the header fields that sit between the version byte and the first pattern. The order of
// the enumerators carries no meaning: byte order comes from the lists in headerOf, and
// writeVersion turns each entry into one byte or a whole array.
enum class H { selected, chainLength, chainEnabled, chainPatterns, repeats, mutes, recEnabled, recTrack, recReplace };

// New fields are not always appended. Repeats (version 8) and mutes (version 10) go in ahead of
// the record fields, so recEnabled is byte 12 in version 5, byte 20 in version 8 and byte 36 in
// version 10.
std::vector<H> headerOf(int v)
{
    if (v <= 2)
        return {};
    if (v == 3)
        return { H::selected };
    if (v == 4)
        return { H::selected, H::chainLength, H::chainEnabled, H::chainPatterns };
    if (v <= 6)
        return { H::selected, H::chainLength, H::chainEnabled, H::chainPatterns, H::recEnabled, H::recTrack };
    if (v == 7)
        return { H::selected, H::chainLength, H::chainEnabled, H::chainPatterns, H::recEnabled, H::recTrack, H::recReplace };
    if (v <= 9)
        return { H::selected, H::chainLength, H::chainEnabled, H::chainPatterns, H::repeats, H::recEnabled, H::recTrack, H::recReplace };
    return { H::selected, H::chainLength, H::chainEnabled, H::chainPatterns, H::repeats, H::mutes, H::recEnabled, H::recTrack, H::recReplace };
}

// Maps a version to the one that last changed the pattern layout, so versions differing just in
// their header share a format: 2 to 5 give 2, and 6 to 8 give 6. The argument indexes the array
// directly and must lie in 0 to 15.
int formatOf(int v)
{
    const int formats[16] = { 0, 1, 2, 2, 2, 2, 6, 6, 6, 9, 9, 11, 12, 13, 14, 15 };
    return formats[v];
}

// Per format: track fields, step fields, and the lane parts after the steps.
std::string trackFields(int f) { return f >= 14 ? "ldDmSsc" : f >= 13 ? "ldDmSs" : f >= 2 ? "ldDmS" : "ldDm"; }
// Each letter is one byte, in stored order. Letters belong to their own list: 'S' is slide here
// but solo in trackFields, where 's' is start.
std::string stepFields(int f) { return f >= 15 ? "gnlvprStck" : f >= 6 ? "gnlvprStc" : "gnlvprS"; }
// 'V' stands for four lanes of 16 values, 64 bytes; the other letters are one byte per lane.
// Format 9 therefore adds 64 + 3 * 4 = 76 bytes to a pattern. Here 'D' is division and 'R'
// direction, while in trackFields 'D' is direction.
std::string laneParts(int f) { return f >= 12 ? "VwLDCR" : f >= 11 ? "VwLDC" : f >= 9 ? "VwLD" : ""; }

// All tracks come first, then the steps track by track, then the lane parts. The last branch of
// each conditional chain takes any letter not matched before it, so a new letter without its own
// branch would write cvLink, skip or laneDirection instead.
void writePattern(std::vector<std::uint8_t>& out, const SequencerPattern& p, int f)
{
    for (const auto& t : p.tracks)
        for (char c : trackFields(f))
            out.push_back(c == 'l' ? t.length : c == 'd' ? t.division : c == 'D' ? t.direction : c == 'm' ? t.mute
                        : c == 'S' ? t.solo : c == 's' ? t.start : t.cvLink);
    for (const auto& track : p.steps)
        for (const auto& s : track)
            for (char c : stepFields(f))
                out.push_back(c == 'g' ? s.gate : c == 'n' ? s.note : c == 'l' ? s.gateLength : c == 'v' ? s.velocity
                            : c == 'p' ? s.probability : c == 'r' ? s.ratchet : c == 'S' ? s.slide
                            : c == 't' ? static_cast<std::uint8_t>(s.timingOffset + 45) : c == 'c' ? s.condition : s.skip);
    for (char c : laneParts(f))
    {
        if (c == 'V')
        {
            for (const auto& lane : p.laneValues)
                out.insert(out.end(), lane.begin(), lane.end());
            continue;
        }
        const auto& a = c == 'w' ? p.laneSlew : c == 'L' ? p.laneLength : c == 'D' ? p.laneDivision : c == 'C' ? p.laneCurve : p.laneDirection;
        out.insert(out.end(), a.begin(), a.end());
    }
}

// The header follows the version itself but the patterns follow formatOf, because the two changed
// at different versions.
std::vector<std::uint8_t> writeVersion(const SequencerBank& b, int v)
{
    // The braces make a vector holding one byte, the version; parentheses would make v zero bytes.
    std::vector<std::uint8_t> out { static_cast<std::uint8_t>(v) };
    for (H h : headerOf(v))
    {
        switch (h)
        {
        case H::selected: out.push_back(b.selectedPattern); break;
        case H::chainLength: out.push_back(b.chainLength); break;
        case H::chainEnabled: out.push_back(b.chainEnabled); break;
        case H::chainPatterns: out.insert(out.end(), b.chainPatterns.begin(), b.chainPatterns.end()); break;
        case H::repeats: out.insert(out.end(), b.patternRepeats.begin(), b.patternRepeats.end()); break;
        case H::mutes:
            for (std::uint16_t m : b.chainMutes)
            {
                // Low byte first, whatever the host's byte order: 0x0102 is written as 02 01.
                out.push_back(static_cast<std::uint8_t>(m & 0xff));
                out.push_back(static_cast<std::uint8_t>(m >> 8));
            }
            break;
        case H::recEnabled: out.push_back(b.recordEnabled); break;
        case H::recTrack: out.push_back(b.recordTrack); break;
        case H::recReplace: out.push_back(b.recordReplace); break;
        }
    }
    // Versions 1 and 2 store pattern 0 alone. Version 1 is thus 1 + 16 * 4 + 256 * 7 = 1857 bytes.
    const int patterns = v <= 2 ? 1 : 8;
    for (int p = 0; p < patterns; ++p)
        writePattern(out, b.patterns[static_cast<std::size_t>(p)], formatOf(v));
    return out;
}

SequencerBank randomBank(std::uint32_t seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bank on each run.
    // Flags are drawn as 0 or 1 because other values do not survive a round trip, and fillMask is
    // left alone because the blob does not carry it.
    std::mt19937 rng(seed);
    auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xff); };
    auto flag = [&] { return static_cast<std::uint8_t>(rng() & 1); };
    SequencerBank b;
    for (auto& p : b.patterns)
    {
        for (auto& t : p.tracks)
            t = { byte(), byte(), byte(), byte(), flag(), flag(), flag() };
        for (auto& track : p.steps)
            for (auto& s : track)
            {
                // A braced list is evaluated left to right, which keeps the order of draws fixed.
                // The remainder 0 to 90 becomes an offset of -45 to 45, which writePattern stores
                // as 0 to 90.
                s = { flag(), flag(), byte(), byte(), byte(), byte(), byte(),
                      static_cast<std::int8_t>(static_cast<int>(rng() % 91) - 45), byte(), flag() };
            }
        for (auto& lane : p.laneValues)
            for (auto& v : lane)
                v = byte();
        for (std::size_t i = 0; i < 4; ++i)
        {
            p.laneSlew[i] = flag();
            p.laneLength[i] = byte();
            p.laneDivision[i] = byte();
            p.laneCurve[i] = byte();
            p.laneDirection[i] = byte();
        }
    }
    for (std::size_t i = 0; i < 8; ++i)
    {
        b.chainPatterns[i] = byte();
        b.patternRepeats[i] = byte();
        b.chainMutes[i] = static_cast<std::uint16_t>(rng());
    }
    b.selectedPattern = byte();
    b.chainLength = byte();
    b.chainEnabled = flag();
    b.recordEnabled = flag();
    b.recordReplace = flag();
    b.recordTrack = byte();
    return b;
}

// What a decoder must return for a blob of version v written from bank: the fields the version
// lacks take the stated defaults.
SequencerBank expectedFor(const SequencerBank& source, int v)
{
    const int f = formatOf(v);
    // Versions 1 and 2 fill in pattern 0 of a new default bank, so patterns 1 to 7 and the header
    // fields come from there. Later versions store all eight patterns and start from a plain bank.
    SequencerBank e = v <= 2 ? makeDefaultSequencerBank() : SequencerBank {};
    const int patterns = v <= 2 ? 1 : 8;
    const SequencerPattern fresh;
    for (int i = 0; i < patterns; ++i)
    {
        SequencerPattern p = source.patterns[static_cast<std::size_t>(i)];
        for (std::size_t t = 0; t < 16; ++t)
        {
            if (f < 2)
                p.tracks[t].solo = 0;
            if (f < 13)
                p.tracks[t].start = 0;
            // A missing cvLink means on, unlike solo, start and skip, which default to 0.
            if (f < 14)
                p.tracks[t].cvLink = 1;
            for (std::size_t s = 0; s < 16; ++s)
            {
                SequencerStep& step = p.steps[t][s];
                // Read from the bank being filled, before pattern i is overwritten below, so
                // versions 1 and 2 take these two defaults from the default bank and versions 3 to
                // 5 from a plain one.
                const SequencerStep& base = e.patterns[static_cast<std::size_t>(i)].steps[t][s];
                if (f < 6)
                {
                    step.timingOffset = base.timingOffset;
                    step.condition = base.condition;
                }
                if (f < 15)
                    step.skip = 0;
            }
        }
        if (f < 9)
        {
            p.laneValues = fresh.laneValues;
            p.laneSlew = fresh.laneSlew;
            p.laneLength = fresh.laneLength;
            p.laneDivision = fresh.laneDivision;
        }
        if (f < 11)
            p.laneCurve = fresh.laneCurve;
        if (f < 12)
            p.laneDirection = fresh.laneDirection;
        e.patterns[static_cast<std::size_t>(i)] = p;
    }
    if (v <= 2)
        return e;
    e.selectedPattern = source.selectedPattern;
    if (v >= 4)
    {
        e.chainLength = source.chainLength;
        e.chainEnabled = source.chainEnabled;
        e.chainPatterns = source.chainPatterns;
    }
    else
    {
        // Reached by version 3 alone, which has a selected pattern but no chain: each chain entry
        // names its own index, and length and enable keep the plain bank's values.
        for (std::uint8_t i = 0; i < 8; ++i)
            e.chainPatterns[i] = i;
    }
    if (v >= 8)
        e.patternRepeats = source.patternRepeats;
    else
        e.patternRepeats.fill(1);
    if (v >= 10)
        e.chainMutes = source.chainMutes;
    if (v >= 5)
    {
        e.recordEnabled = source.recordEnabled;
        e.recordTrack = source.recordTrack;
    }
    if (v >= 7)
        e.recordReplace = source.recordReplace;
    return e;
}

// Indexed by version, entry 0 unused. Version 15 is a 39-byte header plus 8 * (16 * 7 + 256 * 10 +
// 84) = 22087. Literal sizes catch a mistake that the test writer and the decoder might share.
const std::size_t tableSizes[16] = { 0, 1857, 1873, 14978, 14988, 14990, 19086, 19087, 19095,
                                     19703, 19719, 19751, 19783, 19911, 20039, 22087 };
} // namespace

TEST(SequencerBlob, EveryVersionFromTheTablesDecodesWithItsDefaults)
{
    const SequencerBank source = randomBank(7);
    for (int v = 1; v <= 15; ++v)
    {
        const std::vector<std::uint8_t> blob = writeVersion(source, v);
        ASSERT_EQ(blob.size(), tableSizes[v]) << "version " << v;
        EXPECT_EQ(sequencerBlobSizeOfVersion(v), tableSizes[v]);
        const auto decoded = decodeSequencerBytes(blob);
        // Stops the test before the dereference below, which needs a value.
        ASSERT_TRUE(decoded.has_value()) << "version " << v;
        EXPECT_TRUE(*decoded == expectedFor(source, v)) << "version " << v;
    }
}

TEST(SequencerBlob, EverySizeOffByOneAndEveryUnknownVersionIsRefused)
{
    const SequencerBank source = randomBank(11);
    for (int v = 1; v <= 15; ++v)
    {
        std::vector<std::uint8_t> blob = writeVersion(source, v);
        std::vector<std::uint8_t> shorter(blob.begin(), blob.end() - 1);
        std::vector<std::uint8_t> longer = blob;
        longer.push_back(0);
        EXPECT_FALSE(decodeSequencerBytes(shorter)) << "version " << v;
        EXPECT_FALSE(decodeSequencerBytes(longer)) << "version " << v;
    }
    // The blob has the right length for version 15, so the first byte alone must cause the
    // refusal. 0x8f is 15 with the top bit set, which catches a decoder that masks the byte.
    std::vector<std::uint8_t> blob = encodeSequencerBytes(source);
    for (int first : { 0, 16, 17, 0x7f, 0x8f, 0xff })
    {
        blob[0] = static_cast<std::uint8_t>(first);
        EXPECT_FALSE(decodeSequencerBytes(blob)) << "first byte " << first;
    }
    EXPECT_FALSE(decodeSequencerBytes({}));
}

TEST(SequencerBlob, WriterLaysDownVersion15ExactlyAsTheTable)
{
    SequencerBank bank = randomBank(3);
    // The two bytes differ, so a swapped byte order shows at offsets 20 and 21.
    bank.chainMutes[0] = 0x0102;
    bank.patterns[0].steps[0][0].timingOffset = -45;
    bank.patterns[0].steps[0][1].timingOffset = 45;
    const std::vector<std::uint8_t> blob = encodeSequencerBytes(bank);
    ASSERT_EQ(blob.size(), sequencerBlobSize);
    EXPECT_EQ(blob, writeVersion(bank, 15));
    EXPECT_EQ(blob[0], 15);
    EXPECT_EQ(blob[2], bank.chainLength);
    EXPECT_EQ(blob[20], 0x02);
    EXPECT_EQ(blob[21], 0x01);
    // Past the 39 header bytes and 16 * 7 track bytes, the offset is byte 7 of a step: -45 is
    // stored as 0. The next step starts 10 bytes later and stores 45 as 90.
    EXPECT_EQ(blob[39 + 112 + 7], 0);
    EXPECT_EQ(blob[39 + 112 + 10 + 7], 90);
}

TEST(SequencerBlob, RoundTripKeepsTheBankButFillMaskAndFlagBytes)
{
    SequencerBank bank = randomBank(5);
    bank.fillMask = 0x00ff;
    bank.patterns[2].tracks[3].mute = 7;
    // Notes are not clamped: 200 must come back as it went in, whereas the mute of 7 above comes
    // back as 1.
    bank.patterns[1].steps[4][5].note = 200;
    const auto decoded = decodeSequencerBytes(encodeSequencerBytes(bank));
    ASSERT_TRUE(decoded);
    SequencerBank expected = bank;
    expected.fillMask = 0;
    expected.patterns[2].tracks[3].mute = 1;
    EXPECT_TRUE(*decoded == expected);
    EXPECT_EQ(decoded->patterns[1].steps[4][5].note, 200);
    EXPECT_EQ(encodeSequencerBytes(*decoded), encodeSequencerBytes(expected));

    // A stored byte 0 is an offset of -45.
    std::vector<std::uint8_t> blob = encodeSequencerBytes(SequencerBank {});
    blob[39 + 112 + 7] = 0;
    EXPECT_EQ(decodeSequencerBytes(blob)->patterns[0].steps[0][0].timingOffset, -45);
}

TEST(SequencerBlob, VersionOneKeepsTheNewSequencerBankAroundPatternZero)
{
    SequencerBank source = randomBank(9);
    const auto decoded = decodeSequencerBytes(writeVersion(source, 1));
    ASSERT_TRUE(decoded);
    const SequencerBank fresh = makeDefaultSequencerBank();
    // Pattern 0 is left out because it is the one the blob supplies.
    for (std::size_t p = 1; p < 8; ++p)
        EXPECT_TRUE(decoded->patterns[p] == fresh.patterns[p]);
    for (std::uint8_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(decoded->chainPatterns[i], i);
        EXPECT_EQ(decoded->patternRepeats[i], 1);
    }
    EXPECT_EQ(decoded->patterns[0].tracks[5].cvLink, 1);
    EXPECT_EQ(decoded->patterns[0].steps[3][3].gate, source.patterns[0].steps[3][3].gate);
}

} // namespace kelto::morva
