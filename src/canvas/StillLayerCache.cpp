#include "canvas/StillLayerCache.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

void StillLayerCache::draw(juce::Graphics& g, juce::Rectangle<int> bounds,
                           const std::function<void(juce::Graphics&)>& paintStill)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!image.isValid() || s != scale || bounds != drawnBounds)
    {
        const int w = std::max(1, static_cast<int>(std::ceil(static_cast<float>(bounds.getWidth()) * s)));
        const int h = std::max(1, static_cast<int>(std::ceil(static_cast<float>(bounds.getHeight()) * s)));
        image = juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics layer(image);
        layer.addTransform(juce::AffineTransform::scale(s));
        paintStill(layer);
        scale = s;
        drawnBounds = bounds;
    }
    // The layer's pixels land on device pixels one for one (at the nearest whole-pixel origin).
    const juce::Graphics::ScopedSaveState saved(g);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed(image, juce::AffineTransform::scale(1.0f / s));
}

} // namespace kelto::morva
