// Where the sample chooser opens: the last sample's folder while it exists, else home.
#include "editor/DialogFolders.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace kelto::morva;

TEST(SampleChooserFolder, LastSamplesFolderWhileItExistsElseHome)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    juce::File folder;
    {
        const test_support::TemporaryFolder temporary("sample-chooser");
        folder = temporary.get();
        rememberSampleFolder(folder.getChildFile("kick.wav"));
        EXPECT_EQ(sampleChooserFolder(), folder);
    }
    ASSERT_FALSE(folder.exists());
    EXPECT_EQ(sampleChooserFolder(), home) << "a folder that went away falls back to home";
}
