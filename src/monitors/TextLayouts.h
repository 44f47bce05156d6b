// Single lines of monitor text laid out once and drawn from the kept layout while the text, font
// and box stay the same: the pixels Graphics::drawText gives, without its layout lookup.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelto::morva
{

// g.drawText(text, box, justification, true) in g's current font.
void drawLaidOutText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification justification);
// g.drawFittedText(text, area, justification, maximumLines, minimumHorizontalScale) in g's current
// font, in at least one line.
void drawLaidOutFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                           juce::Justification justification, int maximumLines, float minimumHorizontalScale);

} // namespace kelto::morva
