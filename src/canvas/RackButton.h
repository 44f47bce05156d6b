// The text button of every module panel: a popup-menu press runs onRightClick instead of clicking
// (when set) and a lone middle-button press is swallowed. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kelto::morva
{

class RackButton : public juce::TextButton
{
public:
    RackButton() = default;
    explicit RackButton(const juce::String& caption) : juce::TextButton(caption) {}
    ~RackButton() override = default;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    std::function<void()> onRightClick;
    bool pressConsumed = false;
};

} // namespace kelto::morva
