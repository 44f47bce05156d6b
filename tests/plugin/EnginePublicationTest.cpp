/*
 * Drives a MorvaProcessor directly and checks what a patch change leaves in the model, the host
 * parameters, the pending sample requests, the bank caches and the running engine. The tests take
 * a snapshot of the model, alter the copy where needed and hand it to applyPatchSnapshot, whose
 * kind separates an edit, which keeps live state, from a full replacement, which starts afresh.
 * Tests that look into the engine call prepareToPlay first and run processBlock before they read
 * it. Data also flows back: captureGrainBanks moves recorded banks into the model, while
 * patchSnapshot shows live values and leaves the model alone.
 */
#include "engines/GrainCitadelPool.h"
#include "plugin/MorvaProcessor.h"

#include <gtest/gtest.h>


using namespace kelto::morva;

TEST(EnginePublication, FullReplacementStartsLineageAndDropsRequests)
{
    MorvaProcessor p;
    // A request planted by hand as still loading, so the test can see whether it is dropped
    // without decoding a file.
    p.sampleRequests[{ 3, 0 }] = MorvaProcessor::SampleRequest { 1, SampleAssetState::loading, {} };
    const std::uint64_t marker = p.historyMarker;
    const std::uint64_t epoch = p.sampleLoadEpoch;
    p.applyPatchSnapshot(p.model.snapshot(), GraphUpdateKind::fullReplacement, false);
    EXPECT_NE(p.historyMarker, marker);
    // The new lineage carries the newest marker handed out, so later markers continue from it.
    EXPECT_EQ(p.historyMarker, p.lastHistoryMarker);
    EXPECT_EQ(p.sampleLoadEpoch, epoch + 1);
    EXPECT_TRUE(p.sampleRequests.empty());

    p.sampleRequests[{ 3, 0 }] = MorvaProcessor::SampleRequest { 2, SampleAssetState::loading, {} };
    p.applyPatchSnapshot(p.model.snapshot(), GraphUpdateKind::edit, false);
    EXPECT_EQ(p.sampleRequests.size(), 1u) << "an edit keeps requests whose reference is unchanged";
    EXPECT_EQ(p.sampleLoadEpoch, epoch + 1);
}

TEST(EnginePublication, EditKeepsLiveHostValueOfUnchangedBindingOnlyWhenAsked)
{
    MorvaProcessor p;
    p.hostParameters[3]->setValue(0.25f); // live automation of the output level
    PatchSnapshot s = p.model.snapshot();
    // Unlike the live 0.25, so the result tells which of the two values won.
    s.hostControls[3].value = 0.9f;
    p.applyPatchSnapshot(s, GraphUpdateKind::edit, true);
    EXPECT_EQ(p.hostParameters[3]->getValue(), 0.25f);
    // The live value reaches the model too, converted to the parameter's own units: 0.25 on the
    // host's scale is 0.375 here.
    EXPECT_NEAR(p.model.snapshot().modules[4].parameters[0], 0.375f, 1e-6f);

    p.applyPatchSnapshot(s, GraphUpdateKind::edit, false);
    EXPECT_EQ(p.hostParameters[3]->getValue(), 0.9f);

    // A binding that moved to another parameter takes the stored value and a new generation.
    const std::uint64_t generation = p.hostControlValues.slots[3].generation.load();
    PatchSnapshot moved = p.model.snapshot();
    moved.hostControls[3].module = 3;
    moved.hostControls[3].type = ModuleType::vcf;
    moved.hostControls[3].parameter = 1;
    moved.hostControls[3].value = 0.1f;
    // Keeping live values is asked for here as well, but the live value belonged to the old target
    // and must not be carried over to the new one.
    p.applyPatchSnapshot(moved, GraphUpdateKind::edit, true);
    EXPECT_EQ(p.hostParameters[3]->getValue(), 0.1f);
    EXPECT_EQ(p.hostControlValues.slots[3].generation.load(), generation + 1);
    // The model and the shared host values must hold the same generation, or a value could not be
    // matched to its binding.
    EXPECT_EQ(p.model.snapshot().hostControls[3].generation, generation + 1);
}

TEST(EnginePublication, RestoringEndsOpenGesturesOnTheMessageThread)
{
    MorvaProcessor p;
    p.hostGestureOpen[5] = 2;
    // JUCE expects each begun gesture to be ended, so the open count and the parameter are put in
    // the same state before the restore.
    p.hostParameters[5]->beginChangeGesture();
    p.applyPatchSnapshot(p.model.snapshot(), GraphUpdateKind::fullReplacement, false);
    EXPECT_EQ(p.hostGestureOpen[5], 0u);
    // The gestures were ended within the call and not left as a request for later.
    EXPECT_FALSE(p.endHostGesturesRequested.load());
}

TEST(EnginePublication, PerformanceLayerIsAppliedToCapturedPatch)
{
    MorvaProcessor p;
    PatchSnapshot s = p.model.snapshot();
    s.hostControls[2] = HostControlBinding {}; // free the VCA gain
    PerformanceTarget target;
    target.module = 4;
    target.type = ModuleType::vca;
    target.parameter = 0;
    target.low = 0.2f;
    target.high = 0.6f;
    target.curve = 1.0f;
    s.workshop.macros[0].targets = { target };
    s.workshop.scenes[0].values = { SceneValue { 3, ModuleType::vcf, 0, 100.0f } };
    s.workshop.scenes[1].values = { SceneValue { 3, ModuleType::vcf, 0, 1000.0f } };
    // Macro 0 runs from 0 in the first scene to 1 in the second, so the morph moves the macro, and
    // the macro in turn moves the VCA gain.
    s.workshop.scenes[0].macros[0] = 0.0f;
    s.workshop.scenes[1].macros[0] = 1.0f;
    s.hostControls[1] = HostControlBinding {}; // free the VCF cutoff for the scenes
    s.workshop.enabled = true;
    p.applyPatchSnapshot(s, GraphUpdateKind::edit, false);
    ASSERT_TRUE(p.model.snapshot().workshop.enabled);

    p.hostParameters[55]->setValue(0.5f); // morph half way
    const PatchSnapshot live = p.patchSnapshot();
    // Indices are not ids: the module with id 4 is at index 3, and the one with id 3 at index 2.
    EXPECT_NEAR(live.modules[3].parameters[0], 0.4f, 1e-5f);     // macro 0 at 0.5: 0.2 + 0.4 * 0.5
    EXPECT_NEAR(live.modules[2].parameters[0], 316.2278f, 0.05f); // geometric middle of 100 and 1000
    // Host control 56 shows macro 0 as the scenes set it, 0 + 0.5 * (1 - 0), although only the
    // morph at 55 was moved.
    EXPECT_NEAR(live.hostControls[56].value, 0.5f, 1e-6f);
    EXPECT_EQ(live.hostControls[55].value, 0.5f);
}

TEST(EnginePublication, FullCommandRingFallsBackToAWholeGraph)
{
    MorvaProcessor p;
    p.prepareToPlay(48000.0, 64);
    // VCF parameter 1 is not bound to a rack control, so the host value does not override it.
    const ParameterSpec& spec = *parameterSpec(ModuleType::vcf, 1);
    // Three quarters of the range, well away from the minimum that the stale commands carry.
    const float wanted = spec.minimum + 0.75f * (spec.maximum - spec.minimum);
    PatchCommand stale {};
    stale.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
    stale.moduleId = 3;
    stale.index = 1;
    stale.value = spec.minimum;
    // Fills the ring until it refuses a command. No block runs meanwhile, so nothing empties it.
    while (p.engine->enqueue(stale))
        ;
    // The model has to change before the engine edit is sent, since the graph that replaces the
    // refused command is built from the model.
    ASSERT_TRUE(p.model.setParameter(3, 1, wanted));
    PatchCommand edit = stale;
    edit.value = wanted;
    p.enqueueEngineEdit(edit); // refused by the ring: the graph carries the edit
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    // One block has to be enough, and the stale commands still in the ring must not win over the
    // graph's value.
    p.processBlock(buffer, midi);
    const std::uint32_t slot = p.engine->findModuleSlot(3);
    ASSERT_NE(slot, noSlot);
    EXPECT_EQ(p.engine->slot(slot).parameters[1], wanted);
}

TEST(EnginePublication, GrainBankGenerationsFollowTheBankArrays)
{
    MorvaProcessor p;
    PatchSnapshot s = p.model.snapshot();
    ModulePlacement citadel {};
    citadel.id = 20;
    citadel.type = ModuleType::grainCitadel;
    citadel.row = 1;
    citadel.xHp = 52;
    s.modules.push_back(citadel);
    p.applyPatchSnapshot(s, GraphUpdateKind::edit, false);
    // Checked with count before the lookups below, because operator[] would add an empty entry for
    // a missing id.
    ASSERT_EQ(p.grainBankCache.count(20), 1u);
    const std::uint64_t first = p.grainBankCache[20].generation;
    EXPECT_GT(first, 0u);

    p.applyPatchSnapshot(p.model.snapshot(), GraphUpdateKind::edit, false);
    EXPECT_EQ(p.grainBankCache[20].generation, first) << "same bank array, same generation";

    PatchSnapshot banks = p.model.snapshot();
    // A newly allocated array, so the change is seen even though the banks in it hold just their
    // initial values.
    banks.modules.back().grainBanks = std::make_shared<const GrainBankArray>();
    p.applyPatchSnapshot(banks, GraphUpdateKind::edit, false);
    const std::uint64_t second = p.grainBankCache[20].generation;
    EXPECT_GT(second, first) << "a new bank array gets a new generation";

    // A full replacement raises the generation even when the bank array is the one already in use.
    p.applyPatchSnapshot(p.model.snapshot(), GraphUpdateKind::fullReplacement, false);
    EXPECT_GT(p.grainBankCache[20].generation, second);

    PatchSnapshot removed = p.model.snapshot();
    // The citadel was added last, so this removes it, and its cache entry has to go with it.
    removed.modules.pop_back();
    p.applyPatchSnapshot(removed, GraphUpdateKind::edit, false);
    EXPECT_EQ(p.grainBankCache.count(20), 0u);
}

namespace
{
constexpr std::uint32_t citadelId = 20;

// Adds a GRAIN CITADEL at its default values to the default patch and prepares the processor.
void addGrainCitadel(MorvaProcessor& p)
{
    PatchSnapshot s = p.model.snapshot();
    ModulePlacement citadel {};
    citadel.id = citadelId;
    citadel.type = ModuleType::grainCitadel;
    citadel.row = 1;
    citadel.xHp = 52;
    const ModuleSpec& spec = moduleSpec(ModuleType::grainCitadel);
    // A placement made with braces alone does not take the spec's defaults, so they are copied in.
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        citadel.parameters[i] = spec.parameters[i].defaultValue;
    s.modules.push_back(citadel);
    p.applyPatchSnapshot(s, GraphUpdateKind::edit, false);
    p.prepareToPlay(48000.0, 64);
}

// Renders blocks of 64 frames; the first carries midi.
void run(MorvaProcessor& p, int blocks, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer(2, 64);
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        p.processBlock(buffer, midi);
        // The events belong to the first block only; left in place, they would be played again in
        // each later one.
        midi.clear();
    }
}

// Lets the citadel record and save a bank in the engine.
void recordGrainBank(MorvaProcessor& p)
{
    // 200 blocks of 64 frames are 12800 frames, about 267 ms at 48 kHz, which gives the citadel
    // material to save.
    run(p, 200);
    p.setModuleParameter(citadelId, 27, 1.0f); // save into the current bank
    // The save is carried out while blocks run, so the engine needs time to finish and publish the
    // bank.
    run(p, 200);
}
} // namespace

TEST(EnginePublication, BanksPublishedByTheEngineAreTakenIntoThePatchAndSurvivePrepare)
{
    MorvaProcessor p;
    addGrainCitadel(p);
    recordGrainBank(p);
    // Without this call the recorded banks stay in the engine and the model has none.
    p.captureGrainBanks();
    const PatchSnapshot saved = p.model.snapshot();
    const ModulePlacement* m = saved.findModule(citadelId);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->grainBanks) << "the banks the engine published reach the patch";
    for (const auto& bank : *m->grainBanks)
        EXPECT_TRUE(validGrainCitadelBank(bank));

    p.prepareToPlay(44100.0, 64);
    p.prepareToPlay(48000.0, 64);
    // Compares addresses, not contents: preparing at another rate and back must keep the very same
    // array. The snapshot above still owns it, so its address cannot have been reused.
    EXPECT_EQ(p.model.snapshot().findModule(citadelId)->grainBanks.get(), m->grainBanks.get());
}

TEST(EnginePublication, PatchSnapshotShowsTheLearnedValuesAndChangesNothing)
{
    constexpr std::uint32_t vcfId = 3;
    constexpr std::uint8_t resonance = 1; // 0.05..0.98, bound to no rack control
    MorvaProcessor p;
    addGrainCitadel(p);
    ASSERT_EQ(p.learnMidiController({ vcfId, resonance }, 0, 74, MidiLearnScale::linear), MidiLearnOutcome::bound);
    recordGrainBank(p);
    juce::MidiBuffer midi;
    // 127 is the top of the controller's range, which the linear scale maps to the top of the
    // parameter's, 0.98.
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, 127), 0);
    run(p, 1, midi);

    // The revisions and the model's value are noted before the read, so a change made by
    // patchSnapshot itself would show.
    const auto revision = p.model.revision.load();
    const float modelResonance = p.model.snapshot().findModule(vcfId)->parameters[resonance];
    const auto bankRevision = p.grainBankCache[citadelId].revision;
    const PatchSnapshot read = p.patchSnapshot();
    EXPECT_FLOAT_EQ(read.findModule(vcfId)->parameters[resonance], 0.98f) << "the read shows what the controller set";
    EXPECT_EQ(p.model.revision.load(), revision);
    EXPECT_EQ(p.model.snapshot().findModule(vcfId)->parameters[resonance], modelResonance);
    // Makes sure the model and the read really differ; if they were equal, the check above would
    // prove nothing.
    EXPECT_NE(modelResonance, read.findModule(vcfId)->parameters[resonance]);
    EXPECT_FALSE(p.model.snapshot().findModule(citadelId)->grainBanks) << "the recorded banks wait in the engine";
    EXPECT_EQ(p.grainBankCache[citadelId].revision, bankRevision);

    // The saved state is the same whether the banks were taken over or not.
    juce::MemoryBlock waiting, takenOver;
    // Saved once with the banks still in the engine and once after they were taken over; the bytes
    // must match.
    p.getStateInformation(waiting);
    p.captureGrainBanks();
    EXPECT_TRUE(p.model.snapshot().findModule(citadelId)->grainBanks);
    p.getStateInformation(takenOver);
    EXPECT_EQ(takenOver, waiting);
    EXPECT_FLOAT_EQ(p.model.snapshot().findModule(vcfId)->parameters[resonance], 0.98f) << "the save folded the value in";
}

TEST(EnginePublication, EditKeepsTheEnginesSequencerBankUnlessThePatchBankChanged)
{
    MorvaProcessor p;
    PatchSnapshot s = p.model.snapshot();
    ModulePlacement sequencer {};
    sequencer.id = 30;
    sequencer.type = ModuleType::matrixSequencer;
    sequencer.row = 1;
    sequencer.xHp = 52;
    s.modules.push_back(sequencer);
    p.applyPatchSnapshot(s, GraphUpdateKind::edit, false);
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // Bank 0 is read below, so it has to be in use first.
    ASSERT_TRUE(p.engine->bankInUse(0));
    EXPECT_EQ(p.engine->bank(0).patterns[0].steps[0][4].note, 64);

    // A step the engine holds but the patch does not (as a recorded note would be, before the
    // editor drains it).
    PatchCommand step {};
    step.kind = static_cast<std::uint8_t>(PatchCommandKind::setStep);
    step.moduleId = 30;
    step.pattern = 0;
    step.track = 0;
    step.step = 1;
    step.sequencerStep.gate = 1;
    step.sequencerStep.note = 50;
    ASSERT_TRUE(p.engine->enqueue(step));
    p.processBlock(buffer, midi);
    ASSERT_EQ(p.engine->bank(0).patterns[0].steps[0][1].note, 50);

    // The patch's bank lacks the note 50, so copying it again would wipe out the step that only
    // the engine holds.
    p.applyPatchSnapshot(p.model.snapshot(), GraphUpdateKind::edit, false); // bank unchanged
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.engine->bank(0).patterns[0].steps[0][1].note, 50) << "an equal patch bank is not copied again";

    SequencerStep edited;
    edited.gate = 1;
    edited.note = 70;
    PatchSnapshot changed = p.model.snapshot(); // as an undo step would carry it
    // Edits a copy, because the bank is shared and other snapshots may still point to it. The copy
    // also gives the patch a bank that differs from the last one applied, which is what makes the
    // engine take it.
    auto bank = std::make_shared<SequencerBank>(*changed.findModule(30)->sequencer);
    bank->patterns[0].steps[0][2] = edited;
    changed.findModule(30)->sequencer = bank;
    p.applyPatchSnapshot(changed, GraphUpdateKind::edit, false);
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.engine->bank(0).patterns[0].steps[0][2].note, 70);
}
