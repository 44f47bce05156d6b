/*
 * Turns a sequencer bank into one flat run of bytes and back. Writer and reader walk the bank in
 * the same fixed order with no tags between fields, so the version in the first byte alone decides
 * which fields are present, and the total size is checked against it before decoding starts.
 * Versions 1 and 2 carry a single pattern, which is laid over a default bank; later ones carry
 * bank settings and then all patterns. A new field needs a new version, its size, a write and a
 * version test at the same place in the order.
 */
#include "plugin/patch/SequencerBlob.h"

namespace kelto::morva
{

namespace
{
// Totals of versions 3..13, indexed by version minus 3.
constexpr std::uint64_t sequenceBlobSizes[11] = { 14978, 14988, 14990, 19086, 19087, 19095,
                                                  19703, 19719, 19751, 19783, 19911 };

class BlobWriter
{
public:
    explicit BlobWriter(std::vector<std::uint8_t>& out) : bytes(out) {}
    void byte(std::uint8_t v) { bytes.push_back(v); }
    // Low byte first on any host: 0x0102 is stored as 02 01.
    void word(std::uint16_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xffu));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }

private:
    std::vector<std::uint8_t>& bytes;
};

// Reads inside a blob whose size was checked against its version first.
class BlobReader
{
public:
    explicit BlobReader(std::span<const std::uint8_t> blob) : bytes(blob) {}
    // Past the end it yields 0 and stays put, so a read cannot leave the blob.
    std::uint8_t raw() noexcept { return position < bytes.size() ? bytes[position++] : 0; }
    std::uint8_t flag() noexcept { return raw() != 0 ? 1 : 0; }
    // Undoes the bias of 45 that encodePattern adds, modulo 256: stored 0 is -45, 45 is 0 and 90
    // is 45. A byte above 172 wraps round to a negative offset.
    std::int8_t offset() noexcept { return static_cast<std::int8_t>(static_cast<std::uint8_t>(raw() - 45)); }
    std::uint16_t word() noexcept
    {
        // Read in a statement of its own because the operands of | have no fixed order of
        // evaluation, and the low byte must come first.
        const std::uint16_t low = raw();
        return static_cast<std::uint16_t>(low | (raw() << 8));
    }

private:
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

void encodePattern(BlobWriter& out, const SequencerPattern& pattern)
{
    for (const SequencerTrackSettings& t : pattern.tracks)
    {
        out.byte(t.length);
        out.byte(t.division);
        out.byte(t.direction);
        out.byte(t.mute);
        out.byte(t.solo);
        out.byte(t.start);
        out.byte(t.cvLink);
    }
    for (const auto& track : pattern.steps)
        for (const SequencerStep& s : track)
        {
            out.byte(s.gate);
            out.byte(s.note);
            out.byte(s.gateLength);
            out.byte(s.velocity);
            out.byte(s.probability);
            out.byte(s.ratchet);
            out.byte(s.slide);
            // The bias is added in unsigned arithmetic, so -45 becomes 211 + 45 = 256, stored as
            // 0.
            out.byte(static_cast<std::uint8_t>(static_cast<std::uint8_t>(s.timingOffset) + 45));
            out.byte(s.condition);
            out.byte(s.skip);
        }
    for (const auto& lane : pattern.laneValues)
        for (std::uint8_t v : lane)
            out.byte(v);
    for (std::uint8_t v : pattern.laneSlew)
        out.byte(v);
    for (std::uint8_t v : pattern.laneLength)
        out.byte(v);
    for (std::uint8_t v : pattern.laneDivision)
        out.byte(v);
    for (std::uint8_t v : pattern.laneCurve)
        out.byte(v);
    for (std::uint8_t v : pattern.laneDirection)
        out.byte(v);
}

// Reads one pattern of format 1, 2, 6, 9, 11, 12, 13, 14 or 15; fields the format lacks keep their
// value, except start, solo, cvLink and skip, which take their new-pattern values.
void decodePattern(BlobReader& in, SequencerPattern& pattern, int format) noexcept
{
    for (SequencerTrackSettings& t : pattern.tracks)
    {
        t.length = in.raw();
        t.division = in.raw();
        t.direction = in.raw();
        t.mute = in.flag();
        // The reader is called only when the format has the field. Reading a byte here for an
        // older blob would shift every field after it.
        t.solo = format >= 2 ? in.flag() : 0;
        t.start = format >= 13 ? in.raw() : 0;
        t.cvLink = format >= 14 ? in.flag() : 1;
    }
    for (auto& track : pattern.steps)
        for (SequencerStep& s : track)
        {
            s.gate = in.flag();
            s.note = in.raw();
            s.gateLength = in.raw();
            s.velocity = in.raw();
            s.probability = in.raw();
            s.ratchet = in.raw();
            s.slide = in.flag();
            if (format >= 6)
            {
                s.timingOffset = in.offset();
                s.condition = in.raw();
            }
            s.skip = format >= 15 ? in.flag() : 0;
        }
    // Older formats end with the steps, so the lanes keep what the caller's pattern held.
    if (format < 9)
        return;
    for (auto& lane : pattern.laneValues)
        for (std::uint8_t& v : lane)
            v = in.raw();
    for (std::uint8_t& v : pattern.laneSlew)
        v = in.flag();
    for (std::uint8_t& v : pattern.laneLength)
        v = in.raw();
    for (std::uint8_t& v : pattern.laneDivision)
        v = in.raw();
    if (format >= 11)
        for (std::uint8_t& v : pattern.laneCurve)
            v = in.raw();
    if (format >= 12)
        for (std::uint8_t& v : pattern.laneDirection)
            v = in.raw();
}

// Versions that changed only the bank settings share a pattern layout: 7 and 8 read as 6, and 10
// reads as 9. From 11 on, each version has its own layout. Used for version 3 and later; 1 and 2
// go to decodePattern directly.
int patternFormatOfVersion(int version) noexcept
{
    if (version <= 5)
        return 2;
    if (version <= 8)
        return 6;
    if (version <= 10)
        return 9;
    return version;
}
} // namespace

std::size_t sequencerBlobSizeOfVersion(int version) noexcept
{
    if (version == 1)
        return 1857;
    if (version == 2)
        return 1873;
    // Version 4 takes index 1, 14988: the 14978 of version 3 plus chain length, chain flag and
    // eight chain entries.
    if (version >= 3 && version <= 13)
        return static_cast<std::size_t>(sequenceBlobSizes[version - 3]);
    if (version == 14)
        return 20039;
    if (version == 15)
        return sequencerBlobSize;
    return 0;
}

std::vector<std::uint8_t> encodeSequencerBytes(const SequencerBank& bank)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(sequencerBlobSize);
    BlobWriter out(bytes);
    out.byte(sequencerBlobVersion);
    out.byte(bank.selectedPattern);
    out.byte(bank.chainLength);
    out.byte(bank.chainEnabled);
    for (std::uint8_t v : bank.chainPatterns)
        out.byte(v);
    for (std::uint8_t v : bank.patternRepeats)
        out.byte(v);
    for (std::uint16_t v : bank.chainMutes)
        out.word(v);
    out.byte(bank.recordEnabled);
    out.byte(bank.recordTrack);
    out.byte(bank.recordReplace);
    for (const SequencerPattern& pattern : bank.patterns)
        encodePattern(out, pattern);
    return bytes;
}

std::optional<SequencerBank> decodeSequencerBytes(std::span<const std::uint8_t> blob)
{
    if (blob.empty())
        return std::nullopt;
    // Read as signed, a first byte of 128 or more turns negative, gets size 0 and is refused.
    const int version = static_cast<std::int8_t>(blob[0]);
    const std::size_t size = sequencerBlobSizeOfVersion(version);
    if (size == 0 || blob.size() != size)
        return std::nullopt;

    BlobReader in(blob);
    in.raw(); // version
    // Here the version number is also the pattern format. Only the first pattern comes from the
    // blob; everything else stays as in the default bank.
    if (version <= 2)
    {
        SequencerBank bank = makeDefaultSequencerBank();
        decodePattern(in, bank.patterns[0], version);
        return bank;
    }

    SequencerBank bank;
    bank.selectedPattern = in.raw();
    if (version >= 4)
    {
        bank.chainLength = in.raw();
        bank.chainEnabled = in.flag();
        for (std::uint8_t& v : bank.chainPatterns)
            v = in.raw();
    }
    else
    {
        // Without a stored chain each entry gets its own index, so the chain runs through the
        // patterns in order.
        for (std::uint8_t i = 0; i < 8; ++i)
            bank.chainPatterns[i] = i;
    }
    if (version >= 8)
    {
        for (std::uint8_t& v : bank.patternRepeats)
            v = in.raw();
    }
    else
    {
        bank.patternRepeats.fill(1);
    }
    // The version tests follow the order in which encodeSequencerBytes writes the fields, not the
    // order in which versions added them.
    if (version >= 10)
        for (std::uint16_t& v : bank.chainMutes)
            v = in.word();
    if (version >= 5)
    {
        bank.recordEnabled = in.flag();
        bank.recordTrack = in.raw();
    }
    if (version >= 7)
        bank.recordReplace = in.flag();

    const int format = patternFormatOfVersion(version);
    for (SequencerPattern& pattern : bank.patterns)
        decodePattern(in, pattern, format);
    return bank;
}

} // namespace kelto::morva
