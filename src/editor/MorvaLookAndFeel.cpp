/*
 * Paints the editor's buttons and rotary knobs and settles which typeface its default fonts
 * resolve to. The constructor fills the colour table, and the drawing methods look most of their
 * base colours up again through the component, so a colour set on a single button or slider wins
 * over the table. Button background and caption are drawn by separate methods that share only the
 * button's own state. The knob is built from layers painted back to front, so the order of its
 * drawing steps is part of the result. Nothing is cached between paints.
 */
#include "editor/MorvaLookAndFeel.h"

#include "editor/EditorFont.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

MorvaLookAndFeel::MorvaLookAndFeel()
{
    setDefaultSansSerifTypefaceName(editorTypefaceName);
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xFF17191Bu));
    setColour(juce::TextEditor::textColourId, juce::Colour(0xFFE8E0CEu));
    setColour(juce::TextEditor::outlineColourId, juce::Colour(0xFF4A4034u));
    setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xFFC89045u));
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(0xF0222527u));
    setColour(juce::TooltipWindow::textColourId, juce::Colour(0xFFF5EAD4u));
    setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0xFF353A3Du));
    setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xFF858B8Fu));
    setColour(juce::Slider::thumbColourId, juce::Colour(0xFFF2C36Du));
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF282B2Du));
    setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xFF315B45u));
    setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFF1E5CFu));
    setColour(juce::TextButton::textColourOnId, juce::Colour(0xFFC9FFE0u));
}

// The name compared here is the placeholder that a font carries when no typeface was named, not a
// real family name. A font that names its own face falls through to the base class.
juce::Typeface::Ptr MorvaLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    // Every default-typeface font of the editor becomes DejaVu Sans.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        // The incoming font is const, so the name is replaced on a copy, which keeps the requested
        // height and style.
        juce::Font pinned(font);
        pinned.setTypefaceName(editorTypefaceName);
        return juce::Typeface::createSystemTypefaceFor(pinned);
    }
    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

void MorvaLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                            bool highlighted, bool down)
{
    // The shape starts at 0.5 and is one pixel smaller than the button, so the one-pixel outline
    // fills whole pixels: at width 100 it runs from 0.5 to 99.5 and its stroke covers 0 to 100.
    // The floor of 0 keeps a collapsed button from giving a negative size.
    const float w = std::max(static_cast<float>(button.getWidth()) - 1.0f, 0.0f);
    const float h = std::max(static_cast<float>(button.getHeight()) - 1.0f, 0.0f);
    const bool on = button.getToggleState();
    // A button that is on ignores the colour passed in. Pressed is tested before highlighted,
    // because a pressed button is usually under the mouse too and should take the stronger lift.
    auto base = on ? button.findColour(juce::TextButton::buttonOnColourId) : backgroundColour;
    if (down)
        base = base.brighter(0.18f);
    else if (highlighted)
        base = base.brighter(0.1f);

    // The shadow goes first and 1.2 px lower than the body, so only its lower edge stays visible.
    // The cast selects the byte overload of withAlpha, where 0x52 is 82 of 255, about 32 percent;
    // a plain int would be ambiguous between the byte and float overloads.
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x52)));
    g.fillRoundedRectangle(0.5f, 1.7f, w, h, 5.0f);
    juce::ColourGradient body(base.brighter(0.13f), 0.5f, 0.5f, base.darker(0.24f), 0.5f, h + 0.5f, false);
    body.addColour(0.48, base);
    g.setGradientFill(body);
    g.fillRoundedRectangle(0.5f, 0.5f, w, h, 5.0f);
    const auto outline = on ? base.brighter(0.62f) : juce::Colour(0xFF8C6D47u);
    g.setColour(outline.withAlpha(static_cast<juce::uint8>(highlighted ? 0xEB : 0x9E)));
    g.drawRoundedRectangle(0.5f, 0.5f, w, h, 5.0f, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(on ? 0x21 : 0x12)));
    // This inner edge sits 1.2 px inside the outline on each side, hence 2.4 off both dimensions.
    g.drawRoundedRectangle(1.7f, 1.7f, std::max(w - 2.4f, 0.0f), std::max(h - 2.4f, 0.0f), 4.0f, 0.7f);
}

// Scales the caption down in proportion to its overflow, but not below 10. On a button 56 wide, 50
// are available: a caption 55 wide gets 50 * 11.5 / 55, about 10.5, while one 80 wide would get
// 7.2 and is held at 10. A zero width caption takes the last return, so there is no division by
// zero.
float MorvaLookAndFeel::captionHeight(float captionWidth, int buttonWidth) noexcept
{
    const float available = static_cast<float>(std::max(buttonWidth - 6, 0));
    if (captionWidth > available)
        return std::max(10.0f, available * 11.5f / captionWidth);
    return 11.5f;
}

void MorvaLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool on = button.getToggleState();
    const auto colour = button.findColour(on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    // Only the caption shows that a button is disabled; the background does not test for it.
    g.setColour(colour.withAlpha(static_cast<juce::uint8>(button.isEnabled() ? 0xFF : 0x73)));
    // The font must be at 11.5 when the text is measured, since captionHeight scales from that
    // size.
    auto font = editorFont(11.5f, true);
    const auto text = button.getButtonText();
    font.setHeight(captionHeight(font.getStringWidthFloat(text), button.getWidth()));
    g.setFont(font);
    const int aw = std::max(button.getWidth() - 6, 0);
    // One line at a minimum horizontal scale of 1.0 means that a caption still too wide at height
    // 10 is shortened with an ellipsis, not squeezed.
    g.drawFittedText(text, 3, 2, aw, std::max(button.getHeight() - 4, 0), juce::Justification::centred, 1, 1.0f);
}

void MorvaLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float startAngle, float endAngle, juce::Slider& slider)
{
    // The 6 px taken off leave 3 px around the knob for the scale ticks, which reach 2.6 px past
    // its edge. A 60 by 60 area gives size 54 and r 27.
    const float size = std::max(static_cast<float>(std::min(width, height)) - 6.0f, 0.0f);
    const float r = size / 2.0f;
    const float cx = static_cast<float>(x) + static_cast<float>(width) / 2.0f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) / 2.0f;
    const float bx = cx - r, by = cy - r;
    // Angles run clockwise from twelve o'clock, as JUCE's rotary angles do: 0 points straight up
    // and pi / 2 to the right.
    auto point = [cx, cy](float rho, float a) { return juce::Point<float>(cx + rho * std::sin(a), cy - rho * std::cos(a)); };
    auto angle = [startAngle, endAngle](float t) { return startAngle + t * (endAngle - startAngle); };
    auto line = [&g](juce::Point<float> a, juce::Point<float> b, float thickness) { g.drawLine({ a, b }, thickness); };
    const auto F = slider.findColour(juce::Slider::rotarySliderFillColourId);
    const auto O = slider.findColour(juce::Slider::rotarySliderOutlineColourId);

    // Eleven ticks divide the travel into tenths; knobs with a radius below 25 go without.
    if (r >= 25.0f)
    {
        g.setColour(O.withAlpha(static_cast<juce::uint8>(0xB8)));
        for (int i = 0; i <= 10; ++i)
            line(point(r + 0.2f, angle(static_cast<float>(i) * 0.1f)), point(r + 2.6f, angle(static_cast<float>(i) * 0.1f)), 1.0f);
    }
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x6B)));
    g.fillEllipse(bx + 1.5f, by + 2.2f, size, size);
    g.setColour(juce::Colour(0xFF101214u));
    g.fillEllipse(bx, by, size, size);

    const float d1 = std::max(size - 1.8f, 0.0f);
    juce::ColourGradient body(F.darker(0.22f), bx + 0.9f, by + 0.9f, F.darker(0.8f), bx + 0.9f + d1, by + 0.9f + d1, false);
    body.addColour(0.22, F.brighter(0.1f));
    body.addColour(0.56, F.darker(0.5f));
    g.setGradientFill(body);
    g.fillEllipse(bx + 0.9f, by + 0.9f, d1, d1);

    // The grip lines start from the pointer's angle, so the whole rim turns with the value. Each
    // dark line has a faint light one 0.035 radians further clockwise, which makes it read as a
    // groove.
    const int n = gripLineCount(r);
    const float a0 = angle(sliderPos);
    for (int i = 0; i < n; ++i)
    {
        const float a = a0 + static_cast<float>(i) * juce::MathConstants<float>::twoPi / static_cast<float>(n);
        g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x5C)));
        line(point(0.84f * r, a), point(r - 1.5f, a), r >= 25.0f ? 1.15f : 0.8f);
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x1C)));
        line(point(0.85f * r, a + 0.035f), point(r - 1.7f, a + 0.035f), 0.65f);
    }

    // The cap must follow the grip lines because it can cover their inner ends: at r 27 it is
    // inset by 3.51, reaching a radius of 23.49, while the lines start at 22.68. Below a radius of
    // about 23 the 3 px minimum sets the inset.
    const float c = std::max(0.13f * r, 3.0f);
    const float s = std::max(size - 2.0f * c, 0.0f);
    juce::ColourGradient cap(F.brighter(0.42f), bx + c, by + c, F.darker(0.62f), bx + c + s, by + c + s, false);
    cap.addColour(0.2, F.brighter(0.2f));
    cap.addColour(0.48, F.brighter(0.06f));
    cap.addColour(0.76, F.darker(0.28f));
    g.setGradientFill(cap);
    g.fillEllipse(bx + c, by + c, s, s);
    g.setColour(F.brighter(0.55f).withAlpha(static_cast<juce::uint8>(0x6B)));
    g.drawEllipse(bx + c, by + c, s, s, 0.9f);
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x38)));
    g.drawEllipse(bx + c + 1.4f, by + c + 1.4f, std::max(s - 2.8f, 0.0f), std::max(s - 2.8f, 0.0f), 0.75f);
    // The last argument makes this gradient radial, centred up and left of the knob's middle; the
    // second point sets its radius.
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x21)), cx - 0.3f * r,
                                           cy - 0.36f * r, juce::Colours::transparentWhite, cx + 0.48f * r, cy + 0.54f * r, true));
    g.fillEllipse(bx + c + 1.7f, by + c + 1.7f, std::max(s - 3.4f, 0.0f), std::max(s - 3.4f, 0.0f));

    g.setColour(O.withAlpha(static_cast<juce::uint8>(0xCC)));
    g.drawEllipse(bx, by, size, size, 1.2f);

    juce::Path gloss;
    gloss.addCentredArc(cx, cy, 0.72f * r, 0.72f * r, 0.0f, 1.12f * juce::MathConstants<float>::pi,
                        1.78f * juce::MathConstants<float>::pi, true);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x33)));
    g.strokePath(gloss, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The pointer is painted last so that neither cap nor gloss dulls it, with its shadow just
    // before it.
    const auto p1 = point(0.32f * r, a0);
    const auto p2 = point(0.72f * r, a0);
    const juce::Point<float> shadow { 0.8f, 1.0f };
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x6B)));
    line(p1 + shadow, p2 + shadow, 2.8f);
    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    line(p1, p2, 2.4f);
}

} // namespace kelto::morva
