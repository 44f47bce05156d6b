#include "canvas/RackButton.h"

namespace kelto::morva
{

void RackButton::mouseDown(const juce::MouseEvent& event)
{
    pressConsumed = event.mods.isMiddleButtonDown() && !event.mods.isLeftButtonDown();
    if ((event.mods.isRightButtonDown() || event.mods.isCtrlDown()) && onRightClick)
    {
        pressConsumed = true;
        onRightClick();
        return;
    }
    if (pressConsumed)
        return;
    juce::Button::mouseDown(event);
}

void RackButton::mouseDrag(const juce::MouseEvent& event)
{
    if (!pressConsumed)
        juce::Button::mouseDrag(event);
}

void RackButton::mouseUp(const juce::MouseEvent& event)
{
    // The click may delete this button (a panel's remove button): touch nothing once it is gone.
    juce::Component::SafePointer<RackButton> self(this);
    if (!pressConsumed)
        juce::Button::mouseUp(event);
    if (self != nullptr)
        self->pressConsumed = false;
}

} // namespace kelto::morva
