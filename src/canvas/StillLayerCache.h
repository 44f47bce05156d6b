// A component's still layer drawn once into an image at the device scale it is shown at (zoom
// times display scale) and blitted pixel for pixel on every paint after. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelto::morva
{

class StillLayerCache
{
public:
    // Blits the layer over bounds (local coordinates from 0, 0), drawing it with paintStill first
    // when it was dropped or the device scale or size changed.
    void draw(juce::Graphics& g, juce::Rectangle<int> bounds, const std::function<void(juce::Graphics&)>& paintStill);
    // The layer's content changed: the next draw renders it again.
    void drop() noexcept { image = {}; }
    bool holdsLayer() const noexcept { return image.isValid(); }

private:
    juce::Image image;
    float scale = 0.0f;
    juce::Rectangle<int> drawnBounds;
};

} // namespace kelto::morva
