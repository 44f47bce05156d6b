/*
 * Turns the built example patches into files: each patch is serialised to plug-in state bytes and
 * written as a patch file, and when asked also converted through a value tree to patch text. The
 * samples are written after the last patch. Errors travel back as sentences, with an empty string
 * for success; the first failure ends the run, and files written before it stay in place.
 */
#include "tools/examplepatches/ExamplePatchFiles.h"

#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "plugin/PatchText.h"
#include "plugin/PluginStateTree.h"
#include "tools/examplepatches/ExampleSamples.h"

namespace kelto::morva::examples
{

namespace
{
// Writes bytes into file, making its folder when missing. Empty on success, else the failure sentence.
juce::String writeBytes(const juce::File& file, const void* data, std::size_t size)
{
    // JUCE reports success for a folder that already exists, so only a real failure returns here.
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return "Could not create " + file.getParentDirectory().getFullPathName() + ": " + made.getErrorMessage();
    if (!file.replaceWithData(data, size))
        return "Could not write " + file.getFullPathName();
    return {};
}
} // namespace

juce::MemoryBlock examplePatchFileBytes(const PatchSnapshot& patch)
{
    return patchFileBytes(writePluginStateBytes(patch));
}

std::string examplePatchText(const PatchSnapshot& patch)
{
    return patchTextOfTree(MorvaProcessor::snapshotToValueTree(patch));
}

juce::File exampleTextFile(const juce::File& folder, const ExamplePatch& example)
{
    // Only the last dot counts: "01-velvet-poly-saws.kmmpatch" becomes "01-velvet-poly-saws"
    // before the text extension is added.
    const juce::String name = juce::String(std::string(example.fileName)).upToLastOccurrenceOf(".", false, false);
    return folder.getChildFile(exampleTextFolder).getChildFile(name + patchTextExtension);
}

juce::String writeExamplePatches(const juce::File& folder, ExampleForms forms)
{
    if (const auto made = folder.createDirectory(); made.failed())
        return "Could not create " + folder.getFullPathName() + ": " + made.getErrorMessage();
    for (const ExamplePatch& example : examplePatches())
    {
        const juce::File file = folder.getChildFile(juce::String(std::string(example.fileName)));
        const juce::String error = writePatchFile(file, writePluginStateBytes(example.patch));
        // The file name is put in front here; the sentences from writeBytes already hold a full
        // path.
        if (error.isNotEmpty())
            return file.getFileName() + ": " + error;
        if (forms != ExampleForms::binaryAndText)
            continue;
        const std::string text = examplePatchText(example.patch);
        if (const juce::String failed = writeBytes(exampleTextFile(folder, example), text.data(), text.size());
            failed.isNotEmpty())
            return failed;
    }
    for (const ExampleSample& sample : exampleSamples())
    {
        // The location has a folder part, as in "samples/struck-bell.wav"; writeBytes makes that
        // subfolder.
        const juce::File file = folder.getChildFile(juce::String(std::string(sample.location)));
        if (const juce::String failed = writeBytes(file, sample.bytes.data(), sample.bytes.size()); failed.isNotEmpty())
            return failed;
    }
    return {};
}

} // namespace kelto::morva::examples
