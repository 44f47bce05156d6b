// The parameter knob of every module panel: right or ctrl press runs onRightClick, a lone middle
// press is ignored (the viewport pans), Command+wheel zooms the rack, and the wheel turns it only
// inside its circle when its viewport lets knobs take the wheel (else, and with Shift, the rack
// scrolls); a knob with a learned MIDI controller carries a small mark. Message thread only.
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
    void paint(juce::Graphics& g) override;

    // Shows or hides the mark of a learned MIDI controller.
    void setMidiMark(bool shown);
    bool midiMarkShown() const { return midiMark; }

    std::function<void()> onRightClick;
    bool middleButtonPressed = false;

private:
    bool midiMark = false;
};

} // namespace kelto::morva
