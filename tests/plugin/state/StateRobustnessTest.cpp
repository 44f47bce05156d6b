// Untrusted bytes: every prefix and bounded random byte flips of a valid state and patch file are
// refused or read, never a crash or hang; the stream check refuses what JUCE's reader would
// recurse into or reserve without bound; the fuzz corpus runs as a test.
#include "StateFixtures.h"

#include "../fuzz/StateFuzzTarget.h"
#include "plugin/PatchFile.h"
#include "plugin/StateStreamCheck.h"

#include <gtest/gtest.h>

#include <random>

namespace kelto::morva
{
namespace
{
using namespace state_test;

// A valid state of moderate size (no grain bank), so every prefix can be tried.
PatchSnapshot mediumPatch()
{
    PatchSnapshot p = everyNodeKindPatch();
    // modules[1] is the grain citadel, whose mono bank alone takes 29,707 words or 118,828 bytes.
    // The prefix tests run a reader once for each length, so their cost grows much faster than the
    // state.
    p.modules[1].grainBanks = nullptr;
    return p;
}

std::vector<std::uint8_t> bytesOf(const juce::MemoryBlock& b)
{
    const auto* d = static_cast<const std::uint8_t*>(b.getData());
    return { d, d + b.getSize() };
}

// Writes an integer as JUCE's streams do: a first byte with the number of magnitude bytes and the
// sign in its top bit, then the magnitude with its lowest byte first. 300 becomes 02 2c 01, -1
// becomes 81 01, and 0 is the single byte 00. The magnitude must fit in 32 bits.
std::vector<std::uint8_t> compressed(std::int64_t v)
{
    std::vector<std::uint8_t> out { 0 };
    std::uint32_t m = static_cast<std::uint32_t>(v < 0 ? -v : v);
    for (; m > 0; m >>= 8)
        out.push_back(static_cast<std::uint8_t>(m));
    out[0] = static_cast<std::uint8_t>((out.size() - 1) | (v < 0 ? 0x80 : 0));
    return out;
}

void append(std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
}

// Ends the string with a zero byte, the form in which a tree stream holds type and property names.
std::vector<std::uint8_t> text(const char* s)
{
    std::vector<std::uint8_t> out(s, s + std::strlen(s));
    out.push_back(0);
    return out;
}
} // namespace

TEST(StateRobustness, EveryPrefixOfAValidStateIsRefusedAndTheWholeIsRead)
{
    const std::vector<std::uint8_t> state = bytesOf(writePluginStateBytes(mediumPatch()));
    // Even the state without its last byte must be refused, so a cut can never pass as a shorter
    // valid patch.
    for (std::size_t n = 0; n < state.size(); ++n)
        ASSERT_FALSE(readPluginState(state.data(), n)) << "prefix " << n;
    EXPECT_TRUE(readPluginState(state.data(), state.size()));
}

TEST(StateRobustness, EveryPrefixOfAPatchFileIsRefused)
{
    const juce::MemoryBlock file = patchFileBytes(writePluginStateBytes(mediumPatch()));
    for (std::size_t n = 0; n < file.getSize(); ++n)
    {
        // The stream reads the file's bytes in place, without a copy, and its length agrees with
        // the size passed to the reader; the cut is thus the only thing wrong.
        juce::MemoryInputStream in(file.getData(), n, false);
        ASSERT_FALSE(readPatchFileStream(in, static_cast<juce::int64>(n)).snapshot) << "prefix " << n;
    }
    juce::MemoryInputStream whole(file, false);
    EXPECT_TRUE(readPatchFileStream(whole, static_cast<juce::int64>(file.getSize())).snapshot);
}

TEST(StateRobustness, RandomByteFlipsAreRefusedOrRead)
{
    const std::vector<std::uint8_t> small = bytesOf(writePluginStateBytes(mediumPatch()));
    juce::MemoryBlock golden;
    ASSERT_TRUE(sourceTreeFolder("tests/plugin/state/golden").getChildFile("every-node-kind.state").loadFileAsData(golden));
    const std::vector<std::uint8_t> large = bytesOf(golden);
    // The fixed seed and the plain remainders below give the same flips on each run, so a failing
    // round can be repeated.
    std::mt19937 rng(20261214);
    int read = 0;
    for (int round = 0; round < 600; ++round)
    {
        std::vector<std::uint8_t> bytes = round % 6 == 0 ? large : small;
        // Flips land in the tree structure most of the time: the first bytes and the small nodes.
        const std::size_t span = std::min<std::size_t>(bytes.size(), round % 2 == 0 ? 512 : bytes.size());
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int f = 0; f < flips; ++f)
        {
            // Every third round counts from the end of the data, the others from the start. Round
            // 4 changes up to the first 512 bytes of the small state, round 6 up to the last 512
            // of the large one. The remainder is below span, so the position stays inside the
            // data.
            const std::size_t at = round % 3 == 0 ? bytes.size() - 1 - rng() % span : rng() % span;
            // About one change in three puts in a random byte, which can happen to equal the old
            // one; the others flip a single bit.
            bytes[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : bytes[at] ^ (1u << (rng() % 8)));
        }
        read += readPluginState(bytes.data(), bytes.size()).has_value() ? 1 : 0;
        stateFuzzOneInput(bytes.data(), bytes.size());
    }
    EXPECT_GT(read, 0) << "no flipped state was read at all";
}

TEST(StateRobustness, StreamCheckRefusesUnboundedNestingCountsAndSizes)
{
    // A valid single node: type, no properties, no children.
    std::vector<std::uint8_t> ok = text("KELTO_REDIVAD_MORVA_PATCH");
    append(ok, compressed(0));
    append(ok, compressed(0));
    EXPECT_TRUE(checkStateStream(ok.data(), ok.size()));
    EXPECT_FALSE(checkStateStream(ok.data(), 0));
    EXPECT_FALSE(checkStateStream(nullptr, 10));

    // The node ends right after its child count, so even a count of 1 promises more than the
    // stream holds.
    auto nodeWithChildren = [](std::int64_t children) {
        std::vector<std::uint8_t> b = text("R");
        append(b, compressed(0));
        append(b, compressed(children));
        return b;
    };
    // Child counts beyond the remaining bytes, negative counts, over-long count fields.
    for (std::int64_t c : { std::int64_t { 1 }, std::int64_t { 0x7fffffff }, std::int64_t { -1 } })
    {
        const auto b = nodeWithChildren(c);
        EXPECT_FALSE(checkStateStream(b.data(), b.size())) << c;
    }
    std::vector<std::uint8_t> longCount = text("R");
    // The first byte announces five magnitude bytes, more than a 32-bit count can have; the value
    // they spell is only 1, so it is the length that is out of bounds.
    append(longCount, { 5, 1, 0, 0, 0, 0, 0 });
    EXPECT_FALSE(checkStateStream(longCount.data(), longCount.size()));

    // Nesting deeper than the schema's four levels.
    std::vector<std::uint8_t> deep;
    // Each node announces one child and the fifth none, so the chain is complete and only its
    // depth is at fault.
    for (int depth = 0; depth < 5; ++depth)
    {
        append(deep, text("N"));
        append(deep, compressed(0));
        append(deep, compressed(depth < 4 ? 1 : 0));
    }
    EXPECT_FALSE(checkStateStream(deep.data(), deep.size()));
    std::vector<std::uint8_t> four;
    // The same chain with one node fewer must pass, which pins the limit between four and five
    // levels.
    for (int depth = 0; depth < 4; ++depth)
    {
        append(four, text("N"));
        append(four, compressed(0));
        append(four, compressed(depth < 3 ? 1 : 0));
    }
    EXPECT_TRUE(checkStateStream(four.data(), four.size()));

    // A binary property claiming more bytes than remain, an array var, a wrong int size.
    auto withProperty = [](std::vector<std::uint8_t> value) {
        // Wraps a value in a root with one property and no children. The value brings its own
        // size, which counts the type byte and the payload.
        std::vector<std::uint8_t> b = text("R");
        append(b, compressed(1));
        append(b, text("x"));
        append(b, value);
        append(b, compressed(0));
        return b;
    };
    std::vector<std::uint8_t> hugeBlob = compressed(0x7ffffff0);
    hugeBlob.push_back(8);
    std::vector<std::uint8_t> array = compressed(2);
    append(array, { 7, 0 });
    // Size 3 is the type byte and two payload bytes, where an int needs four; the valid one below
    // has size 5 and holds 1.
    std::vector<std::uint8_t> shortInt = compressed(3);
    append(shortInt, { 1, 0, 0 });
    std::vector<std::uint8_t> goodInt = compressed(5);
    append(goodInt, { 1, 1, 0, 0, 0 });
    for (const auto& v : { hugeBlob, array, shortInt })
    {
        const auto b = withProperty(v);
        EXPECT_FALSE(checkStateStream(b.data(), b.size()));
    }
    // The same wrapper with a correct int is accepted, so the three refusals above come from the
    // values and not from the node around them.
    const auto good = withProperty(goodInt);
    EXPECT_TRUE(checkStateStream(good.data(), good.size()));

    // More than 8 MiB is refused before anything is read.
    std::vector<std::uint8_t> big(8u * 1024u * 1024u + 1u, 0);
    // The node accepted at the top of this test opens the buffer, so its first bytes are no reason
    // to refuse it. The length is 8,388,609, one byte over the limit.
    std::copy(ok.begin(), ok.end(), big.begin());
    EXPECT_FALSE(checkStateStream(big.data(), big.size()));
}

TEST(StateRobustness, FuzzCorpusRunsThroughBothReaders)
{
    const juce::File corpus = sourceTreeFolder("fuzz/corpus");
    // With this variable set, the four seed files are rewritten from the current writers first,
    // and the checks below then run on the new files.
    if (juce::SystemStats::getEnvironmentVariable("MORVA_WRITE_GOLDEN", {}).isNotEmpty())
    {
        corpus.getChildFile("state-medium").replaceWithData(writePluginStateBytes(mediumPatch()).getData(),
                                                           writePluginStateBytes(mediumPatch()).getSize());
        const juce::MemoryBlock file = patchFileBytes(writePluginStateBytes(mediumPatch()));
        corpus.getChildFile("patch-medium.kmmpatch").replaceWithData(file.getData(), file.getSize());
        const juce::MemoryBlock empty = writePluginStateBytes(PatchSnapshot {});
        corpus.getChildFile("state-empty").replaceWithData(empty.getData(), empty.getSize());
        PatchSnapshot old = mediumPatch();
        juce::ValueTree tree = MorvaProcessor::snapshotToValueTree(old);
        // Only the schema number changes; the rest of the tree keeps the layout that the current
        // writer gives it.
        tree.setProperty("schema", 3, nullptr);
        const juce::MemoryBlock oldBytes = stateBytes(tree);
        corpus.getChildFile("state-schema3").replaceWithData(oldBytes.getData(), oldBytes.getSize());
    }
    const juce::Array<juce::File> files = corpus.findChildFiles(juce::File::findFiles, false);
    ASSERT_GE(files.size(), 4) << corpus.getFullPathName();
    int read = 0;
    for (const juce::File& f : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(f.loadFileAsData(bytes));
        stateFuzzOneInput(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize());
        read += readPluginState(bytes.getData(), bytes.getSize()).has_value() ? 1 : 0;
    }
    // Three of the four seeds are plain states. The fourth is wrapped by patchFileBytes, the form
    // readPatchFileStream takes, so it is not counted on here.
    EXPECT_GE(read, 3);
}

} // namespace kelto::morva
