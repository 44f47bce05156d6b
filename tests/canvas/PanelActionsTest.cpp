// Panel buttons and pads: one undo step per action, parameter writes reaching the patch, captions
// and toggle states, host gestures on bound rack controls, sample loading, pad taps and long presses.
#include "CanvasFixture.h"

#include "canvas/RackKnob.h"
#include "editor/DialogFolders.h"
#include "editor/HostControlMenus.h"
#include "editor/SampleFilesPanel.h"
#include "support/TemporaryFolder.h"

#include <functional>
#include <string>
#include <vector>

using namespace canvas_test;

namespace
{
// Module ids in the order in which the fixture lays them out from left to right. The cables and
// every panel lookup refer to them.
constexpr std::uint32_t harmonyId = 1, stageId = 2, pathId = 3, clipId = 4, sliceId = 5, hitId = 6, carouselId = 7,
                        citadelId = 8, vcoId = 9;

// Host events in order: "b5" / "e5" gesture begin / end on slot 5, "v5=1" value of slot 5.
struct EventLog : juce::AudioProcessorListener
{
    std::vector<std::string> events;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        // Values are logged with two decimals, so a 1 on slot 9 reads "v9=1.00"; expected lists
        // must be written the same way.
        events.push_back("v" + std::to_string(index) + "=" + juce::String(value, 2).toStdString());
    }
    // The listener interface requires this override, but the tests do not record such changes.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back("b" + std::to_string(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back("e" + std::to_string(index));
    }
};

// Replaces the menu presenter for one test: records the menus and answers with a chosen id.
struct MenuCapture
{
    MenuCapture()
    {
        // The presenter is one shared function object returned by reference, so the old one is
        // copied before it is overwritten.
        saved = hostControlMenuPresenter();
        // Shows nothing. The callback is kept so that the test can answer the menu later, as a
        // user's choice would. The function captures this object, which therefore must stay in
        // place as long as it is installed.
        hostControlMenuPresenter() = [this](const juce::PopupMenu& menu, juce::Component& target,
                                            std::function<void(int)> onResult) {
            targets.push_back(&target);
            menus.push_back(menu);
            results.push_back(std::move(onResult));
        };
    }
    // Puts the old presenter back even when an assertion ends the test early, so later tests do
    // not call into a destroyed capture.
    ~MenuCapture() { hostControlMenuPresenter() = saved; }

    HostControlMenuPresenter saved;
    // The three lists grow together: index i is the same menu request in each.
    std::vector<juce::Component*> targets;
    std::vector<juce::PopupMenu> menus;
    std::vector<std::function<void(int)>> results;
};

// Skips section headers, since they cannot be chosen. A menu without any other item gives an empty
// string.
juce::String firstItemText(const juce::PopupMenu& menu)
{
    juce::PopupMenu::MenuItemIterator it(menu);
    while (it.next())
        if (!it.getItem().isSectionHeader)
            return it.getItem().text;
    return {};
}

class PanelActions : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        PatchSnapshot patch = processor.patchSnapshot();
        // The default modules and cables go, so the rack holds just the nine modules below and the
        // two cables between them.
        patch.modules.clear();
        patch.cables.clear();
        // Wide enough for all nine modules to stand side by side in row 0.
        patch.columns = 400;
        patch.rows = 2;
        const std::pair<std::uint32_t, ModuleType> modules[] = {
            { harmonyId, ModuleType::harmonyGrid }, { stageId, ModuleType::stageMix },
            { pathId, ModuleType::pathfinder },     { clipId, ModuleType::clipCell },
            { sliceId, ModuleType::sliceHarbor },   { hitId, ModuleType::hitConstellation },
            { carouselId, ModuleType::voltageCarousel }, { citadelId, ModuleType::grainCitadel },
            { vcoId, ModuleType::vco },
        };
        // Each module starts where the one before it ends, so none overlap whatever widths the
        // specs give.
        int x = 0;
        for (const auto& [id, type] : modules)
        {
            patch.modules.push_back(module(id, type, x, 0));
            x += moduleSpec(type).widthHp;
        }
        // One past the highest id in use, so a module added later cannot take an existing id.
        patch.nextModuleId = vcoId + 1;
        // Both cables touch the stage module, one going in and one coming out; the remove test
        // relies on that.
        patch.cables.push_back({ 1, vcoId, 0, stageId, 0, 0 });
        patch.cables.push_back({ 2, stageId, 0, pathId, 0, 1 });
        patch.nextCableId = 3;
        install(std::move(patch));
        // Attached after the install, so the log holds nothing from setting up the patch.
        processor.addListener(&log);
    }
    void TearDown() override
    {
        // The log is a member of this class and is destroyed before the base class's members, so
        // the processor must let go of it first.
        processor.removeListener(&log);
        // The modifier state is global. A test that stops while Shift is set would otherwise pass
        // it on to the next one.
        juce::ModifierKeys::currentModifiers = {};
        CanvasTest::TearDown();
    }

    // Finds a panel by module id. An unknown id marks the test as failed but does not stop it, and
    // since a reference must be returned, the first panel stands in.
    RackCanvas::ModulePanel& panel(std::uint32_t id)
    {
        for (auto& p : canvas->panels)
            if (p->placement.id == id)
                return *p;
        ADD_FAILURE() << "no panel " << id;
        return *canvas->panels.front();
    }
    // Reads the processor's patch and not the panel's copy, so it proves that a write reached the
    // model. The id must exist, because the result of the lookup is used without a check.
    float value(std::uint32_t id, std::size_t p) { return processor.patchSnapshot().findModule(id)->parameters[p]; }
    // Writes the model directly and then brings the panels up to date. This adds no undo step, so
    // tests can set a starting value and count only the steps of what follows.
    void setValue(std::uint32_t id, std::uint8_t p, float v)
    {
        processor.setModuleParameter(id, p, v);
        canvas->refreshFromModel();
    }
    std::size_t steps() const { return processor.undoHistory.size(); }

    // A left press and release over the button, as the mouse gives them.
    static void click(juce::Component& button, juce::ModifierKeys extra = {})
    {
        // The button needs an area that contains the point 5, 5 for press and release to count as
        // a click.
        button.setBounds(0, 0, 60, 24);
        // The press carries the left button on top of the extra modifiers, and the release carries
        // only the extras, as the button is up by then.
        button.mouseDown(mouseEvent(button, { 5, 5 }, extra.withFlags(juce::ModifierKeys::leftButtonModifier)));
        button.mouseUp(mouseEvent(button, { 5, 5 }, extra));
    }
    // Binds a parameter to a rack control and forgets the step and the host events it made.
    void bind(std::size_t slot, std::uint32_t id, std::uint8_t p)
    {
        // Assigning a control is itself an undoable edit, which is why the history is cleared
        // below. Set the starting value before calling this, so that its events are forgotten too.
        processor.assignHostControl(slot, id, p);
        // A failed assertion here only leaves this helper, not the test that called it.
        ASSERT_EQ(processor.hostControlFor(id, p), std::optional<std::size_t>(slot));
        processor.undoHistory.clear();
        log.events.clear();
    }

    EventLog log;
};

struct ToggleCase
{
    const char* name;
    std::uint32_t module;
    // Picks the button out of a panel given at the time of use, so a case does not depend on a
    // panel found earlier.
    std::function<juce::Button&(RackCanvas::ModulePanel&)> button;
    std::uint8_t parameter;
    // Both captions are the same where only the toggle state shows the difference, as for degrees
    // and mutes.
    const char* onCaption;
    const char* offCaption;
};
} // namespace

TEST_F(PanelActions, ToggleButtonsFlipTheirParameterAsOneUndoStepEach)
{
    using P = RackCanvas::ModulePanel;
    // The number in each row is the index of the parameter the button writes. Degree buttons count
    // from parameter 6, so button 0 writes 6 and button 11 writes 17.
    const ToggleCase cases[] = {
        { "degree 1", harmonyId, [](P& p) -> juce::Button& { return p.degreeButtons[0]; }, 6, "1", "1" },
        { "degree 7", harmonyId, [](P& p) -> juce::Button& { return p.degreeButtons[11]; }, 17, "7", "7" },
        { "mute D", stageId, [](P& p) -> juce::Button& { return p.muteButtons[3]; }, 15, "MUTE D", "MUTE D" },
        { "run", carouselId, [](P& p) -> juce::Button& { return p.runButton; }, 7, "RUNNING", "STOPPED" },
        { "reset timing", carouselId, [](P& p) -> juce::Button& { return p.resetTimingButton; }, 24, "RESET: NEXT CLOCK",
          "RESET: IMMEDIATE" },
        { "gate 8", carouselId, [](P& p) -> juce::Button& { return p.gateButtons[7]; }, 23, "GATE", "REST" },
        { "flow", pathId, [](P& p) -> juce::Button& { return p.flowButton; }, 0, "FOUR > ONE", "ONE > FOUR" },
        { "clip loop", clipId, [](P& p) -> juce::Button& { return p.loopButton; }, 4, "LOOP ON", "LOOP OFF" },
        { "clip reverse", clipId, [](P& p) -> juce::Button& { return p.reverseButton; }, 5, "REVERSE ON", "REVERSE OFF" },
        { "slice loop", sliceId, [](P& p) -> juce::Button& { return p.loopButton; }, 5, "LOOP ON", "LOOP OFF" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case counts its steps from zero, whatever the one before it did.
        processor.undoHistory.clear();
        setValue(c.module, c.parameter, 0.0f);
        {
            auto& b = c.button(panel(c.module));
            click(b);
            EXPECT_EQ(value(c.module, c.parameter), 1.0f);
            // The panel's own copy must follow the click at once; no refresh is called in between.
            EXPECT_EQ(panel(c.module).placement.parameters[c.parameter], 1.0f);
            EXPECT_EQ(b.getButtonText(), c.onCaption);
            EXPECT_TRUE(b.getToggleState());
            EXPECT_EQ(steps(), 1u);
            click(b);
            EXPECT_EQ(value(c.module, c.parameter), 0.0f);
            EXPECT_EQ(b.getButtonText(), c.offCaption);
            EXPECT_FALSE(b.getToggleState());
            EXPECT_EQ(steps(), 2u);
        }
        // A value from automation between 0.5 and 1 reads as on; the next click stores exactly 0.
        setValue(c.module, c.parameter, 0.7f);
        // The stored 0.7 counts as on, so the click must write 0, not the arithmetic opposite 0.3.
        click(c.button(panel(c.module)));
        EXPECT_EQ(value(c.module, c.parameter), 0.0f);
        EXPECT_EQ(steps(), 3u);
    }
}

TEST_F(PanelActions, UndoOfAToggleRestoresValueCaptionAndState)
{
    setValue(carouselId, 7, 0.0f);
    processor.undoHistory.clear();
    click(panel(carouselId).runButton);
    ASSERT_EQ(panel(carouselId).runButton.getButtonText(), "RUNNING");
    ASSERT_TRUE(processor.undoProjectEdit());
    // Undo changes the processor's patch; the refresh carries the old value back to caption and
    // toggle state.
    canvas->refreshFromModel();
    EXPECT_EQ(value(carouselId, 7), 0.0f);
    EXPECT_EQ(panel(carouselId).runButton.getButtonText(), "STOPPED");
    EXPECT_FALSE(panel(carouselId).runButton.getToggleState());
}

TEST_F(PanelActions, ConstructionShowsOnlyTheTypesOwnControlsWithTheirTexts)
{
    auto& grid = panel(harmonyId);
    EXPECT_EQ(grid.degreeButtons[6].getButtonText(), "#4");
    EXPECT_EQ(grid.degreeButtons[6].getTooltip(), "Toggle scale degree #4");
    // The toggle state is set from the parameter. If JUCE also flipped it on a click, button and
    // parameter could disagree.
    EXPECT_FALSE(grid.degreeButtons[6].getClickingTogglesState());
    EXPECT_EQ(grid.degreeButtons[6].findColour(juce::TextButton::buttonOnColourId), juce::Colour(0xFF3D7C6Du));
    EXPECT_FALSE(grid.runButton.isVisible());
    EXPECT_FALSE(grid.grainPads[0].isVisible());
    EXPECT_EQ(panel(stageId).muteButtons[1].getTooltip(), "Mute channel B");
    auto& carousel = panel(carouselId);
    EXPECT_EQ(carousel.gateButtons[0].getTooltip(), "Enable the gate for analog step 1");
    EXPECT_EQ(carousel.gateButtons[7].getTooltip(), "Enable the gate for analog step 8");
    EXPECT_TRUE(carousel.resetTimingButton.getTooltip().startsWith("Reset timing: immediately select the first window step"));
    EXPECT_FALSE(carousel.loadSampleButton.isVisible());
    auto& clip = panel(clipId);
    EXPECT_EQ(clip.loopButton.getTooltip(), "LOOP sample playback");
    EXPECT_EQ(clip.reverseButton.getTooltip(), "REVERSE sample playback");
    EXPECT_EQ(clip.loadSampleButton.getTooltip(), "Load WAV, AIFF or FLAC into sample slot 1");
    // A clip cell loads into a single slot, so the buttons for choosing a slot stay hidden.
    EXPECT_FALSE(clip.slotButtons[0].isVisible());
    EXPECT_EQ(panel(hitId).loadSampleButton.getTooltip(), "Load WAV, AIFF or FLAC into the selected cell");
    EXPECT_EQ(panel(hitId).slotButtons[4].getTooltip(), "Select sample cell 5");
    EXPECT_FALSE(panel(hitId).loopButton.isVisible());
    EXPECT_EQ(panel(sliceId).slotButtons[0].getTooltip(), "Select slice; Shift-click toggles its direction");
    auto& citadel = panel(citadelId);
    // Pads 4 and 5 share a name although they write different parameters, one muting the input and
    // one the output.
    const char* names[] = { "TIME", "HOLD", "TRIG", "BANK", "MUTE", "MUTE" };
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(citadel.grainPads[i].getName(), names[i]);
        EXPECT_TRUE(citadel.grainPads[i].isVisible());
        // Only TIME and BANK have a long press: the first opens the mode window, the second arms
        // and saves.
        EXPECT_EQ(citadel.grainPads[i].onLongPress != nullptr, i == 0 || i == 3) << i;
    }
    // Building and captioning the panels must not count as an edit.
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(PanelActions, ResetTimingOnABoundControlIsOneHostGestureAfterPendingEnds)
{
    constexpr std::size_t slot = 9, other = 3;
    setValue(carouselId, 24, 0.0f);
    bind(slot, carouselId, 24);
    // The lists of knobs and knob parameters run in parallel, so this binds the parameter of the
    // very knob dragged below.
    bind(other, vcoId, panel(vcoId).knobParameters.front());
    auto* knob = panel(vcoId).knobs.front().get();
    knob->onDragStart(); // holds a gesture open on the other control
    // Leaves a request to end open gestures pending. The click has to serve it before it opens its
    // own.
    processor.endHostGesturesRequested = true;
    processor.undoHistory.clear();
    // The drag start has logged its own begin event, which is no part of the sequence under test.
    log.events.clear();

    click(panel(carouselId).resetTimingButton);
    // The other control's gesture ends first, then the button's value is sent between its own
    // begin and end, so the two gestures never overlap.
    const std::vector<std::string> expected { "e3", "b9", "v9=1.00", "e9" };
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(steps(), 1u);
    // No gesture may stay open on either slot.
    EXPECT_EQ(processor.hostGestureOpen[other], 0u);
    EXPECT_EQ(processor.hostGestureOpen[slot], 0u);

    // Unbound buttons give the host nothing to bracket.
    log.events.clear();
    click(panel(carouselId).runButton);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(PanelActions, RemoveButtonTakesModuleAndCablesAsOneStep)
{
    const auto panelsBefore = canvas->panels.size();
    click(panel(stageId).removeButton);
    const auto patch = processor.patchSnapshot();
    EXPECT_EQ(patch.findModule(stageId), nullptr);
    // The two cables in the patch both end at the removed module, so none may remain.
    EXPECT_TRUE(patch.cables.empty());
    EXPECT_EQ(canvas->panels.size(), panelsBefore - 1);
    EXPECT_EQ(steps(), 1u);
    ASSERT_TRUE(processor.undoProjectEdit());
    // The same single undo brings back the module's cables too.
    EXPECT_EQ(processor.patchSnapshot().cables.size(), 2u);
}

TEST_F(PanelActions, SliceButtonsSelectOrWithShiftFlipDirection)
{
    auto& slices = panel(sliceId);
    EXPECT_EQ(slices.slotButtons[3].getButtonText(), "4 >");
    // Shift is set in the global modifier state as well as in the mouse events, so it is seen
    // whichever of the two is read. It is cleared right after the click to keep the later one
    // plain.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    click(slices.slotButtons[3], juce::ModifierKeys::shiftModifier);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_EQ(slices.slotButtons[3].getButtonText(), "4 <");
    // Parameter 10 holds the direction of slice 4. Parameter 0, the selection, must stay at the
    // first slice.
    EXPECT_EQ(value(sliceId, 10), 1.0f);
    EXPECT_EQ(value(sliceId, 0), 0.0f);
    EXPECT_TRUE(slices.slotButtons[0].getToggleState());
    EXPECT_EQ(steps(), 1u);

    click(slices.slotButtons[3]);
    // The selection is stored as an index from zero, so button 4 writes 3. The plain click must
    // leave the flipped direction as it was.
    EXPECT_EQ(value(sliceId, 0), 3.0f);
    EXPECT_EQ(value(sliceId, 10), 1.0f);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_EQ(slices.slotButtons[k].getToggleState(), k == 3) << k;
    EXPECT_EQ(steps(), 2u);
}

TEST_F(PanelActions, CellCaptionsMarkLoadedCellsAndTheSelection)
{
    auto& cells = panel(hitId);
    // These lines change only the panel's copy, not the processor's patch, so the captions have to
    // be refreshed by hand.
    cells.placement.samples[0].location = "/samples/a.wav";
    cells.placement.samples[3].location = "/samples/b.wav";
    // 6.5 becomes 7, the eighth button. Rounding halves to even would give 6 and light the
    // seventh.
    cells.placement.parameters[0] = 6.5f; // rounds away from zero to the last cell
    cells.refreshCellButtons();
    const char* captions[] = { "1 *", "2", "3", "4 *", "5", "6", "7", "8" };
    for (std::size_t k = 0; k < 8; ++k)
    {
        EXPECT_EQ(cells.slotButtons[k].getButtonText(), captions[k]);
        EXPECT_EQ(cells.slotButtons[k].getToggleState(), k == 7) << k;
    }
    click(cells.slotButtons[1]);
    // The click stores the whole index 1 and the light moves from the last cell to the second, as
    // one undo step.
    EXPECT_EQ(value(hitId, 0), 1.0f);
    EXPECT_TRUE(cells.slotButtons[1].getToggleState());
    EXPECT_FALSE(cells.slotButtons[7].getToggleState());
    EXPECT_EQ(steps(), 1u);
}

TEST_F(PanelActions, SampleChooserTitlesAndLoadsIntoTheCellSelectedAtCompletion)
{
    EXPECT_EQ(panel(clipId).sampleChooserTitle(), "Load sample into CLIP CELL");
    EXPECT_EQ(panel(sliceId).sampleChooserTitle(), "Load sample into SLICE HARBOR");
    auto& cells = panel(hitId);
    // 2.5 rounds to index 3, and the title counts from one, hence cell 4.
    cells.placement.parameters[0] = 2.5f;
    EXPECT_EQ(cells.sampleChooserTitle(), "Load sample into HIT CONSTELLATION cell 4");
    cells.placement.parameters[0] = 4.0f;
    EXPECT_EQ(cells.sampleChooserTitle(), "Load sample into HIT CONSTELLATION cell 5");

    const test_support::TemporaryFolder temporary("panel-actions");
    const auto folder = temporary.get();
    ASSERT_TRUE(folder.isDirectory());
    const auto file = folder.getChildFile("hit.wav");
    // The content need not be audio, because the test only checks that a request is made, not what
    // decoding yields.
    ASSERT_TRUE(file.replaceWithText("not audio"));
    // Requests are keyed by module id and slot, counted from zero. The lock is needed because the
    // map is shared with other threads.
    const auto requested = [this](std::uint32_t id, std::uint8_t slot) {
        std::lock_guard lock(processor.sampleRequestMutex);
        return processor.sampleRequests.count({ id, slot }) == 1;
    };

    const auto chooserFolder = sampleChooserFolder();
    cells.loadChosenSample(juce::File());                       // cancelled
    cells.loadChosenSample(folder);                             // a folder
    cells.loadChosenSample(folder.getChildFile("missing.wav")); // gone
    // None of the three unusable choices may have left a request in any of the eight cells.
    for (std::uint8_t s = 0; s < 8; ++s)
        EXPECT_FALSE(requested(hitId, s));
    EXPECT_EQ(sampleChooserFolder(), chooserFolder) << "an unusable choice is not remembered";

    cells.placement.parameters[0] = 1.0f; // cell 2 chosen while the dialog was open
    cells.loadChosenSample(file);
    // Parameter value 1 means slot index 1, shown to the user as cell 2. Slot 4, selected when the
    // title was last read, must stay without a request.
    EXPECT_TRUE(requested(hitId, 1));
    EXPECT_EQ(sampleChooserFolder(), folder) << "the next chooser opens where this sample came from";
    EXPECT_FALSE(requested(hitId, 4));
    // For this module parameter 0 selects a slice and not a sample slot, so the file still goes to
    // slot 0.
    panel(sliceId).placement.parameters[0] = 5.0f;
    panel(sliceId).loadChosenSample(file);
    EXPECT_TRUE(requested(sliceId, 0));
    // Asking for a sample makes no undo step by itself.
    EXPECT_TRUE(processor.undoHistory.empty());

    // Stops the decode jobs, waiting up to five seconds, before the temporary folder goes out of
    // scope with the file they may be reading.
    processor.decodePool.removeAllJobs(true, 5000);
}

TEST_F(PanelActions, TimePadStepsTimeOrInsideTheModeWindowTheMode)
{
    auto& citadel = panel(citadelId);
    auto& time = citadel.grainPads[0];
    // Parameter 20 is the time and 21 the mode. Both start at known values because one pad steps
    // either of them.
    setValue(citadelId, 21, 0.0f);
    setValue(citadelId, 20, 1.5f); // halves to even: steps from 2
    click(time);
    EXPECT_EQ(value(citadelId, 20), 3.0f);
    click(time);
    // Time has four values, so the step after 3 wraps to 0.
    EXPECT_EQ(value(citadelId, 20), 0.0f);
    EXPECT_EQ(steps(), 2u);

    // A held press opens the mode window and does not tap.
    time.setBounds(0, 0, 20, 20);
    time.mouseDown(mouseEvent(time, { 5, 5 }, juce::ModifierKeys::leftButtonModifier));
    // Fires the long press directly instead of waiting for the timer.
    time.timerCallback();
    time.mouseUp(mouseEvent(time, { 5, 5 }, {}));
    EXPECT_EQ(value(citadelId, 20), 0.0f);
    EXPECT_EQ(steps(), 2u);
    // The end of the window is a time on the millisecond counter, and it must lie more than four
    // seconds ahead.
    EXPECT_GT(citadel.grainModeSelectUntil, juce::Time::getMillisecondCounterHiRes() + 4000.0);

    // Starting from mode 0, four taps go once round and wrap after 3. The time value must not move
    // meanwhile.
    const float modes[] = { 1.0f, 2.0f, 3.0f, 0.0f };
    for (float expected : modes)
    {
        click(time);
        EXPECT_EQ(value(citadelId, 21), expected);
    }
    EXPECT_EQ(value(citadelId, 20), 0.0f);

    citadel.grainModeSelectUntil = 0.0; // the window has passed
    click(time);
    EXPECT_EQ(value(citadelId, 20), 1.0f);
    EXPECT_EQ(value(citadelId, 21), 0.0f);
    // Two time steps, four mode steps and one more time step; opening the window adds none.
    EXPECT_EQ(steps(), 7u);
}

TEST_F(PanelActions, TapsFlipStepAndPulseAsOneStepWithTheGestureAroundTheSetValue)
{
    struct PadCase
    {
        int pad;
        std::uint8_t parameter;
        float before, after;
        bool pulse;
    };
    // Each row gives the pad, its parameter, the values before and after the tap, and whether the
    // tap is a pulse. The 0.6 counts as on, so the tap turns it to exactly 0.
    const PadCase cases[] = {
        { 1, 22, 0.0f, 1.0f, false }, // HOLD
        { 1, 22, 0.6f, 0.0f, false },
        { 2, 23, 0.0f, 0.0f, true }, // TRIG pulses 1 then 0
        { 3, 26, 3.0f, 0.0f, false }, // BANK D wraps to A
        { 4, 24, 0.0f, 1.0f, false }, // input mute
        { 5, 25, 1.0f, 0.0f, false }, // output mute
    };
    constexpr std::size_t slot = 12;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pad);
        // The value is set before binding, because binding clears the history and the event log;
        // what remains comes from the tap alone.
        setValue(citadelId, c.parameter, c.before);
        bind(slot, citadelId, c.parameter);
        click(panel(citadelId).grainPads[static_cast<std::size_t>(c.pad)]);
        EXPECT_EQ(value(citadelId, c.parameter), c.after);
        // Even a pulse, which writes twice, is a single undo step.
        EXPECT_EQ(steps(), 1u);
        // A flip or step logs one gesture around its new value. A pulse logs two complete
        // gestures, the first with 1.00 and the second with 0.00.
        std::vector<std::string> expected { "b12", "v12=" + juce::String(c.pulse ? 1.0f : c.after, 2).toStdString(),
                                            "e12" };
        if (c.pulse) // the return to 0 lies outside the gesture
            expected.insert(expected.end(), { "b12", "v12=0.00", "e12" });
        EXPECT_EQ(log.events, expected);
    }
}

TEST_F(PanelActions, BankTapWhileTrigIsHeldPulsesReload)
{
    auto& citadel = panel(citadelId);
    setValue(citadelId, 26, 1.0f);
    // Only the reload parameter is bound, so the log shows its pulse and nothing else.
    bind(4, citadelId, 28);
    // Holds TRIG down by its state alone, without a press that would end in a tap of its own.
    citadel.grainPads[2].setState(juce::Button::buttonDown);
    click(citadel.grainPads[3]);
    citadel.grainPads[2].setState(juce::Button::buttonNormal);
    // With TRIG held, the bank must not step; only the reload parameter goes to 1 and back to 0.
    EXPECT_EQ(value(citadelId, 26), 1.0f);
    EXPECT_EQ(value(citadelId, 28), 0.0f);
    const std::vector<std::string> expected { "b4", "v4=1.00", "e4", "b4", "v4=0.00", "e4" };
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(steps(), 1u);
}

TEST_F(PanelActions, BankHoldArmsSavingThenSavesAndNeverSteps)
{
    auto& citadel = panel(citadelId);
    auto& bank = citadel.grainPads[3];
    // Parameter 31 arms and 27 saves. Binding the two to different slots lets the log tell which
    // one a hold has pulsed.
    bind(6, citadelId, 31);
    bind(7, citadelId, 27);
    // A full long press: button down, timer fired by hand, button up. The release must not count
    // as a tap as well.
    const auto hold = [&] {
        bank.setBounds(0, 0, 20, 20);
        bank.mouseDown(mouseEvent(bank, { 5, 5 }, juce::ModifierKeys::leftButtonModifier));
        bank.timerCallback();
        bank.mouseUp(mouseEvent(bank, { 5, 5 }, {}));
    };
    hold(); // not armed: arms
    EXPECT_EQ(log.events, (std::vector<std::string> { "b6", "v6=1.00", "e6", "b6", "v6=0.00", "e6" }));
    citadel.lastGrainCitadel.armed = 1; // as the engine reports it once armed
    // Drops the arming pulse, so the next comparison sees only the second hold.
    log.events.clear();
    hold(); // armed: saves
    EXPECT_EQ(log.events, (std::vector<std::string> { "b7", "v7=1.00", "e7", "b7", "v7=0.00", "e7" }));
    // Neither release stepped the bank, and each pulse made one undo step, two in all.
    EXPECT_EQ(value(citadelId, 26), 0.0f);
    EXPECT_EQ(steps(), 2u);
}

TEST_F(PanelActions, PadPressRulesForHoldDragOffAndRightClick)
{
    auto& citadel = panel(citadelId);
    auto& hold = citadel.grainPads[1];
    hold.setBounds(0, 0, 20, 20);
    // No long-press function: the timer never starts and a long hold is a plain tap on release.
    hold.mouseDown(mouseEvent(hold, { 5, 5 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE(hold.isTimerRunning());
    hold.mouseUp(mouseEvent(hold, { 5, 5 }, {}));
    EXPECT_EQ(value(citadelId, 22), 1.0f);

    // Dragged off before the second has passed: neither the long press nor a click.
    auto& time = citadel.grainPads[0];
    time.setBounds(0, 0, 20, 20);
    time.mouseDown(mouseEvent(time, { 5, 5 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE(time.isTimerRunning());
    // The timer still fires after this, so its callback has to check that the pad is down before
    // it acts.
    time.setState(juce::Button::buttonNormal); // the pointer left the pad
    time.timerCallback();
    time.mouseUp(mouseEvent(time, { 50, 50 }, {}));
    // Zero means that the mode window was never opened.
    EXPECT_EQ(citadel.grainModeSelectUntil, 0.0);
    // The release outside the pad must not tap either, so the time keeps the default of its spec.
    EXPECT_EQ(value(citadelId, 20), moduleSpec(ModuleType::grainCitadel).parameters[20].defaultValue);

    // Right or ctrl press: the host menu of the pad's parameter, at once, without tap or timer.
    MenuCapture menus;
    // In pad order, which is not parameter order: pad 3, BANK, has 26, while the mutes on pads 4
    // and 5 have 24 and 25.
    const std::uint8_t menuParameters[] = { 20, 22, 23, 26, 24, 25 };
    const auto before = steps();
    for (std::size_t i = 0; i < 6; ++i)
    {
        // Even pads get a right press and odd ones a left press with ctrl, so both ways of asking
        // for the menu are covered.
        auto& pad = citadel.grainPads[i];
        pad.setBounds(0, 0, 20, 20);
        pad.mouseDown(mouseEvent(pad, { 5, 5 }, i % 2 == 0 ? juce::ModifierKeys::rightButtonModifier
                                                          : juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier
                                                                               | juce::ModifierKeys::ctrlModifier)));
        EXPECT_FALSE(pad.isTimerRunning());
        pad.mouseUp(mouseEvent(pad, { 5, 5 }, {}));
        // Exactly one more menu for each press. The test stops otherwise, since the lists are read
        // at index i below.
        ASSERT_EQ(menus.results.size(), i + 1);
        EXPECT_EQ(menus.targets[i], &pad);
        // Answers the menu by assigning the next unused control; the binding that follows shows
        // which parameter the menu was for.
        menus.results[i](ParameterHostControlMenu::assignNextItem);
        EXPECT_TRUE(processor.hostControlFor(citadelId, menuParameters[i]).has_value()) << i;
    }
    EXPECT_EQ(steps(), before + 6); // the six bindings; no tap
}

TEST_F(PanelActions, KnobAndResetButtonRightClicksOpenTheParameterMenu)
{
    MenuCapture menus;
    auto& vco = panel(vcoId);
    // The panel holds its knobs by a base type, so the cast also checks that this really is a rack
    // knob.
    auto* knob = dynamic_cast<RackKnob*>(vco.knobs[2].get());
    ASSERT_NE(knob, nullptr);
    knob->setBounds(0, 0, 60, 80);
    // Kept to show that a right press opens the menu without turning the knob.
    const auto knobValue = knob->getValue();
    knob->mouseDown(mouseEvent(*knob, { 30, 30 }, juce::ModifierKeys::rightButtonModifier));
    knob->mouseUp(mouseEvent(*knob, { 30, 30 }, {}));
    ASSERT_EQ(menus.menus.size(), 1u);
    EXPECT_EQ(firstItemText(menus.menus[0]), "Assign next unused Rack Control");
    EXPECT_EQ(knob->getValue(), knobValue);
    // Opening a menu changes nothing; the first undo step comes only when an item is chosen.
    EXPECT_TRUE(processor.undoHistory.empty());
    menus.results[0](ParameterHostControlMenu::assignNextItem);
    EXPECT_TRUE(processor.hostControlFor(vcoId, vco.knobParameters[2]).has_value());

    auto& reset = panel(carouselId).resetTimingButton;
    reset.setBounds(0, 0, 60, 24);
    // The press opens the menu in place of a click, so the button must not toggle.
    const auto before = reset.getToggleState();
    reset.mouseDown(mouseEvent(reset, { 5, 5 }, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    reset.mouseUp(mouseEvent(reset, { 5, 5 }, {}));
    ASSERT_EQ(menus.menus.size(), 2u);
    EXPECT_EQ(reset.getToggleState(), before);
    EXPECT_EQ(steps(), 1u); // only the binding above
    // Menu items for single slots are numbered from firstSlotItem, so adding 20 chooses slot 20,
    // counted from zero.
    menus.results[1](ParameterHostControlMenu::firstSlotItem + 20);
    EXPECT_EQ(processor.hostControlFor(carouselId, 24), std::optional<std::size_t>(20));

    // Any other button clicks on a right press like on a left one.
    auto& run = panel(carouselId).runButton;
    run.setBounds(0, 0, 60, 24);
    const auto running = value(carouselId, 7);
    run.mouseDown(mouseEvent(run, { 5, 5 }, juce::ModifierKeys::rightButtonModifier));
    run.mouseUp(mouseEvent(run, { 5, 5 }, {}));
    // The right press must have run the normal click, which flips the parameter.
    EXPECT_NE(value(carouselId, 7), running);
}

TEST_F(PanelActions, LaidOutFacesPlaceEveryShownButtonInsideThePanel)
{
    for (auto& p : canvas->panels)
    {
        // Gives each panel the size it has on the rack, its width in HP times the pixels per HP,
        // so the layout under test is the real one.
        p->setBounds(0, 0, moduleSpec(p->placement.type).widthHp * pixelsPerHp, rackRowHeight);
        int shown = 0;
        // Only visible buttons directly on the panel are checked; hidden ones belong to other
        // module types and may have no place.
        for (auto* child : p->getChildren())
            if (child->isVisible() && (dynamic_cast<juce::Button*>(child) != nullptr))
            {
                ++shown;
                // Checked apart from the containment below, because a button that was never laid
                // out could have an empty area at the panel's corner and still count as inside.
                EXPECT_FALSE(child->getBounds().isEmpty()) << p->spec->name << " " << child->getName();
                EXPECT_TRUE(p->getLocalBounds().contains(child->getBounds())) << p->spec->name << " " << child->getName();
            }
        // Keeps the test from passing on a panel where no button was found.
        EXPECT_GE(shown, 1);
    }
}

TEST(GrainPadPaint, TwentyPixelPadPaintsOuterAndInnerDiscs)
{
    // The pad is painted by itself, without canvas or processor.
    GrainCitadelButton pad;
    pad.setBounds(0, 0, 20, 20);
    const auto paint = [&pad](bool on) {
        // Sets the state without telling listeners, as only the look matters here.
        pad.setToggleState(on, juce::dontSendNotification);
        juce::Image image(juce::Image::ARGB, 20, 20, true);
        juce::Graphics g(image);
        pad.paintButton(g, false, false);
        return image;
    };
    const auto off = paint(false);
    // The outer disc covers 1..19 on both axes, dark 0xff080a0b at its rim.
    for (const auto& [x, y] : { std::pair { 0, 10 }, { 19, 10 }, { 10, 0 }, { 10, 19 } })
        EXPECT_EQ(off.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
    // The first pixels inside the disc on its four sides: nearly opaque and very dark. Their
    // neighbours one pixel further out were checked to be clear.
    for (const auto& [x, y] : { std::pair { 1, 10 }, { 18, 10 }, { 10, 1 }, { 10, 18 } })
    {
        EXPECT_GT(off.getPixelAt(x, y).getAlpha(), 0xE0) << x << "," << y;
        EXPECT_LT(off.getPixelAt(x, y).getBrightness(), 0.1f) << x << "," << y;
    }
    const auto on = paint(true);
    // Pixel 6, 6 lies inside the disc, up and left of its middle and away from the dark rim, so it
    // shows the shading that changes with the state.
    const auto centreOff = off.getPixelAt(6, 6), centreOn = on.getPixelAt(6, 6);
    EXPECT_GT(centreOn.getGreen(), centreOff.getGreen()); // lit pads shade from 0xff658e72
    EXPECT_GT(centreOn.getGreen(), centreOn.getRed());
}

TEST(SampleChoosers, EveryChooserOffersOggBesideWavAiffAndFlac)
{
    struct Case
    {
        const char* file;
        bool offered;
    };
    // The capital name shows that matching ignores case, and the one ending in .txt that the whole
    // name must match and not just contain .ogg.
    const Case cases[] = { { "bell.ogg", true },  { "BELL.OGG", true },  { "bell.wav", true }, { "bell.aif", true },
                           { "bell.aiff", true }, { "bell.flac", true }, { "bell.mp3", false }, { "bell.ogg.txt", false } };
    // Loading and locating samples use separate pattern lists, and both must accept the same
    // files.
    for (const char* patterns : { sampleChooserPatterns, locateSamplePatterns })
    {
        const juce::WildcardFileFilter filter(patterns, "*", "samples");
        // Only the name is matched, so the files need not exist.
        for (const auto& c : cases)
            EXPECT_EQ(filter.isFileSuitable(juce::File("/tmp").getChildFile(c.file)), c.offered) << patterns << " " << c.file;
    }
}
