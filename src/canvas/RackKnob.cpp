/*
 * Adds rack behaviour to a slider by filtering mouse events before the base class sees them. Popup
 * presses go to a callback, a lone middle-button press is ignored until its release, and the wheel
 * either turns the knob or is passed on to scroll the rack. It can also draw a mark for a MIDI
 * binding.
 */
#include "canvas/RackKnob.h"

#include "canvas/RackViewport.h"

#include <algorithm>

namespace kelto::morva
{

void RackKnob::mouseDown(const juce::MouseEvent& event)
{
    // Without a callback the press falls through to the slider's own handling.
    if ((event.mods.isRightButtonDown() || event.mods.isCtrlDown()) && onRightClick)
    {
        onRightClick();
        return;
    }
    if (event.mods.isMiddleButtonDown() && !event.mods.isLeftButtonDown())
    {
        middleButtonPressed = true;
        return;
    }
    middleButtonPressed = false;
    juce::Slider::mouseDown(event);
}

void RackKnob::mouseDrag(const juce::MouseEvent& event)
{
    if (!middleButtonPressed)
        juce::Slider::mouseDrag(event);
}

void RackKnob::mouseUp(const juce::MouseEvent& event)
{
    if (!middleButtonPressed)
        juce::Slider::mouseUp(event);
    // Cleared only after the test above, so the release of an ignored press is ignored too.
    middleButtonPressed = false;
}

void RackKnob::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (event.mods.isLeftButtonDown())
        juce::Slider::mouseDoubleClick(event);
}

void RackKnob::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    auto* viewport = findParentComponentOfClass<RackViewport>();
    if (event.mods.isCommandDown())
    {
        // The event is converted first, since the viewport expects positions in its own
        // coordinates.
        if (viewport != nullptr)
            viewport->mouseWheelMove(event.getEventRelativeTo(viewport), wheel);
        return;
    }
    if (viewport == nullptr || !viewport->knobsTurnWithWheel || event.mods.isShiftDown())
    {
        juce::Component::mouseWheelMove(event, wheel); // the rack scrolls
        return;
    }
    if (isRotary())
    {
        const auto area = getLookAndFeel().getSliderLayout(*this).sliderBounds.toFloat();
        // Only the round face reacts: a 60 by 50 area gives a radius of (50 - 6) / 2 = 22, and the
        // wheel over the corners scrolls the rack.
        const float radius = std::max(std::min(area.getWidth(), area.getHeight()) - 6.0f, 0.0f) / 2.0f;
        if (event.position.getDistanceFrom(area.getCentre()) > radius)
        {
            juce::Component::mouseWheelMove(event, wheel);
            return;
        }
    }
    juce::Slider::mouseWheelMove(event, wheel);
}

void RackKnob::paint(juce::Graphics& g)
{
    juce::Slider::paint(g);
    if (!midiMark)
        return;
    // A small dot in the knob's top right corner, in the knob's fill colour.
    constexpr float markSize = 5.0f;
    const auto area = getLocalBounds().toFloat();
    g.setColour(findColour(juce::Slider::rotarySliderFillColourId));
    g.fillEllipse(area.getRight() - markSize - 1.0f, area.getY() + 1.0f, markSize, markSize);
}

void RackKnob::setMidiMark(bool shown)
{
    // Each refresh of the rack sets this on its knobs, so an unchanged mark must not cause a
    // repaint.
    if (midiMark == shown)
        return;
    midiMark = shown;
    repaint();
}

} // namespace kelto::morva
