/*
 * Shows the rack controls as list rows and opens a slot's menu on a click or Return. ListPanel
 * polls changeSum and calls refresh when it differs, and the rows are then painted from the patch
 * copy taken there. The row texts come from a free function that needs only a snapshot and a slot.
 */
#include "editor/HostControlMapPanel.h"

#include "editor/EditorFont.h"
#include "editor/HostControlMenus.h"
#include "editor/ListPanelLook.h"
#include "plugin/MorvaProcessor.h"

#include <cmath>

namespace kelto::morva
{

namespace
{
constexpr int mapRowHeight = 44;
} // namespace

HostControlRowText hostControlRowText(const PatchSnapshot& patch, std::size_t slot)
{
    HostControlRowText text;
    text.number = hostControlSlotText(slot);
    // A slot past the end reads as an empty binding instead of indexing outside the array.
    const HostControlBinding binding = slot < patchHostControlCount ? patch.hostControls[slot] : HostControlBinding {};
    text.target = targetName(patch, binding);
    if (binding.module == 0)
    {
        text.detail = binding.reserved ? "Previously assigned control - currently inactive" : "Choose a module parameter";
        return text;
    }
    // A value of 0.25 shows as 25.00%; infinity or NaN shows as 0.00%.
    const double percent = std::isfinite(binding.value) ? static_cast<double>(binding.value) * 100.0 : 0.0;
    text.detail = "Rack Control " + text.number + "  |  " + juce::String(percent, 2) + "%";
    return text;
}

HostControlPanel::HostControlPanel(MorvaProcessor& p) : ListPanel("DAW automation map", mapRowHeight), processor(p)
{
    setSize(640, 500);
    // Called here and not in the base constructor because it calls changeSum and refresh, whose
    // overrides are reachable only once this class is being constructed.
    startListing(83);
}

std::uint64_t HostControlPanel::changeSum()
{
    // Either counter advancing changes the sum, so one comparison covers both.
    return processor.model.revision.load(std::memory_order_acquire)
         + processor.hostControlChangeCounter.load(std::memory_order_acquire);
}

void HostControlPanel::refresh()
{
    patch = processor.patchSnapshot();
    list.repaint();
}

void HostControlPanel::paint(juce::Graphics& g)
{
    paintListPanelHeader(g, getWidth(), "DAW AUTOMATION MAP",
                         "Choose a row to assign a module parameter. DAW lanes use Rack Control 01-64.");
}

int HostControlPanel::getNumRows() { return static_cast<int>(patchHostControlCount); }

void HostControlPanel::paintRow(int row, juce::Graphics& g, int width, int height)
{
    const HostControlRowText text = hostControlRowText(patch, static_cast<std::size_t>(row));
    g.setColour(juce::Colour(0xFF91D8BC));
    g.setFont(editorFont(12.0f, true));
    g.drawText(text.number, panelBox(9, 5, 28, height - 10), juce::Justification::centred, true);
    g.setColour(juce::Colour(0xFFEEE6D5));
    g.drawText(text.target, panelBox(46, 4, width - 62, 20), juce::Justification::centredLeft, true);
    g.setColour(juce::Colour(0xFFACB9B2));
    g.setFont(editorFont(10.5f));
    g.drawText(text.detail, panelBox(46, 24, width - 62, 16), juce::Justification::centredLeft, true);
}

void HostControlPanel::listBoxItemClicked(int row, const juce::MouseEvent&) { openSlotMenu(row); }

void HostControlPanel::returnKeyPressed(int row) { openSlotMenu(row); }

void HostControlPanel::openSlotMenu(int row)
{
    if (row < 0 || row >= getNumRows())
        return;
    // The menu is tied to the row's anchor component, so it opens beside the row instead of the
    // whole list.
    showHostControlTargetMenu(processor, static_cast<std::size_t>(row), rowMenuTarget(row));
}

} // namespace kelto::morva
