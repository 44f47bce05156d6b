// The example patches installed with the plug-in: each built in code, named by its guide's title,
// described by its route, and written by the examplepatches program into examples/. JUCE-free.
#pragma once

#include "plugin/patch/PatchPlay.h"
#include "plugin/patch/PatchSnapshot.h"

#include <string_view>
#include <vector>

namespace kelto::morva::examples
{

struct ExamplePatch
{
    std::string_view fileName; // "<nn>-<words>.kmmpatch"
    PatchPlay play;            // the one statement of what it needs to sound; its guide says so too
    PatchSnapshot patch;       // normalised as installing it would
};

// All examples, in file-name order.
std::vector<ExamplePatch> examplePatches();

} // namespace kelto::morva::examples
