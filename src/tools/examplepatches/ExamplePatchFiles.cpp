#include "tools/examplepatches/ExamplePatchFiles.h"

#include "plugin/PatchFile.h"
#include "plugin/PluginStateTree.h"

namespace kelto::morva::examples
{

juce::MemoryBlock examplePatchFileBytes(const PatchSnapshot& patch)
{
    return patchFileBytes(writePluginStateBytes(patch));
}

juce::String writeExamplePatches(const juce::File& folder)
{
    if (const auto made = folder.createDirectory(); made.failed())
        return "Could not create " + folder.getFullPathName() + ": " + made.getErrorMessage();
    for (const ExamplePatch& example : examplePatches())
    {
        const juce::File file = folder.getChildFile(juce::String(std::string(example.fileName)));
        const juce::String error = writePatchFile(file, writePluginStateBytes(example.patch));
        if (error.isNotEmpty())
            return file.getFileName() + ": " + error;
    }
    return {};
}

} // namespace kelto::morva::examples
