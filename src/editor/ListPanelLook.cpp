/*
 * Stateless helpers that give list panels one frame: the header fills the whole background, and
 * the list area begins below its hint line.
 */
#include "editor/ListPanelLook.h"

#include "editor/EditorFont.h"

#include <algorithm>

namespace kelto::morva
{

juce::Rectangle<int> panelBox(int x, int y, int width, int height)
{
    return { x, y, std::max(0, width), std::max(0, height) };
}

void styleRowList(juce::ListBox& list, int rowHeight)
{
    list.setRowHeight(rowHeight);
    list.setColour(juce::ListBox::backgroundColourId, juce::Colour(0xFF151A1C));
    list.setColour(juce::ListBox::outlineColourId, juce::Colour(0xFF53615D));
    list.setOutlineThickness(1);
}

void paintListPanelHeader(juce::Graphics& g, int width, const juce::String& title, const juce::String& hint)
{
    g.fillAll(juce::Colour(0xFF232A2C));
    g.setColour(juce::Colour(0xFFF0DFC2));
    g.setFont(editorFont(16.0f, true));
    g.drawText(title, panelBox(14, 10, width - 28, 24), juce::Justification::centredLeft, true);
    g.setColour(juce::Colour(0xFFB8C6BF));
    g.setFont(editorFont(11.0f));
    g.drawText(hint, panelBox(14, 37, width - 28, 18), juce::Justification::centredLeft, true);
}

void fillListRow(juce::Graphics& g, int row, bool selected)
{
    // Selection wins over striping. Even rows use the same colour as the list background set in
    // styleRowList, so change the two together.
    g.fillAll(juce::Colour(selected ? 0xFF34544A : (row % 2 == 1 ? 0xFF1C2325 : 0xFF151A1C)));
}

juce::Rectangle<int> listPanelListArea(int width, int height)
{
    // Leaves 12 pixels at the sides and bottom: a 520 by 420 panel gets a list of 496 by 344,
    // ending at y 408.
    return panelBox(12, 64, width - 24, height - 76);
}

} // namespace kelto::morva
