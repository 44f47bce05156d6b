/*
 * Draws the small captions, framed groups and lamp dots of panel faces straight into the Graphics
 * it is given. Each draw call sets its own colour and font and leaves the last ones set, so a
 * caller must set its own again afterwards. Two helpers compute the frame's caption rectangle and
 * the dimmed dot colour without painting, so other code can get the same values.
 */
#include "faces/FaceDrawing.h"

#include "faces/FaceDesign.h"

#include <cmath>

namespace kelto::morva
{

void drawSectionCaption(juce::Graphics& g, int x, int width, const juce::String& text, juce::Colour colour)
{
    g.setColour(colour.withAlpha(static_cast<juce::uint8>(0xB8)));
    g.setFont(faceLegendFont());
    g.drawFittedText(text, juce::Rectangle<int>(x, 168, width, 12), juce::Justification::centredRight, 1, 1.0f);
}

juce::Rectangle<int> groupFrameCaptionBounds(juce::Rectangle<float> r) noexcept
{
    // The caption ends 4 pixels left of the frame's right edge and 5 above its top: right 500 and
    // top 200 give x 404 to 496, y 182 to 195.
    return { nearestEven(static_cast<double>(r.getRight() - 96.0f)), nearestEven(static_cast<double>(r.getY() - 18.0f)), 92, 13 };
}

void drawGroupFrame(juce::Graphics& g, juce::Colour ink, juce::Rectangle<float> r, const juce::String& text)
{
    g.setColour(juce::Colour(0x38071012u));
    g.fillRoundedRectangle(r, 4.0f);
    g.setColour(juce::Colour(0x337D918Du));
    g.drawRoundedRectangle(r, 4.0f, 1.0f);
    g.setColour(ink.withAlpha(static_cast<juce::uint8>(0xA3)));
    g.setFont(faceLegendFont());
    g.drawText(text, groupFrameCaptionBounds(r), juce::Justification::centredRight, true);
}

juce::Colour dimmedLegendColour(juce::Colour c) noexcept
{
    // The cast drops the fraction: 255 becomes 148.
    const auto scale = [](juce::uint8 v) { return static_cast<juce::uint8>(static_cast<float>(v) * 0.5813953f); };
    return juce::Colour(scale(c.getRed()), scale(c.getGreen()), scale(c.getBlue()), c.getAlpha());
}

void drawLegendEntry(juce::Graphics& g, juce::Colour ink, float x, const juce::String& text, juce::Colour colour, bool active)
{
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xCC)));
    g.fillEllipse(x, 171.0f, 8.0f, 8.0f);
    g.setColour(active ? colour : dimmedLegendColour(colour));
    g.fillEllipse(x + 1.5f, 172.5f, 5.0f, 5.0f);
    g.setColour(ink.withAlpha(static_cast<juce::uint8>(active ? 0xD1 : 0x80)));
    g.setFont(faceLegendFont());
    g.drawText(text, juce::Rectangle<int>(nearestEven(static_cast<double>(x + 12.0f)), 167, 110, 12),
               juce::Justification::centredLeft, true);
}

} // namespace kelto::morva
