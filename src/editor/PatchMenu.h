// The PATCH button's menu: save and load .kmmpatch files, the DAW automation map and the sample
// files panels, and the built-in default patch. The menu is built by a plain function and a chosen
// id is applied by MorvaEditor::applyPatchMenuChoice, so both work without showing anything.
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelto::morva
{

enum PatchMenuItem : int
{
    savePatchItem = 1,
    loadPatchItem = 2,
    defaultPatchItem = 3,
    automationMapItem = 4,
    sampleFilesItem = 5,
};

juce::PopupMenu buildPatchMenu();

// Where a patch file dialog starts: the remembered file, else "Untitled.kmmpatch" in the user's
// documents folder, or in home when there is no documents folder.
juce::File patchFileStartingPoint(const juce::File& currentPatchFile);

} // namespace kelto::morva
