#include "editor/PatchMenu.h"

#include "editor/DialogFolders.h"
#include "editor/HostControlMapPanel.h"
#include "editor/MorvaEditor.h"
#include "editor/SampleFilesPanel.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"

namespace kelto::morva
{

juce::PopupMenu buildPatchMenu()
{
    juce::PopupMenu menu;
    menu.addItem(savePatchItem, "Save patch...");
    menu.addItem(loadPatchItem, "Load patch...");
    menu.addItem(automationMapItem, "DAW automation map...");
    menu.addItem(sampleFilesItem, "Sample files...");
    menu.addSeparator();
    menu.addItem(defaultPatchItem, "Default patch");
    return menu;
}

namespace
{
// A call-out box is deleted by the modal manager some time after its editor has gone, perhaps after
// the processor too: when the box leaves the editor, its panel stops polling the processor.
class CallOutPanelGuard : public juce::ComponentListener
{
public:
    CallOutPanelGuard(juce::Component& box, juce::Timer& panelTimer) : timer(panelTimer) { box.addComponentListener(this); }

    void componentParentHierarchyChanged(juce::Component& box) override
    {
        if (box.getParentComponent() == nullptr)
            timer.stopTimer();
    }
    void componentBeingDeleted(juce::Component& box) override
    {
        box.removeComponentListener(this);
        delete this;
    }

private:
    juce::Timer& timer;
};

// Shows a timer-driven panel in a call-out pointing at area, owned by the call-out box.
template <typename Panel>
void launchPanelCallOut(std::unique_ptr<Panel> panel, juce::Rectangle<int> area, juce::Component* parent)
{
    juce::Timer& timer = *panel;
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(panel), area, parent);
    new CallOutPanelGuard(box, timer);
}
} // namespace

juce::File patchFileStartingPoint(const juce::File& currentPatchFile)
{
    if (currentPatchFile.getFullPathName().isNotEmpty())
        return currentPatchFile;
    return dialogFolder(juce::File::getSpecialLocation(juce::File::userDocumentsDirectory),
                             juce::File::getSpecialLocation(juce::File::userHomeDirectory))
        .getChildFile(patchFileDefaultName);
}

void MorvaEditor::showPatchMenu()
{
    // A popup needs a screen; without one the menu counts as dismissed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    juce::Component::SafePointer<MorvaEditor> safe(this);
    buildPatchMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&patchButton), [safe](int result) {
        if (auto* editor = safe.getComponent())
            editor->applyPatchMenuChoice(result);
    });
}

void MorvaEditor::applyPatchMenuChoice(int itemId)
{
    switch (itemId)
    {
        case savePatchItem: choosePatchFile(true); break;
        case loadPatchItem: choosePatchFile(false); break;
        case defaultPatchItem: restoreDefaultPatch(); break;
        case automationMapItem:
            launchPanelCallOut(std::make_unique<HostControlPanel>(processor),
                               getLocalArea(&patchButton, patchButton.getLocalBounds()), this);
            break;
        case sampleFilesItem:
            launchPanelCallOut(std::make_unique<SampleAssetPanel>(processor),
                               getLocalArea(&patchButton, patchButton.getLocalBounds()), this);
            break;
        default: break;
    }
}

void MorvaEditor::choosePatchFile(bool save)
{
    if (fileChooserActive)
        return;
    fileChooser = std::make_unique<juce::FileChooser>(save ? "Save Morva patch" : "Load Morva patch",
                                                      patchFileStartingPoint(currentPatchFile), "*.kmmpatch", true, false,
                                                      this);
    fileChooserActive = true;
    patchButton.setEnabled(false);
    const int modes = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                 | juce::FileBrowserComponent::warnAboutOverwriting
                           : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    juce::Component::SafePointer<MorvaEditor> safe(this);
    fileChooser->launchAsync(modes, [safe, save](const juce::FileChooser& chooser) {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;
        const auto error = editor->finishPatchFileChoice(chooser.getResult(), save);
        if (error.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                                   save ? "Patch not saved" : "Patch not loaded", error, "OK", editor);
    });
}

juce::String MorvaEditor::finishPatchFileChoice(const juce::File& chosen, bool save)
{
    fileChooserActive = false;
    patchButton.setEnabled(true);
    if (chosen.getFullPathName().isEmpty())
        return {};

    // The user picked this path, so the folders it names may be made for it.
    if (save && !chosen.getParentDirectory().isDirectory())
        if (const auto made = chosen.getParentDirectory().createDirectory(); made.failed())
            return "Could not create the folder for the patch file: " + made.getErrorMessage();

    const auto error = save ? savePatchFile(processor, chosen) : loadPatchFile(processor, chosen);
    if (error.isNotEmpty())
        return error;

    currentPatchFile = chosen;
    statusLabel.setText(juce::String(save ? "SAVED  " : "LOADED  ") + chosen.getFileName(), juce::dontSendNotification);
    statusLabel.setTooltip(chosen.getFullPathName());
    statusHoldUntilMs = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    if (!save)
        rackCanvas.refreshFromModel();
    return {};
}

void MorvaEditor::restoreDefaultPatch()
{
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    PatchSnapshot defaults;
    {
        PatchModel fresh;
        std::scoped_lock lock(fresh.mutex);
        defaults = fresh.current;
    }
    processor.applyPatchSnapshot(std::move(defaults), GraphUpdateKind::fullReplacement, false);
    currentPatchFile = juce::File();
    statusLabel.setTooltip({});
    statusHoldUntilMs = 0.0;
    rackCanvas.refreshFromModel();
}

} // namespace kelto::morva
