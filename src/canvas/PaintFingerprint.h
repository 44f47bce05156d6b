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

// g.strokePath(path, type). Into a fingerprint the path and the stroke are mixed instead of
// outlined: equal ones outline the same.
void strokeCurve(juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type);

// Runs painter into a hashing context clipped to bounds.
std::uint64_t paintFingerprint(juce::Rectangle<int> bounds, const std::function<void(juce::Graphics&)>& painter);

} // namespace kelto::morva
