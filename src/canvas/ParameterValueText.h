// Knob value texts: named steps, percentages, times, contour names, vowel positions and the
// per-parameter choice of formatter; typed text is read back through the same functions.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <string_view>

namespace kelto::morva
{

// "2.5 ms", "450 ms", "1.5 s", "12.25 s": trailing zeros and a trailing point removed.
juce::String formatTimeValue(double seconds);

// "A" .. "U", or "E>I 35.0%" between two vowels.
juce::String formatVowelPosition(double position);

// Named-step knob over the table: range 0..N-1, interval 1.
template <std::size_t N>
void setNamedValues(juce::Slider& knob, const std::array<std::string_view, N>& names);

// "35%" text; "35", "35%" and "0.35" all read back as 0.35 on a 0..1 knob.
void setPercentageValue(juce::Slider& knob);

// formatTimeValue text; typed seconds, or milliseconds ending in "ms".
void setTimeValue(juce::Slider& knob);

// Picks and installs the formatter of one parameter knob, or leaves the default text.
void configureNamedParameter(juce::Slider& knob, ModuleType type, std::string_view parameterId);

// Knob range of a parameter whose proportion follows its spec (geometric when logarithmic with a positive minimum).
juce::NormalisableRange<double> parameterProportionRange(const ParameterSpec& spec);

// The two conversions of parameterProportionRange.
double parameterValueAtProportion(const ParameterSpec& spec, double proportion) noexcept;
double parameterProportionOfValue(const ParameterSpec& spec, double value) noexcept;

} // namespace kelto::morva
