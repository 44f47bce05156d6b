/*
 * Walks the bytes of a WAV, AIFF, FLAC or Ogg Vorbis file and answers with a failure or none,
 * without decoding any audio. checkSampleHeader wraps the bytes in a Bytes view and picks one
 * walker for the container. The walker moves a 64-bit offset from one chunk, block or page to the
 * next and hands the format header to a helper that compares it with the limits. The integer
 * readers of Bytes check no range, so a walker has to prove a range with has, tag or a length
 * comparison before it reads. In WAV and AIFF, facts spread over several chunks are gathered in
 * locals and judged after the walk.
 */
#include "plugin/SampleHeaderCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace kelto::morva
{

namespace
{
using Failure = SampleDecodeFailure;

constexpr std::uint32_t stepsBetweenStopPolls = 1u << 16;

struct Bytes
{
    const std::uint8_t* p;
    std::size_t n;
    const std::function<bool()>& stop;
    // Mutable because the walkers take the view by const reference, yet the count has to carry on
    // from one stopped() call to the next.
    mutable std::uint32_t steps = 0;

    // Called once per chunk, block or page walked; asks `stop` every so many of them.
    bool stopped() const
    {
        // The count is tested first, so `stop` runs on one call in 65536; a file with fewer
        // chunks, blocks or pages than that never asks it. An empty function counts as no stop.
        return ++steps % stepsBetweenStopPolls == 0 && stop && stop();
    }

    // Written as a subtraction because at + count could wrap for a huge count taken from the file.
    // The first test keeps n - at from going below zero.
    bool has(std::uint64_t at, std::uint64_t count) const noexcept { return at <= n && count <= n - at; }
    bool tag(std::uint64_t at, const char* text) const noexcept { return has(at, 4) && std::memcmp(p + at, text, 4) == 0; }
    // Precondition for this and the other integer readers: the caller has already shown that the
    // bytes lie inside the file.
    std::uint16_t le16(std::size_t at) const noexcept { return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8); }
    std::uint32_t le32(std::size_t at) const noexcept { return le16(at) | static_cast<std::uint32_t>(le16(at + 2)) << 16; }
    std::uint64_t le64(std::size_t at) const noexcept { return le32(at) | static_cast<std::uint64_t>(le32(at + 4)) << 32; }
    std::uint16_t be16(std::size_t at) const noexcept { return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]); }
    std::uint32_t be32(std::size_t at) const noexcept { return static_cast<std::uint32_t>(be16(at)) << 16 | be16(at + 2); }
};

bool anyTag(const Bytes& b, std::size_t at, std::initializer_list<const char*> tags) noexcept
{
    return std::any_of(tags.begin(), tags.end(), [&](const char* t) { return b.tag(at, t); });
}

Failure channelsAndRate(std::uint64_t channels, double rate, const SampleDecodeLimits& limits) noexcept
{
    if (channels < 1 || channels > 2)
        return Failure::channels;
    if (!std::isfinite(rate) || rate < limits.minSampleRate || rate > limits.maxSampleRate)
        return Failure::sampleRate;
    return Failure::none;
}

// The sample sizes JUCE's PCM readers really convert (others play as silence or noise).
bool bitsRead(bool isFloat, unsigned bits) noexcept
{
    return isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

Failure frameCount(std::uint64_t frames, const SampleDecodeLimits& limits) noexcept
{
    if (frames == 0)
        return Failure::noFrames;
    // A file with exactly maxFrames frames still passes.
    return frames <= static_cast<std::uint64_t>(limits.maxFrames) ? Failure::none : Failure::frames;
}

// ---- WAV ----

struct WavFormat
{
    bool seen = false;
    std::uint16_t blockAlign = 0;
};

Failure checkWavFormat(const Bytes& b, std::size_t body, std::uint64_t length, WavFormat& format,
                       const SampleDecodeLimits& limits) noexcept
{
    // The caller has checked that length bytes lie in the file, so 16 of them cover the reads up
    // to body + 15. A second format chunk is refused, which keeps blockAlign from changing after
    // the data was measured against it.
    if (format.seen || length < 16)
        return Failure::format;
    format.seen = true;
    const std::uint16_t tag = b.le16(body);
    const std::uint16_t channels = b.le16(body + 2);
    const std::uint32_t rate = b.le32(body + 4);
    const std::uint32_t byteRate = b.le32(body + 8);
    const std::uint16_t blockAlign = b.le16(body + 12);
    const std::uint16_t bits = b.le16(body + 14);
    bool isFloat = tag == 3;
    if (tag == 0xfffe)
    {
        // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID must name PCM or IEEE float.
        static constexpr std::uint8_t guidTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        // The sub-format code sits at bytes 24 to 27 and the fixed GUID tail at 28 to 39, hence
        // the 40 bytes. For a shorter chunk the length test comes first in the condition below, so
        // memcmp is not reached.
        const std::uint32_t sub = length >= 40 ? b.le32(body + 24) : 0;
        if (length < 40 || std::memcmp(b.p + body + 28, guidTail, sizeof guidTail) != 0 || (sub != 1 && sub != 3))
            return Failure::format;
        isFloat = sub == 3;
    }
    else if (tag != 1 && tag != 3)
        return Failure::format;
    if (!bitsRead(isFloat, bits))
        return Failure::format;
    if (const Failure f = channelsAndRate(channels, rate, limits); f != Failure::none)
        return f;
    // For 24-bit stereo at 44100 Hz the block align must be 2 * 24 / 8 = 6 and the byte rate 6 *
    // 44100 = 264600. Once this passes, blockAlign is at least 1, which checkWav relies on when it
    // divides by it.
    if (blockAlign != channels * bits / 8 || byteRate != static_cast<std::uint64_t>(blockAlign) * rate)
        return Failure::format;
    format.blockAlign = blockAlign;
    return Failure::none;
}

// A LIST chunk: its INFO or adtl entries must tile the chunk, each with the length its kind needs.
Failure checkWavList(const Bytes& b, std::size_t body, std::uint64_t length) noexcept
{
    if (length < 4)
        return Failure::format;
    const bool adtl = b.tag(body, "adtl");
    // Other list types pass without a look at their entries.
    if (!adtl && !anyTag(b, body, { "INFO", "info" }))
        return Failure::none;
    const std::uint64_t end = body + length;
    std::uint64_t at = body + 4;
    // This loop does not poll `stop`; checkWav has capped the chunk at maxSampleMetadataChunkBytes
    // before the call, which bounds the number of entries.
    while (at < end)
    {
        if (end - at < 8)
            return Failure::format;
        const std::uint32_t entry = b.le32(static_cast<std::size_t>(at) + 4);
        // The test above leaves at least 8 bytes, so the subtraction cannot wrap. Comparing
        // against what remains also avoids adding an unchecked length to the offset.
        if (entry > end - at - 8)
            return Failure::format;
        if (adtl && ((anyTag(b, static_cast<std::size_t>(at), { "labl", "note" }) && entry < 4)
                     || (b.tag(at, "ltxt") && entry < 20)))
            return Failure::format;
        // Entries are padded to an even length: one of 5 bytes advances 8 + 5 + 1 = 14. If the
        // chunk ends without that last pad byte, the offset passes end by one and the loop still
        // stops cleanly.
        at += 8 + static_cast<std::uint64_t>(entry) + (entry & 1u);
    }
    return Failure::none;
}

// Chunks named here are held to the metadata size cap. Unlisted ones, apart from the format and
// data chunks, need only lie within the file.
bool wavMetadata(const Bytes& b, std::size_t at) noexcept
{
    return anyTag(b, at, { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" });
}

Failure checkWav(const Bytes& b, const SampleDecodeLimits& limits) noexcept
{
    const bool rf64 = b.tag(0, "RF64");
    if ((!rf64 && !b.tag(0, "RIFF")) || !b.tag(8, "WAVE"))
        return Failure::format;
    // Finding WAVE at offset 8 proved that the first 12 bytes exist. The sum is made in 64 bits,
    // as a RIFF size near the 32-bit maximum would otherwise wrap to a tiny end.
    std::uint64_t riffEnd = 8 + static_cast<std::uint64_t>(b.le32(4));
    std::uint64_t rf64DataBytes = 0;
    std::uint64_t at = 12;
    if (rf64)
    {
        // ds64 comes first and carries the 64-bit RIFF and data sizes.
        if (!b.tag(12, "ds64") || !b.has(16, 4))
            return Failure::format;
        const std::uint32_t length = b.le32(16);
        // 28 bytes hold three 64-bit values and a 32-bit count, so the reads at 20 and 28 below
        // stay inside the chunk.
        if (length < 28 || !b.has(20, length))
            return Failure::format;
        const std::uint64_t riffBytes = b.le64(20);
        // Clamped before 8 is added, since a size near the 64-bit maximum would wrap.
        riffEnd = riffBytes > b.n ? b.n : 8 + riffBytes;
        rf64DataBytes = b.le64(28);
        at = 20 + static_cast<std::uint64_t>(length) + (length & 1u);
    }
    // Keeping end within the file makes the 8 header bytes of each chunk readable under the loop
    // condition.
    const std::uint64_t end = std::min<std::uint64_t>(riffEnd, b.n);
    WavFormat format;
    bool data = false;
    bool truncated = false; // the data chunk claims more bytes than the file holds
    std::uint64_t dataBytes = 0;
    while (at + 8 <= end)
    {
        if (b.stopped())
            return Failure::format;
        const auto chunk = static_cast<std::size_t>(at);
        const std::size_t body = chunk + 8;
        std::uint64_t length = b.le32(chunk + 4);
        const bool isData = b.tag(chunk, "data");
        // Skipping here also means that an empty format chunk does not count as seen. An empty
        // data chunk goes on, so that it is recorded and ends as a file with no frames.
        if (length == 0 && !isData)
        {
            at = body; // an empty chunk holds nothing to check
            continue;
        }
        // The 32-bit length field cannot express a large RF64 data chunk, so the ds64 size takes
        // its place. With a ds64 size of 0 the chunk's own length still moves the walk on.
        if (isData && rf64 && rf64DataBytes > 0)
            length = rf64DataBytes;
        if (isData)
        {
            // The format has to come before the data, and a second data chunk is refused.
            if (!format.seen || data)
                return Failure::format;
            data = true;
            // RF64 keeps its data size in ds64, also when that size is 0.
            dataBytes = rf64 ? rf64DataBytes : length;
            // Noted rather than returned, so that a bad frame count is reported ahead of an
            // incomplete file.
            truncated = dataBytes > b.n - body;
        }
        else if (length > b.n - body)
            return Failure::format;
        else if (b.tag(chunk, "fmt "))
        {
            if (const Failure f = checkWavFormat(b, body, length, format, limits); f != Failure::none)
                return f;
        }
        else if (wavMetadata(b, chunk))
        {
            if (length > maxSampleMetadataChunkBytes)
                return Failure::format;
            if (b.tag(chunk, "LIST"))
                if (const Failure f = checkWavList(b, body, length); f != Failure::none)
                    return f;
        }
        at = body + length + (length & 1u);
    }
    if (!format.seen || !data)
        return Failure::format;
    // A partial last frame is dropped by the division: 10 bytes of 4-byte frames count as 2
    // frames.
    if (const Failure f = frameCount(dataBytes / format.blockAlign, limits); f != Failure::none)
        return f;
    return truncated ? Failure::incomplete : Failure::none;
}

// ---- AIFF ----

struct AiffCommon
{
    bool seen = false;
    std::uint32_t frames = 0;
    std::uint32_t bytesPerFrame = 0;
};

Failure checkAiffCommon(const Bytes& b, std::size_t body, std::uint64_t length, AiffCommon& common,
                        const SampleDecodeLimits& limits) noexcept
{
    // The fields up to the 10-byte sample rate fill 18 bytes, and checkAiff has already placed the
    // whole chunk inside the file.
    if (common.seen || length < 18)
        return Failure::format;
    common.seen = true;
    const std::uint16_t channels = b.be16(body);
    const std::uint32_t frames = b.be32(body + 2);
    const std::uint16_t bits = b.be16(body + 6);
    bool isFloat = false;
    // A chunk of exactly 18 bytes has no compression type and counts as integer PCM. A longer one
    // must have room for the 4-byte type at offset 18.
    if (length > 18)
    {
        if (length < 22)
            return Failure::format;
        if (anyTag(b, body + 18, { "fl32", "FL32" }))
            isFloat = true;
        else if (!anyTag(b, body + 18, { "NONE", "twos", "sowt" }))
            return Failure::format;
    }
    // The rate as the reader takes it from the 80-bit extended number: an integer below 2^29.
    const std::uint8_t* rateBytes = b.p + body + 8;
    // These two bytes are the sign and exponent. Accepting 0x4000 to 0x401c keeps the shift below
    // between 30 and 2, inside the width of a 32-bit value.
    if (!bitsRead(isFloat, bits) || rateBytes[0] != 0x40 || rateBytes[1] > 0x1c)
        return Failure::format;
    // Takes the top 32 mantissa bits and shifts out the fraction. For 44100 Hz the exponent is
    // 0x400e (16398) and the mantissa starts 0xac440000; shifting right by 16414 - 16398 = 16
    // gives 0xac44, which is 44100.
    const std::uint32_t rate = b.be32(body + 10) >> (16414 - b.be16(body + 8));
    if (const Failure f = channelsAndRate(channels, rate, limits); f != Failure::none)
        return f;
    common.frames = frames;
    common.bytesPerFrame = static_cast<std::uint32_t>(channels) * bits / 8;
    return Failure::none;
}

Failure checkAiff(const Bytes& b, const SampleDecodeLimits& limits) noexcept
{
    if (!b.tag(0, "FORM") || !anyTag(b, 8, { "AIFF", "AIFC" }))
        return Failure::format;
    const std::uint64_t end = std::min<std::uint64_t>(8 + static_cast<std::uint64_t>(b.be32(4)), b.n);
    AiffCommon common;
    bool sound = false;
    std::uint64_t soundBytes = 0;
    std::uint64_t at = 12;
    while (at + 8 <= end)
    {
        if (b.stopped())
            return Failure::format;
        const auto chunk = static_cast<std::size_t>(at);
        const std::size_t body = chunk + 8;
        const std::uint32_t length = b.be32(chunk + 4);
        const bool isSound = b.tag(chunk, "SSND");
        // The sound chunk may run past the end of the file, because a cut-off recording should be
        // told apart from a malformed one. Its missing bytes are weighed after the walk.
        if (length > b.n - body && !isSound)
            return Failure::format;
        if (b.tag(chunk, "COMM"))
        {
            if (const Failure f = checkAiffCommon(b, body, length, common, limits); f != Failure::none)
                return f;
        }
        else if (isSound)
        {
            // The chunk body opens with an 8-byte preface whose first half is the offset to the
            // samples. If a chunk claims those 8 bytes but the file ends inside them, the offset
            // becomes the largest 64-bit number and the next test refuses it.
            const std::uint64_t offset = length >= 8 && b.has(body, 8) ? b.be32(body) : ~0ull;
            if (sound || offset > static_cast<std::uint64_t>(length) - 8)
                return Failure::format;
            sound = true;
            // A truncated sound chunk holds only what is left of the file.
            const std::uint64_t held = std::min<std::uint64_t>(length, b.n - body);
            // If a chunk claims 108 bytes but the file has 58 left, an offset of 0 leaves 58 - 8 =
            // 50 sound bytes. The comparison comes first so that the unsigned subtraction cannot
            // wrap.
            soundBytes = held > 8 + offset ? held - 8 - offset : 0;
        }
        else if (anyTag(b, chunk, { "MARK", "COMT", "INST", "basc", "cate", "FVER" })
                 && length > maxSampleMetadataChunkBytes)
            return Failure::format;
        // An odd body is followed by a pad byte that its length does not count. A truncated sound
        // chunk carries the offset past end and so finishes the walk.
        at = body + static_cast<std::uint64_t>(length) + (length & 1u);
    }
    if (!common.seen)
        return Failure::format;
    if (const Failure f = frameCount(common.frames, limits); f != Failure::none)
        return f;
    // Compared here because COMM may come after SSND. 1000 frames of 16-bit stereo need 4000
    // bytes; spare sound bytes are accepted.
    if (!sound || static_cast<std::uint64_t>(common.frames) * common.bytesPerFrame > soundBytes)
        return Failure::incomplete;
    return Failure::none;
}

// ---- FLAC ----

Failure checkStreamInfo(const Bytes& b, std::size_t body, const SampleDecodeLimits& limits) noexcept
{
    const std::uint16_t minBlock = b.be16(body);
    const std::uint16_t maxBlock = b.be16(body + 2);
    const std::uint8_t* s = b.p + body + 10;
    // The fields are packed without regard to byte borders: 20 bits of rate, 3 of channels less
    // one, 5 of sample size less one, 36 of frame count. Bytes 0x0a 0xc4 0x42 0xf0 give rate
    // 0x0ac44 = 44100, 1 + 1 = 2 channels and 15 + 1 = 16 bits.
    const std::uint32_t rate = static_cast<std::uint32_t>(s[0]) << 12 | static_cast<std::uint32_t>(s[1]) << 4 | s[2] >> 4;
    const std::uint32_t channels = ((s[2] >> 1) & 7u) + 1;
    const std::uint32_t bits = ((s[2] & 1u) << 4 | s[3] >> 4) + 1;
    const std::uint64_t frames = static_cast<std::uint64_t>(s[3] & 0x0fu) << 32 | b.be32(body + 14);
    if ((bits != 8 && bits != 16 && bits != 24) || maxBlock < 16 || minBlock > maxBlock)
        return Failure::format;
    if (const Failure f = channelsAndRate(channels, rate, limits); f != Failure::none)
        return f;
    // FLAC lets a stream state 0 for an unknown length; such a file is refused as having no
    // frames.
    return frameCount(frames, limits);
}

// Where the FLAC stream starts: after an ID3v2 tag, which libFLAC skips, or at 0.
std::uint64_t flacStart(const Bytes& b) noexcept
{
    if (!b.has(0, 10) || std::memcmp(b.p, "ID3", 3) != 0)
        return 0;
    const std::uint8_t* size = b.p + 6; // four 7-bit bytes
    const auto bits7 = [size](int i) { return static_cast<std::uint64_t>(size[i] & 0x7f); };
    // Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the stream starts at 267, or at 277 with a
    // footer. The result may lie past the end of the file; the tag test in checkFlac catches that.
    const std::uint64_t tag = bits7(0) << 21 | bits7(1) << 14 | bits7(2) << 7 | bits7(3);
    const bool footer = (b.p[5] & 0x10) != 0;
    return 10 + tag + (footer ? 10 : 0);
}

Failure checkFlac(const Bytes& b, const SampleDecodeLimits& limits) noexcept
{
    const std::uint64_t start = flacStart(b);
    if (!b.tag(start, "fLaC"))
        return Failure::format;
    std::uint64_t at = start + 4;
    // Walks the metadata blocks up to the one flagged last; the audio frames after it are not
    // looked at. Each pass moves at least 4 bytes forward, so a missing last flag ends in a failed
    // range check.
    for (bool first = true, last = false; !last; first = false)
    {
        if (b.stopped())
            return Failure::format;
        if (!b.has(at, 4))
            return Failure::format;
        const auto block = static_cast<std::size_t>(at);
        const std::uint8_t head = b.p[block];
        const std::uint32_t length = b.be32(block) & 0x00ffffffu;
        const unsigned type = head & 0x7fu;
        last = (head & 0x80u) != 0;
        // STREAMINFO (type 0) must be the first block and may not come again, and its 34 bytes
        // cover the reads in checkStreamInfo. Type 127 is invalid in FLAC.
        if (!b.has(block + 4, length) || type == 127 || first != (type == 0) || (type == 0 && length != 34))
            return Failure::format;
        if (first)
            if (const Failure f = checkStreamInfo(b, block + 4, limits); f != Failure::none)
                return f;
        at = block + 4 + static_cast<std::uint64_t>(length);
    }
    return Failure::none;
}

// ---- Ogg Vorbis ----

// The first packet of the one logical stream: the Vorbis identification header.
Failure checkVorbisIdentification(const Bytes& b, std::size_t packet, std::uint64_t bytes,
                                  const SampleDecodeLimits& limits) noexcept
{
    if (bytes < 30 || b.p[packet] != 1 || std::memcmp(b.p + packet + 1, "vorbis", 6) != 0 || b.le32(packet + 7) != 0)
        return Failure::format;
    // Each half byte is a power of two: 0xb8 gives a small block of 2^8 = 256 and a large one of
    // 2^11 = 2048. The test below accepts exponents 6 to 13 with small not above large, and needs
    // the framing bit set.
    const unsigned small = b.p[packet + 28] & 0x0fu;
    const unsigned large = b.p[packet + 28] >> 4;
    if (small < 6 || large > 13 || small > large || (b.p[packet + 29] & 1u) == 0)
        return Failure::format;
    return channelsAndRate(b.p[packet + 11], b.le32(packet + 12), limits);
}

Failure checkOgg(const Bytes& b, const SampleDecodeLimits& limits) noexcept
{
    constexpr std::size_t pageHeader = 27;
    std::uint64_t at = 0;
    std::uint32_t serial = 0;
    for (bool first = true; at < b.n; first = false)
    {
        if (b.stopped())
            return Failure::format;
        const auto page = static_cast<std::size_t>(at);
        // A wrong tag at the start means another kind of file; later on it means that the page
        // sequence broke off.
        if (!b.tag(page, "OggS"))
            return first ? Failure::format : Failure::incomplete;
        if (!b.has(page, pageHeader))
            return Failure::incomplete;
        const std::uint8_t* h = b.p + page;
        // The beginning-of-stream flag must be set on the first page and clear on the others,
        // which together with the serial number holds the file to a single logical stream.
        const bool beginning = (h[5] & 2u) != 0;
        const unsigned segments = h[26];
        if (h[4] != 0 || beginning != first || (!first && b.le32(page + 14) != serial))
            return Failure::format; // chained or multiplexed streams are not read
        if (!b.has(page + pageHeader, segments))
            return Failure::incomplete;
        // The body length is the sum of the segment table: entries 255 and 40 make 295 bytes. With
        // at most 255 entries of at most 255, it cannot exceed 65025.
        std::uint64_t body = 0;
        for (unsigned i = 0; i < segments; ++i)
            body += h[pageHeader + i];
        const std::size_t data = page + pageHeader + segments;
        if (!b.has(data, body))
            return Failure::incomplete;
        if (first)
        {
            serial = b.le32(page + 14);
            if (const Failure f = checkVorbisIdentification(b, data, body, limits); f != Failure::none)
                return f;
        }
        at = data + body;
    }
    return Failure::none;
}
} // namespace

std::optional<SampleContainer> sampleContainerForExtension(std::string_view extension) noexcept
{
    if (extension == ".wav" || extension == ".wave" || extension == ".bwf")
        return SampleContainer::wav;
    if (extension == ".aif" || extension == ".aiff")
        return SampleContainer::aiff;
    if (extension == ".flac")
        return SampleContainer::flac;
    if (extension == ".ogg")
        return SampleContainer::ogg;
    return std::nullopt;
}

SampleDecodeFailure checkSampleHeader(const std::uint8_t* data, std::size_t size, SampleContainer container,
                                      const SampleDecodeLimits& limits, const std::function<bool()>& stop)
{
    // The view borrows both the bytes and `stop`, so it must not outlive this call.
    const Bytes b { data, size, stop };
    switch (container)
    {
        case SampleContainer::wav: return checkWav(b, limits);
        case SampleContainer::aiff: return checkAiff(b, limits);
        case SampleContainer::flac: return checkFlac(b, limits);
        case SampleContainer::ogg: return checkOgg(b, limits);
    }
    return Failure::format;
}

} // namespace kelto::morva
