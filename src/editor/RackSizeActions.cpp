// The header's rack-size buttons: "- WIDTH", "+ WIDTH", "- ROW" and "+ ROW". Message thread only.
#include "editor/MorvaEditor.h"

#include "plugin/MorvaProcessor.h"
#include "plugin/patch/RackGrid.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
constexpr int columnStep = 7;
} // namespace

void MorvaEditor::installRackSizeActions()
{
    narrowerButton.onClick = [this] { changeRackSize(-columnStep, 0); };
    widerButton.onClick = [this] { changeRackSize(columnStep, 0); };
    removeRowButton.onClick = [this] { changeRackSize(0, -1); };
    addRowButton.onClick = [this] { changeRackSize(0, 1); };
}

namespace
{
bool samePlaces(const PatchSnapshot& a, const PatchSnapshot& b)
{
    return a.columns == b.columns && a.rows == b.rows
           && std::equal(a.modules.begin(), a.modules.end(), b.modules.begin(), b.modules.end(),
                         [](const auto& m, const auto& n) { return m.xHp == n.xHp && m.row == n.row; });
}

// Why a press changed nothing: a limit of the grid, or modules that keep the rack as wide as it is.
juce::String unchangedRackReason(const PatchSnapshot& patch, int deltaColumns, int deltaRows)
{
    if (deltaRows < 0)
        return "Rack has one row: no fewer";
    if (deltaRows > 0)
        return "Rack has " + juce::String(rackMaxRows) + " rows: no more";
    if (deltaColumns > 0)
        return "Rack is " + juce::String(rackMaxColumns) + " HP: no wider";
    if (patch.columns <= rackMinColumns)
        return "Rack is " + juce::String(rackMinColumns) + " HP: no narrower";
    return "Modules reach " + juce::String(patch.columns - 2) + " HP: no narrower";
}
} // namespace

void MorvaEditor::changeRackSize(int deltaColumns, int deltaRows)
{
    const PatchSnapshot before = processor.patchSnapshot();
    const int columns = std::clamp(before.columns + deltaColumns, rackMinColumns, rackMaxColumns);
    const int rows = std::clamp(before.rows + deltaRows, rackMinRows, rackMaxRows);
    PatchSnapshot trial = before;
    if (columns != before.columns || rows != before.rows)
        resizeRackGrid(trial, columns, rows);
    if (samePlaces(trial, before))
    {
        showStatusMessage(unchangedRackReason(before, deltaColumns, deltaRows));
        return;
    }

    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    {
        std::scoped_lock lock(processor.model.mutex);
        PatchSnapshot& current = processor.model.current;
        if (current.columns != columns || current.rows != rows)
        {
            // Positions and the rack size are not part of the engine graph: the engine is not told.
            resizeRackGrid(current, columns, rows);
            processor.model.bumpRevision();
        }
    }
    rackCanvas.refreshFromModel();
}

} // namespace kelto::morva
