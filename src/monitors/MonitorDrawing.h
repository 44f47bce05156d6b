// Small drawing and number helpers shared by the live monitors. Message thread only.
#pragma once

#include "editor/EditorFont.h"
#include "monitors/TextLayouts.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>

namespace kelto::morva::monitor
{

inline constexpr int centredLeft = juce::Justification::centredLeft;   // 33
inline constexpr int centredRight = juce::Justification::centredRight; // 34
inline constexpr int centred = juce::Justification::centred;           // 36

// Non-finite values become the fallback before they reach geometry.
inline float finiteOr(float v, float fallback = 0.0f) noexcept { return std::isfinite(v) ? v : fallback; }
inline double finiteOr(double v, double fallback = 0.0) noexcept { return std::isfinite(v) ? v : fallback; }

// Nearest integer, halves away from zero; non-finite gives 0.
inline int roundHalfAway(double v) noexcept
{
    if (!std::isfinite(v))
        return 0;
    v = v < -2.0e9 ? -2.0e9 : (v > 2.0e9 ? 2.0e9 : v);
    return static_cast<int>(std::lround(v));
}

// Nearest integer, halves to even; non-finite gives 0.
inline int roundEven(double v) noexcept
{
    if (!std::isfinite(v))
        return 0;
    v = v < -2.0e9 ? -2.0e9 : (v > 2.0e9 ? 2.0e9 : v);
    return juce::roundToInt(v);
}

inline juce::Font plainFont(float height) { return editorFont(height, false); }
inline juce::Font boldFont(float height) { return editorFont(height, true); }

// One text into a float box, ellipsis on; a box without width draws nothing.
inline void drawTextRow(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Colour colour,
                        const juce::Font& font, int justification = centredLeft)
{
    if (!(box.getWidth() > 0.0f) || !(box.getHeight() > 0.0f))
        return;
    g.setColour(colour);
    g.setFont(font);
    drawLaidOutText(g, text, box, juce::Justification(justification));
}

inline juce::Rectangle<float> box(int x, int y, int w, int h) noexcept
{
    return juce::Rectangle<int>(x, y, w, h).toFloat();
}

// "-- V" without channels, else the value with 2 decimals (tiny values as 0, never "-0.00").
inline juce::String voltageText(float value, int channels)
{
    if (channels <= 0)
        return "-- V";
    const double v = !std::isfinite(value) || std::abs(value) < 0.005f ? 0.0 : static_cast<double>(value);
    return juce::String(v, 2) + " V";
}

// Red, green and blue each multiplied by 1/divisor and truncated; alpha kept.
inline juce::Colour dimmedColour(juce::Colour c, float divisor) noexcept
{
    auto scale = [divisor](juce::uint8 v) { return static_cast<juce::uint8>(static_cast<float>(v) * (1.0f / divisor)); };
    return juce::Colour(scale(c.getRed()), scale(c.getGreen()), scale(c.getBlue()), c.getAlpha());
}

} // namespace kelto::morva::monitor
