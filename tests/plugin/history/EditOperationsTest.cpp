/*
 * Runs a table of edit operations through one common sequence of checks, once with free rings and
 * once with full ones. operations() describes an edit by its action, the path by which the engine
 * should learn of it, the gestures expected and a check of the engine's state. The test gives an
 * operation its own Rig, takes baselines, performs the edit, renders, then undoes and redoes it
 * while comparing the saved bytes. The order matters: baselines come after the preparation has
 * been rendered, and the rings are filled just before the edit.
 */
#include "HistoryFixture.h"

#include "engine/HostControlMapping.h"
#include "engine/PerformanceParameter.h"
#include "plugin/patch/WorkshopState.h"

#include <functional>

using namespace history_test;

namespace
{
enum class Path
{
    command,   // the engine follows through a ring: no new graph
    rebuild,   // a whole graph is published
    hostValue, // only the host-control value block moves
};

// One row of the table. The action must leave exactly one undo step, so it calls
// beginProjectEdit() itself for methods that do not record one.
struct Operation
{
    const char* name;
    // Runs before the history and the host counts are cleared, so what it records is not counted.
    std::function<void(Rig&, MorvaProcessor&)> prepare; // may be empty
    std::function<void(MorvaProcessor&)> act;                      // the caller's step included
    Path path;
    int gestures; // begin/end pairs the host sees
    // Called after the edit and again after undo and redo, so it must hold both times and change
    // nothing.
    std::function<void(Rig&, MorvaProcessor&)> engineFollows;
};

// The first (module, parameter) of the default patch's LFO that may be a macro target.
std::uint8_t lfoPerformanceParameter()
{
    // A narrow index is enough here; if no parameter qualifies, the function falls back to 0.
    for (std::uint8_t i = 0; i < moduleSpec(ModuleType::lfo).parameters.size(); ++i)
        if (performanceParameter(ModuleType::lfo, i))
            return i;
    return 0;
}

PerformanceTarget lfoTarget()
{
    PerformanceTarget t;
    t.module = 7;
    t.type = ModuleType::lfo;
    t.parameter = lfoPerformanceParameter();
    t.low = 0.1f;
    t.high = 0.9f;
    t.curve = 1.0f;
    return t;
}

// Returns the bank the engine itself holds for a module, or null when the module has no slot or
// its slot has no valid bank index. The pointer leads into the engine, so fetch it anew after a
// render.
const SequencerBank* engineBank(const MorvaProcessor& p, std::uint32_t moduleId)
{
    const std::uint32_t slot = p.engine->findModuleSlot(moduleId);
    // The order of the two tests matters: noSlot must be ruled out before it could be used as an
    // index.
    if (slot == noSlot || p.engine->slot(slot).bankIndex >= engineBankCount)
        return nullptr;
    return &p.engine->bank(p.engine->slot(slot).bankIndex);
}

SequencerStep loudStep()
{
    SequencerStep s;
    s.gate = 1;
    s.note = 72;
    s.gateLength = 0; // stored as 1
    return s;
}

std::vector<Operation> operations()
{
    // Static storage lets the lambdas use the value without capturing it, and it outlives this
    // call, as the lambdas do.
    static const std::uint8_t lfoParameter = lfoPerformanceParameter();
    return {
        { "setModuleParameter", {},
          [](MorvaProcessor& p) {
              p.beginProjectEdit();
              p.setModuleParameter(7, lfoParameter, moduleSpec(ModuleType::lfo).parameters[lfoParameter].maximum);
          },
          Path::command, 0,
          [](Rig& f, MorvaProcessor& p) {
              const ModuleSlot* m = f.engineModuleOf(7);
              ASSERT_NE(m, nullptr);
              EXPECT_EQ(m->parameters[lfoParameter], moduleSpec(ModuleType::lfo).parameters[lfoParameter].maximum);
              (void)p;
          } },
        { "setModuleParameter of a bound parameter", {},
          [](MorvaProcessor& p) {
              p.beginProjectEdit();
              // Parameter 0 of module 2 is bound to host slot 0, so the edit also moves that slot
              // and shows the host one gesture.
              p.setModuleParameter(2, 0, 7.0f);
          },
          Path::command, 1,
          [](Rig& f, MorvaProcessor& p) {
              // The tolerance allows for the trip through the host's normalised value and back.
              EXPECT_NEAR(f.engineModuleOf(2)->parameters[0], 7.0f, 1e-3f);
              EXPECT_NEAR(p.hostParameters[0]->getValue(), rawToHostControl(*parameterSpec(ModuleType::vco, 0), 7.0f), 1e-6f);
          } },
        { "setPerformanceValue",
          [](Rig&, MorvaProcessor& p) { ASSERT_TRUE(p.mapPerformanceTarget(1, lfoTarget(), "Wobble")); },
          [](MorvaProcessor& p) { ASSERT_TRUE(p.setPerformanceValue(57, 0.75f)); }, Path::hostValue, 1,
          [](Rig&, MorvaProcessor& p) { EXPECT_FLOAT_EQ(hostWordValue(p.hostControlValues.slots[57].word.load()), 0.75f); } },
        { "setSequencerStep", {},
          [](MorvaProcessor& p) {
              p.beginProjectEdit();
              p.setSequencerStep(sequencerId, 3, 5, loudStep());
          },
          Path::command, 0,
          [](Rig&, MorvaProcessor& p) {
              const SequencerBank* bank = engineBank(p, sequencerId);
              ASSERT_NE(bank, nullptr);
              const SequencerStep& s = bank->patterns[bank->selectedPattern].steps[3][5];
              EXPECT_EQ(s.note, 72);
              EXPECT_EQ(s.gateLength, 1);
          } },
        { "replaceSequencerPattern", {},
          [](MorvaProcessor& p) {
              p.beginProjectEdit();
              SequencerPattern pattern;
              pattern.steps[0][0].note = 50;
              pattern.steps[0][0].gate = 1;
              ASSERT_TRUE(p.replaceSequencerPattern(sequencerId, 2, pattern));
          },
          Path::command, 0,
          [](Rig&, MorvaProcessor& p) {
              const SequencerBank* bank = engineBank(p, sequencerId);
              ASSERT_NE(bank, nullptr);
              EXPECT_EQ(bank->patterns[2].steps[0][0].note, 50);
          } },
        { "disconnect", {},
          [](MorvaProcessor& p) {
              p.beginProjectEdit();
              // The default patch has eight cables, so removing the first leaves the engine with
              // seven.
              ASSERT_TRUE(p.disconnect(p.model.snapshot().cables.front().id));
          },
          Path::command, 0, [](Rig&, MorvaProcessor& p) { EXPECT_EQ(p.engine->activeCableCount(), 7u); } },
        { "removeModule", {},
          [](MorvaProcessor& p) {
              p.beginProjectEdit();
              // Takes the engine from ten modules to nine; the paste further down goes from ten to
              // eleven.
              ASSERT_TRUE(p.removeModule(looseVcoId));
          },
          Path::rebuild, 0,
          [](Rig&, MorvaProcessor& p) {
              EXPECT_EQ(p.engine->findModuleSlot(looseVcoId), noSlot);
              EXPECT_EQ(p.engine->activeModuleCount(), 9u);
          } },
        { "assignHostControl", {}, [](MorvaProcessor& p) { p.assignHostControl(10, 7, lfoParameter); }, Path::command, 1,
          [](Rig&, MorvaProcessor& p) {
              EXPECT_EQ(p.engine->hostControlBinding(10).module, 7u);
              EXPECT_EQ(p.engine->hostControlBinding(10).parameter, lfoParameter);
          } },
        { "clearHostControl", {}, [](MorvaProcessor& p) { p.clearHostControl(1); }, Path::command, 0,
          [](Rig&, MorvaProcessor& p) { EXPECT_EQ(p.engine->hostControlBinding(1).module, 0u); } },
        { "pasteModuleCopy", {},
          [](MorvaProcessor& p) {
              const PatchSnapshot s = p.model.snapshot();
              // The whole cable list is handed over, and the paste picks out the cables that
              // belong to module 7.
              ASSERT_TRUE(p.pasteModuleCopy(*s.findModule(7), s.cables, 30, 2, true).has_value());
          },
          Path::rebuild, 0, [](Rig&, MorvaProcessor& p) { EXPECT_EQ(p.engine->activeModuleCount(), 11u); } },
        { "autoPatch", {},
          [](MorvaProcessor& p) {
              const PatchAssistanceResult r = p.autoPatch();
              ASSERT_TRUE(r.changed) << r.message;
              ASSERT_GT(r.connectionsAdded, 0u);
          },
          Path::rebuild, 0, [](Rig&, MorvaProcessor& p) { EXPECT_GT(p.engine->activeCableCount(), 8u); } },
        { "updateWorkshop", {},
          [](MorvaProcessor& p) {
              // The workshop is edited as a whole: copy the state, change the copy and hand it
              // back.
              PatchWorkshopState w = p.model.snapshot().workshop;
              w.macros[3].name = "Tilt";
              w.scenes[0].macros[3] = 0.5f;
              p.updateWorkshop(std::move(w));
          },
          Path::rebuild, 0,
          [](Rig&, MorvaProcessor& p) { EXPECT_EQ(p.model.snapshot().workshop.macros[3].name, "Tilt"); } },
        { "mapPerformanceTarget", {}, [](MorvaProcessor& p) { ASSERT_TRUE(p.mapPerformanceTarget(0, lfoTarget(), "Drive")); },
          Path::rebuild, 0, [](Rig&, MorvaProcessor& p) { EXPECT_EQ(p.engine->performanceGraph().targetCount, 1u); } },
    };
}

// The parameter tells whether the rings are full. There is no shared fixture state, because the
// test builds a new Rig for every operation.
class EditOperations : public ::testing::TestWithParam<bool>
{
};
} // namespace

// Every operation records exactly one undo step, tells the host once, reaches the engine the way
// it should (a full ring turns a command into a whole graph without losing the edit), and UNDO and
// REDO move exactly between the documents before and after it.
TEST_P(EditOperations, EachRecordsOneStepAndReachesTheEngine)
{
    const bool ringsFull = GetParam();
    for (const Operation& op : operations())
    {
        SCOPED_TRACE(op.name);
        Rig rig;
        MorvaProcessor& p = rig.p;
        if (op.prepare)
            op.prepare(rig, p);
        // Drops the steps made by the preparation. The render then lets the engine apply them, so
        // that the generation read below belongs to the state before the edit.
        p.undoHistory.clear();
        p.redoHistory.clear();
        rig.render();
        rig.host.reset();

        const std::string before = rig.stateBytes();
        const auto generation = p.engine->lastAppliedGeneration();
        if (ringsFull)
        {
            // With no room left in the rings, an edit that would travel as a command has to be
            // published as a whole graph instead.
            rig.fillCommandRing();
            rig.fillPatternRing();
        }
        // An ASSERT failing inside a row's lambda leaves only that lambda; the checks below still
        // run.
        op.act(p);
        EXPECT_EQ(p.undoHistory.size(), 1u);
        EXPECT_TRUE(p.redoHistory.empty());
        EXPECT_EQ(rig.host.stateChanges, 1) << "one step, one notification";
        EXPECT_EQ(rig.host.totalBegins(), op.gestures);
        EXPECT_EQ(rig.host.totalEnds(), op.gestures);
        const std::string after = rig.stateBytes();
        // Without a visible difference, the undo and redo comparisons below would prove nothing.
        EXPECT_NE(after, before);

        rig.render();
        const bool rebuilt = p.engine->lastAppliedGeneration() != generation;
        // setSequencerStep, for example, must not publish a graph when the rings are free but must
        // when they are full. removeModule rebuilds in both cases, and setPerformanceValue in
        // neither, as it does not go through a ring.
        if (op.path == Path::rebuild || (ringsFull && op.path == Path::command))
            EXPECT_TRUE(rebuilt);
        else
            EXPECT_FALSE(rebuilt);
        op.engineFollows(rig, p);

        ASSERT_TRUE(p.undoProjectEdit());
        EXPECT_EQ(rig.stateBytes(), before);
        ASSERT_TRUE(p.redoProjectEdit());
        EXPECT_EQ(rig.stateBytes(), after);
        // Undo and redo ran without a render between them, so the engine has to end up in the
        // redone state from here.
        rig.render();
        op.engineFollows(rig, p);
    }
}

// Bool() supplies false and true, and the lambda turns them into readable test name suffixes.
INSTANTIATE_TEST_SUITE_P(RingsFreeAndFull, EditOperations, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "RingsFull" : "RingsFree"; });
