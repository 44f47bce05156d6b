/*
 * Turns patch files into browser entries, then filters and orders them. The work runs in stages:
 * listPatchFiles finds and groups the files, readPatchBrowserEntry loads one of them, and
 * shownPatchEntries picks the positions to display without moving the entries themselves. No state
 * is kept between calls.
 */
#include "editor/PatchBrowserEntries.h"

#include "plugin/ContentHash.h"
#include "plugin/PatchFile.h"
#include "plugin/PatchText.h"
#include "plugin/PluginStateTree.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
juce::String textOf(std::string_view text)
{
    // A string_view need not end in a null character, so its length is passed along.
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// Hashes the state bytes written from the loaded patch, not the bytes of the file.
std::string stateHash(const PatchSnapshot& patch)
{
    const juce::MemoryBlock bytes = writePluginStateBytes(patch);
    ContentHash hash;
    hash.add(bytes.getData(), bytes.getSize());
    return hash.hex();
}

juce::String userGroupOf(const juce::File& file, const juce::File& userFolder)
{
    const juce::File parent = file.getParentDirectory();
    if (parent == userFolder)
        return userGroupName;
    // Separators are unified to a slash before being spaced out, so a file in Bass/Sub is grouped
    // under "My patches / Bass / Sub" on every platform.
    return juce::String(userGroupName) + " / "
         + parent.getRelativePathFrom(userFolder).replaceCharacter(juce::File::getSeparatorChar(), '/').replace("/", " / ");
}
} // namespace

std::vector<PatchFileLocation> listPatchFiles(const juce::File& examplesFolder, const juce::File& userFolder)
{
    std::vector<PatchFileLocation> locations;
    if (examplesFolder.isDirectory())
        for (const juce::File& file :
             examplesFolder.findChildFiles(juce::File::findFiles, false, juce::String("*") + patchFileExtension))
            locations.push_back({ file, examplesGroupName, 0, true });
    // Unlike the examples, this search descends into sub-folders. Files directly in the folder get
    // rank 1, deeper ones rank 2.
    if (userFolder.isDirectory())
    {
        const juce::String patterns = juce::String("*") + patchFileExtension + ";*" + patchTextExtension;
        // A link back up the tree is followed once, never round and round.
        for (const juce::File& file :
             userFolder.findChildFiles(juce::File::findFiles, true, patterns, juce::File::FollowSymlinks::noCycles))
            locations.push_back({ file, userGroupOf(file, userFolder), file.getParentDirectory() == userFolder ? 1 : 2, false });
    }
    return locations;
}

PatchBrowserEntry readPatchBrowserEntry(const PatchFileLocation& location, std::optional<PatchSnapshot>& snapshot)
{
    PatchBrowserEntry entry;
    entry.location = location;
    entry.date = location.file.getLastModificationTime();
    // Set before reading, so a file that fails still has a name to show; a title inside the patch
    // replaces it.
    entry.title = location.file.getFileNameWithoutExtension();
    PatchFileReading reading = readPatchFile(location.file);
    if (!reading.snapshot)
    {
        entry.error = reading.error;
        // Clears whatever the caller's variable held from an earlier file.
        snapshot.reset();
        return entry;
    }
    const PatchSnapshot& patch = *reading.snapshot;
    if (!patch.guide.title.empty())
        entry.title = juce::String::fromUTF8(patch.guide.title.c_str());
    entry.description = juce::String::fromUTF8(patch.guide.route.c_str());
    entry.play = patchPlay(patch);
    for (const ModulePlacement& module : patch.modules)
    {
        const ModuleSpec& spec = moduleSpec(module.type);
        entry.moduleNames.addIfNotAlreadyThere(textOf(spec.name));
        entry.tags.addIfNotAlreadyThere(textOf(spec.category).toLowerCase());
    }
    entry.hash = stateHash(patch);
    // Must come after the last use of patch, which refers into the snapshot being moved.
    snapshot = std::move(reading.snapshot);
    return entry;
}

bool patchEntryMatches(const PatchBrowserEntry& entry, const juce::String& query)
{
    // The line breaks keep a word from matching across two fields: title "Deep" and description
    // "Bass" do not match "epba".
    const juce::String searched = entry.title + "\n" + entry.description + "\n" + entry.tags.joinIntoString("\n") + "\n"
                                + entry.moduleNames.joinIntoString("\n");
    juce::StringArray words;
    words.addTokens(query, true);
    words.removeEmptyStrings();
    // True for an empty word list, so a blank query shows everything.
    return std::all_of(words.begin(), words.end(),
                       [&searched](const juce::String& word) { return searched.containsIgnoreCase(word); });
}

std::vector<std::size_t> shownPatchEntries(const std::vector<PatchBrowserEntry>& entries, const juce::String& query,
                                           PatchSort sort)
{
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (patchEntryMatches(entries[i], query))
            shown.push_back(i);
    // Rank and group are compared before the chosen sort, so sorting by date does not mix groups.
    // Equal dates fall back to the title, in natural order with "Lead 2" before "Lead 10", and
    // equal titles to the path, which gives the order a fixed result although std::sort is not
    // stable.
    const auto before = [&entries, sort](std::size_t a, std::size_t b) {
        const PatchBrowserEntry& x = entries[a];
        const PatchBrowserEntry& y = entries[b];
        if (x.location.rank != y.location.rank)
            return x.location.rank < y.location.rank;
        if (const int group = x.location.group.compareNatural(y.location.group); group != 0)
            return group < 0;
        if (sort == PatchSort::byDate && x.date != y.date)
            return x.date > y.date;
        if (const int name = x.title.compareNatural(y.title); name != 0)
            return name < 0;
        return x.location.file.getFullPathName() < y.location.file.getFullPathName();
    };
    std::sort(shown.begin(), shown.end(), before);
    return shown;
}

} // namespace kelto::morva
