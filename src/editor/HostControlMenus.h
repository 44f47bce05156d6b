// The popup menus that bind module parameters to the 64 rack controls and learn or forget their MIDI
// controllers, and the names they show.
// Each menu is built by a function that only reads a patch copy, and its chosen item is applied by a
// separate function, so both can be checked without a screen; the show functions are the thin UI
// wrappers that open the menu asynchronously. Message thread only.
#pragma once

#include "plugin/patch/MidiBindings.h"
#include "plugin/patch/PatchSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelto::morva
{

class MorvaProcessor;

// Two-digit slot text, 01..64, for slot index 0..63.
juce::String hostControlSlotText(std::size_t slot);
// "<type display name> #<id>".
juce::String moduleName(const ModulePlacement& module);
// "<module name> / <parameter label>", or "Unassigned" when the module or the parameter is missing.
juce::String targetName(const PatchSnapshot& patch, const HostControlBinding& binding);

// The menu of one rack-control slot: clear it, bind it to any parameter of any module, learn or forget
// its MIDI controller.
struct HostControlTargetMenu
{
    static constexpr int clearItem = 1;
    static constexpr int midiLearnItem = 5;
    static constexpr int forgetMidiItem = 6;
    static constexpr int firstTargetItem = 100;

    juce::PopupMenu menu;
    std::size_t slot = 0;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> targets; // item 100 + i binds targets[i]
};
// learning: MIDI learn waits for this slot.
HostControlTargetMenu buildHostControlTargetMenu(const PatchSnapshot& patch, std::size_t slot, bool learning = false);
void applyHostControlTargetChoice(MorvaProcessor& processor, const HostControlTargetMenu& menu, int result);

// The menu of one module parameter: next unused control, unassign, any of the 64 controls, learn or
// forget its MIDI controller.
struct ParameterHostControlMenu
{
    static constexpr int unassignItem = 1;
    static constexpr int assignNextItem = 2;
    static constexpr int midiLearnItem = 5;
    static constexpr int forgetMidiItem = 6;
    static constexpr int firstSlotItem = 100;

    juce::PopupMenu menu;
    std::uint32_t moduleId = 0;
    std::uint8_t parameterIndex = 0;
    MidiLearnScale learnScale = MidiLearnScale::linear; // how the knob turns: the scale a learned controller covers
    std::optional<std::size_t> currentSlot;
    std::size_t nextUnusedSlot = patchHostControlCount; // 64 when every slot has been used
};
// wholeSteps: the knob moves in whole steps (a learned controller then lands on each step).
ParameterHostControlMenu buildParameterHostControlMenu(MorvaProcessor& processor, std::uint32_t moduleId,
                                                       std::uint8_t parameterIndex, bool wholeSteps = false);
void applyParameterHostControlChoice(MorvaProcessor& processor, const ParameterHostControlMenu& menu, int result);

// Opens the menus next to target; the choice is applied later unless target has been deleted.
void showHostControlTargetMenu(MorvaProcessor& processor, std::size_t slot, juce::Component& target);
void showParameterHostControlMenu(MorvaProcessor& processor, std::uint32_t moduleId, std::uint8_t parameterIndex,
                                  juce::Component& target);

// How a built menu is put on screen: shows it and later calls onResult with the chosen id (0 when
// dismissed). The default opens the popup asynchronously at target, and does nothing without a
// display. Tests replace it to see the menu and pick an item.
using HostControlMenuPresenter =
    std::function<void(const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> onResult)>;
HostControlMenuPresenter& hostControlMenuPresenter();

} // namespace kelto::morva
