// The MIDI BINDINGS panel: every learned binding of the rack, one row each (controller, channel,
// target); a click or Return on a row opens a menu at the row that relearns or forgets it. Polls the
// patch revision every 83 ms and redraws from a private patch copy. Message thread only.
#pragma once

#include "editor/ListPanel.h"
#include "plugin/patch/MidiBindings.h"

#include <vector>

namespace kelto::morva
{

class MorvaProcessor;

// The row menu's items.
enum MidiBindingRowItem : int
{
    relearnMidiItem = 1,
    forgetMidiBindingItem = 2,
};
juce::PopupMenu buildMidiBindingRowMenu();
void applyMidiBindingRowChoice(MorvaProcessor& processor, const ListedMidiBinding& row, int result);

class MidiBindingsPanel : public ListPanel
{
public:
    explicit MidiBindingsPanel(MorvaProcessor& processor);

    void paint(juce::Graphics& g) override;

    int getNumRows() override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;
    void returnKeyPressed(int row) override;

    MorvaProcessor& processor;
    PatchSnapshot patch; // what the rows show
    std::vector<ListedMidiBinding> rows;

private:
    std::uint64_t changeSum() override;
    void refresh() override;
    void paintRow(int row, juce::Graphics& g, int width, int height) override;
    void openRowMenu(int row);
};

} // namespace kelto::morva
