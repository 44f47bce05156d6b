// What the patch browser lists: the patch files of the installed examples folder and of the user's
// patch folder (its sub-folders as groups), each read into an entry with its title, description,
// play kind, module names, tags, date and the failure sentence of a file that does not load; and
// the search and the sort over those entries. Any thread (each call on its own data).
#pragma once

#include "plugin/patch/PatchPlay.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string>
#include <vector>

namespace kelto::morva
{

inline constexpr const char* examplesGroupName = "Examples";
inline constexpr const char* userGroupName = "My patches";

// A patch file and the group it is listed in; rank orders the groups (examples, the user's
// folder, then its sub-folders).
struct PatchFileLocation
{
    juce::File file;
    juce::String group;
    int rank = 0;
    bool example = false;
};

struct PatchBrowserEntry
{
    PatchFileLocation location;
    juce::String title;
    juce::String description;
    PatchPlay play = PatchPlay::fromNotes;
    juce::StringArray moduleNames; // each type once, in the patch's module order
    juce::StringArray tags;        // the modules' categories in lower case, each once
    juce::Time date;               // the file's modification time
    juce::String error;            // why the file does not load; empty when it reads
    std::string hash;              // SHA-256 of the patch's state bytes (empty for a broken file)
    juce::Image thumbnail;
};

enum class PatchSort
{
    byName,
    byDate, // newest first
};

// The examples' .kmmpatch files, then every .kmmpatch and .json file under the user's folder.
std::vector<PatchFileLocation> listPatchFiles(const juce::File& examplesFolder, const juce::File& userFolder);

// The entry of one file; snapshot receives the patch when the file reads. No thumbnail.
PatchBrowserEntry readPatchBrowserEntry(const PatchFileLocation& location, std::optional<PatchSnapshot>& snapshot);

// Every word of query (ignoring case) appears in the entry's title, description, tags or module names.
bool patchEntryMatches(const PatchBrowserEntry& entry, const juce::String& query);

// The positions of the entries that match query, grouped in rank order and sorted within each group.
std::vector<std::size_t> shownPatchEntries(const std::vector<PatchBrowserEntry>& entries, const juce::String& query,
                                           PatchSort sort);

} // namespace kelto::morva
