// Module readings: each record's word layout, its bit-exact round trip (floats with special bit
// patterns travel unchanged; quantised fields round-trip their words), the sequence-counted reader's
// three attempts, and the engine's readers with their defaults.
#include "engine/ModuleReadingPublications.h"
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// Distinct float bit patterns, specials included: the copied fields must travel bit for bit.
float probe(std::size_t i)
{
    static const std::uint32_t patterns[] = {
        0x3FC00000u, 0x80000000u, 0x00000001u, 0x7F800000u, 0xFF800000u, 0x7FC12345u, 0x473B8000u, 0x7F7FFFFFu,
        0xC2F6E979u, 0x0DA24260u, 0xFFC00001u, 0x00800000u, 0x3F800001u, 0xBF7FFFFFu, 0x461C4000u, 0x41200000u,
        0x3E99999Au, 0xC1A00000u, 0x358637BDu, 0x7F800001u, 0x44FA0000u, 0xBF000000u, 0x42C80000u, 0x3A83126Fu,
    };
    // Indexes past the table reuse it with the number of whole passes added to the bits: 24
    // entries, so probe(24) is entry 0 plus 1, or 0x3FC00001. Adding to the integer, not to the
    // float, keeps the wrapped values distinct from the first pass.
    return std::bit_cast<float>(patterns[i % std::size(patterns)] + static_cast<std::uint32_t>(i / std::size(patterns)));
}

std::uint32_t probeBits(std::size_t i)
{
    return std::bit_cast<std::uint32_t>(probe(i));
}

// The first `count` 32-bit halves from word 0 on hold probe(0), probe(1), ... in order.
template <std::size_t N>
void expectProbeHalves(const std::array<std::uint64_t, N>& words, std::size_t count)
{
    // Even indexes read the low half of a word and odd ones the high half: field 3 is words[1]
    // shifted down by 32. With an odd count the last word's high half is not looked at here, so
    // the caller checks what sits there.
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(static_cast<std::uint32_t>(words[i / 2] >> (32 * (i % 2))), probeBits(i)) << "float field " << i;
}

// ---- Copied records: layout and round trip ----

TEST(ModuleReadingRecords, FilterResponsesTravelBitForBitInRecordOrder)
{
    // Both values of the flag are packed, so a valid bit that was stuck at 0 or at 1 would show in
    // one of the passes.
    for (const std::uint8_t valid : { 0, 1 })
    {
        // Six floats fill words 0 to 2, so the small fields start in word 3: the 5 in the low byte
        // and valid at bit 8, which makes 261 when valid is 1.
        const LadderResponseReading ladder { probe(0), probe(1), probe(2), probe(3), probe(4), probe(5), 5, valid };
        const auto l = packLadderResponse(ladder);
        expectProbeHalves(l, 6);
        EXPECT_EQ(l[3], 5u | (std::uint64_t { valid } << 8));
        // The round trip compares packed words, not records: some probes are NaN, so comparing the
        // records field by field would fail even when each bit survived.
        EXPECT_EQ(packLadderResponse(unpackLadderResponse(l)), l);

        const DiodeResponseReading diode { probe(0), probe(1), probe(2), probe(3), probe(4), probe(5), 16, valid };
        const auto d = packDiodeResponse(diode);
        expectProbeHalves(d, 6);
        EXPECT_EQ(d[3], 16u | (std::uint64_t { valid } << 8));
        EXPECT_EQ(packDiodeResponse(unpackDiodeResponse(d)), d);

        const TwinResponseReading twin { probe(0), probe(1), probe(2), probe(3), probe(4), probe(5), probe(6),
                                         probe(7), probe(8), 3, valid };
        const auto t = packTwinResponse(twin);
        expectProbeHalves(t, 9);
        // Nine floats leave half a word over. The ninth takes the low half of word 4, so the 3 and
        // the valid bit move to the high half and need the shift by 32.
        EXPECT_EQ(t[4] >> 32, 3u | (std::uint64_t { valid } << 8));
        EXPECT_EQ(packTwinResponse(unpackTwinResponse(t)), t);

        const FormantResponseReading formant { probe(0), probe(1), probe(2), probe(3), probe(4), probe(5), probe(6),
                                               probe(7), probe(8), probe(9), 2, valid };
        const auto f = packFormantResponse(formant);
        expectProbeHalves(f, 10);
        // Ten floats fill words 0 to 4 exactly, which puts the small fields in the low bits of
        // word 5.
        EXPECT_EQ(f[5], 2u | (std::uint64_t { valid } << 8));
        EXPECT_EQ(packFormantResponse(unpackFormantResponse(f)), f);

        const SpectralResponseReading spectral { probe(0), probe(1), probe(2), probe(3), probe(4), probe(5),
                                                 probe(6), probe(7), probe(8), probe(9), 9, valid };
        const auto s = packSpectralResponse(spectral);
        expectProbeHalves(s, 10);
        EXPECT_EQ(s[5], 9u | (std::uint64_t { valid } << 8));
        EXPECT_EQ(packSpectralResponse(unpackSpectralResponse(s)), s);

        // The inner loop gives the four combinations of the two flags, so exchanging bits 8 and 9
        // would be caught. With both set, word 6 is 4 + 256 + 512 = 772.
        for (const std::uint8_t unpatched : { 0, 1 })
        {
            const ToneResponseReading tone { probe(0), probe(1), probe(2), probe(3), probe(4), probe(5), probe(6),
                                             probe(7), probe(8), probe(9), probe(10), probe(11), 4, unpatched, valid };
            const auto w = packToneResponse(tone);
            expectProbeHalves(w, 12);
            EXPECT_EQ(w[6], 4u | (std::uint64_t { valid } << 8) | (std::uint64_t { unpatched } << 9));
            const ToneResponseReading back = unpackToneResponse(w);
            EXPECT_EQ(back.rightUnpatched, unpatched);
            EXPECT_EQ(back.valid, valid);
            EXPECT_EQ(packToneResponse(back), w);
        }
    }
}

TEST(ModuleReadingRecords, PhaseCanopyFlagsSitAtBits16To19)
{
    struct Row
    {
        bool rightUnpatched, resetHigh, crossfading, valid;
        std::uint64_t flags;
    };
    // The first four rows set one flag each, which ties each flag to its own bit; the last sets
    // all four to show that they combine. The bits do not follow the order of the row's members:
    // valid has bit 16, the lowest.
    const Row rows[] = { { false, false, false, true, 1u << 16 }, { true, false, false, false, 1u << 17 },
                         { false, true, false, false, 1u << 18 }, { false, false, true, false, 1u << 19 },
                         { true, true, true, true, 0xFu << 16 } };
    for (const Row& row : rows)
    {
        // The braces fill the record's leading fourteen floats in order; the fields after them are
        // set by name. The floats take words 0 to 6, so the counts and flags land in word 7: the
        // first row gives 0x10607.
        PhaseCanopyReading r { probe(0), probe(1), probe(2), probe(3),  probe(4),  probe(5),  probe(6),
                               probe(7), probe(8), probe(9), probe(10), probe(11), probe(12), probe(13) };
        r.channels = 7;
        r.stages = 6;
        r.rightUnpatched = row.rightUnpatched;
        r.resetHigh = row.resetHigh;
        r.crossfading = row.crossfading;
        r.valid = row.valid;
        const auto w = packPhaseCanopy(r);
        expectProbeHalves(w, 14);
        EXPECT_EQ(w[7], 7u | (6u << 8) | row.flags);
        EXPECT_EQ(packPhaseCanopy(unpackPhaseCanopy(w)), w);
    }
}

TEST(ModuleReadingRecords, SidebandPrismAndHarmonicCarryPhasesWholeAndTheModuleId)
{
    // Fifteen single floats and then six peaks make 21 halves, an odd number. The spare high half
    // of s[10] must be zero, and the two double phases then start on whole words of their own.
    SidebandReading sideband { probe(0),  probe(1),  probe(2),  probe(3),  probe(4),  probe(5),  probe(6),  probe(7),
                               probe(8),  probe(9),  probe(10), probe(11), probe(12), probe(13), probe(14) };
    for (std::size_t i = 0; i < 6; ++i)
        sideband.peaks[i] = probe(15 + i);
    // The phases are doubles and must not pass through a float on the way: narrowing would round
    // this value to 1.0. The right phase is -0.0, which equals 0.0 as a number, so only the bits
    // show that its sign survived.
    sideband.leftPhase = std::bit_cast<double>(0x3FEFFFFFFFFFFFFFull);
    sideband.rightPhase = -0.0;
    sideband.channels = 16;
    sideband.rightUnpatched = true;
    sideband.limited = true;
    sideband.valid = true;
    const auto s = packSideband(sideband, 0xDEADBEEFu);
    expectProbeHalves(s, 21);
    EXPECT_EQ(s[10] >> 32, 0u) << "word 11's high half is zero";
    EXPECT_EQ(s[11], 0x3FEFFFFFFFFFFFFFull);
    EXPECT_EQ(s[12], 0x8000000000000000ull);
    EXPECT_EQ(s[13], 16u | (1u << 8) | (1u << 10) | (1u << 11) | (0xDEADBEEFull << 32));
    // The module id is an argument of the pack function and not taken from the record, so the
    // round trip has to hand in the same id again to get the same last word.
    EXPECT_EQ(packSideband(unpackSideband(s), 0xDEADBEEFu), s);

    PrismReading prism { probe(0), probe(1), probe(2), probe(3), probe(4),  probe(5),
                         probe(6), probe(7), probe(8), probe(9), probe(10), probe(11) };
    prism.phase = 0.125;
    // The smallest denormal double has the bit pattern 1, which is what p[7] expects. Converting
    // it to float, or flushing denormals to zero, would turn the word into 0.
    prism.subPhase = std::numeric_limits<double>::denorm_min();
    prism.harmonicLevel = 3.5;
    prism.voiceCount = 12;
    prism.syncHigh = true;
    prism.valid = true;
    const auto p = packPrism(prism, 77);
    expectProbeHalves(p, 12);
    EXPECT_EQ(p[6], std::bit_cast<std::uint64_t>(0.125));
    EXPECT_EQ(p[7], 1u);
    EXPECT_EQ(p[9], 12u | (1u << 8) | (1u << 9) | (77ull << 32));
    EXPECT_EQ(packPrism(unpackPrism(p), 77), p);

    // Eight single floats and sixteen partials make 24 halves, words 0 to 11, so the counts, flags
    // and id share word 12.
    HarmonicReading harmonic { probe(0), probe(1), probe(2), probe(3), probe(4), probe(5), probe(6), probe(7) };
    for (std::size_t i = 0; i < 16; ++i)
        harmonic.partials[i] = probe(8 + i);
    harmonic.voiceCount = 3;
    harmonic.partialCount = 16;
    harmonic.activePartialCount = 9;
    harmonic.crossfading = true;
    harmonic.syncHigh = false;
    harmonic.valid = true;
    const auto h = packHarmonic(harmonic, 5);
    expectProbeHalves(h, 24);
    // The three counts take a byte each from bit 0 up, and the id fills the high half. syncHigh is
    // the one flag left false, so bits 24 and 26 come from crossfading and valid, and bit 25 stays
    // clear.
    EXPECT_EQ(h[12], 3u | (16u << 8) | (9u << 16) | (1u << 24) | (1u << 26) | (5ull << 32));
    EXPECT_EQ(packHarmonic(unpackHarmonic(h), 5), h);
}

TEST(ModuleReadingRecords, MemoryTerracePacksCellsSettingsAndFlagsAtTheirBits)
{
    MemoryTerraceReading r;
    // The probes are numbered in word order: the eight cell values first, then the eight
    // parameters, then the two single floats, 18 halves in words 0 to 8. The channel counts are 1,
    // 3, 5 up to 15, all different, so that a cell in the wrong place shows.
    for (std::size_t k = 0; k < 8; ++k)
    {
        r.cellValues[k] = probe(k);
        r.parameters[k] = probe(8 + k);
        r.cellChannels[k] = static_cast<std::uint8_t>(k * 2 + 1);
    }
    r.headPosition = probe(16);
    r.readValue = probe(17);
    r.writeCell = 5;
    r.readChannels = 16;
    r.writeLength = 8;
    r.writtenMask = 0xA5;
    r.writeMode = 1;
    r.freeze = 0;
    r.clear = 1;
    r.clipped = 1;
    r.valid = 1;
    const auto w = packMemoryTerrace(r, 4242);
    expectProbeHalves(w, 18);
    std::uint64_t channels = 0;
    // Each cell has five bits, enough for a count of 16: cell 0 gives 1, cell 1 gives 3 << 5 = 96,
    // and cell 7 starts at bit 35.
    for (std::size_t k = 0; k < 8; ++k)
        channels |= static_cast<std::uint64_t>(k * 2 + 1) << (5 * k);
    EXPECT_EQ(w[9], channels);
    // The write cell 5 fits the three bits below the read channel count, while the length needs
    // four bits to hold 8 itself. freeze is the only flag at 0, and bit 13 is the gap among the
    // flags at 12 to 15.
    EXPECT_EQ(w[10], 5u | (16u << 3) | (8u << 8) | (1u << 12) | (1u << 14) | (1u << 15) | (0xA5u << 16) | (1u << 24)
                         | (4242ull << 32));
    EXPECT_EQ(packMemoryTerrace(unpackMemoryTerrace(w), 4242), w);
}

TEST(ModuleReadingRecords, CarouselFieldsSitAtTheirBitsAndLeave13To20Clear)
{
    CarouselReading r;
    r.firstStep = 7;
    r.length = 8;
    r.currentStep = 6;
    r.windowPosition = 5;
    r.order = 4;
    r.resetPending = true;
    r.pendulumBackward = true;
    r.stepped = true;
    r.lastStepGated = true;
    r.valid = true;
    r.tempo = probe(0);
    r.runningTempo = probe(1);
    r.gateWidth = probe(2);
    r.stepWidth = probe(3);
    r.gateLength = probe(4);
    r.gateRemaining = probe(5);
    const auto w = packCarousel(r, 31);
    // Here the id shares the first word with the settings, where the records above keep it in
    // their last. The length has four bits, from 3 to 6, because 8 does not fit in three.
    EXPECT_EQ(w[0], 7u | (8u << 3) | (6u << 7) | (5u << 10) | (4u << 21) | (1u << 24) | (1u << 26) | (1u << 28)
                        | (1u << 30) | (1u << 31) | (31ull << 32));
    EXPECT_EQ(w[0] & 0x1FE000u, 0u);
    // The floats begin at word 1, but expectProbeHalves counts from word 0, so they are copied to
    // an array of their own first.
    std::array<std::uint64_t, 3> floats { w[1], w[2], w[3] };
    expectProbeHalves(floats, 6);
    EXPECT_EQ(packCarousel(unpackCarousel(w), 31), w);
}

TEST(ModuleReadingRecords, OutputReadingWordRoundTripsEveryFloatPattern)
{
    // Thirty rounds go past the 24 table entries into the wrapped patterns, and i % 17 takes the
    // channel count through 0 to 16.
    for (std::size_t i = 0; i < 30; ++i)
    {
        const auto channels = static_cast<std::uint32_t>(i % 17);
        const std::uint64_t w = packOutputReading(probe(i), channels);
        EXPECT_EQ(static_cast<std::uint32_t>(w), probeBits(i));
        EXPECT_EQ(w >> 32, channels);
        const OutputReading r = unpackOutputReading(w);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r.value), probeBits(i));
        EXPECT_EQ(packOutputReading(r.value, r.channels), w);
    }
}

// ---- Quantised words ----

TEST(ModuleReadingWords, EnvelopeWordLimitsAndQuantisesTheValue)
{
    struct Row
    {
        float level, value, levelBack;
        std::int16_t q;
    };
    // The level is limited to 0..10 and the value to -20..20, which maps to -32767..32767. So 1.0
    // becomes 1638.35 and is stored as 1638, and -0.0003 is about -0.49 of a step and becomes 0.
    // NaN and infinity both give 0: an infinite input does not land on the limit.
    const Row rows[] = {
        { 5.5f, 20.0f, 5.5f, 32767 }, { 12.0f, -25.0f, 10.0f, -32767 },     { NAN, NAN, 0.0f, 0 },
        { -1.0f, 1.0f, 0.0f, 1638 },  { INFINITY, -INFINITY, 0.0f, 0 },      { 0.25f, -0.0003f, 0.25f, 0 },
    };
    for (const Row& row : rows)
    {
        const std::uint64_t w = packEnvelopeWord(row.level, row.value, 3, 4);
        // The value is a signed 16-bit number at bits 32 to 47. The cast to uint16_t drops the
        // fields above it, and the cast to int16_t brings the sign back.
        EXPECT_EQ(static_cast<std::int16_t>(static_cast<std::uint16_t>(w >> 32)), row.q) << row.value;
        const EnvelopeReading r = unpackEnvelopeWord(w);
        EXPECT_EQ(r.level, row.levelBack);
        EXPECT_NEAR(r.value, static_cast<float>(row.q) * 0.00061037019f, 1e-7f);
        EXPECT_EQ(r.channels, 3);
        EXPECT_EQ(r.stage, 4);
        // Quantising loses precision once only: 1638 reads back as about 0.9998, and packing that
        // gives 1638 again.
        EXPECT_EQ(packEnvelopeWord(r.level, r.value, r.channels, r.stage), w) << "the word round-trips";
    }
    EXPECT_NEAR(unpackEnvelopeWord(packEnvelopeWord(0.0f, 20.0f, 1, 0)).value, 20.0f, 1e-5f);
}

TEST(ModuleReadingWords, TerrainContourWordRoundTripsAndAlwaysCarriesValid)
{
    // Every row has valid set to false, yet the word must carry it as set. The last row goes
    // outside the ranges and includes a NaN: its fields must be limited before they are shifted,
    // or they would spill into their neighbours.
    const TerrainContourReading rows[] = {
        { 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, false }, { 1.0f, 1.0f, 1.0f, 1.0f, 10.0f, false },
        { 0.5f, 0.12f, 0.3f, 0.75f, 4.2f, false }, { NAN, 2.0f, -5.0f, -1.0f, 25.0f, false },
    };
    for (const TerrainContourReading& row : rows)
    {
        const std::uint64_t w = packTerrainContourWord(row);
        EXPECT_EQ(w >> 62, 2u) << "bit 63 set, bit 62 clear";
        const TerrainContourReading r = unpackTerrainContourWord(w);
        EXPECT_TRUE(r.valid);
        TerrainContourReading again = r;
        again.output *= 10.0f; // the record reads the output divided by 10
        EXPECT_EQ(packTerrainContourWord(again), w);
    }
    // With each field at its top, the word shows the widths: 12, 16, 12, 11 and 11 bits, 62 in
    // all. That leaves bit 62 unused and bit 63 for valid.
    const std::uint64_t full = packTerrainContourWord({ 1.0f, 1.0f, 1.0f, 1.0f, 10.0f, true });
    EXPECT_EQ(full, 0xFFFull | (0xFFFFull << 12) | (0xFFFull << 28) | (0x7FFull << 40) | (0x7FFull << 51) | (1ull << 63));
}

TEST(ModuleReadingWords, CascadeWordSpansItsLogarithmicRanges)
{
    struct Row
    {
        float cutoff, q, drive, rate;
        std::uint64_t q16, q14, q8, rate2;
        float cutoffBack, rateBack;
    };
    // The rate is stored doubled to keep half hertz: 44100.5 becomes 88201. Its upper limit,
    // 384000, doubles to 768000 and still fits 20 bits. Values outside a range take its nearest
    // end, and NaN in the first three fields takes the low end, so a NaN cutoff reads back as 10.
    const Row rows[] = {
        { 161280.0f, 50.0f, 9.0f, 48000.0f, 65535, 16383, 255, 96000, 161280.0f, 48000.0f },
        { 500000.0f, 80.0f, 20.0f, 500000.0f, 65535, 16383, 255, 768000, 161280.0f, 384000.0f },
        { 5.0f, 0.1f, 0.0f, 1000.0f, 0, 0, 0, 16000, 10.0f, 8000.0f },
        { NAN, NAN, NAN, 44100.5f, 0, 0, 0, 88201, 10.0f, 44100.5f },
    };
    for (const Row& row : rows)
    {
        const std::uint64_t w = packCascadeWord(row.cutoff, row.q, row.drive, row.rate, 0, 1);
        EXPECT_EQ(w & 0xFFFFu, row.q16);
        EXPECT_EQ((w >> 16) & 0x3FFFu, row.q14);
        EXPECT_EQ((w >> 30) & 0xFFu, row.q8);
        EXPECT_EQ((w >> 38) & 0xFFFFFu, row.rate2);
        EXPECT_EQ((w >> 58) & 0x1Fu, 1u) << "channel count 0 packs as 1";
        const CascadeResponseReading r = unpackCascadeWord(w);
        // The tolerance grows with the cutoff because the steps are logarithmic: equal steps are
        // equal ratios, not equal numbers of hertz.
        EXPECT_NEAR(r.cutoff, row.cutoffBack, row.cutoffBack * 1e-6f);
        EXPECT_EQ(r.sampleRate, row.rateBack);
        EXPECT_EQ(r.valid, 1);
        EXPECT_EQ(packCascadeWord(r.cutoff, r.q, r.drive, r.sampleRate, r.channels, r.valid), w) << "round trip";
    }
    EXPECT_EQ(packCascadeWord(1000.0f, 1.0f, 1.0f, 48000.0f, 2, 0), 0u) << "an invalid response publishes 0";
    // A zero word has to be recognised as a whole. Decoded field by field, its cutoff bits would
    // read as 10, the low end of the range, and look like a real response.
    EXPECT_EQ(unpackCascadeWord(0).cutoff, 0.0f);
    EXPECT_EQ(unpackCascadeWord(packCascadeWord(1000.0f, 1.0f, 1.0f, 48000.0f, 40, 1)).channels, 16);
}

// ---- The sequence-counted protocol ----

TEST(RealtimeSnapshotProtocol, ReadGivesUpAfterThreeAttemptsDuringAPublish)
{
    RealtimeSnapshot<3> record;
    // The array starts with nonzero values so the check can tell a read that copied zeros from one
    // that copied nothing. A record that was never published reads successfully, as zeros.
    std::array<std::uint64_t, 3> out { 9, 9, 9 };
    ASSERT_TRUE(record.read(out));
    EXPECT_EQ(out, (std::array<std::uint64_t, 3> {}));

    record.publish({ 1, 2, 3 });
    // A publish raises the sequence once at its start and once at its end, so an even number means
    // the words are at rest and an odd one means a writer is among them.
    EXPECT_EQ(record.sequence.load(), 2u);
    record.beginPublish(); // a writer in the middle of its stores
    record.words[0].store(4);
    // Word 0 is already new while words 1 and 2 are old. Nothing on this thread can finish the
    // publish during the read, so each attempt meets the same odd sequence, and the caller's array
    // must keep its 7s instead of a mixed record.
    out = { 7, 7, 7 };
    EXPECT_FALSE(record.read(out));
    EXPECT_EQ(out, (std::array<std::uint64_t, 3> { 7, 7, 7 })) << "an odd sequence copies nothing";
    record.words[1].store(5);
    record.words[2].store(6);
    record.endPublish();
    ASSERT_TRUE(record.read(out));
    EXPECT_EQ(out, (std::array<std::uint64_t, 3> { 4, 5, 6 }));
}

TEST(RealtimeSnapshotProtocol, PublicationsCheckTheModuleIdAndFailEmpty)
{
    PrismPublication prism;
    PrismReading r;
    r.valid = true;
    r.frequency = 440.0f;
    prism.publish(packPrism(r, 12));
    ASSERT_TRUE(prism.read(12).has_value());
    EXPECT_EQ(prism.read(12)->frequency, 440.0f);
    // Two outcomes must stay apart: a settled record with another id gives a default reading,
    // while a publish in progress gives an empty optional.
    EXPECT_FALSE(prism.read(13)->valid) << "another module's record reads as the default";

    CarouselPublication carousel;
    EXPECT_EQ(carousel.read(1)->length, 8) << "a zero record carries id 0 and never matches";
    CarouselReading c;
    c.valid = true;
    c.length = 3;
    carousel.publish(packCarousel(c, 31));
    EXPECT_EQ(carousel.read(31)->length, 3) << "the carousel's id sits in its first word";
    EXPECT_EQ(carousel.read(30)->length, 8);
    // With no endPublish after it, the sequence stays odd, so even the matching id 31 gets no
    // reading.
    carousel.beginPublish();
    EXPECT_FALSE(carousel.read(31).has_value());

    MemoryTerracePublication memory;
    MemoryTerraceReading m;
    m.valid = 1;
    // This publication takes the id and the record and packs them itself, where the prism and
    // carousel ones are handed words that are already packed.
    memory.publish(6, m);
    EXPECT_EQ(memory.read(6)->valid, 1);
    FormantResponsePublication formant;
    formant.beginPublish();
    EXPECT_FALSE(formant.read().has_value());
}

// ---- Engine readers ----

class ReadingReaders : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    // Members are initialised in the order they are declared, so this reference has to stay below
    // the rack it is taken from.
    RackEngine& engine = rack.engine();
};

TEST_F(ReadingReaders, UnknownIdsAndIndexesAnswerTheirDefaults)
{
    rack.add(1, ModuleType::adsr);
    rack.render(64);
    // Index 4 is one past the four envelopes, 0 to 3, that a contour bank publishes. Zero channels
    // marks the default, since a running envelope reports at least 1 even without a gate.
    EXPECT_EQ(engine.envelopeReading(1, 4).channels, 0);
    EXPECT_EQ(engine.envelopeReading(0, 0).channels, 0);
    EXPECT_EQ(engine.envelopeReading(1, 1).channels, 0) << "CONTOUR publishes envelope 0 only";
    EXPECT_FALSE(engine.terrainContourReading(1, 2).valid);
    EXPECT_EQ(engine.cascadeResponseReading(99).valid, 0);
    EXPECT_EQ(engine.carouselReading(99).length, 8);
    EXPECT_EQ(engine.carouselSnapshot(0)->length, 8);
    // These readers return an optional. For an unknown module it must hold a reading with valid at
    // 0: an empty one would tell the caller that a publish was under way.
    for (const auto& reading : { engine.ladderResponseReading(99), engine.ladderResponseReading(0) })
    {
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->valid, 0);
    }
    EXPECT_FALSE(engine.prismReading(99)->valid);
    EXPECT_FALSE(engine.harmonicReading(0)->valid);
    EXPECT_FALSE(engine.sidebandReading(99)->valid);
    EXPECT_EQ(engine.memoryTerraceReading(99)->valid, 0);
    EXPECT_FALSE(engine.phaseCanopyReading(99)->valid);
}

TEST_F(ReadingReaders, BlockEndPublishesTheRunningTypesReadings)
{
    rack.add(1, ModuleType::adsr);
    rack.add(2, ModuleType::vcf);
    rack.add(3, ModuleType::voltageCarousel);
    rack.add(4, ModuleType::contourBank);
    rack.render(64);
    const EnvelopeReading contour = engine.envelopeReading(1, 0);
    EXPECT_EQ(contour.channels, 1);
    EXPECT_EQ(contour.stage, 0) << "idle without a gate";
    const CascadeResponseReading cascade = engine.cascadeResponseReading(2);
    EXPECT_EQ(cascade.valid, 1);
    EXPECT_EQ(cascade.sampleRate, 48000.0f);
    EXPECT_GE(cascade.cutoff, 10.0f);
    const CarouselReading& kept = engine.slot(engine.findModuleSlot(3)).state<VoltageCarouselState>().reading;
    // Comparing the packed words covers all the packed fields in one check, bit for bit. The same
    // id goes into both sides, so only the record can differ.
    EXPECT_EQ(packCarousel(engine.carouselReading(3), 3), packCarousel(kept, 3)) << "the slot's record, as published";
    for (std::size_t e = 0; e < 4; ++e)
        EXPECT_EQ(engine.envelopeReading(4, e).channels, 1) << e;

    // Removal republishes the records as zero.
    rack.remove(3);
    // No block is rendered between the removal and this read, so the removal itself has to clear
    // the published record and not leave it to the next block end.
    ASSERT_TRUE(engine.carouselSnapshot(3).has_value());
    EXPECT_EQ(packCarousel(*engine.carouselSnapshot(3), 0), packCarousel(CarouselReading {}, 0));
    rack.remove(2);
    EXPECT_EQ(engine.cascadeResponseReading(2).valid, 0);
}

TEST_F(ReadingReaders, ASlotsNewOccupantNeverSeesTheOldRecord)
{
    rack.add(5, ModuleType::prismTable);
    const std::uint32_t slot = engine.findModuleSlot(5);
    // The flag is set by hand, so the test does not rely on the module's own processing to mark
    // its record valid.
    engine.slot(slot).reading<PrismReading>().valid = true;
    rack.render(64);
    rack.remove(5);
    rack.add(6, ModuleType::lfo);
    // If the new module landed in another slot, the check below would pass without testing
    // anything, so the reuse of the slot is asserted first.
    ASSERT_EQ(engine.findModuleSlot(6), slot);
    const auto reading = engine.prismReading(6);
    ASSERT_TRUE(reading.has_value());
    EXPECT_FALSE(reading->valid);
}

TEST_F(ReadingReaders, ACarouselWaitingForItsNextClockReadsResetPending)
{
    rack.add(3, ModuleType::voltageCarousel);
    rack.setParameter(3, 7, 0.0f);  // stopped: no clock arrives
    rack.setParameter(3, 24, 1.0f); // reset on the next clock
    rack.render(64);
    EXPECT_FALSE(engine.moduleResetPending(3));
    // Writing the slot's state directly stands for a reset that arrives between blocks. The reader
    // answers from the published record, so it stays false until the next render publishes the
    // change.
    engine.slot(engine.findModuleSlot(3)).state<VoltageCarouselState>().resetPending = 1;
    EXPECT_FALSE(engine.moduleResetPending(3)) << "published at block end";
    rack.render(64);
    EXPECT_TRUE(engine.moduleResetPending(3));
    EXPECT_FALSE(engine.moduleResetPending(0));
}

TEST_F(ReadingReaders, ZeroSampleBlockPublishesNothing)
{
    rack.add(2, ModuleType::vcf);
    // The filter's response is valid after a normal block, as the test of the running types shows,
    // so valid at 0 here means that the empty block skipped publishing. The output buffers may be
    // null because there are no samples to write.
    engine.process(nullptr, nullptr, 0, {}, nullptr, {}, nullptr, nullptr);
    EXPECT_EQ(engine.cascadeResponseReading(2).valid, 0);
    EXPECT_EQ(engine.outputReading(2, 0).channels, 0);
}

} // namespace
} // namespace kelto::morva
