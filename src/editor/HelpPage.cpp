/*
 * Lays a help document out as placed runs of text, row fills and a picture box, then paints them
 * with the search matches underneath the text. Layout does all measuring and wrapping and stores
 * page coordinates; painting and matchTop only read them. A run's start and a match's range both
 * count characters in the document's plain text, which is how a match finds its place on the page.
 * Setting a document drops the old matches, so new ones have to be set after it.
 */
#include "editor/HelpPage.h"

#include "editor/EditorFont.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{
namespace
{
constexpr float margin = 12.0f;
constexpr float blockGap = 9.0f;
constexpr float columnGap = 12.0f;
constexpr float rowPadding = 3.0f;
constexpr float lineSpacing = 1.3f;
constexpr float narrowestColumn = 40.0f;
constexpr const char* monospacedTypefaceName = "DejaVu Sans Mono";

juce::Font styledFont(const HelpBlock& block, HelpStyle style)
{
    // Headings use one font whatever the span's style, so emphasis and code look the same there.
    if (block.kind == HelpBlock::Kind::heading)
        return editorFont(18.0f, true);
    const float height = block.kind == HelpBlock::Kind::tableRow ? 11.5f : 12.5f;
    if (style == HelpStyle::code)
        return juce::Font(monospacedTypefaceName, height, juce::Font::plain);
    return juce::Font(editorTypefaceName, height,
                      (block.header ? juce::Font::bold : juce::Font::plain) | (style == HelpStyle::emphasis ? juce::Font::italic : 0));
}

juce::Colour styledColour(const HelpBlock& block, HelpStyle style)
{
    if (block.kind == HelpBlock::Kind::heading)
        return juce::Colour(0xFFF0DFC2u);
    // In a header row this colour wins over the span's style, while styledFont still gives code
    // and emphasis their own typeface or slant.
    if (block.header)
        return juce::Colour(0xFFE9D7BBu);
    switch (style)
    {
    case HelpStyle::emphasis: return juce::Colour(0xFFE2C48Fu);
    case HelpStyle::code: return juce::Colour(0xFFB8C6BFu);
    case HelpStyle::plain: break;
    }
    return juce::Colour(0xFFD5CCBCu);
}

// The width of a cell on one line.
float naturalWidth(const std::vector<HelpSpan>& spans, const HelpBlock& block)
{
    float width = 0.0f;
    for (const auto& span : spans)
        width += styledFont(block, span.style).getStringWidthFloat(span.text);
    return width;
}

// Column widths within width: as wide as their widest cell when all fit, else shrunk in proportion.
std::vector<float> columnWidths(std::vector<float> natural, float width)
{
    float total = 0.0f;
    // The gap is added to each width in place, so the widths returned include it; placeTable takes
    // it off again before wrapping.
    for (auto& w : natural)
        total += (w += columnGap);
    // With the gap included, columns of 400 and 100 in a width of 250 become 200 and 50. A column
    // is not shrunk below narrowestColumn, and one already narrower than that keeps its width.
    if (total > width)
        for (auto& w : natural)
            w = std::max(std::min(w, narrowestColumn), w * width / total);
    return natural;
}
} // namespace

juce::Colour HelpPage::highlightColour(bool current)
{
    return current ? juce::Colour(0xFFB0742Eu) : juce::Colour(0xFF5A4327u);
}

void HelpPage::setDocument(HelpDocument shown, juce::Image facePicture)
{
    shownDocument = std::move(shown);
    picture = std::move(facePicture);
    // The old ranges index the previous document's plain text and mean nothing in the new one.
    matches.clear();
    currentMatch = -1;
    layOut(getWidth());
}

// Words wrap at spaces only: the pieces of a word in several styles stay on one line.
float HelpPage::placeCell(const std::vector<HelpSpan>& spans, const HelpBlock& block, float x, float y, float width)
{
    // Part of a word in a single style; spaced tells that a space came before it, so a piece
    // without it belongs to the same word as the piece before.
    struct Piece
    {
        juce::String text;
        juce::Font font;
        juce::Colour colour;
        float width;
        int start;
        bool spaced;
    };
    std::vector<Piece> pieces;
    // Kept across spans, so a style change inside a word does not allow a line break there.
    bool spaced = false;
    for (const auto& span : spans)
    {
        const auto font = styledFont(block, span.style);
        const auto colour = styledColour(block, span.style);
        int index = 0;
        juce::String word;
        // index stands just past the word here, so its length is taken off: in "to be" with
        // span.start 10, "be" ends at index 5 and starts at 10 + 5 - 2 = 13.
        const auto endWord = [&] {
            if (word.isNotEmpty())
                pieces.push_back({ word, font, colour, font.getStringWidthFloat(word), span.start + index - word.length(), spaced });
            // A placed word uses up the space before it; with no word yet the space stays pending,
            // so one at the end of a span counts for the next span.
            spaced = spaced && word.isEmpty();
            word.clear();
        };
        for (auto p = span.text.getCharPointer(); !p.isEmpty(); ++index)
        {
            const auto c = p.getAndAdvance();
            if (c == ' ')
            {
                endWord();
                spaced = true;
            }
            else
                word += c;
        }
        endWord();
    }

    // Taken from the plain font, so lines keep one height whatever styles they mix.
    const float lineHeight = styledFont(block, HelpStyle::plain).getHeight() * lineSpacing;
    float column = 0.0f, top = y;
    for (std::size_t p = 0; p < pieces.size();)
    {
        // Collects the pieces up to the next space, because the whole word must be measured before
        // choosing its line.
        std::size_t end = p + 1;
        float wordWidth = pieces[p].width;
        for (; end < pieces.size() && !pieces[end].spaced; ++end)
            wordWidth += pieces[end].width;
        const float space = pieces[p].spaced && column > 0.0f ? pieces[p].font.getStringWidthFloat(" ") : 0.0f;
        // A word at the start of a line is placed even when wider than the cell, since a new line
        // would not help. With width 100, column 70, a space of 4 and a word of 30, the sum 104
        // wraps.
        if (column > 0.0f && column + space + wordWidth > width)
        {
            top += lineHeight;
            column = 0.0f;
        }
        else
            column += space;
        for (; p < end; ++p)
        {
            runs.push_back({ pieces[p].text, pieces[p].font, pieces[p].colour, { x + column, top, pieces[p].width, lineHeight },
                             pieces[p].start });
            column += pieces[p].width;
        }
    }
    // top is the last line's top, so two lines of 16 give 32; a cell without words takes no
    // height.
    return pieces.empty() ? 0.0f : top + lineHeight - y;
}

float HelpPage::placeTable(std::size_t first, std::size_t end, float y, float width)
{
    const auto& blocks = shownDocument.blocks;
    std::vector<float> natural;
    for (auto i = first; i < end; ++i)
    {
        const auto& cells = blocks[i].cells;
        // Rows may differ in cell count; the longest one sets the number of columns.
        natural.resize(std::max(natural.size(), cells.size()), 0.0f);
        for (std::size_t c = 0; c < cells.size(); ++c)
            natural[c] = std::max(natural[c], naturalWidth(cells[c], blocks[i]));
    }
    const auto widths = columnWidths(std::move(natural), width);

    float top = y;
    for (auto i = first; i < end; ++i)
    {
        float x = margin, height = 0.0f;
        for (std::size_t c = 0; c < blocks[i].cells.size(); ++c)
        {
            // Text is inset by half the gap on both sides, which leaves a full gap between
            // neighbouring columns.
            height = std::max(height, placeCell(blocks[i].cells[c], blocks[i], x + columnGap / 2.0f, top + rowPadding,
                                                widths[c] - columnGap));
            x += widths[c];
        }
        height += 2.0f * rowPadding;
        const bool odd = (i - first) % 2 == 1;
        // The row's height is known only after its cells are placed. Rounding the box outwards
        // leaves no seam between rows.
        bands.push_back({ juce::Rectangle<float>(margin, top, width, height).getSmallestIntegerContainer(),
                          juce::Colour(blocks[i].header ? 0xFF2C3133u : odd ? 0xFF1F2426u : 0xFF191C1Eu) });
        top += height;
    }
    return top - y;
}

// Rebuilds the whole layout from the document. A heading or paragraph must have at least one cell,
// as its first is taken unchecked.
void HelpPage::layOut(int width)
{
    // placeCell and placeTable only append, so the previous layout has to go first.
    runs.clear();
    bands.clear();
    pictureBox = {};
    const float textWidth = std::max(static_cast<float>(width) - 2.0f * margin, narrowestColumn);
    const auto& blocks = shownDocument.blocks;
    float y = margin;
    for (std::size_t i = 0; i < blocks.size();)
    {
        const auto& block = blocks[i];
        if (block.kind == HelpBlock::Kind::tableRow)
        {
            // Adjacent rows form one table and share their column widths.
            auto end = i;
            while (end < blocks.size() && blocks[end].kind == HelpBlock::Kind::tableRow)
                ++end;
            y += placeTable(i, end, y, textWidth) + blockGap;
            i = end;
            continue;
        }
        if (block.kind == HelpBlock::Kind::picture)
        {
            // Without a valid picture the block takes no room, not even a gap.
            if (picture.isValid())
            {
                // Only ever shrinks: 800 pixels in a text width of 400 give 0.5, while 200 pixels
                // stay at full size.
                const float scale = std::min(1.0f, textWidth / static_cast<float>(picture.getWidth()));
                pictureBox = { static_cast<int>(margin), static_cast<int>(std::ceil(y)),
                               juce::roundToInt(static_cast<float>(picture.getWidth()) * scale),
                               juce::roundToInt(static_cast<float>(picture.getHeight()) * scale) };
                y = static_cast<float>(pictureBox.getBottom()) + blockGap;
            }
        }
        else
            y += placeCell(block.cells.front(), block, margin, y, textWidth) + blockGap;
        ++i;
    }
    // The gap after the last block is taken back, leaving just the margin below it.
    setSize(width, static_cast<int>(std::ceil(y + margin - blockGap)));
}

void HelpPage::setMatches(std::vector<juce::Range<int>> found, int current)
{
    matches = std::move(found);
    currentMatch = current;
    repaint();
}

int HelpPage::matchTop(int index) const
{
    if (index < 0 || index >= static_cast<int>(matches.size()))
        return 0;
    const auto match = matches[static_cast<std::size_t>(index)];
    // Runs are in layout order, so the first one touched holds the match's earliest visible
    // character; spaces belong to no run.
    for (const auto& run : runs)
        if (match.intersects({ run.start, run.start + run.text.length() }))
            return static_cast<int>(run.box.getY());
    return 0;
}

void HelpPage::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF15181Au));
    const auto clip = g.getClipBounds().toFloat();
    for (const auto& band : bands)
        if (clip.intersects(band.box.toFloat()))
        {
            g.setColour(band.colour);
            g.fillRect(band.box);
        }
    if (picture.isValid() && !pictureBox.isEmpty())
    {
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(picture, pictureBox.toFloat());
    }
    for (std::size_t m = 0; m < matches.size(); ++m)
    {
        g.setColour(highlightColour(static_cast<int>(m) == currentMatch));
        for (const auto& run : runs)
        {
            // For a run "filter" starting at 40 and a match 42 to 45, the widths of "fi" and
            // "filte" bound the highlight, which covers "lte".
            const auto shown = matches[m].getIntersectionWith({ run.start, run.start + run.text.length() });
            if (shown.isEmpty() || !clip.intersects(run.box))
                continue;
            const float from = run.font.getStringWidthFloat(run.text.substring(0, shown.getStart() - run.start));
            const float to = run.font.getStringWidthFloat(run.text.substring(0, shown.getEnd() - run.start));
            g.fillRect(run.box.withX(run.box.getX() + from).withWidth(to - from));
        }
    }
    for (const auto& run : runs)
        if (clip.intersects(run.box))
        {
            g.setFont(run.font);
            g.setColour(run.colour);
            g.drawText(run.text, run.box, juce::Justification::centredLeft, false);
        }
}

} // namespace kelto::morva
