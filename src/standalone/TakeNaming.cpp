/*
 * Builds a take's path from a folder, a time and a patch title cleaned of characters a file name
 * cannot hold.
 */
#include "standalone/TakeNaming.h"

namespace kelto::morva
{

namespace
{
constexpr int longestTitle = 80;
constexpr const char* untitled = "Untitled";

// Printable characters only, none that a file system forbids or gives a meaning, no leading dot.
juce::String fileTitle(const juce::String& title)
{
    juce::String printable;
    for (const auto c : title)
        printable << (c < 0x20 || c == 0x7f ? juce::juce_wchar(' ') : c);
    auto legal = juce::File::createLegalFileName(printable).trim();
    // Trimming after each dot uncovers the next one: ". .Pad" becomes ".Pad", then "Pad".
    while (legal.startsWithChar('.'))
        legal = legal.substring(1).trimStart();
    // The cut at 80 characters can leave a space at the end, hence the second trim.
    legal = legal.substring(0, longestTitle).trim();
    return legal.isEmpty() ? juce::String(untitled) : legal;
}
} // namespace

juce::File takeFolder()
{
    const auto music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

juce::File newTakeFile(const juce::File& folder, juce::Time when, const juce::String& patchTitle)
{
    // A name already in use gets a number in brackets before the extension.
    return folder.getChildFile(when.formatted("%Y-%m-%d %H-%M-%S ") + fileTitle(patchTitle) + ".wav").getNonexistentSibling(true);
}

} // namespace kelto::morva
