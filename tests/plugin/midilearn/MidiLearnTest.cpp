/*
 * Drives a real MorvaProcessor with MIDI controller messages, one audio block at a time, and
 * checks how a controller becomes bound to a parameter and then moves it. A binding is made either
 * by arming a target, running a block that carries a controller and collecting the result with
 * serviceMidiLearn, or directly through learnMidiController. It is stored in the patch first, and
 * the engine takes over its own table at the next processed block, so several tests run a block
 * just to bring the two together. Values are therefore read from both sides, the engine's slots
 * and the patch snapshot. Target module 0 stands for the rack's host controls, with the parameter
 * index as the slot number.
 */
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "plugin/PluginStateTree.h"
#include "support/AllocationCounter.h"
#include "support/DefaultPlacement.h"
#include "support/TemporaryFolder.h"
#include "workshop/LabVariation.h"
#include "workshop/assistance/InspirationPlanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

using namespace kelto::morva;

namespace
{
// The default patch's modules used here.
constexpr std::uint32_t vcoId = 2;
// These ids and the parameter indices below must stay in step with the default patch and the
// module specs, because each rig starts from that patch without building its own.
constexpr std::uint32_t vcfId = 3;
constexpr std::uint8_t cutoff = 0;    // CASCADE VCF, 20..20000 Hz, logarithmic
constexpr std::uint8_t resonance = 1; // CASCADE VCF, 0.05..0.98, linear
constexpr std::uint8_t coarse = 0;    // VCO, -48..48 semitones in whole steps
constexpr int blockSize = 64;

// Owns one freshly constructed processor, so tests share no patch, undo history or armed target.
// The helpers wrap the two places a value can be read, and reading both shows whether engine and
// patch agree.
struct LearnRig
{
    std::unique_ptr<MorvaProcessor> p = std::make_unique<MorvaProcessor>();
    juce::AudioBuffer<float> buffer { 2, blockSize };

    // Prepares the processor before any block runs, with the same block size as the buffer, so
    // sample offsets passed to controllers() must lie in 0..63.
    LearnRig() { p->prepareToPlay(48000.0, blockSize); }

    // One block carrying controller messages (MIDI channel 1..16) at the given sample offsets.
    void controllers(std::initializer_list<std::array<int, 4>> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& [channel, number, value, offset] : messages)
            midi.addEvent(juce::MidiMessage::controllerEvent(channel, number, value), offset);
        // The same buffer is reused for each block, so the previous block's output is wiped before
        // it is handed back in as input.
        buffer.clear();
        p->processBlock(buffer, midi);
    }
    // Channels here are 1..16 as JUCE counts them, while learnMidiController and the stored
    // bindings count from 0. Channel 1 here is therefore channel 0 in a binding.
    void controller(int channel, int number, int value) { controllers({ { channel, number, value, 0 } }); }

    // Reads the value the engine is using now. The module must be in the engine's rack, because
    // the slot that is found is used as an index without a check.
    float engineParameter(std::uint32_t moduleId, std::uint8_t index) const
    {
        const RackEngine& engine = *p->engine;
        return engine.slot(engine.findModuleSlot(moduleId)).parameters[index];
    }
    // Reads the value stored in the patch, which is what gets saved. The module must exist there,
    // because the lookup is dereferenced directly.
    float patchParameter(std::uint32_t moduleId, std::uint8_t index) const
    {
        return p->patchSnapshot().findModule(moduleId)->parameters[index];
    }
    // The snapshot is copied into a static so that a pointer found in it outlives this call. The
    // next call, from whichever rig, overwrites that copy, so use the result before asking again.
    const MidiLearnBinding* binding(MidiLearnTarget target) const
    {
        static PatchSnapshot held;
        held = p->patchSnapshot();
        return findMidiBinding(held, target);
    }
    // Counts the entries in the engine's own table. After an edit this lags behind the patch until
    // a block has run.
    std::uint32_t engineBindings() const { return p->engine->midiLearn().table().count; }
};

// Serialises the whole processor state, so tests can compare two moments byte for byte or load one
// rig's state into another.
juce::MemoryBlock stateOf(MorvaProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation(state);
    return state;
}
} // namespace

// Follows the armed route from end to end: arm, run a block, collect the result, then send the
// same controller again to move the knob.
TEST(MidiLearn, ArmedKnobBindsTheNextControllerAndTheOneAfterMovesIt)
{
    LearnRig rig;
    rig.controller(1, 74, 30); // before arming: not learned
    rig.p->armMidiLearn({ vcfId, cutoff }, MidiLearnScale::logarithmic);
    // The controller sent before arming must not be remembered, so there is nothing to report yet.
    EXPECT_FALSE(rig.p->serviceMidiLearn().has_value());

    // Kept for the check that learning leaves the value alone. If the learning message were also
    // applied, value 10 would set about 20 * 1000^(10/127), or 34.5 Hz.
    const float before = rig.engineParameter(vcfId, cutoff);
    rig.controller(3, 74, 10);
    const auto learned = rig.p->serviceMidiLearn();
    ASSERT_TRUE(learned.has_value());
    EXPECT_EQ(learned->outcome, MidiLearnOutcome::bound);
    // Channel 3 on the wire is stored as 2.
    EXPECT_EQ(learned->controller.channel, 2);
    EXPECT_EQ(learned->controller.controller, 74);
    // A successful bind disarms the target, so later controllers are not learned by accident.
    EXPECT_FALSE(rig.p->armedMidiLearnTarget().has_value());
    ASSERT_NE(rig.binding({ vcfId, cutoff }), nullptr);
    EXPECT_EQ(rig.binding({ vcfId, cutoff })->channel, 2);
    EXPECT_EQ(rig.engineParameter(vcfId, cutoff), before) << "the learning message itself moves nothing";

    rig.controller(3, 74, 127);
    EXPECT_EQ(rig.engineParameter(vcfId, cutoff), 20000.0f) << "applied within the block it arrived in";
    EXPECT_EQ(rig.patchParameter(vcfId, cutoff), 20000.0f) << "the patch and the knob follow";
    // Value 0 would pull the cutoff down to 20 Hz if the channel were ignored, so an unchanged
    // 20000 shows that channel and number are matched together.
    rig.controller(1, 74, 0);
    EXPECT_EQ(rig.engineParameter(vcfId, cutoff), 20000.0f) << "another channel is another controller";
}

// Arming works as a toggle on the same target: the second call disarms, and the controller that
// follows finds nothing waiting for it.
TEST(MidiLearn, ArmingTheArmedKnobAgainCancels)
{
    LearnRig rig;
    rig.p->armMidiLearn({ vcfId, cutoff }, MidiLearnScale::logarithmic);
    rig.p->armMidiLearn({ vcfId, cutoff }, MidiLearnScale::logarithmic);
    rig.controller(1, 74, 10);
    EXPECT_FALSE(rig.p->serviceMidiLearn().has_value());
    EXPECT_EQ(rig.binding({ vcfId, cutoff }), nullptr);
}

// Checks each scale at both ends and the middle through a running engine, then sweeps all 128
// controller values through learnedParameterValue alone.
TEST(MidiLearn, ControllerCoversTheWholeRangeOnTheParametersScale)
{
    struct Case
    {
        std::uint32_t module;
        std::uint8_t parameter;
        MidiLearnScale scale;
        float atMiddle; // the value for controller value 64
    };
    // Expected middles for value 64: resonance is 0.05 + 0.93 * 64/127, about 0.519; cutoff is 20
    // * 1000^(64/127), about 650 Hz; coarse is -48 + 96 * 64/127 = 0.38, which rounds to 0
    // semitones.
    const Case cases[] = {
        { vcfId, resonance, MidiLearnScale::linear, 0.05f + 0.93f * 64.0f / 127.0f },
        { vcfId, cutoff, MidiLearnScale::logarithmic, static_cast<float>(20.0 * std::pow(1000.0, 64.0 / 127.0)) },
        { vcoId, coarse, MidiLearnScale::stepped, 0.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.scale));
        // A new rig for each case keeps an earlier binding of controller 21 from moving a second
        // parameter.
        LearnRig rig;
        ASSERT_EQ(rig.p->learnMidiController({ c.module, c.parameter }, 0, 21, c.scale), MidiLearnOutcome::bound);
        const ParameterSpec& spec = *parameterSpec(rig.p->patchSnapshot().findModule(c.module)->type, c.parameter);
        rig.controller(1, 21, 0);
        EXPECT_EQ(rig.engineParameter(c.module, c.parameter), spec.minimum);
        rig.controller(1, 21, 64);
        // The tolerance is relative, about 0.65 Hz at 650 Hz, with a small absolute part because
        // the stepped case expects exactly 0.
        EXPECT_NEAR(rig.engineParameter(c.module, c.parameter), c.atMiddle, 1e-3f * std::abs(c.atMiddle) + 1e-6f);
        EXPECT_EQ(rig.patchParameter(c.module, c.parameter), rig.engineParameter(c.module, c.parameter));
        rig.controller(1, 21, 127);
        EXPECT_EQ(rig.engineParameter(c.module, c.parameter), spec.maximum);

        // Every value moves the parameter one way, and a stepped one lands on each of its steps.
        std::set<float> values;
        float last = spec.minimum;
        for (std::uint8_t v = 0; v < 128; ++v)
        {
            const float x = learnedParameterValue(spec, c.scale, v);
            // Equal neighbours are allowed, because 128 controller values must share 97 semitone
            // steps.
            EXPECT_GE(x, last);
            last = x;
            values.insert(x);
            if (c.scale == MidiLearnScale::stepped)
            {
                EXPECT_EQ(x, std::round(x));
            }
        }
        if (c.scale == MidiLearnScale::stepped)
        {
            // -48..48 inclusive makes 97 steps. One controller value moves 96/127, about 0.76 of a
            // step, so rounding repeats some steps but skips none.
            EXPECT_EQ(values.size(), 97u);
        }
    }
}

// A refused controller is reported but leaves the target armed. The loop relies on this: it arms
// once and expects eight refusals in a row.
TEST(MidiLearn, ChannelModeControllersAreNeverLearned)
{
    LearnRig rig;
    rig.p->armMidiLearn({ vcfId, cutoff }, MidiLearnScale::logarithmic);
    // 120 and 123 reach the rack as all-notes-off, the others as controllers: each is refused.
    for (const int number : { 120, 121, 122, 123, 124, 125, 126, 127 })
    {
        rig.controller(2, number, 0);
        const auto refused = rig.p->serviceMidiLearn();
        ASSERT_TRUE(refused.has_value()) << number;
        EXPECT_EQ(refused->outcome, MidiLearnOutcome::notLearnable) << number;
        EXPECT_EQ(refused->controller.controller, number);
        EXPECT_EQ(refused->target, (MidiLearnTarget { vcfId, cutoff }));
    }
    // Both messages arrive in one block, the refused one a sample earlier. The result must be the
    // bind, so a refusal must not hide a learnable controller behind it.
    rig.controllers({ { 1, 121, 0, 0 }, { 1, 7, 0, 1 } });
    const auto boundAfterRefusal = rig.p->serviceMidiLearn();
    ASSERT_TRUE(boundAfterRefusal.has_value());
    EXPECT_EQ(boundAfterRefusal->outcome, MidiLearnOutcome::bound) << "a learnable controller after it still binds";
    // The bind above disarmed the target, so this call arms it afresh. Were it still armed, the
    // same call would cancel it.
    rig.p->armMidiLearn({ vcfId, cutoff }, MidiLearnScale::logarithmic);
    EXPECT_TRUE(rig.p->armedMidiLearnTarget().has_value()) << "still waiting";
    // The direct route refuses the same numbers, and does so without disturbing the target that is
    // still armed for the next controller.
    for (std::uint8_t number = 120; number < 128; ++number)
        EXPECT_EQ(rig.p->learnMidiController({ vcfId, resonance }, 0, number, MidiLearnScale::linear),
                  MidiLearnOutcome::notLearnable);
    rig.controller(1, 7, 0);
    const auto learned = rig.p->serviceMidiLearn();
    ASSERT_TRUE(learned.has_value());
    EXPECT_EQ(learned->controller.controller, 7);
    // The cutoff was learned twice and the resonance was refused each time, so one binding
    // remains: relearning replaces the target's entry.
    EXPECT_EQ(midiBindingCount(rig.p->patchSnapshot()), 1u);
}

// Each edit is checked in the patch at once and in the engine only after a block, since the engine
// picks up a changed table when it processes.
TEST(MidiLearn, LearningForgettingUndoAndRedoAreEdits)
{
    LearnRig rig;
    ASSERT_EQ(rig.p->learnMidiController({ vcfId, cutoff }, 0, 74, MidiLearnScale::logarithmic), MidiLearnOutcome::bound);
    EXPECT_EQ(rig.engineBindings(), 0u) << "published, taken at the next block";
    // Controller 1 is bound to nothing here and only serves to run a block.
    rig.controller(1, 1, 0);
    EXPECT_EQ(rig.engineBindings(), 1u);

    ASSERT_TRUE(rig.p->undoProjectEdit());
    EXPECT_EQ(rig.binding({ vcfId, cutoff }), nullptr);
    // This block takes over the table without the binding before the controller is applied, so 127
    // no longer drives the cutoff to 20000.
    rig.controller(1, 74, 127);
    EXPECT_EQ(rig.engineBindings(), 0u);
    EXPECT_NE(rig.engineParameter(vcfId, cutoff), 20000.0f);

    ASSERT_TRUE(rig.p->redoProjectEdit());
    // A single block is enough after the redo: the restored table is taken over and applied to the
    // controller in that same block.
    rig.controller(1, 74, 127);
    EXPECT_EQ(rig.engineParameter(vcfId, cutoff), 20000.0f);

    ASSERT_TRUE(rig.p->forgetMidiController({ vcfId, cutoff }));
    // A second forget finds no binding and returns false.
    EXPECT_FALSE(rig.p->forgetMidiController({ vcfId, cutoff }));
    // With the binding still active, value 0 would bring the cutoff to 20 Hz, so it must stay at
    // 20000.
    rig.controller(1, 74, 0);
    EXPECT_EQ(rig.engineParameter(vcfId, cutoff), 20000.0f);
    ASSERT_TRUE(rig.p->undoProjectEdit());
    EXPECT_NE(rig.binding({ vcfId, cutoff }), nullptr) << "forgetting undoes";
}

// Covers two ways out and back, the host's state block and a patch file, with one module binding
// and one host control binding in each.
TEST(MidiLearn, BindingsSurviveTheHostStateAndThePatchFile)
{
    LearnRig rig;
    ASSERT_EQ(rig.p->learnMidiController({ vcfId, cutoff }, 4, 74, MidiLearnScale::logarithmic), MidiLearnOutcome::bound);
    ASSERT_EQ(rig.p->learnMidiController({ 0, 5 }, 0, 20, MidiLearnScale::linear), MidiLearnOutcome::bound);
    // Moves the cutoff to its maximum before saving, so the restored value can be told apart from
    // the default. Wire channel 5 matches the stored channel 4.
    rig.controller(5, 74, 127);

    LearnRig restored;
    const juce::MemoryBlock state = stateOf(*rig.p);
    restored.p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const PatchSnapshot s = restored.p->patchSnapshot();
    EXPECT_EQ(listMidiBindings(s).size(), 2u);
    EXPECT_EQ(s.findModule(vcfId)->parameters[cutoff], 20000.0f) << "the learned value was saved";
    // Proves that the restored binding works in the new processor's engine, beyond being listed in
    // its patch.
    restored.controller(5, 74, 0);
    EXPECT_EQ(restored.engineParameter(vcfId, cutoff), 20.0f);

    test_support::TemporaryFolder folder("midi-learn");
    const juce::File file = folder.getChildFile("bound.kmmpatch");
    ASSERT_EQ(savePatchFile(*rig.p, file), juce::String());
    LearnRig loaded;
    ASSERT_EQ(loadPatchFile(*loaded.p, file), juce::String());
    EXPECT_EQ(listMidiBindings(loaded.p->patchSnapshot()).size(), 2u);
    ASSERT_NE(loaded.binding({ 0, 5 }), nullptr);
    EXPECT_EQ(loaded.binding({ 0, 5 })->controller, 20);
}

// Bindings follow modules: a pasted copy gets its own entry under its new id, and removing a
// module removes its entry.
TEST(MidiLearn, RemovedModuleTakesItsBindingsAndACopyCarriesThem)
{
    LearnRig rig;
    ASSERT_EQ(rig.p->learnMidiController({ vcfId, cutoff }, 0, 74, MidiLearnScale::logarithmic), MidiLearnOutcome::bound);
    const PatchSnapshot s = rig.p->patchSnapshot();
    const auto copy = rig.p->pasteModuleCopy(*s.findModule(vcfId), s.cables, 60, 1, false);
    ASSERT_TRUE(copy.has_value());
    EXPECT_NE(rig.binding({ *copy, cutoff }), nullptr);
    // Both entries name controller 74 on the same channel, so one message must reach the original
    // and the copy.
    rig.controller(1, 74, 0);
    EXPECT_EQ(rig.engineParameter(*copy, cutoff), 20.0f) << "one controller drives both";
    EXPECT_EQ(rig.engineParameter(vcfId, cutoff), 20.0f);

    ASSERT_TRUE(rig.p->removeModule(vcfId));
    ASSERT_TRUE(rig.p->removeModule(*copy));
    EXPECT_EQ(midiBindingCount(rig.p->patchSnapshot()), 0u);
    // The patch is already empty of bindings; this block lets the engine take that over.
    rig.controller(1, 74, 127);
    EXPECT_EQ(rig.engineBindings(), 0u);
}

// Fills the table to midiLearnBindingLimit, then checks that one more target is refused without a
// trace in the state or the undo history.
TEST(MidiLearn, TheHundredTwentyNinthBindingIsRefusedAndChangesNothing)
{
    LearnRig rig;
    // Twelve extra modules supply enough distinct parameters to reach the limit. They are placed
    // on row 3 at 100 to 136, so the rack is enlarged to four rows and 240 columns first.
    PatchSnapshot wide = rig.p->patchSnapshot();
    wide.columns = 240;
    wide.rows = 4;
    for (int i = 0; i < 4; ++i)
        for (const ModuleType type : { ModuleType::vco, ModuleType::vcf, ModuleType::lfo })
            wide.modules.push_back(test_support::defaultPlacement(wide.nextModuleId++, type, 100 + 12 * i, 3));
    rig.p->applyPatchSnapshot(wide, GraphUpdateKind::fullReplacement, false);
    // Counts on through both loops: the host control slots come first, then module parameters
    // until the limit is reached.
    std::size_t bound = 0;
    for (std::uint8_t slot = 0; slot < patchHostControlCount; ++slot, ++bound)
        ASSERT_EQ(rig.p->learnMidiController({ 0, slot }, 0, slot, MidiLearnScale::linear), MidiLearnOutcome::bound);
    for (const ModulePlacement& m : rig.p->patchSnapshot().modules)
        for (std::size_t i = 0; i < moduleSpec(m.type).parameters.size() && bound < midiLearnBindingLimit; ++i, ++bound)
            ASSERT_EQ(rig.p->learnMidiController({ m.id, static_cast<std::uint8_t>(i) }, 1, 7, MidiLearnScale::linear),
                      MidiLearnOutcome::bound);
    // Guards the setup. If the modules offered too few parameters, the refusal below would be
    // testing a table that is not full.
    ASSERT_EQ(bound, midiLearnBindingLimit);

    const juce::MemoryBlock before = stateOf(*rig.p);
    const std::size_t undoSteps = rig.p->undoHistory.size();
    // The loop above fills from the front, so the last parameter of the last module is the one to
    // expect unbound. A target that is already bound would be relearned instead of refused.
    const ModulePlacement& last = rig.p->patchSnapshot().modules.back();
    const auto lastParameter = static_cast<std::uint8_t>(moduleSpec(last.type).parameters.size() - 1);
    EXPECT_EQ(rig.p->learnMidiController({ last.id, lastParameter }, 2, 9, MidiLearnScale::linear),
              MidiLearnOutcome::limitReached);
    EXPECT_EQ(stateOf(*rig.p), before);
    EXPECT_EQ(rig.p->undoHistory.size(), undoSteps);
    EXPECT_EQ(rig.p->learnMidiController({ 0, 3 }, 2, 9, MidiLearnScale::linear), MidiLearnOutcome::bound)
        << "relearning a bound target needs no room";
    rig.controller(1, 1, 0);
    // Still exactly the limit, so the relearned target replaced its entry and did not add one.
    EXPECT_EQ(rig.engineBindings(), midiLearnBindingLimit);
}

// A controller moves host control 9, which in turn moves the resonance assigned to it. Both hops
// must be finished when the block ends: 127 gives 1.0 on the host parameter and 0.98 on the
// module.
TEST(MidiLearn, LearnedRackControlMovesWithinTheBlock)
{
    LearnRig rig;
    ASSERT_EQ(rig.p->learnMidiController({ 0, 9 }, 0, 30, MidiLearnScale::linear), MidiLearnOutcome::bound);
    rig.p->assignHostControl(9, vcfId, resonance);
    rig.controller(1, 30, 127);
    EXPECT_EQ(rig.p->hostParameters[9]->getValue(), 1.0f);
    EXPECT_EQ(rig.engineParameter(vcfId, resonance), 0.98f);
    rig.controller(1, 30, 0);
    EXPECT_EQ(rig.p->hostParameters[9]->getValue(), 0.0f);
    EXPECT_EQ(rig.patchParameter(vcfId, resonance), 0.05f);
}

// Applying a binding must not consume the message. The engine's MIDI state still records it, with
// 127 scaled to 1.0.
TEST(MidiLearn, ControllersStillReachTheMidiModules)
{
    LearnRig rig;
    ASSERT_EQ(rig.p->learnMidiController({ vcfId, cutoff }, 0, 74, MidiLearnScale::logarithmic), MidiLearnOutcome::bound);
    rig.controller(1, 74, 127);
    EXPECT_EQ(rig.p->engine->midiState().controllers[74], 1.0f);
    EXPECT_EQ(rig.p->engine->midiState().lastController, 74);
}

// Applying bindings on the audio path must not touch the heap. Two targets share controller 74 and
// a third uses 75, so messages that fan out are covered too.
TEST(MidiLearn, BlocksApplyingBindingsAllocateNothing)
{
    LearnRig rig;
    ASSERT_EQ(rig.p->learnMidiController({ vcfId, cutoff }, 0, 74, MidiLearnScale::logarithmic), MidiLearnOutcome::bound);
    ASSERT_EQ(rig.p->learnMidiController({ vcoId, coarse }, 0, 74, MidiLearnScale::stepped), MidiLearnOutcome::bound);
    ASSERT_EQ(rig.p->learnMidiController({ 0, 2 }, 0, 75, MidiLearnScale::linear), MidiLearnOutcome::bound);
    juce::MidiBuffer midi;
    // Forty messages at samples 0..39 alternate between controllers 74 and 75 with values rising
    // from 0 to 117.
    for (int i = 0; i < 40; ++i)
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 74 + i % 2, i * 3), i);
    rig.buffer.clear();
    // Run before counting starts, so that the takeover of the table is kept apart from the steady
    // blocks measured below.
    rig.p->processBlock(rig.buffer, midi); // takes the table over

    std::size_t allocations = 0;
    {
        kelto::morva::test::AllocationCounter counter;
        for (int block = 0; block < 50; ++block)
            rig.p->processBlock(rig.buffer, midi);
        // Read while the counter is still in scope, and checked outside it so that gtest's own
        // work is not counted.
        allocations = counter.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    // Controller 74 gets the even messages. The last of them is i = 38, whose value is 38 * 3 =
    // 114.
    EXPECT_EQ(rig.engineParameter(vcfId, cutoff), learnedParameterValue(*parameterSpec(ModuleType::vcf, cutoff),
                                                                         MidiLearnScale::logarithmic, 114));
}

// Learning and then forgetting must give back identical bytes, so neither step may leave an empty
// element or a changed counter in the saved state.
TEST(MidiLearn, StateWithoutBindingsNamesNone)
{
    LearnRig rig;
    const juce::MemoryBlock state = stateOf(*rig.p);
    EXPECT_EQ(state.toString().indexOf("MIDI_BINDING"), -1);
    ASSERT_EQ(rig.p->learnMidiController({ vcfId, cutoff }, 0, 74, MidiLearnScale::logarithmic), MidiLearnOutcome::bound);
    ASSERT_TRUE(rig.p->forgetMidiController({ vcfId, cutoff }));
    EXPECT_EQ(stateOf(*rig.p), state) << "a forgotten binding leaves the bytes as they were";
}

// An inspired patch drops the current bindings, while each lab variation must carry over the full
// list, host control entries included.
TEST(MidiLearn, InspirePatchStartsWithoutBindingsAndLabVariationsKeepThem)
{
    LearnRig rig;
    ASSERT_EQ(rig.p->learnMidiController({ vcfId, cutoff }, 0, 74, MidiLearnScale::logarithmic), MidiLearnOutcome::bound);
    ASSERT_EQ(rig.p->learnMidiController({ 0, 5 }, 0, 20, MidiLearnScale::linear), MidiLearnOutcome::bound);
    const PatchSnapshot current = rig.p->patchSnapshot();
    const auto inspired = planInspiration(current, InspireOptions {}, 7);
    // Without a real change, the missing bindings below would say nothing about a newly planned
    // rack.
    ASSERT_TRUE(inspired.changed);
    EXPECT_EQ(midiBindingCount(inspired.patch), 0u) << "a new rack of new modules";
    for (int kind = 0; kind < labVariationKindCount; ++kind)
    {
        const auto varied = planLabVariation(current, kind, 7);
        EXPECT_EQ(listMidiBindings(varied.patch), listMidiBindings(current)) << kind;
    }
}
