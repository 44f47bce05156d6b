// PERFORM: the eight macro knobs and names, and the mapping editor of the macros' targets. Also the
// host gestures of the macro and morph sliders.
#include "workshop/PatchWorkshopPanel.h"

#include "plugin/MorvaProcessor.h"
#include "engine/PerformanceParameter.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
// Turns a combo box id into a macro. Ids run from 1, so id 1 is macro 0, and no selection (0)
// gives null. The result points into the given patch and must not be kept once that patch is
// replaced.
const PerformanceMacro* macroAt(const PatchSnapshot& patch, int selectedId)
{
    return selectedId >= 1 && selectedId <= static_cast<int>(workshopMacroCount)
               ? &patch.workshop.macros[static_cast<std::size_t>(selectedId - 1)]
               : nullptr;
}
} // namespace

void PatchWorkshopPanel::beginSliderGesture(std::size_t slot)
{
    // The counter lets several drags share one slot. Only the step from 0 to 1 records an undo
    // step and opens the host gesture; later starts just raise the count, and each needs its own
    // end.
    if (processor.hostGestureOpen[slot]++ != 0)
        return;
    // The snapshot is taken at the start of the drag, before the slider has sent a value, so a
    // single undo takes back the whole drag.
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    processor.hostParameters[slot]->beginChangeGesture();
}

void PatchWorkshopPanel::endSliderGesture(std::size_t slot)
{
    // An end without an open gesture is ignored. Otherwise the count would fall out of step and
    // the host would get an end with no matching begin.
    if (processor.hostGestureOpen[slot] == 0)
        return;
    if (--processor.hostGestureOpen[slot] == 0)
        processor.hostParameters[slot]->endChangeGesture();
}

void PatchWorkshopPanel::performanceValueChanged(std::size_t slot, double value)
{
    // While refreshing is set, a slider change comes from updating the display and must not be
    // sent back as a user's edit.
    if (refreshing)
        return;
    processor.setPerformanceValue(slot, static_cast<float>(value));
}

void PatchWorkshopPanel::commitMacroName(int macro)
{
    const auto i = static_cast<std::size_t>(std::clamp(macro, 0, static_cast<int>(workshopMacroCount) - 1));
    // The edit starts from the processor's current state and not from the panel's own copy, which
    // may be older; writing back the old copy would undo changes made in between.
    PatchWorkshopState workshop = processor.patchSnapshot().workshop;
    workshop.macros[i].name = macroNameEditors[i].getText().toStdString();
    processor.updateWorkshop(std::move(workshop));
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(false);
}

void PatchWorkshopPanel::mappingMacroChanged()
{
    // The row index belonged to the previous macro's targets, so it is dropped before the buttons
    // are worked out again.
    selectedMappingRow = -1;
    workshopList.deselectAllRows();
    workshopList.updateContent();
    updateMappingActions();
}

void PatchWorkshopPanel::populateParameters()
{
    // The selection is read before the list is cleared, because clearing loses it.
    const int remembered = mappingParameter.getSelectedId();
    mappingParameter.clear(juce::dontSendNotification);
    const int selection = mappingModule.getSelectedId();
    if (selection < 1 || selection > static_cast<int>(mappingModuleIds.size()))
        return;
    const ModulePlacement* module = patch.findModule(mappingModuleIds[static_cast<std::size_t>(selection - 1)]);
    if (module == nullptr)
        return;
    const auto& parameters = moduleSpec(module->type).parameters;
    // The item id is the parameter's index in the full spec plus 1, not its position in the list.
    // If parameters 0 and 2 qualify, the ids are 1 and 3, and the other methods get the index back
    // by subtracting 1.
    for (std::size_t p = 0; p < parameters.size(); ++p)
        if (performanceParameter(module->type, p))
            mappingParameter.addItem(juce::String(std::string(parameters[p].label)), static_cast<int>(p) + 1);
    if (mappingParameter.getNumItems() == 0)
        return;
    // The first entry is the fallback. The earlier choice is then restored if the new module
    // offers the same id, which can be a different parameter when the module type has changed.
    mappingParameter.setSelectedItemIndex(0, juce::dontSendNotification);
    if (remembered >= 1 && mappingParameter.indexOfItemId(remembered) >= 0)
        mappingParameter.setSelectedId(remembered, juce::dontSendNotification);
}

void PatchWorkshopPanel::selectMapping(int row)
{
    // The selection is cleared first, so a row out of range or a missing macro leaves nothing
    // selected and the buttons are updated to match.
    selectedMappingRow = -1;
    const PerformanceMacro* macro = macroAt(patch, mappingMacro.getSelectedId());
    if (row < 0 || macro == nullptr || row >= static_cast<int>(macro->targets.size()))
    {
        updateMappingActions();
        return;
    }
    selectedMappingRow = row;
    // The target is copied because the module selection below notifies its listener at once, and a
    // reference into the patch would depend on what that listener does.
    const PerformanceTarget target = macro->targets[static_cast<std::size_t>(row)];
    const auto entry = std::find(mappingModuleIds.begin(), mappingModuleIds.end(), target.module);
    // The synchronous notification lets a listener react to the module before the parameter is
    // chosen on the next line. A later one could replace that choice after it was made.
    if (entry != mappingModuleIds.end())
        mappingModule.setSelectedId(static_cast<int>(entry - mappingModuleIds.begin()) + 1, juce::sendNotificationSync);
    mappingParameter.setSelectedId(target.parameter + 1, juce::dontSendNotification);
    // Range limits are stored as fractions and shown in percent, so 0.25 appears as 25;
    // saveMapping divides by 100 again.
    mappingMinimum.setValue(static_cast<double>(target.low) * 100.0, juce::dontSendNotification);
    mappingMaximum.setValue(static_cast<double>(target.high) * 100.0, juce::dontSendNotification);
    mappingCurve.setValue(target.curve, juce::dontSendNotification);
    updateMappingActions();
}

void PatchWorkshopPanel::updateMappingActions()
{
    if (refreshing)
        return;
    const PerformanceMacro* macro = macroAt(patch, mappingMacro.getSelectedId());
    if (macro == nullptr)
    {
        addTargetButton.setEnabled(false);
        updateTargetButton.setEnabled(false);
        removeTargetButton.setEnabled(false);
        return;
    }
    const int moduleSelection = mappingModule.getSelectedId();
    const int parameterSelection = mappingParameter.getSelectedId();
    const bool choiceValid = moduleSelection >= 1 && moduleSelection <= static_cast<int>(mappingModuleIds.size())
                             && parameterSelection >= 1;
    // The 0 is just a placeholder for an invalid choice; the add and update conditions both test
    // choiceValid before they use the id.
    const std::uint32_t moduleId = choiceValid ? mappingModuleIds[static_cast<std::size_t>(moduleSelection - 1)] : 0;
    const int parameter = parameterSelection - 1;
    const auto matches = [&](const PerformanceTarget& t) { return t.module == moduleId && t.parameter == parameter; };
    const bool rowValid = selectedMappingRow >= 0 && selectedMappingRow < static_cast<int>(macro->targets.size());

    // Seven existing targets still leave room for an eighth. A module and parameter pair may occur
    // once per macro, so a pair already in the list disables the button.
    addTargetButton.setEnabled(choiceValid && macro->targets.size() <= 7
                               && std::none_of(macro->targets.begin(), macro->targets.end(), matches));
    // Updating requires the chosen module and parameter to be those of the selected row. Picking
    // another parameter therefore turns the button off, and a row cannot be redirected to a
    // different parameter.
    updateTargetButton.setEnabled(rowValid && choiceValid && matches(macro->targets[static_cast<std::size_t>(selectedMappingRow)]));
    removeTargetButton.setEnabled(rowValid);
}

void PatchWorkshopPanel::saveMapping(bool update)
{
    const int moduleSelection = mappingModule.getSelectedId();
    const int parameterSelection = mappingParameter.getSelectedId();
    const int macroSelection = mappingMacro.getSelectedId();
    if (moduleSelection < 1 || moduleSelection > static_cast<int>(mappingModuleIds.size()) || parameterSelection < 1
        || macroSelection < 1 || macroSelection > static_cast<int>(workshopMacroCount))
        return;
    // The controls are read into locals up front, since the refresh further down may change what
    // they show.
    const std::uint32_t moduleId = mappingModuleIds[static_cast<std::size_t>(moduleSelection - 1)];
    const ModulePlacement* module = patch.findModule(moduleId);
    if (module == nullptr)
        return;
    const ModuleType type = module->type;
    const double lowPercent = mappingMinimum.getValue();
    const double highPercent = mappingMaximum.getValue();
    const double curve = mappingCurve.getValue();
    const auto m = static_cast<std::size_t>(macroSelection - 1);
    const auto parameter = static_cast<std::uint8_t>(parameterSelection - 1);
    const auto matches = [&](const PerformanceTarget& t) { return t.module == moduleId && t.parameter == parameter; };

    // The row and duplicate checks run against the processor's current targets, because the
    // panel's copy may have fallen behind since the buttons were enabled.
    const PatchSnapshot fresh = processor.patchSnapshot();
    const auto& targets = fresh.workshop.macros[m].targets;
    if (update)
    {
        // The index alone is not enough: if the targets have shifted, the same row may hold
        // another parameter. The row must also match the chosen pair.
        if (selectedMappingRow < 0 || selectedMappingRow >= static_cast<int>(targets.size())
            || !matches(targets[static_cast<std::size_t>(selectedMappingRow)]))
        {
            setStatus("Select the existing target in the list to update its range and curve.");
            updateMappingActions();
            return;
        }
    }
    else if (std::any_of(targets.begin(), targets.end(), matches))
    {
        setStatus("This parameter is already mapped. Select its row and use UPDATE TARGET.");
        updateMappingActions();
        return;
    }

    PerformanceTarget target;
    target.module = moduleId;
    target.type = type;
    target.parameter = parameter;
    // Percent becomes a fraction, so 25 and 80 are stored as 0.25 and 0.8. The order of the two
    // limits is not checked here.
    target.low = static_cast<float>(lowPercent * 0.01);
    target.high = static_cast<float>(highPercent * 0.01);
    target.curve = static_cast<float>(curve);
    const bool mapped = processor.mapPerformanceTarget(m, target, macroNameEditors[m].getText().toStdString());
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(false);
    if (mapped)
    {
        // This reads the panel's copy after the refresh. The target is searched for by module and
        // parameter, as its row is not returned by the mapping call, and is then selected so that
        // it can be adjusted straight away.
        const auto& now = patch.workshop.macros[m].targets;
        const auto it = std::find_if(now.begin(), now.end(), matches);
        if (it != now.end())
        {
            const int row = static_cast<int>(it - now.begin());
            workshopList.selectRow(row, true, true);
            selectMapping(row);
        }
    }
    setStatus(!mapped ? "Mapping refused: macro host slot is already used, target invalid or eight targets reached."
              : update ? "Selected target updated."
                       : "Target added. Drag the macro to hear the group.");
}

void PatchWorkshopPanel::removeTarget()
{
    PatchWorkshopState workshop = processor.patchSnapshot().workshop;
    const int macroSelection = mappingMacro.getSelectedId();
    if (macroSelection < 1 || macroSelection > static_cast<int>(workshopMacroCount))
        return;
    auto& targets = workshop.macros[static_cast<std::size_t>(macroSelection - 1)].targets;
    // The row is checked against the fresh target list, so a selection left over from a longer
    // list removes nothing.
    if (selectedMappingRow < 0 || selectedMappingRow >= static_cast<int>(targets.size()))
        return;
    targets.erase(targets.begin() + selectedMappingRow);
    processor.updateWorkshop(std::move(workshop));
    // After the removal the old index names the next target or lies past the end: taking row 2 out
    // of four moves row 3 into its place. Keeping the index would let a second press remove a
    // target that nobody selected.
    selectedMappingRow = -1;
    workshopList.deselectAllRows();
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(false);
}

} // namespace kelto::morva
