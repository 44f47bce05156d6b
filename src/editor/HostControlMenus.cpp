/*
 * Builds the two rack-control popup menus from patch data and turns a chosen item id into a
 * processor call. Each builder stores beside the menu what its ids refer to, such as the slot, the
 * targets or the next unused control, and the matching apply function reads it back. The show
 * functions join the two through present, which keeps the built menu alive until the result
 * arrives. Both menus carry the same pair of MIDI items, which the apply functions test before
 * their own.
 */
#include "editor/HostControlMenus.h"

#include "editor/MidiBindingTexts.h"
#include "engine/catalog/ModuleCatalog.h"
#include "plugin/MorvaProcessor.h"

namespace kelto::morva
{

namespace
{
// A string_view need not end in a null character, so its length is passed along.
juce::String text(std::string_view s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); }

void presentAtTarget(const juce::PopupMenu& menu, juce::Component& target, std::function<void(int)> onResult)
{
    // A popup needs a screen; without one the menu counts as dismissed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    // Showing a menu is not a const operation, so a copy is shown.
    juce::PopupMenu shown(menu);
    shown.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target), std::move(onResult));
}

// Shows through the presenter; the result reaches apply only while target still exists.
template <typename Built, typename Apply>
void present(MorvaProcessor& processor, Built built, juce::Component& target, Apply apply)
{
    // The result can arrive long after this function returns, so the callback shares ownership of
    // the built menu and its lookup data.
    auto shared = std::make_shared<Built>(std::move(built));
    // Becomes null when the component is deleted, and the choice is then dropped. processor is
    // held by plain reference, so it must live at least as long as target.
    juce::Component::SafePointer<juce::Component> alive(&target);
    auto onResult = [&processor, shared, alive, apply](int result) {
        if (alive == nullptr)
            return;
        apply(processor, *shared, result);
    };
    // With an empty presenter nothing is shown and no choice is applied.
    if (auto& presenter = hostControlMenuPresenter())
        presenter(shared->menu, target, std::move(onResult));
}

// "MIDI learn", ticked while it waits (choosing it again cancels), and "Forget MIDI".
void addMidiItems(juce::PopupMenu& menu, bool learning, const PatchSnapshot& patch, MidiLearnTarget target, int learnItem,
                  int forgetItem)
{
    menu.addSectionHeader("MIDI");
    menu.addItem(learnItem, "MIDI learn", true, learning);
    // No binding gives null, which greys out the forget item and leaves the controller out of its
    // text.
    const MidiLearnBinding* bound = findMidiBinding(patch, target);
    menu.addItem(forgetItem, bound != nullptr ? "Forget MIDI (" + midiControllerText(*bound) + ")" : juce::String("Forget MIDI"),
                 bound != nullptr, false);
}

// True when the choice was one of addMidiItems'.
bool applyMidiChoice(MorvaProcessor& processor, MidiLearnTarget target, MidiLearnScale scale, int result, int learnItem,
                     int forgetItem)
{
    // A dismissed menu gives 0, which matches neither item, so the caller goes on to its own
    // checks.
    if (result == learnItem)
        processor.armMidiLearn(target, scale);
    else if (result == forgetItem)
        processor.forgetMidiController(target);
    else
        return false;
    return true;
}
} // namespace

// Slot 0 gives "01" and slot 63 gives "64".
juce::String hostControlSlotText(std::size_t slot) { return juce::String(static_cast<int>(slot) + 1).paddedLeft('0', 2); }

juce::String moduleName(const ModulePlacement& module)
{
    return text(moduleSpec(module.type).name) + " #" + juce::String(module.id);
}

juce::String targetName(const PatchSnapshot& patch, const HostControlBinding& binding)
{
    // Module id 0 marks an empty binding, so it is not looked up. A module or parameter that
    // cannot be found reads as unassigned too.
    const ModulePlacement* module = binding.module != 0 ? patch.findModule(binding.module) : nullptr;
    if (module == nullptr)
        return "Unassigned";
    const ParameterSpec* parameter = parameterSpec(module->type, binding.parameter);
    if (parameter == nullptr)
        return "Unassigned";
    return moduleName(*module) + " / " + text(parameter->label);
}

HostControlTargetMenu buildHostControlTargetMenu(const PatchSnapshot& patch, std::size_t slot, bool learning)
{
    HostControlTargetMenu result;
    result.slot = slot;
    const HostControlBinding binding = slot < patchHostControlCount ? patch.hostControls[slot] : HostControlBinding {};

    result.menu.addSectionHeader("Rack Control " + hostControlSlotText(slot));
    // Enabled only while the slot is bound to a module.
    result.menu.addItem(HostControlTargetMenu::clearItem, "Clear this mapping", binding.module != 0, false);
    result.menu.addSeparator();
    for (const ModulePlacement& module : patch.modules)
    {
        // A module without parameters would give an empty submenu, so it is left out.
        const auto parameters = moduleSpec(module.type).parameters;
        if (parameters.empty())
            continue;
        juce::PopupMenu sub;
        for (std::size_t p = 0; p < parameters.size(); ++p)
        {
            // Numbered before the target is appended, so the id matches its index across all
            // modules: if the first module has 3 parameters, they get 100 to 102 and the next
            // module starts at 103, which is targets[3].
            const int id = HostControlTargetMenu::firstTargetItem + static_cast<int>(result.targets.size());
            const bool ticked = binding.module == module.id && binding.parameter == p;
            sub.addItem(id, text(parameters[p].label), true, ticked);
            result.targets.emplace_back(module.id, static_cast<std::uint8_t>(p));
        }
        result.menu.addSubMenu(moduleName(module), sub, true);
    }
    // Module id 0 makes the learn target the rack slot itself; applyHostControlTargetChoice must
    // use the same pair.
    addMidiItems(result.menu, learning, patch, { 0, static_cast<std::uint8_t>(slot) }, HostControlTargetMenu::midiLearnItem,
                 HostControlTargetMenu::forgetMidiItem);
    return result;
}

void applyHostControlTargetChoice(MorvaProcessor& processor, const HostControlTargetMenu& menu, int result)
{
    if (applyMidiChoice(processor, { 0, static_cast<std::uint8_t>(menu.slot) }, MidiLearnScale::linear, result,
                        HostControlTargetMenu::midiLearnItem, HostControlTargetMenu::forgetMidiItem))
        return;
    if (result == HostControlTargetMenu::clearItem)
    {
        processor.clearHostControl(menu.slot);
        return;
    }
    // Catches the 0 of a dismissed menu before the subtraction, which would otherwise wrap round
    // to a huge index.
    if (result < HostControlTargetMenu::firstTargetItem)
        return;
    const auto index = static_cast<std::size_t>(result - HostControlTargetMenu::firstTargetItem);
    if (index < menu.targets.size())
        processor.assignHostControl(menu.slot, menu.targets[index].first, menu.targets[index].second);
}

ParameterHostControlMenu buildParameterHostControlMenu(MorvaProcessor& processor, std::uint32_t moduleId,
                                                       std::uint8_t parameterIndex, bool wholeSteps)
{
    ParameterHostControlMenu result;
    result.moduleId = moduleId;
    result.parameterIndex = parameterIndex;
    // One copy serves the search for an unused slot and all the slot texts, so these agree with
    // each other.
    const PatchSnapshot patch = processor.patchSnapshot();
    // If the module or parameter is not found, the scale stays linear.
    if (const ModulePlacement* m = patch.findModule(moduleId))
        if (const ParameterSpec* spec = parameterSpec(m->type, parameterIndex))
            result.learnScale = parameterLearnScale(*spec, wholeSteps);
    result.currentSlot = processor.hostControlFor(moduleId, parameterIndex);
    // Takes the first slot that is neither bound nor reserved. When there is none, nextUnusedSlot
    // keeps the slot count, which disables the assign item below.
    for (std::size_t s = 0; s < patchHostControlCount; ++s)
        if (patch.hostControls[s].module == 0 && !patch.hostControls[s].reserved)
        {
            result.nextUnusedSlot = s;
            break;
        }

    result.menu.addSectionHeader("DAW automation");
    // The two items exclude each other: a bound parameter can be unassigned, an unbound one can
    // take the next unused slot.
    if (result.currentSlot)
        result.menu.addItem(ParameterHostControlMenu::unassignItem,
                            "Unassign Rack Control " + hostControlSlotText(*result.currentSlot), true, false);
    else
        result.menu.addItem(ParameterHostControlMenu::assignNextItem, "Assign next unused Rack Control",
                            result.nextUnusedSlot < patchHostControlCount, false);
    // Four submenus of 16 cover the 64 slots: g = 1 holds slots 16 to 31 under "Rack Controls
    // 17-32" with ids 116 to 131. Slots in use or reserved can be chosen as well.
    for (std::size_t g = 0; g < 4; ++g)
    {
        juce::PopupMenu group;
        for (std::size_t s = 16 * g; s < 16 * g + 16; ++s)
            group.addItem(ParameterHostControlMenu::firstSlotItem + static_cast<int>(s),
                          hostControlSlotText(s) + "  " + targetName(patch, patch.hostControls[s]), true,
                          result.currentSlot == s);
        result.menu.addSubMenu("Rack Controls " + juce::String(16 * g + 1) + "-" + juce::String(16 * g + 16), group,
                               true);
    }
    const MidiLearnTarget target { moduleId, parameterIndex };
    addMidiItems(result.menu, processor.armedMidiLearnTarget() == target, patch, target,
                 ParameterHostControlMenu::midiLearnItem, ParameterHostControlMenu::forgetMidiItem);
    return result;
}

void applyParameterHostControlChoice(MorvaProcessor& processor, const ParameterHostControlMenu& menu, int result)
{
    // Passes on the scale found while building, so a learned controller follows the knob's own
    // scale.
    if (applyMidiChoice(processor, { menu.moduleId, menu.parameterIndex }, menu.learnScale, result,
                        ParameterHostControlMenu::midiLearnItem, ParameterHostControlMenu::forgetMidiItem))
        return;
    if (result == ParameterHostControlMenu::assignNextItem)
    {
        // Assigns the slot noted when the menu was built; the slot count stands for none.
        if (menu.nextUnusedSlot < patchHostControlCount)
            processor.assignHostControl(menu.nextUnusedSlot, menu.moduleId, menu.parameterIndex);
        return;
    }
    if (result == ParameterHostControlMenu::unassignItem)
    {
        if (menu.currentSlot)
            processor.clearHostControl(*menu.currentSlot);
        return;
    }
    // Id 131 gives slot 31, shown as 32. A dismissed menu gives -100, which the range check drops.
    const int slot = result - ParameterHostControlMenu::firstSlotItem;
    if (slot >= 0 && slot < static_cast<int>(patchHostControlCount))
        processor.assignHostControl(static_cast<std::size_t>(slot), menu.moduleId, menu.parameterIndex);
}

void showHostControlTargetMenu(MorvaProcessor& processor, std::size_t slot, juce::Component& target)
{
    const bool learning = processor.armedMidiLearnTarget() == MidiLearnTarget { 0, static_cast<std::uint8_t>(slot) };
    present(processor, buildHostControlTargetMenu(processor.patchSnapshot(), slot, learning), target,
            [](MorvaProcessor& p, const HostControlTargetMenu& m, int r) { applyHostControlTargetChoice(p, m, r); });
}

void showParameterHostControlMenu(MorvaProcessor& processor, std::uint32_t moduleId, std::uint8_t parameterIndex,
                                  juce::Component& target)
{
    // Only a slider whose interval is 1 or more counts as stepping; any other component leaves
    // wholeSteps false.
    const auto* knob = dynamic_cast<const juce::Slider*>(&target);
    const bool wholeSteps = knob != nullptr && knob->getInterval() >= 1.0;
    present(processor, buildParameterHostControlMenu(processor, moduleId, parameterIndex, wholeSteps), target,
            [](MorvaProcessor& p, const ParameterHostControlMenu& m, int r) { applyParameterHostControlChoice(p, m, r); });
}

HostControlMenuPresenter& hostControlMenuPresenter()
{
    // Created on the first call and returned by reference, so assigning to the result changes how
    // later menus are shown.
    static HostControlMenuPresenter presenter = presentAtTarget;
    return presenter;
}

} // namespace kelto::morva
