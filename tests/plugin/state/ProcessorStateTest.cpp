// The processor's state entry points: a saved state restores the same patch in another processor,
// saving changes nothing, and a refused state leaves the plug-in exactly as it was.
#include "StateFixtures.h"

#include <gtest/gtest.h>

namespace kelto::morva
{
namespace
{
using namespace state_test;

// Drives getStateInformation and setStateInformation on whole processors and compares what can be
// observed around them: state bytes, model revision, undo and redo lists and the history marker.
// stateOf supplies the bytes for both the input and the comparison. Each reference value is taken
// before the call under test, since a later reading would hide a change.
juce::MemoryBlock stateOf(MorvaProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}
} // namespace

TEST(ProcessorState, SavedStateRestoresTheSamePatchAndClearsHistory)
{
    MorvaProcessor source;
    source.applyPatchSnapshot(everyNodeKindPatch(), GraphUpdateKind::fullReplacement, false);
    const auto revision = source.model.revision.load();
    const juce::MemoryBlock saved = stateOf(source);
    EXPECT_EQ(source.model.revision.load(), revision) << "saving changed the patch";
    EXPECT_EQ(stateOf(source), saved);

    MorvaProcessor target;
    // Entries are put into both lists by hand, so that clearing them can be seen; a new processor
    // could pass with lists that were empty all along.
    target.undoHistory.push_back({ target.model.snapshot(), target.historyMarker });
    target.redoHistory.push_back({ target.model.snapshot(), target.historyMarker });
    const auto marker = target.historyMarker;
    target.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_TRUE(target.undoHistory.empty());
    EXPECT_TRUE(target.redoHistory.empty());
    EXPECT_NE(target.historyMarker, marker);
    EXPECT_EQ(stateOf(target), saved);
    EXPECT_TRUE(samePatch(target.model.snapshot(), source.model.snapshot()));
}

TEST(ProcessorState, RefusedStatesLeaveThePlugInAsItWas)
{
    // modules[1] is the grain citadel. Its bank is well formed except for the first word, so the
    // rest of the patch gives no reason to refuse it.
    PatchSnapshot badBank = everyNodeKindPatch();
    GrainBankArray banks;
    banks[0] = grainBank(true, 1);
    banks[0][0] = 0; // not the record's magic
    badBank.modules[1].grainBanks = std::make_shared<const GrainBankArray>(banks);
    const juce::MemoryBlock malformed = writePluginStateBytes(badBank);
    const juce::MemoryBlock wrongRoot = stateBytes(juce::ValueTree("KELTO_REDIVAD_MORVA_PATCHES"));
    juce::MemoryBlock truncated = writePluginStateBytes(everyNodeKindPatch());
    truncated.setSize(truncated.getSize() / 2);
    const std::vector<juce::MemoryBlock> refused = { malformed, wrongRoot, truncated, juce::MemoryBlock("junk", 4) };

    MorvaProcessor p;
    p.undoHistory.push_back({ p.model.snapshot(), p.historyMarker });
    const juce::MemoryBlock before = stateOf(p);
    const auto revision = p.model.revision.load();
    const auto marker = p.historyMarker;
    for (const juce::MemoryBlock& bytes : refused)
    {
        p.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        // The same pointer with a negative and a zero size: each must be refused by its length
        // alone.
        p.setStateInformation(bytes.getData(), -5);
        p.setStateInformation(bytes.getData(), 0);
    }
    EXPECT_EQ(p.model.revision.load(), revision);
    EXPECT_EQ(p.historyMarker, marker);
    // The entry pushed before the loop must survive all twelve calls, four blocks with three sizes
    // each.
    EXPECT_EQ(p.undoHistory.size(), 1u);
    EXPECT_EQ(stateOf(p), before);
}

} // namespace kelto::morva
