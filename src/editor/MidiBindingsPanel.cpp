/*
 * Shows the patch's learned bindings as rows and lets the user relearn or forget one. ListPanel's
 * poll compares the patch revision and calls refresh, which copies the patch and derives the rows
 * from that copy; painting then reads the copy, not the live model. A click or Return opens the
 * row menu, whose result arrives later and is applied to the processor. The edited patch comes
 * back to the rows through the next poll that sees a new revision.
 */
#include "editor/MidiBindingsPanel.h"

#include "editor/EditorFont.h"
#include "editor/HostControlMenus.h"
#include "editor/ListPanelLook.h"
#include "editor/MidiBindingTexts.h"
#include "plugin/MorvaProcessor.h"

namespace kelto::morva
{

namespace
{
constexpr int bindingRowHeight = 34;
} // namespace

juce::PopupMenu buildMidiBindingRowMenu()
{
    juce::PopupMenu menu;
    menu.addItem(relearnMidiItem, "Relearn");
    menu.addItem(forgetMidiBindingItem, "Forget");
    return menu;
}

void applyMidiBindingRowChoice(MorvaProcessor& processor, const ListedMidiBinding& row, int result)
{
    // A result that matches neither item, such as the 0 of a dismissed menu, changes nothing.
    // Relearning passes on the row's present scale.
    if (result == relearnMidiItem)
        processor.armMidiLearn(row.target, row.binding.scale);
    else if (result == forgetMidiBindingItem)
        processor.forgetMidiController(row.target);
}

MidiBindingsPanel::MidiBindingsPanel(MorvaProcessor& p) : ListPanel("MIDI bindings", bindingRowHeight), processor(p)
{
    setSize(520, 420);
    // Comes last because it refreshes at once, through this class's overrides, which need
    // processor and the members set up.
    startListing(83);
}

std::uint64_t MidiBindingsPanel::changeSum() { return processor.model.revision.load(std::memory_order_acquire); }

void MidiBindingsPanel::refresh()
{
    // The order matters: rows are derived from the new patch, and updateContent then asks
    // getNumRows for their count. The repaint also renews the count in the header.
    patch = processor.patchSnapshot();
    rows = listMidiBindings(patch);
    list.updateContent();
    repaint();
}

void MidiBindingsPanel::paint(juce::Graphics& g)
{
    const juce::String hint = rows.empty() ? juce::String("Right-click a knob and choose MIDI learn, then move a controller.")
                                           : juce::String(static_cast<int>(rows.size())) + " of "
                                                 + juce::String(static_cast<int>(midiLearnBindingLimit))
                                                 + " bindings. Choose a row to relearn or forget it.";
    paintListPanelHeader(g, getWidth(), "MIDI BINDINGS", hint);
}

int MidiBindingsPanel::getNumRows() { return static_cast<int>(rows.size()); }

void MidiBindingsPanel::paintRow(int row, juce::Graphics& g, int width, int height)
{
    // Needs a valid index; ListPanel calls paintRow for existing rows only.
    const ListedMidiBinding& listed = rows[static_cast<std::size_t>(row)];
    g.setColour(juce::Colour(0xFF91D8BC));
    g.setFont(editorFont(12.0f, true));
    g.drawText(midiControllerText(listed.binding), panelBox(9, 4, 110, height - 8), juce::Justification::centredLeft, true);
    g.setColour(juce::Colour(0xFFEEE6D5));
    HostControlBinding parameter;
    parameter.module = listed.target.module;
    parameter.parameter = listed.target.index;
    const juce::String target = listed.target.module != 0 ? targetName(patch, parameter) : midiTargetText(patch, listed.target);
    g.drawText(target, panelBox(124, 4, width - 136, height - 8), juce::Justification::centredLeft, true);
}

void MidiBindingsPanel::listBoxItemClicked(int row, const juce::MouseEvent&) { openRowMenu(row); }

void MidiBindingsPanel::returnKeyPressed(int row) { openRowMenu(row); }

void MidiBindingsPanel::openRowMenu(int row)
{
    // Return can arrive with no row selected, which gives -1.
    if (row < 0 || row >= getNumRows())
        return;
    // Copied, not referenced: a poll may replace rows while the menu is open, and the choice must
    // still apply to the binding that was clicked.
    const ListedMidiBinding listed = rows[static_cast<std::size_t>(row)];
    // The panel may be deleted before the menu answers; the pointer then reads null and the choice
    // is dropped.
    juce::Component::SafePointer<MidiBindingsPanel> alive(this);
    if (auto& presenter = hostControlMenuPresenter())
        presenter(buildMidiBindingRowMenu(), rowMenuTarget(row), [alive, listed](int result) {
            if (alive != nullptr)
                applyMidiBindingRowChoice(alive->processor, listed, result);
        });
}

} // namespace kelto::morva
