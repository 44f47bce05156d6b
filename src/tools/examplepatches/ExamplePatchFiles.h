// Writing the example patches as .kmmpatch files: the bytes of one file, and the whole set into a
// folder. The bytes depend only on the recipes (no time stamps, no random seeds).
#pragma once

#include "tools/examplepatches/ExamplePatches.h"

#include <juce_core/juce_core.h>

namespace kelto::morva::examples
{

juce::MemoryBlock examplePatchFileBytes(const PatchSnapshot& patch);

// Writes every example and the samples they play into folder (made when missing). Empty on
// success, else the failure sentence.
juce::String writeExamplePatches(const juce::File& folder);

} // namespace kelto::morva::examples
