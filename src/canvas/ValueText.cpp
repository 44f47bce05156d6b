/*
 * Formats seconds as short text and parses typed text back to seconds, through two functions
 * stored on the slider.
 */
#include "canvas/ValueText.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
juce::String trimmedNumber(double value, int decimals)
{
    auto text = juce::String(value, decimals);
    // Without a point, trimming zeros would turn 350 into 35.
    if (text.containsChar('.'))
    {
        text = text.trimCharactersAtEnd("0");
        text = text.trimCharactersAtEnd(".");
    }
    return text;
}
} // namespace

juce::String formatTimeValue(double seconds)
{
    if (seconds < 1.0)
    {
        const double ms = seconds * 1000.0;
        // 0.00125 s gives 1.25 ms; 0.0125 s needs one decimal, 12.5 ms.
        return trimmedNumber(ms, ms < 10.0 ? 2 : 1) + " ms";
    }
    return trimmedNumber(seconds, seconds < 10.0 ? 3 : 2) + " s";
}

void setTimeValue(juce::Slider& slider)
{
    slider.textFromValueFunction = [](double value) { return formatTimeValue(value); };
    // Becomes null when the slider is deleted, so a parser outliving it skips the clamp.
    juce::Component::SafePointer<juce::Slider> safe(&slider);
    slider.valueFromTextFunction = [safe](const juce::String& text) {
        const auto t = text.trim().toLowerCase();
        double value = t.getDoubleValue();
        // Text without this ending counts as seconds: "250 ms" gives 0.25, "250" gives 250 before
        // the clamp.
        if (t.endsWith("ms"))
            value *= 0.001;
        if (safe != nullptr)
            value = std::clamp(value, safe->getMinimum(), safe->getMaximum());
        return value;
    };
}

} // namespace kelto::morva
