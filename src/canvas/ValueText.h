// Value texts of knobs: the time text (ms below one second, s above) and its parsing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelto::morva
{

// "12.5 ms", "350 ms", "1.25 s", "12.5 s": trailing zeros and a trailing point removed.
juce::String formatTimeValue(double seconds);

// Installs formatTimeValue and a parser that reads "ms" as milliseconds, clamped to the range.
void setTimeValue(juce::Slider& slider);

} // namespace kelto::morva
