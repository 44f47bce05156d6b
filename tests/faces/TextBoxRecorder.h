// A software renderer that also records where text lands: one box per drawn text (the inked
// area of its glyphs, cut to the clip in force), in the coordinates of the painted image.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <utility>
#include <vector>

namespace faces_test
{

// Paints exactly as the software renderer does while building a list of inked boxes beside the
// image. A font request marks the start of a text, the next glyph that leaves ink opens a box, and
// further glyphs on the same baseline at the same height widen it. Outlines and glyph-to-character
// tables are looked up once per typeface and kept for the recorder's life. The boxes are complete
// once the painting is over.
struct TextBox
{
    juce::Rectangle<float> bounds;
    juce::String text;
};

class TextBoxRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit TextBoxRecorder(const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer(image) {}

    // Every glyph arrangement asks for the current font once before drawing: a new text starts.
    const juce::Font& getFont() override
    {
        startText = true;
        return juce::LowLevelGraphicsSoftwareRenderer::getFont();
    }

    void drawGlyph(int glyphNumber, const juce::AffineTransform& t) override
    {
        record(glyphNumber, t);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyphNumber, t);
    }

    std::vector<TextBox> boxes;

private:
    void record(int glyphNumber, const juce::AffineTransform& t)
    {
        // A null clip means that nothing is left to draw into, so there is no ink to record.
        if (stack->clip == nullptr)
            return;
        const auto& font = stack->font;
        const auto outline = glyphOutline(font, glyphNumber);
        // Typeface outlines are for a font of height 1: at height 12 and horizontal scale 0.5, x
        // grows by 6 and y by 12 before the glyph's own transform and the context's.
        const auto device = juce::AffineTransform::scale(font.getHeight() * font.getHorizontalScale(), font.getHeight())
                                .followedBy(stack->transform.getTransformWith(t));
        // The cut is to the clip's bounding rectangle. Spaces and fully clipped glyphs end here,
        // before startText is cleared, so a text beginning with one still opens its own box.
        const auto ink = outline.transformedBy(device).getIntersection(stack->clip->getClipBounds().toFloat());
        if (ink.isEmpty())
            return;
        // The glyph's origin lies on its baseline, so the translation alone gives the baseline in
        // image pixels.
        const float baseline = device.getTranslationY();
        const bool continues = !startText && !boxes.empty() && std::abs(baseline - lastBaseline) < 0.5f
                               && font.getHeight() == lastHeight;
        if (continues)
            boxes.back().bounds = boxes.back().bounds.getUnion(ink);
        else
            boxes.push_back({ ink, {} });
        // Blank glyphs were dropped above, so the text reads without its spaces.
        boxes.back().text << characterOf(font, glyphNumber);
        startText = false;
        lastBaseline = baseline;
        lastHeight = font.getHeight();
    }

    // The printable ASCII character a glyph shows, for the report ("?" for any other).
    juce::String characterOf(const juce::Font& font, int glyphNumber)
    {
        auto& table = characters[font.getTypefaceName() + font.getTypefaceStyle()];
        if (table.empty())
            if (auto typeface = font.getTypefacePtr())
                for (juce::juce_wchar c = 33; c < 127; ++c)
                {
                    juce::Array<int> glyphs;
                    juce::Array<float> offsets;
                    typeface->getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
                    // emplace keeps the lowest character when two share a glyph.
                    if (glyphs.size() == 1)
                        table.emplace(glyphs[0], c);
                }
        const auto found = table.find(glyphNumber);
        return juce::String::charToString(found != table.end() ? found->second : '?');
    }

    juce::Rectangle<float> glyphOutline(const juce::Font& font, int glyphNumber)
    {
        const auto key = std::make_pair(font.getTypefaceName() + font.getTypefaceStyle(), glyphNumber);
        if (const auto found = outlines.find(key); found != outlines.end())
            return found->second;
        juce::Path path;
        if (auto typeface = font.getTypefacePtr())
            typeface->getOutlineForGlyph(glyphNumber, path);
        // Without a typeface the path is empty, and record() takes its empty bounds as no ink.
        return outlines[key] = path.getBounds();
    }

    bool startText = true;
    float lastBaseline = 0.0f;
    float lastHeight = 0.0f;
    std::map<std::pair<juce::String, int>, juce::Rectangle<float>> outlines;
    std::map<juce::String, std::map<int, juce::juce_wchar>> characters;
};

} // namespace faces_test
