#include "canvas/PortJack.h"

#include "canvas/ModulePanel.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva
{

juce::String PortJack::portLine() const
{
    return juce::String::fromUTF8(port->label.data(), static_cast<int>(port->label.size())) + " | "
           + juce::String(std::string(signalKindName(port->kind)))
           + (key.direction == portDirectionInput ? " INPUT" : " OUTPUT");
}

int PortJack::cableCount() const
{
    int count = 0;
    for (const auto& cable : canvas->patch.cables)
    {
        if (key.direction == portDirectionOutput)
            count += (cable.source == key.moduleId && cable.sourcePort == key.port) ? 1 : 0;
        else
            count += (cable.target == key.moduleId && cable.targetPort == key.port) ? 1 : 0;
    }
    return count;
}

juce::String PortJack::getTooltip()
{
    return portLine() + "\n" + juce::String(cableCount()) + " cables. "
           + "Drag a connected plug to move it. Double-click and drag to add a stacked cable."
           + "\nRight-click to unplug. Escape cancels a drag.";
}

void PortJack::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced(1.0f);
    const float size = std::min(area.getWidth(), area.getHeight());
    const auto ring = juce::Rectangle<float>(size, size).withCentre(area.getCentre());
    g.setColour(juce::Colour(0xFF0B0C0D));
    g.fillEllipse(ring);
    g.setColour(key.direction == portDirectionOutput ? juce::Colour(0xFFD9B77Au) : juce::Colour(0xFFB9BDBEu));
    g.drawEllipse(ring.reduced(1.0f), 2.0f);
    g.setColour(juce::Colour(0xFF202325));
    g.fillEllipse(ring.reduced(size * 0.3f));
}

// The cable gestures (mouse and Escape) are in CablePatching.cpp.

} // namespace kelto::morva
