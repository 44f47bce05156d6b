// The DAW AUTOMATION MAP: the 64 rack controls, one row each, with the parameter each drives and
// its live value; a click or Return on a row opens that slot's rack-control menu. Polls the
// processor's two change counters every 83 ms and redraws from a private patch copy.
// Message thread only.
#pragma once

#include "editor/ListPanel.h"
#include "plugin/patch/PatchSnapshot.h"

#include <cstddef>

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

class HostControlPanel : public ListPanel
{
public:
    explicit HostControlPanel(MorvaProcessor& processor);

    void paint(juce::Graphics& g) override;

    int getNumRows() override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;
    void returnKeyPressed(int row) override;

    MorvaProcessor& processor;
    PatchSnapshot patch; // what the rows show

private:
    std::uint64_t changeSum() override;
    void refresh() override;
    void paintRow(int row, juce::Graphics& g, int width, int height) override;
    void openSlotMenu(int row);
};

} // namespace kelto::morva
