/*
 * Draws an oscilloscope picture: two scale labels, a division grid and the traces of a captured
 * frame, either over time or as one input against the other. scopeViewOf first turns raw knob
 * values into a ScopeView within the catalog's limits, and paintScopeDisplay then draws from that
 * view and an optional frame. The labels, the grid mapping and the traces take their scales from
 * the same view, so the printed volts per division match what is drawn. Nothing is kept between
 * calls.
 */
#include "monitors/ScopeDisplay.h"

#include "canvas/PaintFingerprint.h"
#include "canvas/ParameterValueText.h"
#include "engine/catalog/ModuleCatalog.h"
#include "monitors/MonitorDrawing.h"

#include <algorithm>

namespace kelto::morva
{
namespace
{
using namespace monitor;

constexpr juce::uint32 gridColour = 0x30a0dfca;
constexpr juce::uint32 axisColour = 0x60a0dfca;
constexpr juce::uint32 labelColour = 0xffa0dfca;
constexpr int labelHeight = 14;
constexpr float traceThickness = 1.2f;

// A missing or non-finite knob takes the catalog default, and the result is held within the
// catalog range. The spec is used without a check, so index must be a parameter the scope really
// has.
float parameterOr(std::span<const float> parameters, std::size_t index)
{
    const ParameterSpec* spec = parameterSpec(ModuleType::scope, index);
    const float value = index < parameters.size() ? finiteOr(parameters[index], spec->defaultValue) : spec->defaultValue;
    return std::clamp(value, spec->minimum, spec->maximum);
}

juce::String trimmed(double number, int decimals, const char* unit)
{
    auto text = juce::String(number, decimals, false);
    // Zeros are cut only behind a decimal point: "2.50" becomes "2.5" and "5.00" becomes "5",
    // while "100" must not shrink to "1".
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text + unit;
}

// Maps volts (offset added) to the grid: x over the width, y upwards from the middle.
struct Grid
{
    juce::Rectangle<float> plot;

    float x(float fraction) const noexcept { return plot.getX() + fraction * plot.getWidth(); }
    // The offset is added in volts before scaling, so it moves the trace by fewer divisions at a
    // coarser scale. 2 V with an offset of 1 V at 1 V per division lies three divisions right of
    // the centre.
    float xVolts(float volts, float offset, float scale) const noexcept
    {
        return plot.getCentreX() + (volts + offset) / scale * plot.getWidth() / scopeTimeDivisions;
    }
    float yVolts(float volts, float offset, float scale) const noexcept
    {
        // Subtracted because screen y grows downwards, so positive volts rise.
        return plot.getCentreY() - (volts + offset) / scale * plot.getHeight() / scopeVoltDivisions;
    }
};

void paintGrid(juce::Graphics& g, const Grid& grid)
{
    const auto& r = grid.plot;
    // Counts up to and including the last division, so both outer edges get a line; the middle one
    // takes the stronger axis colour.
    for (int d = 0; d <= scopeTimeDivisions; ++d)
    {
        g.setColour(juce::Colour(d == scopeTimeDivisions / 2 ? axisColour : gridColour));
        g.fillRect(juce::Rectangle<float>(r.getX() + r.getWidth() * static_cast<float>(d) / static_cast<float>(scopeTimeDivisions), r.getY(), 1.0f, r.getHeight()));
    }
    for (int d = 0; d <= scopeVoltDivisions; ++d)
    {
        g.setColour(juce::Colour(d == scopeVoltDivisions / 2 ? axisColour : gridColour));
        g.fillRect(juce::Rectangle<float>(r.getX(), r.getY() + r.getHeight() * static_cast<float>(d) / static_cast<float>(scopeVoltDivisions), r.getWidth(), 1.0f));
    }
}

juce::Path timeTrace(const Grid& grid, const ScopeFrame::Trace& trace, float offset, float scale)
{
    juce::Path path;
    for (std::size_t p = 0; p < scopePointCount; ++p)
    {
        // Dividing by the point count puts the first point on the left edge and the last one step
        // short of the right edge.
        const juce::Point<float> at { grid.x(static_cast<float>(p) / scopePointCount),
                                      grid.yVolts(finiteOr(trace[p]), offset, scale) };
        p == 0 ? path.startNewSubPath(at) : path.lineTo(at);
    }
    return path;
}

// Pairs the two coordinates of each sample through scopeXyPoint and gives each axis its own scale
// and offset. Time appears only as the order in which the points are joined.
juce::Path xyTrace(const Grid& grid, const ScopeFrame& frame, std::size_t channel, const ScopeView& view)
{
    juce::Path path;
    for (std::size_t p = 0; p < scopePointCount; ++p)
    {
        const ScopePoint point = scopeXyPoint(frame, channel, p);
        const juce::Point<float> at { grid.xVolts(finiteOr(point.x), view.xOffset, view.xScale),
                                      grid.yVolts(finiteOr(point.y), view.yOffset, view.yScale) };
        p == 0 ? path.startNewSubPath(at) : path.lineTo(at);
    }
    return path;
}

void paintTraces(juce::Graphics& g, const Grid& grid, const ScopeView& view, const ScopeFrame& frame)
{
    const juce::PathStrokeType stroke(traceThickness);
    if (view.xy)
    {
        // XY traces all take their colours from the second input's range, one per channel pair.
        for (std::size_t c = 0; c < scopeXyChannels(frame); ++c)
        {
            g.setColour(scopeTraceColour(1, c));
            strokeCurve(g, xyTrace(grid, frame, c, view), stroke);
        }
        return;
    }
    // Indexed by input: the first uses the X settings and the second the Y settings, also in the
    // time view.
    const float offsets[] { view.xOffset, view.yOffset };
    const float scales[] { view.xScale, view.yScale };
    // The second input is drawn later and so lies over the first. The cap keeps the channel index
    // below polyChannelCount even if the frame reports more.
    for (std::size_t input = 0; input < scopeInputCount; ++input)
        for (std::size_t c = 0; c < std::min<std::size_t>(frame.channels[input], polyChannelCount); ++c)
        {
            g.setColour(scopeTraceColour(input, c));
            strokeCurve(g, timeTrace(grid, frame.traces[input][c], offsets[input], scales[input]), stroke);
        }
}
} // namespace

// Indexes 5 and 6 play no part in the view. The XY switch counts as on from 0.5 upwards.
ScopeView scopeViewOf(std::span<const float> parameters) noexcept
{
    ScopeView view;
    view.time = parameterOr(parameters, 0);
    view.xScale = parameterOr(parameters, 1);
    view.yScale = parameterOr(parameters, 2);
    view.xOffset = parameterOr(parameters, 3);
    view.yOffset = parameterOr(parameters, 4);
    view.xy = parameterOr(parameters, 7) >= 0.5f;
    return view;
}

// Decimals shrink as the number grows, to keep about three digits: 2.5 gives "2.5 V", 0.25 gives
// "250 mV" and 0.02 gives "20 mV". Anything below 1 V, zero included, is shown in millivolts.
juce::String scopeVoltsText(float volts)
{
    const double v = finiteOr(static_cast<double>(volts));
    if (v >= 1.0)
        return trimmed(v, v < 10.0 ? 2 : 1, " V");
    const double millivolts = v * 1000.0;
    return trimmed(millivolts, millivolts < 10.0 ? 2 : (millivolts < 100.0 ? 1 : 0), " mV");
}

std::pair<juce::String, juce::String> scopeScaleTexts(const ScopeView& view)
{
    const juce::String volts = "X " + scopeVoltsText(view.xScale) + " / Y " + scopeVoltsText(view.yScale) + " per div";
    if (view.xy)
        return { volts, "XY: Y/2 OVER X/1" };
    // The time knob covers the full width of the grid, so one division is that time divided by
    // scopeTimeDivisions.
    return { volts, formatTimeValue(view.time) + " / " + formatTimeValue(view.time / scopeTimeDivisions) + " per div" };
}

// Spreads the hues evenly over all channels of all inputs, which starts the second input
// 1/scopeInputCount of the colour circle after the first. Indexes that are too large take the last
// input or channel.
juce::Colour scopeTraceColour(std::size_t input, std::size_t channel) noexcept
{
    const auto index = static_cast<float>(std::min<std::size_t>(input, 1) * polyChannelCount + std::min(channel, polyChannelCount - 1));
    return juce::Colour::fromHSV(index / (scopeInputCount * polyChannelCount), 0.7f, 1.0f, 1.0f);
}

void paintScopeDisplay(juce::Graphics& g, juce::Rectangle<int> area, const ScopeView& view,
                       const std::optional<ScopeFrame>& frame)
{
    // Too small an area would leave no room for the grid under the label row.
    if (area.getWidth() < 24 || area.getHeight() < 2 * labelHeight)
        return;
    const auto [left, right] = scopeScaleTexts(view);
    const auto labels = area.reduced(6, 2).removeFromTop(labelHeight);
    drawTextRow(g, left, labels.toFloat(), juce::Colour(labelColour), boldFont(10.0f), centredLeft);
    drawTextRow(g, right, labels.toFloat(), juce::Colour(labelColour), boldFont(10.0f), centredRight);

    const Grid grid { area.reduced(6, 0).withTrimmedTop(labelHeight + 2).withTrimmedBottom(4).toFloat() };
    paintGrid(g, grid);
    // Without a frame the labels and the empty grid still show.
    if (!frame)
        return;
    // Trace points are not limited to the grid, so a loud signal would run over the labels without
    // this clip. The saved state restores the old clip region on return.
    juce::Graphics::ScopedSaveState clip(g);
    g.reduceClipRegion(grid.plot.toNearestInt());
    paintTraces(g, grid, view, *frame);
}

} // namespace kelto::morva
