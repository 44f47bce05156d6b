// A module panel's own mouse handling where no child control takes the press: the module menu,
// shift-click cable recolouring, the sequencer face's presses and moving the panel by its top
// 48 pixels, snapped to the rack grid on release. Message thread only.
#include "canvas/ModulePanel.h"

#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
// Nearest integer, ties to even.
int nearestEven(double value) noexcept { return static_cast<int>(std::nearbyint(value)); }

// An exclusive limit: a press at y 47.9 grabs the panel, one at 48 doesn't.
constexpr int dragZoneHeight = 48;
} // namespace

// Tries the actions in a fixed order: menu, cable colour, sequencer face, drag. A shift-click that
// recolours nothing falls through to the later ones.
void RackCanvas::ModulePanel::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        canvas.showModuleContextMenu(placement.id, e.getScreenPosition());
        return;
    }

    if (e.mods.isShiftDown() && e.mods.isLeftButtonDown())
    {
        // Cables are looked up in canvas coordinates, while the event is relative to this panel.
        const auto canvasPoint = e.getEventRelativeTo(&canvas).position;
        if (const auto id = canvas.cableAt(canvasPoint))
        {
            const auto& shown = canvas.patch.cables;
            const auto local = std::find_if(shown.begin(), shown.end(), [&](const CablePlacement& c) { return c.id == *id; });
            if (local != shown.end())
            {
                // Steps through colours 0 to 5: 2 becomes 3, and 5 wraps to 0.
                const auto next = static_cast<std::uint8_t>((local->colour + 1) % 6);
                // The snapshot has to be taken before the edit, and it is taken before the model's
                // mutex is locked below.
                processor.rememberProjectEdit(processor.projectHistorySnapshot());
                bool changed = false;
                {
                    // The canvas holds its own patch, so the cable is searched again by id in the
                    // model, under the lock, and counted as changed only if its colour there
                    // differs.
                    std::scoped_lock lock(processor.model.mutex);
                    for (auto& cable : processor.model.current.cables)
                        if (cable.id == *id)
                        {
                            if (cable.colour != next)
                            {
                                cable.colour = next;
                                processor.model.bumpRevision();
                                changed = true;
                            }
                            break;
                        }
                }
                if (changed)
                {
                    // Runs after the lock's scope has closed. Since a refresh may delete this
                    // panel, as mouseUp notes, nothing follows but the return.
                    canvas.refreshFromModel();
                    return;
                }
            }
        }
    }

    if (placement.type == ModuleType::matrixSequencer && e.mods.isLeftButtonDown() && handleSequencerFacePress(e))
        return;

    if (e.mods.isLeftButtonDown() && e.position.y < static_cast<float>(dragZoneHeight))
    {
        movingPanel = true;
        grabOffset = e.position;
        toFront(false);
    }
}

void RackCanvas::ModulePanel::mouseDrag(const juce::MouseEvent& e)
{
    if (!movingPanel)
        return;
    const auto p = e.getEventRelativeTo(&canvas).position;
    // Keeps the grabbed point under the pointer: pointer at (300, 200) with a grab at (20, 10)
    // puts the panel at (280, 190).
    setBounds(nearestEven(static_cast<double>(p.x) - grabOffset.x), nearestEven(static_cast<double>(p.y) - grabOffset.y),
              getWidth(), getHeight());
    canvas.repaint();
}

void RackCanvas::ModulePanel::mouseUp(const juce::MouseEvent&)
{
    if (!movingPanel)
        return;
    movingPanel = false;

    // The refresh at the end may delete this panel: take what is needed now.
    auto& rack = canvas;
    auto& owner = processor;
    const auto id = placement.id;
    const int column = nearestEven((getX() - rackMargin) / static_cast<double>(pixelsPerHp));
    const int row = nearestEven((getY() - rackMargin) / static_cast<double>(rackRowHeight));

    // A press without a move to another cell leaves no history entry.
    if (column != placement.xHp || row != placement.row)
        owner.rememberProjectEdit(owner.projectHistorySnapshot());

    {
        std::scoped_lock lock(owner.model.mutex);
        auto& current = owner.model.current;
        const auto found = std::find_if(current.modules.begin(), current.modules.end(),
                                        [id](const ModulePlacement& m) { return m.id == id; });
        if (found != current.modules.end())
        {
            // Taken out before the search for a place, so the module can't collide with itself.
            ModulePlacement moved = *found;
            current.modules.erase(found);

            const int width = moduleSpec(moved.type).widthHp;
            int x = std::max(column, 0);
            const int y = row < 0 ? 0 : std::min(row, std::max(current.rows, 1) - 1);
            // Slides right past whatever overlaps: 8 wide at 10, with neighbours at 6 to 14 and 20
            // to 24, moves to 14, then to 24. A push may hit a module already passed, so the list
            // is scanned until a pass moves nothing.
            for (bool pushed = true; pushed;)
            {
                pushed = false;
                for (const auto& other : current.modules)
                {
                    const int otherWidth = moduleSpec(other.type).widthHp;
                    if (other.row == y && other.xHp < x + width && x < other.xHp + otherWidth)
                    {
                        x = other.xHp + otherWidth;
                        pushed = true;
                    }
                }
            }
            moved.xHp = x;
            moved.row = y;
            // Keeps two columns free to the right of the module; the rack grows here but doesn't
            // shrink.
            current.columns = std::max(current.columns, x + width + 2);
            current.modules.push_back(std::move(moved));
            owner.model.bumpRevision();
        }
    }

    rack.refreshFromModel();
}

} // namespace kelto::morva
