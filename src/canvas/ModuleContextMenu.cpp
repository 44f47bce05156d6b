/*
 * Builds a module's context menu from a patch snapshot and carries out the item chosen.
 * showModuleContextMenu opens the menu and returns at once; the choice comes back later through
 * applyModuleMenuChoice, which works from the module's id because the patch may have changed
 * meanwhile. Grain settings go through grainCitadelMenuSetting, which turns an item id into a
 * parameter and a value without changing anything itself. Item ids tie the two halves together, so
 * the ranges used for building and for decoding must match.
 */
#include "canvas/ModuleContextMenu.h"

#include "canvas/RackCanvas.h"
#include "editor/HostControlMenus.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelto::morva
{

namespace
{
// Positions in ModulePlacement::parameters, from which the grain items read their ticks and to
// which they write their choices.
constexpr std::uint8_t grainTimeParameter = 20;
constexpr std::uint8_t grainModeParameter = 21;
constexpr std::uint8_t grainSaveParameter = 27;
constexpr std::uint8_t grainReloadParameter = 28;
constexpr std::uint8_t grainRandomRateParameter = 29;
constexpr std::uint8_t grainRandomEnableParameter = 30;
// In Hz. The parameter is set to the rate itself, not to its position in this list.
constexpr std::array<int, 6> grainRandomRates { 1, 5, 10, 25, 50, 100 };

// Nearest integer, ties to even.
long nearestEven(float value) noexcept { return std::lrint(value); }

bool touchesModule(const CablePlacement& cable, std::uint32_t moduleId) noexcept
{
    return cable.source == moduleId || cable.target == moduleId;
}

void addGrainCitadelItems(juce::PopupMenu& menu, const ModulePlacement& module)
{
    const auto& p = module.parameters;

    juce::PopupMenu modes;
    const char* modeNames[] = { "Granular", "Time stretch", "Looping delay", "Spectral" };
    // The mode is stored as a float, so it is rounded before it is compared: 1.0 ticks the second
    // entry.
    for (int i = 0; i < 4; ++i)
        modes.addItem(grainModeItemBase + i, modeNames[i], true, nearestEven(p[grainModeParameter]) == i);
    menu.addSubMenu("Playback mode", modes);

    juce::PopupMenu times;
    const int seconds[] = { 1, 2, 4, 8 };
    // Here the parameter holds the position, not the seconds: a value of 2 ticks 4 s.
    for (int i = 0; i < 4; ++i)
        times.addItem(grainTimeItemBase + i, juce::String(seconds[i]) + " s", true, nearestEven(p[grainTimeParameter]) == i);
    menu.addSubMenu("Recording time / quality", times);

    juce::PopupMenu random;
    random.addItem(grainRandomEnableItem, "Enable random normalisation", true, p[grainRandomEnableParameter] >= 0.5f);
    for (std::size_t i = 0; i < grainRandomRates.size(); ++i)
        random.addItem(grainRandomRateItemBase + static_cast<int>(i), juce::String(grainRandomRates[i]) + " Hz");
    menu.addSubMenu("Random modulation", random);

    menu.addItem(grainSaveItem, "Save audio to selected bank");
    menu.addItem(grainReloadItem, "Reload selected bank");

    juce::PopupMenu automation;
    const auto& spec = moduleSpec(module.type);
    for (int i = 0; i < 12; ++i)
    {
        // Covers parameters 20 to 31. A spec with fewer entries gives an empty label instead of a
        // read past its end.
        const auto index = static_cast<std::size_t>(20 + i);
        const auto label = index < spec.parameters.size() ? spec.parameters[index].label : std::string_view {};
        automation.addItem(grainHostAutomationItemBase + i, juce::String(std::string(label)));
    }
    menu.addSubMenu("Host automation", automation);
    menu.addSeparator();
}
} // namespace

std::optional<juce::PopupMenu> buildModuleContextMenu(const PatchSnapshot& patch, std::uint32_t moduleId, bool canPaste)
{
    const auto* module = patch.findModule(moduleId);
    if (module == nullptr)
        return std::nullopt;
    // Used to grey out the disconnect item when there is nothing to unplug.
    const bool cabled = std::any_of(patch.cables.begin(), patch.cables.end(),
                                    [moduleId](const CablePlacement& c) { return touchesModule(c, moduleId); });

    juce::PopupMenu menu;
    if (module->type == ModuleType::grainCitadel)
        addGrainCitadelItems(menu, *module);
    menu.addItem(copyModuleItem, "Copy module");
    menu.addItem(copyModuleWithCablesItem, "Copy module with cables");
    menu.addItem(cutModuleItem, "Cut module");
    menu.addItem(cutModuleWithCablesItem, "Cut module with cables");
    menu.addSeparator();
    menu.addItem(pasteModuleItem, "Paste module", canPaste);
    menu.addItem(duplicateModuleItem, "Duplicate module");
    menu.addItem(duplicateModuleWithCablesItem, "Duplicate module with cables");
    menu.addSeparator();
    menu.addItem(disconnectAllCablesItem, "Disconnect all cables", cabled);
    menu.addItem(deleteModuleItem, "Delete module");
    menu.addSeparator();
    menu.addItem(moduleHelpItem, "Help");
    return menu;
}

std::optional<GrainMenuSetting> grainCitadelMenuSetting(int itemId, const ModulePlacement& module)
{
    if (itemId >= grainModeItemBase && itemId < grainModeItemBase + 4)
        return GrainMenuSetting { grainModeParameter, static_cast<float>(itemId - grainModeItemBase) };
    if (itemId >= grainTimeItemBase && itemId < grainTimeItemBase + 4)
        return GrainMenuSetting { grainTimeParameter, static_cast<float>(itemId - grainTimeItemBase) };
    // Toggles from the value in the module passed in, with the same 0.5 limit as the tick: 0.7
    // becomes 0, and 0.2 becomes 1.
    if (itemId == grainRandomEnableItem)
        return GrainMenuSetting { grainRandomEnableParameter, module.parameters[grainRandomEnableParameter] >= 0.5f ? 0.0f : 1.0f };
    if (itemId >= grainRandomRateItemBase && itemId < grainRandomRateItemBase + static_cast<int>(grainRandomRates.size()))
        return GrainMenuSetting { grainRandomRateParameter,
                                  static_cast<float>(grainRandomRates[static_cast<std::size_t>(itemId - grainRandomRateItemBase)]) };
    // Save and reload are triggers: applyModuleMenuChoice writes this 1 and then sets the
    // parameter back to 0.
    if (itemId == grainSaveItem)
        return GrainMenuSetting { grainSaveParameter, 1.0f };
    if (itemId == grainReloadItem)
        return GrainMenuSetting { grainReloadParameter, 1.0f };
    return std::nullopt;
}

void RackCanvas::showModuleContextMenu(std::uint32_t moduleId, juce::Point<int> screenPosition)
{
    auto menu = buildModuleContextMenu(processor.patchSnapshot(), moduleId, clipboard.has_value());
    // A popup needs a screen; without one the menu counts as dismissed.
    if (!menu || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    // The canvas can be closed while the menu is open, so the callback checks that it still
    // exists. Only the module's id is captured, as a pointer into the snapshot would not outlive
    // this method.
    juce::Component::SafePointer<RackCanvas> safe(this);
    menu->showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea({ screenPosition.x, screenPosition.y, 1, 1 }),
                        [safe, moduleId](int result) {
                            if (auto* canvas = safe.getComponent())
                                canvas->applyModuleMenuChoice(moduleId, result);
                        });
}

void RackCanvas::applyModuleMenuChoice(std::uint32_t moduleId, int result)
{
    switch (result)
    {
        case copyModuleItem:
        case copyModuleWithCablesItem:
            // Both items share one branch; the comparison yields the withCables flag.
            copyModuleToClipboard(moduleId, result == copyModuleWithCablesItem);
            return;
        case cutModuleItem:
        case cutModuleWithCablesItem:
            // The module is removed only once its copy is on the clipboard, so a failed copy loses
            // nothing.
            if (copyModuleToClipboard(moduleId, result == cutModuleWithCablesItem))
            {
                processor.beginProjectEdit();
                if (processor.removeModule(moduleId))
                    refreshFromModel();
            }
            return;
        case pasteModuleItem: pasteModuleClipboardAfter(moduleId); return;
        case duplicateModuleItem:
        case duplicateModuleWithCablesItem:
            duplicateModule(moduleId, result == duplicateModuleWithCablesItem);
            return;
        case disconnectAllCablesItem: disconnectModuleCables(moduleId); return;
        case deleteModuleItem:
            processor.beginProjectEdit();
            if (processor.removeModule(moduleId))
                refreshFromModel();
            return;
        case moduleHelpItem:
            if (const auto* module = patch.findModule(moduleId); module != nullptr && onShowHelp)
                onShowHelp(module->type);
            return;
        default: break;
    }

    if (result >= grainHostAutomationItemBase && result < grainHostAutomationItemBase + 12)
    {
        // The subtraction must give the same 20 + i that the label was read with, so 1100 depends
        // on grainHostAutomationItemBase and the two have to change together.
        showParameterHostControlMenu(processor, moduleId, static_cast<std::uint8_t>(result - 1100), *this);
        return;
    }
    if (result < grainModeItemBase)
        return;

    // A fresh snapshot, since the module may have changed or gone while the menu was open. It has
    // to outlive module, which points into it.
    const auto patchNow = processor.patchSnapshot();
    const auto* module = patchNow.findModule(moduleId);
    if (module == nullptr || module->type != ModuleType::grainCitadel)
        return;
    const auto setting = grainCitadelMenuSetting(result, *module);
    if (!setting)
        return;
    // Reached only with a valid setting, so a rejected id leaves no history entry.
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    processor.setModuleParameter(moduleId, setting->parameter, setting->value);
    // Back to 0 at once, so the trigger does not stay set and the next choice again goes from 0 to
    // 1.
    if (setting->parameter == grainSaveParameter || setting->parameter == grainReloadParameter)
        processor.setModuleParameter(moduleId, setting->parameter, 0.0f);
    refreshFromModel();
}

} // namespace kelto::morva
