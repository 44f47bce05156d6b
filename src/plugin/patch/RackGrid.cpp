/*
 * Settles overlaps within a row by pushing the newcomer right, so crowding widens the rack and
 * adds no rows. A resize replays that placement one module at a time against those already placed,
 * so earlier modules in the list keep their positions first.
 */
#include "plugin/patch/RackGrid.h"

#include "engine/catalog/ModuleCatalog.h"

#include <algorithm>
#include <utility>

namespace kelto::morva
{

namespace
{
constexpr std::int32_t rackRightMargin = 2;
}

void placeOnRackGrid(PatchSnapshot& patch, ModulePlacement& module)
{
    // Needs patch.rows to be at least 1, or the clamp bounds cross.
    module.row = std::clamp(module.row, 0, patch.rows - 1);
    module.xHp = std::max(module.xHp, 0);
    const std::int32_t width = moduleSpec(module.type).widthHp;
    // A push can land on a module already passed. Width 10 at column 0, against 12..20 and then
    // 0..12: pass one moves it to 12, pass two to 20, pass three ends.
    for (bool moved = true; moved;)
    {
        moved = false;
        for (const ModulePlacement& placed : patch.modules)
        {
            const std::int32_t x0 = placed.xHp;
            const std::int32_t w0 = moduleSpec(placed.type).widthHp;
            if (placed.row == module.row && module.xHp < x0 + w0 && module.xHp + width > x0)
            {
                module.xHp = x0 + w0;
                moved = true;
            }
        }
    }
    patch.columns = std::max(patch.columns, module.xHp + width + rackRightMargin);
}

void resizeRackGrid(PatchSnapshot& patch, std::int32_t columns, std::int32_t rows)
{
    patch.columns = columns;
    patch.rows = rows;
    std::vector<ModulePlacement> old = std::move(patch.modules);
    patch.modules.clear();
    patch.modules.reserve(old.size());
    for (ModulePlacement& m : old)
    {
        placeOnRackGrid(patch, m);
        patch.modules.push_back(std::move(m));
    }
}

} // namespace kelto::morva
