// What a component's own paint would draw within an area, as one 64-bit hash per area. The component
// paints into a context that rasterises nothing; each drawing call (glyphs, paths, rectangles,
// images), with the state it draws in (transform, clip, fill, font), is mixed into the hash of each
// area it may reach and into no other: equal hashes mean the same pixels within that area. The
// 83 ms tick compares these to repaint only what changed. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kelto::morva
{

// g.strokePath(path, type). Into a fingerprint the path and the stroke are mixed instead of
// outlined: equal ones outline the same.
void strokeCurve(juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& type);

// Into a fingerprint, mixes a line of text as g.drawText(text, box, justification, true) draws it
// in g's font, and returns true; into any other context draws nothing and returns false.
bool fingerprintTextLine(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, int justification);

// Runs painter once into a hashing context clipped to the areas' bounds: one hash per area.
std::vector<std::uint64_t> paintFingerprints(const std::vector<juce::Rectangle<int>>& areas,
                                             const std::function<void(juce::Graphics&)>& painter);
// The hash of what painter draws within bounds.
std::uint64_t paintFingerprint(juce::Rectangle<int> bounds, const std::function<void(juce::Graphics&)>& painter);

} // namespace kelto::morva
