// The still layer's blit: what a repaint of a small piece shows from the kept layer.
#include "canvas/StillLayerCache.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

using namespace kelto::morva;

namespace
{
void paintStill(juce::Graphics& g)
{
    g.setGradientFill(juce::ColourGradient(juce::Colours::darkorange, 0.0f, 0.0f, juce::Colours::navy, 180.0f, 140.0f, false));
    g.fillAll();
    g.setColour(juce::Colours::white);
    for (float y = 3.0f; y < 140.0f; y += 7.3f)
        g.drawLine(0.0f, y, 180.0f, y + 11.0f, 1.3f);
}
} // namespace

// Scaled and at an origin between device pixels, a piece repainted from the kept layer shows the
// pixels the whole layer puts there: the part blitted lands where the whole layer lands.
TEST(StillLayerCache, APieceRepaintedFromTheLayerShowsThePixelsOfTheWholeLayer)
{
    const juce::Rectangle<int> bounds(0, 0, 180, 140);
    const std::array<juce::Rectangle<int>, 4> pieces { { { 0, 0, 9, 9 }, { 40, 33, 17, 5 }, { 101, 64, 3, 30 }, { 130, 95, 40, 20 } } };
    for (const float scale : { 0.77f, 1.0f, 1.5f })
        for (const float shift : { 0.0f, 0.4f, 0.65f })
        {
            SCOPED_TRACE(juce::String(scale) + " shifted " + juce::String(shift));
            StillLayerCache cache;
            auto paint = [&](std::optional<juce::Rectangle<int>> piece) {
                juce::Image image(juce::Image::ARGB, 300, 240, true, juce::SoftwareImageType());
                juce::Graphics g(image);
                if (piece)
                    g.reduceClipRegion(*piece);
                g.addTransform(juce::AffineTransform::scale(scale).translated(7.0f + shift, 5.0f + shift));
                cache.draw(g, bounds, 0, paintStill);
                return image;
            };
            const auto whole = paint(std::nullopt);
            for (const auto& piece : pieces)
            {
                const auto pieced = paint(piece);
                for (int y = 0; y < 240; ++y)
                    for (int x = 0; x < 300; ++x)
                    {
                        const auto expected = piece.contains(x, y) ? whole.getPixelAt(x, y).getARGB() : 0u;
                        ASSERT_EQ(pieced.getPixelAt(x, y).getARGB(), expected) << x << ", " << y << " in " << piece.toString();
                    }
            }
        }
}
