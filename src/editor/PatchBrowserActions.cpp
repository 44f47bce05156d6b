/*
 * Opens, places and closes the patch browser inside the editor and carries out the loads it asks
 * for. The panel knows the editor only through two callbacks, and closing happens in two steps:
 * hide at once, delete later.
 */
#include "editor/MorvaEditor.h"
#include "editor/PatchBrowserPanel.h"
#include "editor/PatchFolders.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
constexpr int browserInset = 24;
} // namespace

void MorvaEditor::showPatchBrowser()
{
    // A hidden panel still waiting for deletion does not count as open; it is replaced below by a
    // new one.
    if (patchBrowser != nullptr && patchBrowser->isVisible())
    {
        patchBrowser->toFront(true);
        return;
    }
    // Becomes null if the editor is deleted, so the callbacks test it before each use.
    juce::Component::SafePointer<MorvaEditor> safe(this);
    patchBrowser = std::make_unique<PatchBrowserPanel>(
        PatchBrowserFolders { installedExamplesFolder(), userPatchFolder(), thumbnailCacheFolder() },
        [safe](const PatchBrowserEntry& entry) {
            return safe != nullptr ? safe->openBrowsedPatch(entry) : juce::String();
        },
        [safe] {
            if (safe != nullptr)
                safe->closePatchBrowser();
        });
    addAndMakeVisible(*patchBrowser);
    placePatchBrowser();
    patchBrowser->searchBox.grabKeyboardFocus();
}

void MorvaEditor::closePatchBrowser()
{
    if (patchBrowser == nullptr)
        return;
    // Hidden now, deleted on a later turn: the close may come from inside the panel's own handlers.
    patchBrowser->setVisible(false);
    // Stops the hidden panel from refreshing while it waits to be deleted.
    patchBrowser->stopTimer();
    juce::Component::SafePointer<MorvaEditor> safe(this);
    juce::Component::SafePointer<PatchBrowserPanel> closed(patchBrowser.get());
    juce::MessageManager::callAsync([safe, closed] {
        // If the browser was reopened in between, the pointers no longer match and the new panel
        // stays.
        if (safe != nullptr && closed != nullptr && safe->patchBrowser.get() == closed.getComponent())
            safe->patchBrowser.reset();
    });
}

void MorvaEditor::placePatchBrowser()
{
    if (patchBrowser == nullptr)
        return;
    const int width = std::min(getWidth() - 2 * browserInset, 820);
    const int height = std::min(getHeight() - 2 * browserInset, 620);
    // An editor 800 wide gives the panel 752; one narrower than the insets gives 0.
    patchBrowser->setBounds(getLocalBounds().withSizeKeepingCentre(std::max(width, 0), std::max(height, 0)));
}

juce::String MorvaEditor::openBrowsedPatch(const PatchBrowserEntry& entry)
{
    if (!entry.location.example)
        return openPatchFile(entry.location.file, entry.location.file);
    return openExamplePatch({ entry.location.file, entry.title, entry.play, entry.description });
}

} // namespace kelto::morva
