// The rack: wooden background, one well with rails per row, one ModulePanel per module and the
// cables over them. Keeps its own copy of the patch (replaced only by refreshFromModel); every edit
// goes to the processor's patch model. The drop target of the module library's tiles, and where a
// double-clicked tile's module is added.
// Message thread only.
#pragma once

#include "canvas/CableCurve.h"
#include "engine/catalog/ModuleCatalog.h"
#include "plugin/patch/PatchSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelto::morva
{

class MorvaProcessor;

// Rack geometry in canvas pixels.
inline constexpr int rackMargin = 28;
inline constexpr int pixelsPerHp = 16;
inline constexpr int rackRowHeight = 408;

inline constexpr std::array<std::uint32_t, 6> cableColours { 0xFFE5554F, 0xFFF0B34F, 0xFF55B5D0,
                                                             0xFF9F78D8, 0xFF6BC07B, 0xFFE786B2 };

// One jack: module id, port index within its direction, direction (0 input, 1 output).
struct JackKey
{
    std::uint32_t moduleId = 0;
    std::uint8_t portIndex = 0;
    std::uint8_t direction = 0;

    bool operator==(const JackKey&) const = default;
};

// Whether a cable ends at the jack (its source for an output, its target for an input).
bool cableEndsAt(const CablePlacement& cable, JackKey key) noexcept;
// The cables that end at the jack.
int cablesEndingAt(const std::vector<CablePlacement>& cables, JackKey key) noexcept;

// Where a module of width widthHp dropped at (x, y) lands: row and column after pushing right.
struct RackPlacement
{
    int column = 0;
    int row = 0;
};
RackPlacement placeModule(juce::Point<float> point, int widthHp, int rows, const std::vector<ModulePlacement>& modules);

// The first free place for a module of width widthHp inside a rack of columns x rows: rows from the
// top, in each the leftmost column where it overlaps nothing and ends within the width; none when full.
std::optional<RackPlacement> firstFreePlace(int widthHp, int columns, int rows, const std::vector<ModulePlacement>& modules);

// The module type of a drag description "module:<n>", or nothing.
std::optional<ModuleType> moduleTypeOfDescription(const juce::String& description);

class RackCanvas : public juce::Component, public juce::DragAndDropTarget
{
public:
    class ModulePanel;

    struct ModuleClipboard
    {
        ModulePlacement module;
        std::vector<CablePlacement> cables;
        bool withCables = false;
    };

    struct CableDrag
    {
        JackKey origin;                        // the end that stays put
        juce::Point<float> current;            // the pointer, canvas coordinates
        juce::Point<float> start;              // the press point, canvas coordinates
        std::optional<CablePlacement> moving;  // the cable whose end moves; empty for a new cable
        bool moved = false;                    // the pointer has been 3 pixels from start
    };

    explicit RackCanvas(MorvaProcessor& processor);
    ~RackCanvas() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    // Brings patch and panels up to date with the processor's patch (in place when the modules match).
    void refreshFromModel();
    // The editor's 83 ms tick: repaints the panels in view whose faces now draw differently and the
    // jacks whose lamps changed, nothing else; returns the canvas areas asked to repaint.
    juce::RectangleList<int> repaintChangedReadings();

    void drawCable(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour,
                   float thickness, float alpha) const;
    std::optional<std::uint32_t> cableAt(juce::Point<float> point, float unused = 0.0f) const;

    // The module menu (asynchronous) and its actions; every action looks the module up again.
    void showModuleContextMenu(std::uint32_t moduleId, juce::Point<int> screenPosition);
    void applyModuleMenuChoice(std::uint32_t moduleId, int result);
    bool copyModuleToClipboard(std::uint32_t moduleId, bool withCables);
    void pasteModuleClipboardAfter(std::uint32_t anchorModuleId);
    void duplicateModule(std::uint32_t moduleId, bool withCables);
    void disconnectModuleCables(std::uint32_t moduleId);

    // Centre of a jack in canvas coordinates; (0, 0) when its panel or jack is missing.
    juce::Point<float> jackCentre(JackKey key) const;
    // True when a module of this type may still be added to the canvas's copy of the patch.
    bool canAddModule(ModuleType type) const;
    // Adds a module as a drop at a canvas point does (one undo step, pushed right past its row's
    // modules, the rack widened to fit); its place, or nothing when the rack refuses it.
    std::optional<RackPlacement> addModuleAt(ModuleType type, juce::Point<float> point);
    // Adds a module at the first free place, as a drop there; returns the sentence for the status
    // line: where it went, or why it was not added.
    juce::String addModuleAtFirstFreePlace(ModuleType type);

    // Told a sentence for the status line (a cable stacked onto an occupied input); may be empty.
    std::function<void(const juce::String&)> onStatusMessage;
    // Told the type whose help a module menu asked for; may be empty.
    std::function<void(ModuleType)> onShowHelp;

    MorvaProcessor& processor;
    PatchSnapshot patch;
    std::vector<std::unique_ptr<ModulePanel>> panels;
    std::optional<CableDrag> cableDrag;
    std::optional<ModuleClipboard> clipboard;
    std::optional<ModuleType> dragModuleType;
    bool dropPreviewActive = false;
    bool cablesDimmed = false;
    std::vector<std::uint32_t> highlightedModules;
    std::vector<std::uint32_t> highlightedCables;
    juce::Point<float> dragPosition;

private:
    // The patch cables' outlines, by their place in patch.cables; each checks its own ends.
    std::vector<CableOutline> cableOutlines;

    // Meters the modules whose panels show within visible (canvas coordinates); the others, which
    // show nothing of their outputs, go unmetered.
    void meterPanelsInView(juce::Rectangle<int> visible);
    void paintDropPreview(juce::Graphics& g);
    void placePanels();
    void showSummedCables();
    static void refreshTypeButtons(ModulePanel& panel);
};

} // namespace kelto::morva
