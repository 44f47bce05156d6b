// .kmmpatch files: header layout, the refusal sentence of every damaged or foreign file, atomic
// save through a temporary sibling, and a save/load round trip through the processor.
#include "StateFixtures.h"

#include "plugin/PatchFile.h"
#include "support/TemporaryFolder.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cstring>

namespace kelto::morva
{
namespace
{
using namespace state_test;

// Checks patch files from both sides: files built in memory and then damaged are read back for
// their refusal sentence, and processors save and load whole patches. validTree supplies a full
// rack, payloadOf turns it into bytes, and patchFileBytes puts the header in front; a case then
// breaks one thing, either in the finished bytes or in the tree before wrapping. The refusal cases
// depend on the order of the reader's checks, so each must leave intact whatever is checked before
// its own fault. The fixture holds the folder these files are written to.
class PatchFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isDirectory()); }

    juce::File file(const char* name) const { return folder.getChildFile(name); }

    juce::String loadError(const juce::MemoryBlock& bytes) const
    {
        // Picks a name not yet in use, so each case reads its own file and not one left by an
        // earlier case.
        const juce::File f = folder.getNonexistentChildFile("case", ".kmmpatch", false);
        f.replaceWithData(bytes.getData(), bytes.getSize());
        const PatchFileReading reading = readPatchFile(f);
        // A reading holds either a snapshot or an error, never both and never neither. Checking it
        // here covers each case that passes through.
        EXPECT_EQ(reading.snapshot.has_value(), reading.error.isEmpty());
        return reading.error;
    }

    // Must stay declared before folder: members are initialised in declaration order, and folder
    // is taken from this one.
    test_support::TemporaryFolder temporary { "patch-files" };
    juce::File folder = temporary.get();
};

juce::MemoryBlock payloadOf(const juce::ValueTree& tree)
{
    return stateBytes(tree);
}

juce::ValueTree validTree()
{
    return MorvaProcessor::snapshotToValueTree(everyNodeKindPatch());
}

// Writes the value in place, lowest byte first: 2 at offset 8 becomes 02 00 00 00 in bytes 8 to
// 11. Nothing checks the range, so the block must already reach offset + 4.
void putU32(juce::MemoryBlock& bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        static_cast<std::uint8_t*>(bytes.getData())[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}
} // namespace

TEST_F(PatchFileTest, HeaderHoldsMagicVersionLengthAndChecksum)
{
    const juce::MemoryBlock payload = payloadOf(validTree());
    ASSERT_EQ(writePatchFile(file("a.kmmpatch"), payload), juce::String());
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file("a.kmmpatch").loadFileAsData(bytes));
    // The 48 header bytes are 8 of magic, 4 of version, 4 of payload length and 32 of SHA-256
    // digest.
    ASSERT_EQ(bytes.getSize(), payload.getSize() + 48);
    const auto* b = static_cast<const std::uint8_t*>(bytes.getData());
    EXPECT_EQ(std::memcmp(b, "KMMPATCH", 8), 0);
    EXPECT_EQ(b[8], 1);
    EXPECT_EQ(b[9] | b[10] | b[11], 0);
    // The top byte is widened to unsigned before its shift, because a value of 128 or more shifted
    // by 24 would not fit a signed int.
    const std::uint32_t length = static_cast<std::uint32_t>(b[12] | (b[13] << 8) | (b[14] << 16)) | (static_cast<std::uint32_t>(b[15]) << 24);
    EXPECT_EQ(length, payload.getSize());
    // The digest covers the payload alone. A changed version or length field therefore leaves it
    // matching and has to be refused by a check of its own.
    const juce::MemoryBlock digest = juce::SHA256(payload).getRawData();
    EXPECT_EQ(std::memcmp(b + 16, digest.getData(), 32), 0);
    EXPECT_EQ(std::memcmp(b + 48, payload.getData(), payload.getSize()), 0);
    // The in-memory form equals the file on disk byte for byte, which lets the other tests build
    // their files with patchFileBytes.
    EXPECT_EQ(patchFileBytes(payload), bytes);
    EXPECT_TRUE(readPatchFile(file("a.kmmpatch")).snapshot.has_value());
}

TEST_F(PatchFileTest, EveryDamagedOrForeignFileIsRefusedWithItsSentence)
{
    const juce::MemoryBlock good = patchFileBytes(payloadOf(validTree()));
    // Works on a fresh copy each time, so damage from one case does not reach the next.
    auto edited = [&](auto change) {
        juce::MemoryBlock b = good;
        change(b);
        return b;
    };
    // Gives an altered tree a correct length and checksum, so the refusal has to come from the
    // rack's content and not from the header.
    auto wrapped = [](const juce::ValueTree& tree) { return patchFileBytes(payloadOf(tree)); };

    // Each case builds its own tree, because copies of a juce::ValueTree share their data and an
    // edit to one would show in the others.
    juce::ValueTree schema7 = validTree();
    schema7.setProperty("schema", 7, nullptr);
    juce::ValueTree noSchema = validTree();
    noSchema.removeProperty("schema", nullptr);
    juce::ValueTree unknownType = validTree();
    unknownType.getChild(2).setProperty("type", static_cast<int>(moduleTypeCount), nullptr);
    juce::ValueTree noType = validTree();
    noType.getChild(2).removeProperty("type", nullptr);
    juce::ValueTree noSequence = validTree();
    // The edits depend on the order of the children: child 2 has to be a module that needs a
    // sequence, or dropping the property would not be refused.
    noSequence.getChild(2).removeProperty("sequence", nullptr);
    juce::ValueTree badSequence = validTree();
    badSequence.getChild(2).setProperty("sequence", juce::MemoryBlock(22086, true), nullptr);
    juce::ValueTree badBank = validTree();
    // A damaged bank has no sentence of its own; it ends in the general one for a rack that could
    // not be read.
    badBank.getChild(3).setProperty("grainBank1", juce::MemoryBlock(10, true), nullptr);

    // A bare header whose length field says 0. The length agrees with the zero bytes that follow,
    // so this shows that an empty payload is refused even when the count is right.
    juce::MemoryBlock header48(good.getData(), 48);
    putU32(header48, 12, 0);
    // The payload limit is 8 * 1024 * 1024 = 8388608 bytes, and this is one byte more. The block
    // is all zeros and has no magic, yet the size sentence is expected, so size must be checked
    // before magic.
    const juce::MemoryBlock oversize(48 + 8388609, true);

    // The cases follow the reader inwards: size, magic, version, length, checksum, tree, schema,
    // then modules. 47 bytes is one short of a header. The length must match exactly, so one more
    // and one less are both refused. The checksum is broken once from each side: in the payload's
    // last byte, and at byte 20, which lies inside the stored digest at 16 to 47.
    const std::pair<juce::MemoryBlock, const char*> cases[] = {
        { juce::MemoryBlock(good.getData(), 47), "The patch file is incomplete or exceeds the 8 MB limit." },
        { oversize, "The patch file is incomplete or exceeds the 8 MB limit." },
        { edited([](auto& b) { static_cast<char*>(b.getData())[0] = 'k'; }), "This is not a Kelto Redivad Morva patch file." },
        { edited([](auto& b) { putU32(b, 8, 2); }), "This patch-file version is not supported by this build." },
        { header48, "The patch file has an invalid payload length." },
        { edited([&](auto& b) { putU32(b, 12, static_cast<std::uint32_t>(good.getSize() - 48 + 1)); }), "The patch file has an invalid payload length." },
        { edited([&](auto& b) { putU32(b, 12, static_cast<std::uint32_t>(good.getSize() - 48 - 1)); }), "The patch file has an invalid payload length." },
        { edited([](auto& b) { static_cast<char*>(b.getData())[b.getSize() - 1] ^= 1; }), "The patch file is damaged: its checksum does not match." },
        { edited([](auto& b) { static_cast<char*>(b.getData())[20] ^= 1; }), "The patch file is damaged: its checksum does not match." },
        { patchFileBytes(juce::MemoryBlock("not a tree", 10)), "The file does not contain a valid Morva rack." },
        { wrapped(juce::ValueTree("OTHER_ROOT")), "The file does not contain a valid Morva rack." },
        { wrapped(schema7), "The rack in this file requires an unsupported patch version." },
        { wrapped(noSchema), "The rack in this file requires an unsupported patch version." },
        { wrapped(unknownType), "The patch contains a module unavailable in this build." },
        { wrapped(noType), "The patch contains a module unavailable in this build." },
        { wrapped(noSequence), "The patch contains unsupported or damaged sequencer data." },
        { wrapped(badSequence), "The patch contains unsupported or damaged sequencer data." },
        { wrapped(badBank), "The rack in this patch file could not be read." },
    };
    for (const auto& [bytes, sentence] : cases)
        EXPECT_EQ(loadError(bytes), juce::String(sentence));

    // Only the start of the sentence is compared, leaving the text after the colon free to vary.
    EXPECT_TRUE(readPatchFile(file("missing.kmmpatch")).error.startsWith("Could not open the patch file: "));
    // A stream that ends before the size it claimed.
    juce::MemoryInputStream shortStream(good.getData(), good.getSize() - 10, false);
    // The header's length agrees with the claimed size, so the 10 missing bytes are the only
    // fault.
    EXPECT_EQ(readPatchFileStream(shortStream, static_cast<juce::int64>(good.getSize())).error,
              juce::String("The patch file was truncated while reading."));
}

TEST_F(PatchFileTest, FailedSavesLeaveTheOldFileAndNoTemporary)
{
    const juce::File target = file("keep.kmmpatch");
    const juce::MemoryBlock old("old contents", 12);
    ASSERT_TRUE(target.replaceWithData(old.getData(), old.getSize()));

    // Both ends of the payload range are tried: nothing at all, and 8388609 bytes, one over the
    // limit.
    EXPECT_EQ(writePatchFile(target, juce::MemoryBlock()), juce::String("The patch is empty or exceeds the 8 MB patch-file limit."));
    EXPECT_EQ(writePatchFile(target, juce::MemoryBlock(8388609, true)),
              juce::String("The patch is empty or exceeds the 8 MB patch-file limit."));
    // The target here is an existing folder, which cannot be replaced by a file.
    EXPECT_EQ(writePatchFile(folder, juce::MemoryBlock("x", 1)), juce::String("Choose a patch filename in a writable folder."));
    EXPECT_EQ(writePatchFile(juce::File(), juce::MemoryBlock("x", 1)), juce::String("Choose a patch filename in a writable folder."));
    // target is a regular file, so nothing can be created beneath it and the save fails when it
    // tries to make its file.
    EXPECT_TRUE(writePatchFile(target.getChildFile("below-a-file.kmmpatch"), juce::MemoryBlock("x", 1))
                    .startsWith("Could not create the patch file: "));
    juce::MemoryBlock now;
    ASSERT_TRUE(target.loadFileAsData(now));
    // One comparison after all the refused saves is enough, since any of them touching the file
    // would show here.
    EXPECT_EQ(now, old);

    const juce::MemoryBlock payload = payloadOf(validTree());
    ASSERT_EQ(writePatchFile(target, payload), juce::String());
    now.reset(); // loadFileAsData appends
    ASSERT_TRUE(target.loadFileAsData(now));
    EXPECT_EQ(now, patchFileBytes(payload));
    // keep.kmmpatch must be the only entry, so this test cannot save anything else into the folder
    // without changing the count.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1) << "a temporary file was left behind";
}

TEST_F(PatchFileTest, SaveAndLoadRoundTripThroughTheProcessor)
{
    MorvaProcessor source;
    source.applyPatchSnapshot(everyNodeKindPatch(), GraphUpdateKind::fullReplacement, false);
    const juce::File target = file("Round Trip.kmmpatch");
    ASSERT_EQ(savePatchFile(source, target), juce::String());
    const PatchFileReading reading = readPatchFile(target);
    // Stops the test here on a failed read, because the snapshot is dereferenced below.
    ASSERT_TRUE(reading.snapshot.has_value()) << reading.error;
    EXPECT_TRUE(samePatch(*reading.snapshot, source.patchSnapshot()));

    MorvaProcessor loaded;
    loaded.applyPatchSnapshot(*reading.snapshot, GraphUpdateKind::fullReplacement, false);
    juce::MemoryBlock a, b;
    source.getStateInformation(a);
    loaded.getStateInformation(b);
    // Equal state bytes from a second processor show that nothing the plug-in state records was
    // lost in the file.
    EXPECT_EQ(a, b);
}

} // namespace kelto::morva

namespace kelto::morva
{

TEST_F(PatchFileTest, LoadRecordsOneUndoStepAndAFailedLoadChangesNothing)
{
    MorvaProcessor source;
    source.applyPatchSnapshot(state_test::everyNodeKindPatch(), GraphUpdateKind::fullReplacement, false);
    const juce::File saved = file("saved.kmmpatch");
    ASSERT_EQ(savePatchFile(source, saved), juce::String());

    MorvaProcessor p;
    juce::MemoryBlock before;
    p.getStateInformation(before);
    const auto revision = p.model.revision.load();
    const juce::File damaged = file("damaged.kmmpatch");
    // The text is 67 bytes long, enough to pass the size check, and its magic is right. The four
    // bytes after it, a space and \"but\", are then read as the version, which is not 1.
    damaged.replaceWithText("KMMPATCH but nothing else of a patch file follows these magic bytes");
    EXPECT_EQ(loadPatchFile(p, damaged), juce::String("This patch-file version is not supported by this build."));
    EXPECT_EQ(p.model.revision.load(), revision);
    EXPECT_TRUE(p.undoHistory.empty());

    EXPECT_EQ(loadPatchFile(p, saved), juce::String());
    // The refused load left the history empty, so this one step belongs to the good load alone.
    EXPECT_EQ(p.undoHistory.size(), 1u);
    EXPECT_TRUE(state_test::samePatch(p.model.snapshot(), source.model.snapshot()));
    ASSERT_TRUE(p.undoProjectEdit());
    juce::MemoryBlock after;
    p.getStateInformation(after);
    // Undoing that step brings back the state bytes taken before either load.
    EXPECT_EQ(after, before);
}

} // namespace kelto::morva
