// The editor's dark, warm look: thirteen colours over LookAndFeel_V4, its own button bodies,
// button captions and rotary knobs, and DejaVu Sans as the one typeface.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelto::morva
{

class MorvaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MorvaLookAndFeel();
    ~MorvaLookAndFeel() override = default;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    // Number of grip lines a knob of radius r draws.
    static int gripLineCount(float radius) noexcept { return radius < 20.0f ? 16 : radius < 30.0f ? 24 : 32; }
    // Caption font height for a caption of this width (at 11.5) on a button of width w.
    static float captionHeight(float captionWidth, int buttonWidth) noexcept;
};

} // namespace kelto::morva
