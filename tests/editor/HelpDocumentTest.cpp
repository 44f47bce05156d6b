// The help document read from reference Markdown: blocks, styles, table cells with escaped bars,
// the header row, the plain text the spans point into; and the search's matches.
#include "editor/HelpDocument.h"

#include <gtest/gtest.h>

using namespace kelto::morva;

namespace
{
using Kind = HelpBlock::Kind;

// Joins the text of a cell's spans and drops their styles, for checks where only the words matter.
juce::String cellText(const std::vector<HelpSpan>& spans)
{
    juce::String text;
    for (const auto& span : spans)
        text += span.text;
    return text;
}
} // namespace

TEST(HelpDocument, ReadsHeadingsPicturesParagraphsAndTablesWithTheirStyles)
{
    // The source goes through fromUTF8 because it holds a long dash. The anchor line and the row
    // of dashes under the table header produce no block, which leaves six.
    const auto document = parseHelpDocument(juce::String::fromUTF8("\n<a id=\"x\"></a>\n\n### NAME\n\n![NAME](faces/x.png)\n\n"
                                                                   "*What it is* — type 2 (`x`).\n\nOne line\nand the next.\n\n"
                                                                   "| Port | Channels |\n| --- | --- |\n| A \\| B | poly |\n"));
    const auto& blocks = document.blocks;
    ASSERT_EQ(blocks.size(), 6u);
    const Kind kinds[] = { Kind::heading, Kind::picture, Kind::paragraph, Kind::paragraph, Kind::tableRow, Kind::tableRow };
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].kind, kinds[i]) << i;
    // A picture carries no cells, so it also adds nothing to the plain text checked below.
    EXPECT_TRUE(blocks[1].cells.empty());

    const auto& description = blocks[2].cells.at(0);
    ASSERT_EQ(description.size(), 4u);
    // The style marks are removed from the text, while the spaces around the dash stay in the
    // plain span between the two styled ones.
    const std::pair<const char*, HelpStyle> spans[] = {
        { "What it is", HelpStyle::emphasis }, { " — type 2 (", HelpStyle::plain }, { "x", HelpStyle::code }, { ").", HelpStyle::plain }
    };
    for (std::size_t i = 0; i < description.size(); ++i)
    {
        EXPECT_EQ(description[i].text, juce::String::fromUTF8(spans[i].first));
        EXPECT_EQ(description[i].style, spans[i].second);
    }
    // A single line break inside a paragraph becomes a space; only a blank line starts a new
    // block.
    EXPECT_EQ(cellText(blocks[3].cells.at(0)), "One line and the next.");

    EXPECT_TRUE(blocks[4].header);
    EXPECT_FALSE(blocks[5].header);
    ASSERT_EQ(blocks[5].cells.size(), 2u);
    // The Markdown holds a backslash before this bar, so the bar belongs to the cell's text and
    // does not split the row into three cells.
    EXPECT_EQ(cellText(blocks[5].cells[0]), "A | B");
    EXPECT_EQ(cellText(blocks[5].cells[1]), "poly");

    // Each cell ends with a line break, header cells included, so a search cannot match across two
    // cells without meeting that break.
    EXPECT_EQ(document.plainText,
              juce::String::fromUTF8("NAME\nWhat it is — type 2 (x).\nOne line and the next.\nPort\nChannels\nA | B\npoly\n"));
    // A span's start counts characters in plainText. "What it is", for instance, starts at 5,
    // behind "NAME" and its line break. Search results are ranges in a text as well, so these
    // offsets must be exact.
    for (const auto& block : blocks)
        for (const auto& cell : block.cells)
            for (const auto& span : cell)
                EXPECT_EQ(document.plainText.substring(span.start, span.start + span.text.length()), span.text);
}

TEST(HelpDocument, MatchesIgnoreCaseDoNotOverlapAndNeedAQuery)
{
    const struct
    {
        const char* text;
        const char* query;
        // Ranges are half-open: 0 to 6 covers the six letters of "Cutoff".
        std::vector<juce::Range<int>> found;
    } cases[] = {
        { "Cutoff CUTOFF cut", "cutoff", { { 0, 6 }, { 7, 13 } } },
        { "aaaa", "aa", { { 0, 2 }, { 2, 4 } } },
        { "abc", "", {} },
        { "abc", "abcd", {} },
        { "20–20000 Hz", "0 hz", { { 7, 11 } } }, // places count characters, not bytes
    };
    // After a match the search goes on behind its end, so "aaaa" gives 0 to 2 and 2 to 4 but not 1
    // to 3. In the last case "0 hz" starts at character 7; counted in UTF-8 bytes it would start
    // at 9, because the dash takes three.
    for (const auto& c : cases)
        EXPECT_EQ(findHelpMatches(juce::String::fromUTF8(c.text), c.query), c.found) << c.text << " / " << c.query;
}
