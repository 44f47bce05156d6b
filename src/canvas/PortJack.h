// One jack of a module panel for one catalog port: the end of the cables the user drags.
// Message thread only.
#pragma once

#include "canvas/RackCanvas.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <optional>

namespace kelto::morva
{

class PortJack : public juce::Component, public juce::SettableTooltipClient
{
public:
    PortJack(RackCanvas* owner, JackKey jackKey, const PortSpec* portSpec)
        : canvas(owner), key(jackKey), port(portSpec)
    {
    }
    ~PortJack() override = default;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    juce::String getTooltip() override;

    // "<label> | <KIND> INPUT|OUTPUT".
    juce::String portLine() const;
    // Cables of the canvas's patch that end at this jack.
    int cableCount() const;
    // The canvas's refresh hands an input the number of cables it sums; from 2 the jack shows the
    // count in a badge. Repaints only when the badge changes.
    void showSummedCables(int count);
    // Where the badge draws, jack coordinates: a 12 px disc in the top right corner, inside the jack.
    juce::Rectangle<float> summedBadgeBounds() const noexcept
    {
        return { static_cast<float>(std::max(getWidth() - 12, 0)), 0.0f, 12.0f, 12.0f };
    }

    // The activity lamp of a control output (none on inputs and audio outputs): its light and glow.
    struct Lamp
    {
        juce::Colour light;
        juce::Colour glow;
        bool operator==(const Lamp&) const = default;
    };
    std::optional<Lamp> lamp() const;
    // The tick's check: repaints the lamp's area when the lamp now differs from the one last shown.
    bool repaintIfLampChanged();
    // Where the lamp and its glow draw, jack coordinates.
    juce::Rectangle<int> lampBounds() const;

    RackCanvas* canvas;
    bool dragging = false;
    JackKey key;
    const PortSpec* port;
    std::optional<Lamp> shownLamp;
    int summedCables = 0; // inputs only; set by the canvas's refresh, never counted while painting
};

// The jack under a canvas point: panels from the topmost down, each panel's jacks in list order,
// every jack's bounds grown by 5 pixels on each side; null when none.
const PortJack* jackAtCanvasPoint(const RackCanvas& canvas, juce::Point<float> point);

} // namespace kelto::morva
