/*
 * Draws the dark screen of a module panel and passes the area above it to one painter picked by
 * the module's type number. paintInformationScreen lays down glass, lamp and scan lines, and
 * paintInformationContent must follow it, since the screen would cover the content. The engine
 * pointer may be null; reads made here then yield no activity or an empty reading. Type numbers
 * are repeated in the envelope, own-monitor and lamp tests and in the content switch, so a new
 * type has to be considered in each of them.
 */
#include "monitors/InformationDisplay.h"

#include "engine/RackEngine.h"
#include "faces/PanelReadouts.h"
#include "monitors/FilterResponseMonitor.h"
#include "monitors/ModulationDisplay.h"
#include "monitors/ScopeDisplay.h"
#include "monitors/MonitorDrawing.h"
#include "monitors/TextLayouts.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva
{
namespace
{
int typeOf(const RackCanvas::ModulePanel& panel) noexcept
{
    return static_cast<int>(static_cast<std::uint8_t>(panel.placement.type));
}

// The same four numbers select the envelope monitor in paintInformationContent; here they serve to
// leave out the lamp.
bool isEnvelopeType(int type) noexcept { return type == 6 || type == 57 || type == 66 || type == 87; }

// Takes the largest activity over the output ports. Starting from 0 means that a missing engine, a
// panel without outputs and non-finite or negative values all count as silence.
float strongestOutputActivity(const RackCanvas::ModulePanel& panel)
{
    float m = 0.0f;
    if (panel.processor.engine == nullptr)
        return m;
    for (const auto& port : panel.spec->ports)
        if (port.direction == portDirectionOutput)
            m = std::max(m, monitor::finiteOr(panel.processor.engine->outputActivity(panel.placement.id, port.index)));
    return m;
}

// Paints back to front: shadow, glass, border, top highlight, lamp, scan lines. The scan lines
// come last so that they also cross the lamp.
void paintScreen(RackCanvas::ModulePanel& panel, juce::Graphics& g, bool lampLit)
{
    const auto r = panel.informationBounds.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x75)));
    g.fillRoundedRectangle(x, y + 1.4f, w, h, 3.2f);

    // Holding the height at 0 or more keeps the gradient's end from rising above its start on
    // screens under 4 pixels high.
    juce::ColourGradient screen(juce::Colour(0xFF101A19u), x + 2.0f, y + 2.0f, juce::Colour(0xFF030807u), x + 2.0f,
                                y + 2.0f + std::max(h - 4.0f, 0.0f), false);
    screen.addColour(0.42, juce::Colour(0xFF0A1411u));
    g.setGradientFill(screen);
    g.fillRoundedRectangle(x, y, w, h, 3.2f);

    g.setColour(juce::Colour(0xFF61736Du));
    g.drawRoundedRectangle(x, y, w, h, 3.2f, 1.0f);

    // True only for screens wider than 8 pixels; otherwise the highlight would have no positive
    // width.
    if (x + 4.0f < x + w - 4.0f)
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x11)));
        g.fillRect(juce::Rectangle<float>(x + 4.0f, static_cast<float>(juce::roundToInt(y + 2.0f)), w - 8.0f, 1.0f));
    }

    if (hasActivityLamp(panel.placement.type))
    {
        // An unlit lamp is dimmed to 23 percent brightness, not removed, so its place stays
        // visible.
        const float b = lampLit ? 1.0f : 0.23f;
        g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xD6)));
        // The 7 pixel black disc leaves a 1 pixel rim around the 5 pixel light drawn over it.
        g.fillEllipse(x + 5.0f, y + 6.0f, 7.0f, 7.0f);
        g.setColour(juce::Colour(0xFF74D9A4u).withMultipliedBrightness(b));
        g.fillEllipse(x + 6.0f, y + 7.0f, 5.0f, 5.0f);
    }

    const int top = juce::roundToInt(y + 2.0f);
    const int bottom = juce::roundToInt(y + 2.0f + std::max(h - 4.0f, 0.0f));
    const float left = x + 4.0f;
    const float right = x + 2.0f + std::max(w - 4.0f, 0.0f) - 2.0f;
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x1A)));
    // One line every third pixel, inset from the frame. With y = 0 and h = 40, top is 2 and bottom
    // 38, so lines fall on 5, 8 and so on up to 35.
    if (left < right)
        for (int yy = top + 3; yy < bottom - 2; yy += 3)
            g.fillRect(juce::Rectangle<float>(left, static_cast<float>(yy), right - left, 1.0f));
}

void paintReadoutLine(RackCanvas::ModulePanel& panel, juce::Graphics& g)
{
    const auto area = panel.informationBounds;
    const int w = area.getWidth();
    const int h = area.getHeight();
    const bool tall = h >= 36;
    // The padding shrinks with the panel so that the text width cannot go negative: w = 200 gives
    // pad 9 and width 181, while w = 12 gives pad 2 and width 0. From 340 pixels on, the width is
    // fixed at 190.
    const int pad = std::min(std::max(w - 10, 0), 9);
    const int width = w >= 340 ? 190 : std::max(w - 10, 0) - pad;
    g.setColour(juce::Colour(0xFF9AF1BFu));
    g.setFont(monitor::boldFont(tall ? 12.0f : 10.0f));
    drawLaidOutFittedText(g, panelReadoutLine(panel), { area.getX() + pad + 5, area.getY() + (tall ? 3 : 2), width, tall ? 16 : 12 },
                          juce::Justification::centredLeft, 1, 1.0f);
}

// modFxLive is written on each call, but without a reading the modFxValue properties keep their
// last numbers, so check modFxLive before using them.
void setModulationProperties(RackCanvas::ModulePanel& panel, const std::optional<PowerEffectReading>& reading)
{
    auto& props = panel.getProperties();
    props.set("modFxLive", reading.has_value());
    if (!reading)
        return;
    for (std::size_t i = 0; i < reading->values.size(); ++i)
        props.set("modFxValue" + juce::String(static_cast<int>(i)), static_cast<double>(reading->values[i]));
}
} // namespace

juce::Colour signalKindColour(SignalKind kind) noexcept
{
    switch (kind)
    {
        case SignalKind::audio: return juce::Colour(0xFFEF6B61u);
        case SignalKind::pitch: return juce::Colour(0xFF68C4D8u);
        case SignalKind::cv: return juce::Colour(0xFFE5B85Au);
        case SignalKind::gate: return juce::Colour(0xFF75CE83u);
    }
    // Reached only by a value outside the four enumerators.
    return juce::Colour(0xFFFFFFFFu);
}

// Must agree with paintInformationContent. Types 2, 73 and 79 to 83 have no case of their own
// there and get a monitor only through the filter test in its default branch.
bool hasOwnMonitor(ModuleType type) noexcept
{
    const int t = static_cast<int>(static_cast<std::uint8_t>(type));
    switch (t)
    {
        case 2: case 6: case 25: case 44: case 57: case 66: case 73:
        case 78: case 79: case 80: case 81: case 82: case 83: case 84:
            return true;
        default: return t >= 87 && t <= 97;
    }
}

// Envelope types and 90 to 97 have no lamp; paintScreen asks this before drawing one.
bool hasActivityLamp(ModuleType type) noexcept
{
    const int t = static_cast<int>(static_cast<std::uint8_t>(type));
    return !isEnvelopeType(t) && !(t >= 90 && t <= 97);
}

bool informationLampLit(const RackCanvas::ModulePanel& panel)
{
    // The comparison is strict, so an activity of exactly 0.015 leaves the lamp dark.
    return strongestOutputActivity(panel) > 0.015f;
}

juce::Rectangle<int> informationLampBounds(const RackCanvas::ModulePanel& panel) noexcept
{
    const auto r = panel.informationBounds;
    // Covers the 7 pixel disc that paintScreen draws at (5, 6), plus one pixel on each side for
    // its soft edge. Move both together.
    return { r.getX() + 4, r.getY() + 5, 9, 9 };
}

void paintInformationDisplay(RackCanvas::ModulePanel& panel, juce::Graphics& g)
{
    paintInformationScreen(panel, g, informationLampLit(panel));
    paintInformationContent(panel, g);
}

void paintInformationScreen(RackCanvas::ModulePanel& panel, juce::Graphics& g, bool lampLit)
{
    const auto area = panel.informationBounds;
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;
    paintScreen(panel, g, lampLit);
}

void paintInformationContent(RackCanvas::ModulePanel& panel, juce::Graphics& g)
{
    const auto area = panel.informationBounds;
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;
    const int type = typeOf(panel);
    // Only the seven filters have base fields; they show the response monitor.
    const bool filter = filterBaseMonitorFields(panel.placement.type, panel.placement.parameters).has_value();

    switch (type)
    {
        case 6: case 57: case 66: case 87:
            panel.paintEnvelopeMonitor(g, area);
            break;
        case 94: case 95: case 96:
        {
            // Stays empty without an engine; the display then draws its waiting row and modFxLive
            // becomes false.
            std::optional<PowerEffectReading> reading;
            if (panel.processor.engine != nullptr)
                reading = panel.processor.engine->pools().modulationEffect.reading(panel.placement.id);
            paintModulationDisplay(g, area, panel.placement.type, reading);
            setModulationProperties(panel, reading);
            break;
        }
        case 90:
            panel.paintGrainCitadel(g);
            break;
        case 97:
        {
            std::optional<ScopeFrame> frame;
            if (panel.processor.engine != nullptr)
                frame = panel.processor.engine->scopeFrame(panel.placement.id);
            // The view comes from the knobs, so it is available even when there is no frame.
            paintScopeDisplay(g, area, scopeViewOf(panel.placement.parameters), frame);
            break;
        }
        case 84:
            panel.paintCarouselMonitor(g, area);
            break;
        case 91: case 92: case 93:
            panel.paintPowerEffectMonitor(g, area);
            break;
        case 78:
            panel.paintPhaseCanopyMonitor(g, area);
            break;
        case 89:
            panel.paintMemoryTerraceMonitor(g, area);
            break;
        case 25:
            panel.paintPrismMonitor(g, area);
            break;
        case 44:
            panel.paintHarmonicMonitor(g, area);
            break;
        case 88:
            panel.paintSidebandMonitor(g, area);
            break;
        default:
            if (filter)
            {
                panel.paintFilterResponseMonitor(g, area);
                break;
            }
            // The fallback for types without a monitor: the readout line first, then the generic
            // details over the same area.
            paintReadoutLine(panel, g);
            panel.paintDisplayDetails(g, area);
            break;
    }
}

} // namespace kelto::morva
