// .kmmpatch files: a 48-byte little-endian header (magic "KMMPATCH", u32 version 1, u32 payload
// length 1..8 MiB, the payload's raw SHA-256) followed by exactly the plug-in state bytes.
// The editor's PATCH menu calls these on the message thread; every failure is one sentence.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelto::morva
{

class MorvaProcessor;

inline constexpr std::size_t patchFileHeaderSize = 48;
inline constexpr std::uint32_t patchFileVersion = 1;
inline constexpr std::size_t patchFilePayloadLimit = 8u * 1024u * 1024u;
inline constexpr const char* patchFileExtension = ".kmmpatch";
inline constexpr const char* patchFileDefaultName = "Untitled.kmmpatch";

struct PatchFileReading
{
    std::optional<PatchSnapshot> snapshot; // set when the file was read
    juce::String error;                    // the failure sentence otherwise
};

// Header and payload as one block (no checks).
juce::MemoryBlock patchFileBytes(const juce::MemoryBlock& payload);

// Writes payload into target through a temporary sibling that replaces target only when complete.
// Empty on success, else the failure sentence; a failure leaves target as it was.
juce::String writePatchFile(const juce::File& target, const juce::MemoryBlock& payload);
// The same for any bytes (the patch text's too).
juce::String replaceFileWith(const juce::File& target, const void* data, std::size_t size);

// Checks header, checksum, tree, schema, module types and sequencer blobs, then reads the snapshot.
// A file of patch text (it starts with "{") is read as text, then checked the same way.
PatchFileReading readPatchFile(const juce::File& source);
// The checks of a decoded plug-in state tree (root, schema, module types, sequencer blobs), then
// the snapshot.
PatchFileReading readPatchTree(const juce::ValueTree& tree);
// The same checks over a stream of size bytes (size < 0 when it cannot be known).
PatchFileReading readPatchFileStream(juce::InputStream& in, juce::int64 size);

// Save flow: moves the notes the engine recorded into the patch, takes the plug-in state and writes
// it to target. Empty on success, else the failure sentence.
juce::String savePatchFile(MorvaProcessor& processor, const juce::File& target);

// Load flow: reads and checks source; only when it reads, records one undo step and installs the
// patch as a full replacement. Empty on success, else the failure sentence (nothing changed).
juce::String loadPatchFile(MorvaProcessor& processor, const juce::File& source);

} // namespace kelto::morva
