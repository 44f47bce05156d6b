/*
 * Turns a small subset of Markdown into blocks of styled spans plus one plain text, and finds a
 * query's matches in a text. The parser sorts trimmed lines by their first characters and passes
 * finished blocks to a builder, which reads the inline marks cell by cell. Each span records its
 * offset in the plain text, so a match range found there can be mapped back to spans. Offsets come
 * from the text's length so far, so blocks have to be added in document order.
 */
#include "editor/HelpDocument.h"

namespace kelto::morva
{
namespace
{

bool isEscapable(juce::juce_wchar c) noexcept { return c == '|' || c == '*' || c == '`' || c == '\\'; }

// Builds the blocks and the plain text together, so that every span knows where it shows.
class DocumentBuilder
{
public:
    // Cells are read left to right, each extending the plain text. A block without cells adds
    // nothing to it.
    void addBlock(HelpBlock::Kind kind, const juce::StringArray& cells, bool header = false)
    {
        HelpBlock block;
        block.kind = kind;
        block.header = header;
        for (const auto& cell : cells)
            block.cells.push_back(spansOf(cell));
        document.blocks.push_back(std::move(block));
    }

    HelpDocument document;

private:
    // One cell's inline marks read into spans, its text appended to the plain text.
    std::vector<HelpSpan> spansOf(const juce::String& cell)
    {
        std::vector<HelpSpan> spans;
        HelpStyle style = HelpStyle::plain;
        juce::String run;
        // Ends the current run. The span takes the plain text's length before the run is appended,
        // which is the offset of its first character; an empty run leaves no span.
        const auto close = [&] {
            if (run.isNotEmpty())
                spans.push_back({ run, style, document.plainText.length() });
            document.plainText += run;
            run.clear();
        };
        for (auto p = cell.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // A backslash before any other character, or at the end of the cell, stays as text.
            if (c == '\\' && isEscapable(*p))
                run += p.getAndAdvance();
            else if ((c == '*' && style != HelpStyle::code) || (c == '`' && style != HelpStyle::emphasis))
            {
                close();
                const auto marked = c == '*' ? HelpStyle::emphasis : HelpStyle::code;
                // The same mark opens and closes a style, and the other mark is plain text inside
                // it. "a *b* c" gives "a " at 0, an emphasised "b" at 2 and " c" at 3.
                style = style == marked ? HelpStyle::plain : marked;
            }
            else
                run += c;
        }
        close();
        // The line break after every cell keeps the words of neighbouring cells apart in a search.
        document.plainText += "\n";
        return spans;
    }
};

// A table line's cells: split at bars that no backslash escapes, the outer empty ends dropped.
juce::StringArray tableCells(const juce::String& line)
{
    juce::StringArray cells;
    juce::String cell;
    for (auto p = line.trim().getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '\\' && !p.isEmpty())
        {
            // The backslash is kept with its character, since spansOf resolves the escape later:
            // "| a | b \| c |" gives "a" and "b \| c".
            cell += c;
            cell += p.getAndAdvance();
            continue;
        }
        if (c == '|')
        {
            cells.add(cell.trim());
            cell.clear();
        }
        else
            cell += c;
    }
    cells.add(cell.trim());
    // The caller passes only lines that start with a bar, so the first cell is the empty text
    // before it.
    cells.remove(0);
    // Dropped only when empty, so a row without a closing bar keeps its last cell.
    if (cells.size() > 0 && cells[cells.size() - 1].isEmpty())
        cells.remove(cells.size() - 1);
    return cells;
}

bool isRuleRow(const juce::StringArray& cells)
{
    // The check for empty cells is needed because containsOnly accepts an empty string.
    for (const auto& cell : cells)
        if (cell.isEmpty() || !cell.containsOnly("-:"))
            return false;
    return !cells.isEmpty();
}

} // namespace

HelpDocument parseHelpDocument(const juce::String& markdown)
{
    DocumentBuilder builder;
    juce::String paragraph;
    // Runs before any other kind of block is added, so that the collected lines keep their place
    // in the order.
    const auto endParagraph = [&] {
        if (paragraph.isNotEmpty())
            builder.addBlock(HelpBlock::Kind::paragraph, juce::StringArray(paragraph));
        paragraph.clear();
    };

    juce::StringArray lines;
    lines.addLines(markdown);
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        // Anchor lines act like blank ones: they end the paragraph and show nothing.
        if (trimmed.isEmpty() || trimmed.startsWith("<a id="))
        {
            endParagraph();
            continue;
        }
        if (trimmed.startsWith("#"))
        {
            endParagraph();
            // All leading # signs go, so heading levels are not kept.
            builder.addBlock(HelpBlock::Kind::heading, juce::StringArray(trimmed.trimCharactersAtStart("#").trim()));
        }
        else if (trimmed.startsWith("!["))
        {
            endParagraph();
            builder.addBlock(HelpBlock::Kind::picture, {});
        }
        else if (trimmed.startsWith("|"))
        {
            endParagraph();
            const auto cells = tableCells(trimmed);
            auto& blocks = builder.document.blocks;
            if (isRuleRow(cells))
            {
                // A rule row such as |---|:-:| makes no block of its own; it turns the row above
                // into a header, and is ignored when no row precedes it.
                if (!blocks.empty() && blocks.back().kind == HelpBlock::Kind::tableRow)
                    blocks.back().header = true;
            }
            else
                builder.addBlock(HelpBlock::Kind::tableRow, cells);
        }
        else
            paragraph << (paragraph.isEmpty() ? "" : " ") << trimmed;
    }
    // Text that runs to the last line has no blank line to end it.
    endParagraph();
    return std::move(builder.document);
}

std::vector<juce::Range<int>> findHelpMatches(const juce::String& text, const juce::String& query)
{
    std::vector<juce::Range<int>> matches;
    const int length = query.length();
    // An empty query would never move the search forward.
    if (length == 0)
        return matches;
    // The search resumes behind each match, so matches do not overlap: "aa" in "aaa" is found
    // once, at 0 to 2.
    for (int at = text.indexOfIgnoreCase(query); at >= 0; at = text.indexOfIgnoreCase(at + length, query))
        matches.push_back({ at, at + length });
    return matches;
}

} // namespace kelto::morva
