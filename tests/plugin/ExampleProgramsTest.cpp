// The host's programs: "Current Rack", then the installed examples by title; choosing one loads it
// as the PATCH menu does, as one undo step.
#include "plugin/ExampleFolder.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"

#include <gtest/gtest.h>

using namespace kelto::morva;

namespace
{
std::vector<ExamplePatchEntry> installedExamples()
{
    return examplePatchEntries(installedExamplesFolder());
}
} // namespace

TEST(ExamplePrograms, CurrentRackThenTheInstalledExamplesByTitle)
{
    const auto examples = installedExamples();
    ASSERT_FALSE(examples.empty()) << installedExamplesFolder().getFullPathName();
    MorvaProcessor p;
    ASSERT_EQ(p.getNumPrograms(), 1 + static_cast<int>(examples.size()));
    EXPECT_EQ(p.getProgramName(0), "Current Rack");
    for (std::size_t i = 0; i < examples.size(); ++i)
        EXPECT_EQ(p.getProgramName(static_cast<int>(i) + 1), examples[i].name) << i;
    EXPECT_EQ(p.getProgramName(p.getNumPrograms()), "");
    EXPECT_EQ(p.getProgramName(-1), "");
    EXPECT_EQ(p.getCurrentProgram(), 0);
}

TEST(ExamplePrograms, ChoosingOneLoadsItsExampleAsOneUndoStep)
{
    const auto examples = installedExamples();
    ASSERT_GE(examples.size(), 2u);
    MorvaProcessor p;
    const PatchSnapshot before = p.model.snapshot();
    for (const int index : { 2, 1 })
    {
        const PatchFileReading example = readPatchFile(examples[static_cast<std::size_t>(index - 1)].file);
        ASSERT_TRUE(example.snapshot.has_value());
        p.setCurrentProgram(index);
        const PatchSnapshot loaded = p.model.snapshot();
        EXPECT_EQ(loaded.guide.title, example.snapshot->guide.title) << index;
        EXPECT_EQ(loaded.modules.size(), example.snapshot->modules.size()) << index;
        for (std::size_t s = 0; s < patchHostControlCount; ++s)
            EXPECT_EQ(p.getParameters()[static_cast<int>(s)]->getValue(), example.snapshot->hostControls[s].value)
                << index << " slot " << s;
    }
    ASSERT_TRUE(p.undoProjectEdit());
    EXPECT_EQ(p.model.snapshot().guide.title, readPatchFile(examples[1].file).snapshot->guide.title);
    ASSERT_TRUE(p.undoProjectEdit());
    EXPECT_EQ(p.model.snapshot().guide.title, before.guide.title);
    EXPECT_EQ(p.model.snapshot().modules.size(), before.modules.size());
    EXPECT_FALSE(p.undoProjectEdit());
}

TEST(ExamplePrograms, CurrentRackAndUnknownProgramsChangeNothing)
{
    MorvaProcessor p;
    const auto revision = p.model.revision.load();
    for (const int index : { 0, -1, p.getNumPrograms() })
        p.setCurrentProgram(index);
    EXPECT_EQ(p.model.revision.load(), revision);
    EXPECT_FALSE(p.undoProjectEdit());
}
