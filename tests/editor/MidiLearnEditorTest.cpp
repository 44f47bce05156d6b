// MIDI learn as the musician meets it: the knob's and the Rack Control's menu items, the status
// line while waiting and after, Escape, the knob's mark and tooltip, and the MIDI BINDINGS panel.
#include "EditorOnRack.h"

#include "canvas/ModulePanel.h"
#include "canvas/RackKnob.h"
#include "editor/HostControlMenus.h"
#include "editor/MidiBindingsPanel.h"
#include "editor/PatchMenu.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

using namespace kelto::morva;

namespace
{
// Binds MIDI controllers to knobs and rack controls and checks what the processor and the editor
// report. Most tests follow one path: a menu choice arms a target in the processor, a controller
// message sent through processBlock binds it, and the editor's timer callback then brings the
// status line and knobs up to date. That order matters, because the screen state is read only
// after a tick. The panel tests bind directly through the processor instead, and refresh the panel
// with its own timer callback.
constexpr std::uint32_t vcoId = 1, vcfId = 2;
// Parameter indices count within their own module, so both can be 0; a target needs the module id
// as well.
constexpr std::uint8_t cutoff = 0, coarse = 0;

// Searches submenus too and skips section headers even if their id matches. The result points into
// the menu, so it is valid only as long as that menu lives, and it is null when no item has the
// id.
const juce::PopupMenu::Item* itemWithId(const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID == id && !it.getItem().isSectionHeader)
            return &it.getItem();
    return nullptr;
}

class MidiLearnEditor : public test::EditorOnRack
{
protected:
    // The base set-up runs first because install and the processor belong to it. The block size of
    // 64 given to prepareToPlay matches the buffers that controller() sends.
    void SetUp() override
    {
        EditorOnRack::SetUp();
        install(84, 2, { test_support::defaultPlacement(vcoId, ModuleType::vco, 0),
                         test_support::defaultPlacement(vcfId, ModuleType::vcf, 12) });
        processor.prepareToPlay(48000.0, 64);
    }

    // Plays one audio block with the message at its first sample, so learning and value changes
    // happen on the same path as in a host. The channel is 1 to 16 here, as JUCE counts it. The
    // editor shows nothing of it until its next tick.
    void controller(int channel, int number, int value)
    {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(channel, number, value), 0);
        processor.processBlock(buffer, midi);
    }

    RackKnob& knob(std::uint32_t moduleId, std::uint8_t parameter)
    {
        // knobs and knobParameters run in parallel, so the knob is found by its parameter index
        // and not by its position in the panel. The id test in the loop condition skips the other
        // modules' panels.
        for (auto& panel : editor->rackCanvas.panels)
            for (std::size_t j = 0; panel->placement.id == moduleId && j < panel->knobs.size(); ++j)
                if (panel->knobParameters[j] == parameter)
                    return dynamic_cast<RackKnob&>(*panel->knobs[j]);
        // Throwing fails the test at once, where a null result would have to be checked by each
        // caller.
        throw std::runtime_error("no such knob");
    }
};
} // namespace

TEST_F(MidiLearnEditor, KnobMenuLearnsShowsAndForgetsTheController)
{
    auto menu = buildParameterHostControlMenu(processor, vcfId, cutoff);
    EXPECT_EQ(menu.learnScale, MidiLearnScale::logarithmic);
    const auto* learn = itemWithId(menu.menu, ParameterHostControlMenu::midiLearnItem);
    ASSERT_NE(learn, nullptr);
    EXPECT_EQ(learn->text, "MIDI learn");
    EXPECT_FALSE(learn->isTicked);
    EXPECT_FALSE(itemWithId(menu.menu, ParameterHostControlMenu::forgetMidiItem)->isEnabled);

    applyParameterHostControlChoice(processor, menu, ParameterHostControlMenu::midiLearnItem);
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), "MIDI learn: move a controller for CASCADE VCF CUTOFF (Escape cancels)");
    // A menu shows the state at the time it was built, so it is built again here to see the tick,
    // and once more below to see the binding.
    EXPECT_TRUE(itemWithId(buildParameterHostControlMenu(processor, vcfId, cutoff).menu,
                           ParameterHostControlMenu::midiLearnItem)->isTicked);

    controller(1, 74, 20);
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), juce::String(juce::CharPointer_UTF8("CC 74 ch 1 \xe2\x86\x92 CASCADE VCF CUTOFF")));
    EXPECT_TRUE(knob(vcfId, cutoff).midiMarkShown());
    EXPECT_TRUE(knob(vcfId, cutoff).getTooltip().contains("MIDI CC 74 ch 1"));
    // The mark belongs to one parameter: the neighbouring knob of the same module must stay plain.
    EXPECT_FALSE(knob(vcfId, 1).midiMarkShown());

    // 127 is the highest controller value and so reaches the top of the knob's range.
    controller(1, 74, 127);
    editor->timerCallback();
    EXPECT_EQ(knob(vcfId, cutoff).getValue(), 20000.0) << "the knob follows the controller";

    menu = buildParameterHostControlMenu(processor, vcfId, cutoff);
    const auto* forget = itemWithId(menu.menu, ParameterHostControlMenu::forgetMidiItem);
    ASSERT_TRUE(forget->isEnabled);
    EXPECT_EQ(forget->text, "Forget MIDI (CC 74 ch 1)");
    applyParameterHostControlChoice(processor, menu, ParameterHostControlMenu::forgetMidiItem);
    editor->timerCallback();
    EXPECT_FALSE(knob(vcfId, cutoff).midiMarkShown());
}

TEST_F(MidiLearnEditor, ChannelModeControllerSaysWhyItIsNotLearned)
{
    auto menu = buildParameterHostControlMenu(processor, vcfId, cutoff);
    applyParameterHostControlChoice(processor, menu, ParameterHostControlMenu::midiLearnItem);
    for (const int number : { 121, 120, 123, 127 }) // 120 and 123 arrive as all notes off
    {
        // The expected text is the same in each pass, so the label is blanked first; otherwise the
        // message left by the previous number would pass the check.
        editor->showStatusMessage("");
        controller(1, number, 0);
        editor->timerCallback();
        EXPECT_EQ(editor->statusLabel.getText(),
                  "MIDI learn: controllers 120-127 are channel-mode messages and cannot be learned.")
            << number;
        EXPECT_TRUE(processor.armedMidiLearnTarget().has_value()) << "the knob still waits";
    }
    // No new menu choice comes before this message: a refused controller leaves the target armed,
    // and the next ordinary one completes the learning.
    controller(1, 74, 20);
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), juce::String(juce::CharPointer_UTF8("CC 74 ch 1 \xe2\x86\x92 CASCADE VCF CUTOFF")));
}

TEST_F(MidiLearnEditor, EscapeASecondChoiceOrASecondClickCancelsLearning)
{
    const auto menu = buildParameterHostControlMenu(processor, vcoId, coarse, true);
    EXPECT_EQ(menu.learnScale, MidiLearnScale::stepped) << "a knob in whole steps learns in whole steps";
    // The same menu item arms and then cancels. The menu was built before either choice, so the
    // toggle depends on what the processor has armed and not on the tick shown in the menu.
    applyParameterHostControlChoice(processor, menu, ParameterHostControlMenu::midiLearnItem);
    applyParameterHostControlChoice(processor, menu, ParameterHostControlMenu::midiLearnItem);
    EXPECT_FALSE(processor.armedMidiLearnTarget().has_value());

    applyParameterHostControlChoice(processor, menu, ParameterHostControlMenu::midiLearnItem);
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(processor.armedMidiLearnTarget().has_value());
    EXPECT_EQ(editor->statusLabel.getText(), "MIDI learn cancelled.");
    // Returning false tells JUCE that the key was not used, so it can pass on to other components.
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))) << "Escape is free when nothing waits";

    // Armed directly, then the knobs' drag callbacks are called as a mouse press would call them.
    // Only the press on the waiting knob may cancel.
    processor.armMidiLearn({ vcfId, cutoff }, MidiLearnScale::logarithmic);
    knob(vcfId, 1).onDragStart();
    EXPECT_TRUE(processor.armedMidiLearnTarget().has_value()) << "another knob's click leaves it waiting";
    knob(vcfId, cutoff).onDragStart();
    EXPECT_FALSE(processor.armedMidiLearnTarget().has_value()) << "a second click on the knob cancels";
    // A controller that arrives after the cancel must bind nothing.
    controller(1, 74, 20);
    editor->timerCallback();
    EXPECT_EQ(midiBindingCount(processor.patchSnapshot()), 0u);
}

// Counts the values the host hears of one parameter.
struct HostEars : juce::AudioProcessorListener
{
    // No parameter has index -1, so nothing is counted until a test chooses one.
    int parameter = -1;
    int values = 0;
    // The comparison adds 1 for the watched parameter and 0 for others.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { values += index == parameter; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

TEST_F(MidiLearnEditor, RackControlMenuLearnsTheControlAndTheHostHearsItMove)
{
    // Control index 4 is shown to the user as Rack Control 05, since the names count from 1.
    const auto menu = buildHostControlTargetMenu(processor.patchSnapshot(), 4);
    applyHostControlTargetChoice(processor, menu, HostControlTargetMenu::midiLearnItem);
    controller(2, 16, 0);
    editor->timerCallback();
    EXPECT_EQ(editor->statusLabel.getText(), juce::String(juce::CharPointer_UTF8("CC 16 ch 2 \xe2\x86\x92 Rack Control 05")));

    HostEars ears;
    ears.parameter = 4;
    // The listener joins after the binding is made, so the count covers only the move to 127 that
    // follows.
    processor.addListener(&ears);
    controller(2, 16, 127);
    EXPECT_EQ(processor.hostParameters[4]->getValue(), 1.0f);
    EXPECT_EQ(ears.values, 0) << "the audio thread tells no listener";
    editor->timerCallback();
    EXPECT_EQ(ears.values, 1) << "the editor's tick does";
    // The processor holds a plain pointer to the listener and outlives this local object, so it
    // has to be removed before the test ends.
    processor.removeListener(&ears);
    const auto after = buildHostControlTargetMenu(processor.patchSnapshot(), 4);
    EXPECT_EQ(itemWithId(after.menu, HostControlTargetMenu::forgetMidiItem)->text, "Forget MIDI (CC 16 ch 2)");
    applyHostControlTargetChoice(processor, after, HostControlTargetMenu::forgetMidiItem);
    EXPECT_EQ(midiBindingCount(processor.patchSnapshot()), 0u);
}

TEST_F(MidiLearnEditor, BindingsPanelListsEveryBindingAndRelearnsOrForgetsIt)
{
    editor->applyPatchMenuChoice(midiBindingsItem);
    int shown = 0;
    // The panel sits inside the call-out box and is not a direct child of the editor, hence the
    // two levels of search.
    for (auto* child : editor->getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*>(child))
            for (auto* inner : box->getChildren())
                shown += dynamic_cast<MidiBindingsPanel*>(inner) != nullptr ? 1 : 0;
    EXPECT_EQ(shown, 1) << "the PATCH menu opens the panel in a call-out";

    // Channels count from 0 in this call, unlike the 1 to 16 of controller(): 0 is the first
    // channel and 15 the last.
    ASSERT_EQ(processor.learnMidiController({ vcfId, cutoff }, 0, 74, MidiLearnScale::logarithmic), MidiLearnOutcome::bound);
    ASSERT_EQ(processor.learnMidiController({ 0, 9 }, 15, 3, MidiLearnScale::linear), MidiLearnOutcome::bound);
    MidiBindingsPanel panel(processor);
    ASSERT_EQ(panel.getNumRows(), 2);
    // The target with module id 0 was bound second but is listed first, so the rows do not follow
    // the order of binding.
    EXPECT_EQ(panel.rows[0].target, (MidiLearnTarget { 0, 9 }));
    EXPECT_EQ(panel.rows[1].target, (MidiLearnTarget { vcfId, cutoff }));
    // Painting into an image needs no window. Nothing is compared; the call only has to run
    // through with rows present.
    juce::Image image(juce::Image::RGB, 520, 420, true);
    juce::Graphics g(image);
    panel.paintEntireComponent(g, false);

    // Relearning arms the row's target again, and the next controller replaces the old binding: CC
    // 74 becomes CC 71 and the row count stays at 2.
    applyMidiBindingRowChoice(processor, panel.rows[1], relearnMidiItem);
    EXPECT_EQ(processor.armedMidiLearnTarget(), (MidiLearnTarget { vcfId, cutoff }));
    controller(1, 71, 0);
    editor->timerCallback();
    panel.timerCallback();
    ASSERT_EQ(panel.getNumRows(), 2);
    EXPECT_EQ(panel.rows[1].binding.controller, 71);
    EXPECT_EQ(panel.rows[1].binding.scale, MidiLearnScale::logarithmic) << "relearning keeps the knob's scale";

    // Once row 0 is forgotten and the panel refreshed, the remaining binding moves up to index 0.
    applyMidiBindingRowChoice(processor, panel.rows[0], forgetMidiBindingItem);
    panel.timerCallback();
    ASSERT_EQ(panel.getNumRows(), 1);
    EXPECT_EQ(panel.rows[0].target, (MidiLearnTarget { vcfId, cutoff }));
}

TEST_F(MidiLearnEditor, BindingsPanelOpensTheRowMenuAtTheChosenRow)
{
    ASSERT_EQ(processor.learnMidiController({ vcfId, cutoff }, 0, 74, MidiLearnScale::logarithmic), MidiLearnOutcome::bound);
    ASSERT_EQ(processor.learnMidiController({ 0, 9 }, 15, 3, MidiLearnScale::linear), MidiLearnOutcome::bound);
    MidiBindingsPanel panel(processor);
    ASSERT_EQ(panel.getNumRows(), 2);
    // This reference reaches a presenter shared beyond this test, so the old one is kept and put
    // back. The replacement opens no menu and only records where one would appear.
    auto& presenter = hostControlMenuPresenter();
    const auto saved = presenter;
    std::vector<juce::Rectangle<int>> opened; // where each menu was put, in the panel
    presenter = [&](const juce::PopupMenu&, juce::Component& target, std::function<void(int)>) {
        // The menu's target may be any component, so its bounds are converted to the panel's
        // coordinates, in which the list's own bounds are given.
        opened.push_back(panel.getLocalArea(&target, target.getLocalBounds()));
    };
    struct Case
    {
        int row;
        bool click; // else Return
    };
    const Case cases[] = { { 1, true }, { 0, false }, { 1, false } };
    for (const auto& c : cases)
    {
        if (c.click)
            panel.listBoxItemClicked(c.row, juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f,
                                                             0.0f, &panel.list, &panel.list, {}, {}, {}, 1, false));
        else
            panel.returnKeyPressed(c.row);
    }
    // The replacement captures local variables by reference and must be gone before they are. No
    // ASSERT stands between the swap and this line, because its early return would skip the
    // restore.
    presenter = saved;
    ASSERT_EQ(opened.size(), std::size(cases));
    const auto listArea = panel.list.getBounds();
    for (std::size_t i = 0; i < opened.size(); ++i)
    {
        // For row 1 the strip starts one outline pixel plus one row height below the list's top;
        // for row 0 it starts just below the outline.
        SCOPED_TRACE(cases[i].row);
        // The row's own strip of the list (inside its 1 px outline), not the whole list.
        EXPECT_EQ(opened[i].getY(), listArea.getY() + 1 + cases[i].row * panel.list.getRowHeight());
        EXPECT_EQ(opened[i].getHeight(), panel.list.getRowHeight());
        EXPECT_TRUE(listArea.contains(opened[i]));
    }
}
