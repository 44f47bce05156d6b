// Where the example patches and their samples are installed: the "examples" folder beside the
// binary that holds this code (the VST3's shared library, the Standalone or a test executable),
// and the examples a folder holds.
#pragma once

#include "plugin/patch/PatchPlay.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace kelto::morva
{

// That folder, whether or not it exists; an empty file when the binary's location is unknown.
juce::File installedExamplesFolder();

// An installed example: its file, the name it is listed by (the patch's guide title), what it needs
// to sound and its guide's description.
struct ExamplePatchEntry
{
    juce::File file;
    juce::String name;
    PatchPlay play = PatchPlay::fromNotes;
    juce::String description;
};

// The .kmmpatch files directly in folder that read as patches, in file-name order, each named by
// its guide title (the file name without extension when the title is empty).
std::vector<ExamplePatchEntry> examplePatchEntries(const juce::File& folder);

} // namespace kelto::morva
