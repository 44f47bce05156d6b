// SCOPE's screen: a grid of ten time (or X/1) divisions by eight volt divisions, the captured
// channels of X/1 and Y/2 in a colour each, and the grid's scales written along its top: volts per
// division of each input and the time of a screen and of a division (in XY view, Y/2 against X/1).
// Draws only. Message thread only.
#pragma once

#include "engine/ScopeFrame.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <span>

namespace kelto::morva
{

inline constexpr int scopeTimeDivisions = 10;
inline constexpr int scopeVoltDivisions = 8;

// The knob values the screen is drawn with, each limited to its catalog range.
struct ScopeView
{
    float time = 0.01f; // seconds a screen
    float xScale = 2.0f, yScale = 2.0f; // volts a division
    float xOffset = 0.0f, yOffset = 0.0f; // volts added before scaling
    bool xy = false;
};

// From SCOPE's parameter values in catalog order (missing ones keep the defaults).
ScopeView scopeViewOf(std::span<const float> parameters) noexcept;

// "2 V", "0.5 V", "20 mV".
juce::String scopeVoltsText(float volts);
// The grid's scale texts, left and right: "X 2 V / Y 2 V per div" and "10 ms / 1 ms per div" (or "XY").
std::pair<juce::String, juce::String> scopeScaleTexts(const ScopeView& view);

// The colour of channel `channel` of input 0 (X/1) or 1 (Y/2): 32 distinct hues.
juce::Colour scopeTraceColour(std::size_t input, std::size_t channel) noexcept;

// Without a frame the grid and scales alone.
void paintScopeDisplay(juce::Graphics& g, juce::Rectangle<int> area, const ScopeView& view,
                       const std::optional<ScopeFrame>& frame);

} // namespace kelto::morva
