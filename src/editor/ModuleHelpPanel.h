// The module help beside the rack: one module type's section of the module reference (the text
// docs/modules.md holds, from the same function) with its face painted by the panel face code, a
// search over the text and a CLOSE button. While open it follows the module panel or library tile
// under the pointer. Message thread only.
#pragma once

#include "editor/HelpPage.h"
#include "engine/catalog/ModuleCatalog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace kelto::morva
{

class RackCanvas;

class ModuleHelpPanel : public juce::Component
{
public:
    // The face pictures are panels of this canvas's processor, painted once per type shown.
    explicit ModuleHelpPanel(RackCanvas& canvas);

    // Shows the type's help (nothing to do when it shows already); the search runs again on it.
    void showModule(ModuleType type);
    // The editor's tick while the panel is open: the type of the module panel or library tile that
    // holds underPointer, when both lie in this panel's parent, becomes the one shown.
    void followPointer(const juce::Component* underPointer);

    // The search box's text found in the shown text: every match highlighted, the first in view.
    void applySearch();
    // The next match (after the last, the first again) in view; the search box's Enter.
    void showNextMatch();

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    std::optional<ModuleType> shownType() const noexcept { return shown; }
    // The reference section shown, as Markdown.
    const juce::String& helpText() const noexcept { return markdown; }
    // The text as the page shows it, which the search reads.
    const juce::String& shownText() const noexcept { return page.document().plainText; }
    int matchCount() const noexcept { return static_cast<int>(matches.size()); }
    int currentMatch() const noexcept { return current; }

    // CLOSE, or Escape in the panel or its search box; may be empty.
    std::function<void()> onClose;

    juce::Label titleLabel;
    juce::Label hintLabel;
    juce::TextButton closeButton { "CLOSE" };
    juce::TextEditor searchBox;
    // "Match 1 of 3", or the sentence saying the text holds none.
    juce::Label matchLabel;
    juce::Viewport viewport;
    HelpPage page;

private:
    void showCurrentMatch();

    RackCanvas& canvas;
    std::optional<ModuleType> shown;
    juce::String markdown;
    std::vector<juce::Range<int>> matches;
    int current = -1;
};

} // namespace kelto::morva
