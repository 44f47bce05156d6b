// Decoding sample files: the formats, the limits table with its messages, non-finite samples, the
// overview, and the checks on the opened handle (regular file, size, truncated data, a path that
// changes while it is opened).
#include "SampleFixtures.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace samples_test;

namespace
{
using Reader = ReaderFixture;

// A refusal is three things that must agree: the numeric code, the exact text and the absence of
// an asset. The checks are EXPECTs, so one call reports each part that differs, and the streamed
// message shows which refusal came back when the code is wrong.
void expectFailure(const SampleDecodeResult& r, SampleDecodeFailure failure, const char* message)
{
    EXPECT_EQ(r.failure, static_cast<std::uint8_t>(failure)) << r.message;
    EXPECT_EQ(r.message, message);
    EXPECT_EQ(r.asset, nullptr);
}
} // namespace

// A round trip: writeSample picks the writer from the extension, and the decoded buffer is
// compared with testSignal, the formula the writer was fed, so no reference files are needed.
TEST_F(Reader, EveryFormatDecodesWhatItsWriterWrote)
{
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        int bits;
        // Largest error allowed per sample, chosen by bit depth: a 16-bit step is about 3.1e-5 and
        // stays under 1.0e-4, a 24-bit step is about 1.2e-7 and stays under 1.0e-6, 32-bit WAV
        // holds the floats themselves and must match exactly, and Ogg Vorbis is lossy and gets
        // 0.05.
        float tolerance;
    };
    const Case cases[] = {
        { "a.wav", 1, 44100.0, 16, 1.0e-4f },   { "b.wav", 2, 96000.0, 24, 1.0e-6f },
        { "c.wave", 2, 48000.0, 32, 0.0f },     { "d.aiff", 1, 22050.0, 16, 1.0e-4f },
        { "e.aif", 2, 48000.0, 24, 1.0e-6f },   { "f.flac", 1, 44100.0, 16, 1.0e-4f },
        { "g.flac", 2, 48000.0, 24, 1.0e-6f },  { "h.ogg", 2, 44100.0, 16, 0.05f },
    };
    constexpr int frames = 4096;
    for (const Case& c : cases)
    {
        const juce::File file = folder.file(c.name);
        ASSERT_TRUE(writeSample(file, c.channels, c.rate, frames, c.bits)) << c.name;
        const SampleDecodeResult r = decodeSampleFile(store, file);
        // An ASSERT, because the lines below dereference the asset, which is null after a refusal.
        ASSERT_EQ(r.failure, 0) << c.name << ": " << r.message;
        ASSERT_NE(r.asset, nullptr);
        const DecodedSampleAsset& a = *r.asset;
        EXPECT_EQ(a.buffer.getNumChannels(), c.channels) << c.name;
        EXPECT_EQ(a.buffer.getNumSamples(), frames) << c.name;
        EXPECT_EQ(a.sampleRate, c.rate) << c.name;
        EXPECT_EQ(a.hash, fileHash(file)) << c.name;
        // SHA-256 is 32 bytes, so its hex text has 64 characters.
        EXPECT_EQ(a.hash.size(), 64u);
        EXPECT_EQ(a.name, file.getFileNameWithoutExtension().toStdString());
        // Holds the worst error over both channels, so one comparison per file is enough. With 256
        // frames left out at each end, frames 256 to 3839 are compared.
        double error = 0.0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 256; i < frames - 256; ++i) // lossy codecs blur the ends
                error = std::max(error, static_cast<double>(std::abs(a.buffer.getSample(ch, i) - testSignal(ch, i, frames))));
        EXPECT_LE(error, c.tolerance) << c.name;
    }
}

TEST_F(Reader, LimitsTableRefusesWithItsMessages)
{
    const juce::File empty = folder.file("empty.wav");
    empty.create();
    expectFailure(decodeSampleFile(store, empty), SampleDecodeFailure::size,
                  "Encoded sample file is empty or exceeds the configured limit");

    const juce::File huge = folder.file("huge.wav"); // sparse: refused from the handle's size, never read
    huge.create();
    // 536870913 is 2^29 + 1, one byte more than 512 MiB. resize_file extends the file without the
    // test writing that much data.
    std::filesystem::resize_file(huge.getFullPathName().toStdString(), 536870913u);
    expectFailure(decodeSampleFile(store, huge), SampleDecodeFailure::size,
                  "Encoded sample file is empty or exceeds the configured limit");

    const juce::File small = folder.file("small.wav");
    ASSERT_TRUE(writeSample(small, 1, 48000.0, 100));
    SampleDecodeLimits limits;
    // The limit is set to the file's own size to show that it is inclusive; lowering it by one
    // byte below must turn the same file into a refusal.
    limits.maxFileBytes = static_cast<std::uint64_t>(small.getSize());
    EXPECT_EQ(decodeSampleFile(store, small, limits).failure, 0) << "a file of exactly the limit passes";
    limits.maxFileBytes -= 1;
    // Compared with the plain number, not the enumerator, so this line also notices a change of
    // the stored code.
    EXPECT_EQ(decodeSampleFile(store, small, limits).failure, 2);

    expectFailure(decodeSampleFile(store, folder.file("absent.wav")), SampleDecodeFailure::noFile, "Sample file does not exist");
    // The folder itself exists but is a directory, which sets this case apart from the absent file
    // above.
    expectFailure(decodeSampleFile(store, folder.root), SampleDecodeFailure::notRegular, "Sample path is not a regular file");

    const juce::File text = folder.file("notes.txt");
    text.replaceWithText("not audio");
    expectFailure(decodeSampleFile(store, text), SampleDecodeFailure::format, "Sample format is unsupported or the file is damaged");
    const juce::File damaged = folder.file("damaged.wav");
    // The RIFF and WAVE tags stand at offsets 0 and 8 where a WAV has them, but no fmt or data
    // chunk follows, so recognising the container is not enough to pass.
    damaged.replaceWithText("RIFF....WAVEnothing useful here");
    expectFailure(decodeSampleFile(store, damaged), SampleDecodeFailure::format,
                  "Sample format is unsupported or the file is damaged");

    const juce::File three = folder.file("three.wav");
    ASSERT_TRUE(writeSample(three, 3, 48000.0, 100, 16, [](int, int) { return 0.1f; }));
    expectFailure(decodeSampleFile(store, three), SampleDecodeFailure::channels, "Only bounded mono or stereo samples are supported");

    // Both ends of the range are inclusive: 4000 and 768000 pass, and one hertz beyond either is
    // refused.
    for (const auto& [rate, ok] : { std::pair { 3999.0, false }, std::pair { 4000.0, true }, std::pair { 768000.0, true },
                                    std::pair { 768001.0, false } })
    {
        // The same name serves all four rates, which works because writeSample deletes an existing
        // file before it writes.
        const juce::File f = folder.file("rate.wav");
        ASSERT_TRUE(writeSample(f, 1, rate, 100));
        const SampleDecodeResult r = decodeSampleFile(store, f);
        if (ok)
            EXPECT_EQ(r.failure, 0) << rate;
        else
            expectFailure(r, SampleDecodeFailure::sampleRate, "Sample rate is outside the supported range");
    }
}

// Rewrites the frame count a WAV header claims (the data chunk's size), leaving the data as written.
static void claimFrames(const juce::File& file, std::uint32_t frames, std::uint32_t bytesPerFrame)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    auto* b = static_cast<unsigned char*>(bytes.getData());
    // Starts behind the 12 bytes of RIFF tag, size and WAVE tag, and looks for the tag at each
    // byte instead of walking chunks. The bound keeps the four tag bytes and the four size bytes
    // inside the block. Only the first match is patched.
    for (std::size_t i = 12; i + 8 <= bytes.getSize(); ++i)
        if (std::memcmp(b + i, "data", 4) == 0)
        {
            // The product is 32-bit, so it has to stay below 2^32; the calls here use one byte per
            // frame.
            const std::uint32_t size = frames * bytesPerFrame;
            // WAV sizes are little-endian, lowest byte first: 11520000 is 0x00AFC800 and is stored
            // as 00 C8 AF 00.
            for (int k = 0; k < 4; ++k)
                b[i + 4 + static_cast<std::size_t>(k)] = static_cast<unsigned char>(size >> (8 * k));
            break;
        }
    file.replaceWithData(bytes.getData(), bytes.getSize());
}

TEST_F(Reader, FrameLimitAndHeadersClaimingMoreFramesThanTheFileHolds)
{
    // The default limit equals 240 seconds at 48 kHz. The claims below are built around this
    // number, so a changed default must fail here first.
    EXPECT_EQ(SampleDecodeLimits {}.maxFrames, 11520000);
    const juce::File f = folder.file("claim.wav");
    // Mono at 8 bits takes one byte per frame, so the claimed frame count and the data chunk's
    // size are the same number.
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 1000, 8));
    // The file holds just 1000 frames either way, yet one frame over the limit must be reported as
    // the limit and not as missing data.
    claimFrames(f, 11520001, 1);
    expectFailure(decodeSampleFile(store, f), SampleDecodeFailure::frames, "Decoded sample exceeds the configured frame limit");
    // Within the limit, but 11.5 million frames cannot live in a file of about a thousand bytes:
    // JUCE would fill the rest with silence, so the file is reported instead of played.
    claimFrames(f, 11520000, 1);
    expectFailure(decodeSampleFile(store, f), SampleDecodeFailure::incomplete, "The sample decoder could not read all frames");

    ASSERT_TRUE(writeSample(f, 2, 48000.0, 1000, 16));
    SampleDecodeLimits limits;
    limits.maxFrames = 1000;
    EXPECT_EQ(decodeSampleFile(store, f, limits).failure, 0) << "exactly the limit passes";
    limits.maxFrames = 999;
    EXPECT_EQ(decodeSampleFile(store, f, limits).failure, 6);
}

// A container's bytes, read and written as numbers of its byte order (AIFF big-endian, WAV little).
struct ContainerBytes
{
    std::string b;
    // Set once from the leading tag: FORM means AIFF and big-endian, anything else is taken as
    // little-endian. number and encoded both depend on it.
    bool bigEndian;

    explicit ContainerBytes(const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData(bytes);
        b.assign(static_cast<const char*>(bytes.getData()), bytes.getSize());
        bigEndian = b.compare(0, 4, "FORM") == 0;
    }
    // Joins `count` bytes in the container's order: 00 00 00 1C in AIFF and 1C 00 00 00 in WAV
    // both give 28. The cast through unsigned char matters, since a signed char of 0x80 or more
    // would fill the upper bits with ones.
    std::uint64_t number(std::size_t at, std::size_t count = 4) const
    {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < count; ++k)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + k])) << (8 * (bigEndian ? count - 1 - k : k));
        return v;
    }
    // The inverse of number: for a value that fits in `count` bytes, reading the result back in
    // the same container gives the value again. Higher bits are dropped.
    std::string encoded(std::uint64_t v, std::size_t count = 4) const
    {
        std::string out(count, '\0');
        for (std::size_t k = 0; k < count; ++k)
            out[k] = static_cast<char>(v >> (8 * (bigEndian ? count - 1 - k : k)));
        return out;
    }
    // Walks the chunks from offset 12, behind the container's tag, size and form type, and returns
    // the offset of the matching tag. The tag must be present, as the loop has no other exit. Each
    // step adds the 8 header bytes, the body, and a pad byte when the size is odd: a body of 5
    // bytes moves on by 8 + 5 + 1 = 14.
    std::size_t chunk(const char* tag) const
    {
        std::size_t at = 12;
        while (b.compare(at, 4, tag) != 0)
            at += 8 + number(at + 4) + (number(at + 4) & 1u);
        return at;
    }
    // The offset where the next chunk starts, pad byte included, so that an insertion there keeps
    // the chunks aligned.
    std::size_t after(const char* tag) const
    {
        const std::size_t at = chunk(tag);
        return at + 8 + number(at + 4) + (number(at + 4) & 1u);
    }
    // The container size: RF64 keeps it in its ds64 chunk.
    void grow(std::uint64_t bytes)
    {
        // With ds64 as the first chunk, its tag is at 12, its own size at 16 and the 64-bit
        // container size at 20. The plain forms have a 32-bit size at 4. makeRf64 puts ds64 in
        // that first place.
        const std::size_t at = b.compare(0, 4, "RF64") == 0 ? 20 : 4;
        const std::size_t count = at == 20 ? 8 : 4;
        // The new number has the same width as the old one, so no later offset moves.
        b.replace(at, count, encoded(number(at, count) + bytes, count));
    }
    void write(const juce::File& file) const { file.replaceWithData(b.data(), b.size()); }
};

// Inserts a chunk with `body` right after the chunk tagged `after`.
static void insertChunk(const juce::File& file, const char* after, const char* tag, const std::string& body = {})
{
    ContainerBytes c(file);
    // No pad byte is added here, so `body` must have an even length; the callers pass nothing or
    // two bytes. An empty body gives a chunk of just 8 bytes.
    const std::string chunk = std::string(tag) + c.encoded(body.size()) + body;
    c.b.insert(c.after(after), chunk);
    // The size grows by header and body together. The size field lies before any place of
    // insertion, so it is still where grow looks for it.
    c.grow(chunk.size());
    c.write(file);
}

// The same WAV as RF64: its sizes in a ds64 chunk, the RIFF size field all ones.
static void makeRf64(const juce::File& file)
{
    ContainerBytes c(file);
    // The body is 28 bytes: container size, data size and sample count at 8 bytes each, then a
    // 4-byte table length, the last two zero. With its 8-byte header the chunk adds 36 bytes,
    // hence the + 36. The old container size has to be read here, before the next statement
    // overwrites it with ones.
    const std::string ds64 = "ds64" + c.encoded(28) + c.encoded(c.number(4) + 36, 8) + c.encoded(c.number(c.chunk("data") + 4), 8)
        + c.encoded(0, 8) + c.encoded(0);
    // Eight bytes replace eight, so offset 12 is still the first chunk when ds64 is inserted. The
    // data chunk keeps its real 32-bit size, which lets ContainerBytes::chunk go on walking the
    // file.
    c.b.replace(0, 8, "RF64" + c.encoded(0xffffffffu));
    c.b.insert(12, ds64);
    c.write(file);
}

// Empty chunks are legal RIFF and AIFF: the file decodes as it does without them.
TEST_F(Reader, EmptyChunksChangeNothing)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> inserted; // (after, tag), in order
        bool rf64 = false;
    };
    // Order within a row matters, because a later pair may name a tag that an earlier one
    // inserted: in three.wav, wxyz can be placed only once abcd is there. The rows cover single
    // empty chunks, runs of them, and ones before and after the audio data.
    const Case cases[] = {
        { "junk.wav", { { "fmt ", "JUNK" } } },
        { "three.wav", { { "fmt ", "abcd" }, { "abcd", "wxyz" }, { "wxyz", "smpl" } } },
        { "apart.wav", { { "fmt ", "ijkl" }, { "ijkl", "pad " }, { "pad ", "mnop" } } },
        { "wide.wav", { { "fmt ", "JUNK" }, { "JUNK", "qrst" } }, true },
        { "list.wav", { { "fmt ", "LIST" } } },
        { "tail-list.wav", { { "data", "LIST" } } },
        { "wide-list.wav", { { "fmt ", "LIST" } }, true },
        { "fver.aiff", { { "COMM", "FVER" } } },
        { "appl.aif", { { "COMM", "APPL" }, { "APPL", "NAME" } } },
    };
    for (const Case& c : cases)
    {
        const juce::File plain = folder.file(juce::String("plain-") + c.name);
        ASSERT_TRUE(writeSample(plain, 2, 44100.0, 44100));
        // The untouched file's decoded samples are the reference. Both files hold the same encoded
        // audio, so the comparison below can be exact, with no allowance for 16-bit rounding.
        const SampleDecodeResult expected = decodeSampleFile(store, plain);
        ASSERT_EQ(expected.failure, 0) << expected.message;

        const juce::File f = folder.file(c.name);
        ASSERT_TRUE(plain.copyFileTo(f));
        // The converted file must decode before anything is inserted; otherwise a fault in
        // makeRf64 would look like a fault with empty chunks.
        if (c.rf64)
        {
            makeRf64(f);
            ASSERT_EQ(decodeSampleFile(store, f).failure, 0) << "an RF64 file of its own";
        }
        // The pad chunk alone gets a body, two bytes long, so apart.wav has empty chunks on both
        // sides of one that is not empty.
        for (const auto& [after, tag] : c.inserted)
            insertChunk(f, after, tag, std::string_view(tag) == "pad " ? std::string("xy") : std::string());
        const SampleDecodeResult r = decodeSampleFile(store, f);
        ASSERT_EQ(r.failure, 0) << c.name << ": " << r.message;
        EXPECT_EQ(r.asset->sampleRate, 44100.0) << c.name;
        // The channel and frame counts are ASSERTs because the loops below index the buffer by
        // them.
        ASSERT_EQ(r.asset->buffer.getNumChannels(), 2) << c.name;
        ASSERT_EQ(r.asset->buffer.getNumSamples(), 44100) << c.name;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 44100; ++i)
                ASSERT_EQ(r.asset->buffer.getSample(ch, i), expected.asset->buffer.getSample(ch, i)) << c.name;
        // The inserted bytes are part of the hash, so this file's identity differs from the plain
        // one's although both sound the same.
        EXPECT_EQ(r.asset->hash, fileHash(f)) << "the file's own bytes are its identity";
    }
}

TEST_F(Reader, AFileWithoutFramesSaysSo)
{
    for (const char* name : { "none.wav", "none.aiff" })
    {
        const juce::File f = folder.file(name);
        // Zero frames still yield a complete file with its headers, so the refusal is about
        // missing audio and not about a damaged container.
        ASSERT_TRUE(writeSample(f, 2, 48000.0, 0));
        expectFailure(decodeSampleFile(store, f), SampleDecodeFailure::noFrames, "Sample file holds no audio frames");
    }
}

TEST_F(Reader, NonFiniteSamplesBecomeZero)
{
    const juce::File f = folder.file("nan.wav");
    // 32 bits makes the WAV writer store floats, the one depth here that can carry NaN and
    // infinity. The infinities have opposite signs in the two channels, so both are covered, and
    // 0.25 is exact in binary, so its neighbours can be compared with equality.
    ASSERT_TRUE(writeSample(f, 2, 48000.0, 8, 32, [](int c, int i) {
        if (i == 2)
            return std::numeric_limits<float>::quiet_NaN();
        if (i == 5)
            return c == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        return 0.25f;
    }));
    const SampleDecodeResult r = decodeSampleFile(store, f);
    ASSERT_EQ(r.failure, 0) << r.message;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(r.asset->buffer.getSample(c, i), (i == 2 || i == 5) ? 0.0f : 0.25f) << c << "/" << i;
}

TEST_F(Reader, TruncatedFilesAreReportedNotPlayedAsSilence)
{
    for (const char* name : { "t.wav", "t.aiff", "t.flac" })
    {
        const juce::File f = folder.file(name);
        ASSERT_TRUE(writeSample(f, 2, 48000.0, 20000, 16));
        // Shows that the complete file decodes, so the refusal below can come only from the cut.
        ASSERT_EQ(decodeSampleFile(store, f).failure, 0) << name;
        // Drops the last third of the bytes and leaves the header as written, so it still
        // announces 20000 frames.
        truncateFile(f, f.getSize() * 2 / 3);
        const SampleDecodeResult r = decodeSampleFile(store, f);
        EXPECT_EQ(r.failure, 7) << name << ": " << r.message;
        EXPECT_EQ(r.asset, nullptr);
    }
}

TEST_F(Reader, OnlyRegularFilesAreOpened)
{
    const juce::File fifo = folder.file("pipe.wav");
    // The FIFO has a .wav name, so the extension gives no hint that it is not a sample file.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Reading a FIFO could block the worker: the path is refused before anything is read.
    expectFailure(decodeSampleFile(store, fifo), SampleDecodeFailure::notRegular, "Sample path is not a regular file");

    const juce::File target = folder.file("real.wav");
    ASSERT_TRUE(writeSample(target, 1, 48000.0, 64));
    const juce::File link = folder.file("link.wav");
    ASSERT_TRUE(target.createSymbolicLink(link, true));
    const SampleDecodeResult r = decodeSampleFile(store, link);
    EXPECT_EQ(r.failure, 0) << "a link to a regular file is that file";
    // The hash is compared with the target's, which shows that the link was followed to its
    // content.
    EXPECT_EQ(r.asset->hash, fileHash(target));
}

// The path is examined and read as one file: a link flipped between a sample file and a FIFO
// never makes a load wait on the FIFO or read anything but the sample file. The test flips the link
// between loads itself, so each load knows what it must give; then a thread flips it during loads,
// where every load must give one of the two.
TEST_F(Reader, ALinkFlippedToAFifoLoadsTheFileOrIsRefused)
{
    constexpr int frames = 256;
    constexpr int loads = 100;
    const juce::File wav = folder.file("real.wav");
    ASSERT_TRUE(writeSample(wav, 1, 48000.0, frames));
    const juce::File fifo = folder.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // The index is the outcome: target 0 is the sample file and target 1 the FIFO, the same
    // numbers that `load` returns. That is why the first loop can compare load() with i % 2.
    const std::string targets[] = { wav.getFullPathName().toStdString(), fifo.getFullPathName().toStdString() };
    const std::string link = folder.file("flip.wav").getFullPathName().toStdString();
    const std::string hash = fileHash(wav);
    // A new link renamed over the old one: the path always names one of the two.
    const auto pointLink = [&](const std::string& fresh, int target) {
        ::unlink(fresh.c_str());
        // symlink fails if its name is taken, so a leftover is unlinked first. rename then
        // replaces the link in one atomic step; removing and recreating the link itself would
        // leave moments with no file at the path, and a load could then report noFile.
        return ::symlink(targets[target].c_str(), fresh.c_str()) == 0 && ::rename(fresh.c_str(), link.c_str()) == 0;
    };
    // The outcome of one load: 0 the sample file, 1 the FIFO refused; anything else fails here.
    const auto load = [&] {
        const SampleDecodeResult r = decodeSampleFile(store, juce::File(juce::String(link)));
        if (r.asset != nullptr)
        {
            EXPECT_EQ(r.asset->hash, hash);
            EXPECT_EQ(r.asset->buffer.getNumSamples(), frames);
            return 0;
        }
        EXPECT_EQ(r.failure, static_cast<std::uint8_t>(SampleDecodeFailure::notRegular)) << r.message;
        return 1;
    };

    const std::string fresh = folder.file("fresh.wav").getFullPathName().toStdString();
    for (int i = 0; i < loads; ++i)
    {
        ASSERT_TRUE(pointLink(fresh, i % 2));
        EXPECT_EQ(load(), i % 2) << "load " << i;
    }

    // Written by the test and read by the flipper thread, so it has to be atomic.
    std::atomic<bool> loading { true };
    std::thread flipper([&] {
        // A name of its own for the new link, separate from the one used in the loop above.
        const std::string racing = folder.file("racing.wav").getFullPathName().toStdString();
        for (int i = 1; loading; ++i)
            pointLink(racing, i % 2);
    });
    // The returned value is not used, since either outcome is right here; the checks are the ones
    // inside `load`.
    for (int i = 0; i < loads; ++i)
        load();
    // Cleared before the join, or the flipper would never leave its loop. The thread must be
    // joined before its destructor runs, because destroying a joinable std::thread ends the
    // program.
    loading = false;
    flipper.join();
}

TEST_F(Reader, OverviewOfAShortFileRepeatsFramesAcrossBuckets)
{
    const juce::File f = folder.file("short.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 300, 32, [](int, int i) { return static_cast<float>(i) / 300.0f - 0.5f; }));
    const SampleDecodeResult r = decodeSampleFile(store, f);
    ASSERT_EQ(r.failure, 0);
    const auto& overview = r.asset->overview;
    for (std::size_t b = 0; b < overview.size(); ++b)
    {
        // Integer division maps 512 buckets onto 300 frames: buckets 0 and 1 both give frame 0,
        // bucket 2 gives 600 / 512 = 1, and bucket 511 gives 299. The rest repeats the float
        // formula that wrote the file, and 32-bit WAV stores it unchanged, so equality is exact.
        const float expected = static_cast<float>(b * 300 / 512) / 300.0f - 0.5f;
        EXPECT_EQ(overview[b].min, expected) << b;
        EXPECT_EQ(overview[b].max, expected) << b;
    }
    EXPECT_EQ(overview[0].min, overview[1].min) << "neighbouring buckets share a frame";

    // 1024 frames over 512 buckets is two frames each, so frames 10 and 11 both fall in bucket 5.
    // Its maximum comes from the left channel and its minimum from the right, which shows that a
    // bucket merges both; bucket 6 starts at frame 12 and stays silent.
    DecodedSampleAsset stereo;
    stereo.buffer.setSize(2, 1024);
    stereo.buffer.clear();
    stereo.buffer.setSample(0, 10, 0.75f);
    stereo.buffer.setSample(1, 11, -0.5f);
    buildOverview(stereo);
    EXPECT_EQ(stereo.overview[5].max, 0.75f);
    EXPECT_EQ(stereo.overview[5].min, -0.5f);
    EXPECT_EQ(stereo.overview[6].max, 0.0f);
}

TEST_F(Reader, StopRequestEndsWithoutADecision)
{
    const juce::File f = folder.file("stop.wav");
    ASSERT_TRUE(writeSample(f, 1, 48000.0, 200000));
    int polls = 0;
    // The first poll answers false and later ones true, so the decoder has to ask at least twice,
    // and the stop arrives after it has begun.
    const SampleDecodeResult r = decodeSampleFile(store, f, {}, [&] { return ++polls > 1; });
    EXPECT_TRUE(r.stopped);
    // A stopped decode has failure 0 just like a successful one, so a caller must look at
    // `stopped` or the asset before taking 0 for success.
    EXPECT_EQ(r.failure, 0);
    EXPECT_EQ(r.asset, nullptr);
}
