// Where a recorded take goes and what it is called: the user's music folder (documents when there
// is none), "2026-12-25 14-03-07 Patch Title.wav" with the patch's title made safe for a file name.
#pragma once

#include <juce_core/juce_core.h>

namespace kelto::morva
{

juce::File takeFolder();
// A file in folder that does not exist yet, named for when and the patch's title.
juce::File newTakeFile(const juce::File& folder, juce::Time when, const juce::String& patchTitle);

} // namespace kelto::morva
