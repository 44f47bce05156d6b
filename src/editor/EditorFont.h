// The editor's one typeface: DejaVu Sans, pinned so layouts and text widths match on every machine.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace kelto::morva
{

inline constexpr const char* editorTypefaceName = "DejaVu Sans";

inline juce::Font editorFont(float height, bool bold = false)
{
    return juce::Font(editorTypefaceName, height, bold ? juce::Font::bold : juce::Font::plain);
}

// A label's text in that typeface, at height, bold or plain, in colour.
inline void setupLabel(juce::Label& label, float height, bool bold, std::uint32_t colour)
{
    label.setFont(editorFont(height, bold));
    label.setColour(juce::Label::textColourId, juce::Colour(colour));
}

} // namespace kelto::morva
