/*
 * Composes paths only: an environment override or a platform default gives the base, child names
 * are appended, and nothing is created on disk.
 */
#include "editor/PatchFolders.h"

namespace kelto::morva
{

namespace
{
// Part of both paths, so changing it leaves existing patches and cached thumbnails behind under
// the old name.
constexpr const char* productFolderName = "Kelto Redivad Morva";

// The folder an environment variable names, or fallback when it is unset or not absolute.
juce::File environmentFolder(const char* name, const juce::File& fallback)
{
    const juce::String path = juce::SystemStats::getEnvironmentVariable(name, {});
    // juce::File expects an absolute path, so a relative value is rejected first.
    return juce::File::isAbsolutePath(path) ? juce::File(path) : fallback;
}
} // namespace

juce::File userDocumentsFolder()
{
    return environmentFolder("XDG_DOCUMENTS_DIR", juce::File::getSpecialLocation(juce::File::userDocumentsDirectory));
}

juce::File userPatchFolder()
{
    return userDocumentsFolder().getChildFile(productFolderName).getChildFile("Patches");
}

juce::File thumbnailCacheFolder()
{
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return environmentFolder("XDG_CACHE_HOME", home.getChildFile(".cache"))
        .getChildFile(productFolderName)
        .getChildFile("thumbnails");
}

} // namespace kelto::morva
