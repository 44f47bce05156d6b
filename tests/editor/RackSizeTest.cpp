// The header's rack-size buttons clicked on a real processor and editor: the grid, the undo step,
// the refusals at the limits, where the modules end up, and the canvas, viewport and status line.
#include "editor/EditorOnRack.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace kelto::morva;

namespace
{
struct Place
{
    std::uint32_t id;
    int xHp, row;
    bool operator==(const Place&) const = default;
};

class RackSize : public test::EditorOnRack
{
protected:
    // A click as the button receives it from the mouse, delivered through the message loop.
    static void click(juce::Button& button)
    {
        button.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    std::vector<Place> places() const
    {
        std::vector<Place> out;
        for (const auto& m : processor.patchSnapshot().modules)
            out.push_back({ m.id, m.xHp, m.row });
        return out;
    }

    // Two rows: VCO (16 HP) at 0 and CASCADE VCF (18 HP) at 20 in row 0; NOISE LAB (8 HP) at 40,
    // CURVE VCA (10 HP) at 16 and ORBIT LFO (12 HP) at 4 in row 1.
    void installTwoRows()
    {
        using test_support::defaultPlacement;
        install(56, 2,
                { defaultPlacement(1, ModuleType::vco, 0, 0), defaultPlacement(2, ModuleType::vcf, 20, 0),
                  defaultPlacement(3, ModuleType::noise, 40, 1), defaultPlacement(4, ModuleType::vca, 16, 1),
                  defaultPlacement(5, ModuleType::lfo, 4, 1) });
    }
};
} // namespace

TEST_F(RackSize, WiderAndMoreRowsGrowTheGridInOneUndoStepEachWithModulesInPlace)
{
    installTwoRows();
    const auto before = places();
    const auto revision = processor.model.revision.load();

    click(editor->widerButton);
    EXPECT_EQ(processor.patchSnapshot().columns, 63);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_GT(processor.model.revision.load(), revision);
    click(editor->addRowButton);
    const auto grown = processor.patchSnapshot();
    EXPECT_EQ(grown.columns, 63);
    EXPECT_EQ(grown.rows, 3);
    EXPECT_EQ(processor.undoHistory.size(), 2u);
    EXPECT_EQ(places(), before);

    // The canvas, the viewport's scrolled area and, at the next tick, the status line follow.
    EXPECT_EQ(editor->rackCanvas.getWidth(), 63 * 16 + 2 * 28);
    EXPECT_EQ(editor->rackCanvas.getHeight(), 3 * 408 + 2 * 28);
    ASSERT_NE(editor->rackViewport.getViewedComponent(), nullptr);
    const float zoom = editor->rackViewport.getZoom();
    const auto scaled = [zoom](int size) { return static_cast<int>(std::ceil(zoom * static_cast<float>(size))); };
    EXPECT_EQ(editor->rackViewport.getViewedComponent()->getWidth(), scaled(editor->rackCanvas.getWidth()));
    EXPECT_EQ(editor->rackViewport.getViewedComponent()->getHeight(), scaled(editor->rackCanvas.getHeight()));
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), "5 MODULES  |  0 CABLES  |  63 HP x 3");

    click(editor->undoButton);
    EXPECT_EQ(processor.patchSnapshot().rows, 2);
    EXPECT_EQ(processor.patchSnapshot().columns, 63);
    click(editor->undoButton);
    EXPECT_EQ(processor.patchSnapshot().columns, 56);
    EXPECT_EQ(places(), before);
    EXPECT_EQ(editor->rackCanvas.getWidth(), 56 * 16 + 2 * 28);
}

TEST_F(RackSize, EachButtonDoesNothingAtItsLimit)
{
    struct Case
    {
        int columns, rows;
        juce::TextButton MorvaEditor::*button;
        int expectedColumns, expectedRows;
        const char* reason; // the status line when nothing changes
    };
    const Case cases[] = {
        { 42, 2, &MorvaEditor::narrowerButton, 42, 2, "Rack is 42 HP: no narrower" },
        { 240, 2, &MorvaEditor::widerButton, 240, 2, "Rack is 240 HP: no wider" },
        { 84, 1, &MorvaEditor::removeRowButton, 84, 1, "Rack has one row: no fewer" },
        { 84, 8, &MorvaEditor::addRowButton, 84, 8, "Rack has 8 rows: no more" },
        { 45, 2, &MorvaEditor::narrowerButton, 42, 2, "" },
        { 238, 2, &MorvaEditor::widerButton, 240, 2, "" },
        { 84, 2, &MorvaEditor::removeRowButton, 84, 1, "" },
        { 84, 7, &MorvaEditor::addRowButton, 84, 8, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.columns) + " x " + juce::String(c.rows) + " " + (editor.get()->*c.button).getButtonText());
        install(c.columns, c.rows, {});
        const auto revision = processor.model.revision.load();
        click(editor.get()->*c.button);
        const auto after = processor.patchSnapshot();
        EXPECT_EQ(after.columns, c.expectedColumns);
        EXPECT_EQ(after.rows, c.expectedRows);
        const bool changed = c.expectedColumns != c.columns || c.expectedRows != c.rows;
        EXPECT_EQ(processor.undoHistory.size(), changed ? 1u : 0u);
        EXPECT_EQ(processor.model.revision.load() > revision, changed);
        if (!changed)
        {
            EXPECT_EQ(editor->statusLabel.getText(), c.reason);
        }
    }
}

TEST_F(RackSize, RemovingARowMovesItsModulesJustPastTheOnesTheyWouldOverlap)
{
    installTwoRows();
    click(editor->removeRowButton);
    const auto after = processor.patchSnapshot();
    EXPECT_EQ(after.rows, 1);
    // NOISE LAB keeps 40 (free beside the VCF, which ends at 38); the VCA goes past the VCF and
    // NOISE LAB to 48; the LFO past the VCO, the VCF, NOISE LAB and the VCA to 58.
    const std::vector<Place> expected { { 1, 0, 0 }, { 2, 20, 0 }, { 3, 40, 0 }, { 4, 48, 0 }, { 5, 58, 0 } };
    EXPECT_EQ(places(), expected);
    EXPECT_EQ(after.columns, 58 + 12 + 2);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_EQ(editor->rackCanvas.panels.size(), 5u);
    EXPECT_EQ(editor->rackCanvas.getWidth(), 72 * 16 + 2 * 28);

    editor->timerCallback(); // enables UNDO RACK
    click(editor->undoButton);
    EXPECT_EQ(processor.patchSnapshot().rows, 2);
    EXPECT_EQ(places()[4], (Place { 5, 4, 1 }));
}

TEST_F(RackSize, NarrowingPastTheModulesKeepsTheirRightEdgePlusTwoAndAPressThatChangesNothingRecordsNoStep)
{
    installTwoRows(); // the rightmost edge is NOISE LAB's, at 48
    click(editor->narrowerButton);
    EXPECT_EQ(processor.patchSnapshot().columns, 50);
    EXPECT_EQ(processor.undoHistory.size(), 1u);

    // Three more presses change nothing: no undo step, no revision, and the status line says why.
    const auto revision = processor.model.revision.load();
    for (int press = 0; press < 3; ++press)
        click(editor->narrowerButton);
    EXPECT_EQ(processor.patchSnapshot().columns, 50);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_EQ(processor.model.revision.load(), revision);
    EXPECT_EQ(editor->statusLabel.getText(), "Modules reach 48 HP: no narrower");
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), "Modules reach 48 HP: no narrower") << "held past the next tick";
}

TEST_F(RackSize, AModuleStoredAtANegativeColumnLandsAtZeroOrPastItsNeighbour)
{
    using test_support::defaultPlacement;
    install(56, 2, { defaultPlacement(1, ModuleType::vco, 4, 0), defaultPlacement(2, ModuleType::vca, 0, 1) });
    {
        std::scoped_lock lock(processor.model.mutex);
        processor.model.current.modules[1].xHp = -6;
    }
    click(editor->addRowButton);
    EXPECT_EQ(places()[1], (Place { 2, 0, 1 }));

    {
        std::scoped_lock lock(processor.model.mutex);
        processor.model.current.modules[1].xHp = -6;
        processor.model.current.modules[1].row = 0;
    }
    click(editor->removeRowButton);
    EXPECT_EQ(places()[1], (Place { 2, 20, 0 })) << "past the VCO at 4..20";
}
