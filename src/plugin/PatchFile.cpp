/*
 * Writes patches to disk and reads them back, in a checksummed binary form or, for reading only,
 * as patch text. Saving wraps the processor's state in a header and swaps the finished file into
 * place. Reading checks size, header and checksum in turn before the payload is parsed, and both
 * forms meet in readPatchTree, which makes the snapshot. Functions that return a string report
 * success as an empty one, and a failed reading carries a sentence for the user instead of a
 * snapshot. Loading touches the processor only after the whole file has been read successfully.
 */
#include "plugin/PatchFile.h"

#include "plugin/PatchText.h"

#include "plugin/MorvaProcessor.h"
#include "plugin/PluginStateTree.h"

#include <juce_cryptography/juce_cryptography.h>

#include <array>
#include <cstring>

namespace kelto::morva
{

namespace
{
// Exactly eight characters without a terminating zero, so sizeof gives the very count that is
// written and compared.
constexpr char magic[8] = { 'K', 'M', 'M', 'P', 'A', 'T', 'C', 'H' };

void appendU32(juce::MemoryOutputStream& out, std::uint32_t value)
{
    out.writeInt(static_cast<int>(value)); // little-endian
}

juce::MemoryBlock sha256(const void* data, std::size_t size)
{
    return juce::SHA256(data, size).getRawData();
}

// A short read counts as failure, so a truncated file never passes as a partly filled buffer.
bool readExactly(juce::InputStream& in, void* dest, std::size_t count)
{
    return in.read(dest, static_cast<int>(count)) == static_cast<int>(count);
}

// Each byte is widened before its shift, which makes the result independent of the machine's byte
// order: 01 02 00 00 gives 1 + 512 = 513.
std::uint32_t littleEndian(const std::uint8_t* b)
{
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) | (static_cast<std::uint32_t>(b[2]) << 16)
         | (static_cast<std::uint32_t>(b[3]) << 24);
}

PatchFileReading failed(const juce::String& sentence)
{
    return { std::nullopt, sentence };
}
} // namespace

// Lays out 8 bytes of magic, 4 of version, 4 of payload length and 32 of SHA-256, 48 in all,
// followed by the payload. The hash covers the payload only.
juce::MemoryBlock patchFileBytes(const juce::MemoryBlock& payload)
{
    juce::MemoryBlock bytes;
    {
        // The stream trims the block to the bytes written when it is destroyed, so it has to end
        // before bytes is returned.
        juce::MemoryOutputStream out(bytes, false);
        out.write(magic, sizeof magic);
        appendU32(out, patchFileVersion);
        appendU32(out, static_cast<std::uint32_t>(payload.getSize()));
        out << sha256(payload.getData(), payload.getSize());
        out << payload;
    }
    return bytes;
}

// Writes a temporary file first and swaps it in at the end, so a failure while writing leaves the
// existing target as it was. On an early return the temporary file is deleted by its destructor.
juce::String replaceFileWith(const juce::File& target, const void* data, std::size_t size)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return "Choose a patch filename in a writable folder.";
    juce::TemporaryFile temporary(target);
    {
        // The scope closes the stream before the swap, as an open file cannot be replaced on every
        // platform.
        juce::FileOutputStream out(temporary.getFile(), 16384);
        if (out.failedToOpen() || out.getStatus().failed())
            return "Could not create the patch file: " + out.getStatus().getErrorMessage();
        if (!out.write(data, size))
            return "Could not finish writing the patch file.";
        out.flush();
        // Errors of buffered writes may show only at the flush, so both the status and the final
        // position are checked after it.
        if (out.getStatus().failed() || out.getPosition() != static_cast<juce::int64>(size))
            return "Could not flush the complete patch file to disk.";
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return "Could not replace the patch file. Check its permissions and try again.";
    return {};
}

juce::String writePatchFile(const juce::File& target, const juce::MemoryBlock& payload)
{
    // The same bounds as the reader's, so that no file is written which could not be loaded again.
    if (payload.getSize() == 0 || payload.getSize() > patchFilePayloadLimit)
        return "The patch is empty or exceeds the 8 MB patch-file limit.";
    const juce::MemoryBlock bytes = patchFileBytes(payload);
    return replaceFileWith(target, bytes.getData(), bytes.getSize());
}

PatchFileReading readPatchFileStream(juce::InputStream& in, juce::int64 size)
{
    if (size < static_cast<juce::int64>(patchFileHeaderSize)
        || size > static_cast<juce::int64>(patchFileHeaderSize + patchFilePayloadLimit))
        return failed("The patch file is incomplete or exceeds the 8 MB limit.");

    std::uint8_t header[8] {};
    if (!readExactly(in, header, 8) || std::memcmp(header, magic, 8) != 0)
        return failed("This is not a Kelto Redivad Morva patch file.");
    if (!readExactly(in, header, 4) || littleEndian(header) != patchFileVersion)
        return failed("This patch-file version is not supported by this build.");
    std::uint32_t length = 0;
    // A short read leaves length at 0, which the next check refuses.
    if (readExactly(in, header, 4))
        length = littleEndian(header);
    // The length must account for the file exactly: a payload of 1000 bytes needs 1048 with its
    // header, and trailing bytes are refused too. This also bounds the allocation below.
    if (length == 0 || length > patchFilePayloadLimit || size != static_cast<juce::int64>(length) + static_cast<juce::int64>(patchFileHeaderSize))
        return failed("The patch file has an invalid payload length.");

    std::array<std::uint8_t, 32> stored {};
    juce::MemoryBlock payload(length, false);
    if (!readExactly(in, stored.data(), stored.size()) || !readExactly(in, payload.getData(), length))
        return failed("The patch file was truncated while reading.");
    // Compared before parsing, so damaged bytes do not reach the state reader.
    const juce::MemoryBlock actual = sha256(payload.getData(), payload.getSize());
    if (actual.getSize() != stored.size() || std::memcmp(actual.getData(), stored.data(), stored.size()) != 0)
        return failed("The patch file is damaged: its checksum does not match.");

    return readPatchTree(readPluginStateTree(payload.getData(), payload.getSize()));
}

PatchFileReading readPatchTree(const juce::ValueTree& tree)
{
    if (!tree.isValid() || tree.getType().toString() != juce::String(pluginStateRootType))
        return failed("The file does not contain a valid Morva rack.");
    // A missing schema counts as 0 and is refused, like one newer than this build knows.
    const int schema = tree.hasProperty("schema") ? static_cast<int>(tree.getProperty("schema")) : 0;
    if (schema < 1 || schema > pluginStateSchema)
        return failed("The rack in this file requires an unsupported patch version.");

    static const juce::Identifier moduleType("MODULE");
    for (const juce::ValueTree& child : tree)
    {
        if (!child.hasType(moduleType))
            continue;
        // A module without a type becomes -1 and fails the range check instead of passing as type
        // 0.
        const int type = child.hasProperty("type") ? static_cast<int>(child.getProperty("type")) : -1;
        if (type < 0 || type >= static_cast<int>(moduleTypeCount))
            return failed("The patch contains a module unavailable in this build.");
        // Decoded here only to see whether it can be; the result is dropped, and the snapshot is
        // made from the tree below.
        if (type == static_cast<int>(ModuleType::matrixSequencer) && !decodeSequencer(child.getProperty("sequence")))
            return failed("The patch contains unsupported or damaged sequencer data.");
    }

    std::optional<PatchSnapshot> snapshot = MorvaProcessor::valueTreeToSnapshot(tree);
    if (!snapshot)
        return failed("The rack in this patch file could not be read.");
    return { std::move(snapshot), {} };
}

namespace
{
PatchFileReading readPatchTextFile(const juce::File& source)
{
    // Checked before loading, because the whole file is read into memory.
    if (source.getSize() > static_cast<juce::int64>(patchTextByteLimit))
        return failed("The file is larger than any patch text (128 MB).");
    juce::MemoryBlock bytes;
    if (!source.loadFileAsData(bytes))
        return failed("Could not open the patch file.");
    const auto reading = treeOfPatchText({ static_cast<const char*>(bytes.getData()), bytes.getSize() });
    if (!reading.tree)
        return failed(juce::String::fromUTF8(reading.error.c_str()));
    return readPatchTree(*reading.tree);
}
} // namespace

PatchFileReading readPatchFile(const juce::File& source)
{
    // Turns an exception from parsing or from a failed allocation into an ordinary failed reading,
    // so callers need only look at the snapshot.
    try
    {
        if (looksLikePatchText(source))
            return readPatchTextFile(source);
        juce::FileInputStream in(source);
        if (in.failedToOpen() || in.getStatus().failed())
            return { std::nullopt, "Could not open the patch file: " + in.getStatus().getErrorMessage() };
        juce::int64 size = in.getTotalLength();
        // A stream that cannot tell its length then fails the minimum-size check.
        if (size < 0)
            size = 0;
        return readPatchFileStream(in, size);
    }
    catch (...)
    {
        return failed("The rack in this patch file could not be read.");
    }
}

juce::String savePatchFile(MorvaProcessor& processor, const juce::File& target)
{
    RecordedSequencerEvent event;
    // Steps recorded by the engine but still queued are put into the model first; otherwise the
    // state fetched below would lack them.
    while (processor.engine->popRecordedSequencerEvent(event))
        processor.model.setSequencerStepInPattern(event.moduleId, event.pattern, event.track, event.step, event.sequencerStep);

    juce::MemoryBlock payload;
    processor.getStateInformation(payload);
    try
    {
        return writePatchFile(target, payload);
    }
    catch (...)
    {
        return "Could not finish writing the patch file.";
    }
}

juce::String loadPatchFile(MorvaProcessor& processor, const juce::File& source)
{
    PatchFileReading reading = readPatchFile(source);
    if (!reading.snapshot)
        return reading.error;
    // Recorded after the reading has succeeded and before the patch is replaced, so a bad file
    // adds no undo step and UNDO brings back the former rack.
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    processor.applyPatchSnapshot(std::move(*reading.snapshot), GraphUpdateKind::fullReplacement, false);
    return {};
}

} // namespace kelto::morva
