/*
 * Base of the list panels: a timer compares the subclass's change sum with the last one and
 * refreshes the rows only when it differs. Subclasses call startListing once they can answer
 * virtual calls.
 */
#include "editor/ListPanel.h"

#include "editor/ListPanelLook.h"

namespace kelto::morva
{

ListPanel::ListPanel(const juce::String& listName, int rowHeight) : list(listName)
{
    setOpaque(true);
    styleRowList(list, rowHeight);
    addAndMakeVisible(list);
    // The anchor only gives menus a position, so clicks must pass through to the list.
    rowAnchor.setInterceptsMouseClicks(false, false);
    addChildComponent(rowAnchor);
}

ListPanel::~ListPanel() { list.setModel(nullptr); }

void ListPanel::startListing(int refreshMs)
{
    list.setModel(this);
    refreshRows();
    startTimer(refreshMs);
}

void ListPanel::refreshRows()
{
    // Read before refreshing, so a change during the refresh is picked up at the next tick.
    lastChangeSum = changeSum();
    refresh();
}

void ListPanel::resized() { list.setBounds(listPanelListArea(getWidth(), getHeight())); }

void ListPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;
    fillListRow(g, row, selected);
    paintRow(row, g, width, height);
}

void ListPanel::timerCallback()
{
    if (changeSum() != lastChangeSum)
        refreshRows();
}

juce::Component& ListPanel::rowMenuTarget(int row)
{
    rowAnchor.setBounds(getLocalArea(&list, list.getRowPosition(row, true)));
    return rowAnchor;
}

} // namespace kelto::morva
