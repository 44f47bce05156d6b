// Moving module panels with the mouse: free drag, grid snap on release, push-right, rack widening,
// one undo step per changed cell; shift-click cable colours.
#include "CanvasFixture.h"

#include <algorithm>

using namespace canvas_test;

namespace
{
// Drives a panel's mouse handlers with made-up events and compares the outcome with the model, the
// undo history and the panels on the canvas. A test installs a small two-row rack, presses, drags
// and releases, then takes a new snapshot from the processor. The handlers are called directly, so
// a press has to come before the drag and release that belong to it. Positions follow one grid: 28
// pixels of margin, 16 pixels per column and 408 per row.
const auto left = juce::ModifierKeys::leftButtonModifier;

// The first type of the catalog with this width and no instance limit of its own.
ModuleType typeOfWidth(int hp)
{
    // A limit of 64 is required because the tests place up to three modules of the returned type
    // in one rack.
    for (const auto& spec : moduleCatalog())
        if (spec.widthHp == hp && moduleInstanceLimit(spec.type) == 64)
            return spec.type;
    // This failure doesn't stop the test: it goes on with the fallback type, whose width may
    // differ from the one asked for.
    ADD_FAILURE() << "no type " << hp << " HP wide";
    return ModuleType::vco;
}

int widthOf(ModuleType type) { return moduleSpec(type).widthHp; }

class PanelInput : public CanvasTest
{
protected:
    void installRack(std::vector<ModulePlacement> modules, int columns = 56)
    {
        PatchSnapshot patch;
        patch.columns = columns;
        patch.rows = 2;
        // The next id ends up one above the highest id in use, so modules 1, 2 and 3 give 4; an
        // empty list gives 1. It has to be worked out before the list is moved into the patch.
        std::uint32_t next = 1;
        for (const auto& m : modules)
            next = std::max(next, m.id + 1);
        patch.nextModuleId = next;
        patch.modules = std::move(modules);
        install(std::move(patch));
    }

    RackCanvas::ModulePanel& panelOf(std::uint32_t id)
    {
        for (auto& panel : canvas->panels)
            if (panel->placement.id == id)
                return *panel;
        // Throwing ends the test here, since a reference return has no way to say that nothing was
        // found.
        throw std::runtime_error("no panel");
    }

    // Grabs the panel at grab (panel coordinates), drags its top-left corner to topLeft (canvas
    // coordinates) and releases. The release may rebuild every panel.
    void movePanel(std::uint32_t id, juce::Point<int> topLeft, juce::Point<float> grab = { 30.0f, 12.0f })
    {
        // This reference may dangle after the release, so callers look the panel up again.
        auto& panel = panelOf(id);
        panel.mouseDown(mouseEvent(panel, grab, left));
        ASSERT_TRUE(panel.movingPanel);
        const auto pointer = topLeft.toFloat() + grab;
        // Event positions are relative to the panel, which still sits at its old place here, so
        // its position is subtracted from the canvas point.
        panel.mouseDrag(mouseEvent(panel, pointer - panel.getPosition().toFloat(), left));
        ASSERT_EQ(panel.getPosition(), topLeft) << "the panel follows the pointer freely";
        panel.mouseUp(mouseEvent(panel, grab, {}));
    }

    const ModulePlacement& modelModule(std::uint32_t id)
    {
        // The returned reference points into this member, so it holds only until the next call.
        // Keeping the whole snapshot also lets a test read rack values such as the column count
        // from the same state.
        latest = processor.patchSnapshot();
        const auto* m = latest.findModule(id);
        if (m == nullptr)
            throw std::runtime_error("module gone");
        return *m;
    }

    PatchSnapshot latest;
};
} // namespace

TEST_F(PanelInput, ReleaseSnapsToTheNearestCellTiesToEvenAndClampsToTheRack)
{
    struct Case
    {
        juce::Point<int> topLeft;
        int column, row;
        bool undoStep; // the snapped cell, before clamping, differs from the module's
    };
    const Case cases[] = {
        { { 36, 28 }, 0, 0, true },              // half a column past the margin: ties to the even column 0
        { { 52, 28 }, 2, 0, true },              // 1.5 columns: ties to 2
        { { 83, 28 }, 3, 0, true },              // 3.44 columns
        { { -300, 28 }, 0, 0, true },            // left of the rack
        { { 188, 28 + 408 * 5 }, 10, 1, true },  // below the last row
        { { 188, -500 }, 10, 0, true },          // above row 0: row -1 is recorded, then clamped back
        { { 188, 28 + 204 }, 10, 0, false },     // half a row: ties to row 0, the same cell
        { { 188, 28 + 408 }, 10, 1, true },
    };
    const auto type = typeOfWidth(8);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.topLeft.toString());
        installRack({ module(1, type, 10, 0) });
        // Read after the install, so that only the release counts towards the difference.
        const auto revision = processor.model.revision.load();
        movePanel(1, c.topLeft);
        const auto& m = modelModule(1);
        EXPECT_EQ(m.xHp, c.column);
        EXPECT_EQ(m.row, c.row);
        EXPECT_EQ(processor.undoHistory.size(), c.undoStep ? 1u : 0u);
        // The revision goes up even when the cell stays the same, because a release also moves the
        // module to the end of the list.
        EXPECT_EQ(processor.model.revision.load(), revision + 1);
        ASSERT_EQ(canvas->panels.size(), 1u);
        EXPECT_EQ(canvas->panels[0]->getPosition(), juce::Point<int>(28 + 16 * c.column, 28 + 408 * c.row))
            << "the refresh puts the panel on its grid cell";
    }
}

TEST_F(PanelInput, MoveOnlyChangesThePatchAndUndoesInOneStep)
{
    const auto type = typeOfWidth(8);
    installRack({ module(1, type, 0, 0), module(2, type, 10, 0), module(3, type, 20, 0) });
    const auto before = processor.patchSnapshot();
    // Column 30 of row 1 is free, so neither pushing nor clamping alters the drop.
    movePanel(1, { 28 + 16 * 30, 28 + 408 });
    const auto after = processor.patchSnapshot();
    ASSERT_EQ(after.modules.size(), 3u);
    EXPECT_EQ(after.modules.back().id, 1u) << "the moved module goes last";
    EXPECT_EQ(after.modules.back().xHp, 30);
    EXPECT_EQ(after.modules.back().row, 1);
    EXPECT_EQ(processor.undoHistory.size(), 1u);

    ASSERT_TRUE(processor.undoProjectEdit());
    const auto undone = processor.patchSnapshot();
    ASSERT_EQ(undone.modules.size(), 3u);
    // Comparing by index checks that undo restores the list order as well as the cells.
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(undone.modules[i].id, before.modules[i].id);
        EXPECT_EQ(undone.modules[i].xHp, before.modules[i].xHp);
        EXPECT_EQ(undone.modules[i].row, before.modules[i].row);
    }
}

TEST_F(PanelInput, PressAndReleaseInPlaceReordersWithoutAnUndoStep)
{
    const auto type = typeOfWidth(8);
    installRack({ module(1, type, 0, 0), module(2, type, 10, 0) });
    const auto revision = processor.model.revision.load();
    auto& panel = panelOf(1);
    // A y of 47 is the last pixel row of the drag zone; the next test presses at 48 and gets no
    // move.
    panel.mouseDown(mouseEvent(panel, { 5.0f, 47.0f }, left));
    panel.mouseUp(mouseEvent(panel, { 5.0f, 47.0f }, {}));
    const auto after = processor.patchSnapshot();
    EXPECT_EQ(after.modules.back().id, 1u);
    EXPECT_EQ(after.modules.back().xHp, 0);
    EXPECT_TRUE(processor.undoHistory.empty());
    EXPECT_EQ(processor.model.revision.load(), revision + 1);
}

TEST_F(PanelInput, PressBelowTheDragZoneOrWithoutTheLeftButtonStartsNoMove)
{
    const auto type = typeOfWidth(8);
    installRack({ module(1, type, 0, 0) });
    auto& panel = panelOf(1);
    panel.mouseDown(mouseEvent(panel, { 5.0f, 48.0f }, left));
    EXPECT_FALSE(panel.movingPanel);
    panel.mouseDown(mouseEvent(panel, { 5.0f, 10.0f }, juce::ModifierKeys::middleButtonModifier));
    EXPECT_FALSE(panel.movingPanel);
    // A drag and release without a move in progress change nothing.
    const auto revision = processor.model.revision.load();
    panel.mouseDrag(mouseEvent(panel, { 200.0f, 200.0f }, left));
    panel.mouseUp(mouseEvent(panel, { 200.0f, 200.0f }, {}));
    // Cell (0, 0) starts at the margin, hence (28, 28).
    EXPECT_EQ(panel.getPosition(), juce::Point<int>(28, 28));
    EXPECT_EQ(processor.model.revision.load(), revision);
}

TEST_F(PanelInput, PopupPressIsTheMenuEvenInTheDragZone)
{
    // Without a display the menu counts as dismissed; the press still takes no other rule.
    installRack({ module(1, ModuleType::matrixSequencer, 0, 0) });
    auto& panel = panelOf(1);
    panel.mouseDown(mouseEvent(panel, { 5.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE(panel.movingPanel);
    // The left button is down inside the drag zone, yet Ctrl keeps the move from starting; JUCE
    // treats this combination as a popup click on macOS.
    panel.mouseDown(mouseEvent(panel, { 5.0f, 10.0f }, left | juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE(panel.movingPanel);
    panel.mouseDown(mouseEvent(panel, { 60.0f, 200.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE(processor.undoHistory.empty());
    EXPECT_EQ(panel.selectedTrack, 0u) << "a right press on the matrix selects nothing";
    EXPECT_EQ(panel.selectedStepIndex, 0u);
}

TEST_F(PanelInput, DropPushesRightPastOverlappingModulesAndWidensTheRack)
{
    const auto moved = typeOfWidth(10);
    const auto wide = typeOfWidth(12);
    const auto next = typeOfWidth(8);

    installRack({ module(1, moved, 40, 1), module(2, wide, 8, 0) });
    // Dropped at column 5, the 10 HP module would cover 5..14 and overlap the one at 8..19, so it
    // goes to 20.
    movePanel(1, { 28 + 16 * 5, 28 });
    EXPECT_EQ(modelModule(1).xHp, 20) << "pushed past the module at 8..19";

    installRack({ module(1, moved, 40, 1), module(2, wide, 8, 0), module(3, next, 20, 0) });
    movePanel(1, { 28 + 16 * 5, 28 });
    // The third module covers 20..27, so the push repeats and ends at 28.
    EXPECT_EQ(modelModule(1).xHp, 20 + widthOf(next)) << "and past the one that starts at 20";

    installRack({ module(1, moved, 0, 0) }, 56);
    movePanel(1, { 28 + 16 * 60, 28 });
    const auto& m = modelModule(1);
    EXPECT_EQ(m.xHp, 60);
    // The rack grows to the module's right edge plus two columns: 60 + 10 + 2 = 72.
    EXPECT_EQ(latest.columns, 60 + widthOf(moved) + 2);
    // The 56 here is the two 28 pixel margins, not the column count: 72 * 16 + 56 = 1208.
    EXPECT_EQ(canvas->getWidth(), latest.columns * 16 + 56);
}

TEST_F(PanelInput, VanishedModuleIsNotReAdded)
{
    const auto type = typeOfWidth(8);
    installRack({ module(1, type, 0, 0), module(2, type, 10, 0) });
    auto& panel = panelOf(1);
    panel.mouseDown(mouseEvent(panel, { 30.0f, 12.0f }, left));
    panel.mouseDrag(mouseEvent(panel, { 30.0f + 16 * 20, 12.0f }, left));
    // The module leaves the model in mid-drag, while the test still holds its panel and releases
    // on it.
    processor.removeModule(1);
    panel.mouseUp(mouseEvent(panel, { 0.0f, 0.0f }, {}));
    const auto after = processor.patchSnapshot();
    EXPECT_EQ(after.findModule(1), nullptr);
    EXPECT_EQ(canvas->panels.size(), 1u);
    EXPECT_EQ(processor.undoHistory.size(), 1u) << "the changed cell recorded its step before the lookup";
}

TEST_F(PanelInput, ShiftClickOnACableOverThePanelCyclesItsColour)
{
    // Taken by value, because the recolours below change the patch.
    const auto cable = canvas->patch.cables.back(); // drawn last, so on top
    const auto id = cable.id;
    // The cable starts at its output jack, so this point lies both on the cable and over the
    // source module's panel.
    const auto start = canvas->jackCentre({ cable.source, cable.sourcePort, portDirectionOutput });
    auto* panel = &panelOf(cable.source);
    const auto onPanel = start - panel->getPosition().toFloat();
    ASSERT_EQ(canvas->cableAt(start), std::optional<std::uint32_t>(id));

    const auto colourNow = [&] {
        for (const auto& c : processor.patchSnapshot().cables)
            if (c.id == id)
                return static_cast<int>(c.colour);
        // No expected colour is negative, so a lost cable fails the comparison.
        return -1;
    };
    const int first = colourNow();
    for (int i = 1; i <= 6; ++i)
    {
        // Looked up again each time, since a recolour may have rebuilt the panels.
        panel = &panelOf(cable.source);
        panel->mouseDown(mouseEvent(*panel, onPanel, left | juce::ModifierKeys::shiftModifier));
        // Six colours wrap around: starting from 4, the clicks give 5, 0, 1, 2, 3 and 4 again.
        EXPECT_EQ(colourNow(), (first + i) % 6);
        EXPECT_FALSE(panel->movingPanel) << "a recolour ends the press";
    }
    EXPECT_EQ(processor.undoHistory.size(), 6u);
}
