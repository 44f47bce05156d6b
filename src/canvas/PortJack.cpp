/*
 * Draws a panel jack as layered circles around a hexagon nut and supplies its tooltip,
 * summed-cable badge and activity lamp. Painting works from two remembered values: the cable count
 * handed in by the canvas's refresh, and the lamp state, which painting and the periodic check
 * both update. The lamp state is recomputed from the engine's activity reading on each request,
 * and comparing it with the remembered one decides whether a repaint is needed. Badge and lamp
 * share the top right corner but cannot meet, since one needs an input and the other an output.
 */
#include "canvas/PortJack.h"

#include "canvas/ModulePanel.h"
#include "editor/EditorFont.h"
#include "monitors/InformationDisplay.h" // signalKindColour: the ring and lamp colour of each kind
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
// An amber disc with a dark rim and the count, at the top right where outputs have their lamp.
void paintSummedBadge(juce::Graphics& g, juce::Rectangle<float> badge, int count)
{
    g.setColour(juce::Colour(0xFF1A1206u));
    g.fillEllipse(badge);
    g.setColour(juce::Colour(0xFFF3C76Au));
    g.fillEllipse(badge.reduced(1.0f));
    g.setColour(juce::Colour(0xFF1A1206u));
    g.setFont(editorFont(9.5f, true));
    // Counts above 9 collapse to "9+" so that the text stays within two characters on the small
    // disc.
    g.drawText(count > 9 ? juce::String("9+") : juce::String(count), badge, juce::Justification::centred, false);
}
} // namespace

juce::String PortJack::portLine() const
{
    // The label is passed with its byte length, so it needs no terminating zero.
    return juce::String::fromUTF8(port->label.data(), static_cast<int>(port->label.size())) + " | "
           + juce::String(std::string(signalKindName(port->kind)))
           + (key.direction == portDirectionInput ? " INPUT" : " OUTPUT");
}

int PortJack::cableCount() const { return cablesEndingAt(canvas->patch.cables, key); }

void PortJack::showSummedCables(int count)
{
    const int shown = key.direction == portDirectionInput ? count : 0;
    // Going from 0 to 1 shows no badge either way and skips the repaint; 1 to 2, 2 to 3 and 2 to 1
    // all repaint, the last to erase the old badge.
    const bool badgeChanged = (shown >= 2 || summedCables >= 2) && shown != summedCables;
    summedCables = shown;
    if (badgeChanged)
        repaint(summedBadgeBounds().getSmallestIntegerContainer());
}

juce::String PortJack::getTooltip()
{
    return portLine() + "\n" + juce::String(cableCount()) + " cables. "
           + "Drag a connected plug to move it. Double-click and drag to add a stacked cable."
           + "\nRight-click to unplug. Escape cancels a drag.";
}

void PortJack::paint(juce::Graphics& g)
{
    // The sizes stop at zero on a tiny jack. At 30 by 30 pixels W is 26 and W2 is 22, and the nut,
    // face, ring and hole all centre on 15, 15; changing one inset means moving its origin too.
    const float W = std::max(static_cast<float>(getWidth()) - 4.0f, 0.0f);
    const float H = std::max(static_cast<float>(getHeight()) - 4.0f, 0.0f);
    const float W2 = std::max(W - 4.0f, 0.0f);
    const float H2 = std::max(H - 4.0f, 0.0f);
    const bool output = key.direction == portDirectionOutput;
    const auto kindColour = signalKindColour(port->kind);

    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x73)));
    g.fillEllipse(3.0f, 3.5f, W, H);

    // Hexagon nut, one vertex straight above the centre, clockwise.
    const float cx = W / 2.0f + 2.0f, cy = H / 2.0f + 2.0f;
    const float r = 0.48f * std::min(W, H);
    // Half the square root of 3 times r, the sideways distance of the four side vertices of a
    // regular hexagon.
    const float s = 0.8660254f * r;
    juce::Path nut;
    nut.startNewSubPath(cx, cy - r);
    nut.lineTo(cx + s, cy - 0.5f * r);
    nut.lineTo(cx + s, cy + 0.5f * r);
    nut.lineTo(cx, cy + r);
    nut.lineTo(cx - s, cy + 0.5f * r);
    nut.lineTo(cx - s, cy - 0.5f * r);
    nut.closeSubPath();
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFD4D5CFu), cx - r, cy - r, juce::Colour(0xFF555959u), cx + r,
                                           cy + r, false));
    g.fillPath(nut);
    g.setColour(juce::Colour(0xFF333637u));
    g.strokePath(nut, juce::PathStrokeType(0.9f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour(juce::Colour(0xFF17191Au));
    g.fillEllipse(4.0f, 4.0f, W2, H2);

    g.setColour(kindColour);
    g.drawEllipse(6.0f, 6.0f, std::max(W2 - 4.0f, 0.0f), std::max(H2 - 4.0f, 0.0f), output ? 2.2f : 1.4f);

    g.setColour(juce::Colour(0xFF070809u));
    g.fillEllipse(9.5f, 9.5f, std::max(W2 - 11.0f, 0.0f), std::max(H2 - 11.0f, 0.0f));

    const float rx = std::max(W2 - 6.4f, 0.0f) / 2.0f;
    const float ry = std::max(H2 - 6.4f, 0.0f) / 2.0f;
    juce::Path glint;
    // JUCE measures these radians clockwise from the top, so the arc runs from about 215 to 301
    // degrees, along the left side.
    glint.addCentredArc(rx + 7.2f, ry + 7.2f, rx, ry, 0.0f, 3.75f, 5.25f, true);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x29)));
    g.strokePath(glint, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (summedCables >= 2)
        paintSummedBadge(g, summedBadgeBounds(), summedCables);

    // Activity lamp on control outputs, at fixed positions near the top right corner.
    const auto shown = lamp();
    if (!shown)
        return;
    // Remembers the state being drawn, so that the next repaintIfLampChanged compares against it.
    shownLamp = shown;
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xCC)));
    g.fillEllipse(17.8f, -0.7f, 8.4f, 8.4f);
    g.setColour(shown->light);
    g.fillEllipse(19.0f, 0.5f, 6.0f, 6.0f);
    if (!shown->glow.isTransparent())
    {
        g.setColour(shown->glow);
        g.fillEllipse(15.5f, -3.0f, 13.0f, 13.0f);
    }
}

std::optional<PortJack::Lamp> PortJack::lamp() const
{
    if (key.direction != portDirectionOutput || port->kind == SignalKind::audio)
        return std::nullopt;
    const auto& engine = canvas->processor.engine;
    const float reading = engine != nullptr ? engine->outputActivity(key.moduleId, key.portIndex) : 0.0f;
    // A missing engine reads as 0, and NaN or infinity is turned into 0 first because clamp would
    // let NaN through.
    const float level = std::isfinite(reading) ? std::clamp(reading, 0.0f, 1.0f) : 0.0f;
    const auto kindColour = signalKindColour(port->kind);
    // Even at level 0 the light keeps 0.22 of its brightness, so an idle lamp stays visible. Level
    // 0.5 gives a factor of 0.845 and a glow alpha of 0.175; at 0.08 or below there is no glow.
    return Lamp { kindColour.withMultipliedBrightness(0.22f + 1.25f * level),
                  level > 0.08f ? kindColour.withAlpha(level * 0.35f) : juce::Colours::transparentBlack };
}

bool PortJack::repaintIfLampChanged()
{
    const auto now = lamp();
    if (now == shownLamp)
        return false;
    // Stored before the paint happens, so further checks with an unchanged lamp request no second
    // repaint.
    shownLamp = now;
    repaint(lampBounds());
    return true;
}

juce::Rectangle<int> PortJack::lampBounds() const
{
    // The glow, the largest of the lamp's circles, spans x 15.5 to 28.5 and y -3 to 10.
    return getLocalBounds().getIntersection({ 15, 0, 14, 11 });
}

// The cable gestures (mouse and Escape) are in CablePatching.cpp.

} // namespace kelto::morva
