// The module library column: title, search box, category filter and one draggable tile per
// catalog type. A tile's drag description is "module:" followed by its type number; a double-click
// on a tile asks for its type to be added (onAddModule), its right-click menu's Help for its help
// (onShowHelp).
// Message thread only.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace kelto::morva
{

struct ModuleFunctionLabel
{
    std::uint64_t type;
    std::string_view label;
};

// Short function labels shown under module titles and on the library tiles; empty for none.
extern const std::array<ModuleFunctionLabel, moduleTypeCount> moduleFunctionLabels;

// The label of a type (empty from moduleTypeCount on or when it has none).
std::string_view moduleFunctionLabel(ModuleType type) noexcept;

juce::Font moduleFunctionFont();

// The drag description of a type's tile.
juce::String moduleDragDescription(ModuleType type);

// A tile's right-click menu: Help.
inline constexpr int tileHelpItem = 1;
juce::PopupMenu moduleTileMenu();

class ModuleBrowser : public juce::Component
{
public:
    class BrowserTile : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit BrowserTile(const ModuleSpec& moduleSpec) : spec(&moduleSpec) {}

        void mouseEnter(const juce::MouseEvent& event) override;
        // A right-click shows the tile's menu (asynchronously; nothing without a screen).
        void mouseDown(const juce::MouseEvent& event) override;
        void mouseExit(const juce::MouseEvent& event) override;
        void mouseDrag(const juce::MouseEvent& event) override;
        void mouseUp(const juce::MouseEvent& event) override;
        void mouseDoubleClick(const juce::MouseEvent& event) override;
        void paint(juce::Graphics& g) override;
        // What a chosen item of the tile's menu does.
        void applyMenuChoice(int itemId);

        // Tile height: 90 with a function label, else 76.
        int preferredHeight() const noexcept;

        const ModuleSpec* spec;
        bool dragStarted = false;
    };

    ModuleBrowser();
    ~ModuleBrowser() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Applies the search text and category to the tiles, then stacks the visible ones, best match
    // first; with no match, says so and suggests the nearest tag.
    void applyFilter();

    juce::Label titleLabel;
    juce::TextEditor searchBox;
    juce::ComboBox categoryBox;
    juce::Viewport tileViewport;
    juce::Component tileContainer;
    std::vector<std::unique_ptr<BrowserTile>> tiles;
    // Shown in the tile area when the search finds nothing.
    juce::Label noMatchLabel;
    // Called with a tile's type when the tile is double-clicked; may be empty.
    std::function<void(ModuleType)> onAddModule;
    // Called with a tile's type when its menu's Help is chosen; may be empty.
    std::function<void(ModuleType)> onShowHelp;

private:
    void stackTiles();

    // Tile indices in stacking order: catalog order, or best match first while searching.
    std::vector<std::size_t> stackOrder;
};

} // namespace kelto::morva
