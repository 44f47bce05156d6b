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

void MorvaEditor::changeRackSize(int deltaColumns, int deltaRows)
{
    const PatchSnapshot before = processor.patchSnapshot();
    const int columns = std::clamp(before.columns + deltaColumns, rackMinColumns, rackMaxColumns);
    const int rows = std::clamp(before.rows + deltaRows, rackMinRows, rackMaxRows);
    if (columns == before.columns && rows == before.rows)
        return;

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
