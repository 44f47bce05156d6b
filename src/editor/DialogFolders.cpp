#include "editor/DialogFolders.h"

namespace kelto::morva
{

namespace
{
// A view setting like the zoom: shared by every window of the process, never stored.
juce::File& lastSampleFolder()
{
    static juce::File folder;
    return folder;
}
} // namespace

juce::File dialogFolder(const juce::File& preferred, const juce::File& fallback)
{
    return preferred.isDirectory() ? preferred : fallback;
}

juce::File sampleChooserFolder()
{
    return dialogFolder(lastSampleFolder(), juce::File::getSpecialLocation(juce::File::userHomeDirectory));
}

void rememberSampleFolder(const juce::File& sample)
{
    lastSampleFolder() = sample.getParentDirectory();
}

} // namespace kelto::morva
