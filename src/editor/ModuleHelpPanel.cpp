/*
 * Shows the reference text and a face picture of one module at a time, with a search over the
 * text. followPointer finds the module under the pointer and hands its type to showModule, which
 * loads the page and runs the search again. applySearch and showNextMatch choose the current
 * match, and both pass it to showCurrentMatch for highlighting and scrolling. The value of current
 * is -1 exactly when a search has left no matches, and otherwise an index into matches.
 */
#include "editor/ModuleHelpPanel.h"

#include "canvas/ModulePanel.h"
#include "editor/EditorFont.h"
#include "editor/ModuleBrowser.h"
#include "engine/catalog/reference/ReferenceText.h"
#include "faces/FacePicture.h"

#include <algorithm>

namespace kelto::morva
{
namespace
{
// Scale of the face picture against the panel's size in the rack.
constexpr float helpFaceScale = 0.5f;
// Height below a match's top that must show for it to count as in view.
constexpr int matchLineRoom = 24;

juce::String text(std::string_view view) { return juce::String::fromUTF8(view.data(), static_cast<int>(view.size())); }

// The type of the module panel or library tile that holds the component.
std::optional<ModuleType> moduleTypeOf(const juce::Component* component)
{
    // Starts at the component itself and walks up, so a knob deep inside a module panel still
    // leads to that panel's type.
    for (; component != nullptr; component = component->getParentComponent())
    {
        if (const auto* panel = dynamic_cast<const RackCanvas::ModulePanel*>(component))
            return panel->placement.type;
        if (const auto* tile = dynamic_cast<const ModuleBrowser::BrowserTile*>(component))
            return tile->spec->type;
    }
    return std::nullopt;
}
} // namespace

ModuleHelpPanel::ModuleHelpPanel(RackCanvas& rack) : canvas(rack)
{
    setWantsKeyboardFocus(true);
    titleLabel.setText("MODULE HELP", juce::dontSendNotification);
    setupLabel(titleLabel, 15.0f, true, 0xFFE9D7BB);
    hintLabel.setText("Point at a module or a library tile to read about it.", juce::dontSendNotification);
    setupLabel(hintLabel, 10.5f, false, 0xFFA99C88);
    setupLabel(matchLabel, 10.5f, false, 0xFFCBBDA5);
    closeButton.setTooltip("Close the module help (Escape)");
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };

    searchBox.setTextToShowWhenEmpty("Search this help...", juce::Colour(0xFF77726Au));
    searchBox.setFont(editorFont(12.0f));
    searchBox.setTooltip("Highlights every match; Enter shows the next one");
    searchBox.onTextChange = [this] { applySearch(); };
    searchBox.onReturnKey = [this] { showNextMatch(); };
    // Copies the button's handler, so it has to come after onClick is assigned. The search box
    // needs its own because it has the keyboard focus while the user types.
    searchBox.onEscapeKey = closeButton.onClick;

    viewport.setViewedComponent(&page, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xFF6C5942u));
    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &hintLabel, &closeButton, &searchBox, &matchLabel,
                                                              &viewport })
        addAndMakeVisible(c);
}

void ModuleHelpPanel::showModule(ModuleType type)
{
    // Pointer moves within one module land here repeatedly; returning early keeps the scroll
    // position and current match. Before the first module, shown is empty and equals no type.
    if (shown == type)
        return;
    shown = type;
    markdown = text(reference::moduleReferenceSection(type));
    auto face = paintFacePicture(canvas, canvas.processor, getLookAndFeel(), type, helpFaceScale);
    page.setDocument(parseHelpDocument(markdown), std::move(face.image));
    // Back to the top before searching, so the new page scrolls down only if its first match is
    // out of view.
    viewport.setViewPosition(0, 0);
    applySearch();
}

void ModuleHelpPanel::followPointer(const juce::Component* underPointer)
{
    const auto* parent = getParentComponent();
    // Ignores components outside this panel's parent, such as those in another window.
    if (underPointer == nullptr || parent == nullptr || !parent->isParentOf(underPointer))
        return;
    // Over anything that is neither a module nor a tile, the last module stays shown, so the user
    // can move into the help and read it.
    if (const auto type = moduleTypeOf(underPointer))
        showModule(*type);
}

void ModuleHelpPanel::applySearch()
{
    const auto query = searchBox.getText().trim();
    matches = findHelpMatches(shownText(), query);
    current = matches.empty() ? -1 : 0;
    // Also called without matches, so that the page drops its old highlights.
    showCurrentMatch();
    // With matches, showCurrentMatch has already written the label. Testing shown here also
    // protects the dereference: before the first module the label is simply blank.
    if (matches.empty())
        matchLabel.setText(query.isEmpty() || !shown ? juce::String()
                                                     : "No match for \"" + query + "\" in " + text(moduleSpec(*shown).name) + ".",
                           juce::dontSendNotification);
}

void ModuleHelpPanel::showNextMatch()
{
    if (matches.empty())
        return;
    // Wraps around: with 3 matches, index 2 is followed by 0.
    current = (current + 1) % matchCount();
    showCurrentMatch();
}

void ModuleHelpPanel::showCurrentMatch()
{
    page.setMatches(matches, current);
    if (current < 0)
        return;
    matchLabel.setText("Match " + juce::String(current + 1) + " of " + juce::String(matchCount()), juce::dontSendNotification);
    // A match out of view comes to a third of the way down; one in view stays where it is.
    const int top = page.matchTop(current), viewTop = viewport.getViewPositionY();
    // With a viewport 300 high scrolled to 100, a match at 380 needs room down to 404 but the view
    // ends at 400, so it scrolls to 280. Near the page's start the result is held at 0.
    if (top < viewTop || top + matchLineRoom > viewTop + viewport.getHeight())
        viewport.setViewPosition(0, std::max(0, top - viewport.getHeight() / 3));
}

void ModuleHelpPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF161819u));
    g.setColour(juce::Colour(0xFF3D342Bu));
    g.drawVerticalLine(0, 0.0f, static_cast<float>(getHeight()));
}

void ModuleHelpPanel::resized()
{
    auto area = getLocalBounds().reduced(10, 8);
    auto top = area.removeFromTop(26);
    closeButton.setBounds(top.removeFromRight(72));
    titleLabel.setBounds(top);
    hintLabel.setBounds(area.removeFromTop(18));
    area.removeFromTop(4);
    searchBox.setBounds(area.removeFromTop(28));
    matchLabel.setBounds(area.removeFromTop(22));
    viewport.setBounds(area);
    // Comes after the viewport has its bounds, since the page takes its width from them. The
    // scroll bar's width is always left free, so text does not flow under it.
    page.layOut(std::max(viewport.getWidth() - viewport.getScrollBarThickness(), 0));
}

bool ModuleHelpPanel::keyPressed(const juce::KeyPress& key)
{
    // Other keys are passed on by returning false; Escape counts as handled even when onClose is
    // empty.
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}

} // namespace kelto::morva
