#include "monitors/TextLayouts.h"

#include <bit>
#include <cstdint>
#include <unordered_map>

namespace kelto::morva
{
namespace
{
struct TextKey
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> box;
    int justification = 0;

    bool operator==(const TextKey& o) const
    {
        return justification == o.justification && box == o.box && text == o.text && font == o.font;
    }
};

struct TextKeyHash
{
    std::size_t operator()(const TextKey& k) const noexcept
    {
        std::uint64_t h = static_cast<std::uint64_t>(k.text.hashCode64());
        auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
        mix(static_cast<std::uint64_t>(k.font.getTypefaceName().hashCode64()));
        mix(std::bit_cast<std::uint32_t>(k.font.getHeight()));
        mix(static_cast<std::uint64_t>(k.font.getStyleFlags()));
        for (const float v : { k.box.getX(), k.box.getY(), k.box.getWidth(), k.box.getHeight() })
            mix(std::bit_cast<std::uint32_t>(v));
        mix(static_cast<std::uint64_t>(k.justification));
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
        const juce::ScopedTryLock locked(lock);
        if (!locked.isLocked())
        {
            g.drawText(key.text, key.box, juce::Justification(key.justification), true);
            return;
        }
        auto found = layouts.find(key);
        if (found == layouts.end())
        {
            if (layouts.size() >= keptLayouts)
                layouts.clear();
            // As Graphics::drawText lays a line out.
            juce::GlyphArrangement line;
            line.addCurtailedLineOfText(key.font, key.text, 0.0f, 0.0f, key.box.getWidth(), true);
            line.justifyGlyphs(0, line.getNumGlyphs(), key.box.getX(), key.box.getY(), key.box.getWidth(),
                               key.box.getHeight(), juce::Justification(key.justification));
            found = layouts.emplace(std::move(key), std::move(line)).first;
        }
        found->second.draw(g, juce::AffineTransform());
    }

    JUCE_DECLARE_SINGLETON(TextLayoutCache, false)

private:
    static constexpr std::size_t keptLayouts = 1024;
    std::unordered_map<TextKey, juce::GlyphArrangement, TextKeyHash> layouts;
    juce::CriticalSection lock;
};

JUCE_IMPLEMENT_SINGLETON(TextLayoutCache)
} // namespace

void drawLaidOutText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification justification)
{
    if (text.isEmpty() || !g.clipRegionIntersects(box.getSmallestIntegerContainer()))
        return;
    TextLayoutCache::getInstance()->draw(g, { text, g.getCurrentFont(), box, justification.getFlags() });
}

} // namespace kelto::morva
