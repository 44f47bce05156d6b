// The example patches installed with the plug-in: each built in code, named by its guide's title,
// described by its route, and written by the examplepatches program into examples/. JUCE-free.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelto::morva::examples
{

// What an example needs to sound.
enum class ExamplePlay : std::uint8_t
{
    byItself,       // plays as soon as it is loaded
    fromNotes,      // MIDI notes or the computer keyboard
    fromAudioInput, // processes the host's audio input
};

struct ExamplePatch
{
    std::string_view fileName; // "<nn>-<words>.kmmpatch"
    ExamplePlay play;
    PatchSnapshot patch;       // normalised as installing it would
};

// All examples, in file-name order.
std::vector<ExamplePatch> examplePatches();

} // namespace kelto::morva::examples
