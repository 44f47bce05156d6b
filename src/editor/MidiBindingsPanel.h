// The MIDI BINDINGS panel: every learned binding of the rack, one row each (controller, channel,
// target); a click or Return on a row opens a menu that relearns or forgets it. Polls the patch
// revision every 83 ms and redraws from a private patch copy. Message thread only.
#pragma once

#include "plugin/patch/MidiBindings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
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

class MidiBindingsPanel : public juce::Component, public juce::ListBoxModel, public juce::Timer
{
public:
    explicit MidiBindingsPanel(MorvaProcessor& processor);
    ~MidiBindingsPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent&) override;
    void returnKeyPressed(int row) override;

    void timerCallback() override;

    MorvaProcessor& processor;
    PatchSnapshot patch; // what the rows show
    std::vector<ListedMidiBinding> rows;
    juce::ListBox list;

private:
    void refresh();
    void openRowMenu(int row);
    std::uint64_t lastRevision = 0;
};

} // namespace kelto::morva
