// The help panel's page: a help document laid out to a width (bold headings, the face picture,
// wrapped paragraphs, tables as rows of aligned columns) with the search's matches highlighted.
// Its height follows from the width. Message thread only.
#pragma once

#include "editor/HelpDocument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kelto::morva
{

class HelpPage : public juce::Component
{
public:
    // Takes what the page shows and lays it out to the current width.
    void setDocument(HelpDocument shown, juce::Image facePicture);
    // Lays the page out to width; its height becomes what the text needs.
    void layOut(int width);
    // Highlights the matches (plain-text ranges), current one the strongest.
    void setMatches(std::vector<juce::Range<int>> found, int current);
    // The top of the line where a match begins, in page coordinates; 0 for none.
    int matchTop(int index) const;

    void paint(juce::Graphics& g) override;

    const HelpDocument& document() const noexcept { return shownDocument; }
    // Where the face picture shows; empty without one.
    juce::Rectangle<int> pictureBounds() const noexcept { return pictureBox; }

    static juce::Colour highlightColour(bool current);

private:
    // A word (or a piece of one, where its style changes) at its place on the page.
    struct PlacedRun
    {
        juce::String text;
        juce::Font font;
        juce::Colour colour;
        juce::Rectangle<float> box;
        int start = 0;
    };
    // A table row's fill.
    struct RowBand
    {
        juce::Rectangle<int> box;
        juce::Colour colour;
    };

    float placeCell(const std::vector<HelpSpan>& spans, const HelpBlock& block, float x, float y, float width);
    float placeTable(std::size_t first, std::size_t end, float y, float width);

    HelpDocument shownDocument;
    juce::Image picture;
    juce::Rectangle<int> pictureBox;
    std::vector<PlacedRun> runs;
    std::vector<RowBand> bands;
    std::vector<juce::Range<int>> matches;
    int currentMatch = -1;
};

} // namespace kelto::morva
