// The committed module reference (docs/modules.md, docs/faces/*.png) is what the generator writes
// now: the text byte for byte, the pictures pixel for pixel (a PNG's bytes depend on the encoder's
// build, its pixels do not), and no picture of a type the catalog does not hold.
#include "support/JuceEnvironment.h"
#include "support/TemporaryFolder.h"
#include "tools/modulereference/files/ReferenceFiles.h"

#include "engine/catalog/ModuleCatalog.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kelto::morva;

namespace
{
// Streamed into the failures that concern docs/, so a stale reference tells the reader which
// script to run. Checks on the freshly generated files leave it out, because regenerating would
// not help there.
constexpr const char* regenerate = "docs/ is stale: regenerate it with scripts/module-reference.sh";

// Loops over the bounds of a alone, so a larger b would have its extra pixels ignored. The caller
// must first establish that both images have the same bounds. Whole ARGB values are compared, so a
// change in alpha alone also counts.
int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB() ? 1 : 0;
    return differing;
}
} // namespace

TEST(ModuleReferenceFiles, CommittedReferenceMatchesTheGenerator)
{
    const char* root = std::getenv("MORVA_SOURCE_DIR");
    if (root == nullptr)
        GTEST_SKIP() << "MORVA_SOURCE_DIR names the source tree when ctest runs this test";
    const auto docs = juce::File(juce::String::fromUTF8(root)).getChildFile("docs");
    test_support::TemporaryFolder fresh("module-reference");
    ASSERT_TRUE(fresh.get().isDirectory());
    // An empty string is taken as success; any other text appears in the failure output.
    ASSERT_EQ(reference::writeModuleReference(fresh.get()), juce::String());

    juce::MemoryBlock committed, generated;
    ASSERT_TRUE(docs.getChildFile("modules.md").loadFileAsData(committed)) << regenerate;
    ASSERT_TRUE(fresh.getChildFile("modules.md").loadFileAsData(generated));
    EXPECT_TRUE(committed == generated) << "modules.md differs. " << regenerate;

    const auto faces = docs.getChildFile("faces");
    // Directories are counted too, so a stray folder fails as well as a leftover picture. The loop
    // below finds one picture per catalog type, and together the two checks rule out extras.
    EXPECT_EQ(faces.getNumberOfChildFiles(juce::File::findFilesAndDirectories), static_cast<int>(moduleTypeCount))
        << "docs/faces holds other files than the 97 pictures. " << regenerate;
    for (const auto& spec : moduleCatalog())
    {
        const auto name = juce::String(std::string(spec.id)) + ".png";
        const auto expected = juce::ImageFileFormat::loadFrom(faces.getChildFile(name));
        const auto image = juce::ImageFileFormat::loadFrom(fresh.getChildFile("faces").getChildFile(name));
        ASSERT_TRUE(image.isValid()) << name;
        ASSERT_TRUE(expected.isValid()) << name << " is missing. " << regenerate;
        // Must stay fatal and ahead of the pixel count, which relies on equal bounds.
        ASSERT_EQ(expected.getBounds(), image.getBounds()) << name << ". " << regenerate;
        EXPECT_EQ(differingPixels(expected, image), 0) << name << " differs. " << regenerate;
    }
}

TEST(ModuleReferenceFiles, PicturesAreHalfSizeFacesAndSmall)
{
    test_support::TemporaryFolder fresh("module-faces");
    ASSERT_EQ(reference::writeModuleReference(fresh.get()), juce::String());
    juce::int64 bytes = 0;
    for (const auto& spec : moduleCatalog())
    {
        const auto file = fresh.getChildFile("faces").getChildFile(juce::String(std::string(spec.id)) + ".png");
        const auto image = juce::ImageFileFormat::loadFrom(file);
        // A face is 8 pixels wide per HP, so a 10 HP module gives an 80 pixel picture; the height
        // is the same for all widths.
        EXPECT_EQ(image.getWidth(), spec.widthHp * 8) << spec.id;
        EXPECT_EQ(image.getHeight(), 204) << spec.id;
        bytes += file.getSize();
    }
    // The limit of 2097152 bytes applies to the sum over the whole catalog, not to each picture.
    EXPECT_LT(bytes, 2 * 1024 * 1024) << "the pictures should stay small";
}
