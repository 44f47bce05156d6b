// The round GRAIN CITADEL pad: a tap clicks, a one-second hold runs onLongPress, a right or ctrl
// press runs onRightClick. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace kelto::morva
{

class GrainCitadelButton : public juce::Button, public juce::Timer
{
public:
    GrainCitadelButton() : juce::Button({}) {}
    ~GrainCitadelButton() override = default;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void timerCallback() override;

    std::function<void()> onLongPress;
    std::function<void()> onRightClick;
    bool longPressFired = false;
    bool leftPressActive = false;
};

// Component names of the six GRAIN CITADEL pads, in pad order.
struct GrainCitadelPanel
{
    static constexpr std::array<const char*, 6> buttonNames { "TIME", "HOLD", "TRIG", "BANK", "MUTE", "MUTE" };
};

} // namespace kelto::morva
