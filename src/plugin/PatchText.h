// Patches as text: a readable, stable JSON form of the plug-in state tree. Keys stand in a fixed
// order, one module to a block, parameters by their catalog ids, cables by their port ids; binary
// data (sequencer patterns, grain banks) is Base64. Writing the text of a tree and reading it back
// gives the same tree; a refused text names its line and field in one sentence.
// Message thread (never the audio thread).
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelto::morva
{

class MorvaProcessor;

inline constexpr const char* patchTextExtension = ".json";
inline constexpr std::size_t patchTextByteLimit = 128u * 1024u * 1024u;

struct PatchTextReading
{
    std::optional<juce::ValueTree> tree; // the plug-in state tree, when the text was read
    std::string error;                   // the failure sentence otherwise
};

// The text of a plug-in state tree (as snapshotToValueTree writes it).
std::string patchTextOfTree(const juce::ValueTree& tree);

// The tree a text describes, or the sentence that says why it cannot be read.
PatchTextReading treeOfPatchText(std::string_view text);

// Save flow: the processor's state as text, written to target through a temporary sibling. Empty
// on success, else the failure sentence.
juce::String savePatchText(MorvaProcessor& processor, const juce::File& target);

// Whether a file holds the text form (it starts with "{" after white space), not the binary one.
bool looksLikePatchText(const juce::File& file);

} // namespace kelto::morva
