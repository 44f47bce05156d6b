// The editor's one typeface: DejaVu Sans, pinned so layouts and text widths match on every machine.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kelto::morva
{

inline constexpr const char* editorTypefaceName = "DejaVu Sans";

inline juce::Font editorFont(float height, bool bold = false)
{
    return juce::Font(editorTypefaceName, height, bold ? juce::Font::bold : juce::Font::plain);
}

} // namespace kelto::morva
