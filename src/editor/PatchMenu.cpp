/*
 * Builds the popup menu and carries the chosen id through to an action. showPatchMenu shows the
 * menu, applyPatchMenuChoiceAfterRedraw flushes the painting and posts the id, and
 * applyPatchMenuChoice turns it into a dialog, a call-out panel, the browser or a direct load.
 * Loads from the dialog and from the examples meet in openPatchFile, which updates
 * currentPatchFile, the status line and the canvas only after loadPatchFile reports no error. The
 * asynchronous steps hold a SafePointer, since the editor may be deleted before they run.
 */
#include "editor/PatchMenu.h"

#include "editor/DialogFolders.h"
#include "editor/HostControlMapPanel.h"
#include "editor/MidiBindingsPanel.h"
#include "editor/MorvaEditor.h"
#include "editor/PatchFolders.h"
#include "editor/SampleFilesPanel.h"
#include "plugin/ExampleFolder.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "plugin/PatchText.h"

namespace kelto::morva
{

juce::String playKindText(PatchPlay play)
{
    const std::string_view text = patchPlayText(play);
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

juce::PopupMenu buildPatchMenu(const std::vector<ExamplePatchEntry>& examples)
{
    juce::PopupMenu exampleMenu;
    for (std::size_t i = 0; i < examples.size(); ++i)
    {
        juce::PopupMenu::Item item(examples[i].name);
        // The id carries the index into the list: the third example gets 102, which
        // applyPatchMenuChoice turns back into index 2.
        item.itemID = firstExamplePatchItem + static_cast<int>(i);
        item.shortcutKeyDescription = playKindText(examples[i].play);
        exampleMenu.addItem(std::move(item));
    }
    // A disabled line fills the otherwise empty submenu. It shares id 100 with a first example,
    // but it cannot be picked.
    if (examples.empty())
        exampleMenu.addItem(firstExamplePatchItem, noExamplePatchesText, false);

    juce::PopupMenu menu;
    menu.addItem(savePatchItem, "Save patch...");
    menu.addItem(savePatchTextItem, "Save as text...");
    menu.addItem(loadPatchItem, "Load patch...");
    menu.addItem(browsePatchesItem, "Browse patches...");
    menu.addItem(automationMapItem, "DAW automation map...");
    menu.addItem(midiBindingsItem, "MIDI bindings...");
    menu.addSubMenu(examplePatchesMenuText, exampleMenu);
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
    // Must be created with new: nothing else owns the guard, and it deletes itself when the box is
    // destroyed.
    CallOutPanelGuard(juce::Component& box, juce::Timer& panelTimer) : timer(panelTimer) { box.addComponentListener(this); }

    void componentParentHierarchyChanged(juce::Component& box) override
    {
        // This callback also arrives when a component further up is moved, for instance the editor
        // into another window. The box then still has its parent, and the timer keeps running.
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
    // Taken before the move empties panel. The reference stays valid afterwards because ownership
    // moves, not the object.
    juce::Timer& timer = *panel;
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(panel), area, parent);
    new CallOutPanelGuard(box, timer);
}
} // namespace

juce::File patchFileStartingPoint(const juce::File& currentPatchFile)
{
    if (currentPatchFile.getFullPathName().isNotEmpty())
        return currentPatchFile;
    return userPatchFolder().getChildFile(patchFileDefaultName);
}

juce::File patchSaveStartingPoint(const juce::File& currentPatchFile)
{
    const juce::File start = patchFileStartingPoint(currentPatchFile);
    // Only the user's patch folder is made ahead of the dialog. For a remembered file in another
    // folder nothing is created here; finishPatchFileChoice makes the folder once a path is
    // chosen.
    if (start.getParentDirectory() == userPatchFolder())
        start.getParentDirectory().createDirectory();
    return start;
}

juce::File patchLoadStartingPoint(const juce::File& currentPatchFile)
{
    const juce::File start = patchFileStartingPoint(currentPatchFile);
    if (start.existsAsFile())
        return start;
    // The inner call settles on documents or home, and its answer is the fallback for the outer
    // one, which prefers the folder of the starting point.
    return dialogFolder(start.getParentDirectory(),
                        dialogFolder(userDocumentsFolder(), juce::File::getSpecialLocation(juce::File::userHomeDirectory)));
}

void MorvaEditor::showPatchMenu()
{
    // A popup needs a screen; without one the menu counts as dismissed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    // Read again at each opening and kept in the member, because the chosen id is an index into
    // this list and is resolved after the menu has closed.
    examplePatches = examplePatchEntries(installedExamplesFolder());
    juce::Component::SafePointer<MorvaEditor> safe(this);
    const auto options = juce::PopupMenu::Options().withTargetComponent(&patchButton);
    buildPatchMenu(examplePatches).showMenuAsync(options, [safe](int result) {
        if (auto* editor = safe.getComponent())
            editor->applyPatchMenuChoiceAfterRedraw(result);
    });
}

void MorvaEditor::applyPatchMenuChoiceAfterRedraw(int itemId)
{
    // JUCE reports a menu dismissed without a choice as 0.
    if (itemId == 0)
        return;
    // Painting needs the message thread, which the chosen action will occupy. The repaint is
    // therefore flushed here, and the action is posted to run in a later message.
    repaint();
    if (auto* peer = getPeer())
    {
        peer->performAnyPendingRepaintsNow();
        // Asking the display server for the pointer is a round trip: the painting reaches the screen now.
        juce::Desktop::getMousePosition();
    }
    juce::Component::SafePointer<MorvaEditor> safe(this);
    juce::MessageManager::callAsync([safe, itemId] {
        if (auto* editor = safe.getComponent())
            editor->applyPatchMenuChoice(itemId);
    });
}

void MorvaEditor::applyPatchMenuChoice(int itemId)
{
    switch (itemId)
    {
        case savePatchItem: choosePatchFile(true); break;
        case savePatchTextItem: choosePatchFile(true, true); break;
        case loadPatchItem: choosePatchFile(false); break;
        case browsePatchesItem: showPatchBrowser(); break;
        case defaultPatchItem: restoreDefaultPatch(); break;
        case automationMapItem:
            launchPanelCallOut(std::make_unique<HostControlPanel>(processor),
                               getLocalArea(&patchButton, patchButton.getLocalBounds()), this);
            break;
        case midiBindingsItem:
            launchPanelCallOut(std::make_unique<MidiBindingsPanel>(processor),
                               getLocalArea(&patchButton, patchButton.getLocalBounds()), this);
            break;
        case sampleFilesItem:
            launchPanelCallOut(std::make_unique<SampleAssetPanel>(processor),
                               getLocalArea(&patchButton, patchButton.getLocalBounds()), this);
            break;
        default:
            // Both bounds are checked: with three examples, 100 to 102 load and 103 does nothing.
            if (itemId >= firstExamplePatchItem
                && static_cast<std::size_t>(itemId - firstExamplePatchItem) < examplePatches.size())
                loadExamplePatch(examplePatches[static_cast<std::size_t>(itemId - firstExamplePatchItem)]);
            break;
    }
}

void MorvaEditor::loadExamplePatch(const ExamplePatchEntry& example)
{
    if (const auto error = openExamplePatch(example); error.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Patch not loaded", error, "OK", this);
}

juce::String MorvaEditor::openExamplePatch(const ExamplePatchEntry& example)
{
    // The next save starts in the user's folder under the example's name, never in the installation.
    const auto error = openPatchFile(example.file, patchFileStartingPoint({}).getSiblingFile(example.file.getFileName()));
    if (error.isNotEmpty())
        return error;
    // Comes after openPatchFile, which has just written its shorter file-name status; this text
    // and tooltip replace it.
    showStatusMessage(exampleLoadedText(example));
    statusLabel.setTooltip(exampleLoadedText(example) + "\n" + example.file.getFullPathName());
    return {};
}

juce::String exampleLoadedText(const ExamplePatchEntry& example)
{
    return "LOADED  " + example.name + "  |  " + playKindText(example.play) + "  |  " + example.description;
}

// asText matters only when saving. The load dialog accepts both extensions, and
// finishPatchFileChoice ignores the flag for a load.
void MorvaEditor::choosePatchFile(bool save, bool asText)
{
    if (fileChooserActive)
        return;
    const auto extension = asText ? patchTextExtension : patchFileExtension;
    // Held in a member because the chooser has to outlive this call: launchAsync returns before
    // the user has picked anything. When saving, the extension is swapped to match the format, so
    // a remembered .kmmpatch name is offered with the text extension for a text save.
    fileChooser = std::make_unique<juce::FileChooser>(
        save ? (asText ? "Save Morva patch as text" : "Save Morva patch") : "Load Morva patch",
        save ? patchSaveStartingPoint(currentPatchFile).withFileExtension(extension) : patchLoadStartingPoint(currentPatchFile),
        save ? juce::String("*") + extension : juce::String("*") + patchFileExtension + ";*" + patchTextExtension, true, false,
        this);
    // Set until finishPatchFileChoice clears it. A second call meanwhile returns at the top and so
    // cannot replace the chooser that is still open.
    fileChooserActive = true;
    patchButton.setEnabled(false);
    const int modes = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                 | juce::FileBrowserComponent::warnAboutOverwriting
                           : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    juce::Component::SafePointer<MorvaEditor> safe(this);
    fileChooser->launchAsync(modes, [safe, save, asText](const juce::FileChooser& chooser) {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;
        const auto error = editor->finishPatchFileChoice(chooser.getResult(), save, asText);
        if (error.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                                   save ? "Patch not saved" : "Patch not loaded", error, "OK", editor);
    });
}

juce::String MorvaEditor::finishPatchFileChoice(const juce::File& chosen, bool save, bool asText)
{
    // Reset ahead of every return below, so cancelling or failing still leaves the button usable.
    fileChooserActive = false;
    patchButton.setEnabled(true);
    // A cancelled dialog gives an empty file, which counts as neither an error nor a change.
    if (chosen.getFullPathName().isEmpty())
        return {};

    if (!save)
        return openPatchFile(chosen, chosen);

    // The user picked this path, so the folders it names may be made for it.
    if (!chosen.getParentDirectory().isDirectory())
        if (const auto made = chosen.getParentDirectory().createDirectory(); made.failed())
            return "Could not create the folder for the patch file: " + made.getErrorMessage();

    const auto error = asText ? savePatchText(processor, chosen) : savePatchFile(processor, chosen);
    if (error.isNotEmpty())
        return error;
    // Remembered only after a successful write, so a failed save leaves the next dialog starting
    // where this one did. Text saves are remembered too.
    currentPatchFile = chosen;
    holdPatchFileStatus("SAVED  ", chosen);
    return {};
}

// source is what gets read and shown in the status line; remembered is where later dialogs start.
// They are the same for a file picked in the dialog and differ for an example.
juce::String MorvaEditor::openPatchFile(const juce::File& source, const juce::File& remembered)
{
    const auto error = loadPatchFile(processor, source);
    if (error.isNotEmpty())
        return error;
    currentPatchFile = remembered;
    holdPatchFileStatus("LOADED  ", source);
    rackCanvas.refreshFromModel();
    return {};
}

void MorvaEditor::holdPatchFileStatus(const char* action, const juce::File& file)
{
    showStatusMessage(juce::String(action) + file.getFileName());
    statusLabel.setTooltip(file.getFullPathName());
}

void MorvaEditor::restoreDefaultPatch()
{
    // The snapshot is taken before anything is replaced, so the history receives the patch as it
    // was.
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    PatchSnapshot defaults;
    {
        // The defaults are whatever a newly constructed PatchModel holds, so they are defined
        // there and not repeated here. The lock is declared after the model and is therefore
        // released before the model is destroyed.
        PatchModel fresh;
        std::scoped_lock lock(fresh.mutex);
        defaults = fresh.current;
    }
    processor.applyPatchSnapshot(std::move(defaults), GraphUpdateKind::fullReplacement, false);
    // With no file remembered, the next save dialog starts from the default name and cannot offer
    // the file of the patch just replaced.
    currentPatchFile = juce::File();
    statusLabel.setTooltip({});
    statusHoldUntilMs = 0.0;
    rackCanvas.refreshFromModel();
}

} // namespace kelto::morva
