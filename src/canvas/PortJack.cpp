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

bool PortJack::keyPressed(const juce::KeyPress& press)
{
    if (press != juce::KeyPress::escapeKey)
        return false;
    dragging = false;
    canvas->cableDrag.reset();
    canvas->repaint();
    return true;
}

void PortJack::mouseDown(const juce::MouseEvent& event)
{
    auto& processor = canvas->processor;
    if (event.mods.isRightButtonDown() || event.mods.isCtrlDown())
    {
        std::vector<std::uint32_t> ids;
        for (const auto& cable : canvas->patch.cables)
            if ((key.direction == portDirectionOutput && cable.source == key.moduleId && cable.sourcePort == key.port)
                || (key.direction == portDirectionInput && cable.target == key.moduleId && cable.targetPort == key.port))
                ids.push_back(cable.id);
        if (ids.empty())
            return;
        processor.rememberProjectEdit(processor.projectHistorySnapshot());
        for (auto id : ids)
            processor.disconnect(id);
        auto* owner = canvas;
        owner->refreshFromModel(); // may delete this jack
        return;
    }
    if (!event.mods.isLeftButtonDown())
        return;
    const auto pressed = event.getEventRelativeTo(canvas).position;
    canvas->cableDrag = RackCanvas::CableDrag { key, pressed, pressed, std::nullopt, false };
    dragging = true;
}

void PortJack::mouseDrag(const juce::MouseEvent& event)
{
    if (!dragging || !canvas->cableDrag)
        return;
    auto& drag = *canvas->cableDrag;
    drag.position = event.getEventRelativeTo(canvas).position;
    if (drag.position.getDistanceFrom(drag.pressPosition) >= 3.0f)
        drag.moved = true;
    canvas->repaint();
}

void PortJack::mouseUp(const juce::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    auto* owner = canvas;
    auto drag = owner->cableDrag;
    owner->cableDrag.reset();
    owner->repaint();
    if (!drag || !drag->moved)
        return;

    // The jack under the pointer, searched from the topmost panel down.
    const PortJack* target = nullptr;
    for (auto it = owner->panels.rbegin(); it != owner->panels.rend() && target == nullptr; ++it)
    {
        const auto local = (*it)->getLocalPoint(owner, drag->position);
        for (const auto& jack : (*it)->jacks)
            if (jack->getBounds().toFloat().expanded(5.0f).contains(local))
            {
                target = jack.get();
                break;
            }
    }
    if (target == nullptr || target->key.moduleId == drag->source.moduleId || target->key.direction == drag->source.direction)
        return;
    if (owner->patch.cables.size() >= patchMaxCables)
        return;
    const JackKey from = drag->source.direction == portDirectionOutput ? drag->source : target->key;
    const JackKey to = drag->source.direction == portDirectionOutput ? target->key : drag->source;

    auto& processor = owner->processor;
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    bool added = false;
    {
        std::scoped_lock lock(processor.model.mutex);
        auto& current = processor.model.current;
        if (current.cables.size() < patchMaxCables && current.findModule(from.moduleId) != nullptr
            && current.findModule(to.moduleId) != nullptr)
        {
            CablePlacement cable;
            cable.id = current.nextCableId++;
            cable.source = from.moduleId;
            cable.sourcePort = from.port;
            cable.target = to.moduleId;
            cable.targetPort = to.port;
            cable.colour = static_cast<std::uint8_t>(cable.id % 6);
            current.cables.push_back(cable);
            processor.model.bumpRevision();
            added = true;
        }
    }
    if (added)
        processor.rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, 0);
    owner->refreshFromModel(); // may delete this jack
}

} // namespace kelto::morva
