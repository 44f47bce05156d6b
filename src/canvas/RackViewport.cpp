/*
 * Zooming is split between the canvas, which only gets a new transform, and a holder resized to
 * the scaled size, so the ordinary viewport scrolling works on scaled pixels. Wheel, fit and
 * outside calls all end in setZoom, which limits the value, rescales and then moves the view to
 * keep its anchor in place. A change of the canvas's own size runs the same geometry step without
 * touching the zoom. Panning keeps the mouse and view positions of the press and computes each
 * drag from them.
 */
#include "canvas/RackViewport.h"

#include "canvas/RackCanvas.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

float zoomStepUp(float zoom) noexcept
{
    // At 0.8 the result is 0.9; at 0.9 the margin rules out 0.9 itself and the result is 1.0.
    for (float preset : zoomPresets)
        if (zoom + zoomMargin < preset)
            return preset;
    return maximumRackZoom;
}

float zoomStepDown(float zoom) noexcept
{
    for (auto it = zoomPresets.rbegin(); it != zoomPresets.rend(); ++it)
        if (*it < zoom - zoomMargin)
            return *it;
    return minimumRackZoom;
}

void RackViewport::RackSizeListener::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    // Setting the transform also triggers this callback, but with wasResized false, so
    // applyZoomGeometry does not call itself again.
    if (wasResized)
        viewport.applyZoomGeometry();
}

RackViewport::RackViewport(RackCanvas& rackCanvas) : canvas(&rackCanvas)
{
    zoomHolder.addAndMakeVisible(rackCanvas);
    // False leaves ownership here, because the holder is a member and the viewport must not delete
    // it.
    setViewedComponent(&zoomHolder, false);
    rackCanvas.addComponentListener(&sizeListener);
    // Nested listening brings in presses that start on panels and knobs, so a middle drag can pan
    // from there too.
    zoomHolder.addMouseListener(this, true);
    applyZoomGeometry();
}

RackViewport::~RackViewport()
{
    // Everything is detached while the listener and the holder still exist; the canvas belongs to
    // someone else and may live on.
    zoomHolder.removeMouseListener(this);
    canvas->removeComponentListener(&sizeListener);
    setViewedComponent(nullptr, false);
}

void RackViewport::applyZoomGeometry()
{
    canvas->setTransform(juce::AffineTransform::scale(zoom));
    // Rounded up so the last partial pixel can be scrolled to: a canvas 1001 wide at 0.75 needs
    // 750.75, so the holder gets 751.
    zoomHolder.setBounds(zoomHolder.getX(), zoomHolder.getY(),
                         static_cast<int>(std::ceil(zoom * static_cast<float>(canvas->getWidth()))),
                         static_cast<int>(std::ceil(zoom * static_cast<float>(canvas->getHeight()))));
}

void RackViewport::setZoom(float newZoom, juce::Point<int> anchor)
{
    if (!std::isfinite(newZoom))
        return;
    newZoom = std::clamp(newZoom, minimumRackZoom, maximumRackZoom);
    if (std::abs(newZoom - zoom) < 1.0e-5f)
        return;
    const juce::Point<int> a { std::clamp(anchor.x, 0, getMaximumVisibleWidth()),
                               std::clamp(anchor.y, 0, getMaximumVisibleHeight()) };
    // The view position is read before the geometry changes, since resizing the holder can move
    // it.
    const juce::Point<int> view { getViewPositionX(), getViewPositionY() };
    const float old = zoom;
    zoom = newZoom;
    applyZoomGeometry();
    if (getViewedComponent() != nullptr)
    {
        // With zoom 1 to 2, anchor 100 and view 50, the canvas point is 150, and the new view
        // position is 300 - 100 = 200.
        const double cx = (a.x + view.x) / static_cast<double>(old);
        const double cy = (a.y + view.y) / static_cast<double>(old);
        setViewPosition(juce::roundToInt(cx * zoom - a.x), juce::roundToInt(cy * zoom - a.y));
    }
    if (onZoomChanged)
        onZoomChanged();
}

float RackViewport::zoomToFitAcross() const
{
    // Leaves room for a scroll bar and one pixel of rounding; both limits of 1 keep the quotient
    // positive and defined.
    return static_cast<float>(std::max(getWidth() - getScrollBarThickness() - 1, 1))
           / static_cast<float>(std::max(canvas->getWidth(), 1));
}

bool RackViewport::fitWidth()
{
    const float z = zoomToFitAcross();
    setZoom(std::max(z, minimumRackZoom), { getMaximumVisibleWidth() / 2, getMaximumVisibleHeight() / 2 });
    if (getViewedComponent() != nullptr)
        setViewPosition(0, getViewPositionY());
    // Judged on the unlimited zoom: 0.4 returns false although the view is now at 0.5.
    return z + zoomMargin >= minimumRackZoom;
}

void RackViewport::fitRack()
{
    const float down = static_cast<float>(std::max(getHeight() - getScrollBarThickness() - 1, 1))
                       / static_cast<float>(std::max(canvas->getHeight(), 1));
    setZoom(std::clamp(std::min(zoomToFitAcross(), down), readableRackZoom, 1.0f), { 0, 0 });
    if (getViewedComponent() != nullptr)
        setViewPosition(0, 0);
}

void RackViewport::mouseDown(const juce::MouseEvent& event)
{
    juce::Viewport::mouseDown(event);
    if (!event.mods.isMiddleButtonDown() || event.mods.isLeftButtonDown())
        return;
    auto* origin = event.originalComponent;
    if (origin == nullptr)
        return;
    if (origin != this && origin != &zoomHolder && !zoomHolder.isParentOf(origin))
        return;
    // A middle press inside a text field stays with that field and starts no pan.
    for (auto* c = origin; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::TextEditor*>(c) != nullptr)
            return;
    panning = true;
    // Screen coordinates, because the component under the mouse moves while the view scrolls.
    panStartMouse = event.getScreenPosition();
    panStartView = getViewPosition();
}

void RackViewport::mouseDrag(const juce::MouseEvent& event)
{
    if (panning && getViewedComponent() != nullptr)
        setViewPosition(panStartView + panStartMouse - event.getScreenPosition());
}

void RackViewport::mouseUp(const juce::MouseEvent&)
{
    panning = false;
}

void RackViewport::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The nested listener also delivers a child's wheel event here; only the one passed up to the
    // viewport itself counts, or a turn would act twice.
    if (event.eventComponent != this)
        return;
    if (!event.mods.isCommandDown())
    {
        wheelAccumulator = 0.0f;
        auto scroll = wheel;
        if (event.mods.isShiftDown())
        {
            // Sideways only, also when the rack has nothing to scroll sideways.
            scroll.deltaX = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
            scroll.deltaY = 0.0f;
        }
        if (!useMouseWheelMoveIfNeeded(event, scroll))
            juce::Component::mouseWheelMove(event, wheel);
        return;
    }
    // Momentum after the fingers lift must not go on zooming.
    if (wheel.isInertial || wheel.deltaY == 0.0f || !std::isfinite(wheel.deltaY))
        return;
    int steps = 0;
    if (wheel.isSmooth)
    {
        if (wheel.deltaY * wheelAccumulator < 0.0f)
            wheelAccumulator = 0.0f;
        // Small deltas add up to steps: 0.1 and 0.1 make 0.2, which gives one step and leaves
        // 0.02. A change of direction drops the remainder first.
        wheelAccumulator += std::clamp(wheel.deltaY, -1.0f, 1.0f);
        steps = static_cast<int>(wheelAccumulator / 0.18f);
        wheelAccumulator -= static_cast<float>(steps) * 0.18f;
    }
    else
    {
        wheelAccumulator = 0.0f;
        steps = wheel.deltaY > 0.0f ? 1 : -1;
    }
    const int n = std::min(std::abs(steps), 7);
    float result = zoom;
    for (int i = 0; i < n; ++i)
        result = steps > 0 ? zoomStepUp(result) : zoomStepDown(result);
    setZoom(result, event.getPosition());
}

} // namespace kelto::morva
