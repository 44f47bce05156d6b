// The scrolling, zooming window onto the rack canvas: the canvas is scaled by an affine transform
// inside a holder whose size is the scaled size. The wheel scrolls (Shift+wheel sideways),
// Command+wheel zooms in preset steps about the pointer, a middle drag pans, fitWidth fits the
// rack's width. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace kelto::morva
{

class RackCanvas;

// The rack zoom steps, shared by the editor's zoom controls and the wheel zoom.
inline constexpr std::array<float, 9> zoomPresets { 0.5f, 0.6f, 0.75f, 0.9f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f };
inline constexpr float minimumRackZoom = 0.5f;
inline constexpr float maximumRackZoom = 2.0f;
// The smallest zoom at which panel texts stay readable: the window opens no smaller.
inline constexpr float readableRackZoom = 0.75f;

// A zoom within this of another counts as that zoom.
inline constexpr float zoomMargin = 1.0e-5f;

// One preset step up or down from zoom (a zoom within zoomMargin of a step counts as that step).
float zoomStepUp(float zoom) noexcept;
float zoomStepDown(float zoom) noexcept;

class RackViewport : public juce::Viewport
{
public:
    class RackSizeListener : public juce::ComponentListener
    {
    public:
        explicit RackSizeListener(RackViewport& owner) : viewport(owner) {}
        void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    private:
        RackViewport& viewport;
    };

    explicit RackViewport(RackCanvas& canvas);
    ~RackViewport() override;

    void setZoom(float newZoom, juce::Point<int> anchor);
    // Fits the rack's width (within the zoom limits) and scrolls to its left edge; false when the
    // rack is too wide to fit even at the minimum zoom.
    bool fitWidth();
    // Zooms out until the whole rack shows, never below the readable 75 % nor above 100 %, and
    // scrolls to its top left corner.
    void fitRack();
    float getZoom() const noexcept { return zoom; }

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    std::function<void()> onZoomChanged;
    // Whether the wheel turns the knob under the pointer; off, the wheel scrolls the rack over knobs too.
    bool knobsTurnWithWheel = false;

private:
    void applyZoomGeometry();
    // The zoom at which the rack's width fills the visible width, unclamped.
    float zoomToFitAcross() const;

    RackCanvas* canvas;
    RackSizeListener sizeListener { *this };
    juce::Component zoomHolder;
    float zoom = 1.0f;
    float wheelAccumulator = 0.0f;
    bool panning = false;
    juce::Point<int> panStartMouse;
    juce::Point<int> panStartView;
};

} // namespace kelto::morva
