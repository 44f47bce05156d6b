// The view preferences that outlive the editor window: kept outside the patch, in a small
// properties file of the user's config folder that the plug-in and the Standalone share (the
// Standalone's own settings file stays apart, as it rewrites all its values on quit).
// Message thread only.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kelto::morva
{

// ~/.config/Kelto Redivad Morva.view.settings
juce::File userViewPreferencesFile();

// Whether the mouse wheel turns the knob under the pointer; false when the file or its value is missing.
bool readKnobWheelPreference(const juce::File& file);

// Stores the choice, keeping the file's other values; false when the file could not be written.
bool writeKnobWheelPreference(const juce::File& file, bool knobsTurnWithWheel);

} // namespace kelto::morva
