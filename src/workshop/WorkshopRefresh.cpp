// Keeps the workshop pages in step with the patch (refresh) and the shared list's model: modules
// with their locks on INSPIRE LAB, findings on PATCH DOCTOR, the chosen macro's targets on PERFORM.
#include "workshop/PatchWorkshopPanel.h"

#include "editor/EditorFont.h"
#include "plugin/MorvaProcessor.h"
#include "engine/PerformanceParameter.h"
#include "plugin/patch/WorkshopState.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
juce::String typeName(ModuleType type) { return juce::String(std::string(moduleSpec(type).name)); }

// Decides which modules refresh() offers as mapping targets; a module without such a parameter is
// left out.
bool hasPerformanceParameter(ModuleType type)
{
    for (std::size_t p = 0; p < moduleSpec(type).parameters.size(); ++p)
        if (performanceParameter(type, p))
            return true;
    return false;
}
} // namespace

// The returned function holds this, so it must not outlive the panel. The engine pointer is tested
// at each call, and without an engine the reading is a default one.
PatchOutputProbe PatchWorkshopPanel::engineProbe()
{
    return [this](std::uint32_t moduleId, std::size_t port) {
        return processor.engine != nullptr ? processor.engine->outputReading(moduleId, port) : OutputReading {};
    };
}

// No selection (id 0) would give -1; the clamp makes it macro 0, so the result can index the
// macros directly.
int PatchWorkshopPanel::chosenMacro() const { return std::clamp(mappingMacro.getSelectedId() - 1, 0, 7); }

// Copies the patch into the panel and rewrites the widgets from that copy. The list methods read
// the same copy, so rows and widgets describe one state until the next refresh.
void PatchWorkshopPanel::refresh(bool force)
{
    // The counters are read before the snapshot is taken, so a change landing between the two
    // still alters the next stamp and is picked up then.
    const std::uint64_t stamp = processor.model.revision.load(std::memory_order_acquire)
                                + processor.hostControlChangeCounter.load(std::memory_order_acquire);
    if (!force && stamp == changeCount)
        return;
    changeCount = stamp;
    patch = processor.patchSnapshot();
    // Stays set while widgets are rewritten, so callbacks that test it do not treat these updates
    // as user edits.
    refreshing = true;

    // Probes engine outputs, so it runs only where findings are shown; on other pages the old
    // findings stay unused.
    if (currentPage == patchDoctorPage)
        findings = diagnosePatch(patch, engineProbe());
    lessons = buildPatchLessons(patch);

    const auto& workshop = patch.workshop;
    for (std::size_t k = 0; k < workshopSceneCount; ++k)
    {
        const auto& scene = workshop.scenes[k];
        // A field being typed in keeps its text.
        if (!sceneNameEditors[k].hasKeyboardFocus(true))
            sceneNameEditors[k].setText(scene.name.empty() ? "Scene " + juce::String(k + 1) : juce::String(scene.name),
                                        juce::dontSendNotification);
        sceneRecallButtons[k].setEnabled(!scene.values.empty());
        sceneClearButtons[k].setEnabled(!scene.values.empty());
    }

    juce::String summary;
    for (std::size_t k = 0; k < workshopSceneCount; ++k)
        summary << "SCENE " << static_cast<int>(k + 1) << "  " << juce::String(workshop.scenes[k].name) << "  /  "
                << static_cast<int>(workshop.scenes[k].values.size()) << " captured controls\n";
    sceneSummary.setText(summary, juce::dontSendNotification);

    morphSceneA.setSelectedId(workshop.a + 1, juce::dontSendNotification);
    morphSceneB.setSelectedId(workshop.b + 1, juce::dontSendNotification);
    morphEnableButton.setToggleState(workshop.enabled, juce::dontSendNotification);
    morphSlider.setEnabled(workshop.enabled);
    // While the mouse holds the slider, the user's position wins over the stored one.
    if (!morphSlider.isMouseButtonDown())
        morphSlider.setValue(patch.hostControls[morphHostControlSlot].value, juce::dontSendNotification);

    for (std::size_t i = 0; i < workshopMacroCount; ++i)
    {
        const auto& macro = workshop.macros[i];
        if (!macroNameEditors[i].hasKeyboardFocus(true))
            macroNameEditors[i].setText(macro.name.empty() ? "Macro " + juce::String(i + 1) : juce::String(macro.name),
                                        juce::dontSendNotification);
        // A macro without targets has nothing to move, and all macros are locked out while morph
        // is on.
        macroSliders[i].setEnabled(!macro.targets.empty() && !workshop.enabled);
        if (!macroSliders[i].isMouseButtonDown())
            macroSliders[i].setValue(patch.hostControls[firstMacroHostControlSlot + i].value, juce::dontSendNotification);
        // Shown numbers count from 1, so macro 0 in slot 56 reads as Rack Control 57.
        macroSliders[i].setTooltip("DAW Rack Control " + juce::String(57 + i) + " / "
                                   + juce::String(static_cast<int>(macro.targets.size())) + " targets");
    }

    const int rememberedModule = mappingModule.getSelectedId();
    mappingModule.clear(juce::dontSendNotification);
    // Kept parallel to the combo box: id n belongs to entry n - 1. The id is pushed first so that
    // the new size can serve as the item's id.
    mappingModuleIds.clear();
    for (const auto& module : patch.modules)
        if (hasPerformanceParameter(module.type))
        {
            mappingModuleIds.push_back(module.id);
            mappingModule.addItem(typeName(module.type) + " #" + juce::String(module.id), static_cast<int>(mappingModuleIds.size()));
        }
    // The check also protects the clamp, whose upper bound must not be below 1. A remembered 5
    // with three items left becomes 3.
    if (mappingModule.getNumItems() > 0)
        mappingModule.setSelectedId(std::clamp(rememberedModule, 1, mappingModule.getNumItems()), juce::dontSendNotification);
    // The module was selected silently, so its onChange did not run and the parameters must be
    // filled here.
    populateParameters();

    // Entry 0 stands for NONE, which makes the first CV output found id 2.
    morphCvSources.assign(1, MorphCvSource {});
    morphCvSource.clear(juce::dontSendNotification);
    morphCvSource.addItem("MORPH CV: NONE", 1);
    // Remains at NONE when the stored module and port are no longer among the outputs.
    int cvSelection = 1;
    for (const auto& module : patch.modules)
        for (const auto& port : moduleSpec(module.type).ports)
            if (port.direction == portDirectionOutput && port.kind == SignalKind::cv)
            {
                morphCvSources.push_back({ module.id, port.index });
                const int id = static_cast<int>(morphCvSources.size());
                morphCvSource.addItem(typeName(module.type) + " / " + juce::String(std::string(port.label)), id);
                if (module.id == workshop.cv && port.index == workshop.port)
                    cvSelection = id;
            }
    morphCvSource.setSelectedId(cvSelection, juce::dontSendNotification);

    morphDepth.setValue(workshop.depth, juce::dontSendNotification);

    // updateContent can drop a selected row that no longer exists and report it to
    // selectedRowsChanged, so this happens before the flag is cleared.
    workshopList.updateContent();
    workshopList.repaint();
    refreshing = false;
    updateMappingActions();
    // The lessons were rebuilt above, so the open one is shown again from the new list.
    if (currentPage == learnPage)
        lesson(currentLesson);
}

int PatchWorkshopPanel::getNumRows()
{
    switch (currentPage)
    {
    case inspireLabPage: return static_cast<int>(patch.modules.size());
    case patchDoctorPage: return static_cast<int>(findings.size());
    case performPage: return static_cast<int>(patch.workshop.macros[static_cast<std::size_t>(chosenMacro())].targets.size());
    default: return 0;
    }
}

void PatchWorkshopPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // Rows are indexed below without a further check, and JUCE may ask to paint rows past the end.
    if (row < 0 || row >= getNumRows())
        return;
    g.fillAll(juce::Colour(rowIsSelected ? 0xff314b43u : 0xff161c1du));
    g.setFont(editorFont(13.0f));
    g.setColour(juce::Colour(0xffeee2cbu));
    const auto oneLine = [&](const juce::String& text) {
        g.drawText(text, 12, 0, width - 24, height, juce::Justification::centredLeft, true);
    };

    if (currentPage == patchDoctorPage)
    {
        const auto& finding = findings[static_cast<std::size_t>(row)];
        g.setColour(juce::Colour(finding.blocking ? 0xffffc77cu : 0xff98d7b5u));
        g.drawText(juce::String(finding.title), 12, 6, width - 24, 21, juce::Justification::centredLeft, true);
        g.setFont(editorFont(12.0f));
        g.setColour(juce::Colour(0xffd3d4c9u));
        // 43 is the baseline of the first detail line, not its top, and clears the title band that
        // ends at 27.
        g.drawMultiLineText(juce::String(finding.detail), 12, 43, width - 24);
    }
    else
        oneLine(rowText(row));
}

// Does its own range checks against the cached patch and returns empty text for pages without such
// rows.
juce::String PatchWorkshopPanel::rowText(int row) const
{
    if (row < 0)
        return {};
    const auto r = static_cast<std::size_t>(row);
    if (currentPage == inspireLabPage && r < patch.modules.size())
    {
        const auto& module = patch.modules[r];
        const auto& locks = patch.workshop.locks;
        // Locks hold module ids, not rows, so a lock stays with its module when the order changes.
        const bool locked = std::find(locks.begin(), locks.end(), module.id) != locks.end();
        return juce::String(locked ? "[LOCKED]  " : "[free]  ") + typeName(module.type) + "  #" + juce::String(module.id);
    }
    const auto& targets = patch.workshop.macros[static_cast<std::size_t>(chosenMacro())].targets;
    if (currentPage == performPage && r < targets.size())
    {
        const auto& target = targets[r];
        // Without a spec the label is left empty and the rest of the row still appears. A low of
        // 0.8 and high of 0.25 read "80.0% > 25.0%".
        const ParameterSpec* p = parameterSpec(target.type, target.parameter);
        const float low = target.low * 100.0f;
        const float high = target.high * 100.0f;
        return typeName(target.type) + " #" + juce::String(target.module) + " / "
               + (p != nullptr ? juce::String(std::string(p->label)) : juce::String()) + "   "
               + juce::String(static_cast<double>(low), 1) + "% > " + juce::String(static_cast<double>(high), 1)
               + "%   curve " + juce::String(static_cast<double>(target.curve), 2);
    }
    return {};
}

void PatchWorkshopPanel::listBoxItemClicked(int row, const juce::MouseEvent&) { rowClicked(row); }

// The page decides the action: toggle a lock, highlight a finding's module, or load a target into
// the mapping editor.
void PatchWorkshopPanel::rowClicked(int row)
{
    if (row < 0 || row >= getNumRows())
        return;
    const auto r = static_cast<std::size_t>(row);
    if (currentPage == inspireLabPage)
    {
        const std::uint32_t id = patch.modules[r].id;
        // The id comes from the cached rows the user clicked, but the locks are changed in a new
        // snapshot, so workshop edits made since the last refresh are kept.
        PatchWorkshopState workshop = processor.patchSnapshot().workshop;
        auto& locks = workshop.locks;
        if (const auto it = std::find(locks.begin(), locks.end(), id); it != locks.end())
            locks.erase(it);
        else
            locks.push_back(id);
        processor.updateWorkshop(std::move(workshop));
        refresh(true);
        if (onPatchChanged)
            onPatchChanged(false);
    }
    else if (currentPage == patchDoctorPage)
    {
        if (!onHighlight)
            return;
        const std::uint32_t id = findings[r].moduleId;
        // A finding with module id 0 belongs to no single module and sends an empty list.
        onHighlight(id != 0 ? std::vector<std::uint32_t> { id } : std::vector<std::uint32_t> {}, {});
    }
    else if (currentPage == performPage)
        selectMapping(row);
}

// Also covers selection by keyboard. JUCE passes -1 when nothing is selected, and that goes on to
// selectMapping.
void PatchWorkshopPanel::selectedRowsChanged(int lastRowSelected)
{
    if (currentPage == performPage && !refreshing)
        selectMapping(lastRowSelected);
}

} // namespace kelto::morva
