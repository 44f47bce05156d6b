// What a patch needs before it sounds: the example patches state it and the PATCH menu shows it.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <cstdint>
#include <string_view>

namespace kelto::morva
{

enum class PatchPlay : std::uint8_t
{
    byItself,       // plays as soon as it is loaded
    fromNotes,      // MIDI notes or the computer keyboard
    fromAudioInput, // processes the host's audio input
};

// byItself when its guide says it plays by itself, else fromAudioInput when it holds a HOST INLET,
// else fromNotes.
PatchPlay patchPlay(const PatchSnapshot& patch) noexcept;

// "plays by itself", "play keys" or "feed audio in".
std::string_view patchPlayText(PatchPlay play) noexcept;

} // namespace kelto::morva
