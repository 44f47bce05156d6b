// Rack-control menus: what the slot and parameter menus offer, which items are enabled and ticked,
// and what choosing an item does to the bindings and the undo history.
#include "HostControlPatch.h"

#include "editor/HostControlMenus.h"
#include "plugin/MorvaProcessor.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace kelto::morva;

namespace
{
using namespace host_control_test;
using test_support::defaultPlacement;

// A menu item together with its nesting level: 0 for the top menu, 1 for the items of its
// submenus. The item is held by value, so a list of entries stays usable after the menu it came
// from is gone.
struct Entry
{
    int depth;
    juce::PopupMenu::Item item;
};

// Every item of a menu, submenus depth first, with its nesting depth.
void flatten(const juce::PopupMenu& menu, int depth, std::vector<Entry>& out)
{
    // An item is added before the items of its submenu, so the list follows the order in which a
    // reader would open the menu.
    juce::PopupMenu::MenuItemIterator it(menu);
    while (it.next())
    {
        out.push_back({ depth, it.getItem() });
        if (it.getItem().subMenu != nullptr)
            flatten(*it.getItem().subMenu, depth + 1, out);
    }
}

// Because the entries are copies, this may be called on a temporary menu, as some tests below do.
std::vector<Entry> entries(const juce::PopupMenu& menu)
{
    std::vector<Entry> out;
    flatten(menu, 0, out);
    return out;
}

// Finds a row that can be chosen; submenu titles and section headers are skipped even if their id
// matches. The pointer leads into the given list and is valid only as long as that list lives. It
// is null when no row fits, which tests use to show that an item is absent.
const juce::PopupMenu::Item* itemWithId(const std::vector<Entry>& list, int id)
{
    for (const auto& e : list)
        if (e.item.itemID == id && e.item.subMenu == nullptr && !e.item.isSectionHeader)
            return &e.item;
    return nullptr;
}

// Holds a processor with the VCO and VCF patch. Menus are built and choices applied by direct
// calls, without opening a menu on screen, except in the last test.
class HostControlMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        install(vcoVcfPatch(processor));
    }
    // Replaces the whole patch and empties both histories, so that a test counts only the steps
    // made by its own choices.
    void install(PatchSnapshot patch)
    {
        processor.applyPatchSnapshot(std::move(patch), GraphUpdateKind::fullReplacement, false);
        processor.undoHistory.clear();
        processor.redoHistory.clear();
    }
    // Builds the menu for one parameter of the VCO, parameter 1 unless told otherwise. The menu
    // describes the moment it is built, so tests call this again after changing the patch.
    ParameterHostControlMenu parameterMenu(std::uint8_t p = 1) { return buildParameterHostControlMenu(processor, vcoId, p); }

    MorvaProcessor processor;
};
} // namespace

TEST_F(HostControlMenu, ParameterMenuOffersNextUnusedAndFourGroupsOfSlots)
{
    const auto menu = parameterMenu();
    const auto list = entries(menu.menu);
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(list[0].item.isSectionHeader);
    EXPECT_EQ(list[0].item.text, "DAW automation");
    EXPECT_EQ(list[1].item.itemID, ParameterHostControlMenu::assignNextItem);
    EXPECT_EQ(list[1].item.text, "Assign next unused Rack Control");
    EXPECT_TRUE(list[1].item.isEnabled);
    // A parameter without a slot has nothing to unassign, so that item is left out altogether.
    EXPECT_EQ(itemWithId(list, ParameterHostControlMenu::unassignItem), nullptr);

    std::vector<juce::String> groups;
    int slotItems = 0;
    for (const auto& e : list)
    {
        EXPECT_FALSE(e.item.isSeparator);
        // An item with a submenu is a group title; what remains at depth 1 are the slot rows
        // themselves.
        if (e.item.subMenu != nullptr)
            groups.push_back(e.item.text);
        else if (e.depth == 1)
        {
            ++slotItems;
            EXPECT_TRUE(e.item.isEnabled);
            EXPECT_FALSE(e.item.isTicked);
        }
    }
    EXPECT_EQ(groups, (std::vector<juce::String> { "Rack Controls 1-16", "Rack Controls 17-32", "Rack Controls 33-48",
                                                   "Rack Controls 49-64" }));
    EXPECT_EQ(slotItems, 64);
    // Slot rows start at id 100: slot 0 is 100 and reads "01", slot 63 is 163 and reads "64".
    EXPECT_EQ(itemWithId(list, 100)->text, "01  Unassigned");
    EXPECT_EQ(itemWithId(list, 163)->text, "64  Unassigned");

    applyParameterHostControlChoice(processor, menu, ParameterHostControlMenu::assignNextItem);
    // With no slot used so far, the next unused one is slot 0.
    EXPECT_EQ(processor.hostControlFor(vcoId, 1), std::optional<std::size_t>(0));
    EXPECT_EQ(processor.undoHistory.size(), 1u);
}

TEST_F(HostControlMenu, BoundParameterShowsUnassignAndItsTickedSlot)
{
    processor.assignHostControl(11, vcoId, 1);
    const auto menu = parameterMenu();
    const auto list = entries(menu.menu);
    // For a bound parameter the unassign item takes the place of "assign next".
    EXPECT_EQ(itemWithId(list, ParameterHostControlMenu::assignNextItem), nullptr);
    const auto* unassign = itemWithId(list, ParameterHostControlMenu::unassignItem);
    ASSERT_NE(unassign, nullptr);
    EXPECT_EQ(unassign->text, "Unassign Rack Control 12");
    // Slot 11 has id 100 + 11 = 111 and is shown to the user as number 12.
    const auto* slot = itemWithId(list, 111);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->isTicked);
    const juce::String label(std::string(moduleSpec(ModuleType::vco).parameters[1].label));
    EXPECT_EQ(slot->text, "12  " + moduleName(defaultPlacement(vcoId, ModuleType::vco, 0)) + " / " + label);
    EXPECT_TRUE(moduleName(defaultPlacement(vcoId, ModuleType::vco, 0)).endsWith(" #1"));

    // Choosing the slot it already has changes nothing; unassigning is one step.
    const auto steps = processor.undoHistory.size();
    applyParameterHostControlChoice(processor, menu, 111);
    EXPECT_EQ(processor.undoHistory.size(), steps);
    applyParameterHostControlChoice(processor, menu, ParameterHostControlMenu::unassignItem);
    EXPECT_FALSE(processor.hostControlFor(vcoId, 1).has_value());
    EXPECT_EQ(processor.undoHistory.size(), steps + 1);
}

TEST_F(HostControlMenu, UsedSlotsAreNeverOfferedAsNextUnused)
{
    // A slot assigned and cleared again reads "Unassigned" but is skipped.
    processor.assignHostControl(0, vcfId, 0);
    processor.clearHostControl(0);
    auto menu = parameterMenu();
    // Slot 0 counts as used even though it is free again, so the search moves on to slot 1.
    EXPECT_EQ(menu.nextUnusedSlot, 1u);
    EXPECT_EQ(itemWithId(entries(menu.menu), 100)->text, "01  Unassigned");

    // Every slot used at least once: the item stays but is disabled; slot items still assign.
    PatchSnapshot patch = processor.patchSnapshot();
    // The reserved flag is what marks a slot as used. Setting it on every binding leaves no unused
    // slot, although none has a new target.
    for (auto& binding : patch.hostControls)
        binding.reserved = true;
    install(std::move(patch));
    menu = parameterMenu();
    // 64 is one past the last slot and means that none was found, so it must not be used as an
    // index.
    EXPECT_EQ(menu.nextUnusedSlot, 64u);
    const auto list = entries(menu.menu);
    const auto* next = itemWithId(list, ParameterHostControlMenu::assignNextItem);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->isEnabled);
    // The id of the disabled item is applied all the same: the result handler has to refuse it by
    // itself and not rely on the menu.
    applyParameterHostControlChoice(processor, menu, ParameterHostControlMenu::assignNextItem);
    EXPECT_TRUE(processor.undoHistory.empty());
    // Picking a slot directly still works when it was used before: 120 - 100 gives slot 20.
    applyParameterHostControlChoice(processor, menu, 100 + 20);
    EXPECT_EQ(processor.hostControlFor(vcoId, 1), std::optional<std::size_t>(20));
}

TEST_F(HostControlMenu, MacroDrivenParameterReportsTheMacroSlot)
{
    PatchSnapshot patch = processor.patchSnapshot();
    PerformanceTarget target;
    target.module = vcoId;
    target.type = ModuleType::vco;
    target.parameter = 1;
    // The parameter is bound through the first macro instead of through a slot's own binding.
    patch.workshop.macros[0].targets.push_back(target);
    install(std::move(patch));

    const auto menu = parameterMenu();
    const auto list = entries(menu.menu);
    ASSERT_NE(itemWithId(list, ParameterHostControlMenu::unassignItem), nullptr);
    // The first macro is reached through slot 56, which reads as Rack Control 57 and has id 156.
    EXPECT_EQ(itemWithId(list, ParameterHostControlMenu::unassignItem)->text, "Unassign Rack Control 57");
    EXPECT_TRUE(itemWithId(list, 156)->isTicked);
    // Neither picking the ticked slot nor unassigning may change a mapping that comes from a
    // macro, so both the bindings and the history are compared.
    const auto before = processor.patchSnapshot().hostControls;
    applyParameterHostControlChoice(processor, menu, 156);
    applyParameterHostControlChoice(processor, menu, ParameterHostControlMenu::unassignItem);
    EXPECT_EQ(processor.patchSnapshot().hostControls, before);
    EXPECT_TRUE(processor.undoHistory.empty());
}

TEST_F(HostControlMenu, OutOfTableResultsChangeNothing)
{
    const auto menu = parameterMenu();
    const auto slotMenu = buildHostControlTargetMenu(processor.patchSnapshot(), 3);
    // 99 and 164 lie directly outside the slot ids 100 to 163; the other values lie further away
    // or belong to no item.
    for (int result : { 0, -1, 3, 99, 164, 1000 })
    {
        applyParameterHostControlChoice(processor, menu, result);
        // The length of the target table depends on how many parameters the modules have, so a
        // result from 100 upwards could be a real row there. Adding 1000 moves it past the table:
        // 164 becomes 1164.
        applyHostControlTargetChoice(processor, slotMenu, result + (result >= 100 ? 1000 : 0));
    }
    EXPECT_TRUE(processor.undoHistory.empty());
    EXPECT_FALSE(processor.hostControlFor(vcoId, 1).has_value());
}

TEST_F(HostControlMenu, SlotMenuListsEveryParameterOfEveryModule)
{
    processor.assignHostControl(4, vcfId, 2);
    // The preparing assignment is dropped from the history, so the two steps counted at the end
    // are the choice and the clear.
    processor.undoHistory.clear();
    const auto menu = buildHostControlTargetMenu(processor.patchSnapshot(), 4);
    const auto list = entries(menu.menu);
    EXPECT_EQ(list[0].item.text, "Rack Control 05");
    EXPECT_TRUE(list[0].item.isSectionHeader);
    EXPECT_EQ(list[1].item.text, "Clear this mapping");
    EXPECT_TRUE(list[1].item.isEnabled);
    EXPECT_TRUE(list[2].item.isSeparator);
    EXPECT_EQ(list[3].item.text, moduleName(defaultPlacement(vcoId, ModuleType::vco, 0)));

    const auto vcoCount = moduleSpec(ModuleType::vco).parameters.size();
    const auto vcfCount = moduleSpec(ModuleType::vcf).parameters.size();
    // Targets follow the order of the modules in the patch: all VCO parameters first, then those
    // of the VCF.
    ASSERT_EQ(menu.targets.size(), vcoCount + vcfCount);
    int ticked = 0;
    for (std::size_t i = 0; i < menu.targets.size(); ++i)
    {
        // The row for targets[i] has id 100 + i, and every target needs such a row.
        const auto* item = itemWithId(list, 100 + static_cast<int>(i));
        ASSERT_NE(item, nullptr) << i;
        ticked += item->isTicked ? 1 : 0;
    }
    EXPECT_EQ(ticked, 1);
    // VCF parameter 2 comes behind all VCO parameters, at index vcoCount + 2.
    EXPECT_TRUE(itemWithId(list, 100 + static_cast<int>(vcoCount) + 2)->isTicked);

    // Index 3 is VCO parameter 3. A slot holds one target, so choosing a new one also releases the
    // VCF parameter it had before.
    applyHostControlTargetChoice(processor, menu, 100 + 3);
    EXPECT_EQ(processor.hostControlFor(vcoId, 3), std::optional<std::size_t>(4));
    EXPECT_FALSE(processor.hostControlFor(vcfId, 2).has_value());
    // The menu was built before the previous choice, yet clearing still works, because it acts on
    // the slot and not on the target that was ticked then.
    applyHostControlTargetChoice(processor, menu, HostControlTargetMenu::clearItem);
    EXPECT_FALSE(processor.hostControlFor(vcoId, 3).has_value());
    EXPECT_EQ(processor.undoHistory.size(), 2u);
}

TEST_F(HostControlMenu, SlotMenuClearFollowsTheBindingEvenForAVanishedModule)
{
    // An empty slot: clearing is disabled.
    auto list = entries(buildHostControlTargetMenu(processor.patchSnapshot(), 7).menu);
    EXPECT_FALSE(list[1].item.isEnabled);

    // A binding whose module left the patch still enables clearing; its name is "Unassigned".
    PatchSnapshot patch = processor.patchSnapshot();
    // No module in this patch has id 77. The change stays in a local snapshot, which is all the
    // menu builder needs.
    patch.hostControls[7].module = 77;
    patch.hostControls[7].reserved = true;
    list = entries(buildHostControlTargetMenu(patch, 7).menu);
    EXPECT_TRUE(list[1].item.isEnabled);
    EXPECT_EQ(targetName(patch, patch.hostControls[7]), "Unassigned");

    // Modules without parameters add no submenus.
    PatchSnapshot bare = patch;
    bare.modules.clear();
    // The new ids come from the list's size plus one, so they run 1, 2, 3 and stay unique and
    // above zero.
    for (const auto& spec : moduleCatalog())
        if (spec.parameters.empty())
            bare.modules.push_back(defaultPlacement(static_cast<std::uint32_t>(bare.modules.size() + 1), spec.type, 0));
    // If the catalogue had no module without parameters, the count below would hold for an empty
    // patch and prove nothing.
    ASSERT_FALSE(bare.modules.empty());
    list = entries(buildHostControlTargetMenu(bare, 7).menu);
    EXPECT_EQ(list.size(), 6u) << "header, clear, separator and the three MIDI entries";
}

TEST_F(HostControlMenu, ShownMenuAppliesOnlyWhileItsComponentExists)
{
    // Collects the result callbacks in the order the menus are requested, so each can be answered
    // later and in any order.
    std::vector<std::function<void(int)>> pending;
    const auto saved = hostControlMenuPresenter();
    hostControlMenuPresenter() = [&pending](const juce::PopupMenu&, juce::Component&, std::function<void(int)> onResult) {
        pending.push_back(std::move(onResult));
    };
    auto kept = std::make_unique<juce::Component>();
    auto gone = std::make_unique<juce::Component>();
    showParameterHostControlMenu(processor, vcoId, 1, *kept);
    showParameterHostControlMenu(processor, vcoId, 2, *gone);
    showHostControlTargetMenu(processor, 9, *gone);
    // The replacement refers to the local vector, so the global presenter is restored as soon as
    // the three menus have been requested.
    hostControlMenuPresenter() = saved;
    ASSERT_EQ(pending.size(), 3u);

    // The component is deleted while two of its menus are still unanswered. Their results arrive
    // afterwards and must change nothing, although both ids would be valid choices.
    gone.reset();
    pending[1](ParameterHostControlMenu::assignNextItem);
    pending[2](HostControlTargetMenu::firstTargetItem);
    pending[0](0); // dismissed
    EXPECT_TRUE(processor.undoHistory.empty());
    // The first menu's component still exists, so its answer is applied. This shows that the
    // earlier results were dropped because of the deleted component and not for some other reason.
    pending[0](ParameterHostControlMenu::firstSlotItem + 30);
    EXPECT_EQ(processor.hostControlFor(vcoId, 1), std::optional<std::size_t>(30));
    EXPECT_FALSE(processor.hostControlFor(vcoId, 2).has_value());
}
