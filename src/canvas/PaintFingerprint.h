// What a component's own paint would draw, as one 64-bit hash. The component paints into a context
// that rasterises nothing and mixes every drawing call (transform, clip, fill, font, glyphs, paths,
// rectangles, images) into the hash: equal hashes mean the same picture. The 83 ms tick compares
// these to repaint only what changed. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace kelto::morva
{

// Runs painter into a hashing context clipped to bounds.
std::uint64_t paintFingerprint(juce::Rectangle<int> bounds, const std::function<void(juce::Graphics&)>& painter);

} // namespace kelto::morva
