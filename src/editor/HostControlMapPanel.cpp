#include "editor/HostControlMapPanel.h"

#include "editor/EditorFont.h"
#include "editor/HostControlMenus.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
constexpr int mapRowHeight = 44;

juce::Rectangle<int> box(int x, int y, int width, int height)
{
    return { x, y, std::max(0, width), std::max(0, height) };
}
} // namespace

HostControlRowText hostControlRowText(const PatchSnapshot& patch, std::size_t slot)
{
    HostControlRowText text;
    text.number = hostControlSlotText(slot);
    const HostControlBinding binding = slot < patchHostControlCount ? patch.hostControls[slot] : HostControlBinding {};
    text.target = targetName(patch, binding);
    if (binding.module == 0)
    {
        text.detail = binding.reserved ? "Previously assigned control - currently inactive" : "Choose a module parameter";
        return text;
    }
    const double percent = std::isfinite(binding.value) ? static_cast<double>(binding.value) * 100.0 : 0.0;
    text.detail = "Rack Control " + text.number + "  |  " + juce::String(percent, 2) + "%";
    return text;
}

HostControlPanel::HostControlPanel(MorvaProcessor& p) : processor(p), patch(p.patchSnapshot()), list("DAW automation map", this)
{
    lastChangeSum = changeSum();
    setSize(640, 500);
    setOpaque(true);
    list.setRowHeight(mapRowHeight);
    list.setColour(juce::ListBox::backgroundColourId, juce::Colour(0xFF151A1C));
    list.setColour(juce::ListBox::outlineColourId, juce::Colour(0xFF53615D));
    list.setOutlineThickness(1);
    addAndMakeVisible(list);
    list.updateContent();
    startTimer(83);
}

HostControlPanel::~HostControlPanel() { list.setModel(nullptr); }

std::uint64_t HostControlPanel::changeSum() const
{
    return processor.model.revision.load(std::memory_order_acquire)
         + processor.hostControlChangeCounter.load(std::memory_order_acquire);
}

void HostControlPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF232A2C));
    g.setColour(juce::Colour(0xFFF0DFC2));
    g.setFont(editorFont(16.0f, true));
    g.drawText("DAW AUTOMATION MAP", box(14, 10, getWidth() - 28, 24), juce::Justification::centredLeft, true);
    g.setColour(juce::Colour(0xFFB8C6BF));
    g.setFont(editorFont(11.0f));
    g.drawText("Choose a row to assign a module parameter. DAW lanes use Rack Control 01-64.",
               box(14, 37, getWidth() - 28, 18), juce::Justification::centredLeft, true);
}

void HostControlPanel::resized() { list.setBounds(box(12, 64, getWidth() - 24, getHeight() - 76)); }

int HostControlPanel::getNumRows() { return static_cast<int>(patchHostControlCount); }

void HostControlPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;
    g.fillAll(juce::Colour(selected ? 0xFF34544A : (row % 2 == 1 ? 0xFF1C2325 : 0xFF151A1C)));
    const HostControlRowText text = hostControlRowText(patch, static_cast<std::size_t>(row));
    g.setColour(juce::Colour(0xFF91D8BC));
    g.setFont(editorFont(12.0f, true));
    g.drawText(text.number, box(9, 5, 28, height - 10), juce::Justification::centred, true);
    g.setColour(juce::Colour(0xFFEEE6D5));
    g.drawText(text.target, box(46, 4, width - 62, 20), juce::Justification::centredLeft, true);
    g.setColour(juce::Colour(0xFFACB9B2));
    g.setFont(editorFont(10.5f));
    g.drawText(text.detail, box(46, 24, width - 62, 16), juce::Justification::centredLeft, true);
}

void HostControlPanel::listBoxItemClicked(int row, const juce::MouseEvent&) { openSlotMenu(row); }

void HostControlPanel::returnKeyPressed(int row) { openSlotMenu(row); }

void HostControlPanel::openSlotMenu(int row)
{
    if (row < 0 || row >= getNumRows())
        return;
    showHostControlTargetMenu(processor, static_cast<std::size_t>(row), list);
}

void HostControlPanel::timerCallback()
{
    const std::uint64_t sum = changeSum();
    if (sum == lastChangeSum)
        return;
    lastChangeSum = sum;
    patch = processor.patchSnapshot();
    list.repaint();
}

} // namespace kelto::morva
