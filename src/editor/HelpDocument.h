// A module reference section read for the help panel: its Markdown as blocks of styled text
// (heading, picture, paragraph, table row), the plain text they show, and the search over it.
// Plain values; any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace kelto::morva
{

enum class HelpStyle : std::uint8_t
{
    plain,
    emphasis, // *text*
    code,     // `text`
};

// A run of one style; start is where its text begins in the document's plain text.
struct HelpSpan
{
    juce::String text;
    HelpStyle style = HelpStyle::plain;
    int start = 0;
};

struct HelpBlock
{
    enum class Kind : std::uint8_t
    {
        heading,
        picture,
        paragraph,
        tableRow,
    };
    Kind kind = Kind::paragraph;
    // One cell for a heading or a paragraph, one per column for a table row, none for a picture.
    std::vector<std::vector<HelpSpan>> cells;
    // A table's first row, the one above its "| --- |" line.
    bool header = false;
};

struct HelpDocument
{
    std::vector<HelpBlock> blocks;
    // Every cell's text, each followed by a line break, so that no match runs from one into the next.
    juce::String plainText;
};

// Reads the Markdown the module reference writes: anchors are dropped, "#" lines are headings,
// "![...](...)" lines pictures, "|" lines table rows (with "\|" for a bar inside a cell), other
// lines paragraphs (lines in a row join with a space); "*" and "`" mark emphasis and code.
HelpDocument parseHelpDocument(const juce::String& markdown);

// Where query occurs in text, ignoring case, without overlaps, in order; none for an empty query.
std::vector<juce::Range<int>> findHelpMatches(const juce::String& text, const juce::String& query);

} // namespace kelto::morva
