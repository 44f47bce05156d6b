/*
 * Exercises the edge cases of the processor's edit methods: refusals, clamping, cleanup after a
 * removal, sharing of sequencer banks, and the interplay of host slots, macros and gestures. A
 * test edits the model through p, then compares model snapshots, the undo history and the host's
 * counters. Where the engine is checked as well, render() runs first so that it can take the edit
 * up. Set-up calls may leave undo steps and host counts behind, so several tests clear undoHistory
 * and call host.reset() just before the part they measure.
 */
#include "HistoryFixture.h"

#include "engine/HostControlMapping.h"
#include "engine/PerformanceParameter.h"
#include "plugin/patch/WorkshopState.h"

using namespace history_test;

namespace
{
// Serialises a snapshot so that two documents can be compared as whole byte strings instead of
// field by field.
std::string bytesOf(const PatchSnapshot& s)
{
    const juce::MemoryBlock b = writePluginStateBytes(s);
    // The length is passed along because state bytes may contain zeros, where a plain C string
    // would end.
    return std::string(static_cast<const char*>(b.getData()), b.getSize());
}

// Scans upwards from the given index, inclusive, and returns 255 when nothing from there on
// qualifies. Passing the previous result plus one finds the next match.
std::uint8_t firstPerformanceParameter(ModuleType type, std::uint8_t from = 0)
{
    for (std::uint8_t i = from; i < moduleSpec(type).parameters.size(); ++i)
        if (performanceParameter(type, i))
            return i;
    return 255;
}
} // namespace

// Snapshots share a sequencer bank by pointer, so an edit has to put a new bank into the model
// rather than write into the one a snapshot still holds.
TEST_F(HistoryFixture, SequencerEditsNeverChangeABankAHistoryStepOrSnapshotHolds)
{
    std::vector<std::string> stored;
    const PatchSnapshot held = p.model.snapshot();
    // Dereferencing copies the contents, so this baseline cannot change along with the bank that
    // held points to.
    const SequencerBank heldBank = *held.findModule(sequencerId)->sequencer;
    for (int n = 0; n < 20; ++n)
    {
        // The caller opens the undo step, since the two sequencer methods below do not record one
        // themselves. Its bytes are taken at once, before the edit could disturb them.
        p.beginProjectEdit();
        stored.push_back(bytesOf(p.undoHistory.back().snapshot));
        SequencerStep s;
        s.gate = 1;
        s.note = static_cast<std::uint8_t>(40 + n);
        // n = 2, 5, 8, 11, 14 and 17 replace a whole pattern and the rest set a single step, so
        // both ways of writing are mixed.
        if (n % 3 == 2)
        {
            SequencerPattern pattern;
            pattern.steps[static_cast<std::size_t>(n % 16)][0] = s;
            ASSERT_TRUE(p.replaceSequencerPattern(sequencerId, static_cast<std::uint8_t>(n % 8), pattern));
        }
        else
            p.setSequencerStep(sequencerId, static_cast<std::uint8_t>(n % 16), static_cast<std::uint8_t>(n % 5), s);
    }
    // Index i matches stored[i] only while the history still keeps its oldest entry, so all twenty
    // steps must fit in it.
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_TRUE(bytesOf(p.undoHistory[i].snapshot) == stored[i]) << "history step " << i << " changed";
    EXPECT_EQ(*held.findModule(sequencerId)->sequencer, heldBank) << "a snapshot's shared bank was written";
    // Compares pointers, not contents: the edited model must hold a different bank object.
    EXPECT_NE(p.model.snapshot().findModule(sequencerId)->sequencer.get(), held.findModule(sequencerId)->sequencer.get());
}

TEST_F(HistoryFixture, SequencerStepIsNormalisedAndWrittenIntoTheSelectedPattern)
{
    {
        // The lock covers just this direct write and is released before the model is used through
        // the processor again.
        std::lock_guard lock(p.model.mutex);
        p.model.current.findModule(sequencerId)->sequencer.reset(); // a sequencer without a bank
    }
    SequencerStep s;
    s.gate = 1;
    s.gateLength = 0;
    p.setSequencerStep(sequencerId, 16, 0, s); // track 16: nothing
    EXPECT_EQ(p.model.snapshot().findModule(sequencerId)->sequencer, nullptr);
    // A valid edit first supplies the missing bank from the default one and then writes the step,
    // raising the gate length from 0 to 1.
    p.setSequencerStep(sequencerId, 2, 3, s);
    const auto bank = p.model.snapshot().findModule(sequencerId)->sequencer;
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->patterns[bank->selectedPattern].steps[2][3].gateLength, 1);
    EXPECT_EQ(bank->patterns[0].steps[0][0].note, makeDefaultSequencerBank().patterns[0].steps[0][0].note)
        << "the new-sequencer bank";
    // Pattern indices run from 0 to 7, and module 2 is a VCO, which has no pattern to replace.
    EXPECT_FALSE(p.replaceSequencerPattern(sequencerId, 8, SequencerPattern {}));
    EXPECT_FALSE(p.replaceSequencerPattern(2, 0, SequencerPattern {}));
}

// Ties the loose VCO to a host slot, a macro, a cable, a sample request and the workshop's locks
// and cv, then removes it once and checks them in turn. Entries of module 2 sit beside some of
// these to show that only the removed id is cleaned out.
TEST_F(HistoryFixture, RemoveModuleCleansBindingsCablesSampleRequestsAndWorkshop)
{
    const std::uint32_t gone = looseVcoId;
    const std::uint8_t bound = firstPerformanceParameter(ModuleType::vco);
    // A second parameter is needed because mapping a parameter to a macro takes away its direct
    // host binding. Had the first search returned 255, the plus one would wrap to 0, this search
    // would fail too, and the assert below would catch both.
    const std::uint8_t targeted = firstPerformanceParameter(ModuleType::vco, static_cast<std::uint8_t>(bound + 1));
    ASSERT_NE(targeted, 255);
    p.assignHostControl(12, gone, bound);
    PerformanceTarget t;
    t.module = gone;
    t.type = ModuleType::vco;
    t.parameter = targeted;
    ASSERT_TRUE(p.mapPerformanceTarget(2, t, "Pitch"));
    PatchSnapshot s = p.model.snapshot();
    // The fields are cable id, source, source port, target, target port and colour, so this cable
    // leads from the module to be removed into module 3.
    s.cables.push_back({ 900, gone, 1, 3, 0, 2 });
    s.workshop.locks = { gone, 2 };
    s.workshop.cv = gone;
    p.applyPatchSnapshot(s, GraphUpdateKind::edit, false);
    ASSERT_EQ(p.model.snapshot().findModule(gone) != nullptr, true);
    {
        std::lock_guard lock(p.sampleRequestMutex);
        p.sampleRequests[{ gone, 0 }] = {};
        p.sampleRequests[{ 2, 1 }] = {};
    }
    // The gesture is opened in the processor's flag and towards the host alike, so the removal has
    // one to end. The reset that follows keeps this begin out of the counts.
    p.hostGestureOpen[12] = 1;
    p.hostParameters[12]->beginChangeGesture();
    host.reset();
    const auto generation = p.hostControlValues.slots[12].generation.load();

    ASSERT_TRUE(p.removeModule(gone));
    const PatchSnapshot after = p.model.snapshot();
    EXPECT_EQ(after.findModule(gone), nullptr);
    // Module 0 means unbound. The slot stays reserved and keeps its parameter number even though
    // the module is gone.
    EXPECT_EQ(after.hostControls[12].module, 0u);
    EXPECT_TRUE(after.hostControls[12].reserved);
    EXPECT_EQ(after.hostControls[12].parameter, bound);
    EXPECT_GT(p.hostControlValues.slots[12].generation.load(), generation);
    EXPECT_EQ(p.hostGestureOpen[12], 0u);
    EXPECT_EQ(host.gestureEnds[12], 1);
    for (const CablePlacement& c : after.cables)
        EXPECT_TRUE(c.source != gone && c.target != gone);
    EXPECT_EQ(p.sampleRequests.count({ gone, 0 }), 0u);
    EXPECT_EQ(p.sampleRequests.count({ 2, 1 }), 1u);
    EXPECT_TRUE(after.workshop.macros[2].targets.empty());
    EXPECT_EQ(after.workshop.locks, std::vector<std::uint32_t> { 2 });
    EXPECT_EQ(after.workshop.cv, 0u);
    EXPECT_FALSE(p.removeModule(gone));
    // The lookup below asks the engine, which takes up the new graph during a render.
    render();
    EXPECT_EQ(p.engine->findModuleSlot(gone), noSlot);
}

TEST_F(HistoryFixture, DirectEditsOfWorkshopOwnedParametersAreIgnored)
{
    const std::uint8_t parameter = firstPerformanceParameter(ModuleType::lfo);
    PerformanceTarget t;
    t.module = 7;
    t.type = ModuleType::lfo;
    t.parameter = parameter;
    ASSERT_TRUE(p.mapPerformanceTarget(0, t, "Rate"));
    PatchWorkshopState w = p.model.snapshot().workshop;
    w.enabled = true;
    p.updateWorkshop(w);
    const auto revision = p.model.revision.load();
    // updateWorkshop publishes a whole graph. It has to be applied before the generation is read,
    // or the later comparison would see this set-up instead of the edit.
    render();
    const auto generation = p.engine->lastAppliedGeneration();
    const float maximum = moduleSpec(ModuleType::lfo).parameters[parameter].maximum;
    const float stored = p.model.snapshot().findModule(7)->parameters[parameter];
    // If the stored value were already the maximum, the checks for "unchanged" below would prove
    // nothing.
    ASSERT_NE(stored, maximum);
    p.setModuleParameter(7, parameter, maximum);
    render();
    EXPECT_EQ(p.model.revision.load(), revision);
    EXPECT_EQ(p.model.snapshot().findModule(7)->parameters[parameter], stored);
    EXPECT_EQ(p.engine->lastAppliedGeneration(), generation);
    EXPECT_NE(engineModuleOf(7)->parameters[parameter], maximum) << "the macro moves it, not the edit";
}

TEST_F(HistoryFixture, EditOfAMacroTargetMovesTheMacro)
{
    const std::uint8_t parameter = firstPerformanceParameter(ModuleType::lfo);
    const ParameterSpec& spec = *parameterSpec(ModuleType::lfo, parameter);
    PerformanceTarget t;
    t.module = 7;
    t.type = ModuleType::lfo;
    t.parameter = parameter;
    t.low = 0.2f;
    t.high = 0.8f;
    t.curve = 1.0f;
    ASSERT_TRUE(p.mapPerformanceTarget(2, t, "Wide"));
    const struct
    {
        float normalised, slot58;
    } cases[] = { { 0.5f, 0.5f }, { 0.9f, 1.0f }, { 0.1f, 0.0f } };
    for (const auto& c : cases)
    {
        const auto revision = p.model.revision.load();
        p.setModuleParameter(7, parameter, hostControlToRaw(spec, c.normalised));
        EXPECT_NEAR(p.hostParameters[58]->getValue(), c.slot58, 1e-5f) << c.normalised;
        EXPECT_EQ(p.model.revision.load(), revision) << "the parameter itself follows the macro";
    }
    // With low equal to high there is no range to invert, so the edit must leave the macro where
    // it is.
    t.high = t.low;
    ASSERT_TRUE(p.mapPerformanceTarget(2, t, "Flat"));
    const float now = p.hostParameters[58]->getValue();
    p.setModuleParameter(7, parameter, hostControlToRaw(spec, 0.5f));
    EXPECT_EQ(p.hostParameters[58]->getValue(), now);
}

TEST_F(HistoryFixture, PerformanceValueRefusalsAndGestures)
{
    // Slot 55 holds the morph and 56 to 63 the eight macros; 54 and 64 lie just outside on either
    // side.
    EXPECT_FALSE(p.setPerformanceValue(54, 0.5f));
    EXPECT_FALSE(p.setPerformanceValue(64, 0.5f));
    p.assignHostControl(60, 7, 0);
    p.undoHistory.clear();
    host.reset();
    EXPECT_FALSE(p.setPerformanceValue(60, 0.5f)) << "bound to a module parameter";

    ASSERT_TRUE(p.setPerformanceValue(57, 0.25f));
    EXPECT_EQ(p.undoHistory.size(), 1u);
    EXPECT_EQ(host.gestureBegins[57], 1);
    EXPECT_EQ(host.gestureEnds[57], 1);
    // Setting the value already held counts as success but records no further step.
    EXPECT_TRUE(p.setPerformanceValue(57, 0.25f)) << "unchanged value";
    EXPECT_EQ(p.undoHistory.size(), 1u);
    // NaN is stored as 0. That differs from 0.25, so it is a real change and becomes the second
    // step.
    EXPECT_TRUE(p.setPerformanceValue(57, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(p.hostParameters[57]->getValue(), 0.0f);
    EXPECT_EQ(p.undoHistory.size(), 2u);

    // While a gesture is open, the value still reaches the host, but the call adds neither an undo
    // step nor a begin of its own.
    p.hostGestureOpen[57] = 1; // a slider drag in progress
    host.reset();
    EXPECT_TRUE(p.setPerformanceValue(57, 0.8f));
    EXPECT_EQ(p.undoHistory.size(), 2u);
    EXPECT_EQ(host.totalBegins(), 0);
    EXPECT_EQ(host.valueChanges[57], 1);
}

TEST_F(HistoryFixture, BoundParameterEditKeepsAnOpenGestureOpen)
{
    p.hostGestureOpen[1] = 1;
    p.setModuleParameter(3, 0, 900.0f); // VCF cutoff, bound to slot 1
    EXPECT_EQ(host.totalBegins(), 0);
    EXPECT_EQ(host.totalEnds(), 0);
    EXPECT_EQ(host.valueChanges[1], 1);
    p.hostGestureOpen[1] = 0;
    // With the gesture closed, the edit sends its own begin and end. 99999 lies above the cutoff's
    // range and is stored as 20000.
    p.setModuleParameter(3, 0, 99999.0f);
    EXPECT_EQ(host.gestureBegins[1], 1);
    EXPECT_EQ(host.gestureEnds[1], 1);
    EXPECT_EQ(p.model.snapshot().findModule(3)->parameters[0], 20000.0f) << "stored clamped";
}

// A parameter has one host slot at most, so binding it to slot 9 also frees slot 7. Both changes
// share one undo step, and only the new slot gets a gesture.
TEST_F(HistoryFixture, MovingABindingToAnotherSlotIsOneStepAndOneGesture)
{
    p.assignHostControl(7, 7, 0);
    ASSERT_EQ(p.model.snapshot().hostControls[7].module, 7u);
    p.undoHistory.clear();
    host.reset();
    p.assignHostControl(9, 7, 0);
    const PatchSnapshot s = p.model.snapshot();
    EXPECT_EQ(s.hostControls[7].module, 0u);
    EXPECT_EQ(s.hostControls[9].module, 7u);
    EXPECT_EQ(p.undoHistory.size(), 1u);
    EXPECT_EQ(host.totalBegins(), 1);
    EXPECT_EQ(host.gestureBegins[9], 1);
    EXPECT_EQ(host.valueChanges[9], 1);

    host.reset();
    // Four calls that must change nothing: a binding that already exists, a slot with nothing to
    // clear, a slot past the last one (63) and a module id that is not in the rack.
    p.assignHostControl(9, 7, 0); // the same binding again
    p.clearHostControl(20);       // unbound
    p.assignHostControl(64, 7, 0);
    p.assignHostControl(5, 999, 0);
    EXPECT_EQ(p.undoHistory.size(), 1u);
    EXPECT_EQ(host.stateChanges, 0);

    PerformanceTarget t;
    t.module = 7;
    t.type = ModuleType::lfo;
    t.parameter = firstPerformanceParameter(ModuleType::lfo);
    ASSERT_TRUE(p.mapPerformanceTarget(0, t, "M"));
    // Taken after the mapping, which records a step of its own.
    const auto steps = p.undoHistory.size();
    p.assignHostControl(56, 2, 1); // macro 0 has a target
    p.assignHostControl(20, 7, t.parameter); // a macro target
    PatchWorkshopState w = p.model.snapshot().workshop;
    const std::uint8_t shared = firstPerformanceParameter(ModuleType::vco);
    // Scenes 0 and 1 hold the same VCO parameter at 0 and 1, and the assert further down makes
    // sure the workshop is enabled with them before the morph slot is tried.
    w.scenes[0].values = { { 2, ModuleType::vco, shared, 0.0f } };
    w.scenes[1].values = { { 2, ModuleType::vco, shared, 1.0f } };
    w.enabled = true;
    p.updateWorkshop(w);
    ASSERT_TRUE(p.model.snapshot().workshop.enabled);
    p.assignHostControl(55, 2, 1); // the morph while enabled
    // The one extra step belongs to updateWorkshop, so the three refused assignments added none.
    EXPECT_EQ(p.undoHistory.size(), steps + 1);
    EXPECT_EQ(p.model.snapshot().hostControls[56].module, 0u);
    EXPECT_EQ(p.model.snapshot().hostControls[55].module, 0u);
}

TEST_F(HistoryFixture, DisconnectOfAnUnknownCableChangesAndSendsNothing)
{
    const auto revision = p.model.revision.load();
    const auto cables = p.engine->activeCableCount();
    EXPECT_FALSE(p.disconnect(4242));
    // Anything queued by mistake would be applied here, before the cable count is compared.
    render();
    EXPECT_EQ(p.model.revision.load(), revision);
    EXPECT_EQ(p.engine->activeCableCount(), cables);
}

TEST_F(HistoryFixture, PasteClampsPlacementAndCopiesOnlyTheModulesCables)
{
    PatchSnapshot s = p.model.snapshot();
    const ModulePlacement lfo = *s.findModule(7);
    // The paste works from this list, not from the model's own cables. An end that names module 7
    // is rewritten to the id of the copy.
    std::vector<CablePlacement> cables = {
        { 50, 7, 0, 3, 1, 4 },   // from the copied module into the VCF: copied
        { 51, 2, 1, 8, 0, 1 },   // between two other modules: skipped
        { 52, 77, 0, 7, 0, 0 },  // from a module no longer in the rack: dropped
        { 53, 7, 0, 7, 0, 0 },   // onto itself: both ends the copy
    };
    // Column -5 and row 9 are both outside the rack; the paste is still accepted, with the column
    // brought to 0 or more and the row to the last one.
    const auto id = p.pasteModuleCopy(lfo, cables, -5, 9, true);
    ASSERT_TRUE(id.has_value());
    const PatchSnapshot after = p.model.snapshot();
    const ModulePlacement* copy = after.findModule(*id);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->row, after.rows - 1);
    EXPECT_GE(copy->xHp, 0);
    // Relies on pasted cables being appended, so whatever lies past the old count is new.
    std::vector<CablePlacement> added(after.cables.begin() + static_cast<std::ptrdiff_t>(s.cables.size()), after.cables.end());
    ASSERT_GE(added.size(), 1u);
    ASSERT_LE(added.size(), 2u) << "the cable between other modules and the one from a missing module stay out";
    // The cable from the module onto itself may be kept or left out; if kept, neither end may
    // still point at the original.
    if (added.size() == 2)
    {
        EXPECT_EQ(added[1].source, *id);
        EXPECT_EQ(added[1].target, *id);
    }
    EXPECT_EQ(added[0].source, *id);
    EXPECT_EQ(added[0].target, 3u);
    EXPECT_EQ(added[0].targetPort, 1);
    EXPECT_EQ(added[0].colour, 4);
    EXPECT_EQ(p.undoHistory.size(), 1u);
}

TEST_F(HistoryFixture, PasteIsRefusedAtTheRackAndInstanceLimits)
{
    PatchSnapshot s = p.model.snapshot();
    // The loop runs on the module count, not the id, so it fills the rack to 64 however many
    // modules it started with.
    for (std::uint32_t id = 100; s.modules.size() < 64; ++id)
        s.modules.push_back(placement(id, ModuleType::lfo, 0, 0));
    s.rows = 8;
    p.applyPatchSnapshot(s, GraphUpdateKind::edit, false);
    ASSERT_EQ(p.model.snapshot().modules.size(), 64u);
    host.reset();
    EXPECT_FALSE(p.pasteModuleCopy(*s.findModule(7), {}, 0, 0, false).has_value());

    // A fresh rig is needed because the first is already full, which would hide the sequencer
    // limit. Three more sequencers beside the existing one make four, and a fifth is refused.
    Rig other;
    PatchSnapshot four = other.p.model.snapshot();
    for (std::uint32_t id = 200; id < 203; ++id)
        four.modules.push_back(placement(id, ModuleType::matrixSequencer, 0, 1));
    other.p.applyPatchSnapshot(four, GraphUpdateKind::edit, false);
    other.host.reset();
    EXPECT_FALSE(other.p.pasteModuleCopy(*four.findModule(sequencerId), {}, 0, 0, false).has_value());
    EXPECT_TRUE(p.undoHistory.empty());
    EXPECT_TRUE(other.p.undoHistory.empty());
    EXPECT_EQ(host.stateChanges + other.host.stateChanges, 0);
}

TEST_F(HistoryFixture, MappingRefusalsAndUnbindingOfADirectlyAutomatedParameter)
{
    const std::uint8_t parameter = firstPerformanceParameter(ModuleType::vcf);
    PerformanceTarget t;
    t.module = 3;
    t.type = ModuleType::vcf;
    t.parameter = parameter;
    // Curves of 4.01 and 0.2 are refused, while 4.0 is accepted further down. The refusals after
    // it therefore come from macro index 8 and from the wrong module type.
    t.curve = 4.01f;
    EXPECT_FALSE(p.mapPerformanceTarget(1, t, "x"));
    t.curve = 0.2f;
    EXPECT_FALSE(p.mapPerformanceTarget(1, t, "x"));
    t.curve = 4.0f;
    EXPECT_FALSE(p.mapPerformanceTarget(8, t, "x"));
    t.type = ModuleType::lfo; // no module 3 of that type
    EXPECT_FALSE(p.mapPerformanceTarget(1, t, "x"));
    EXPECT_TRUE(p.undoHistory.empty());

    t.type = ModuleType::vcf;
    ASSERT_EQ(p.model.snapshot().hostControls[1].module, 3u);
    ASSERT_EQ(p.model.snapshot().hostControls[1].parameter, parameter) << "the default patch binds the VCF cutoff";
    // A parameter cannot be bound directly and driven by a macro at once, so the mapping frees
    // slot 1 within the same undo step.
    ASSERT_TRUE(p.mapPerformanceTarget(1, t, "Cutoff"));
    EXPECT_EQ(p.model.snapshot().hostControls[1].module, 0u);
    EXPECT_EQ(p.undoHistory.size(), 1u);

    // Eight targets fill a macro; a ninth is refused.
    PatchSnapshot s = p.model.snapshot();
    // Macro 1 already holds the cutoff. LFOs 300 to 306 bring it to eight targets, which leaves
    // 307 as the ninth.
    for (std::uint32_t id = 300; id < 308; ++id)
        s.modules.push_back(placement(id, ModuleType::lfo, 0, 2));
    p.applyPatchSnapshot(s, GraphUpdateKind::edit, false);
    PerformanceTarget l;
    l.type = ModuleType::lfo;
    l.parameter = firstPerformanceParameter(ModuleType::lfo);
    for (std::uint32_t id = 300; id < 307; ++id)
    {
        l.module = id;
        ASSERT_TRUE(p.mapPerformanceTarget(1, l, "Cutoff"));
    }
    l.module = 307;
    EXPECT_FALSE(p.mapPerformanceTarget(1, l, "Cutoff"));
    EXPECT_EQ(p.model.snapshot().workshop.macros[1].targets.size(), 8u);
}

TEST_F(HistoryFixture, AutoPatchWithNothingToAddRecordsNothing)
{
    const PatchAssistanceResult first = p.autoPatch();
    ASSERT_TRUE(first.changed);
    EXPECT_EQ(p.undoHistory.size(), 1u);
    EXPECT_EQ(first.patch.cables.size(), p.model.snapshot().cables.size());
    // The first call has already made the connections it could find, so this one must not leave an
    // empty undo step.
    const PatchAssistanceResult second = p.autoPatch();
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(second.connectionsAdded, 0u);
    EXPECT_EQ(p.undoHistory.size(), 1u);
}
