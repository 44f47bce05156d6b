#include "tools/examplepatches/ExamplePatchFiles.h"

#include "plugin/PatchFile.h"
#include "plugin/PluginStateTree.h"
#include "tools/examplepatches/ExampleSamples.h"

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
    for (const ExampleSample& sample : exampleSamples())
    {
        const juce::File file = folder.getChildFile(juce::String(std::string(sample.location)));
        if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
            return "Could not create " + file.getParentDirectory().getFullPathName() + ": " + made.getErrorMessage();
        if (!file.replaceWithData(sample.bytes.data(), sample.bytes.size()))
            return "Could not write " + file.getFullPathName();
    }
    return {};
}

} // namespace kelto::morva::examples
