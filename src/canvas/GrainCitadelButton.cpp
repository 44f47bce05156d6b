/*
 * Sorts presses of a round pad into taps, holds and popup clicks. mouseDown marks a left press and
 * starts a one-second timer; timerCallback reports a hold if the button is still down, and mouseUp
 * stops the timer and lets the base class handle the click. leftPressActive keeps popup presses
 * away from juce::Button.
 */
#include "canvas/GrainCitadelButton.h"

#include <algorithm>

namespace kelto::morva
{

void GrainCitadelButton::mouseDown(const juce::MouseEvent& event)
{
    longPressFired = false;
    const bool popup = event.mods.isRightButtonDown() || event.mods.isCtrlDown();
    if (event.mods.isLeftButtonDown() && !popup)
    {
        leftPressActive = true;
        juce::Button::mouseDown(event);
        if (onLongPress)
            startTimer(1000);
        return;
    }
    leftPressActive = false;
    if (popup && onRightClick)
        onRightClick();
}

void GrainCitadelButton::mouseDrag(const juce::MouseEvent& event)
{
    if (leftPressActive)
        juce::Button::mouseDrag(event);
}

void GrainCitadelButton::mouseUp(const juce::MouseEvent& event)
{
    stopTimer();
    // The click handler run by the base class may delete the button, so no member is touched
    // before the check. longPressFired is still set during that call, which lets the handler tell
    // a hold from a tap.
    juce::Component::SafePointer<GrainCitadelButton> self(this);
    if (leftPressActive)
        juce::Button::mouseUp(event);
    if (self == nullptr)
        return;
    longPressFired = false;
    leftPressActive = false;
}

void GrainCitadelButton::timerCallback()
{
    // Stopped first, so a hold fires at most once per press.
    stopTimer();
    // Dragging off the pad ends its down state, and the hold is then dropped.
    if (getState() == juce::Button::buttonDown && onLongPress)
    {
        longPressFired = true;
        onLongPress();
    }
}

void GrainCitadelButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const float w0 = std::max(static_cast<float>(getWidth()) - 2.0f, 0.0f);
    const float h0 = std::max(static_cast<float>(getHeight()) - 2.0f, 0.0f);
    g.setColour(juce::Colour(0xff080a0bu));
    g.fillEllipse(1.0f, 1.0f, w0, h0);
    const float w1 = std::max(w0 - 3.0f, 0.0f);
    const float h1 = std::max(h0 - 3.0f, 0.0f);
    // Toggled wins over pressed, and pressed over highlighted.
    const juce::Colour c = getToggleState() ? juce::Colour(0xff658e72u)
                           : down           ? juce::Colour(0xff303436u)
                           : highlighted    ? juce::Colour(0xff656b6bu)
                                            : juce::Colour(0xff53595bu);
    g.setGradientFill(juce::ColourGradient(c, 2.5f, 2.5f, juce::Colour(0xff171a1bu), w1 + 2.5f, h1 + 2.5f, false));
    g.fillEllipse(2.5f, 2.5f, w1, h1);
    g.setColour(juce::Colour(0xb28d9595u));
    g.drawEllipse(2.5f, 2.5f, w1, h1, 0.8f);
}

} // namespace kelto::morva
