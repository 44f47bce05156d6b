// The module context menu of a panel: copy, cut, paste, duplicate (with or without cables),
// disconnect, delete and the module's help, and for GRAIN CITADEL its own settings and
// host-automation items.
// The menu is built by a plain function and a chosen id is applied by RackCanvas::applyModuleMenuChoice,
// so both work without showing anything. Message thread only.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

namespace kelto::morva
{

// Item ids of the main module items.
enum ModuleMenuItem : int
{
    copyModuleItem = 1,
    copyModuleWithCablesItem = 2,
    cutModuleItem = 3,
    cutModuleWithCablesItem = 4,
    pasteModuleItem = 5,
    duplicateModuleItem = 6,
    duplicateModuleWithCablesItem = 7,
    disconnectAllCablesItem = 8,
    deleteModuleItem = 9,
    moduleHelpItem = 10,
};

// GRAIN CITADEL item ranges.
inline constexpr int grainModeItemBase = 1000;          // ..1003, parameter 21
inline constexpr int grainTimeItemBase = 1010;          // ..1013, parameter 20
inline constexpr int grainRandomEnableItem = 1020;      // toggles parameter 30
inline constexpr int grainRandomRateItemBase = 1030;    // ..1035, parameter 29
inline constexpr int grainSaveItem = 1040;              // pulses parameter 27
inline constexpr int grainReloadItem = 1041;            // pulses parameter 28
inline constexpr int grainHostAutomationItemBase = 1120; // ..1131, host menu of parameter id - 1100

// The menu of moduleId in patch; nothing when the module is not there.
std::optional<juce::PopupMenu> buildModuleContextMenu(const PatchSnapshot& patch, std::uint32_t moduleId, bool canPaste);

// A GRAIN CITADEL setting item (1000..1041) applied to module: parameter and value, or nothing for
// ids without a setting.
struct GrainMenuSetting
{
    std::uint8_t parameter = 0;
    float value = 0.0f;
};
std::optional<GrainMenuSetting> grainCitadelMenuSetting(int itemId, const ModulePlacement& module);

} // namespace kelto::morva
