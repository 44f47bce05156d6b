// The module context menu: items, enabled states and ticks read from the built menu; every choice
// applied by id on a real processor, with its undo steps and patch contents.
#include "CanvasFixture.h"

#include "canvas/ModuleContextMenu.h"
#include "editor/HostControlMenus.h"

#include <algorithm>

using namespace canvas_test;

namespace
{
// Holds copies of what a menu entry shows, so the tests can look at the entries after the menu
// itself has been destroyed.
struct Item
{
    int id;
    juce::String text;
    bool enabled;
    bool ticked;
};

// Every item, submenu items included, in menu order; separators as id -1.
std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    // The second argument makes the iterator descend into submenus. next() has to succeed before
    // getItem() may be used, so it serves as the loop condition.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        // Separators are tested first because their id says nothing useful. An entry that merely
        // opens a submenu is dropped, while the entries inside it are listed in its place.
        const auto& item = it.getItem();
        if (item.isSeparator)
            items.push_back({ -1, {}, false, false });
        else if (item.subMenu == nullptr)
            items.push_back({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }
    return items;
}

// Gives a pointer into the list passed in, or nullptr if the id is absent. A temporary list is
// fine as long as the result is used within the same expression.
const Item* find(const std::vector<Item>& items, int id)
{
    const auto it = std::find_if(items.begin(), items.end(), [id](const Item& i) { return i.id == id; });
    return it == items.end() ? nullptr : &*it;
}

class ModuleMenu : public CanvasTest
{
protected:
    // Installs a rack of exactly these modules and cables, 120 HP wide with two rows, so the
    // positions in a test have to fit that space.
    void installRack(std::vector<ModulePlacement> modules, std::vector<CablePlacement> cables = {})
    {
        PatchSnapshot patch;
        patch.columns = 120;
        patch.rows = 2;
        // The next free id must lie above those in use, or a pasted module could share an id with
        // an existing one. Modules 1, 2 and 3 give 4, and an empty list gives 1. The same is done
        // for cables below.
        std::uint32_t next = 1;
        for (const auto& m : modules)
            next = std::max(next, m.id + 1);
        patch.nextModuleId = next;
        std::uint32_t nextCable = 1;
        for (const auto& c : cables)
            nextCable = std::max(nextCable, c.id + 1);
        patch.nextCableId = nextCable;
        // The lists are moved away here, so the ids have to be worked out before this point.
        patch.modules = std::move(modules);
        patch.cables = std::move(cables);
        install(std::move(patch));
    }

    // Builds the menu as it would open now: the patch and whether the clipboard holds something
    // are read on each call. An unknown module gives an empty list.
    std::vector<Item> menuItems(std::uint32_t id)
    {
        const auto menu = buildModuleContextMenu(processor.patchSnapshot(), id, canvas->clipboard.has_value());
        return menu ? itemsOf(*menu) : std::vector<Item> {};
    }

    // The result for a missing module is -1, a value that none of the expected results here has,
    // so it cannot pass for a real one.
    float parameter(std::uint32_t id, std::size_t index)
    {
        const auto patch = processor.patchSnapshot();
        const auto* m = patch.findModule(id);
        return m == nullptr ? -1.0f : m->parameters[index];
    }

    // Takes the ends in signal order, source and output, then target and input. The last field
    // runs from 0 to 5 and repeats, so cable 7 gets 1.
    static CablePlacement cable(std::uint32_t id, std::uint32_t from, std::uint8_t out, std::uint32_t to, std::uint8_t in)
    {
        return { id, from, out, to, in, static_cast<std::uint8_t>(id % 6) };
    }
};
} // namespace

TEST_F(ModuleMenu, MainItemsInOrderWithPasteAndDisconnectEnabledOnlyWhenUseful)
{
    installRack({ module(1, ModuleType::vco, 0, 0), module(2, ModuleType::vcf, 12, 0), module(3, ModuleType::vca, 30, 0) },
                { cable(1, 1, 0, 2, 0) });
    const auto items = menuItems(1);
    // Ids and texts are written out instead of taken from the named constants, so a renumbered or
    // reordered entry fails here.
    const std::vector<std::pair<int, const char*>> expected = {
        { 1, "Copy module" },      { 2, "Copy module with cables" }, { 3, "Cut module" },
        { 4, "Cut module with cables" }, { -1, "" },                { 5, "Paste module" },
        { 6, "Duplicate module" }, { 7, "Duplicate module with cables" }, { -1, "" },
        { 8, "Disconnect all cables" }, { 9, "Delete module" }, { -1, "" },
        { 10, "Help" },
    };
    // Fatal on purpose, as the loop below indexes both lists by the same counter.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ(items[i].id, expected[i].first);
        EXPECT_EQ(items[i].text, juce::String(expected[i].second));
        EXPECT_FALSE(items[i].ticked);
        if (items[i].id > 0 && items[i].id != 5)
        {
            EXPECT_TRUE(items[i].enabled) << items[i].text;
        }
    }
    EXPECT_FALSE(find(items, 5)->enabled) << "nothing to paste yet";
    // Module 3 is the one without cables in this rack. The call after this asks for an id that is
    // not there and must get no menu at all.
    EXPECT_FALSE(find(menuItems(3), 8)->enabled) << "a module without cables";
    EXPECT_FALSE(buildModuleContextMenu(processor.patchSnapshot(), 99, false).has_value());

    // Module 1 is gone afterwards, so the paste entry is looked up in the menu of module 2.
    canvas->applyModuleMenuChoice(1, cutModuleItem);
    EXPECT_TRUE(find(menuItems(2), 5)->enabled) << "the cut module can be pasted";
}

TEST_F(ModuleMenu, GrainCitadelSettingsTicksAndHostAutomationLabels)
{
    struct Case
    {
        float mode, time, randomEnable;
        int tickedMode, tickedTime;
        bool randomTicked;
    };
    const Case cases[] = {
        { 1.5f, 0.0f, 0.7f, 2, 0, true },  // 1.5 rounds to 2 (ties to even)
        { 2.5f, 3.0f, 0.3f, 2, 3, false }, // 2.5 rounds to 2
        { 0.5f, 1.4f, 0.5f, 0, 1, true },  // 0.5 rounds to 0
    };
    // The parameters hold floats that need not be whole, so the menu has to choose a tick from
    // values between two settings. For the random switch, 0.5 itself already counts as on.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        auto grain = module(1, ModuleType::grainCitadel, 0, 0);
        grain.parameters[21] = c.mode;
        grain.parameters[20] = c.time;
        grain.parameters[30] = c.randomEnable;
        installRack({ grain });
        const auto items = menuItems(1);
        // Mode entries start at 1000 and time entries at 1010, four of each. Checking all four
        // shows that one is ticked and the other three are not.
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(find(items, 1000 + i)->ticked, i == c.tickedMode) << i;
            EXPECT_EQ(find(items, 1010 + i)->ticked, i == c.tickedTime) << i;
        }
        EXPECT_EQ(find(items, 1020)->ticked, c.randomTicked);
    }

    // Reads the rack left by the last case. Texts do not depend on the parameter values, so one
    // menu is enough for them.
    const auto items = menuItems(1);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().id, 1000) << "the GRAIN CITADEL items come first";
    EXPECT_EQ(find(items, 1001)->text, "Time stretch");
    EXPECT_EQ(find(items, 1013)->text, "8 s");
    EXPECT_EQ(find(items, 1035)->text, "100 Hz");
    EXPECT_EQ(find(items, 1040)->text, "Save audio to selected bank");
    EXPECT_EQ(find(items, 1041)->text, "Reload selected bank");
    // Listed in parameter order: entry 1120 + i belongs to parameter 20 + i, so MODE is 1121 for
    // parameter 21 and RANDOM is 1130 for parameter 30.
    const char* labels[] = { "TIME", "MODE", "HOLD", "TRIG", "IN MUTE", "OUT MUTE",
                             "BANK", "SAVE", "RELOAD", "RND RATE", "RANDOM", "SAVE ARM" };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(find(items, 1120 + i)->text, juce::String(labels[i]));
    // Id 1131 is the last of the twelve automation entries. A separator must come next, and after
    // it the menu common to other modules, starting with id 1.
    const auto separator = std::find_if(items.begin(), items.end(), [](const Item& i) { return i.id == 1131; }) + 1;
    ASSERT_NE(separator, items.end());
    EXPECT_EQ(separator->id, -1);
    EXPECT_EQ((separator + 1)->id, 1);
}

TEST_F(ModuleMenu, GrainCitadelChoicesSetTheirParameterWithOneUndoStepEach)
{
    struct Case
    {
        int item;
        std::size_t parameter;
        float before, after;
    };
    // The random entry toggles: 0.7 reads as on and goes to 0, 0.3 reads as off and goes to 1. A
    // rate entry stores the rate itself, so 1033 gives 25 and not an index. Save and reload leave
    // their parameter at 0, yet still count as one step.
    const Case cases[] = {
        { 1002, 21, 0.0f, 2.0f }, { 1013, 20, 0.0f, 3.0f }, { 1020, 30, 0.7f, 0.0f }, { 1020, 30, 0.3f, 1.0f },
        { 1033, 29, 1.0f, 25.0f }, { 1040, 27, 0.0f, 0.0f }, { 1041, 28, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.item);
        auto grain = module(1, ModuleType::grainCitadel, 0, 0);
        grain.parameters[c.parameter] = c.before;
        // Each case starts from a newly installed rack, and the step count of 1 below relies on
        // the history being empty at that point.
        installRack({ grain });
        canvas->applyModuleMenuChoice(1, c.item);
        EXPECT_FLOAT_EQ(parameter(1, c.parameter), c.after);
        EXPECT_EQ(processor.undoHistory.size(), 1u);
    }

    // Ids without a setting, and a module that is no longer GRAIN CITADEL, do nothing.
    installRack({ module(1, ModuleType::grainCitadel, 0, 0), module(2, ModuleType::vco, 30, 0) });
    // These ids lie just past a group of settings: modes end at 1003 and rates at 1035, while 1050
    // lies beyond save and reload.
    for (int id : { 1004, 1036, 1050 })
        canvas->applyModuleMenuChoice(1, id);
    canvas->applyModuleMenuChoice(2, 1002);
    // JUCE reports 0 when a menu is closed without a choice, so this has to pass without effect.
    canvas->applyModuleMenuChoice(1, 0);
    canvas->applyModuleMenuChoice(1, 999);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(ModuleMenu, CopyWithCablesKeepsEveryCableOfTheModuleOnceInPatchOrder)
{
    // Module 2 has an input from 1, a self-patch and an output to 3; cable 4 does not touch it.
    installRack({ module(1, ModuleType::vco, 0, 0), module(2, ModuleType::vcf, 12, 0), module(3, ModuleType::vca, 30, 0) },
                { cable(1, 1, 0, 2, 0), cable(2, 2, 0, 2, 1), cable(3, 2, 0, 3, 0), cable(4, 1, 0, 3, 1) });
    // The self-patch has module 2 at both ends. Matching sources and targets separately would list
    // cable 2 twice; the expected ids 1, 2, 3 rule that out, and cable 4 stays behind.
    ASSERT_TRUE(canvas->copyModuleToClipboard(2, true));
    ASSERT_TRUE(canvas->clipboard.has_value());
    EXPECT_TRUE(canvas->clipboard->withCables);
    std::vector<std::uint32_t> ids;
    for (const auto& c : canvas->clipboard->cables)
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t> { 1, 2, 3 }));
    EXPECT_TRUE(processor.undoHistory.empty()) << "copying changes nothing";

    // A copy without cables must also drop those left by the copy before it.
    ASSERT_TRUE(canvas->copyModuleToClipboard(1, false));
    EXPECT_EQ(canvas->clipboard->module.id, 1u);
    EXPECT_TRUE(canvas->clipboard->cables.empty());
    EXPECT_FALSE(canvas->copyModuleToClipboard(77, true));
    EXPECT_EQ(canvas->clipboard->module.id, 1u) << "a failed copy keeps the clipboard";
}

TEST_F(ModuleMenu, CutThenPasteAfterAnotherModuleRecreatesItToItsRight)
{
    installRack({ module(1, ModuleType::vco, 0, 0), module(2, ModuleType::vcf, 12, 1), module(3, ModuleType::vca, 40, 0) },
                { cable(1, 1, 0, 2, 0), cable(2, 2, 0, 3, 0) });
    // Cutting removes the module and both of its cables as one step, so a single undo is enough to
    // bring them back together.
    canvas->applyModuleMenuChoice(2, cutModuleWithCablesItem);
    EXPECT_EQ(processor.patchSnapshot().findModule(2), nullptr);
    EXPECT_TRUE(processor.patchSnapshot().cables.empty());
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    EXPECT_EQ(canvas->panels.size(), 2u);

    canvas->applyModuleMenuChoice(1, pasteModuleItem);
    const auto patch = processor.patchSnapshot();
    ASSERT_EQ(patch.modules.size(), 3u);
    // New modules are appended, so the last entry is the pasted one.
    const auto& pasted = patch.modules.back();
    EXPECT_EQ(pasted.type, ModuleType::vcf);
    // Placed next to the module whose menu was used: its x of 0 plus its width plus a gap of 1 HP.
    // The row comes from there as well, so the filter moves from row 1 to row 0.
    EXPECT_EQ(pasted.xHp, moduleSpec(ModuleType::vco).widthHp + 1);
    EXPECT_EQ(pasted.row, 0);
    EXPECT_EQ(patch.cables.size(), 2u) << "both far ends are still in the rack";
    EXPECT_EQ(processor.undoHistory.size(), 2u);
    EXPECT_EQ(canvas->panels.size(), 3u);

    canvas->applyModuleMenuChoice(3, pasteModuleItem);
    EXPECT_EQ(processor.patchSnapshot().modules.size(), 4u) << "the clipboard pastes again";

    // A module removed while the menu was open: cut does nothing at all.
    processor.removeModule(1);
    // Counted after the direct removal, so whatever that recorded itself does not matter to the
    // comparison.
    const auto steps = processor.undoHistory.size();
    canvas->applyModuleMenuChoice(1, cutModuleItem);
    EXPECT_EQ(processor.undoHistory.size(), steps);
    // Had the cut copied before checking that module 1 exists, the clipboard could have lost the
    // filter.
    EXPECT_EQ(canvas->clipboard->module.type, ModuleType::vcf);
}

TEST_F(ModuleMenu, DuplicateLandsOneHpRightOfTheModuleInItsRow)
{
    const auto tenHp = ModuleType::vca;
    // The expected position rests on this width: 4 + 10 + 1 = 15.
    ASSERT_EQ(moduleSpec(tenHp).widthHp, 10);
    installRack({ module(1, tenHp, 4, 1), module(2, ModuleType::vco, 40, 0) }, { cable(1, 2, 0, 1, 0) });
    canvas->applyModuleMenuChoice(1, duplicateModuleItem);
    auto patch = processor.patchSnapshot();
    ASSERT_EQ(patch.modules.size(), 3u);
    EXPECT_EQ(patch.modules.back().xHp, 15);
    EXPECT_EQ(patch.modules.back().row, 1);
    EXPECT_EQ(patch.cables.size(), 1u);
    EXPECT_FALSE(canvas->clipboard.has_value()) << "duplicating leaves the clipboard alone";

    // The first duplicate already stands at 15, so the second one's position is not checked here,
    // just its cable. The copied cable keeps module 2 as its source and has the new module as its
    // target.
    canvas->applyModuleMenuChoice(1, duplicateModuleWithCablesItem);
    patch = processor.patchSnapshot();
    ASSERT_EQ(patch.modules.size(), 4u);
    ASSERT_EQ(patch.cables.size(), 2u);
    EXPECT_EQ(patch.cables.back().source, 2u);
    EXPECT_EQ(patch.cables.back().target, patch.modules.back().id);
    EXPECT_EQ(processor.undoHistory.size(), 2u);
    EXPECT_EQ(canvas->panels.size(), 4u);
}

TEST_F(ModuleMenu, PasteRefusedAtTheInstanceLimitRecordsNothing)
{
    // The rack below already holds this many, so one more has to be refused, whether it comes from
    // duplicating or from pasting.
    ASSERT_EQ(moduleInstanceLimit(ModuleType::grainCitadel), 2);
    installRack({ module(1, ModuleType::grainCitadel, 0, 0), module(2, ModuleType::grainCitadel, 40, 0) });
    // Comparing the revision as well catches an edit that was made and taken back without leaving
    // an undo step.
    const auto revision = processor.model.revision.load();
    canvas->applyModuleMenuChoice(1, duplicateModuleItem);
    ASSERT_TRUE(canvas->copyModuleToClipboard(1, false));
    canvas->applyModuleMenuChoice(2, pasteModuleItem);
    EXPECT_EQ(processor.patchSnapshot().modules.size(), 2u);
    EXPECT_TRUE(processor.undoHistory.empty());
    EXPECT_EQ(processor.model.revision.load(), revision);
}

TEST_F(ModuleMenu, DisconnectAllRemovesEveryCableOfTheModuleInOneStep)
{
    installRack({ module(1, ModuleType::vco, 0, 0), module(2, ModuleType::vcf, 12, 0), module(3, ModuleType::vca, 30, 0) },
                { cable(1, 1, 0, 2, 0), cable(2, 2, 0, 3, 0), cable(3, 1, 0, 2, 1), cable(4, 1, 0, 3, 1) });
    // Cables 1 and 3 enter module 2 and cable 2 leaves it; cable 4 goes past it from 1 to 3 and
    // must survive with its id.
    canvas->applyModuleMenuChoice(2, disconnectAllCablesItem);
    const auto patch = processor.patchSnapshot();
    ASSERT_EQ(patch.cables.size(), 1u);
    EXPECT_EQ(patch.cables[0].id, 4u);
    EXPECT_EQ(processor.undoHistory.size(), 1u);
    // The canvas holds its own copy of the patch, which has to follow the processor's after the
    // choice.
    EXPECT_EQ(canvas->patch.cables.size(), 1u) << "the canvas refreshed";

    canvas->applyModuleMenuChoice(2, disconnectAllCablesItem);
    EXPECT_EQ(processor.undoHistory.size(), 1u) << "nothing to disconnect records nothing";
}

TEST_F(ModuleMenu, DeleteRemovesTheModuleAndRecordsItsStepEvenWhenItIsGone)
{
    installRack({ module(1, ModuleType::vco, 0, 0), module(2, ModuleType::vcf, 12, 0) }, { cable(1, 1, 0, 2, 0) });
    canvas->applyModuleMenuChoice(1, deleteModuleItem);
    const auto patch = processor.patchSnapshot();
    EXPECT_EQ(patch.findModule(1), nullptr);
    EXPECT_TRUE(patch.cables.empty());
    EXPECT_EQ(canvas->panels.size(), 1u);
    EXPECT_EQ(processor.undoHistory.size(), 1u);

    // Deleting a module that is already gone leaves the rack as it is but still adds a step,
    // unlike cut and disconnect, which add none when there is nothing to do.
    canvas->applyModuleMenuChoice(1, deleteModuleItem);
    EXPECT_EQ(processor.undoHistory.size(), 2u);
    EXPECT_EQ(processor.patchSnapshot().modules.size(), 1u);
}

TEST_F(ModuleMenu, HostAutomationItemsOpenTheRackControlMenuOfTheirParameter)
{
    installRack({ module(1, ModuleType::grainCitadel, 0, 0) });
    // A reference to a shared function object: assigning to it changes what the canvas calls. The
    // copy in saved is what puts the old one back.
    auto& presenter = hostControlMenuPresenter();
    const auto saved = presenter;
    juce::Component* target = nullptr;
    // Stands in for showing the menu: it notes where the menu would open and at once answers with
    // the entry that assigns the next control.
    presenter = [&](const juce::PopupMenu&, juce::Component& at, std::function<void(int)> onResult) {
        target = &at;
        onResult(ParameterHostControlMenu::assignNextItem);
    };
    canvas->applyModuleMenuChoice(1, 1125); // OUT MUTE, parameter 25
    // Restored straight after the call, because the replacement refers to local variables of this
    // test and must not outlive them.
    presenter = saved;
    EXPECT_EQ(target, canvas.get());
    // No control has been assigned in this rack yet, so the next one is number 0.
    EXPECT_EQ(processor.hostControlFor(1, 25), std::optional<std::size_t>(0));
}

TEST_F(ModuleMenu, HelpAsksForTheTypeOfTheModuleItIsChosenOnAndChangesNothing)
{
    installRack({ module(1, ModuleType::vco, 0, 0), module(2, ModuleType::grainCitadel, 12, 0) });
    EXPECT_EQ(find(menuItems(2), moduleHelpItem)->text, "Help") << "GRAIN CITADEL's menu has it too";
    EXPECT_EQ(menuItems(2).back().id, moduleHelpItem);

    // Without a handler set, the choice has to pass quietly.
    canvas->applyModuleMenuChoice(2, moduleHelpItem); // nobody listens yet
    std::vector<ModuleType> asked;
    canvas->onShowHelp = [&asked](ModuleType type) { asked.push_back(type); };
    const auto revision = processor.model.revision.load();
    canvas->applyModuleMenuChoice(2, moduleHelpItem);
    canvas->applyModuleMenuChoice(1, moduleHelpItem);
    canvas->applyModuleMenuChoice(7, moduleHelpItem); // no such module
    // The order follows the choices, module 2 before module 1, and the request for the missing
    // module 7 adds no entry.
    EXPECT_EQ(asked, (std::vector<ModuleType> { ModuleType::grainCitadel, ModuleType::vco }));
    EXPECT_EQ(processor.model.revision.load(), revision) << "the patch is untouched";
    EXPECT_TRUE(processor.undoHistory.empty());
}
