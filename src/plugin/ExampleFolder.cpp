/*
 * Finds the example patches installed beside the running binary and turns each readable one into a
 * listing entry. Locating the folder and reading it are separate steps, so the reader takes any
 * folder and gives an empty list for one that does not exist.
 */
#include "plugin/ExampleFolder.h"

#include "plugin/PatchFile.h"
#include "plugin/platform/BinaryLocation.h"

namespace kelto::morva
{

juce::File installedExamplesFolder()
{
    const std::string binary = platform::binaryHoldingThisCode();
    return binary.empty() ? juce::File() : juce::File(binary).getSiblingFile("examples");
}

std::vector<ExamplePatchEntry> examplePatchEntries(const juce::File& folder)
{
    std::vector<ExamplePatchEntry> entries;
    if (!folder.isDirectory())
        return entries;
    auto files = folder.findChildFiles(juce::File::findFiles, false, juce::String("*") + patchFileExtension);
    files.sort();
    for (const juce::File& file : files)
    {
        // The whole patch is read, not just its name, so an unreadable file is left out of the
        // list.
        const PatchFileReading reading = readPatchFile(file);
        if (!reading.snapshot)
            continue;
        const PatchGuide& guide = reading.snapshot->guide;
        const juce::String title = juce::String::fromUTF8(guide.title.c_str());
        entries.push_back({ file, title.isNotEmpty() ? title : file.getFileNameWithoutExtension(),
                            patchPlay(*reading.snapshot), juce::String::fromUTF8(guide.route.c_str()) });
    }
    return entries;
}

} // namespace kelto::morva
