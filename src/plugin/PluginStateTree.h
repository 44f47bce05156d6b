// The plug-in state: the patch as a juce::ValueTree of schema 6 (written by
// MorvaProcessor::snapshotToValueTree, read by MorvaProcessor::valueTreeToSnapshot), the sequencer
// blob as a var, and the bounded reading of untrusted state bytes. Pure functions, any thread.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>

namespace kelto::morva
{

inline constexpr int pluginStateSchema = 6;
inline constexpr const char* pluginStateRootType = "KELTO_REDIVAD_MORVA_PATCH";
inline constexpr std::size_t grainBankByteLimit = 131072;

// Version-15 sequencer blob, 22,087 bytes.
juce::MemoryBlock encodeSequencer(const SequencerBank& bank);
// The bank a "sequence" value holds, or nothing (no block, empty block, unknown version, wrong size).
std::optional<SequencerBank> decodeSequencer(const juce::var& value);

// The tree's stream bytes (juce::ValueTree::writeToStream) of a snapshot.
juce::MemoryBlock writePluginStateBytes(const PatchSnapshot& snapshot);

// Untrusted bytes to a tree: the bounded pre-check first, then juce::ValueTree::readFromStream.
// An invalid tree for refused bytes. Never throws.
juce::ValueTree readPluginStateTree(const void* data, std::size_t size) noexcept;

// Untrusted bytes to a snapshot (pre-check, tree, reader), or nothing. Never throws.
std::optional<PatchSnapshot> readPluginState(const void* data, std::size_t size) noexcept;

} // namespace kelto::morva
