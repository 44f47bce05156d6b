// The SAMPLE FILES panel: every sample slot of the rack's sample players that has a saved location
// or a decode request, with its load state, and two repairs that only ever reload the saved
// content: LOCATE ORIGINAL... (a chosen file, identity-checked) and RETRY SAVED FILE. Rebuilds its
// rows from the processor every 250 ms; never edits the patch itself. Message thread only.
#pragma once

#include "editor/ListPanel.h"
#include "plugin/DecodedSampleAsset.h"
#include "plugin/patch/PatchSnapshot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelto::morva
{

class MorvaProcessor;

// One listed sample slot.
struct SampleAssetStatus
{
    std::uint32_t moduleId = 0;
    std::uint8_t slot = 0;
    juce::String moduleTitle;
    SampleAssetReference reference;
    SampleAssetState state = SampleAssetState::none;
    juce::String message;
    bool audioPresent = false; // the audio thread holds a decoded buffer for the slot
    bool unverified = false;   // decoded from a saved reference without a content hash
};

// The file patterns of LOCATE ORIGINAL...'s chooser.
inline constexpr const char* locateSamplePatterns = "*.wav;*.aif;*.aiff;*.flac;*.ogg";

// The status word and its colour for a state; unknown values read as NOT LOADED.
juce::String sampleAssetStateWord(SampleAssetState state);
juce::Colour sampleAssetStateColour(SampleAssetState state);
// The wrapped third line of a row.
juce::String sampleAssetDetailText(const SampleAssetStatus& row);
// Gathers the rows from the processor (its request, patch and publication state).
std::vector<SampleAssetStatus> gatherSampleAssets(MorvaProcessor& processor);

class SampleAssetPanel : public ListPanel
{
public:
    explicit SampleAssetPanel(MorvaProcessor& processor);
    ~SampleAssetPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void selectedRowsChanged(int lastRowSelected) override;
    void returnKeyPressed(int row) override;

    // Gathers the rows anew (every poll: decode jobs count nothing), keeping the selected slot.
    void refreshAssets();
    void updateActions();
    // Opens the chooser for the selected row; its completion is finishLocate.
    void locateSelected();
    // The chooser's completion: an empty file is a cancel.
    void finishLocate(const SampleAssetStatus& row, const juce::File& chosen);
    // RETRY SAVED FILE.
    void retrySavedFile();
    // The list's first selected row when it names a row, else -1.
    int selectedRow() const;

    MorvaProcessor& processor;
    std::vector<SampleAssetStatus> rows;
    juce::TextButton locateButton { "LOCATE ORIGINAL..." };
    juce::TextButton retryButton { "RETRY SAVED FILE" };
    juce::Label hint;
    std::unique_ptr<juce::FileChooser> chooser;
    bool chooserOpen = false;

private:
    void refresh() override { refreshAssets(); }
    void paintRow(int row, juce::Graphics& g, int width, int height) override;
};

} // namespace kelto::morva
