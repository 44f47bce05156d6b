// The patch browser: the installed examples and the user's patches in groups, each row with its
// rack's picture, title, description, play kind, modules, tags and date, or why the file does not
// load. A search box (title, description, tags, module names), NAME and DATE sorting, and a
// progress line while the background scan reads. Arrows move, Return loads the selected patch,
// Escape closes. Each tick takes a bounded number of the scan's entries. Message thread only.
#pragma once

#include "editor/ListPanel.h"
#include "editor/PatchBrowserScan.h"

#include <functional>
#include <memory>
#include <vector>

namespace kelto::morva
{

inline constexpr std::size_t patchEntriesPerTick = 16;
inline constexpr int patchBrowserTickMs = 15;

// The search box, passing arrows, Return and Escape to the browser first.
class PatchSearchBox : public juce::TextEditor
{
public:
    bool keyPressed(const juce::KeyPress& key) override;
    std::function<bool(const juce::KeyPress&)> onNavigationKey;
};

// "Reading 120 of 500 patches..." while reading (a lone "Reading patches..." while listing), then
// the count shown, of how many, and how many could not be read.
juce::String patchBrowserProgressText(std::size_t read, std::size_t total, bool finished, std::size_t shown,
                                      std::size_t broken);

class PatchBrowserPanel : public ListPanel
{
public:
    // load installs an entry's patch and returns the failure sentence, empty on success; close is
    // asked for after a load and on Escape.
    PatchBrowserPanel(PatchBrowserFolders folders, std::function<juce::String(const PatchBrowserEntry&)> load,
                      std::function<void()> close);
    ~PatchBrowserPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void timerCallback() override;

    int getNumRows() override;
    void returnKeyPressed(int row) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent&) override;

    // Takes at most patchEntriesPerTick finished entries from the scan; true when it took any or
    // the scan's progress moved.
    bool takeScannedEntries();
    void setSort(PatchSort sort);
    // Loads the shown entry at row: a broken entry loads nothing; a failed load writes its sentence
    // into the entry; a load closes the browser.
    void loadRow(int row);
    // The entry shown at row, or null.
    const PatchBrowserEntry* shownEntry(int row) const;

    PatchSearchBox searchBox;
    juce::TextButton nameButton { "NAME" };
    juce::TextButton dateButton { "DATE" };
    std::unique_ptr<PatchBrowserScan> scan;
    std::vector<PatchBrowserEntry> entries;
    std::vector<std::size_t> shown;
    PatchSort sort = PatchSort::byName;
    juce::String progress;

private:
    void refresh() override;
    void paintRow(int row, juce::Graphics& g, int width, int height) override;
    bool navigate(const juce::KeyPress& key);

    std::function<juce::String(const PatchBrowserEntry&)> loadEntry;
    std::function<void()> closeBrowser;
    std::size_t progressSum = 0;
};

} // namespace kelto::morva
