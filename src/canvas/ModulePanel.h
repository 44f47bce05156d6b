// One module's face on the rack canvas. Every panel holds the controls of every type that has
// type-specific controls as plain members; only its own type's controls are configured and shown.
// The constructor builds the remove button, the parameter knobs and the jacks; the per-type
// buttons, pads, sample controls and the sequencer editor are configured by their own steps.
// Painting and layout here are the plain face; the designed faces replace paint/resized.
// Message thread only.
#pragma once

#include "canvas/GrainCitadelButton.h"
#include "canvas/PortJack.h"
#include "canvas/RackButton.h"
#include "canvas/RackCanvas.h"
#include "canvas/StillLayerCache.h"
#include "engine/ModuleReadings.h"
#include "engines/GrainCitadelPool.h"
#include "modules/sequencing/VoltageCarousel.h"
#include "modules/shared/MemoryTerrace.h"
#include "modules/shared/PrismWaveBank.h"
#include "engine/SequencerBank.h"
#include "faces/LiveFacePart.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kelto::morva
{

// The file patterns of a sampler panel's LOAD SAMPLE chooser.
inline constexpr const char* sampleChooserPatterns = "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg";

class MorvaProcessor;

// Knob-less parameters: handled by per-type buttons, pads or the sequencer editor.
bool parameterHasKnob(ModuleType type, std::size_t parameterIndex) noexcept;

class RackCanvas::ModulePanel : public juce::Component, public juce::SettableTooltipClient
{
public:
    ModulePanel(RackCanvas& canvas, MorvaProcessor& processor, const ModulePlacement& placement);
    ~ModulePanel() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;
    void resized() override;

    // The tick's check: repaints each live part of the face within visible (panel coordinates)
    // that would now draw differently from what it last showed (a monitor, a lamp, a playhead) and
    // each jack lamp that changed, only there; adds those areas, in canvas coordinates, to repainted.
    void repaintChangedReadings(juce::RectangleList<int>& repainted, juce::Rectangle<int> visible);

    // Reloads the sequencer editor from placement; nothing until that editor is built.
    void updateSequencerEditors();
    SequencerStep selectedStep() const;

    // Live monitors, drawn inside the information display from the engine's readings.
    void paintEnvelopeMonitor(juce::Graphics& g, juce::Rectangle<int> area);
    void paintCarouselMonitor(juce::Graphics& g, juce::Rectangle<int> area);
    void paintGrainCitadel(juce::Graphics& g);
    void paintPowerEffectMonitor(juce::Graphics& g, juce::Rectangle<int> area);
    void paintFilterResponseMonitor(juce::Graphics& g, juce::Rectangle<int> area);
    void paintPrismMonitor(juce::Graphics& g, juce::Rectangle<int> area);
    void paintHarmonicMonitor(juce::Graphics& g, juce::Rectangle<int> area);
    void paintPhaseCanopyMonitor(juce::Graphics& g, juce::Rectangle<int> area);
    void paintSidebandMonitor(juce::Graphics& g, juce::Rectangle<int> area);
    void paintMemoryTerraceMonitor(juce::Graphics& g, juce::Rectangle<int> area);
    void paintDisplayDetails(juce::Graphics& g, juce::Rectangle<int> area);

    // The MATRIX SEQUENCER face's own presses; true when the press was taken.
    bool handleSequencerFacePress(const juce::MouseEvent& event);
    // The face's hover over matrix cells and its step keys (true when the key was taken).
    void handleSequencerFaceMove(const juce::MouseEvent& event);
    bool handleSequencerFaceKey(const juce::KeyPress& key);

    // MATRIX SEQUENCER editor (canvas/SequencerEditor*.cpp).
    enum class ModulationGenerator : std::uint8_t { rampUp = 0, rampDown = 1, triangle = 2, random = 3 };
    void setUpSequencerEditor();
    void rememberActivePatternForUndo();
    void undoPatternEdit();
    void commitSelectedStep(SequencerStep step);
    void commitSelectedTrackSteps(const std::array<SequencerStep, 16>& steps);
    void commitSelectedTrack(SequencerTrackSettings settings);
    void commitChain(std::uint8_t length, bool enabled);
    void commitRecording(bool enabled, bool replace);
    void commitPerformanceFill(bool enabled);
    void applyModulationGenerator(ModulationGenerator generator);

    // Type-specific buttons and pads (ModulePanelButtons.cpp) and what they do (ModulePanelActions.cpp,
    // SamplePlaybackToggle.cpp). The pads go below the jacks, the buttons above them.
    void addGrainCitadelPads();
    void addTypeButtons();
    void addSampleControls();
    void recordUndoStep();
    void endPendingHostGestures();
    void beginHostGesture(std::uint8_t parameter);
    void endHostGesture(std::uint8_t parameter);
    void writeParameter(std::uint8_t parameter, float value);
    void gesturedWrite(std::uint8_t parameter, float value);
    float toggleValue(std::uint8_t parameter) const;
    void toggleParameterButton(juce::Button& button, std::uint8_t parameter, const char* on, const char* off, bool gestured);
    void addPlaybackToggle(juce::TextButton& button, std::size_t parameter, const juce::String& name);
    void refreshPlaybackToggle(juce::TextButton& button, std::size_t parameter, const juce::String& name);
    void togglePlaybackParameter(juce::TextButton& button, std::size_t parameter, const juce::String& name);
    int selectedSampleSlot() const;
    void refreshSliceButtons();
    void refreshCellButtons();
    void selectSlice(int slice);
    void selectCell(int cell);
    juce::String sampleChooserTitle() const;
    void chooseSampleFile();
    void loadChosenSample(const juce::File& file);
    void pressGrainCitadelPad(int pad);
    void holdTimePad();
    void holdBankPad();

    struct TrackClip
    {
        std::array<SequencerStep, 16> steps;
        SequencerTrackSettings settings;
    };
    struct LaneClip
    {
        std::array<std::uint8_t, 16> values {};
        std::array<std::uint8_t, 5> settings {};
    };
    struct PatternUndoEntry
    {
        std::uint8_t pattern = 0;
        SequencerPattern value;
    };

    RackCanvas& canvas;
    MorvaProcessor& processor;
    ModulePlacement placement;
    const ModuleSpec* spec;
    juce::Rectangle<int> informationBounds;
    juce::Rectangle<int> sampleDisplayBounds;
    juce::Rectangle<int> filterOutputBounds;
    std::optional<LadderResponseReading> lastLadderResponse;
    std::optional<DiodeResponseReading> lastDiodeResponse;
    std::optional<TwinResponseReading> lastTwinResponse;
    std::optional<FormantResponseReading> lastFormantResponse;
    std::optional<SpectralResponseReading> lastSpectralResponse;
    std::optional<ToneResponseReading> lastToneResponse;
    std::optional<PhaseCanopyReading> lastPhaseCanopy;
    std::optional<HarmonicReading> lastHarmonic;
    std::optional<PrismReading> lastPrism;
    std::optional<SidebandReading> lastSideband;
    std::optional<MemoryTerraceReading> lastMemoryTerrace;
    GrainCitadelReading lastGrainCitadel {};
    double grainModeSelectUntil = 0.0;
    std::array<GrainCitadelButton, 6> grainPads;
    std::shared_ptr<const PrismWaveBank> prismWaves;
    CarouselReading carouselReading {};
    std::array<juce::Rectangle<int>, 4> functionDisplays;
    RackButton removeButton { "X" };
    // Matrix sequencer editor buttons.
    RackButton sequencerRunButton;
    RackButton recordButton;
    std::array<RackButton, 8> patternButtons;
    RackButton chainButton;
    RackButton chainOrderButton;
    RackButton copyPatternButton { "COPY PAT" };
    RackButton pastePatternButton { "PASTE PAT" };
    RackButton mutateButton { "MUTATE" };
    RackButton patternUndoButton { "UNDO" };
    RackButton shiftEarlierButton { "SHIFT <" };
    RackButton shiftLaterButton { "SHIFT >" };
    RackButton laneSelectButton { "MOD L1" };
    RackButton laneSlewButton { "MOD STEP" };
    RackButton laneLengthButton { "M LEN 16" };
    RackButton laneDivisionButton { "M DIV 1" };
    RackButton sceneSelectButton { "SCENE C1" };
    RackButton sceneMuteButton { "S MUTE OFF" };
    RackButton laneCurveButton { "CURVE LIN" };
    RackButton laneDirectionButton { "M FWD" };
    RackButton laneCopyButton { "MOD COPY" };
    RackButton lanePasteButton { "MOD PASTE" };
    RackButton liveFillButton { "LIVE FILL" };
    RackButton captureFillButton { "CAP FILL" };
    RackButton rampUpButton { "RAMP UP" };
    RackButton rampDownButton { "RAMP DN" };
    RackButton triangleButton { "TRIANGLE" };
    RackButton randomShapeButton { "RANDOM" };
    RackButton fillFourButton { "FILL 4" };
    RackButton clearTrackButton { "CLEAR" };
    RackButton copyTrackButton { "COPY" };
    RackButton pasteTrackButton { "PASTE" };
    RackButton stepGateButton { "GATE OFF" };
    RackButton stepSlideButton;
    RackButton stepSkipButton { "SKIP" };
    RackButton trackMuteButton;
    RackButton trackSoloButton;
    RackButton trackDirectionButton;
    RackButton cvLinkButton;
    RackButton stepConditionButton;
    // Per-type buttons.
    std::array<RackButton, 12> degreeButtons;
    std::array<RackButton, 4> muteButtons;
    RackButton runButton;
    RackButton resetTimingButton;
    std::array<RackButton, 8> gateButtons;
    RackButton flowButton;
    RackButton loadSampleButton;
    RackButton loopButton;
    RackButton reverseButton;
    std::array<RackButton, 8> slotButtons;
    std::unique_ptr<juce::FileChooser> sampleChooser;
    std::vector<std::unique_ptr<juce::Slider>> knobs;
    std::vector<std::uint8_t> knobParameters;
    std::vector<std::unique_ptr<PortJack>> jacks;
    std::array<std::unique_ptr<juce::Slider>, 12> sequencerKnobs;
    std::size_t selectedTrack = 0;
    std::size_t selectedStepIndex = 0;
    std::size_t selectedLane = 0;
    int hoveredCell = -1;
    std::size_t chainEditPosition = 0;
    std::size_t selectedScene = 0;
    bool chainEditMode = false;
    std::optional<TrackClip> trackClipboard;
    std::optional<SequencerPattern> patternClipboard;
    std::optional<LaneClip> laneClipboard;
    std::vector<PatternUndoEntry> patternUndo;
    bool movingPanel = false;
    juce::Point<float> grabOffset;
    // The face's still layer, drawn once per layout and device scale, and what its live parts
    // showed when last painted or checked.
    StillLayerCache stillLayer;
    std::vector<LiveFacePart> shownLiveParts;

private:
    void addParameterKnob(std::size_t index);
    void addJack(const PortSpec& port);
};

} // namespace kelto::morva
