// The module help: every type's text is its section of the module reference, shown as plain rows;
// the module menu and the tile menu open it on their type beside the rack; CLOSE and Escape close
// it; it follows the panel or tile under the pointer; the search highlights, jumps and says when
// nothing matches; it paints the face, the heading and the highlight without a display.
#include "editor/EditorOnRack.h"
#include "support/DefaultPlacement.h"

#include "canvas/ModuleContextMenu.h"
#include "canvas/ModulePanel.h"
#include "engine/catalog/reference/ChannelTexts.h"
#include "engine/catalog/reference/ReferenceText.h"
#include "faces/FacePicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace kelto::morva;
using test_support::defaultPlacement;

namespace
{
// Opens the help panel in an editor over a small rack and compares its text, place, search state
// and painted pixels with the module catalog and the generated reference. The text helpers cut a
// module's section out of that reference, so the help is held against the same source. The panel
// keeps its current module and search text between calls, and several tests rely on this: each
// step starts from the state the step before it left. Search positions are in page coordinates and
// are converted before they are compared with the viewport or an image.
juce::String fromUtf8(std::string_view text) { return juce::String::fromUTF8(text.data(), static_cast<int>(text.size())); }

// A type's part of the whole reference: from the blank line before its anchor to the next
// section's or family's blank line.
juce::String sectionOf(const std::string& reference, const ModuleSpec& spec)
{
    // The line break in front ties the match to the start of a line and becomes part of the
    // returned section.
    const auto start = reference.find("\n<a id=\"" + std::string(spec.id) + "\"></a>");
    // An empty result tells the caller that the module has no section, and the test stops on it.
    if (start == std::string::npos)
        return {};
    // Searching from start + 1 skips the section's own anchor. A search that finds nothing gives
    // npos, the largest value, so the minimum takes the other one; if both fail, the section runs
    // to the end of the text.
    const auto end = std::min(reference.find("\n<a id=", start + 1), reference.find("\n## ", start + 1));
    return fromUtf8(std::string_view(reference).substr(start, end - start));
}

// Whole lines are compared, so "in" is not counted inside "linear" or in a sentence.
int linesEqualTo(const juce::StringArray& lines, const char* text)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), juce::String(text)));
}

class ModuleHelp : public test::EditorOnRack
{
protected:
    ModuleHelpPanel& help() { return editor->helpPanel; }

    void search(const juce::String& text)
    {
        // The text editor posts its change message; run the search as that message would.
        help().searchBox.setText(text, false);
        help().applySearch();
    }

    // The VCO gets id 1 and the VCF id 2, while their panels are at index 0 and 1; the tests use
    // both numberings.
    void installTwoModules() { install(84, 2, { defaultPlacement(1, ModuleType::vco, 0, 0), defaultPlacement(2, ModuleType::vcf, 20, 0) }); }
};
} // namespace

TEST_F(ModuleHelp, EveryTypesHelpIsItsReferenceSectionShownAsPlainRows)
{
    const std::string reference = reference::moduleReferenceMarkdown();
    // The panel is used without being opened, so it is given a size of its own here.
    help().setSize(380, 700);
    for (const auto& spec : moduleCatalog())
    {
        SCOPED_TRACE(std::string(spec.id));
        help().showModule(spec.type);
        ASSERT_EQ(help().shownType(), spec.type);
        const auto section = sectionOf(reference, spec);
        ASSERT_TRUE(section.isNotEmpty());
        EXPECT_EQ(help().helpText(), section);

        // Heading, description, notes, then each table cell on its own line; no Markdown left.
        const auto shown = help().shownText();
        const auto lines = juce::StringArray::fromLines(shown);
        EXPECT_EQ(lines[0], fromUtf8(spec.name));
        EXPECT_TRUE(lines[1].startsWith(fromUtf8(spec.description) + juce::String::fromUTF8(" — "))) << lines[1];
        // These pieces would show that an anchor, picture, heading, table or emphasis mark was
        // left in the text.
        for (const char* markup : { "<a id", "![", "### ", "|", "`", "*" })
            EXPECT_FALSE(shown.contains(markup)) << markup;
        int inputs = 0, outputs = 0;
        for (const auto& port : spec.ports)
        {
            const bool input = port.direction == portDirectionInput;
            (input ? inputs : outputs) += 1;
            // A table row becomes four lines in a fixed order: label, direction, signal kind and
            // channel text. Looking for them as one block proves they stand together.
            const auto row = fromUtf8(port.label) + "\n" + (input ? "in" : "out") + "\n" + fromUtf8(signalKindName(port.kind)) + "\n"
                             + fromUtf8(reference::channelText(spec.type, port)) + "\n";
            EXPECT_TRUE(shown.contains(row)) << row;
        }
        // The blocks above prove that no port is missing; the counts prove that no extra port row
        // is shown.
        EXPECT_EQ(linesEqualTo(lines, "in"), inputs);
        EXPECT_EQ(linesEqualTo(lines, "out"), outputs);
        // Each parameter shows its scale as one line, either "linear" or "log", so the two counts
        // add up to the number of parameters.
        EXPECT_EQ(linesEqualTo(lines, "linear") + linesEqualTo(lines, "log"), static_cast<int>(spec.parameters.size()));
    }
}

TEST_F(ModuleHelp, ModuleMenuAndTileMenuOpenItOnTheirTypeBesideTheRack)
{
    installTwoModules();
    EXPECT_FALSE(help().isVisible());
    const int width = editor->getWidth();
    // While the help is closed the rack reaches the editor's right edge; the checks after opening
    // are measured against this width.
    EXPECT_EQ(editor->rackViewport.getRight(), width);

    // The 2 is the module id of the VCF, not a panel index.
    editor->rackCanvas.applyModuleMenuChoice(2, moduleHelpItem);
    EXPECT_TRUE(help().isVisible());
    EXPECT_EQ(help().shownType(), ModuleType::vcf);
    EXPECT_EQ(help().getRight(), width);
    EXPECT_EQ(help().getY(), editor->zoomBar.getY());
    EXPECT_EQ(editor->rackViewport.getRight(), help().getX()) << "the rack makes room for it";
    EXPECT_EQ(editor->zoomBar.getRight(), help().getX());

    const auto menu = moduleTileMenu();
    juce::PopupMenu::MenuItemIterator item(menu);
    // One successful step followed by a failing one shows that the menu has Help as its only item.
    ASSERT_TRUE(item.next());
    EXPECT_EQ(item.getItem().itemID, tileHelpItem);
    EXPECT_EQ(item.getItem().text, "Help");
    EXPECT_FALSE(item.next());

    auto& tile = *editor->moduleBrowser.tiles[static_cast<std::size_t>(ModuleType::spectrumVoice)];
    // JUCE reports 0 when a menu is closed without a choice, and the help must then keep its
    // module.
    tile.applyMenuChoice(0); // dismissed
    EXPECT_EQ(help().shownType(), ModuleType::vcf);
    tile.applyMenuChoice(tileHelpItem);
    EXPECT_EQ(help().shownType(), ModuleType::spectrumVoice);
    // Reading help changes no patch, so it must leave no undo step.
    EXPECT_EQ(processor.undoHistory.size(), 0u);
}

TEST_F(ModuleHelp, CloseButtonAndEscapeCloseItAndGiveTheRackItsRoomBack)
{
    installTwoModules();
    // Taken before the help is first opened, so each way of closing can be checked to restore
    // exactly this area.
    const auto rackBounds = editor->rackViewport.getBounds();
    // The search box needs its own callback because a focused text editor receives Escape before
    // the panel around it does.
    const std::pair<const char*, std::function<void()>> closers[] = {
        { "CLOSE", [this] { help().closeButton.onClick(); } },
        { "Escape in the editor", [this] { EXPECT_TRUE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))); } },
        { "Escape in the panel", [this] { EXPECT_TRUE(help().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))); } },
        { "Escape in the search box", [this] { help().searchBox.onEscapeKey(); } },
    };
    for (const auto& [name, close] : closers)
    {
        SCOPED_TRACE(name);
        // Each pass opens the help again, since the closer before it has shut it.
        editor->showModuleHelp(ModuleType::vco);
        ASSERT_TRUE(help().isVisible());
        close();
        EXPECT_FALSE(help().isVisible());
        EXPECT_EQ(editor->rackViewport.getBounds(), rackBounds);
    }
    EXPECT_EQ(help().closeButton.getButtonText(), "CLOSE");
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))) << "nothing left to close";
}

TEST_F(ModuleHelp, FollowsTheModulePanelOrTileUnderThePointerInItsWindowOnly)
{
    installTwoModules();
    editor->showModuleHelp(ModuleType::vco);
    ASSERT_EQ(editor->rackCanvas.panels.size(), 2u);
    auto& vcfPanel = *editor->rackCanvas.panels[1];
    ASSERT_EQ(vcfPanel.placement.type, ModuleType::vcf);
    // This library is not part of the editor, so its tiles stand for those of another window and
    // must be ignored.
    ModuleBrowser otherWindowsLibrary;

    // The order matters: a component that names no module keeps the module from the step before.
    // The zoom bar therefore still expects the VCF, and the foreign tile 9 still expects type 6.
    const struct
    {
        const char* where;
        const juce::Component* under;
        ModuleType shown;
    } steps[] = {
        { "a knob of the VCF panel", vcfPanel.knobs.front().get(), ModuleType::vcf },
        { "the zoom bar", &editor->zoomBar, ModuleType::vcf },
        { "nowhere", nullptr, ModuleType::vcf },
        { "a tile", editor->moduleBrowser.tiles[6].get(), static_cast<ModuleType>(6) },
        { "another window's tile", otherWindowsLibrary.tiles[9].get(), static_cast<ModuleType>(6) },
        { "the help's own page", &help().page, static_cast<ModuleType>(6) },
        { "the VCO panel", editor->rackCanvas.panels[0].get(), ModuleType::vco },
    };
    for (const auto& step : steps)
    {
        help().followPointer(step.under);
        EXPECT_EQ(help().shownType(), step.shown) << step.where;
    }

    editor->closeModuleHelp();
    // The editor's tick runs after the close to show that it does not open the help again.
    editor->timerCallback();
    EXPECT_FALSE(help().isVisible()) << "the tick leaves a closed help closed";
}

TEST_F(ModuleHelp, SearchHighlightsJumpsCyclesAndSaysWhenNothingMatches)
{
    installTwoModules();
    editor->showModuleHelp(ModuleType::vcf);
    search("cutoff");
    const int found = help().matchCount();
    EXPECT_GE(found, 4) << "notes, the CUTOFF CV port and the CUTOFF parameter";
    EXPECT_EQ(help().currentMatch(), 0);
    EXPECT_EQ(help().matchLabel.getText(), "Match 1 of " + juce::String(found));
    for (int i = 1; i <= found; ++i)
    {
        help().searchBox.onReturnKey();
        // Return goes to the next match and wraps round: with 4 matches the index runs 1, 2, 3 and
        // then 0.
        EXPECT_EQ(help().currentMatch(), i % found);
    }
    EXPECT_EQ(help().matchLabel.getText(), "Match 1 of " + juce::String(found));

    // The search stays when the help follows another module.
    help().followPointer(editor->rackCanvas.panels[0].get());
    EXPECT_EQ(help().shownType(), ModuleType::vco);
    // The kept text is searched again in the new module, which has no such word, so the count
    // falls to 0 and the label names the new module.
    EXPECT_EQ(help().matchCount(), 0) << help().shownText();
    EXPECT_EQ(help().matchLabel.getText(), "No match for \"cutoff\" in MORVA VCO.");

    search("zzqx");
    EXPECT_EQ(help().matchCount(), 0);
    EXPECT_EQ(help().currentMatch(), -1);
    // With no match there is nothing to step to, and Return must leave the index at -1.
    help().searchBox.onReturnKey();
    EXPECT_EQ(help().currentMatch(), -1);
    search("");
    // An empty search is not a failed one, so the label is cleared and reports no missing match.
    EXPECT_EQ(help().matchLabel.getText(), "");
}

TEST_F(ModuleHelp, SearchBringsAMatchFarDownTheTextIntoView)
{
    installTwoModules();
    editor->showModuleHelp(ModuleType::matrixSequencer);
    auto& viewport = help().viewport;
    // The page must be much longer than the view, or the match could be visible without any
    // scrolling and the test would prove nothing.
    ASSERT_GT(help().page.getHeight(), 2 * viewport.getHeight()) << "a long page";
    const auto& spec = moduleSpec(ModuleType::matrixSequencer);
    // The label of the last parameter is chosen because its row stands far down the page.
    search(fromUtf8(spec.parameters.back().label));
    ASSERT_GT(help().matchCount(), 0);
    // Stepping wraps round, so the last index is reached as long as there is a match, which the
    // line above makes sure of.
    while (help().currentMatch() != help().matchCount() - 1)
        help().showNextMatch();
    const int top = help().page.matchTop(help().currentMatch());
    // The match lies below the first screenful, so it can be in view only if the page has
    // scrolled.
    EXPECT_GT(top, viewport.getHeight());
    EXPECT_GE(top, viewport.getViewPositionY());
    EXPECT_LT(top, viewport.getViewPositionY() + viewport.getHeight());
    // The search is cleared first, so that no match in the next module can move the page away from
    // its top.
    search("");
    editor->showModuleHelp(ModuleType::vco);
    EXPECT_EQ(viewport.getViewPositionY(), 0) << "another module's text starts at its top";
}

TEST_F(ModuleHelp, PaintsTheFaceTheHeadingAndTheCurrentMatchWithoutADisplay)
{
    installTwoModules();
    editor->showModuleHelp(ModuleType::vcf);
    auto& panel = help();
    // The expected picture is painted separately at half size. Equal sizes are required first,
    // because the pixel loop below compares the two point by point.
    const auto face = paintFacePicture(editor->rackCanvas, processor, editor->lookAndFeel, ModuleType::vcf, 0.5f).image;
    const auto faceBox = panel.getLocalArea(&panel.page, panel.page.pictureBounds());
    ASSERT_EQ(faceBox.getWidth(), face.getWidth());
    ASSERT_EQ(faceBox.getHeight(), face.getHeight());

    search("cutoff");
    // One match is the current one, so a second is needed for the other highlight colour to appear
    // at all.
    ASSERT_GE(panel.matchCount(), 2);
    ASSERT_EQ(panel.viewport.getViewPositionY(), 0) << "the first match is in view: the page stays";
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    // The box is measured again because the search may have changed the layout since the first
    // measurement.
    const auto shownFaceBox = panel.getLocalArea(&panel.page, panel.page.pictureBounds());
    int differing = 0;
    for (int y = 0; y < face.getHeight(); ++y)
        for (int x = 0; x < face.getWidth(); ++x)
            differing += image.getPixelAt(shownFaceBox.getX() + x, shownFaceBox.getY() + y) != face.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "the face as the faces code paints it";

    // Counts matching pixels over the full width between two rows. The range is clipped to the
    // image, so a match near the edge asks for no pixel outside it.
    const auto countInRows = [&image](int top, int bottom, auto test) {
        int n = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, image.getHeight()); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += test(image.getPixelAt(x, y)) ? 1 : 0;
        return n;
    };
    const int pageTop = panel.viewport.getY();
    // The heading is expected in the 24 rows that start 12 below the page's top. A threshold of 20
    // pixels shows that letters were drawn without depending on their exact shape.
    EXPECT_GT(countInRows(pageTop + 12, pageTop + 36, [](juce::Colour c) { return c.getBrightness() > 0.8f; }), 20)
        << "the heading's bright letters";
    // Adding the two offsets is enough only because the page is not scrolled, as asserted above.
    const int matchTop = pageTop + panel.page.matchTop(panel.currentMatch());
    for (const bool current : { true, false })
    {
        const auto highlight = HelpPage::highlightColour(current);
        // The current match is looked for in the 16 rows from its top, the others anywhere below
        // that top. The two colours must be told apart exactly, so the comparison has no
        // tolerance.
        EXPECT_GT(countInRows(current ? matchTop : matchTop + 1, current ? matchTop + 16 : image.getHeight(),
                              [highlight](juce::Colour c) { return c == highlight; }),
                  20)
            << (current ? "the current match" : "the other matches");
    }
}
