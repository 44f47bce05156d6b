/*
 * Runs the patch browser panel: a search box, two sort buttons and a list that fills while a scan
 * reads the files. On each timer tick, scanned entries are appended to entries; refresh then
 * derives shown, a list of positions in entries, from the search text and the sort. Row numbers
 * count positions in shown, so they are translated through shownEntry before an entry is touched.
 * Keys from the search box and from the panel meet in navigate, while loading and closing are left
 * to the two callbacks given at construction.
 */
#include "editor/PatchBrowserPanel.h"

#include "editor/EditorFont.h"
#include "editor/ListPanelLook.h"
#include "editor/PatchMenu.h"
#include "editor/PatchThumbnail.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
constexpr int entryRowHeight = 76;
constexpr int thumbnailMargin = 6;
// The text column begins after the picture, its margin on both sides and 4 px more.
constexpr int textLeft = patchThumbnailWidth + 2 * thumbnailMargin + 4;
constexpr int asideWidth = 210;

bool isNavigationKey(const juce::KeyPress& key)
{
    return key.isKeyCode(juce::KeyPress::upKey) || key.isKeyCode(juce::KeyPress::downKey)
        || key.isKeyCode(juce::KeyPress::returnKey) || key.isKeyCode(juce::KeyPress::escapeKey);
}

juce::String patchCount(std::size_t count)
{
    return juce::String(static_cast<juce::int64>(count)) + (count == 1 ? " patch" : " patches");
}
} // namespace

// Offers arrows, Return and Escape to the panel first, so the list can be driven while the focus
// stays in the search box. A key the handler declines, such as Down on an empty list, goes on to
// the text editor.
bool PatchSearchBox::keyPressed(const juce::KeyPress& key)
{
    if (isNavigationKey(key) && onNavigationKey && onNavigationKey(key))
        return true;
    return juce::TextEditor::keyPressed(key);
}

// With 12 of 40 read this gives "Reading 12 of 40 patches...". Once finished, with 5 matches and 2
// failures, it begins "5 of 40 patches shown  |  2 could not be read". A total of 0 before the end
// is treated as not known yet, so no count is shown.
juce::String patchBrowserProgressText(std::size_t read, std::size_t total, bool finished, std::size_t shown,
                                      std::size_t broken)
{
    if (!finished)
        return total == 0 ? juce::String("Reading patches...")
                          : "Reading " + juce::String(static_cast<juce::int64>(read)) + " of " + patchCount(total) + "...";
    juce::String text = shown == total ? patchCount(total)
                                       : juce::String(static_cast<juce::int64>(shown)) + " of " + patchCount(total) + " shown";
    if (broken > 0)
        text << "  |  " << juce::String(static_cast<juce::int64>(broken)) << " could not be read";
    return text + ". Return loads the selected patch, Escape closes.";
}

PatchBrowserPanel::PatchBrowserPanel(PatchBrowserFolders folders, std::function<juce::String(const PatchBrowserEntry&)> load,
                                     std::function<void()> close)
    : ListPanel("Patches", entryRowHeight), loadEntry(std::move(load)), closeBrowser(std::move(close))
{
    setSize(820, 580);
    setWantsKeyboardFocus(true);
    searchBox.setTextToShowWhenEmpty("Search title, tags, modules", juce::Colour(0xFF7F8A85));
    searchBox.setFont(editorFont(12.0f));
    searchBox.onTextChange = [this] { refreshRows(); };
    searchBox.onNavigationKey = [this](const juce::KeyPress& key) { return navigate(key); };
    addAndMakeVisible(searchBox);
    for (auto* button : { &nameButton, &dateButton })
    {
        // The toggle state shows which sort is active and is set by setSort alone after
        // construction. If clicks toggled it, clicking the active button would switch its light
        // off.
        button->setClickingTogglesState(false);
        addAndMakeVisible(button);
    }
    nameButton.setTooltip("Sort each group by title");
    dateButton.setTooltip("Sort each group by date, newest first");
    nameButton.onClick = [this] { setSort(PatchSort::byName); };
    dateButton.onClick = [this] { setSort(PatchSort::byDate); };
    nameButton.setToggleState(true, juce::dontSendNotification);
    // The thumbnails' font is made here, on the message thread, before the scan draws with it.
    scan = std::make_unique<PatchBrowserScan>(std::move(folders), thumbnailNameFont());
    progress = patchBrowserProgressText(0, 0, false, 0, 0);
    // Comes last because each tick uses scan, which must exist by then.
    startListing(patchBrowserTickMs);
}

// The timer is stopped before the members it works with are destroyed.
PatchBrowserPanel::~PatchBrowserPanel() { stopTimer(); }

void PatchBrowserPanel::paint(juce::Graphics& g)
{
    paintListPanelHeader(g, getWidth(), "PATCH BROWSER", progress);
    // Its edge over the rack.
    g.setColour(juce::Colour(0xFF6F5134));
    g.drawRect(getLocalBounds());
}

void PatchBrowserPanel::resized()
{
    ListPanel::resized();
    // The buttons are cut from the right and the search box takes what is left: at width 820 the
    // strip is 436 wide, and 56 + 4 + 56 + 8 go to buttons and gaps, leaving 312.
    auto row = panelBox(getWidth() / 2 - 40, 10, getWidth() / 2 + 40 - 14, 24);
    dateButton.setBounds(row.removeFromRight(56));
    row.removeFromRight(4);
    nameButton.setBounds(row.removeFromRight(56));
    row.removeFromRight(8);
    searchBox.setBounds(row);
}

bool PatchBrowserPanel::keyPressed(const juce::KeyPress& key) { return navigate(key); }

// Returns whether the key was used. Escape and Return count as used even when there is nothing to
// close or load.
bool PatchBrowserPanel::navigate(const juce::KeyPress& key)
{
    if (key.isKeyCode(juce::KeyPress::escapeKey))
    {
        if (closeBrowser)
            closeBrowser();
        return true;
    }
    if (key.isKeyCode(juce::KeyPress::returnKey))
    {
        loadRow(list.getSelectedRow());
        return true;
    }
    const int step = key.isKeyCode(juce::KeyPress::upKey) ? -1 : key.isKeyCode(juce::KeyPress::downKey) ? 1 : 0;
    if (step == 0 || getNumRows() == 0)
        return false;
    const int selected = list.getSelectedRow();
    // With no selection either arrow picks the first row; otherwise the step is clamped, so the
    // selection stops at both ends instead of wrapping.
    list.selectRow(std::clamp(selected < 0 ? 0 : selected + step, 0, getNumRows() - 1));
    return true;
}

void PatchBrowserPanel::timerCallback()
{
    if (takeScannedEntries())
        refreshRows();
}

// Takes a limited batch per tick and reports whether anything worth a refresh changed. Appending
// may reallocate entries, so pointers into it do not survive this call, whereas the positions held
// in shown do.
bool PatchBrowserPanel::takeScannedEntries()
{
    std::vector<PatchBrowserEntry> taken = scan->takeEntries(patchEntriesPerTick);
    for (PatchBrowserEntry& entry : taken)
        entries.push_back(std::move(entry));
    // One number stands for all the progress counts. The finished flag adds 1, so a scan that ends
    // without a new entry still triggers the refresh that replaces the "Reading" text: 40 + 40 +
    // 40 becomes 121.
    const std::size_t sum = entries.size() + scan->read() + scan->total() + (scan->finished() ? 1 : 0);
    const bool moved = !taken.empty() || sum != progressSum;
    progressSum = sum;
    return moved;
}

void PatchBrowserPanel::refresh()
{
    // The selection is remembered as a position in entries, and must be read before shown is
    // rebuilt, since the same row may then mean another patch. With nothing selected,
    // entries.size() serves as a value that no element of shown can equal.
    const PatchBrowserEntry* selected = shownEntry(list.getSelectedRow());
    const std::size_t selectedIndex = selected != nullptr ? static_cast<std::size_t>(selected - entries.data()) : entries.size();
    shown = shownPatchEntries(entries, searchBox.getText(), sort);
    const auto broken = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(), [](const PatchBrowserEntry& e) { return e.error.isNotEmpty(); }));
    // Every read entry has been taken once the scan is done and its queue empty.
    const bool allTaken = scan->finished() && entries.size() == scan->read();
    progress = patchBrowserProgressText(entries.size(), scan->total(), allTaken, shown.size(), broken);
    // The list has to learn its new row count before a row is selected.
    list.updateContent();
    const auto at = std::find(shown.begin(), shown.end(), selectedIndex);
    // The selection follows its patch to the new row, or falls back to the first row if the search
    // hides it. The first true keeps the list from scrolling, so entries arriving during a scan do
    // not move it under the user.
    if (at != shown.end())
        list.selectRow(static_cast<int>(at - shown.begin()), true, true);
    else if (!shown.empty())
        list.selectRow(0, true, true);
    else
        list.deselectAllRows();
    repaint();
}

void PatchBrowserPanel::setSort(PatchSort chosen)
{
    sort = chosen;
    nameButton.setToggleState(sort == PatchSort::byName, juce::dontSendNotification);
    dateButton.setToggleState(sort == PatchSort::byDate, juce::dontSendNotification);
    refreshRows();
}

int PatchBrowserPanel::getNumRows() { return static_cast<int>(shown.size()); }

// Null for a row outside shown, including the -1 that the list reports without a selection. The
// pointer is good only until entries next grows.
const PatchBrowserEntry* PatchBrowserPanel::shownEntry(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= shown.size())
        return nullptr;
    return &entries[shown[static_cast<std::size_t>(row)]];
}

void PatchBrowserPanel::returnKeyPressed(int row) { loadRow(row); }

void PatchBrowserPanel::listBoxItemDoubleClicked(int row, const juce::MouseEvent&) { loadRow(row); }

void PatchBrowserPanel::loadRow(int row)
{
    const PatchBrowserEntry* entry = shownEntry(row);
    // Return or a double click on an entry that already failed does nothing.
    if (entry == nullptr || entry->error.isNotEmpty() || !loadEntry)
        return;
    const juce::String error = loadEntry(*entry);
    if (error.isEmpty())
    {
        if (closeBrowser)
            closeBrowser();
        return;
    }
    // A failed load marks the entry itself: its row now shows the reason, it joins the "could not
    // be read" count and it is not tried again in this panel. The write goes through entries
    // because shownEntry hands out a pointer to const.
    entries[shown[static_cast<std::size_t>(row)]].error = error;
    refreshRows();
}

void PatchBrowserPanel::paintRow(int row, juce::Graphics& g, int width, int height)
{
    // Needs a row below getNumRows(), since the result is dereferenced directly.
    const PatchBrowserEntry& entry = *shownEntry(row);
    const juce::Rectangle<int> picture(thumbnailMargin, thumbnailMargin, patchThumbnailWidth, patchThumbnailHeight);
    if (entry.thumbnail.isValid())
        g.drawImageAt(entry.thumbnail, picture.getX(), picture.getY());
    else
    {
        g.setColour(juce::Colour(0xFF2B1C1C));
        g.fillRect(picture);
    }
    const int textWidth = width - textLeft - 8;
    g.setColour(juce::Colour(0xFFF0DFC2));
    g.setFont(editorFont(13.0f, true));
    // The title's box ends exactly where the group and date box begins, 8 + asideWidth from the
    // right edge, so a long title is cut short and does not run into it.
    g.drawText(entry.title, panelBox(textLeft, 4, textWidth - asideWidth, 18), juce::Justification::centredLeft, true);
    g.setColour(juce::Colour(0xFF8E9C96));
    g.setFont(editorFont(10.0f));
    g.drawText(entry.location.group + "  |  " + entry.date.formatted("%Y-%m-%d %H:%M"),
               panelBox(width - 8 - asideWidth, 4, asideWidth, 18), juce::Justification::centredRight, true);

    g.setFont(editorFont(11.0f));
    // The failure sentence takes two lines in place of description, modules and tags, which stay
    // empty for a file that could not be read.
    if (entry.error.isNotEmpty())
    {
        g.setColour(juce::Colour(0xFFE58F7F));
        g.drawFittedText("Does not load: " + entry.error, panelBox(textLeft, 22, textWidth, 32), juce::Justification::topLeft, 2);
        return;
    }
    g.setColour(juce::Colour(0xFFD8D0C0));
    g.drawText(entry.description, panelBox(textLeft, 22, textWidth, 16), juce::Justification::centredLeft, true);
    g.setFont(editorFont(10.0f));
    g.setColour(juce::Colour(0xFF91D8BC));
    g.drawText(playKindText(entry.play).toUpperCase() + "  |  " + entry.moduleNames.joinIntoString(", "),
               panelBox(textLeft, 39, textWidth, 15), juce::Justification::centredLeft, true);
    g.setColour(juce::Colour(0xFFB8C6BF));
    // In a row 76 high this leaves 17 px for the tags, ending 4 px above the row's bottom.
    g.drawText(entry.tags.joinIntoString("  "), panelBox(textLeft, 55, textWidth, height - 59),
               juce::Justification::centredLeft, true);
}

} // namespace kelto::morva
