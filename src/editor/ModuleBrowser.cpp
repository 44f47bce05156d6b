/*
 * Builds the module library column and turns gestures on its tiles into callbacks or a drag. The
 * constructor makes one tile per catalog entry and keeps them in tiles for the browser's lifetime;
 * searching hides and reorders them but does not recreate them. applyFilter ranks the types, sets
 * each tile's visibility and fills stackOrder, and stackTiles then places the visible tiles in
 * that order. Tiles hold no link to the browser: they find it through their parent chain when a
 * callback is due. Type numbers double as indices into the label table and into tiles, so both
 * must stay in type order.
 */
#include "editor/ModuleBrowser.h"

#include "editor/EditorFont.h"
#include "editor/ModuleSearch.h"

#include <algorithm>

namespace kelto::morva
{

// The lookup goes by position and does not read the number in each entry, so entry n must stay at
// position n. Type 6, for example, yields "ADSR". An empty label means that the tile leaves out
// the label line.
const std::array<ModuleFunctionLabel, moduleTypeCount> moduleFunctionLabels { {
    { 0, "" },
    { 1, "" },
    { 2, "" },
    { 3, "" },
    { 4, "" },
    { 5, "" },
    { 6, "ADSR" },
    { 7, "" },
    { 8, "" },
    { 9, "Attenuverter" },
    { 10, "" },
    { 11, "Macro Oscillator" },
    { 12, "Modal Resonator" },
    { 13, "Granular FX" },
    { 14, "Slope Generator" },
    { 15, "Random / Gates" },
    { 16, "Cross Modulator" },
    { 17, "Granular / Spectral" },
    { 18, "" },
    { 19, "S&H / Slew" },
    { 20, "Logic / Comparator" },
    { 21, "Quantizer" },
    { 22, "Clock Divider" },
    { 23, "Clock / Modulation" },
    { 24, "Dual Function" },
    { 25, "Wavetable VCO" },
    { 26, "Percussion Synth" },
    { 27, "Quad Quantizer" },
    { 28, "CV / Audio Matrix" },
    { 29, "Attenuvert / Offset" },
    { 30, "" },
    { 31, "Sequential Switch" },
    { 32, "Polarity / Gain" },
    { 33, "Sample Player" },
    { 34, "Logic Memory" },
    { 35, "Trigger / Burst" },
    { 36, "PM Oscillator" },
    { 37, "Threshold Logic" },
    { 38, "Window Comparator" },
    { 39, "Quad VCO" },
    { 40, "Membrane Percussion" },
    { 41, "Clock Mult / Div" },
    { 42, "Sample Slicer" },
    { 43, "Rhythm Sequencer" },
    { 44, "Additive Synth" },
    { 45, "CV Crossfader" },
    { 46, "Noise / Random" },
    { 47, "Formant Synth" },
    { 48, "Dual LPG" },
    { 49, "Drum Sampler" },
    { 50, "4-Stage Function" },
    { 51, "Buffered Multiple" },
    { 52, "Gate Edge Detector" },
    { 53, "Mid / Side Utility" },
    { 54, "Wavefolder" },
    { 55, "CV Arithmetic" },
    { 56, "Envelope Follower" },
    { 57, "Quad AD / VCA" },
    { 58, "Gate Probability" },
    { 59, "Gate Shift Register" },
    { 60, "Unison Oscillator" },
    { 61, "Harmonic Shaper" },
    { 62, "Vector Mixer" },
    { 63, "Bit / Rate Crusher" },
    { 64, "MIDI to CV" },
    { 65, "Random / Noise" },
    { 66, "Quad ADSR" },
    { 67, "Stereo Audio Input" },
    { 68, "Clock / Transport" },
    { 69, "" },
    { 70, "Resonant Noise Synth" },
    { 71, "Chaotic Modulation" },
    { 72, "Pitch CV / Harmony" },
    { 73, "Resonant VCF" },
    { 74, "CC to CV" },
    { 75, "Note to Gate" },
    { 76, "Metal Percussion" },
    { 77, "Subharmonic Divider" },
    { 78, "Stereo Phaser" },
    { 79, "Stereo Tilt EQ" },
    { 80, "" },
    { 81, "" },
    { 82, "" },
    { 83, "Formant VCF" },
    { 84, "Analog Sequencer" },
    { 85, "Quad LFO" },
    { 86, "Quad Function" },
    { 87, "Spectral Synth" },
    { 88, "Frequency Shifter" },
    { 89, "CV Recorder" },
    { 90, "Granular / Spectral" },
    { 91, "Stereo Delay" },
    { 92, "Stereo Reverb" },
    { 93, "Multiband Drive" },
    { 94, "Stereo Flanger" },
    { 95, "Stereo Chorus" },
    { 96, "Vibrato / Ensemble" },
    { 97, "Oscilloscope" },
} };

std::string_view moduleFunctionLabel(ModuleType type) noexcept
{
    const auto index = static_cast<std::size_t>(type);
    // The bounds check lets callers pass a type number beyond the table; they get an empty view.
    // The views point at string literals, so they stay valid for the whole run.
    return index < moduleFunctionLabels.size() ? moduleFunctionLabels[index].label : std::string_view {};
}

juce::Font moduleFunctionFont() { return editorFont(11.0f); }

// Type 6 gives "module:6". Whatever receives the drop has just this string to tell the type from,
// so its form is a contract with the drop target.
juce::String moduleDragDescription(ModuleType type) { return "module:" + juce::String(static_cast<int>(type)); }

juce::PopupMenu moduleTileMenu()
{
    juce::PopupMenu menu;
    menu.addItem(tileHelpItem, "Help");
    return menu;
}

namespace
{
// The length is passed because a string_view need not end in a null character.
juce::String text(std::string_view view) { return juce::String::fromUTF8(view.data(), static_cast<int>(view.size())); }

constexpr const char* tileUsageHint = "Double-click to add it at the first free place, or drag it onto the rack.\n"
                                      "Right-click for its help; reference: docs/modules.md";

// Takes n from the top of area (at most what remains) and returns it.
constexpr int noMatchHeight = 64;

// What the tile area says when a search finds nothing: with a category chosen and matches in
// others, that they are there; else the nearest tag to try.
juce::String noMatchText(const juce::String& query, const juce::String& category, bool foundElsewhere)
{
    // foundElsewhere is true when the ranking had results but the category removed them all. That
    // needs a chosen category, so the first sentence has a name to show.
    const auto quoted = "\"" + query + "\"";
    if (foundElsewhere)
        return "No module of " + category + " matches " + quoted + "; ALL MODULES shows the others.";
    return "No module matches " + quoted + ". Try \"" + text(nearestModuleTag(query.toStdString())) + "\".";
}

// Shrinks area in place, so successive calls stack strips downwards. With 10 pixels left, a
// request for 18 returns 10 and the next call returns a strip of height 0.
juce::Rectangle<int> takeTop(juce::Rectangle<int>& area, int n) { return area.removeFromTop(std::min(n, area.getHeight())); }
} // namespace

// ---- Tile ----

int ModuleBrowser::BrowserTile::preferredHeight() const noexcept
{
    // The 14 extra pixels are the label line that paint inserts. Either way 29 pixels remain for
    // the description: 90 - 14 - 18 - 14 - 15, or 76 - 14 - 18 - 15.
    return moduleFunctionLabel(spec->type).empty() ? 76 : 90;
}

// paint picks the background by isMouseOver, so entering and leaving must each trigger a redraw.
void ModuleBrowser::BrowserTile::mouseEnter(const juce::MouseEvent&) { repaint(); }
void ModuleBrowser::BrowserTile::mouseExit(const juce::MouseEvent&) { repaint(); }

void ModuleBrowser::BrowserTile::mouseDown(const juce::MouseEvent& event)
{
    // A popup needs a screen; without one the menu counts as dismissed.
    if (!event.mods.isPopupMenu() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    // The menu answers after this method has returned, when the tile may be gone; the safe pointer
    // then yields null.
    juce::Component::SafePointer<BrowserTile> safe(this);
    moduleTileMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(), [safe](int result) {
        if (auto* tile = safe.getComponent())
            tile->applyMenuChoice(result);
    });
}

void ModuleBrowser::BrowserTile::applyMenuChoice(int itemId)
{
    // A dismissed menu reports 0, which is not tileHelpItem, so nothing happens. A tile outside a
    // browser, or a browser without a handler, is ignored as well.
    if (auto* browser = findParentComponentOfClass<ModuleBrowser>(); itemId == tileHelpItem && browser != nullptr && browser->onShowHelp)
        browser->onShowHelp(spec->type);
}

void ModuleBrowser::BrowserTile::mouseDrag(const juce::MouseEvent& event)
{
    // mouseDrag keeps arriving while the button is held, so dragStarted limits a press to one
    // drag. The 6-pixel threshold keeps a slightly shaky click or double-click from becoming a
    // drag.
    if (dragStarted || event.getDistanceFromDragStart() < 6)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor(this);
    if (container == nullptr)
        return;
    // Set only once a container is found; without one, later drag events look again. mouseUp
    // clears it for the next press.
    dragStarted = true;
    container->startDragging(moduleDragDescription(spec->type), this);
}

void ModuleBrowser::BrowserTile::mouseUp(const juce::MouseEvent&) { dragStarted = false; }

void ModuleBrowser::BrowserTile::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (!event.mods.isLeftButtonDown())
        return;
    if (auto* browser = findParentComponentOfClass<ModuleBrowser>(); browser != nullptr && browser->onAddModule)
        browser->onAddModule(spec->type);
}

void ModuleBrowser::BrowserTile::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Sizes are clamped at 0 because a tile can be painted before or while it is very small.
    const juce::Rectangle<float> r(2.0f, 2.0f, static_cast<float>(std::max(w - 4, 0)), static_cast<float>(std::max(h - 4, 0)));
    g.setColour(juce::Colour(isMouseOver() ? 0xFF34383Au : 0xFF25282Au));
    g.fillRoundedRectangle(r, 7.0f);
    g.setColour(juce::Colour(0xFF7D684Cu));
    g.drawRoundedRectangle(r, 7.0f, 1.0f);
    g.setColour(juce::Colour(0xFFC28A45u));
    g.fillRoundedRectangle(2.0f, 2.0f, std::min(r.getWidth(), 5.0f), r.getHeight(), 3.0f);

    // The text lines are cut from the top of this area in turn, and the description gets whatever
    // is left, so changing a line's height also means changing preferredHeight.
    juce::Rectangle<int> area(14, 7, std::max(w - 28, 0), std::max(h - 14, 0));
    g.setColour(juce::Colour(0xFFF0E5D1u));
    g.setFont(editorFont(13.0f, true));
    g.drawText(text(spec->name), takeTop(area, 18), juce::Justification::centredLeft, true);
    const auto label = moduleFunctionLabel(spec->type);
    if (!label.empty())
    {
        g.setColour(juce::Colour(0xFFC4B99Fu));
        g.setFont(moduleFunctionFont());
        g.drawText(text(label), takeTop(area, 14), juce::Justification::centredLeft, false);
    }
    g.setColour(juce::Colour(0xFFAA9F8Fu));
    g.setFont(editorFont(10.5f));
    g.drawText(text(spec->category) + "  |  " + juce::String(static_cast<int>(spec->widthHp)) + " HP", takeTop(area, 15),
               juce::Justification::centredLeft, true);
    g.setColour(juce::Colour(0xFF8F887Eu));
    g.setFont(editorFont(10.0f));
    g.drawFittedText(text(spec->description), area, juce::Justification::centredLeft, 2, 1.0f);
}

// ---- Browser ----

ModuleBrowser::ModuleBrowser()
{
    titleLabel.setText("MODULE LIBRARY", juce::dontSendNotification);
    titleLabel.setColour(juce::Label::textColourId, juce::Colour(0xFFE9D7BBu));
    titleLabel.setFont(editorFont(15.0f, true));
    addAndMakeVisible(titleLabel);

    searchBox.setTextToShowWhenEmpty("Search modules...", juce::Colour(0xFF77726Au));
    searchBox.setFont(editorFont(12.0f));
    searchBox.onTextChange = [this] { applyFilter(); };
    addAndMakeVisible(searchBox);

    categoryBox.addItem("ALL MODULES", 1);
    // Id 1 is the unfiltered choice and categories count up from 2, since a ComboBox reserves 0
    // for no selection. applyFilter relies on this when it tests for an id above 1.
    int id = 2;
    for (const auto category : moduleCategories())
        categoryBox.addItem(text(category), id++);
    categoryBox.setSelectedId(1, juce::dontSendNotification);
    categoryBox.setTooltip("Filter the module library by functional category");
    categoryBox.setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xFF202426u));
    categoryBox.setColour(juce::ComboBox::textColourId, juce::Colour(0xFFE9D7BBu));
    categoryBox.setColour(juce::ComboBox::outlineColourId, juce::Colour(0xFF6C5942u));
    categoryBox.onChange = [this] { applyFilter(); };
    addAndMakeVisible(categoryBox);

    // The false keeps ownership here: tileContainer is a member, and the viewport must not delete
    // it.
    tileViewport.setViewedComponent(&tileContainer, false);
    tileViewport.setScrollBarsShown(true, false);
    tileViewport.setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xFF6C5942u));
    addAndMakeVisible(tileViewport);

    // Bound by reference because each tile stores the address of its spec; a copy made for the
    // loop would be gone after the iteration. The catalog must therefore outlive the tiles.
    for (const auto& spec : moduleCatalog())
    {
        auto tile = std::make_unique<BrowserTile>(spec);
        tile->setName(text(spec.name));
        tile->getProperties().set("moduleType", static_cast<int>(spec.type));
        tile->getProperties().set("moduleFunctionText", text(moduleFunctionLabel(spec.type)));
        tile->setMouseCursor(juce::MouseCursor::DraggingHandCursor);
        tile->setTooltip(text(spec.description) + "\n" + tileUsageHint);
        tileContainer.addAndMakeVisible(*tile);
        // Taken before the push below, so it is the new tile's own index. The initial order is
        // thus catalog order, without a call to applyFilter.
        stackOrder.push_back(tiles.size());
        tiles.push_back(std::move(tile));
    }

    noMatchLabel.setColour(juce::Label::textColourId, juce::Colour(0xFFAA9F8Fu));
    noMatchLabel.setFont(editorFont(11.0f));
    noMatchLabel.setJustificationType(juce::Justification::topLeft);
    // Added hidden; applyFilter shows it when no tile is left.
    tileContainer.addChildComponent(noMatchLabel);
}

ModuleBrowser::~ModuleBrowser()
{
    // Removes the tiles from last to first while tileContainer, their parent, still exists. A
    // component detaches itself from its parent as it is destroyed.
    while (!tiles.empty())
        tiles.pop_back();
}

void ModuleBrowser::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF161819u));
    g.setColour(juce::Colour(0xFF3D342Bu));
    const auto x = static_cast<float>(getWidth() - 1);
    g.drawLine(x, 0.0f, x, static_cast<float>(getHeight()), 1.0f);
}

void ModuleBrowser::resized()
{
    // Margins and the fixed strips come off first: at a height of 600 the area is 576 high, the
    // strips and gaps take 111, and the viewport gets 465. In a very short column the lower parts
    // shrink to nothing.
    juce::Rectangle<int> area(12, 12, std::max(getWidth() - 24, 0), std::max(getHeight() - 24, 0));
    titleLabel.setBounds(takeTop(area, 28));
    takeTop(area, 4);
    searchBox.setBounds(takeTop(area, 34));
    takeTop(area, 7);
    categoryBox.setBounds(takeTop(area, 30));
    takeTop(area, 8);
    tileViewport.setBounds(area);
    // Must follow the viewport's setBounds, because the tile width and container height are
    // computed from its size.
    stackTiles();
}

void ModuleBrowser::stackTiles()
{
    // Room for the scroll bar is always set aside, so tile width does not jump when the bar comes
    // or goes. The result is at least 180; a viewport 260 wide with an 8-pixel bar gives 250.
    const int tw = std::max(tileViewport.getWidth() - tileViewport.getScrollBarThickness(), 182) - 2;
    int y = 0;
    for (const auto index : stackOrder)
    {
        auto& tile = tiles[index];
        if (!tile->isVisible())
            continue;
        const int height = tile->preferredHeight();
        tile->setBounds(0, y, tw, height);
        y += height + 6;
    }
    // A Viewport scrolls by moving its viewed component, so the current position is kept. The
    // height is at least the viewport's, which leaves room for the no-match text when no tiles are
    // stacked and y is 0.
    tileContainer.setBounds(tileContainer.getX(), tileContainer.getY(), tw, std::max(y, tileViewport.getHeight()));
    noMatchLabel.setBounds(0, 0, tw, noMatchHeight);
}

void ModuleBrowser::applyFilter()
{
    const auto query = searchBox.getText().trim();
    // An empty category means no filter; otherwise the item's text is compared with each spec's
    // category, both converted by the same text helper.
    const auto category = categoryBox.getSelectedId() > 1 ? categoryBox.getText() : juce::String();
    const auto ranked = rankedModuleTypes(query.toStdString());
    // Everything is hidden first because types missing from the ranking are not visited below and
    // would otherwise stay visible.
    for (auto& tile : tiles)
        tile->setVisible(false);
    stackOrder.clear();
    for (const auto type : ranked)
    {
        // Assumes that the catalog lists types in number order, so that a type's number is its
        // tile's index.
        const auto index = static_cast<std::size_t>(type);
        if (category.isNotEmpty() && text(tiles[index]->spec->category) != category)
            continue;
        tiles[index]->setVisible(true);
        stackOrder.push_back(index);
    }
    noMatchLabel.setText(stackOrder.empty() ? noMatchText(query, category, !ranked.empty()) : juce::String(),
                         juce::dontSendNotification);
    // Done before stacking, from the final stackOrder, so the message and the tiles are never
    // shown together.
    noMatchLabel.setVisible(stackOrder.empty());
    stackTiles();
}

} // namespace kelto::morva
