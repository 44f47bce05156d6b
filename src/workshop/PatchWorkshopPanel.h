// The patch workshop panel across the bottom of the editor: five pages (INSPIRE LAB, PATCH DOCTOR,
// LEARN, SCENES, PERFORM) behind a row of tabs, a status line and an 83 ms polling timer. Keeps its
// own copy of the patch and changes the patch only through the processor's operations.
// Message thread only.
#pragma once

#include "plugin/patch/PatchSnapshot.h"
#include "workshop/assistance/PatchDiagnosis.h"
#include "workshop/PatchLessons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kelto::morva
{

class MorvaProcessor;

inline constexpr int workshopPageCount = 5;
inline constexpr int inspireLabPage = 0;
inline constexpr int patchDoctorPage = 1;
inline constexpr int learnPage = 2;
inline constexpr int scenesPage = 3;
inline constexpr int performPage = 4;

class PatchWorkshopPanel : public juce::Component, public juce::Timer, public juce::ListBoxModel
{
public:
    explicit PatchWorkshopPanel(MorvaProcessor& processor);
    ~PatchWorkshopPanel() override;
    PatchWorkshopPanel(const PatchWorkshopPanel&) = delete;
    PatchWorkshopPanel& operator=(const PatchWorkshopPanel&) = delete;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void selectedRowsChanged(int lastRowSelected) override;

    // ---- Frame (PatchWorkshopPanel.cpp) ----
    void control(juce::Component& component, int page, const juce::String& name);
    void label(int page, const juce::String& text);
    void selectPage(int page);
    // Status line: text without notification, and the same text as tooltip.
    void setStatus(const juce::String& text);

    // ---- Refresh and lists (WorkshopRefresh.cpp) ----
    void refresh(bool force);
    // The one-line text of a row on INSPIRE LAB and PERFORM; empty elsewhere or out of range.
    juce::String rowText(int row) const;
    // A click on a list row (the list's click handler without its mouse event).
    void rowClicked(int row);
    PatchOutputProbe engineProbe();

    // ---- INSPIRE LAB (InspireLabPage.cpp) ----
    std::uint64_t seed();
    void newPatch();
    void labVariation(int kind);

    // ---- PATCH DOCTOR and LEARN (DoctorLearnPages.cpp) ----
    // The body of the timer tick, run while the panel is showing.
    void tick();
    void lesson(int index);
    void checkNow();
    void autoPatchNow();

    // ---- SCENES (ScenesPage.cpp) ----
    void storeScene(int index);
    void recallScene(int index);
    void clearScene(int index);
    void applyMorphSettings();
    void morphDepthChanged();

    // ---- PERFORM (PerformPage.cpp) ----
    // Drag start and end of a morph or macro slider: one undo step and one host gesture per drag.
    void beginSliderGesture(std::size_t slot);
    void endSliderGesture(std::size_t slot);
    // A macro or morph slider moved: slot 55 is the morph, 56 + i macro i.
    void performanceValueChanged(std::size_t slot, double value);
    void commitMacroName(int macro);
    void mappingMacroChanged();
    void saveMapping(bool update);
    void selectMapping(int row);
    void updateMappingActions();
    void populateParameters();
    void removeTarget();
    int chosenMacro() const;

    std::function<void(std::vector<std::uint32_t> modules, std::vector<std::uint32_t> cables)> onHighlight;
    std::function<void(bool replaced)> onPatchChanged;

    MorvaProcessor& processor;
    PatchSnapshot patch;
    std::uint64_t changeCount = 0;
    std::int32_t currentPage = 0;
    std::int32_t currentLesson = 0;
    std::int32_t selectedMappingRow = -1;
    bool refreshing = false;

    std::array<juce::TextButton, workshopPageCount> pageTabs;
    juce::Label titleLabel;
    juce::Label statusLabel;
    juce::Viewport contentViewport;
    juce::Component content;
    juce::TextEditor sceneSummary;
    std::array<std::vector<juce::Component*>, workshopPageCount> pageControls;
    std::vector<std::unique_ptr<juce::Label>> captions;
    juce::ListBox workshopList { "Workshop list", this };

    juce::ComboBox inspireGoal, inspireMode, inspireComplexity;
    juce::TextEditor seedEditor;
    juce::TextButton newPatchButton { "NEW PATCH" };
    std::array<juce::TextButton, 6> variationButtons;

    juce::TextButton checkNowButton { "CHECK NOW" };
    juce::TextButton autoPatchButton { "AUTO PATCH" };
    std::vector<PatchDiagnostic> findings;

    std::vector<PatchLesson> lessons;
    juce::TextEditor lessonText;
    juce::Label liveLabel;
    juce::TextButton previousLessonButton { "PREVIOUS" };
    juce::TextButton nextLessonButton { "NEXT" };

    std::array<juce::TextEditor, workshopSceneCount> sceneNameEditors;
    std::array<juce::TextButton, workshopSceneCount> sceneStoreButtons, sceneRecallButtons, sceneClearButtons;
    juce::ComboBox morphSceneA, morphSceneB, morphCvSource;
    juce::ToggleButton morphEnableButton { "ENABLE MORPH" };
    juce::Slider morphSlider, morphDepth;

    std::array<juce::Slider, workshopMacroCount> macroSliders;
    std::array<juce::TextEditor, workshopMacroCount> macroNameEditors;
    juce::ComboBox mappingMacro, mappingModule, mappingParameter;
    juce::Slider mappingMinimum, mappingMaximum, mappingCurve;
    juce::TextButton addTargetButton { "ADD TARGET" };
    juce::TextButton updateTargetButton { "UPDATE TARGET" };
    juce::TextButton removeTargetButton { "REMOVE TARGET" };
    std::vector<std::uint32_t> mappingModuleIds;

    struct MorphCvSource
    {
        std::uint32_t module = 0;
        std::uint8_t port = 0;
    };
    std::vector<MorphCvSource> morphCvSources;

private:
    // ---- Page controls and their layout (WorkshopControls.cpp) ----
    void buildInspireLabControls();
    void buildDoctorControls();
    void buildLearnControls();
    void buildScenesControls();
    void buildPerformControls();
    void layoutPage(juce::Rectangle<int> bounds);
};

} // namespace kelto::morva
