// SCENES: store, recall and clear the four scenes, and the A/B morph settings.
#include "workshop/PatchWorkshopPanel.h"

#include "plugin/MorvaProcessor.h"
#include "engine/HostControlMapping.h"
#include "engine/PerformanceParameter.h"
#include "plugin/patch/WorkshopState.h"

namespace kelto::morva
{

// Works on a snapshot copy: fills scene i with the macro positions and the raw value of each
// parameter that performanceParameter accepts, then hands only the workshop part back through
// updateWorkshop.
void PatchWorkshopPanel::storeScene(int index)
{
    // Clamped as int before the cast, so -1 becomes 0 instead of a huge index.
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(workshopSceneCount) - 1));
    const std::string name = sceneNameEditors[i].getText().toStdString();
    PatchSnapshot capture = processor.patchSnapshot();
    PatchScene& scene = capture.workshop.scenes[i];
    scene.name = name;
    // Values are appended below, so storing over a used scene would otherwise keep its old
    // entries.
    scene.values.clear();
    for (std::size_t k = 0; k < workshopMacroCount; ++k)
        scene.macros[k] = capture.hostControls[firstMacroHostControlSlot + k].value;
    for (const auto& module : capture.modules)
    {
        // The shorter of the two lists bounds p, which indexes both the spec and the module's
        // values.
        const auto count = std::min(moduleSpec(module.type).parameters.size(), module.parameters.size());
        for (std::size_t p = 0; p < count; ++p)
            if (performanceParameter(module.type, p))
                scene.values.push_back({ module.id, module.type, static_cast<std::uint8_t>(p), module.parameters[p] });
    }
    processor.updateWorkshop(capture.workshop);
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(false);
    setStatus("Scene stored. Undo restores the previous scene.");
}

// Writes the stored values into a patch copy and applies it as one edit. An empty scene returns
// before anything changes, so it leaves no undo step.
void PatchWorkshopPanel::recallScene(int index)
{
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(workshopSceneCount) - 1));
    PatchSnapshot before = processor.projectHistorySnapshot();
    PatchSnapshot capture = processor.patchSnapshot();
    const PatchScene scene = capture.workshop.scenes[i];
    if (scene.values.empty())
        return;
    capture.workshop.enabled = false;
    // Id and type must both match; values of modules deleted or replaced since the store are
    // skipped.
    for (const auto& value : scene.values)
        for (auto& module : capture.modules)
            if (module.id == value.module && module.type == value.type && value.parameter < module.parameters.size())
                module.parameters[value.parameter] = value.raw;
    for (std::size_t k = 0; k < workshopMacroCount; ++k)
        capture.hostControls[firstMacroHostControlSlot + k].value = scene.macros[k];
    // Must run after the module values are set: each slot bound to a module parameter takes the
    // host form of the new raw value. Unbound slots keep what they have, including the macro
    // positions just written.
    for (auto& binding : capture.hostControls)
    {
        const ModulePlacement* module = capture.findModule(binding.module);
        if (module == nullptr)
            continue;
        if (const ParameterSpec* p = parameterSpec(module->type, binding.parameter))
            binding.value = rawToHostControl(*p, module->parameters[binding.parameter]);
    }
    processor.rememberProjectEdit(std::move(before));
    processor.applyPatchSnapshot(std::move(capture), GraphUpdateKind::edit, false);
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(false);
    setStatus("Scene recalled. Morph disabled; Undo returns to your previous sound.");
}

// Resets the scene to a default one and switches morph off, even when the cleared scene is neither
// A nor B.
void PatchWorkshopPanel::clearScene(int index)
{
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(workshopSceneCount) - 1));
    PatchWorkshopState workshop = processor.patchSnapshot().workshop;
    workshop.scenes[i] = PatchScene {};
    workshop.enabled = false;
    processor.updateWorkshop(std::move(workshop));
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(false);
}

void PatchWorkshopPanel::applyMorphSettings()
{
    // refresh() sets these widgets itself; without this check its updates could come back as
    // edits.
    if (refreshing)
        return;
    const PatchSnapshot capture = processor.patchSnapshot();
    PatchWorkshopState workshop = capture.workshop;
    // Item ids start at 1 and scenes at 0: id 3 gives scene 2, and no selection (id 0) gives -1,
    // which holdsValues rejects.
    workshop.a = morphSceneA.getSelectedId() - 1;
    workshop.b = morphSceneB.getSelectedId() - 1;
    if (morphEnableButton.getToggleState())
    {
        const auto holdsValues = [&](std::int32_t s) {
            return s >= 0 && s < static_cast<std::int32_t>(workshopSceneCount)
                   && !workshop.scenes[static_cast<std::size_t>(s)].values.empty();
        };
        // On refusal nothing is written, so the patch keeps its former morph settings.
        if (!holdsValues(workshop.a) || !holdsValues(workshop.b) || capture.hostControls[morphHostControlSlot].module != 0)
        {
            morphEnableButton.setToggleState(false, juce::dontSendNotification);
            setStatus("Store two scenes first. DAW Rack Control 56 must be free for morph.");
            return;
        }
    }
    workshop.enabled = morphEnableButton.getToggleState();
    const int source = morphCvSource.getSelectedId();
    // Id n is entry n - 1 of morphCvSources, entry 0 being NONE. With no selection the patch keeps
    // its cv and port.
    if (source >= 1 && source <= static_cast<int>(morphCvSources.size()))
    {
        workshop.cv = morphCvSources[static_cast<std::size_t>(source - 1)].module;
        workshop.port = morphCvSources[static_cast<std::size_t>(source - 1)].port;
    }
    workshop.depth = static_cast<float>(morphDepth.getValue());
    processor.updateWorkshop(std::move(workshop));
    refresh(true);
    if (onPatchChanged)
        onPatchChanged(false);
}

void PatchWorkshopPanel::morphDepthChanged()
{
    // During a drag onDragEnd does the commit; typed values arrive with no button held and apply
    // at once.
    if (refreshing || morphDepth.isMouseButtonDown())
        return;
    applyMorphSettings();
}

} // namespace kelto::morva
