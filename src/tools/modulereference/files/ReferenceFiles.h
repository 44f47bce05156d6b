// Writes the module reference into a folder: modules.md and faces/<type id>.png, one half-size
// face picture per type painted by the panel face code. Message thread, JUCE initialised.
#pragma once

#include <juce_core/juce_core.h>

namespace kelto::morva::reference
{

// Scale of the face pictures against the panels' size in the rack.
inline constexpr float facePictureScale = 0.5f;

// Returns an empty text on success, else a sentence naming what could not be written. Other files
// in faces/ are removed, so the folder holds exactly the current pictures.
juce::String writeModuleReference(const juce::File& folder);

} // namespace kelto::morva::reference
