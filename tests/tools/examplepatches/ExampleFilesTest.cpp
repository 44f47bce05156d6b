// The committed examples/ folder (patches and samples) is exactly what the recipes generate, the set
// is what the PATCH menu promises (names, descriptions, enough of them, half playing by themselves),
// the samples are what the patches name, and the build installs it beside the plug-in's binaries.
// Asked for, the generator writes each example as patch text too, reading back to its file's state.
#include "plugin/PatchFile.h"
#include "plugin/PatchText.h"
#include "plugin/PluginStateTree.h"
#include "plugin/SampleFileReader.h"
#include "support/TemporaryFolder.h"
#include "tools/examplepatches/ExamplePatchFiles.h"
#include "tools/examplepatches/ExampleSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace kelto::morva;
using namespace kelto::morva::examples;

namespace
{
// Ends the failure messages of the committed-files test, so that a mismatch tells how to bring
// examples/ up to date.
const char* const regenerate = "regenerate them with scripts/example-patches.sh";

// Without MORVA_SOURCE_DIR this gives a default juce::File, which is no directory: the first test
// asserts on that before it compares anything.
juce::File committedFolder()
{
    const char* source = std::getenv("MORVA_SOURCE_DIR");
    return source == nullptr ? juce::File() : juce::File(source).getChildFile("examples");
}

// The patches and the samples of an examples folder, by their paths inside it.
std::set<juce::String> exampleFileNames(const juce::File& folder)
{
    // A sorted set, so two folders compare equal whatever order the file system lists them in.
    // Files with other extensions are left out and cannot cause a mismatch.
    std::set<juce::String> names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.kmmpatch"))
        names.insert(file.getFileName());
    // The "samples/" prefix keeps the name usable as a path below the folder: the tests hand it
    // straight to getChildFile.
    for (const auto& file : folder.getChildFile("samples").findChildFiles(juce::File::findFiles, false, "*.wav"))
        names.insert("samples/" + file.getFileName());
    return names;
}

// Where the build installs the examples: beside the VST3's shared library, inside the flat LV2
// bundle and beside the Standalone.
std::vector<juce::File> installedFolders()
{
    // The VST3 bundle keeps its library in a folder per architecture, such as
    // Contents/x86_64-linux, hence the search by pattern. No match adds no folder and two matches
    // add two, so the caller has to check the count.
    std::vector<juce::File> folders;
    const juce::File contents = juce::File(MORVA_VST3_BUNDLE).getChildFile("Contents");
    for (const auto& binaryFolder : contents.findChildFiles(juce::File::findDirectories, false, "*-linux"))
        folders.push_back(binaryFolder.getChildFile("examples"));
    folders.push_back(juce::File(MORVA_LV2_BUNDLE).getChildFile("examples"));
    folders.push_back(juce::File(MORVA_STANDALONE_APP).getSiblingFile("examples"));
    return folders;
}
} // namespace

TEST(ExamplePatchFiles, CommittedFilesAreWhatTheGeneratorWrites)
{
    const juce::File committed = committedFolder();
    ASSERT_TRUE(committed.isDirectory()) << "MORVA_SOURCE_DIR must name the source tree";
    test_support::TemporaryFolder temporary("example-patches");
    // An empty string is success; anything else is the error text, which the assertion then
    // prints.
    ASSERT_EQ(writeExamplePatches(temporary.get()), juce::String());

    const auto generated = exampleFileNames(temporary.get());
    // Comparing the whole sets finds files missing from examples/ as well as leftovers of a
    // removed recipe, which the loop over the generated names below would never visit.
    EXPECT_EQ(exampleFileNames(committed), generated) << "examples/ holds other files than the recipes; " << regenerate;
    for (const juce::String& name : generated)
    {
        juce::MemoryBlock fresh, stored;
        ASSERT_TRUE(temporary.getChildFile(name).loadFileAsData(fresh));
        // Loading and comparing share one expectation, so a missing file is reported by name and
        // the loop goes on to the next.
        EXPECT_TRUE(committed.getChildFile(name).loadFileAsData(stored) && stored == fresh)
            << "examples/" << name << " differs from its recipe; " << regenerate;
    }
}

TEST(ExamplePatchFiles, GeneratingTwiceGivesTheSameBytes)
{
    // Two separate runs of the recipes: anything that varies between calls, such as an unseeded
    // random value, would show up as differing bytes.
    const auto first = examplePatches();
    const auto second = examplePatches();
    // The loop indexes both lists by the first one's size, so a difference in length must stop the
    // test here.
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(examplePatchFileBytes(first[i].patch), examplePatchFileBytes(second[i].patch)) << first[i].fileName;
    const auto firstSamples = exampleSamples();
    const auto secondSamples = exampleSamples();
    ASSERT_EQ(firstSamples.size(), secondSamples.size());
    for (std::size_t i = 0; i < firstSamples.size(); ++i)
        EXPECT_EQ(firstSamples[i].bytes, secondSamples[i].bytes) << firstSamples[i].location;
}

// Every sample an example names is a small committed WAV that its reference describes exactly.
TEST(ExamplePatchFiles, SampleReferencesDescribeTheirCommittedFiles)
{
    const juce::File committed = committedFolder();
    std::size_t references = 0;
    for (const ExamplePatch& example : examplePatches())
        for (const ModulePlacement& module : example.patch.modules)
            for (const SampleAssetReference& ref : module.samples)
            {
                // A reference with an empty location names no file, so there is nothing to check
                // and it does not count.
                if (ref.location.empty())
                    continue;
                SCOPED_TRACE(std::string(example.fileName) + " " + ref.location);
                ++references;
                EXPECT_EQ(ref.storage, SampleStorage::managed) << "relative to the examples folder";
                const juce::File file = committed.getChildFile(juce::String(ref.location));
                juce::MemoryBlock bytes;
                ASSERT_TRUE(file.loadFileAsData(bytes));
                // 204800 bytes: at 16 bits and one channel that is about 102400 frames, or 2.1 s
                // at 48 kHz.
                EXPECT_LT(bytes.getSize(), 200u * 1024u);
                // The hash covers the whole file, header included, not just the audio data.
                EXPECT_EQ(sha256Hex(bytes.getData(), bytes.getSize()), ref.hash);
                juce::WavAudioFormat wav;
                // The stream reads from bytes without copying them (false), so bytes has to
                // outlive the reader; it is declared first and therefore destroyed last. The
                // reader owns the stream, and with true a failed open deletes it too.
                const std::unique_ptr<juce::AudioFormatReader> reader(
                    wav.createReaderFor(new juce::MemoryInputStream(bytes, false), true));
                ASSERT_NE(reader, nullptr);
                EXPECT_EQ(reader->numChannels, ref.channels);
                EXPECT_EQ(reader->sampleRate, static_cast<double>(ref.sampleRate));
                EXPECT_EQ(static_cast<std::uint64_t>(reader->lengthInSamples), ref.frames);
                EXPECT_EQ(reader->bitsPerSample, 16u);
                EXPECT_EQ(ref.name, file.getFileNameWithoutExtension().toStdString());
            }
    // Without this the test would pass with nothing checked if no example named a sample.
    EXPECT_GE(references, 1u) << "an example plays a sample of its own";
}

TEST(ExamplePatchFiles, EachIsNamedDescribedAndLoadsAsWritten)
{
    const auto all = examplePatches();
    ASSERT_GE(all.size(), 16u);
    std::size_t byItself = 0;
    std::set<std::string> titles;
    // Starts empty, so the first file name passes the order check below.
    std::string previousFile;
    for (const ExamplePatch& example : all)
    {
        SCOPED_TRACE(std::string(example.fileName));
        const PatchGuide& guide = example.patch.guide;
        EXPECT_TRUE(titles.insert(guide.title).second) << "title used twice";
        EXPECT_FALSE(guide.title.empty());
        EXPECT_FALSE(guide.route.empty());
        EXPECT_EQ(guide.route.find('\n'), std::string::npos) << "the description is one line";
        // Strictly less, so a repeated file name fails too. The comparison is by character: "10-"
        // sorts before "2-", which is why numbers need leading zeros.
        EXPECT_LT(previousFile, example.fileName) << "the table is in file-name order";
        previousFile = example.fileName;
        byItself += example.play == PatchPlay::byItself ? 1 : 0;

        // Reading the file back and installing it changes nothing of the patch.
        const juce::MemoryBlock bytes = examplePatchFileBytes(example.patch);
        juce::MemoryInputStream in(bytes, false);
        const PatchFileReading reading = readPatchFileStream(in, static_cast<juce::int64>(bytes.getSize()));
        ASSERT_TRUE(reading.snapshot.has_value()) << reading.error;
        // Snapshots are compared through their serialised state, so a value lost or changed in
        // reading shows up as different bytes.
        EXPECT_EQ(writePluginStateBytes(*reading.snapshot), writePluginStateBytes(example.patch));
        EXPECT_EQ(patchPlay(*reading.snapshot), example.play) << "the menu reads from the file what the table states";
    }
    // Doubling the count avoids rounding down: of 17 examples 9 must play by themselves, where 17
    // / 2 would let 8 pass.
    EXPECT_GE(2 * byItself, all.size()) << "at least half play by themselves";
}

TEST(ExamplePatchFiles, TextFormReadsBackToTheStateBytesOfEachPatchFile)
{
    test_support::TemporaryFolder binaryOnly("example-patches");
    ASSERT_EQ(writeExamplePatches(binaryOnly.get()), juce::String());
    EXPECT_FALSE(binaryOnly.getChildFile(exampleTextFolder).exists()) << "text only when asked";

    test_support::TemporaryFolder both("example-patches-text");
    ASSERT_EQ(writeExamplePatches(both.get(), ExampleForms::binaryAndText), juce::String());
    const auto examples = examplePatches();
    // One text file for each example and no others; the loop below then finds each by its name.
    EXPECT_EQ(both.getChildFile(exampleTextFolder).findChildFiles(juce::File::findFiles, false).size(),
              static_cast<int>(examples.size()));
    for (const ExamplePatch& example : examples)
    {
        SCOPED_TRACE(std::string(example.fileName));
        juce::MemoryBlock binary, text;
        ASSERT_TRUE(both.getChildFile(juce::String(std::string(example.fileName))).loadFileAsData(binary));
        // The header size is subtracted from this unsigned size below; a shorter file would wrap
        // round to a huge length. A file of the header alone fails as well.
        ASSERT_GT(binary.getSize(), patchFileHeaderSize);
        const juce::File textFile = exampleTextFile(both.get(), example);
        EXPECT_EQ(textFile.getFileName(), juce::String(std::string(example.fileName)).replace(".kmmpatch", ".json"));
        ASSERT_TRUE(textFile.loadFileAsData(text));

        // The length goes along with the pointer because a MemoryBlock's data has no terminating
        // zero.
        const PatchTextReading tree = treeOfPatchText({ static_cast<const char*>(text.getData()), text.getSize() });
        ASSERT_TRUE(tree.tree.has_value()) << tree.error;
        const PatchFileReading reading = readPatchTree(*tree.tree);
        ASSERT_TRUE(reading.snapshot.has_value()) << reading.error;
        // The patch file without its header is the bare state, which is what writePluginStateBytes
        // gives for the snapshot read from the text.
        const juce::MemoryBlock state(static_cast<const char*>(binary.getData()) + patchFileHeaderSize,
                                      binary.getSize() - patchFileHeaderSize);
        EXPECT_EQ(writePluginStateBytes(*reading.snapshot), state);
    }
}

TEST(ExamplePatchFiles, InstalledBesideEveryFormatsBinaryAsCommitted)
{
    const juce::File committed = committedFolder();
    const auto names = exampleFileNames(committed);
    // Two empty folders would compare equal, so an empty examples/ must fail here.
    ASSERT_FALSE(names.empty());
    const auto folders = installedFolders();
    // One VST3 architecture folder, the LV2 bundle and the Standalone make three; a VST3 bundle
    // with no "-linux" folder would give two and go unchecked.
    ASSERT_EQ(folders.size(), 3u) << "one binary folder in the VST3 bundle";
    for (const juce::File& folder : folders)
    {
        // Equal sets also rule out stale files left in the install folder by an earlier build.
        EXPECT_EQ(exampleFileNames(folder), names) << folder.getFullPathName();
        for (const juce::String& name : names)
        {
            juce::MemoryBlock installed, stored;
            EXPECT_TRUE(folder.getChildFile(name).loadFileAsData(installed) && committed.getChildFile(name).loadFileAsData(stored)
                        && installed == stored)
                << folder.getChildFile(name).getFullPathName();
        }
    }
}
