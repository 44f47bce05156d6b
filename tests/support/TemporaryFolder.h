// A folder of one test's own under the system's temporary folder. Its name carries the process id
// and a random suffix, and it is created atomically (mkdtemp), so tests running at the same time in
// other processes or checkouts never share it. It is removed with its contents when the object goes.
#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace test_support
{
class TemporaryFolder
{
public:
    // name: a short word naming the test's use, e.g. "patch-files".
    explicit TemporaryFolder(const char* name)
    {
        const auto base = juce::File::getSpecialLocation(juce::File::tempDirectory);
        std::string path = base.getChildFile(juce::String("morva-") + name + "-" + juce::String(getpid()) + "-XXXXXX")
                               .getFullPathName()
                               .toStdString();
        if (base.createDirectory() && mkdtemp(path.data()) != nullptr)
            folder = juce::File(path);
    }
    ~TemporaryFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The folder; no file at all when it could not be created (tests check isDirectory()).
    const juce::File& get() const { return folder; }
    juce::File getChildFile(const juce::String& name) const { return folder.getChildFile(name); }

private:
    juce::File folder;
};
} // namespace test_support
