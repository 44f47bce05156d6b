// A long seeded run of random edits, undos and redos against a model of the two stacks: every
// UNDO and REDO must land on exactly the plug-in state bytes the model expects, and winding the
// whole history back and forth must give every state again.
#include "HistoryFixture.h"

#include "engine/PerformanceParameter.h"

#include <random>

using namespace history_test;

namespace
{
// Keeps whole states as byte strings. The current state is in neither stack: undo holds what came
// before it, oldest first, and redo holds what was undone, with the next one to restore at the
// back.
class HistoryModel
{
public:
    explicit HistoryModel(std::string start) : current(std::move(start)) {}

    // The state being left goes onto undo before the new one replaces it. A new edit also discards
    // whatever could have been redone.
    void edited(std::string now)
    {
        push(undo, current);
        redo.clear();
        current = std::move(now);
    }
    // Needs a non-empty undo stack, which callers check first. With undo [A, B] and current C, the
    // result is undo [A], current B and redo [C].
    void undone()
    {
        push(redo, current);
        current = undo.back();
        undo.pop_back();
    }
    // The mirror of undone, with the same need for a non-empty stack. It leaves the rest of redo
    // in place, so several redos can follow each other.
    void redone()
    {
        push(undo, current);
        current = redo.back();
        redo.pop_back();
    }

    std::vector<std::string> undo, redo;
    std::string current;

private:
    static void push(std::vector<std::string>& stack, std::string s)
    {
        // Dropping the front before adding keeps the newest 64. Only edits can reach this limit:
        // undo and redo just move entries across, and an edit empties redo, so the two stacks
        // together never hold more than 64.
        if (stack.size() >= 64)
            stack.erase(stack.begin());
        stack.push_back(std::move(s));
    }
};

// Empty when equal; else the printable text around the first differing byte of both.
std::string difference(const std::string& a, const std::string& b)
{
    if (a == b)
        return {};
    std::size_t i = 0;
    // If one string is a prefix of the other, this stops at the shorter length, and the two sizes
    // in the message show the mismatch.
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const auto around = [&](const std::string& s) {
        std::string out;
        // Shows 160 bytes before the difference and 80 from it on. For byte 200 that is 40 to 279.
        // For byte 100 it starts at 0, because the unsigned subtraction would otherwise wrap
        // round.
        for (std::size_t k = i > 160 ? i - 160 : 0; k < std::min(s.size(), i + 80); ++k)
            out += s[k] >= 32 && s[k] < 127 ? s[k] : '.';
        return out;
    };
    return "at byte " + std::to_string(i) + " of " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + "\n  got " + around(a)
        + "\n want " + around(b);
}

// The standard fixes the output of mt19937_64 but not the algorithms of its distributions, so the
// numbers are derived by hand to be equal on every platform.
struct Random
{
    std::mt19937_64 engine;
    // The bound must be positive, since zero would divide by zero. Callers guard lists that may be
    // empty.
    int below(int n) { return static_cast<int>(engine() % static_cast<std::uint64_t>(n)); }
    std::size_t index(int n) { return static_cast<std::size_t>(below(n)); }
    // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives values from 0
    // up to but not including 1.
    float unit() { return static_cast<float>(engine() >> 40) / static_cast<float>(1 << 24); }
};

// One random edit, made the way the editor makes it. Every draw is a statement of its own: the
// order in which a call's arguments or an expression's operands are evaluated differs between
// compilers, and the run must be the same with each.
std::string lastOperation;

// Draws a module, a parameter and an operation, then carries the operation out. Some cases open a
// step with beginProjectEdit, while the rest leave recording to the processor call itself. Either
// way the test accepts at most one host notice per call.
void randomEdit(Rig& rig, Random& r)
{
    MorvaProcessor& p = rig.p;
    const PatchSnapshot s = p.model.snapshot();
    // Refers into the local snapshot, so it stays valid while the processor's own patch changes
    // below.
    const ModulePlacement& m = s.modules[static_cast<std::size_t>(r.below(static_cast<int>(s.modules.size())))];
    const auto parameterCount = static_cast<int>(moduleSpec(m.type).parameters.size());
    // A module without parameters gets index 0 as a placeholder, and the cases that read its
    // parameters check the count first.
    const auto parameter = static_cast<std::uint8_t>(parameterCount > 0 ? r.below(parameterCount) : 0);
    const int pick = r.below(12);
    lastOperation = std::to_string(pick) + " on module " + std::to_string(m.id) + " parameter " + std::to_string(parameter);
    switch (pick)
    {
    case 0:
    case 1:
        if (parameterCount > 0)
        {
            const ParameterSpec& spec = moduleSpec(m.type).parameters[parameter];
            // As a panel knob does: a parameter with a rack control is changed inside a gesture.
            p.beginProjectEdit();
            const auto slot = p.hostControlFor(m.id, parameter);
            // The counter allows nested gestures: only the change from 0 to 1 begins one, and only
            // the return to 0 ends it.
            if (slot && p.hostGestureOpen[*slot]++ == 0)
                p.hostParameters[*slot]->beginChangeGesture();
            p.setModuleParameter(m.id, parameter, spec.minimum + (spec.maximum - spec.minimum) * r.unit());
            if (slot && --p.hostGestureOpen[*slot] == 0)
                p.hostParameters[*slot]->endChangeGesture();
        }
        break;
    case 2:
    {
        SequencerStep step;
        step.gate = static_cast<std::uint8_t>(r.below(2));
        // Gives notes 36 to 83.
        step.note = static_cast<std::uint8_t>(36 + r.below(48));
        step.ratchet = static_cast<std::uint8_t>(r.below(10));
        const auto track = static_cast<std::uint8_t>(r.below(16));
        const auto stepIndex = static_cast<std::uint8_t>(r.below(16));
        p.beginProjectEdit();
        p.setSequencerStep(sequencerId, track, stepIndex, step);
        break;
    }
    case 3:
    {
        SequencerPattern pattern;
        const auto track = r.index(16);
        const auto stepIndex = r.index(16);
        pattern.steps[track][stepIndex].gate = 1;
        pattern.laneValues[0][0] = static_cast<std::uint8_t>(r.below(200));
        p.beginProjectEdit();
        p.replaceSequencerPattern(sequencerId, static_cast<std::uint8_t>(r.below(8)), pattern);
        break;
    }
    case 4:
        p.beginProjectEdit();
        // With no cables there is nothing to draw from, so a fixed id is used. The step has
        // already been recorded, so it counts even if no cable is removed.
        p.disconnect(s.cables.empty() ? 999u : s.cables[static_cast<std::size_t>(r.below(static_cast<int>(s.cables.size())))].id);
        break;
    case 5:
        // Keeps removals from emptying the rack, which would leave no module to draw, and spares
        // the sequencer that cases 2 and 3 address.
        if (s.modules.size() > 6 && m.id != sequencerId)
        {
            p.beginProjectEdit();
            p.removeModule(m.id);
        }
        break;
    case 6:
    {
        // Columns up to 230 let pastes widen the rack past 240 HP.
        const int column = r.below(240) - 10;
        // The test sets eight rows, 0 to 7, so a draw of 8 lies one past the last. Likewise a
        // column from -10 to -1 lies left of the rack.
        const int row = r.below(9);
        const bool withCables = r.below(2) == 1;
        p.pasteModuleCopy(m, s.cables, column, row, withCables);
        break;
    }
    case 7:
        if (r.below(2) == 0)
            p.assignHostControl(static_cast<std::size_t>(r.below(64)), m.id, parameter);
        else
            p.clearHostControl(static_cast<std::size_t>(r.below(64)));
        break;
    case 8:
    {
        // Picks slots 55 to 63, the last nine of the 64.
        const auto slot = static_cast<std::size_t>(55 + r.below(9));
        p.setPerformanceValue(slot, r.unit());
        break;
    }
    case 9:
    {
        PatchWorkshopState w = s.workshop;
        const auto macro = r.index(8);
        w.macros[macro].name.assign(static_cast<std::size_t>(1 + r.below(5)), 'M');
        const auto scene = r.index(4);
        const auto sceneMacro = r.index(8);
        w.scenes[scene].macros[sceneMacro] = r.unit();
        w.enabled = r.below(3) == 0;
        // The count is tested first so that the parameter index is valid. Nothing prevents a
        // second entry for the same parameter in a scene.
        if (parameterCount > 0 && performanceParameter(m.type, parameter))
            w.scenes[static_cast<std::size_t>(r.below(2))].values.push_back({ m.id, m.type, parameter, m.parameters[parameter] });
        p.updateWorkshop(std::move(w));
        break;
    }
    case 10:
    {
        PerformanceTarget t;
        t.module = m.id;
        t.type = m.type;
        t.parameter = parameter;
        // The two ends are drawn independently, so low may be above high. The curve runs from 0.25
        // to just under 4.
        t.low = r.unit();
        t.high = r.unit();
        t.curve = 0.25f + 3.75f * r.unit();
        p.mapPerformanceTarget(static_cast<std::size_t>(r.below(8)), t, "Macro");
        break;
    }
    default:
        p.autoPatch();
        break;
    }
}
} // namespace

TEST(HistoryProperty, RandomEditsUndosAndRedosNeverLoseOrCorruptAState)
{
    Rig rig;
    MorvaProcessor& p = rig.p;
    PatchSnapshot eightRows = p.model.snapshot();
    eightRows.rows = 8;
    p.applyPatchSnapshot(std::move(eightRows), GraphUpdateKind::fullReplacement, false);
    Random r { std::mt19937_64 { 0x5eed'0f'4157'0123ull } };
    // Taken after the change to eight rows, which was applied without a history step. Both sides
    // therefore begin with empty stacks and the same bytes.
    HistoryModel model(rig.stateBytes());
    int edits = 0, undos = 0, redos = 0, rewinds = 0;
    std::vector<std::string> trail;
    const auto recent = [&] {
        std::string out;
        for (std::size_t i = trail.size() > 12 ? trail.size() - 12 : 0; i < trail.size(); ++i)
            out += trail[i] + "\n";
        return out;
    };

    for (int step = 0; step < 3000; ++step)
    {
        // Of ten draws, 0 to 5 edit, 6 and 7 undo, and 8 redoes. A 9 rewinds one time in eight and
        // otherwise renders a block, so edits meet the engine both with and without audio in
        // between.
        const int choice = r.below(10);
        if (choice < 6)
        {
            const int notices = rig.host.stateChanges;
            randomEdit(rig, r);
            trail.push_back(std::to_string(step) + ": " + lastOperation);
            // The host notice decides whether the edit counts. Without one, the bytes must still
            // equal the model's current state.
            if (rig.host.stateChanges != notices)
            {
                ASSERT_EQ(rig.host.stateChanges, notices + 1) << "step " << step;
                model.edited(rig.stateBytes());
                ++edits;
            }
            else
                ASSERT_EQ(difference(rig.stateBytes(), model.current), "") << "a refused edit changed the patch, step " << step;
        }
        else if (choice < 8)
        {
            // The return value is compared before the model moves, so it must match the stack as
            // it was. On an empty stack the state check below still runs and proves that nothing
            // changed.
            ASSERT_EQ(p.undoProjectEdit(), !model.undo.empty());
            if (!model.undo.empty())
            {
                model.undone();
                trail.push_back(std::to_string(step) + ": undo");
                ++undos;
            }
            ASSERT_EQ(difference(rig.stateBytes(), model.current), "") << "undo, step " << step << "\n" << recent();
        }
        else if (choice < 9)
        {
            ASSERT_EQ(p.redoProjectEdit(), !model.redo.empty());
            if (!model.redo.empty())
            {
                model.redone();
                trail.push_back(std::to_string(step) + ": redo");
                ++redos;
            }
            ASSERT_EQ(difference(rig.stateBytes(), model.current), "") << "redo, step " << step << "\n" << recent();
        }
        else if (r.below(8) == 0)
        {
            // Wind all the way back to the oldest kept state and forward again.
            ++rewinds;
            const std::string here = model.current;
            // Counts the undos made here, so that exactly as many redos follow. Entries that were
            // already on redo stay there.
            std::size_t back = 0;
            while (!model.undo.empty())
            {
                ASSERT_TRUE(p.undoProjectEdit());
                model.undone();
                ++back;
                ASSERT_EQ(difference(rig.stateBytes(), model.current), "") << "rewind, step " << step;
            }
            ASSERT_FALSE(p.undoProjectEdit());
            for (; back > 0; --back)
            {
                ASSERT_TRUE(p.redoProjectEdit());
                model.redone();
                ASSERT_EQ(difference(rig.stateBytes(), model.current), "") << "forward, step " << step;
            }
            ASSERT_TRUE(model.current == here);
        }
        else
            rig.render();
        // Checked after every step, rendering included, so a lost or extra entry shows up at once
        // and not only when an undo reaches it.
        ASSERT_EQ(p.undoHistory.size(), model.undo.size());
        ASSERT_EQ(p.redoHistory.size(), model.redo.size());
    }
    // These floors catch a run in which most edits are refused and the checks above prove little.
    // The draws average about 1800 edit attempts, 600 undos, 300 redos and 37 rewinds.
    EXPECT_GT(edits, 1000);
    EXPECT_GT(undos, 300);
    EXPECT_GT(redos, 40);
    EXPECT_GT(rewinds, 5);
}
