// Where the editor's file dialogs open. Message thread only.
#pragma once

#include <juce_core/juce_core.h>

namespace kelto::morva
{

// The folder a file dialog opens in: preferred when that folder exists, else fallback.
juce::File dialogFolder(const juce::File& preferred, const juce::File& fallback);

// The folder a LOAD SAMPLE chooser opens in: the folder of the last sample chosen in this process
// while it still exists, else the user's home.
juce::File sampleChooserFolder();

// Remembers the folder of a chosen sample file for the next LOAD SAMPLE chooser.
void rememberSampleFolder(const juce::File& sample);

} // namespace kelto::morva
