// Command rings, the graph triple buffer and graph application: ordering by the shared sequence
// counter, ring-full refusal, full replacement against edit of the current patch (keep-state rule),
// performance-block resolution and host-control records.
#include "engine/HandoverFixture.h"
#include "engine/RackEngine.h"
#include "modules/core/VoiceModules.h"
#include "engine/PerformanceParameter.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelto::morva
{
namespace
{

using test::addCableRecord;
using test::addRecord;
using test::freshGraph;
using test::RackHarness;
using test::runBlock;

constexpr std::uint8_t ignoredKind = 200; // a command kind the engine ignores: consumes a sequence number

// Tests use it to move a later command to a chosen sequence number, or to fill the ring without
// touching a module.
PatchCommand filler()
{
    PatchCommand c;
    c.kind = ignoredKind;
    return c;
}

PatchCommand setParameter(std::uint32_t moduleId, std::uint8_t index, float value)
{
    PatchCommand c;
    c.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
    c.moduleId = moduleId;
    c.index = index;
    c.value = value;
    return c;
}

// Addresses pattern 0, track 0; apart from the note, the step it carries holds the defaults of its
// type.
PatchCommand setStep(std::uint32_t moduleId, std::uint8_t step, std::uint8_t note)
{
    PatchCommand c;
    c.kind = static_cast<std::uint8_t>(PatchCommandKind::setStep);
    c.moduleId = moduleId;
    c.pattern = 0;
    c.track = 0;
    c.step = step;
    c.sequencerStep.note = note;
    return c;
}

// GoogleTest builds a new fixture for each test, so the sequence counter starts afresh and the
// tests can name exact generations. The engine reference is bound from rack, which therefore has
// to be declared first.
class Handover : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    RackEngine& engine = rack.engine();

    // An oscillator's channel 0 phase.
    double phaseOf(std::uint32_t id) const
    {
        // The id must belong to a running vco: neither a missing slot nor another type's state is
        // checked for here.
        return engine.slot(engine.findModuleSlot(id)).state<MorvaVcoState>().phase[0];
    }
    float parameterOf(std::uint32_t id, std::size_t p) const
    {
        return engine.slot(engine.findModuleSlot(id)).parameters[p];
    }

    // Two oscillators and an LFO, three cables; published and applied.
    void publishTwoOscillators(GraphUpdateKind kind)
    {
        // The graph only takes effect in the block that the caller runs next, so a test can
        // publish again before the engine sees this one.
        RackGraphState& g = freshGraph(engine);
        addRecord(g, 1, ModuleType::vco);
        addRecord(g, 2, ModuleType::vco);
        addRecord(g, 3, ModuleType::lfo);
        addCableRecord(g, 10, 3, 0, 1, 0);
        addCableRecord(g, 11, 3, 0, 2, 0);
        addCableRecord(g, 12, 1, 0, 2, 1);
        engine.publishGraphUpdate(kind);
    }
};

// ---- Ordering by the one sequence counter ----

TEST_F(Handover, CommandsOfBothRingsApplyInSequenceOrder)
{
    // Adding through the harness uses no sequence number, so the first filler below is number 1.
    rack.add(1, ModuleType::matrixSequencer);
    const std::size_t bank = engine.slot(engine.findModuleSlot(1)).bankIndex;
    ASSERT_LT(bank, engineBankCount);

    SequencerPatternCommand pattern;
    pattern.moduleId = 1;
    pattern.pattern = 0;
    pattern.sequencerPattern.steps[0][0].note = 70;

    // Steps 1 and 2 travel through the command ring, the pattern through its own. Draining the
    // command ring first would lose the 72 of command 7 to the pattern, and draining the pattern
    // ring first would leave the 61 of command 3 in step 1; only merging by sequence number gives
    // 60 and 72.
    ASSERT_TRUE(engine.enqueue(filler()));           // 1
    ASSERT_TRUE(engine.enqueue(filler()));           // 2
    ASSERT_TRUE(engine.enqueue(setStep(1, 1, 61)));  // 3: overwritten by the pattern (5)
    ASSERT_TRUE(engine.enqueue(filler()));           // 4
    ASSERT_TRUE(engine.enqueueSequencerPattern(pattern)); // 5
    ASSERT_TRUE(engine.enqueue(filler()));           // 6
    ASSERT_TRUE(engine.enqueue(setStep(1, 2, 72)));  // 7: lands on the replaced pattern
    runBlock(engine);

    const SequencerPattern& p = engine.bank(bank).patterns[0];
    EXPECT_EQ(p.steps[0][0].note, 70);
    // 60 is the note that the untouched steps of the pattern command carry.
    EXPECT_EQ(p.steps[0][1].note, 60) << "command 3 must come before pattern 5";
    EXPECT_EQ(p.steps[0][2].note, 72) << "command 7 must come after pattern 5";
}

TEST_F(Handover, GraphDropsCommandsQueuedBeforeItAndKeepsLaterOnes)
{
    RackGraphState& first = freshGraph(engine);
    addRecord(first, 1, ModuleType::vco);
    engine.publishGraphUpdate(GraphUpdateKind::fullReplacement); // 1
    runBlock(engine);
    // Numbers 2 to 9, so that the parameter command gets 10 and the graph 11.
    for (int i = 2; i <= 9; ++i)
        ASSERT_TRUE(engine.enqueue(filler()));
    ASSERT_TRUE(engine.enqueue(setParameter(1, 0, 12.0f))); // 10: dropped

    RackGraphState& g = freshGraph(engine);
    // Differs from both the default and the queued 12, so the final value tells which write came
    // last.
    addRecord(g, 1, ModuleType::vco).parameters[0] = -7.0f;
    engine.publishGraphUpdate(GraphUpdateKind::edit);        // 11
    // Its number 12 is above the graph's generation 11, so it has to outlive the graph and replace
    // the default that the graph gives parameter 1.
    ASSERT_TRUE(engine.enqueue(setParameter(1, 1, 0.25f))); // 12: applied on top
    runBlock(engine);

    EXPECT_EQ(engine.lastAppliedGeneration(), 11u);
    EXPECT_EQ(parameterOf(1, 0), -7.0f);
    EXPECT_EQ(parameterOf(1, 1), 0.25f);
}

TEST_F(Handover, FullReplacementOverwrittenByAnEditBeforeABlockStillReplacesInFull)
{
    publishTwoOscillators(GraphUpdateKind::fullReplacement);
    runBlock(engine);
    // Moves the phase away from 0, so that a phase of 0 later can only mean a restart.
    rack.render(256);
    ASSERT_NE(phaseOf(1), 0.0);

    // This graph is never taken: the edit published after it replaces its content, but the demand
    // for a full replacement has to survive. Module 4 exists only in the edit, which shows whose
    // records were applied.
    RackGraphState& full = freshGraph(engine);
    addRecord(full, 1, ModuleType::vco);
    engine.publishGraphUpdate(GraphUpdateKind::fullReplacement);
    RackGraphState& edit = freshGraph(engine);
    addRecord(edit, 1, ModuleType::vco);
    addRecord(edit, 4, ModuleType::lfo);
    engine.publishGraphUpdate(GraphUpdateKind::edit);
    runBlock(engine);

    // The two full replacements account for 2; the edit, although published third, does not raise
    // it.
    EXPECT_EQ(engine.lastAppliedStructureGeneration(), 2u);
    EXPECT_EQ(engine.activeModuleCount(), 2u);
    EXPECT_EQ(engine.findModuleSlot(2), noSlot);
    EXPECT_NE(engine.findModuleSlot(4), noSlot);
    // An ordinary edit would have kept module 1 running, since its id and type are unchanged.
    EXPECT_EQ(phaseOf(1), 0.0) << "applied as a full replacement: the oscillator restarts";
    EXPECT_EQ(engine.acknowledgedGraphGeneration(), engine.lastAppliedGeneration());
}

TEST_F(Handover, OnlyTheLatestOfSeveralUntakenGraphsReachesTheEngine)
{
    // The nth graph holds n modules and gets generation n, so both the module count and the
    // generation reveal which one was applied.
    for (std::uint32_t n = 1; n <= 5; ++n)
    {
        RackGraphState& g = freshGraph(engine);
        for (std::uint32_t id = 1; id <= n; ++id)
            addRecord(g, id, ModuleType::lfo);
        engine.publishGraphUpdate(GraphUpdateKind::edit);
    }
    runBlock(engine);
    EXPECT_EQ(engine.activeModuleCount(), 5u);
    EXPECT_EQ(engine.lastAppliedGeneration(), 5u);
    runBlock(engine); // nothing new: the same graph is not applied twice
    EXPECT_EQ(engine.lastAppliedGeneration(), 5u);
}

// ---- Ring capacity ----

TEST_F(Handover, FullCommandRingRefusesAndAcceptsAgainAfterADrain)
{
    rack.add(1, ModuleType::vco);
    // A real command at the head of the ring, so that the drain has a visible effect; the fillers
    // bring the total to commandRingSize - 1, the most the ring accepts.
    ASSERT_TRUE(engine.enqueue(setParameter(1, 0, 5.0f)));
    for (std::size_t i = 1; i < commandRingSize - 1; ++i)
        ASSERT_TRUE(engine.enqueue(filler())) << i;
    EXPECT_FALSE(engine.enqueue(setParameter(1, 0, 6.0f))) << "16,383 commands fill the ring";
    runBlock(engine);
    // 6 here would mean that the refused command had been stored after all.
    EXPECT_EQ(parameterOf(1, 0), 5.0f) << "the refused command was not queued";
    EXPECT_TRUE(engine.enqueue(setParameter(1, 0, 7.0f)));
    runBlock(engine);
    EXPECT_EQ(parameterOf(1, 0), 7.0f);

    // The refusal consumed a sequence number: the next graph's generation shows the gap.
    freshGraph(engine);
    engine.publishGraphUpdate(GraphUpdateKind::fullReplacement);
    runBlock(engine);
    // With a ring size of 16,384: numbers 1 to 16,383 were accepted, 16,384 was refused, 16,385
    // set the parameter to 7 and the graph got 16,386.
    EXPECT_EQ(engine.lastAppliedGeneration(), commandRingSize + 2);
}

// The pattern ring also holds one command less than its size. The rack is empty, so the commands
// have no sequencer to change and only the capacity is tested.
TEST_F(Handover, FullPatternRingRefusesTheSixteenthCommand)
{
    SequencerPatternCommand pattern;
    for (std::size_t i = 0; i < patternRingSize - 1; ++i)
        ASSERT_TRUE(engine.enqueueSequencerPattern(pattern)) << i;
    EXPECT_FALSE(engine.enqueueSequencerPattern(pattern));
    runBlock(engine);
    EXPECT_TRUE(engine.enqueueSequencerPattern(pattern));
}

// ---- Full replacement and edit ----

TEST_F(Handover, EditGraphIdenticalToTheRackKeepsEveryModuleRunning)
{
    publishTwoOscillators(GraphUpdateKind::fullReplacement);
    runBlock(engine);
    rack.render(300);
    // The phases can be compared exactly further down, because runBlock passes 0 samples and the
    // oscillators do not advance while the edit is applied.
    const double phase1 = phaseOf(1);
    const double phase2 = phaseOf(2);
    const std::uint32_t slot1 = engine.findModuleSlot(1);
    ASSERT_NE(phase1, 0.0);

    publishTwoOscillators(GraphUpdateKind::edit);
    runBlock(engine);
    EXPECT_EQ(phaseOf(1), phase1);
    EXPECT_EQ(phaseOf(2), phase2);
    // A module that is kept also keeps its slot, so slot indices held elsewhere stay valid across
    // such an edit.
    EXPECT_EQ(engine.findModuleSlot(1), slot1);
    EXPECT_EQ(engine.activeCableCount(), 3u);
    for (std::uint32_t id : { 10u, 11u, 12u })
        EXPECT_NE(engine.findCableSlot(id), noSlot) << id;
}

// The counterpart of the edit test above: the same graph published as a full replacement keeps no
// state. The block has 0 samples, so the phases are read before they can move on from 0.
TEST_F(Handover, FullReplacementOfTheSamePatchRestartsEveryModule)
{
    publishTwoOscillators(GraphUpdateKind::fullReplacement);
    runBlock(engine);
    rack.render(300);
    ASSERT_NE(phaseOf(1), 0.0);
    publishTwoOscillators(GraphUpdateKind::fullReplacement);
    runBlock(engine);
    EXPECT_EQ(phaseOf(1), 0.0);
    EXPECT_EQ(phaseOf(2), 0.0);
    EXPECT_EQ(engine.activeCableCount(), 3u);
}

TEST_F(Handover, EditGraphReaddsAModuleWhoseTypeChangedAndDropsTheMissingCable)
{
    publishTwoOscillators(GraphUpdateKind::fullReplacement);
    runBlock(engine);
    rack.render(300);
    const double phase1 = phaseOf(1);

    // Against the running rack, module 2 turns from a vco into an lfo, cable 11 is gone, and cable
    // 12 keeps its id but now ends at input 0 instead of input 1. Modules 1 and 3 are unchanged.
    RackGraphState& g = freshGraph(engine);
    addRecord(g, 1, ModuleType::vco);
    addRecord(g, 2, ModuleType::lfo).parameters[1] = 3.0f;
    addRecord(g, 3, ModuleType::lfo);
    addCableRecord(g, 10, 3, 0, 1, 0);
    addCableRecord(g, 12, 1, 0, 2, 0);
    engine.publishGraphUpdate(GraphUpdateKind::edit);
    runBlock(engine);

    // Replacing its neighbour and rerouting the cable between them must not disturb the kept
    // oscillator.
    EXPECT_EQ(phaseOf(1), phase1);
    const std::uint32_t s2 = engine.findModuleSlot(2);
    ASSERT_NE(s2, noSlot);
    EXPECT_EQ(engine.slot(s2).type, ModuleType::lfo);
    // The re-added module takes its parameters from the graph record, not from the oscillator that
    // had the id before.
    EXPECT_EQ(engine.slot(s2).parameters[1], 3.0f);
    EXPECT_EQ(engine.outputReading(2, 0).channels, 0) << "the removed oscillator's readings were cleared";
    EXPECT_EQ(engine.activeCableCount(), 2u);
    EXPECT_EQ(engine.findCableSlot(11), noSlot);
    EXPECT_NE(engine.findCableSlot(10), noSlot);
    EXPECT_NE(engine.findCableSlot(12), noSlot);
}

// One module and one cable survive out of everything listed here: the first record with id 1 and
// cable 21. For a repeated id the first record wins, so module 1 stays a vco.
TEST_F(Handover, InvalidRepeatedAndExcessRecordsAreSkipped)
{
    RackGraphState& g = freshGraph(engine);
    addRecord(g, 1, ModuleType::vco);
    addRecord(g, 1, ModuleType::lfo).parameters[0] = 9.0f; // repeated id: ignored everywhere
    addRecord(g, 0, ModuleType::vco);                      // id 0
    // The type is overwritten after addRecord has returned, because addRecord looks the type up in
    // the catalog and needs a real one.
    addRecord(g, 5, ModuleType::vco).type = static_cast<ModuleType>(200);
    // Set only after the last addRecord, which appends at moduleCount and would otherwise write to
    // index 1000. The same order holds for cableCount and addCableRecord.
    g.moduleCount = 1000;
    addCableRecord(g, 20, 1, 0, 1, 40); // port above 37
    addCableRecord(g, 21, 1, 0, 1, 0);
    addCableRecord(g, 22, 1, 0, 99, 0); // missing module
    g.cableCount = 100000;
    g.bankCount = 77;
    g.performance.targetCount = 1000;
    g.performance.sceneRecordCount = 100000;
    engine.publishGraphUpdate(GraphUpdateKind::fullReplacement);
    runBlock(engine);

    EXPECT_EQ(engine.activeModuleCount(), 1u);
    EXPECT_EQ(engine.slot(engine.findModuleSlot(1)).type, ModuleType::vco);
    EXPECT_EQ(engine.activeCableCount(), 1u);
    EXPECT_NE(engine.findCableSlot(21), noSlot);
    // Excess performance counts are cut to the array limits instead of the whole performance block
    // being rejected.
    EXPECT_EQ(engine.performanceGraph().targetCount, performanceTargetCount);
    EXPECT_EQ(engine.performanceGraph().sceneRecordCount, performanceSceneRecordCount);
}

TEST_F(Handover, KeptSequencerKeepsItsBankUnlessTheGraphAsksForAReload)
{
    // Note 64 in step 5 marks the graph's version of the bank; the lambda publishes this same bank
    // each time.
    SequencerBank graphBank = makeDefaultSequencerBank();
    graphBank.patterns[0].steps[0][5].note = 64;
    const auto publishSequencer = [&](GraphUpdateKind kind, std::uint8_t reload) {
        RackGraphState& g = freshGraph(engine);
        RackGraphModule& m = addRecord(g, 3, ModuleType::matrixSequencer);
        // An index into the graph's own banks. The engine's bank is a separate one, whose index is
        // read from the slot further down.
        m.bankIndex = 0;
        m.reloadSequencer = reload;
        g.banks[0] = graphBank;
        g.bankCount = 1;
        engine.publishGraphUpdate(kind);
        runBlock(engine);
    };
    publishSequencer(GraphUpdateKind::fullReplacement, 0);
    const std::size_t bank = engine.slot(engine.findModuleSlot(3)).bankIndex;
    ASSERT_LT(bank, engineBankCount);
    EXPECT_TRUE(engine.bank(bank) == graphBank) << "a full replacement always takes the graph's bank";

    // From here the two versions differ: 66 in the engine, 64 in the graph. The edit without a
    // reload must leave 66, and the one with a reload must bring back 64.
    ASSERT_TRUE(engine.enqueue(setStep(3, 5, 66))); // stands in for a note recorded on the audio thread
    runBlock(engine);
    publishSequencer(GraphUpdateKind::edit, 0);
    EXPECT_EQ(engine.bank(bank).patterns[0].steps[0][5].note, 66);
    publishSequencer(GraphUpdateKind::edit, 1);
    EXPECT_EQ(engine.bank(bank).patterns[0].steps[0][5].note, 64);
}

TEST_F(Handover, PatternCommandsOutsideARunningSequencerChangeNothing)
{
    rack.add(1, ModuleType::matrixSequencer);
    rack.add(2, ModuleType::vco);
    const std::size_t bank = engine.slot(engine.findModuleSlot(1)).bankIndex;
    // A full copy, so that a change anywhere in the bank would be noticed, not just in the
    // addressed step.
    const SequencerBank before = engine.bank(bank);
    SequencerPatternCommand command;
    command.sequencerPattern.steps[0][0].note = 99;
    // In turn: pattern 8, one past the last; module 2, which is a vco; and module 7, which does
    // not exist.
    for (const auto& [id, pattern] : { std::pair<std::uint32_t, std::uint8_t> { 1, 8 }, { 2, 0 }, { 7, 0 } })
    {
        command.moduleId = id;
        command.pattern = pattern;
        // Applied directly, without ring or block, so the effect can be checked at once.
        engine.apply(command);
        EXPECT_TRUE(engine.bank(bank) == before) << id << " " << int(pattern);
    }
    // Pattern 7 is the last valid one. That it is written shows that the command itself works and
    // that the refusals above came from the addressing.
    command.moduleId = 1;
    command.pattern = 7;
    engine.apply(command);
    EXPECT_EQ(engine.bank(bank).patterns[7].steps[0][0].note, 99);
    EXPECT_TRUE(engine.bank(bank).patterns[0] == before.patterns[0]);
}

TEST_F(Handover, GrainBanksAreRestoredForNewModulesAndChangedGenerationsOnly)
{
    // Returns the generation the slot holds after the graph was applied, which tells whether the
    // module took the graph's generation. All calls pass 0 for changed, so only the kind and the
    // generation vary.
    const auto publishCitadel = [&](GraphUpdateKind kind, std::uint64_t generation, std::uint8_t changed) {
        RackGraphState& g = freshGraph(engine);
        RackGraphModule& m = addRecord(g, 8, ModuleType::grainCitadel);
        m.grainBankGeneration = generation;
        m.grainBanksChanged = changed;
        engine.publishGraphUpdate(kind);
        runBlock(engine);
        return engine.slot(engine.findModuleSlot(8)).grainBankGeneration;
    };
    ASSERT_EQ(publishCitadel(GraphUpdateKind::fullReplacement, 4, 0), 4u) << "a new module restores (null: empty)";
    EXPECT_EQ(publishCitadel(GraphUpdateKind::edit, 4, 0), 4u);
    EXPECT_EQ(publishCitadel(GraphUpdateKind::edit, 9, 0), 9u) << "a moved generation restores";
}

// ---- Host-control records ----

TEST_F(Handover, HostControlRecordsComeFromTheGraphAndItsValuesAreNotAppliedAgain)
{
    // The same word goes into the graph record and into the host's slot, so the engine finds
    // nothing new in the first block.
    const std::uint64_t carried = makeHostValueWord(0.25f, 3);
    RackGraphState& g = freshGraph(engine);
    // Deliberately not the 2.5 that a host value of 0.25 would give on a range of 0 to 10; 2.5 in
    // the first check would reveal that the carried word had been applied again.
    addRecord(g, 1, ModuleType::lfo).parameters[1] = 6.0f; // depth 0..10
    g.hostControls[4].binding = HostControlBinding { 1, ModuleType::lfo, 1, true, 0.25f, 7 };
    g.hostControls[4].valueWord = carried;
    engine.publishGraphUpdate(GraphUpdateKind::fullReplacement);

    HostControlValues host;
    // Matches the generation 7 at the end of the binding record.
    host.slots[4].generation.store(7);
    host.slots[4].word.store(carried);
    runBlock(engine, 0, &host);
    EXPECT_EQ(engine.hostControlBinding(4).module, 1u);
    EXPECT_EQ(engine.lastAppliedHostWord(4), carried);
    EXPECT_EQ(parameterOf(1, 1), 6.0f) << "the value the graph carries is not applied again";

    // A new word is applied: 0.5 of the range 0 to 10 gives 5.
    host.slots[4].word.store(makeHostValueWord(0.5f, 4));
    runBlock(engine, 0, &host);
    EXPECT_FLOAT_EQ(parameterOf(1, 1), 5.0f);
}

// ---- Performance block ----

TEST_F(Handover, PerformanceTargetsAndSceneRecordsResolveOnlyToMatchingModules)
{
    ASSERT_TRUE(performanceParameter(ModuleType::lfo, 0));  // rate, logarithmic 0.01..30 Hz
    ASSERT_TRUE(performanceParameter(ModuleType::lfo, 1));  // depth, linear 0..10 V
    ASSERT_FALSE(performanceParameter(ModuleType::lfo, 2)); // rate CV depth
    RackGraphState& g = freshGraph(engine);
    addRecord(g, 1, ModuleType::lfo);
    addRecord(g, 2, ModuleType::vco);
    PerformanceGraph& p = g.performance;
    // Fills the next target and counts it in one go, so the order of the calls below is the order
    // in targetSlots.
    const auto target = [&](std::uint32_t id, ModuleType type, std::uint8_t parameter, std::uint8_t macro) {
        PerformanceGraphTarget& t = p.targets[p.targetCount++];
        t.moduleId = id;
        t.type = type;
        t.parameter = parameter;
        t.macro = macro;
        t.slot = 17; // overwritten by the engine
    };
    target(1, ModuleType::lfo, 1, 0);  // resolves
    target(1, ModuleType::vco, 1, 0);  // wrong type
    target(1, ModuleType::lfo, 1, 8);  // macro above 7
    target(1, ModuleType::lfo, 2, 0);  // not a performance parameter
    target(9, ModuleType::lfo, 1, 0);  // missing module
    const auto record = [&](std::uint32_t id, ModuleType type, std::uint8_t parameter, float a, float b) {
        PerformanceGraphRecord& r = p.sceneRecords[p.sceneRecordCount++];
        r = PerformanceGraphRecord { id, type, parameter, 17, a, b };
    };
    // On a logarithmic range the geometric mean lies in the middle: sqrt(0.01 * 30) is about 0.548
    // Hz, which is position 0.5. The engine turns raw parameter values into positions from 0 to 1
    // when it resolves a record.
    record(1, ModuleType::lfo, 0, 0.01f, std::sqrt(0.01f * 30.0f)); // logarithmic: positions 0 and 0.5
    record(1, ModuleType::lfo, 1, 2.5f, 40.0f);                     // linear: 0.25, clamped to 1
    record(1, ModuleType::lfo, 1, NAN, -3.0f);                      // NaN: the default 5 V -> 0.5; below: 0
    record(2, ModuleType::lfo, 1, 2.5f, 5.0f);                      // wrong type: values stay raw
    // The morph source is given by id alone, without a type to match, and resolves to the slot of
    // the vco.
    p.morphSourceModuleId = 2;
    engine.publishGraphUpdate(GraphUpdateKind::fullReplacement);
    runBlock(engine);

    const PerformanceGraph& e = engine.performanceGraph();
    const std::uint8_t s1 = static_cast<std::uint8_t>(engine.findModuleSlot(1));
    // 255 marks a target that found no module; it stays in the list at its index instead of being
    // removed.
    const std::array<std::uint8_t, 5> targetSlots { s1, 255, 255, 255, 255 };
    for (std::size_t t = 0; t < 5; ++t)
        EXPECT_EQ(e.targets[t].slot, targetSlots[t]) << t;
    EXPECT_EQ(e.sceneRecords[0].slot, s1);
    EXPECT_EQ(e.sceneRecords[0].valueA, 0.0f);
    // Compared with a tolerance because the square root and the logarithm both round; the
    // neighbouring values come out exact.
    EXPECT_NEAR(e.sceneRecords[0].valueB, 0.5f, 1e-6f);
    EXPECT_EQ(e.sceneRecords[1].valueA, 0.25f);
    EXPECT_EQ(e.sceneRecords[1].valueB, 1.0f);
    EXPECT_EQ(e.sceneRecords[2].valueA, 0.5f);
    EXPECT_EQ(e.sceneRecords[2].valueB, 0.0f);
    EXPECT_EQ(e.sceneRecords[3].slot, 255);
    // Resolved, it would read 0.25; the raw 2.5 shows that the conversion is left out along with
    // the slot.
    EXPECT_EQ(e.sceneRecords[3].valueA, 2.5f);
    EXPECT_EQ(e.morphSourceSlot, engine.findModuleSlot(2));
    EXPECT_TRUE(engine.performanceSnapPending());
    EXPECT_EQ(engine.performanceCounter(), 0u);
}

TEST_F(Handover, MorphSwitchedOnStartsAtTheBoundPositionAndUntargetedMacrosAtTheirBoundValues)
{
    // Publishes one lfo with a single target on macro 0, so macro 0 counts as targeted and macro 1
    // does not. Host control 55 carries the bound value of the morph, 56 and 57 those of macros 0
    // and 1.
    const auto publish = [&](GraphUpdateKind kind, std::uint8_t morph, float morphBound, float macro0, float macro1) {
        RackGraphState& g = freshGraph(engine);
        addRecord(g, 1, ModuleType::lfo);
        PerformanceGraphTarget& t = g.performance.targets[0];
        t.moduleId = 1;
        t.type = ModuleType::lfo;
        t.parameter = 1;
        t.macro = 0;
        g.performance.targetCount = 1;
        g.performance.morphEnabled = morph;
        g.hostControls[55].binding.value = morphBound;
        g.hostControls[56].binding.value = macro0;
        g.hostControls[57].binding.value = macro1;
        engine.publishGraphUpdate(kind);
        runBlock(engine);
    };
    // A full replacement has no earlier state to carry on, so both macros take their bound values,
    // targeted or not.
    publish(GraphUpdateKind::fullReplacement, 0, 0.3f, 0.2f, 0.7f);
    EXPECT_EQ(engine.macroValue(0), 0.2f);
    EXPECT_EQ(engine.macroValue(1), 0.7f);
    EXPECT_EQ(engine.morphPosition(), 0.0f) << "the morph is off";

    // Each bound value changes, but only two are taken: the morph, because it goes from off to on,
    // and macro 1, because nothing targets it. Macro 0 keeps 0.2 instead of jumping to 0.9.
    publish(GraphUpdateKind::edit, 1, 0.4f, 0.9f, 0.6f);
    EXPECT_EQ(engine.morphPosition(), 0.4f);
    EXPECT_EQ(engine.macroValue(0), 0.2f) << "a macro that had a target carries on";
    EXPECT_EQ(engine.macroValue(1), 0.6f);

    // Only the morph's bound value changes. An edit while the morph is on must not move it, so it
    // stays at 0.4.
    publish(GraphUpdateKind::edit, 1, 0.9f, 0.9f, 0.6f);
    EXPECT_EQ(engine.morphPosition(), 0.4f) << "the morph was already on";
}

} // namespace
} // namespace kelto::morva
