// DAW automation map on a real processor: row texts, following assignments, clears and host
// automation at the next tick, the row menus, painting and the PATCH menu's call-out.
#include "HostControlPatch.h"

#include "editor/HostControlMapPanel.h"
#include "editor/HostControlMenus.h"
#include "editor/MorvaEditor.h"
#include "editor/PatchMenu.h"
#include "engine/catalog/ModuleCatalog.h"
#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace kelto::morva;

namespace
{
using namespace host_control_test;
using test_support::defaultPlacement;

// Builds the expected target text from the module's name and the catalogue's label, so these tests
// need no change when a label is reworded.
juce::String parameterTarget(std::uint32_t id, ModuleType type, std::size_t parameter)
{
    // The label is passed on with its length, so the conversion does not rely on a terminating
    // zero.
    const auto label = moduleSpec(type).parameters[parameter].label;
    return moduleName(defaultPlacement(id, type, 0)) + " / " + juce::String::fromUTF8(label.data(), static_cast<int>(label.size()));
}

// Counts what the host hears of one rack control.
struct HostEars : juce::AudioProcessorListener
{
    // No parameter has index -1, so value and gesture counts stay at zero until a test sets the
    // index it wants to follow.
    int parameter = -1;
    int values = 0, begins = 0, ends = 0, stateChanges = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { values += index == parameter; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only notifications that flag a change of non-parameter state are counted; other kinds of
        // processor change add nothing.
        stateChanges += details.nonParameterStateChanged;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { begins += index == parameter; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ends += index == parameter; }
};

// Gives each test a processor holding the VCO and VCF patch, an empty undo history and a panel on
// it. Tests call timerCallback themselves instead of waiting for the timer, which makes the moment
// of each refresh exact.
class HostControlMap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.applyPatchSnapshot(vcoVcfPatch(processor), GraphUpdateKind::fullReplacement, false);
        // Tests compare absolute history sizes, so the preparation must not leave a step behind.
        processor.undoHistory.clear();
        panel = std::make_unique<HostControlPanel>(processor);
    }
    void TearDown() override
    {
        // The panel goes first, then the global presenter is put back. The one set by catchMenus
        // captures this fixture and must not stay installed after the fixture is destroyed.
        panel.reset();
        hostControlMenuPresenter() = saved;
    }

    // Reads the panel's own copy of the patch, not the processor's, so a change becomes visible
    // here only after the panel's next tick.
    HostControlRowText shown(std::size_t slot) const { return hostControlRowText(panel->patch, slot); }

    // Replaces the on-screen menu with one the test answers itself.
    void catchMenus()
    {
        // Nothing is opened and the result callback is not run here. It is stored in answer, and
        // the test calls it later with the item id it wants to choose.
        hostControlMenuPresenter() = [this](const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> result) {
            juce::PopupMenu::MenuItemIterator it(menu);
            // The first item is the section header, which names the slot the menu belongs to.
            caughtHeader = it.next() ? it.getItem().text : juce::String();
            caughtTarget = &target;
            answer = std::move(result);
            ++menusShown;
        };
    }

    // The panel refers to this processor, so the processor is declared before it and therefore
    // destroyed after it.
    MorvaProcessor processor;
    std::unique_ptr<HostControlPanel> panel;
    // Taken while the fixture is constructed, before catchMenus can replace the presenter.
    HostControlMenuPresenter saved = hostControlMenuPresenter();
    juce::String caughtHeader;
    juce::Component* caughtTarget = nullptr;
    std::function<void(int)> answer;
    int menusShown = 0;
};
} // namespace

TEST(HostControlMapRows, NameTheSlotItsTargetAndItsValueOrWhyItIsEmpty)
{
    // A hand-built patch is enough here, since the row text depends only on a snapshot and a slot;
    // no processor or panel takes part.
    PatchSnapshot patch;
    patch.modules = { defaultPlacement(vcoId, ModuleType::vco, 0) };
    auto& controls = patch.hostControls;
    controls[0] = { vcoId, ModuleType::vco, 1, true, 0.5f, 1 };
    controls[1] = { 0, ModuleType::vco, 1, true, 0.0f, 1 };                                      // cleared after use
    controls[3] = { 99, ModuleType::vco, 0, true, 0.0625f, 1 };                                  // module gone
    controls[4] = { vcoId, ModuleType::vco, 40, true, 1.0f, 1 };                                 // no such parameter
    // A value that is not a number must not reach the text; the row is expected to read 0.00%.
    controls[62] = { vcoId, ModuleType::vco, 0, true, std::numeric_limits<float>::quiet_NaN(), 1 };
    controls[63] = { vcoId, ModuleType::vco, 0, true, 0.0f, 1 };

    struct Case
    {
        std::size_t slot;
        juce::String number, target, detail;
    };
    // Slots count from 0 and their names from 1, so slot 62 reads "63". A binding whose module or
    // parameter cannot be found reads "Unassigned" but keeps its value, as 0.0625 gives 6.25%. A
    // cleared slot and one that was never used show different hints instead of a value.
    const std::vector<Case> cases = {
        { 0, "01", parameterTarget(vcoId, ModuleType::vco, 1), "Rack Control 01  |  50.00%" },
        { 1, "02", "Unassigned", "Previously assigned control - currently inactive" },
        { 2, "03", "Unassigned", "Choose a module parameter" },
        { 3, "04", "Unassigned", "Rack Control 04  |  6.25%" },
        { 4, "05", "Unassigned", "Rack Control 05  |  100.00%" },
        { 62, "63", parameterTarget(vcoId, ModuleType::vco, 0), "Rack Control 63  |  0.00%" },
        { 63, "64", parameterTarget(vcoId, ModuleType::vco, 0), "Rack Control 64  |  0.00%" },
    };
    for (const auto& c : cases)
    {
        const auto row = hostControlRowText(patch, c.slot);
        EXPECT_EQ(row.number, c.number) << c.slot;
        EXPECT_EQ(row.target, c.target) << c.slot;
        EXPECT_EQ(row.detail, c.detail) << c.slot;
    }
}

TEST_F(HostControlMap, FollowsAssignAndClearAtTheNextTickWithOneUndoStepEach)
{
    EXPECT_EQ(panel->getNumRows(), 64);
    EXPECT_EQ(panel->list.getName(), "DAW automation map");
    EXPECT_EQ(shown(0).detail, "Choose a module parameter");

    HostEars ears;
    // The host's index is asked for, since a slot number need not equal the parameter's index in
    // the processor.
    ears.parameter = processor.hostParameters[0]->getParameterIndex();
    processor.addListener(&ears);

    processor.assignHostControl(0, vcfId, 0);
    EXPECT_EQ(shown(0).target, "Unassigned") << "the panel keeps its copy until it polls";
    panel->timerCallback();
    EXPECT_EQ(shown(0).target, parameterTarget(vcfId, ModuleType::vcf, 0));
    // The percentage is derived from what the host parameter reports, so the test does not depend
    // on the VCF's default.
    const float value = processor.hostParameters[0]->getValue();
    EXPECT_EQ(shown(0).detail, "Rack Control 01  |  " + juce::String(value * 100.0, 2) + "%");
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    // One assignment must be exactly one gesture for the host, with begin and end paired. Value
    // and state notifications may come more than once, so only a minimum is required for them.
    EXPECT_EQ(ears.begins, 1);
    EXPECT_EQ(ears.ends, 1);
    EXPECT_GE(ears.values, 1);
    EXPECT_GE(ears.stateChanges, 1);

    processor.clearHostControl(0);
    panel->timerCallback();
    EXPECT_EQ(shown(0).target, "Unassigned");
    EXPECT_EQ(shown(0).detail, "Previously assigned control - currently inactive");
    EXPECT_EQ(processor.undoHistory.size(), 2u);

    // A tick without a change keeps the copy and its sum.
    const auto sum = panel->lastChangeSum;
    panel->timerCallback();
    EXPECT_EQ(panel->lastChangeSum, sum);
    // The listener is a local object while the processor belongs to the fixture, so it has to be
    // removed before it goes out of scope.
    processor.removeListener(&ears);
}

TEST_F(HostControlMap, HostAutomationRefreshesTheShownValueWithoutARevision)
{
    processor.assignHostControl(2, vcoId, 1);
    panel->timerCallback();
    // Host automation leaves the revision alone, so a panel that watched only the revision would
    // keep showing the old value.
    const auto revision = processor.model.revision.load();
    processor.hostParameters[2]->setValueNotifyingHost(0.25f);
    EXPECT_EQ(processor.model.revision.load(), revision);
    panel->timerCallback();
    EXPECT_EQ(shown(2).detail, "Rack Control 03  |  25.00%");
}

TEST_F(HostControlMap, ClickOrReturnOpensTheSlotMenuOfThatRow)
{
    catchMenus();
    // Row 5 is clicked through a made-up mouse event, so the expected header is Rack Control 06.
    panel->listBoxItemClicked(5, juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                                  &panel->list, &panel->list, {}, {}, {}, 1, false));
    ASSERT_EQ(menusShown, 1);
    EXPECT_EQ(caughtHeader, "Rack Control 06");
    ASSERT_NE(caughtTarget, nullptr);
    // The row's rectangle is in the list's coordinates and is converted to the panel's before the
    // comparison.
    EXPECT_EQ(caughtTarget->getBounds(), panel->getLocalArea(&panel->list, panel->list.getRowPosition(5, true)))
        << "the menu opens at the clicked row";
    answer(HostControlTargetMenu::firstTargetItem); // the first module's first parameter
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    panel->timerCallback();
    EXPECT_EQ(shown(5).target, parameterTarget(vcoId, ModuleType::vco, 0));

    // The Return key leads to the same slot menu as the click, and this time the mapping made
    // above is cleared.
    panel->returnKeyPressed(5);
    ASSERT_EQ(menusShown, 2);
    answer(HostControlTargetMenu::clearItem);
    panel->timerCallback();
    EXPECT_EQ(shown(5).detail, "Previously assigned control - currently inactive");

    panel->returnKeyPressed(7);
    EXPECT_EQ(caughtHeader, "Rack Control 08");
    // A popup menu reports 0 when it is closed without a choice. The history therefore stays at
    // the two steps made by assigning and clearing.
    answer(0); // dismissed
    EXPECT_EQ(processor.undoHistory.size(), 2u);

    // Rows just outside 0 to 63 must open nothing, so the count stays at the three menus shown so
    // far.
    for (int row : { -1, 64 })
        panel->returnKeyPressed(row);
    EXPECT_EQ(menusShown, 3);
}

TEST_F(HostControlMap, PaintsHeaderAndAlternatingRowsIntoAnImage)
{
    EXPECT_EQ(panel->getWidth(), 640);
    EXPECT_EQ(panel->getHeight(), 500);
    // The list leaves 12 pixels at the left, right and bottom and 64 at the top: 640 - 24 = 616
    // wide and 500 - 64 - 12 = 424 high.
    EXPECT_EQ(panel->list.getBounds(), juce::Rectangle<int>(12, 64, 616, 424));
    EXPECT_EQ(panel->list.getRowHeight(), 44);

    // Selecting row 2 lets one image show both alternating colours and the selection colour.
    panel->list.selectRow(2);
    const juce::Image image = panel->createComponentSnapshot(panel->getLocalBounds());
    EXPECT_EQ(image.getPixelAt(4, 4).getARGB(), 0xFF232A2Cu);
    // A point close to the first row's top left corner, at 16, 67. Adding 44 for each row samples
    // the same place in the following ones, at 111, 155 and 199, where rows 1 and 3 must share a
    // colour.
    const int left = 12 + 1 + 3, top = 64 + 1 + 2;
    EXPECT_EQ(image.getPixelAt(left, top).getARGB(), 0xFF151A1Cu);
    EXPECT_EQ(image.getPixelAt(left, top + 44).getARGB(), 0xFF1C2325u);
    EXPECT_EQ(image.getPixelAt(left, top + 88).getARGB(), 0xFF34544Au);
    EXPECT_EQ(image.getPixelAt(left, top + 132).getARGB(), 0xFF1C2325u);

    // The title and each row's number leave ink.
    auto inked = [&](juce::Rectangle<int> area, juce::uint32 background) {
        int count = 0;
        // Counts every pixel that is not exactly the background, so the soft edges of letters
        // count too.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt(x, y).getARGB() != background;
        return count;
    };
    // The limits are low on purpose of portability: they ask only that something is drawn there,
    // whatever font is in use.
    EXPECT_GT(inked({ 14, 10, 200, 24 }, 0xFF232A2Cu), 20);
    EXPECT_GT(inked({ 12 + 1 + 9, 64 + 1 + 5, 28, 34 }, 0xFF151A1Cu), 10);

    // At this size 10 - 24 would be negative; the list's width and height must stop at zero while
    // its position stays.
    panel->setSize(10, 10);
    EXPECT_EQ(panel->list.getBounds(), juce::Rectangle<int>(12, 64, 0, 0));
}

TEST(HostControlMapWindow, PatchMenuOpensTheMapInACallOutThatOwnsIt)
{
    MorvaProcessor processor;
    MorvaEditor editor(processor);
    editor.applyPatchMenuChoice(automationMapItem);
    juce::CallOutBox* box = nullptr;
    HostControlPanel* panel = nullptr;
    // The call-out is a direct child of the editor and the map a direct child of the call-out.
    // Both pointers are set together, so the null check on the panel covers the box as well.
    for (auto* child : editor.getChildren())
        if (auto* b = dynamic_cast<juce::CallOutBox*>(child))
            for (auto* inner : b->getChildren())
                if (auto* p = dynamic_cast<HostControlPanel*>(inner))
                    box = b, panel = p;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getWidth(), 640);
    EXPECT_EQ(&panel->processor, &processor);
    EXPECT_TRUE(panel->isTimerRunning());

    // This pointer turns null when the component is deleted, so it can be checked after the panel
    // is gone.
    juce::Component::SafePointer<juce::Component> alive(panel);
    box->exitModalState(0);
    // The call-out is deleted through the message queue, not inside exitModalState, so the loop
    // has to run briefly before the check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(alive.getComponent(), nullptr) << "closing the call-out deletes the map";
}
