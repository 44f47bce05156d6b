// The installed example patches: the "examples" folder beside the binary that holds this code (the
// VST3's or LV2's shared library, the Standalone or a test executable), and the patches in it.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kelto::morva
{

// That folder, whether or not it exists; an empty file when the binary's location is unknown.
juce::File installedExamplesFolder();

// An installed example: its file and the name menus and hosts show (the patch's guide title).
struct ExamplePatchEntry
{
    juce::File file;
    juce::String name;
};

// The .kmmpatch files directly in folder that read as patches, in file-name order, each named by
// its guide title (the file name without extension when the title is empty).
std::vector<ExamplePatchEntry> examplePatchEntries(const juce::File& folder);

} // namespace kelto::morva
