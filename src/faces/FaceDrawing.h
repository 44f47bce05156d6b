// Small drawing helpers of the module faces (sequencer sections, group frames, legend lamps).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelto::morva
{

// Caption right-aligned in (x, 168, width, 12), never squeezed, alpha 0xB8.
void drawSectionCaption(juce::Graphics& g, int x, int width, const juce::String& text, juce::Colour colour);
// Translucent rounded frame with its caption above the top right corner.
void drawGroupFrame(juce::Graphics& g, juce::Colour ink, juce::Rectangle<float> r, const juce::String& text);
// Dot with a caption at y 167..179, bright when active.
void drawLegendEntry(juce::Graphics& g, juce::Colour ink, float x, const juce::String& text, juce::Colour colour, bool active);

// The caption rectangle drawGroupFrame uses for r.
juce::Rectangle<int> groupFrameCaptionBounds(juce::Rectangle<float> r) noexcept;
// The inner dot colour of an inactive legend entry.
juce::Colour dimmedLegendColour(juce::Colour colour) noexcept;

} // namespace kelto::morva
