// Where the example patches and their samples are installed: the "examples" folder beside the
// binary that holds this code (the VST3's shared library, the Standalone or a test executable).
#pragma once

#include <juce_core/juce_core.h>

namespace kelto::morva
{

// That folder, whether or not it exists; an empty file when the binary's location is unknown.
juce::File installedExamplesFolder();

} // namespace kelto::morva
