/*
 * Draws text from glyph layouts kept in one process-wide cache, so that repainting the same text
 * in the same font and box skips the layout work. The two free functions drop empty or clipped
 * text, pack everything the layout depends on into a TextKey and hand it to the TextLayoutCache
 * singleton. The cache looks the key up, lays the text out on a miss, and draws the stored
 * arrangement with the graphics context's current colour. A lock guards the map; a thread that
 * finds it taken lays its text out for itself instead of waiting.
 */
#include "monitors/TextLayouts.h"

#include "canvas/PaintFingerprint.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_map>

namespace kelto::morva
{
namespace
{
// Each input that changes the glyphs or their places belongs here, in the comparison and
// preferably in the hash; one left out of the comparison would let a stale layout be drawn. The
// box counts with its position, so the same text moved elsewhere is a separate entry. Colour is
// absent because the arrangement holds none.
struct TextKey
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> box;
    int justification = 0;
    int fittedLines = 0; // 0: one line cut short with an ellipsis
    float minimumHorizontalScale = 0.0f;

    bool operator==(const TextKey& o) const
    {
        // The cheap numbers come first, so most differing keys are told apart before text and
        // fonts are compared.
        return justification == o.justification && fittedLines == o.fittedLines
               && minimumHorizontalScale == o.minimumHorizontalScale && box == o.box && text == o.text && font == o.font;
    }
};

struct TextKeyHash
{
    std::size_t operator()(const TextKey& k) const noexcept
    {
        std::uint64_t h = static_cast<std::uint64_t>(k.text.hashCode64());
        auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
        // Only the font's typeface name, style and height are mixed in. Fonts that differ in other
        // ways share a hash and are separated by the comparison.
        mix(static_cast<std::uint64_t>(k.font.getTypefaceName().hashCode64()));
        mix(std::bit_cast<std::uint32_t>(k.font.getHeight()));
        mix(static_cast<std::uint64_t>(k.font.getTypefaceStyle().hashCode64()));
        for (const float v : { k.box.getX(), k.box.getY(), k.box.getWidth(), k.box.getHeight() })
            mix(std::bit_cast<std::uint32_t>(v));
        mix(static_cast<std::uint64_t>(k.justification));
        mix(static_cast<std::uint64_t>(k.fittedLines));
        mix(std::bit_cast<std::uint32_t>(k.minimumHorizontalScale));
        return static_cast<std::size_t>(h);
    }
};

// Kept until JUCE shuts down, before the typefaces the fonts hold go.
class TextLayoutCache final : public juce::DeletedAtShutdown
{
public:
    ~TextLayoutCache() override { clearSingletonInstance(); }

    void draw(juce::Graphics& g, TextKey&& key)
    {
        // Held through the drawing too, since another thread's clear() would otherwise destroy the
        // arrangement in use.
        const juce::ScopedTryLock locked(lock);
        if (!locked.isLocked())
        {
            layOut(key).draw(g, juce::AffineTransform());
            return;
        }
        auto found = layouts.find(key);
        if (found == layouts.end())
        {
            // At 1024 entries the whole map is dropped, not just the oldest entry; texts still on
            // screen are laid out again at their next paint.
            if (layouts.size() >= keptLayouts)
                layouts.clear();
            // Laid out before the key is moved into the map, as the moved-from key no longer holds
            // the text.
            auto text = layOut(key);
            found = layouts.emplace(std::move(key), std::move(text)).first;
        }
        found->second.draw(g, juce::AffineTransform());
    }

    JUCE_DECLARE_SINGLETON(TextLayoutCache, false)

private:
    // As Graphics::drawText and Graphics::drawFittedText lay their text out.
    static juce::GlyphArrangement layOut(const TextKey& key)
    {
        juce::GlyphArrangement text;
        const auto& b = key.box;
        if (key.fittedLines > 0)
        {
            text.addFittedText(key.font, key.text, b.getX(), b.getY(), b.getWidth(), b.getHeight(),
                               juce::Justification(key.justification), key.fittedLines, key.minimumHorizontalScale);
            return text;
        }
        // The line is first cut to the box's width at the origin, then justified into the real
        // box, because justification needs the finished glyphs.
        text.addCurtailedLineOfText(key.font, key.text, 0.0f, 0.0f, b.getWidth(), true);
        text.justifyGlyphs(0, text.getNumGlyphs(), b.getX(), b.getY(), b.getWidth(), b.getHeight(),
                           juce::Justification(key.justification));
        return text;
    }

    static constexpr std::size_t keptLayouts = 1024;
    std::unordered_map<TextKey, juce::GlyphArrangement, TextKeyHash> layouts;
    juce::CriticalSection lock;
};

JUCE_IMPLEMENT_SINGLETON(TextLayoutCache)
} // namespace

void drawLaidOutText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification justification)
{
    // The fingerprint call comes last, so it sees only text that would be visible; when it returns
    // true nothing is drawn here.
    if (text.isEmpty() || !g.clipRegionIntersects(box.getSmallestIntegerContainer()) || fingerprintTextLine(g, text, box, justification.getFlags()))
        return;
    TextLayoutCache::getInstance()->draw(g, { text, g.getCurrentFont(), box, justification.getFlags() });
}

void drawLaidOutFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                           juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    if (text.isEmpty() || area.isEmpty() || !g.clipRegionIntersects(area))
        return;
    // At least one line is asked for, because a count of 0 in the key means the single curtailed
    // line and would select the other layout.
    TextLayoutCache::getInstance()->draw(g, { text, g.getCurrentFont(), area.toFloat(), justification.getFlags(),
                                              std::max(maximumLines, 1), minimumHorizontalScale });
}

} // namespace kelto::morva
