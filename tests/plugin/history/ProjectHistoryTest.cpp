/*
 * Checks the rules of the undo and redo stacks one at a time, on a freshly prepared processor.
 * beginProjectEdit stores the state before a change, so it has to run ahead of the edit it belongs
 * to. Undo and redo then move states between the two stacks, and the tests follow this through
 * stack sizes, saved bytes, the history marker and the engine's generation counters. The engine's
 * counters are read after a rendered block, because that is when it takes up a change.
 */
#include "HistoryFixture.h"

#include "plugin/patch/ProjectHistory.h"

using namespace history_test;

namespace
{
// One recorded edit of the first VCO's coarse tuning to a distinct value.
void recordedTuning(MorvaProcessor& p, int n)
{
    p.beginProjectEdit();
    // Gives -45 for 0 and 19 for 64, and repeats only after 90 values, so neighbouring steps can
    // always be told apart.
    p.setModuleParameter(2, 0, static_cast<float>(n % 90 - 45));
}
} // namespace

TEST_F(HistoryFixture, SixtyFiveStepsKeepTheNewestSixtyFour)
{
    std::vector<float> before;
    for (int n = 0; n < 65; ++n)
    {
        before.push_back(p.patchSnapshot().findModule(2)->parameters[0]);
        recordedTuning(p, n);
    }
    ASSERT_EQ(p.undoHistory.size(), 64u);
    EXPECT_EQ(p.undoHistory.capacity(), 64u) << "the stack never grows past its reserved room";
    // Entry n was stored ahead of edit n. The 65th step pushed out the first, so the stack starts
    // at before[1] and ends at before[64].
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_EQ(p.undoHistory[i].snapshot.findModule(2)->parameters[0], before[i + 1]) << "entry " << i;
}

TEST_F(HistoryFixture, NewStepClearsRedoAndNotifiesTheHostEvenWhenTheEditChangesNothing)
{
    recordedTuning(p, 3);
    recordedTuning(p, 4);
    ASSERT_TRUE(p.undoProjectEdit());
    ASSERT_EQ(p.redoHistory.size(), 1u);
    // Cleared here so that the count below covers only the single beginProjectEdit.
    host.reset();
    p.beginProjectEdit(); // nothing follows
    EXPECT_TRUE(p.redoHistory.empty());
    EXPECT_EQ(p.undoHistory.size(), 2u);
    EXPECT_EQ(host.stateChanges, 1);
}

TEST_F(HistoryFixture, UndoAndRedoOnEmptyStacksChangeNothing)
{
    const std::string bytes = stateBytes();
    // The revision would reveal a patch rewritten with identical content, which the bytes alone
    // cannot show.
    const auto revision = p.model.revision.load();
    EXPECT_FALSE(p.undoProjectEdit());
    EXPECT_FALSE(p.redoProjectEdit());
    EXPECT_EQ(stateBytes(), bytes);
    EXPECT_EQ(p.model.revision.load(), revision);
    EXPECT_TRUE(p.undoHistory.empty());
    EXPECT_TRUE(p.redoHistory.empty());
    EXPECT_EQ(host.stateChanges, 0);
}

TEST_F(HistoryFixture, UndoThenRedoReturnsDocumentAndMarkerWithoutNotifyingTheHost)
{
    const std::string start = stateBytes();
    recordedTuning(p, 12);
    const std::string edited = stateBytes();
    const std::uint64_t marker = p.historyMarker;
    host.reset();

    ASSERT_TRUE(p.undoProjectEdit());
    EXPECT_EQ(stateBytes(), start);
    EXPECT_EQ(p.historyMarker, marker);
    ASSERT_TRUE(p.redoProjectEdit());
    EXPECT_EQ(stateBytes(), edited);
    EXPECT_EQ(p.historyMarker, marker);
    // Covers both the undo and the redo, since the counters were cleared after the edit.
    EXPECT_EQ(host.stateChanges, 0);
    EXPECT_EQ(p.undoHistory.size(), 1u);
    EXPECT_TRUE(p.redoHistory.empty());
}

TEST_F(HistoryFixture, UndoWithinALineageIsAnEditAndAcrossLineagesAFullReplacement)
{
    recordedTuning(p, 5); // lineage of the fixture's patch
    const std::string older = stateBytes();
    const std::uint64_t olderMarker = p.historyMarker;

    // A patch file load: one step, then a full replacement starting a new lineage.
    p.beginProjectEdit();
    // The stack now holds the fixture's patch and the tuned one, in that order, both from the
    // first lineage. The replacement carries a marker of its own.
    PatchModel fresh;
    p.applyPatchSnapshot(fresh.snapshot(), GraphUpdateKind::fullReplacement, false);
    ASSERT_NE(p.historyMarker, olderMarker);
    render();
    const auto structure = p.engine->lastAppliedStructureGeneration();

    ASSERT_TRUE(p.undoProjectEdit());
    render();
    EXPECT_EQ(stateBytes(), older);
    EXPECT_EQ(p.historyMarker, olderMarker);
    EXPECT_GT(p.engine->lastAppliedStructureGeneration(), structure) << "across lineages: full replacement";

    const auto structureAfter = p.engine->lastAppliedStructureGeneration();
    const auto generationAfter = p.engine->lastAppliedGeneration();
    // Goes from the tuned patch to the fixture's patch. The general generation must rise while the
    // structure generation stays, which tells an edit from a replacement.
    ASSERT_TRUE(p.undoProjectEdit());
    render();
    EXPECT_EQ(p.historyMarker, olderMarker);
    EXPECT_GT(p.engine->lastAppliedGeneration(), generationAfter);
    EXPECT_EQ(p.engine->lastAppliedStructureGeneration(), structureAfter) << "within the lineage: an edit";

    // REDO back into the loaded lineage is a full replacement again and takes its marker.
    ASSERT_TRUE(p.redoProjectEdit());
    // The first redo returns to the tuned patch and only the second crosses into the loaded one.
    // Its 8 modules lack the two that the fixture adds.
    ASSERT_TRUE(p.redoProjectEdit());
    render();
    EXPECT_NE(p.historyMarker, olderMarker);
    EXPECT_EQ(p.model.snapshot().modules.size(), 8u);
}

TEST_F(HistoryFixture, RedoWithAFullUndoStackDropsTheOldestUndoEntry)
{
    // Ordinary use cannot give a full undo stack together with something to redo, because the two
    // share 64 entries at most. The test reaches 63 and 1, then adds a copy of the last entry by
    // hand.
    for (int n = 0; n < 64; ++n)
        recordedTuning(p, n);
    ASSERT_TRUE(p.undoProjectEdit());
    recordedTuning(p, 70); // refills undo to 64, clears redo
    ASSERT_TRUE(p.undoProjectEdit());
    ASSERT_EQ(p.undoHistory.size(), 63u);
    // Put a 64th entry back without clearing redo.
    p.undoHistory.push_back(p.undoHistory.back());
    // The redo must push out the front entry to make room, so this value should be at the front
    // afterwards.
    const float secondOldest = p.undoHistory[1].snapshot.findModule(2)->parameters[0];
    ASSERT_TRUE(p.redoProjectEdit());
    EXPECT_EQ(p.undoHistory.size(), 64u);
    EXPECT_EQ(p.undoHistory.front().snapshot.findModule(2)->parameters[0], secondOldest);
}

TEST_F(HistoryFixture, StateLoadEmptiesTheHistoryOnlyWhenTheStateReads)
{
    recordedTuning(p, 1);
    recordedTuning(p, 2);
    ASSERT_TRUE(p.undoProjectEdit());
    const char garbage[] = "not a state";
    // Data that cannot be read must leave both stacks as they were, with one entry each.
    p.setStateInformation(garbage, sizeof garbage);
    EXPECT_EQ(p.undoHistory.size(), 1u);
    EXPECT_EQ(p.redoHistory.size(), 1u);

    juce::MemoryBlock state;
    p.getStateInformation(state);
    // The loaded state is the processor's own current one, so the stacks are emptied by the load
    // itself and not by a difference in content.
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_TRUE(p.undoHistory.empty());
    EXPECT_TRUE(p.redoHistory.empty());
}

TEST_F(HistoryFixture, StoredStepHasNoPerformanceFillWhileTheLiveBankKeepsIt)
{
    {
        std::lock_guard lock(p.model.mutex);
        ModulePlacement* m = p.model.current.findModule(sequencerId);
        // A new bank replaces the old one instead of being changed in place, because snapshots may
        // share the old pointer. Setting it directly on the model adds no history step.
        auto bank = std::make_shared<SequencerBank>(*m->sequencer);
        bank->fillMask = 0x0005;
        m->sequencer = bank;
    }
    const auto live = p.model.snapshot().findModule(sequencerId)->sequencer;
    p.beginProjectEdit();
    const auto& stored = p.undoHistory.back().snapshot.findModule(sequencerId)->sequencer;
    EXPECT_EQ(stored->fillMask, 0);
    EXPECT_NE(stored.get(), live.get()) << "a private copy";
    // Recording the step must clear the fill only in its own copy. Clearing it in the shared bank
    // would change what is playing.
    EXPECT_EQ(p.model.snapshot().findModule(sequencerId)->sequencer->fillMask, 0x0005);
    EXPECT_EQ(live->fillMask, 0x0005);
}

TEST(ProjectHistoryPush, OldestGoesFirstAndTheNewestIsLast)
{
    std::vector<int> stack;
    stack.reserve(projectHistoryLimit);
    // Of the values 0 to 99 the last 64 remain, so the front is 100 - 64 = 36. The unchanged
    // capacity shows that the oldest is removed before the new one is added.
    for (int i = 0; i < 100; ++i)
        pushProjectHistory(stack, i);
    ASSERT_EQ(stack.size(), projectHistoryLimit);
    EXPECT_EQ(stack.front(), 36);
    EXPECT_EQ(stack.back(), 99);
    EXPECT_EQ(stack.capacity(), projectHistoryLimit);
}

TEST_F(HistoryFixture, RackWidenedPast240ByAPasteKeepsItsWidthThroughUndoAndRedo)
{
    const ModulePlacement vco = *p.patchSnapshot().findModule(looseVcoId);
    const int start = p.patchSnapshot().columns;
    // The paste records its own step, so no beginProjectEdit comes before it. The removal further
    // down needs one.
    const auto id = p.pasteModuleCopy(vco, {}, 235, 0, false);
    ASSERT_TRUE(id.has_value());
    const auto pasted = p.patchSnapshot();
    ASSERT_EQ(pasted.findModule(*id)->xHp, 235);
    ASSERT_EQ(pasted.columns, 235 + 16 + 2) << "a paste may widen the rack past 240 HP";

    p.beginProjectEdit();
    ASSERT_TRUE(p.removeModule(*id));
    const std::string removed = stateBytes();
    ASSERT_EQ(p.patchSnapshot().columns, 253) << "a removal leaves the width";

    ASSERT_TRUE(p.undoProjectEdit());
    EXPECT_EQ(p.patchSnapshot().columns, 253);
    EXPECT_NE(p.patchSnapshot().findModule(*id), nullptr);
    ASSERT_TRUE(p.redoProjectEdit());
    EXPECT_EQ(p.patchSnapshot().columns, 253);
    EXPECT_EQ(stateBytes(), removed);
    // The first undo brings the pasted module back again and the second takes away the paste,
    // which also restores the original width.
    ASSERT_TRUE(p.undoProjectEdit());
    ASSERT_TRUE(p.undoProjectEdit());
    EXPECT_EQ(p.patchSnapshot().columns, start) << "before the paste";
}
