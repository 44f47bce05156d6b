/*
 * Merges three pieces of processor state, the patch, the decode requests and the published audio,
 * into one list of rows, then draws that list and acts on it. refreshAssets replaces the rows and
 * restores the selection by module and slot, and updateActions derives the buttons and the hint
 * from the selected row. Locating and retrying both call processor.scheduleSampleDecode and then
 * refresh, so the panel learns the outcome from the gathered state and not from a return value.
 * While a chooser is open, chooserOpen keeps both actions off.
 */
#include "editor/SampleFilesPanel.h"

#include "editor/DialogFolders.h"
#include "editor/EditorFont.h"
#include "editor/ListPanelLook.h"
#include "engine/catalog/ModuleCatalog.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/SampleDecodeService.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
constexpr int sampleRowHeight = 86;
constexpr const char* noSelectionHint = "Select a sample to inspect or repair its link.";
constexpr const char* identityHint = "Relinking verifies the original content; a different file leaves the patch unchanged.";
constexpr const char* noIdentityHint = "No saved identity. Use the player's LOAD SAMPLE button to choose a replacement.";

juce::String text(const std::string& s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); }
// The length is passed explicitly because a string_view need not end in a null byte.
juce::String text(std::string_view s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); }

bool samplePlayer(ModuleType type)
{
    return type == ModuleType::clipCell || type == ModuleType::sliceHarbor || type == ModuleType::hitConstellation;
}

// Caller holds samplePublicationMutex.
bool audioPresentLocked(const MorvaProcessor& processor, std::uint32_t moduleId, std::uint8_t slot)
{
    // The first publication of the module without a release request decides the answer, even when
    // its asset for this slot is null. One marked for release is passed over, so audio on its way
    // out does not count as present. The slot indexes assets unchecked and must be a valid slot
    // number.
    for (const auto& publication : processor.samplePublications)
        if (publication.moduleId.load(std::memory_order_acquire) == moduleId && !publication.releaseRequested)
            return publication.assets[slot] != nullptr;
    return false;
}
} // namespace

juce::String sampleAssetStateWord(SampleAssetState state)
{
    switch (state)
    {
        // Leaves the switch for the same final return that a value outside the enum reaches.
        case SampleAssetState::none: break;
        case SampleAssetState::loading: return "LOADING";
        case SampleAssetState::ready: return "READY";
        case SampleAssetState::missing: return "MISSING";
        case SampleAssetState::differentFile: return "DIFFERENT FILE";
        case SampleAssetState::loadFailed: return "LOAD FAILED";
    }
    return "NOT LOADED";
}

juce::Colour sampleAssetStateColour(SampleAssetState state)
{
    if (state == SampleAssetState::loading)
        return juce::Colour(0xFF97CCE0);
    if (state == SampleAssetState::ready)
        return juce::Colour(0xFF91D8BC);
    // Every other state shares this colour, from none to loadFailed, so only the status word tells
    // them apart.
    return juce::Colour(0xFFEFBC85);
}

juce::String sampleAssetDetailText(const SampleAssetStatus& row)
{
    // A message wins over the loading text, and the format line appears only when neither applies.
    // A ready stereo sample without a message reads "2 ch / 48000 Hz / 96000 frames". The two
    // notes below are appended to whichever text was chosen.
    juce::String detail;
    if (row.message.isNotEmpty())
        detail = row.message;
    else if (row.state == SampleAssetState::loading)
        detail = "Reading and verifying the sample in the background...";
    else
        detail = juce::String(static_cast<int>(row.reference.channels)) + " ch / "
               + juce::String(static_cast<juce::int64>(row.reference.sampleRate)) + " Hz / "
               + juce::String(static_cast<juce::int64>(row.reference.frames)) + " frames";
    // Happens when a newer request is loading or has failed while the slot's published buffer is
    // still there.
    if (row.audioPresent && row.state != SampleAssetState::ready)
        detail += "  Current audio is retained.";
    if (row.unverified)
        detail += "  UNVERIFIED: the patch saved no content hash for this file.";
    return detail;
}

// Builds one row per slot, in patch order, with the slot number rising within each module. The
// request mutex is held for the whole pass, and the model and publication mutexes are each taken
// inside it for a short time. Code elsewhere that nests these locks must take the request mutex
// first, or the two threads can deadlock.
std::vector<SampleAssetStatus> gatherSampleAssets(MorvaProcessor& processor)
{
    std::vector<SampleAssetStatus> gathered;
    std::lock_guard requestLock(processor.sampleRequestMutex);
    // Copied so that the loop below can build strings and search requests without holding up users
    // of the model mutex.
    PatchSnapshot copy;
    {
        std::lock_guard modelLock(processor.model.mutex);
        copy = processor.model.current;
    }
    for (const ModulePlacement& module : copy.modules)
    {
        if (!samplePlayer(module.type))
            continue;
        for (std::uint8_t slot = 0; slot < moduleSampleSlots; ++slot)
        {
            const auto request = processor.sampleRequests.find({ module.id, slot });
            const bool requested = request != processor.sampleRequests.end();
            const SampleAssetReference& reference = module.samples[slot];
            // A slot with a request but no saved location is still listed, so that its progress or
            // failure can be seen.
            if (reference.location.empty() && !requested)
                continue;
            SampleAssetStatus row;
            row.moduleId = module.id;
            row.slot = slot;
            row.moduleTitle = text(moduleSpec(module.type).name);
            row.reference = reference;
            {
                std::lock_guard publicationLock(processor.samplePublicationMutex);
                row.audioPresent = audioPresentLocked(processor, module.id, slot);
            }
            // A request outranks the audio: if it reports missing while a buffer is published, the
            // row says MISSING and adds that the current audio is retained. Without a request,
            // published audio alone makes the row ready; with neither, the state stays none and
            // the message suggests a repair.
            if (requested)
            {
                row.state = request->second.state;
                row.message = text(request->second.message);
                row.unverified = request->second.unverified;
            }
            else if (row.audioPresent)
                row.state = SampleAssetState::ready;
            else
                row.message = reference.storage == SampleStorage::managed
                    ? "Managed folder is not resolved. Locate the original sample."
                    : "Sample is not loaded. Retry its saved location or locate the file.";
            gathered.push_back(std::move(row));
        }
    }
    return gathered;
}

SampleAssetPanel::SampleAssetPanel(MorvaProcessor& p) : ListPanel("Sample files", sampleRowHeight), processor(p)
{
    setSize(700, 500);
    addAndMakeVisible(locateButton);
    addAndMakeVisible(retryButton);
    addAndMakeVisible(hint);
    hint.setFont(editorFont(11.0f));
    hint.setColour(juce::Label::textColourId, juce::Colour(0xFFB8C6BF));
    locateButton.onClick = [this] { locateSelected(); };
    retryButton.onClick = [this] { retrySavedFile(); };
    locateButton.setTooltip("Find the original file. Its saved SHA-256 identity must match.");
    retryButton.setTooltip("Try loading the saved linked location again, with identity verification.");
    startListing(250);
}

SampleAssetPanel::~SampleAssetPanel()
{
    chooser.reset(); // its completion can no longer run
}

void SampleAssetPanel::paint(juce::Graphics& g)
{
    paintListPanelHeader(g, getWidth(), "SAMPLE FILES",
                         "Locate moved samples without changing their sound. All three sample-player families appear here.");
    // refreshAssets hides the list when there are no rows, but its bounds remain, so the text goes
    // where the list would be.
    if (rows.empty())
    {
        const auto area = list.getBounds();
        g.drawText("No sample files in this rack. Use LOAD SAMPLE on a player to begin.",
                   panelBox(area.getX() + 18, area.getY() + 18, area.getWidth() - 36, area.getHeight() - 36),
                   juce::Justification::centred, true);
    }
}

void SampleAssetPanel::resized()
{
    // At 700 by 500, below is 424: the buttons take 32, the hint 30 and the list's share is 362,
    // of which 5 stay as a gap. The hint then starts at y 426 and the buttons at 456, ending 12
    // above the bottom edge. As the panel shrinks, the list gives up its height first, then the
    // hint, then the buttons.
    const int width = std::max(0, getWidth() - 24);
    const int below = std::max(0, getHeight() - 76);
    const int buttonHeight = std::min(below, 32);
    const int aboveButtons = below - buttonHeight;
    const int hintHeight = std::min(aboveButtons, 30);
    const int listHeight = aboveButtons - hintHeight;
    hint.setBounds(panelBox(12, 64 + listHeight, width, hintHeight));
    list.setBounds(panelBox(12, 64, width, listHeight - 5));
    locateButton.setBounds(panelBox(12, 64 + aboveButtons, 178, buttonHeight));
    retryButton.setBounds(panelBox(202, 64 + aboveButtons, 166, buttonHeight));
}

int SampleAssetPanel::getNumRows() { return static_cast<int>(rows.size()); }

void SampleAssetPanel::paintRow(int row, juce::Graphics& g, int width, int)
{
    const SampleAssetStatus& r = rows[static_cast<std::size_t>(row)];

    g.setFont(editorFont(12.0f, true));
    g.setColour(juce::Colour(0xFFEEE6D5));
    // Slots are stored from 0 and shown from 1.
    g.drawText(r.moduleTitle + " #" + juce::String(r.moduleId) + " / SLOT " + juce::String(r.slot + 1),
               panelBox(12, 4, width - 160, 19), juce::Justification::centredLeft, true);
    g.setColour(sampleAssetStateColour(r.state));
    g.drawText(sampleAssetStateWord(r.state), panelBox(width - 142, 4, 130, 19), juce::Justification::centredRight, true);

    g.setColour(juce::Colour(0xFFEEE6D5));
    g.setFont(editorFont(11.5f));
    const juce::String name = r.reference.name.empty() ? juce::String("Sample file") : text(r.reference.name);
    g.drawText(name, panelBox(12, 24, width - 24, 19), juce::Justification::centredLeft, true);

    g.setColour(juce::Colour(0xFFACB9B2));
    g.setFont(editorFont(11.0f));
    // Unlike the boxes above, 56 is the baseline of the first text line, not its top edge.
    g.drawMultiLineText(sampleAssetDetailText(r), 12, 56, std::max(0, width - 24), juce::Justification::left);
}

void SampleAssetPanel::selectedRowsChanged(int) { updateActions(); }

void SampleAssetPanel::returnKeyPressed(int) { locateSelected(); }

int SampleAssetPanel::selectedRow() const
{
    // The list's selection is only an index and may lie past the end of rows that have since
    // shrunk, so it is checked before anyone uses it as a subscript.
    const int row = list.getSelectedRow(0);
    return row >= 0 && row < static_cast<int>(rows.size()) ? row : -1;
}

void SampleAssetPanel::refreshAssets()
{
    // The selection is remembered by module and slot because a row's index can change between
    // polls: when an earlier sample goes, the slot at row 3 moves to row 2.
    std::uint32_t keyModule = 0;
    std::uint8_t keySlot = 0;
    if (const int row = selectedRow(); row >= 0)
    {
        keyModule = rows[static_cast<std::size_t>(row)].moduleId;
        keySlot = rows[static_cast<std::size_t>(row)].slot;
    }

    rows = gatherSampleAssets(processor);

    list.setVisible(!rows.empty());
    list.updateContent();
    // Cleared first, since the old index may now name a different slot.
    list.deselectAllRows();
    // The true argument stops the list from scrolling to the row, so a poll does not pull the view
    // back while the user is looking elsewhere.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].moduleId == keyModule && rows[i].slot == keySlot)
            list.selectRow(static_cast<int>(i), true, false);
    // Falls back to the first row when nothing was selected or the selected slot is no longer
    // listed.
    if (selectedRow() < 0 && !rows.empty())
        list.selectRow(0, true, false);
    // Needed even when the same slot is selected again, as its saved reference may have changed
    // since the last poll.
    updateActions();
    list.repaint();
    repaint();
}

void SampleAssetPanel::updateActions()
{
    const int row = selectedRow();
    if (row < 0 || chooserOpen)
    {
        locateButton.setEnabled(false);
        retryButton.setEnabled(false);
        hint.setText(noSelectionHint, juce::dontSendNotification);
        list.setTooltip({});
        return;
    }
    const SampleAssetReference& reference = rows[static_cast<std::size_t>(row)].reference;
    // Both repairs need a saved hash to compare with. Retry also needs the reference to resolve to
    // a file, so a sample with a hash but no usable location can only be located.
    const bool identity = !reference.hash.empty();
    locateButton.setEnabled(identity);
    retryButton.setEnabled(identity && sampleReferenceFile(reference) != juce::File());
    hint.setText(identity ? identityHint : noIdentityHint, juce::dontSendNotification);
    list.setTooltip(text(reference.location));
}

// The Return key comes here without passing through the button, so the button's enabled state is
// tested as the common guard. It is off without a saved hash and while a chooser is open.
void SampleAssetPanel::locateSelected()
{
    const int row = selectedRow();
    if (!locateButton.isEnabled() || row < 0)
        return;
    // Taken by value because polls replace rows while the dialog is open, which would leave a
    // reference dangling.
    const SampleAssetStatus copy = rows[static_cast<std::size_t>(row)];
    chooser = std::make_unique<juce::FileChooser>(
        "Locate original sample (content must match)",
        dialogFolder(juce::File::getSpecialLocation(juce::File::userDocumentsDirectory),
                     juce::File::getSpecialLocation(juce::File::userHomeDirectory)),
        locateSamplePatterns, true, false,
        this);
    // Set before updateActions, which then disables both buttons, so a second request cannot
    // replace the chooser that is still in use.
    chooserOpen = true;
    updateActions();

    // A dialog needs a screen; without one the chooser stays open until the panel goes.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    // Becomes null if the panel is deleted, and the completion then does nothing.
    juce::Component::SafePointer<SampleAssetPanel> safe(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [safe, copy](const juce::FileChooser& finished) {
                             if (auto* panel = safe.getComponent())
                                 panel->finishLocate(copy, finished.getResult());
                         });
}

// The row handed in decides which slot receives the file, not the current selection, which may
// have moved while the dialog was open.
void SampleAssetPanel::finishLocate(const SampleAssetStatus& row, const juce::File& chosen)
{
    // Cleared ahead of refreshAssets, whose call to updateActions would otherwise leave the
    // buttons disabled.
    chooserOpen = false;
    if (chosen != juce::File())
        processor.scheduleSampleDecode(row.moduleId, row.slot, chosen, true);
    refreshAssets();
}

void SampleAssetPanel::retrySavedFile()
{
    const int row = selectedRow();
    if (!retryButton.isEnabled() || row < 0)
        return;
    // Refers into rows, so it must not be used after refreshAssets has replaced them.
    const SampleAssetStatus& r = rows[static_cast<std::size_t>(row)];
    // Resolved again at this moment, since the button's state dates from the last update.
    if (const juce::File file = sampleReferenceFile(r.reference); file != juce::File())
        processor.scheduleSampleDecode(r.moduleId, r.slot, file, true);
    refreshAssets();
}

} // namespace kelto::morva
