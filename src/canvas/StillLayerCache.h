// A component's still layer drawn once into an image at the device scale it is shown at (zoom
// times display scale) and blitted pixel for pixel on every paint after. The layer comes in a few
// variants (a light drawn in it on or off), each drawn when first shown and kept. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace kelto::morva
{

class StillLayerCache
{
public:
    static constexpr int variantCount = 2;

    // Blits the layer's variant (0 .. variantCount - 1) over bounds (local coordinates from 0, 0),
    // drawing it with paintStill first when it was dropped or the device scale or size changed.
    void draw(juce::Graphics& g, juce::Rectangle<int> bounds, int variant,
              const std::function<void(juce::Graphics&)>& paintStill);
    // The layer's content changed: the next draw of each variant renders it again.
    void drop() noexcept;
    bool holdsLayer() const noexcept;

private:
    struct Layer
    {
        juce::Image image;
        float scale = 0.0f;
        juce::Rectangle<int> drawnBounds;
    };
    std::array<Layer, variantCount> layers;
};

} // namespace kelto::morva
