// The PATCH button's menu: save and load .kmmpatch files, the DAW automation map, the MIDI bindings,
// the installed example patches, the sample files panel and the built-in default patch. The menu is built by a plain function and a chosen
// id is applied by MorvaEditor::applyPatchMenuChoice, so both work without showing anything.
// Message thread only.
#pragma once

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
};

// The "Example patches" submenu gives example i the id firstExamplePatchItem + i.
inline constexpr int firstExamplePatchItem = 100;
inline constexpr const char* examplePatchesMenuText = "Example patches";
inline constexpr const char* noExamplePatchesText = "No example patches installed";

// An installed example: its file and the name the menu shows (the patch's guide title).
struct ExamplePatchEntry
{
    juce::File file;
    juce::String name;
};

// The .kmmpatch files directly in folder that read as patches, in file-name order, each named by
// its guide title (the file name without extension when the title is empty).
std::vector<ExamplePatchEntry> examplePatchEntries(const juce::File& folder);

juce::PopupMenu buildPatchMenu(const std::vector<ExamplePatchEntry>& examples);

// Where a patch file dialog starts: the remembered file, else "Untitled.kmmpatch" in the user's
// documents folder, or in home when there is no documents folder.
juce::File patchFileStartingPoint(const juce::File& currentPatchFile);

} // namespace kelto::morva
