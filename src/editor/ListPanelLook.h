// The look the editor's list panels share (DAW automation map, MIDI bindings): the frame with its
// title and hint line, the list's colours and the alternating rows. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelto::morva
{

// A rectangle whose negative sizes become 0.
juce::Rectangle<int> panelBox(int x, int y, int width, int height);
void styleRowList(juce::ListBox& list, int rowHeight);
// The panel's background, its title and, below it, its hint line.
void paintListPanelHeader(juce::Graphics& g, int width, const juce::String& title, const juce::String& hint);
void fillListRow(juce::Graphics& g, int row, bool selected);
// Where the list sits below the header.
juce::Rectangle<int> listPanelListArea(int width, int height);

} // namespace kelto::morva
