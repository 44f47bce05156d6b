#include "canvas/StillLayerCache.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

void StillLayerCache::draw(juce::Graphics& g, juce::Rectangle<int> bounds, int variant,
                           const std::function<void(juce::Graphics&)>& paintStill)
{
    auto& layer = layers[static_cast<std::size_t>(std::clamp(variant, 0, variantCount - 1))];
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!layer.image.isValid() || s != layer.scale || bounds != layer.drawnBounds)
    {
        const int w = std::max(1, static_cast<int>(std::ceil(static_cast<float>(bounds.getWidth()) * s)));
        const int h = std::max(1, static_cast<int>(std::ceil(static_cast<float>(bounds.getHeight()) * s)));
        layer.image = juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics still(layer.image);
        still.addTransform(juce::AffineTransform::scale(s));
        paintStill(still);
        layer.scale = s;
        layer.drawnBounds = bounds;
    }
    // The layer's pixels land on device pixels one for one (at the nearest whole-pixel origin).
    // Only the pixels the clip reaches are blitted (a blit rasterises its whole source area);
    // their whole-pixel offset keeps them where the whole layer puts them.
    const juce::Graphics::ScopedSaveState saved(g);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    const auto reach = (g.getClipBounds().toFloat() * s).getSmallestIntegerContainer().expanded(1).getIntersection(layer.image.getBounds());
    if (reach.isEmpty())
        return;
    const auto part = layer.image.getClippedImage(reach);
    if (s == 1.0f)
        g.drawImageAt(part, reach.getX(), reach.getY());
    else
        g.drawImageTransformed(part, juce::AffineTransform::translation(static_cast<float>(reach.getX()), static_cast<float>(reach.getY()))
                                         .scaled(1.0f / s));
}

void StillLayerCache::drop() noexcept
{
    for (auto& layer : layers)
        layer.image = {};
}

bool StillLayerCache::holdsLayer() const noexcept
{
    return std::any_of(layers.begin(), layers.end(), [](const Layer& layer) { return layer.image.isValid(); });
}

} // namespace kelto::morva
