// Cable gestures of a jack: press picks up the newest cable at the jack (or starts a new one on a
// double press), release on another module's jack of the other direction connects, popup click unplugs.
// A release that stacks a cable onto an occupied input is told in the status line.
#include "canvas/ModulePanel.h"
#include "canvas/PortJack.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva
{

namespace
{
// Matches the port's own index field, not its position in the spec's list.
bool hasPort(const ModulePlacement& module, std::uint8_t direction, std::uint8_t index)
{
    const auto& ports = moduleSpec(module.type).ports;
    return std::any_of(ports.begin(), ports.end(), [&](const PortSpec& p) { return p.direction == direction && p.index == index; });
}

// Removes the input's cables from the model in one locked step, then tells the engine about each
// by id. key is taken by value because refreshFromModel may delete the jack it came from.
void unplugInput(RackCanvas& canvas, JackKey key)
{
    auto& processor = canvas.processor;
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    std::vector<std::uint32_t> removed;
    {
        std::scoped_lock lock(processor.model.mutex);
        auto& cables = processor.model.current.cables;
        // The ids are noted before the erase, which loses them; the engine commands need them
        // after the lock is released.
        for (const auto& cable : cables)
            if (cableEndsAt(cable, key))
                removed.push_back(cable.id);
        if (!removed.empty())
        {
            cables.erase(std::remove_if(cables.begin(), cables.end(), [key](const auto& c) { return cableEndsAt(c, key); }),
                         cables.end());
            processor.model.bumpRevision();
        }
    }
    for (const auto id : removed)
    {
        PatchCommand command;
        command.kind = 4;
        command.cableId = id;
        processor.enqueueEngineEdit(command);
    }
    canvas.refreshFromModel();
}

// Collects the ids from canvas.patch and leaves each removal to processor.disconnect. One history
// snapshot covers them all, and a jack without cables records none.
void unplugOutput(RackCanvas& canvas, JackKey key)
{
    std::vector<std::uint32_t> ids;
    for (const auto& cable : canvas.patch.cables)
        if (cableEndsAt(cable, key))
            ids.push_back(cable.id);
    auto& processor = canvas.processor;
    if (!ids.empty())
    {
        processor.rememberProjectEdit(processor.projectHistorySnapshot());
        for (const auto id : ids)
            processor.disconnect(id);
    }
    canvas.refreshFromModel();
}

// Connects or re-points a cable in the processor's patch; true when the patch changed.
bool applyCable(MorvaProcessor& processor, JackKey from, JackKey to, const std::optional<CablePlacement>& moving,
                CablePlacement& result)
{
    // Held to the end so that the ports are checked and the cable changed in the same patch.
    std::scoped_lock lock(processor.model.mutex);
    auto& current = processor.model.current;
    const auto* source = current.findModule(from.moduleId);
    const auto* destination = current.findModule(to.moduleId);
    if (source == nullptr || destination == nullptr || !hasPort(*source, portDirectionOutput, from.portIndex)
        || !hasPort(*destination, portDirectionInput, to.portIndex))
        return false;
    auto& cables = current.cables;
    if (moving)
    {
        // The cable was picked up at the press and may have gone since, so it is looked up again
        // by id.
        const auto it = std::find_if(cables.begin(), cables.end(), [&](const auto& c) { return c.id == moving->id; });
        if (it == cables.end())
            return false;
        // Dropped back where it was: this reports no change, so no command or history entry
        // follows.
        if (it->source == from.moduleId && it->sourcePort == from.portIndex && it->target == to.moduleId && it->targetPort == to.portIndex)
            return false;
        // Keeps id and colour. Erasing and appending moves the cable to the back of the list,
        // where mouseDown looks first, so a re-pointed cable counts as the newest.
        result = *it;
        cables.erase(it);
    }
    else
    {
        // Only a new cable can pass the limit; moving one leaves the count as it was.
        if (cables.size() >= patchMaxCables)
            return false;
        result = {};
        result.id = current.nextCableId++;
        // The id picks one of six colour numbers: id 14 gives 2.
        result.colour = static_cast<std::uint8_t>(result.id % 6);
    }
    result.source = from.moduleId;
    result.sourcePort = from.portIndex;
    result.target = to.moduleId;
    result.targetPort = to.portIndex;
    cables.push_back(result);
    processor.model.bumpRevision();
    return true;
}

// "<MODULE> <INPUT> now sums <n> cables" on the status line when the input sums two or more.
void reportStackedInput(const RackCanvas& canvas, JackKey input)
{
    // Counts in canvas.patch, so the canvas must have been refreshed after the edit for the new
    // cable to be included.
    const int summed = cablesEndingAt(canvas.patch.cables, input);
    const auto* module = canvas.patch.findModule(input.moduleId);
    if (summed < 2 || module == nullptr || !canvas.onStatusMessage)
        return;
    const auto& spec = moduleSpec(module->type);
    for (const auto& port : spec.ports)
        if (port.direction == portDirectionInput && port.index == input.portIndex)
            canvas.onStatusMessage(juce::String(std::string(spec.name)) + " " + juce::String(std::string(port.label))
                                   + " now sums " + juce::String(summed) + " cables");
}
} // namespace

bool cableEndsAt(const CablePlacement& cable, JackKey key) noexcept
{
    // The direction decides which end is compared, so an input and an output with the same index
    // are not confused. A direction other than output counts as input.
    return key.direction == portDirectionOutput ? (cable.source == key.moduleId && cable.sourcePort == key.portIndex)
                                                : (cable.target == key.moduleId && cable.targetPort == key.portIndex);
}

int cablesEndingAt(const std::vector<CablePlacement>& cables, JackKey key) noexcept
{
    return static_cast<int>(std::count_if(cables.begin(), cables.end(), [key](const auto& c) { return cableEndsAt(c, key); }));
}

const PortJack* jackAtCanvasPoint(const RackCanvas& canvas, juce::Point<float> p)
{
    // Searched from the back, so the last panel in the list wins where panels overlap.
    for (auto it = canvas.panels.rbegin(); it != canvas.panels.rend(); ++it)
    {
        const auto local = (*it)->getLocalPoint(&canvas, p);
        for (const auto& jack : (*it)->jacks)
        {
            const auto b = jack->getBounds().toFloat();
            // The hit box is 5 pixels larger on every side, with the right and bottom edges
            // excluded: a jack at x = 20 and 24 wide takes x from 15 up to but not including 49.
            const float x = b.getX() - 5.0f, y = b.getY() - 5.0f;
            if (local.x >= x && local.x < x + std::max(b.getWidth() + 10.0f, 0.0f) && local.y >= y
                && local.y < y + std::max(b.getHeight() + 10.0f, 0.0f))
                return jack.get();
        }
    }
    return nullptr;
}

void PortJack::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown() || event.mods.isCtrlDown())
    {
        if (key.direction == portDirectionInput)
            unplugInput(*canvas, key); // may delete this jack
        else
            unplugOutput(*canvas, key);
        return;
    }
    dragging = event.mods.isLeftButtonDown();
    if (!dragging)
        return;
    const auto p = event.getEventRelativeTo(canvas).position;
    std::optional<CablePlacement> moving;
    JackKey origin = key;
    // Only a single press picks up a cable; a further click leaves moving empty, so the drag
    // starts a new one even from an occupied jack.
    if (event.getNumberOfClicks() == 1)
    {
        const auto snapshot = canvas->processor.patchSnapshot();
        for (auto it = snapshot.cables.rbegin(); it != snapshot.cables.rend(); ++it)
            if (cableEndsAt(*it, key))
            {
                moving = *it;
                // The drag hangs from the end that stays plugged. Picking up a cable at its input
                // keeps the source as origin, so it can be dropped on another input; at an output
                // it is the reverse.
                origin = key.direction == portDirectionInput ? JackKey { it->source, it->sourcePort, portDirectionOutput }
                                                             : JackKey { it->target, it->targetPort, portDirectionInput };
                break;
            }
    }
    // The patch itself is untouched until the release, so an abandoned drag leaves the cable in
    // place.
    canvas->cableDrag = RackCanvas::CableDrag { origin, p, p, moving, false };
    canvas->repaint();
}

void PortJack::mouseDrag(const juce::MouseEvent& event)
{
    if (!dragging || !canvas->cableDrag)
        return;
    auto& drag = *canvas->cableDrag;
    drag.current = event.getEventRelativeTo(canvas).position;
    // Once 3 pixels have been passed, moved stays true even if the pointer comes back.
    drag.moved = drag.moved || drag.current.getDistanceFrom(drag.start) >= 3.0f;
    canvas->repaint();
}

void PortJack::mouseUp(const juce::MouseEvent& event)
{
    const bool wasDragging = dragging;
    dragging = false;
    if (!wasDragging || !canvas->cableDrag)
        return;
    // Copied because refreshFromModel may delete this jack, after which its members cannot be
    // read.
    auto* owner = canvas;
    const auto p = event.getEventRelativeTo(owner).position;
    const auto drag = *owner->cableDrag;
    const PortJack* target = jackAtCanvasPoint(*owner, p);
    owner->cableDrag.reset();
    if (p.getDistanceFrom(drag.start) < 3.0f || target == nullptr || target->key.moduleId == drag.origin.moduleId
        || target->key.direction == drag.origin.direction)
    {
        owner->repaint();
        return;
    }
    // Cables run from output to input whichever end was dragged.
    const JackKey from = drag.origin.direction == portDirectionInput ? target->key : drag.origin;
    const JackKey to = drag.origin.direction == portDirectionInput ? drag.origin : target->key;

    auto& processor = owner->processor;
    // Taken before the edit but remembered only if applyCable changes something.
    auto before = processor.projectHistorySnapshot();
    CablePlacement cable;
    bool changed = false;
    if (applyCable(processor, from, to, drag.moving, cable))
    {
        PatchCommand command;
        command.kind = 11;
        command.moduleId = cable.source;
        command.destinationModuleId = cable.target;
        command.cableId = cable.id;
        command.index = cable.sourcePort;
        command.destinationPort = cable.targetPort;
        processor.enqueueEngineEdit(command);
        processor.rememberProjectEdit(std::move(before));
        changed = true;
    }
    owner->refreshFromModel(); // may delete this jack
    owner->repaint();
    // A cable re-pointed at its output end was already at this input, so the status line stays
    // quiet.
    const bool newAtInput = !drag.moving || drag.moving->target != to.moduleId || drag.moving->targetPort != to.portIndex;
    if (changed && newAtInput)
        reportStackedInput(*owner, to);
}

bool PortJack::keyPressed(const juce::KeyPress& press)
{
    if (press.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    // With dragging cleared, the mouseUp that follows returns at once and connects nothing.
    dragging = false;
    canvas->cableDrag.reset();
    canvas->repaint();
    return true;
}

} // namespace kelto::morva
