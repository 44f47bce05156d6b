// The module library: tiles, search, category filter, stacking, drag descriptions, the tile's
// tooltip and its double-click.
#include "editor/ModuleBrowser.h"
#include "engine/catalog/ModuleTags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace kelto::morva;

namespace
{
// Exercises the module browser without a window: each test types a search, picks a category or
// calls a tile's handler, then reads which tiles are visible, where they lie and what they say.
// The helpers run the filter at once, so results can be read on the next line. Search text and
// category are kept in the browser and both apply, so a test that changes one still sees the
// effect of the other. The last test needs no browser and checks the tag words of the catalog
// itself.
class Library : public ::testing::Test
{
protected:
    // The layout figures below follow from this size: a margin of 12 on both sides of 244 leaves
    // 220 for the controls.
    void SetUp() override { browser.setBounds(0, 0, 244, 722); }

    std::set<int> visibleTypes() const
    {
        std::set<int> types;
        // isVisible reads the tile's own flag, which the filter sets, and does not ask whether the
        // tile is on a screen.
        for (const auto& tile : browser.tiles)
            if (tile->isVisible())
                types.insert(static_cast<int>(tile->spec->type));
        return types;
    }

    // The text editor posts its change message; run the filter as that message would.
    void search(const juce::String& text)
    {
        browser.searchBox.setText(text, false);
        browser.applyFilter();
    }
    // The synchronous notification makes the filter run before this returns. Ids start at 1, which
    // is ALL MODULES.
    void category(int id) { browser.categoryBox.setSelectedId(id, juce::sendNotificationSync); }

    ModuleBrowser browser;
};
} // namespace

TEST_F(Library, ListsEveryTypeInCatalogOrder)
{
    ASSERT_EQ(browser.tiles.size(), moduleTypeCount);
    // Position and type number must agree, because tests and callers pick a tile by using its type
    // as the index.
    for (std::size_t i = 0; i < browser.tiles.size(); ++i)
    {
        EXPECT_EQ(static_cast<std::size_t>(browser.tiles[i]->spec->type), i);
        EXPECT_TRUE(browser.tiles[i]->isVisible());
        EXPECT_EQ(moduleFunctionLabels[i].type, i);
    }
    EXPECT_EQ(browser.tiles[1]->getName(), "MORVA VCO");
    EXPECT_EQ(browser.categoryBox.getNumItems(), 15);
    // getItemText takes a position from 0, while the selection uses ids from 1: VCF is item 3 here
    // and id 4 in category().
    EXPECT_EQ(browser.categoryBox.getItemText(3), "VCF");
}

TEST_F(Library, TilesStackWithLabelHeightsAndGaps)
{
    // Type 0 has no label (76), type 6 CONTOUR has "ADSR" (90).
    EXPECT_EQ(browser.tiles[0]->getHeight(), 76);
    EXPECT_EQ(browser.tiles[6]->getHeight(), 90);
    // The first tile is 76 high and a gap of 6 follows, so the second starts at 82.
    EXPECT_EQ(browser.tiles[1]->getY(), 82);
    // The scroll bar's width is taken off, but the tile never gets narrower than 182 - 2 = 180.
    const int expectedWidth = std::max(browser.tileViewport.getWidth() - browser.tileViewport.getScrollBarThickness(), 182) - 2;
    EXPECT_EQ(browser.tiles[0]->getWidth(), expectedWidth);
    EXPECT_EQ(browser.titleLabel.getBounds(), juce::Rectangle<int>(12, 12, 220, 28));
    EXPECT_EQ(browser.searchBox.getBounds(), juce::Rectangle<int>(12, 44, 220, 34));
    EXPECT_EQ(browser.categoryBox.getBounds(), juce::Rectangle<int>(12, 85, 220, 30));
    // The list takes what is left: 722 - 24 - 111 = 587 high from y = 123, ending at 710, which is
    // 12 above the bottom edge.
    EXPECT_EQ(browser.tileViewport.getBounds(), juce::Rectangle<int>(12, 123, 220, 722 - 24 - 111));
}

TEST_F(Library, SearchMatchesNamesCategoriesDescriptionsAndLabels)
{
    search("vcf");
    const auto vcf = visibleTypes();
    // The check goes one way: each module of the category must be found, but others may match
    // through their name, description or label. The lower-case query also shows that case is
    // ignored.
    for (const auto& spec : moduleCatalog())
        if (spec.category == "VCF")
        {
            EXPECT_TRUE(vcf.count(static_cast<int>(spec.type))) << spec.name;
        }

    search("QUAD");
    const auto quad = visibleTypes();
    EXPECT_TRUE(quad.count(5)) << "QUAD MIX by name";
    EXPECT_TRUE(quad.count(66)) << "CONTOUR BANK by its label";

    // Blanks alone count as no search and bring the whole library back.
    search("   ");
    EXPECT_EQ(visibleTypes().size(), moduleTypeCount);

    search("no module is called this");
    EXPECT_TRUE(visibleTypes().empty());
    // With no tile to stack, the container still fills the viewport and does not shrink to
    // nothing.
    EXPECT_EQ(browser.tileContainer.getHeight(), browser.tileViewport.getHeight());
}

TEST_F(Library, CategoryFilterComparesExactlyAndAllModulesClearsIt)
{
    category(15); // OUTPUT
    for (const auto type : visibleTypes())
        EXPECT_EQ(moduleSpec(static_cast<ModuleType>(type)).category, "OUTPUT");
    EXPECT_FALSE(visibleTypes().empty());

    category(4); // VCF
    // Both filters apply together: a tile must match the text and belong to the category.
    search("ladder");
    const auto both = visibleTypes();
    EXPECT_TRUE(both.count(80));
    for (const auto type : both)
        EXPECT_EQ(moduleSpec(static_cast<ModuleType>(type)).category, "VCF");

    category(1);
    // Dropping the category can only add tiles to those that matched before; only clearing the
    // text as well shows the full library.
    EXPECT_GE(visibleTypes().size(), both.size()) << "the search text stays applied";
    search("");
    EXPECT_EQ(visibleTypes().size(), moduleTypeCount);
}

TEST_F(Library, DragDescriptionIsModuleColonTypeNumber)
{
    EXPECT_EQ(moduleDragDescription(ModuleType { 1 }), "module:1");
    EXPECT_EQ(moduleDragDescription(ModuleType { 96 }), "module:96");
    EXPECT_EQ(moduleFunctionLabel(ModuleType { 6 }), "ADSR");
    EXPECT_TRUE(moduleFunctionLabel(ModuleType { 18 }).empty());
}

TEST_F(Library, TilePaintsWithoutADisplay)
{
    auto& tile = *browser.tiles[6];
    // The snapshot is drawn into an image, so one pixel near the left edge at half height can be
    // compared exactly.
    const auto image = tile.createComponentSnapshot(tile.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getPixelAt(4, tile.getHeight() / 2).getARGB(), 0xFFC28A45u) << "accent bar";
}

TEST_F(Library, TileTooltipDescribesTheModuleSaysHowToAddItAndWhereTheReferenceIs)
{
    for (const auto& tile : browser.tiles)
    {
        const auto lines = juce::StringArray::fromLines(tile->getTooltip());
        // Exactly three lines also means that a description holds no line break of its own.
        ASSERT_EQ(lines.size(), 3) << tile->getTooltip();
        EXPECT_EQ(lines[0], juce::String(std::string(tile->spec->description)));
        EXPECT_TRUE(lines[1].startsWith("Double-click to add it")) << lines[1];
        EXPECT_EQ(lines[2], "Right-click for its help; reference: docs/modules.md");
    }
}

TEST_F(Library, DoubleClickWithTheLeftButtonAsksForTheTilesType)
{
    std::vector<int> asked;
    browser.onAddModule = [&asked](ModuleType type) { asked.push_back(static_cast<int>(type)); };
    auto& tile = *browser.tiles[11];
    const auto now = juce::Time::getCurrentTime();
    const auto clickWith = [&](juce::ModifierKeys mods) {
        tile.mouseDoubleClick(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 20.0f }, mods,
                                               juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &tile, &tile,
                                               now, { 20.0f, 20.0f }, now, 2, false));
    };
    clickWith(juce::ModifierKeys::leftButtonModifier);
    // The right double-click must not call back, so the list still holds the one entry from the
    // left click.
    clickWith(juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(asked, std::vector<int> { 11 });
}

TEST_F(Library, SearchFindsWhatAMusicianMeansBestMatchFirst)
{
    struct Query
    {
        const char* text;
        // These are the least that must be found; further matches do not fail the test.
        std::set<int> mustFind;
        int first; // -1: any order
    };
    // A plural finds the same modules as its singular, and where an order is given the best match
    // comes before lower type numbers: "delay" puts 91 above 13, 17 and 90.
    const Query queries[] = {
        { "drum", { 26, 40, 42, 49, 76, 87 }, -1 },
        { "Drums", { 26, 40, 42, 49, 76, 87 }, -1 },
        { "reverb", { 12, 13, 17, 90, 92 }, 92 },
        { "delay", { 13, 17, 90, 91 }, 91 },
        { "chorus", { 95, 96 }, 95 },
        { "filter", { 2, 73, 79, 80, 81, 82, 83 }, -1 },
        { "envelope", { 6, 14, 24, 50, 56, 57, 66, 86 }, -1 },
        { "sequencer", { 18, 27, 43, 59, 84 }, -1 },
        { "random", { 8, 15, 19, 46, 58, 65, 70, 71 }, -1 },
        { "sampler", { 33, 42, 49 }, -1 },
        { "clock", { 22, 23, 41, 68 }, -1 },
        { "ladder", { 80 }, 80 },
        { "stereo reverb", { 92 }, 92 },
        { "mid-side", { 53 }, 53 },
        { "s&h", { 19 }, 19 },
        { "oscilloscope", { 97 }, 97 },
        { "scope", { 97 }, 97 },
    };
    for (const auto& query : queries)
    {
        search(query.text);
        const auto found = visibleTypes();
        for (const auto type : query.mustFind)
            EXPECT_TRUE(found.count(type)) << query.text << " finds " << moduleSpec(static_cast<ModuleType>(type)).name;
        if (query.first >= 0)
        {
            // The first match is the tile highest on the page, not the first in the vector, which
            // stays in type order. Hidden tiles count as lying at 1 << 30, since an old position
            // of theirs could otherwise win.
            const auto top = std::min_element(browser.tiles.begin(), browser.tiles.end(), [](const auto& a, const auto& b) {
                const auto y = [](const auto& tile) { return tile->isVisible() ? tile->getY() : 1 << 30; };
                return y(a) < y(b);
            });
            EXPECT_EQ(static_cast<int>((*top)->spec->type), query.first) << query.text << " shows it first";
        }
        EXPECT_FALSE(browser.noMatchLabel.isVisible()) << query.text;
    }
}

TEST_F(Library, ASearchWithNoMatchSaysSoAndSuggestsTheNearestTag)
{
    search("revreb");
    EXPECT_TRUE(visibleTypes().empty());
    EXPECT_TRUE(browser.noMatchLabel.isVisible());
    EXPECT_EQ(browser.noMatchLabel.getText(), "No module matches \"revreb\". Try \"reverb\".");

    // The word does match modules, only none in this category, so the message points to ALL
    // MODULES and suggests no other spelling.
    category(4); // VCF
    search("reverb");
    EXPECT_TRUE(visibleTypes().empty());
    EXPECT_EQ(browser.noMatchLabel.getText(), "No module of VCF matches \"reverb\"; ALL MODULES shows the others.");

    // The text "reverb" is still in the box, so lifting the category is enough to bring its
    // matches back.
    category(1);
    EXPECT_FALSE(browser.noMatchLabel.isVisible());
    EXPECT_FALSE(visibleTypes().empty());
}

TEST(ModuleTags, EveryTypeHasTwoOrMoreLowerCaseWords)
{
    for (const auto& spec : moduleCatalog())
    {
        const std::string tags(moduleTags(spec.type));
        // One space separates two words, so one is the least allowed. The check for double spaces
        // keeps an empty word from being counted.
        EXPECT_GE(std::count(tags.begin(), tags.end(), ' '), 1) << spec.name;
        EXPECT_EQ(tags.find("  "), std::string::npos) << spec.name;
        for (const char c : tags)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || c == ' ' || c == '-') << spec.name << ": " << tags;
    }
}
