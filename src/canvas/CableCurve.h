// Patch cable geometry and drawing: a sagging cubic curve between two jack centres, its hit test
// against the flattened centre line, and the cable body with its shadow, highlight and plugs.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace kelto::morva
{

// Droop below the two ends: 0.18 x distance, kept within 28..135 pixels.
float cableSag(juce::Point<float> from, juce::Point<float> to) noexcept;

// One cubic segment from `from` to `to` whose control points hang `cableSag` below each end.
juce::Path cableCurve(juce::Point<float> from, juce::Point<float> to);

// Distance from `point` to the curve flattened into line segments (default tolerance).
float distanceToCableCurve(const juce::Path& curve, juce::Point<float> point);

// Pixels within which a press hits a cable's centre line.
inline constexpr float cableHitDistance = 8.0f;

// A cable's three strokes (shadow, body, highlight) outlined for its ends, thickness and device
// scale; outlined again only when one of those changes.
class CableOutline
{
public:
    // Rows per band of the area the strokes are filled in, band by band, in an unscaled repaint.
    static constexpr int bandHeight = 32;

    const std::array<juce::Path, 3>& strokes(juce::Point<float> from, juce::Point<float> to, float thickness, float deviceScale);
    // Of band k (bandHeight rows from top + k * bandHeight), the part the strokes may colour (a
    // margin kept around their flattened outlines); empty where they do not pass.
    juce::Rectangle<int> bandReach(int top, int k) const;

private:
    juce::Point<float> outlinedFrom, outlinedTo;
    float outlinedThickness = -1.0f, outlinedScale = 0.0f;
    std::array<juce::Path, 3> paths;
    // Per band from the top of the strokes' margin: the columns they reach.
    int reachTop = 0;
    std::vector<juce::Range<float>> bandColumns;
};

// Shadow, body, highlight and the two plugs; `colour`'s own alpha is replaced by `alpha`. The
// strokes come from outline, or are outlined afresh without one.
void paintCable(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour, float thickness,
                float alpha);
void paintCable(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour, float thickness,
                float alpha, CableOutline& outline);

} // namespace kelto::morva
