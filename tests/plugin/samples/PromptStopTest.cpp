// A stop request is seen within one chunk of work at every stage before the decoder runs: while
// a large file is read and hashed, and while our header check walks a file of many small chunks.
// The content hash itself stays SHA-256 in lower-case hexadecimal.
#include "HostileFileBytes.h"
#include "SampleFixtures.h"

#include "plugin/ContentHash.h"
#include "plugin/SampleHeaderCheck.h"

#include <filesystem>

using namespace samples_test;

TEST(PromptStop, EveryChunkReadAndHashedAsksFirstAndTheFirstYesEndsTheLoad)
{
    TempFolder folder;
    SharedSampleStore store;
    const juce::File big = folder.file("big.wav"); // sparse: cheap to make and to read
    ASSERT_TRUE(big.create());
    constexpr std::size_t chunks = 256;
    std::filesystem::resize_file(big.getFullPathName().toStdString(), chunks * sampleReadChunkBytes);
    constexpr int stopAt = chunks / 2;
    int polls = 0;
    const SampleDecodeResult r = decodeSampleFile(store, big, {}, [&] { return ++polls >= stopAt; });
    EXPECT_TRUE(r.stopped) << r.message;
    EXPECT_EQ(polls, stopAt) << "nothing but the answer was asked for after the stop";
}

// A file written by JUCE's writer, followed by `pieces` empty chunks (or, for FLAC, empty
// padding blocks after its stream information) that our header check walks one by one.
static Bytes withEmptyPieces(const TempFolder& folder, const char* name, std::uint32_t pieces)
{
    const juce::File written = folder.file(name);
    EXPECT_TRUE(writeSample(written, 1, 48000.0, 100));
    Bytes b = loadBytes(written);
    const bool flac = written.hasFileExtension("flac");
    if (flac)
    {
        b.resize(4 + 4 + 34);
        b[4] &= 0x7f; // the stream information is no longer the last block
    }
    for (std::uint32_t i = 0; i < pieces; ++i)
        flac ? b.insert(b.end(), { 1, 0, 0, 0 }) : b.insert(b.end(), { 'J', 'U', 'N', 'K', 0, 0, 0, 0 });
    const auto size = static_cast<std::uint32_t>(b.size() - 8);
    for (int k = 0; k < 4 && !flac; ++k)
        b[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(size >> (written.hasFileExtension("wav") ? 8 * k : 24 - 8 * k));
    return b;
}

TEST(PromptStop, HeaderChecksOfManySmallChunksAskWhileTheyWalk)
{
    TempFolder folder;
    constexpr std::uint32_t pieces = 1u << 18;
    for (const char* name : { "walk.wav", "walk.aiff", "walk.flac" })
    {
        const Bytes bytes = withEmptyPieces(folder, name, pieces);
        const auto container = sampleContainerForExtension(juce::File(name).getFileExtension().toStdString());
        ASSERT_TRUE(container.has_value());
        int polls = 0;
        checkSampleHeader(bytes.data(), bytes.size(), *container, {}, [&] { return ++polls > 0; });
        EXPECT_EQ(polls, 1) << name << ": asked once, and the first yes ends the walk";
    }
}

TEST(ContentHash, IsTheSha256OfTheBytesInLowerCaseHexWhateverTheChunks)
{
    Bytes bytes(3 * 65536 + 77);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    EXPECT_EQ(sha256Hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    for (const std::size_t size : { std::size_t { 1 }, std::size_t { 55 }, std::size_t { 64 }, std::size_t { 65 }, bytes.size() })
    {
        const std::string expected = juce::SHA256(bytes.data(), size).toHexString().toLowerCase().toStdString();
        EXPECT_EQ(sha256Hex(bytes.data(), size), expected) << size;
        for (const std::size_t piece : { std::size_t { 1 }, std::size_t { 63 }, std::size_t { 4096 } })
        {
            ContentHash hash;
            for (std::size_t at = 0; at < size; at += piece)
                hash.add(bytes.data() + at, std::min(piece, size - at));
            EXPECT_EQ(hash.hex(), expected) << size << " in pieces of " << piece;
        }
    }
}

