// The DAW AUTOMATION MAP: the 64 rack controls, one row each, with the parameter each drives and
// its live value; a click or Return on a row opens that slot's rack-control menu. Polls the
// processor's two change counters every 83 ms and redraws from a private patch copy.
// Message thread only.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

class MorvaProcessor;

// The three texts of one map row.
struct HostControlRowText
{
    juce::String number; // "01".."64"
    juce::String target; // what the slot drives, or "Unassigned"
    juce::String detail; // value line, or why the slot is empty
};
HostControlRowText hostControlRowText(const PatchSnapshot& patch, std::size_t slot);

class HostControlPanel : public juce::Component, public juce::ListBoxModel, public juce::Timer
{
public:
    explicit HostControlPanel(MorvaProcessor& processor);
    ~HostControlPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;
    void returnKeyPressed(int row) override;

    void timerCallback() override;

    MorvaProcessor& processor;
    PatchSnapshot patch; // what the rows show
    juce::ListBox list;
    std::uint64_t lastChangeSum = 0;

private:
    std::uint64_t changeSum() const;
    void openSlotMenu(int row);
};

} // namespace kelto::morva
