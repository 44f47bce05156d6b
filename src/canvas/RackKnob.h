// The parameter knob of every module panel: right or ctrl press runs onRightClick, a lone middle
// press is ignored (the viewport pans), the wheel turns it only inside its circle and Command+wheel
// zooms the rack. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelto::morva
{

class RackKnob : public juce::Slider
{
public:
    RackKnob() = default;
    ~RackKnob() override = default;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    std::function<void()> onRightClick;
    bool middleButtonPressed = false;
};

} // namespace kelto::morva
