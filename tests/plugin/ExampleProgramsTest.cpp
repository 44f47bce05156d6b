// The host's programs: "Current Rack", then the installed examples by title; choosing one loads it
// as the PATCH menu does, as one undo step. A choice off the message thread is only handed over
// (the audio thread's allocates nothing), a save before it loads saves its patch, and a host state
// set after it wins.
#include "plugin/ExampleFolder.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "plugin/PluginStateTree.h"
#include "support/AllocationCounter.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kelto::morva;

namespace
{
std::vector<ExamplePatchEntry> installedExamples()
{
    return examplePatchEntries(installedExamplesFolder());
}

// A file that cannot be read gives the title of a default PatchSnapshot instead of an error, so a
// test that relies on this title has to make sure it differs from the one it started with.
std::string titleOf(const juce::File& example)
{
    return readPatchFile(example).snapshot.value_or(PatchSnapshot {}).guide.title;
}

// Takes the route of a host's save and reads the bytes back, so it reports what a saved project
// would hold, which can differ from the model's own title while a choice is waiting to load.
std::string savedTitle(MorvaProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation(state);
    return readPluginState(state.getData(), state.getSize()).value_or(PatchSnapshot {}).guide.title;
}

// Joins before it returns, so the lambdas may capture locals by reference and the caller can read
// their results without atomics.
template <typename Call>
void onOtherThread(Call&& call)
{
    std::thread other(std::forward<Call>(call));
    other.join();
}

// Each round runs the message loop for about a millisecond, which gives messages posted from other
// threads a chance to arrive.
void deliverMessages(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}
} // namespace

TEST(ExamplePrograms, CurrentRackThenTheInstalledExamplesByTitle)
{
    const auto examples = installedExamples();
    ASSERT_FALSE(examples.empty()) << installedExamplesFolder().getFullPathName();
    MorvaProcessor p;
    // Program 0 is the rack itself, so example i sits at program i + 1.
    ASSERT_EQ(p.getNumPrograms(), 1 + static_cast<int>(examples.size()));
    EXPECT_EQ(p.getProgramName(0), "Current Rack");
    for (std::size_t i = 0; i < examples.size(); ++i)
        EXPECT_EQ(p.getProgramName(static_cast<int>(i) + 1), examples[i].name) << i;
    // The count is one past the last program; it and -1 both give an empty name.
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
    // Program 2 is examples[1] and program 1 is examples[0]. Two different choices in a row let
    // the undos below show which patch each of them brings back.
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
    // The first undo takes back program 1 and returns to program 2's example, the second returns
    // to the starting patch, and the third finds nothing left: two choices made exactly two steps.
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
    // 0 keeps the rack, while -1 and the count lie just outside the range. None of them may touch
    // the model or leave an undo step.
    for (const int index : { 0, -1, p.getNumPrograms() })
        p.setCurrentProgram(index);
    EXPECT_EQ(p.model.revision.load(), revision);
    EXPECT_FALSE(p.undoProjectEdit());
}

TEST(ExamplePrograms, AChoiceOffTheMessageThreadIsSavedAtOnceAndLoadsAsOneUndoStep)
{
    const auto examples = installedExamples();
    ASSERT_GE(examples.size(), 2u);
    MorvaProcessor p;
    const std::string before = p.model.snapshot().guide.title;
    // The later checks tell a waiting choice from a loaded one by title alone, so the two titles
    // must differ.
    ASSERT_NE(titleOf(examples[1].file), before);
    // The host's audio thread automating the Program parameter.
    std::size_t allocations = 0;
    onOtherThread([&] {
        // Counting starts inside the thread and is read right after the call, so the cost of
        // starting the thread stays out of it.
        test::AllocationCounter counter;
        p.setCurrentProgram(2);
        allocations = counter.allocations();
    });
    if (!MORVA_SANITIZED)
    {
        EXPECT_EQ(allocations, 0u);
    }
    // A save before the message thread has run: on it, and on a host thread of its own.
    EXPECT_EQ(savedTitle(p), titleOf(examples[1].file));
    std::string hostSaved;
    onOtherThread([&] { hostSaved = savedTitle(p); });
    EXPECT_EQ(hostSaved, titleOf(examples[1].file));
    EXPECT_EQ(p.model.snapshot().guide.title, before) << "the save changes nothing";

    // The load happens here, on the message thread; until now only saves have seen the choice.
    p.serviceMessageThread();
    EXPECT_EQ(p.model.snapshot().guide.title, titleOf(examples[1].file));
    EXPECT_EQ(savedTitle(p), titleOf(examples[1].file));
    ASSERT_TRUE(p.undoProjectEdit());
    EXPECT_EQ(p.model.snapshot().guide.title, before);
    EXPECT_FALSE(p.undoProjectEdit());
    // If the choice were still waiting after its load, this call would load it again and override
    // the undo.
    p.serviceMessageThread();
    EXPECT_EQ(p.model.snapshot().guide.title, before) << "a loaded choice loads once";
}

TEST(ExamplePrograms, AHostStateSetAfterAChoiceWins)
{
    const auto examples = installedExamples();
    ASSERT_FALSE(examples.empty());
    MorvaProcessor p;
    PatchSnapshot restored = p.model.snapshot();
    restored.guide.title = "Restored by the host";
    const juce::MemoryBlock state = writePluginStateBytes(restored);
    onOtherThread([&] {
        p.setCurrentProgram(1);
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    });
    // The state came after the choice, so even a save made before any message has run must show
    // the restored title.
    EXPECT_EQ(savedTitle(p), restored.guide.title);
    // Gives a leftover choice both ways to load, by posted message and by the service call, before
    // checking that the restored patch still stands.
    deliverMessages(5);
    p.serviceMessageThread();
    EXPECT_EQ(p.model.snapshot().guide.title, restored.guide.title);
    EXPECT_EQ(savedTitle(p), restored.guide.title);
}
