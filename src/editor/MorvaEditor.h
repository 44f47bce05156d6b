// The plug-in's editor window: header with title, rack-size, history, cable, panic and patch
// buttons and the status line; the action strip; the module library; the zoom bar over the rack
// viewport; the module help beside the rack while open; the workshop band across the bottom. Polls
// the processor every 83 ms.
// Message thread only.
#pragma once

#include "canvas/RackCanvas.h"
#include "canvas/RackViewport.h"
#include "editor/ModuleBrowser.h"
#include "editor/ModuleHelpPanel.h"
#include "editor/MorvaLookAndFeel.h"
#include "editor/PatchMenu.h"
#include "editor/ViewPreferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kelto::morva
{

class MorvaProcessor;
class PatchBrowserPanel;
struct PatchBrowserEntry;

// "<modules> MODULES  |  <cables> CABLES  |  <columns> HP x <rows>".
juce::String statusLineText(const PatchSnapshot& patch);

inline constexpr const char* defaultHintText = "Auto Patch fills gaps. Inspire builds a new rack; Undo restores it.";

class MorvaEditor : public juce::AudioProcessorEditor, public juce::DragAndDropContainer, public juce::Timer
{
public:
    // viewPreferences: the file of the view preferences that outlive the window (tests give their own).
    explicit MorvaEditor(MorvaProcessor& processor, juce::File viewPreferences = userViewPreferencesFile());
    ~MorvaEditor() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void timerCallback() override;

    // Zoom one preset step up or down, or to 1.0, anchored at the view centre.
    void zoomIn();
    void zoomOut();
    void zoomReset();

    // The action strip: AUTO PATCH, INSPIRE PATCH and GUIDE.
    void runAutoPatch();
    void runInspirePatch();
    void showGuide();

    // The PATCH menu. choosePatchFile opens the asynchronous dialog; finishPatchFileChoice is its
    // completion (an empty file is a cancel; a save makes the chosen file's missing folders) and
    // returns the failure sentence, empty on success.
    void showPatchMenu();
    void applyPatchMenuChoice(int itemId);
    // The closed menu's answer: redraws the editor at once, then applies the choice on a later turn
    // of the message loop, so that neither a slow load nor a dialog leaves the menu drawn over the rack.
    void applyPatchMenuChoiceAfterRedraw(int itemId);
    // asText saves the readable text form; a load reads either form.
    void choosePatchFile(bool save, bool asText = false);
    juce::String finishPatchFileChoice(const juce::File& chosen, bool save, bool asText = false);
    // Loads source as "Load patch..." does (one undo step, full replacement); on success the next
    // file dialog starts at remembered. Returns the failure sentence, empty on success.
    juce::String openPatchFile(const juce::File& source, const juce::File& remembered);
    // Loads an installed example; a failure shows the "Patch not loaded" alert.
    void loadExamplePatch(const ExamplePatchEntry& example);
    // Loads an example as loadExamplePatch does, returning the failure sentence instead.
    juce::String openExamplePatch(const ExamplePatchEntry& example);
    // The patch browser over the editor (the user's patch folder, the installed examples); one at a
    // time. A browsed patch loads as the PATCH menu's files and examples do.
    void showPatchBrowser();
    void closePatchBrowser();
    juce::String openBrowsedPatch(const PatchBrowserEntry& entry);
    void restoreDefaultPatch();

    // The module help: opened (or switched) on a type from a module's or a tile's menu, closed by
    // its CLOSE button or Escape; the rack gives it room while it shows.
    void showModuleHelp(ModuleType type);
    void closeModuleHelp();

    // Shows a sentence in the status line for five seconds; the tick then writes the status line again.
    void showStatusMessage(const juce::String& message);

    MorvaProcessor& processor;
    MorvaLookAndFeel lookAndFeel;
    ModuleBrowser moduleBrowser;
    RackCanvas rackCanvas;
    RackViewport rackViewport;
    ModuleHelpPanel helpPanel;
    juce::Component zoomBar;
    juce::Label zoomLabel;
    juce::Label zoomHintLabel;
    juce::TextButton zoomOutButton { "-" };
    juce::TextButton zoomResetButton { "100%" };
    juce::TextButton zoomInButton { "+" };
    juce::TextButton fitWidthButton { "FIT WIDTH" };
    juce::TextButton knobWheelButton { "KNOB WHEEL OFF" };
    juce::TextButton narrowerButton { "- WIDTH" };
    juce::TextButton widerButton { "+ WIDTH" };
    juce::TextButton removeRowButton { "- ROW" };
    juce::TextButton addRowButton { "+ ROW" };
    juce::TextButton undoButton { "UNDO RACK" };
    juce::TextButton redoButton { "REDO RACK" };
    juce::TextButton cablesButton { "CABLES FULL" };
    juce::TextButton panicButton { "PANIC" };
    juce::TextButton patchButton { "PATCH" };
    juce::TextButton browseButton { "BROWSE" };
    juce::Component actionStrip;
    juce::TextButton autoPatchButton { "AUTO PATCH" };
    juce::TextButton inspireButton { "INSPIRE PATCH" };
    juce::TextButton guideButton { "GUIDE" };
    juce::TextButton workshopButton { "WORKSHOP" };
    // The workshop band: an empty component until the workshop panel exists.
    std::unique_ptr<juce::Component> workshopPanel;
    juce::ComboBox inspireModeBox;
    juce::Label hintLabel;
    juce::Label titleLabel;
    juce::Label statusLabel;
    juce::TooltipWindow tooltipWindow { this, 500 };
    std::uint64_t lastRevisionSum = 0;
    bool cablesDimmed = false;
    juce::File currentPatchFile;
    juce::File viewPreferencesFile;
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool fileChooserActive = false;
    double statusHoldUntilMs = 0.0;
    // The examples the PATCH menu offered when it was last opened, by submenu position.
    std::vector<ExamplePatchEntry> examplePatches;
    // The open patch browser, or null.
    std::unique_ptr<PatchBrowserPanel> patchBrowser;

private:
    // "SAVED  " or "LOADED  " and the file's name in the status line for five seconds.
    void holdPatchFileStatus(const char* action, const juce::File& file);
    // The patch browser centred over the editor, inset from its edges.
    void placePatchBrowser();
    std::uint64_t revisionSum() const;
    void updateZoomCaption();
    // The zoom bar's FIT WIDTH and KNOB WHEEL buttons: a rack too wide to fit says so in the status
    // line; the knob wheel choice is remembered in viewPreferencesFile, its failure to save said so too.
    void installRackViewActions();
    void fitRackWidth();
    void setKnobWheel(bool on);
    void toggleCables();
    void stepHistory(bool undo);
    // The rack-size buttons: the width changes in 7 HP steps within 42..240, the rows within 1..8;
    // modules keep their places where they still fit. One undo step per change; a press that would
    // change nothing records none and says why in the status line.
    void installRackSizeActions();
    void changeRackSize(int deltaColumns, int deltaRows);
};

} // namespace kelto::morva
