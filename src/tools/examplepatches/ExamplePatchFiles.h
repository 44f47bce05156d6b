// Writing the example patches as .kmmpatch files: the bytes of one file, and the whole set into a
// folder, also as patch text when asked. The bytes depend only on the recipes (no time stamps, no
// random seeds).
#pragma once

#include "tools/examplepatches/ExamplePatches.h"

#include <juce_core/juce_core.h>

#include <string>

namespace kelto::morva::examples
{

// The forms of the examples a folder receives: the .kmmpatch files, and with text also each as
// patch text in the folder's text/ subfolder (as "<nn>-<words>.json").
enum class ExampleForms
{
    binary,
    binaryAndText,
};

inline constexpr const char* exampleTextFolder = "text";

juce::MemoryBlock examplePatchFileBytes(const PatchSnapshot& patch);

// The patch text of an example, as the plug-in writes a rack as text.
std::string examplePatchText(const PatchSnapshot& patch);

// Where the text form of an example lies in a folder of examples.
juce::File exampleTextFile(const juce::File& folder, const ExamplePatch& example);

// Writes every example and the samples they play into folder (made when missing). Empty on
// success, else the failure sentence.
juce::String writeExamplePatches(const juce::File& folder, ExampleForms forms = ExampleForms::binary);

} // namespace kelto::morva::examples
