// The skeleton the editor's list panels share (MIDI bindings, DAW automation map, sample files, patch
// browser): a list box that the panel feeds as its model, in the shared look, with alternating row
// fills, and a poll that refreshes the rows when their change sum moves. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace kelto::morva
{

class ListPanel : public juce::Component, public juce::ListBoxModel, public juce::Timer
{
public:
    ~ListPanel() override;

    // The list below the header.
    void resized() override;
    // The row's fill, then paintRow for a row that exists.
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) final;
    // Refreshes when the change sum moved since the last refresh.
    void timerCallback() override;

    juce::ListBox list;
    std::uint64_t lastChangeSum = 0;

protected:
    ListPanel(const juce::String& listName, int rowHeight);
    // Feeds the list, refreshes and polls every refreshMs; the panel's constructor calls it last.
    void startListing(int refreshMs);
    // Takes the change sum, then has the rows refreshed.
    void refreshRows();
    // What a row's menu opens at: an invisible stand-in over the row.
    juce::Component& rowMenuTarget(int row);

    // The sum of the counters whose change refreshes the rows; by default every poll is a change.
    virtual std::uint64_t changeSum() { return ++polls; }
    // Takes what the rows show anew.
    virtual void refresh() = 0;
    virtual void paintRow(int row, juce::Graphics& g, int width, int height) = 0;

private:
    juce::Component rowAnchor; // the list's own row components are private to it
    std::uint64_t polls = 0;
};

} // namespace kelto::morva
