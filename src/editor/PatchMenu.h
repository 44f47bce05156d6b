// The PATCH button's menu: save .kmmpatch files or patch text, load either, the DAW automation map, the MIDI bindings,
// the installed example patches, the sample files panel and the built-in default patch. The menu is built by a plain function and a chosen
// id is applied by MorvaEditor::applyPatchMenuChoice, so both work without showing anything.
// Message thread only.
#pragma once

#include "plugin/ExampleFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kelto::morva
{

enum PatchMenuItem : int
{
    savePatchItem = 1,
    loadPatchItem = 2,
    defaultPatchItem = 3,
    automationMapItem = 4,
    sampleFilesItem = 5,
    midiBindingsItem = 7,
    savePatchTextItem = 8,
    browsePatchesItem = 9,
};

// The "Example patches" submenu gives example i the id firstExamplePatchItem + i.
inline constexpr int firstExamplePatchItem = 100;
inline constexpr const char* examplePatchesMenuText = "Example patches";
inline constexpr const char* noExamplePatchesText = "No example patches installed";

// The examples' submenu shows each entry's name, and what it needs to sound beside it.
juce::PopupMenu buildPatchMenu(const std::vector<ExamplePatchEntry>& examples);

// "plays by itself", "play keys" or "feed audio in".
juce::String playKindText(PatchPlay play);

// The status line after an example has loaded: "LOADED  <name>  |  <play kind>  |  <description>".
juce::String exampleLoadedText(const ExamplePatchEntry& example);

// Where a patch file dialog starts: the remembered file, else "Untitled.kmmpatch" in the user's
// patch folder (userPatchFolder).
juce::File patchFileStartingPoint(const juce::File& currentPatchFile);

// Where a save dialog starts: the starting point, making the user's patch folder when it lies there.
juce::File patchSaveStartingPoint(const juce::File& currentPatchFile);

// Where "Load patch..." starts: the starting point when it is a file that exists, else its folder
// (the documents folder, else home, when that folder is gone), so that no name is filled in that
// cannot be loaded.
juce::File patchLoadStartingPoint(const juce::File& currentPatchFile);

} // namespace kelto::morva
