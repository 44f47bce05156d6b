/*
 * Shows the patch as a rack of panels and cables, and turns presses on cables and dropped module
 * tiles into edits. Painting, hit testing and the drop preview read the canvas's own copy of the
 * patch, which can lag behind the processor's model. An edit therefore first stores an undo
 * snapshot, then changes the live model under its mutex or through the processor, and ends in
 * refreshFromModel, which fetches a new copy. After a refresh, panels and patch.modules match
 * index for index. The placement functions at the top serve both the preview and the real drop, so
 * the two agree.
 */
#include "canvas/RackCanvas.h"

#include "canvas/CableCurve.h"
#include "canvas/ModulePanel.h"
#include "canvas/RackKnob.h"
#include "editor/EditorFont.h"
#include "editor/MidiBindingTexts.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/patch/WorkshopState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelto::morva
{

namespace
{
int widthOf(ModuleType type) noexcept { return moduleSpec(type).widthHp; }

int countOfType(const std::vector<ModulePlacement>& modules, ModuleType type)
{
    return static_cast<int>(std::count_if(modules.begin(), modules.end(), [type](const auto& m) { return m.type == type; }));
}

// Two limits apply together: the whole rack's and the type's own. The canvas asks this of its copy
// for a quick answer, and addModuleAt asks it again of the live model under the lock.
bool mayAdd(const std::vector<ModulePlacement>& modules, ModuleType type)
{
    return modules.size() < patchMaxModules && countOfType(modules, type) < moduleInstanceLimit(type);
}
} // namespace

RackPlacement placeModule(juce::Point<float> point, int widthHp, int rows, const std::vector<ModulePlacement>& modules)
{
    RackPlacement result;
    const float r = (point.y - static_cast<float>(rackMargin)) / static_cast<float>(rackRowHeight);
    const int truncated = static_cast<int>(r);
    // Points above the rack go to the first row and points below it to the last. With rackMargin
    // 28 and rackRowHeight 408, y = 500 gives r = 1.16 and so row 1; with no rows at all the
    // result is still 0.
    result.row = r < 0.0f ? 0 : std::min(truncated, std::max(rows - 1, 0));
    result.column = std::max(juce::roundToInt((point.x - static_cast<float>(rackMargin)) * 0.0625f), 0);
    // The modules are in no particular column order, so one pass is not enough. Take width 3 at
    // column 5 with modules at 8..12 and 3..8, listed in that order: pass one clears the first and
    // moves to 8 because of the second, pass two then hits the first and moves to 12, pass three
    // changes nothing. The column grows with each push, so the loop ends. It may end beyond the
    // rack's width, which is left to the caller to check or to widen.
    for (bool changed = true; changed;)
    {
        changed = false;
        for (const auto& m : modules)
        {
            if (m.row != result.row)
                continue;
            const int end = m.xHp + widthOf(m.type);
            if (result.column < end && result.column + widthHp > m.xHp)
            {
                result.column = end;
                changed = true;
            }
        }
    }
    return result;
}

std::optional<RackPlacement> firstFreePlace(int widthHp, int columns, int rows, const std::vector<ModulePlacement>& modules)
{
    for (int row = 0; row < rows; ++row)
    {
        // Starting at the row's left edge, placeModule moves only past columns where the module
        // would overlap something, so it stops at the leftmost gap that is wide enough.
        const auto at = placeModule({ static_cast<float>(rackMargin), static_cast<float>(rackMargin + row * rackRowHeight) },
                                    widthHp, rows, modules);
        // Ending exactly on the last column still counts as fitting: width 8 at column 76 fits 84
        // columns, at column 77 it does not.
        if (at.column + widthHp <= columns)
            return at;
    }
    return std::nullopt;
}

std::optional<ModuleType> moduleTypeOfDescription(const juce::String& description)
{
    const auto at = description.indexOf("module:");
    const auto rest = at < 0 ? juce::String() : description.substring(at + 7);
    const int value = std::atoi(rest.toRawUTF8());
    // The number is about to become an enum value, so anything below 0 or from moduleTypeCount up
    // is refused before the cast.
    if (value < 0 || value >= static_cast<int>(moduleTypeCount))
        return std::nullopt;
    return static_cast<ModuleType>(value);
}

RackCanvas::RackCanvas(MorvaProcessor& owner) : processor(owner)
{
    // The panels' lamps and displays read the output meters: they run while the canvas lives, for
    // the modules in view (every module until the first tick).
    processor.engine->setMetering(true);
    // paint fills the whole area with opaque wood, so nothing behind the canvas has to be drawn.
    setOpaque(true);
    refreshFromModel();
}

// The panels were built with this canvas and the processor, so they are destroyed here while all
// the canvas's members still exist; left to the implicit destruction, members declared after
// panels would go first. Metering stops once no panel is left to read it.
RackCanvas::~RackCanvas()
{
    highlightedCables.clear();
    highlightedModules.clear();
    clipboard.reset();
    while (!panels.empty())
        panels.pop_back();
    processor.engine->setMetering(false);
}

bool RackCanvas::canAddModule(ModuleType type) const { return mayAdd(patch.modules, type); }

// ---- Refresh ----

namespace
{
void showParameter(juce::Button& button, float value, const char* on = nullptr, const char* off = nullptr)
{
    const bool high = value >= 0.5f;
    // Showing a value must not act like a click, hence no notification: otherwise a refresh could
    // write back to the model it has just read.
    button.setToggleState(high, juce::dontSendNotification);
    if (on != nullptr)
    {
        const juce::String caption = high ? on : off;
        if (button.getButtonText() != caption)
            button.setButtonText(caption);
    }
}
} // namespace

// Per-type buttons show their parameters: toggle on from 0.5, captions where the type has them.
void RackCanvas::refreshTypeButtons(ModulePanel& panel)
{
    const auto& p = panel.placement.parameters;
    switch (static_cast<int>(panel.placement.type))
    {
        case 27:
            for (std::size_t k = 0; k < panel.degreeButtons.size(); ++k)
                showParameter(panel.degreeButtons[k], p[6 + k]);
            break;
        case 30:
            // The parameters lie in groups of four and each button shows the last of its group:
            // button 0 reads index 3, button 1 index 7, button 2 index 11.
            for (std::size_t k = 0; k < panel.muteButtons.size(); ++k)
                showParameter(panel.muteButtons[k], p[4 * k + 3]);
            break;
        case 84:
            showParameter(panel.runButton, p[7], "RUNNING", "STOPPED");
            showParameter(panel.resetTimingButton, p[24], "RESET: NEXT CLOCK", "RESET: IMMEDIATE");
            // Button k reads parameter 16 + k, so a ninth button would run into index 24, which
            // the timing button shows.
            for (std::size_t k = 0; k < panel.gateButtons.size(); ++k)
                showParameter(panel.gateButtons[k], p[16 + k], "GATE", "REST");
            break;
        case 31:
            showParameter(panel.flowButton, p[0], "FOUR > ONE", "ONE > FOUR");
            break;
        default:
            break;
    }
}

// Has two paths. When ids and types match in order, the existing panels are updated in place and
// their components live on; otherwise all panels are destroyed and built again. Both paths then
// share the pass that sets knob locks, tooltips, cable counts and bounds.
void RackCanvas::refreshFromModel()
{
    auto snapshot = processor.patchSnapshot();
    bool match = panels.size() == snapshot.modules.size();
    // The order counts too, because panels[i] is given modules[i] below; the same modules in
    // another order lead to a rebuild.
    for (std::size_t i = 0; match && i < panels.size(); ++i)
        match = panels[i]->placement.id == snapshot.modules[i].id && panels[i]->placement.type == snapshot.modules[i].type;

    patch = std::move(snapshot);
    if (match)
    {
        for (std::size_t i = 0; i < panels.size(); ++i)
        {
            auto& panel = *panels[i];
            panel.placement = patch.modules[i];
            for (std::size_t j = 0; j < panel.knobs.size(); ++j)
            {
                const float v = panel.placement.parameters[panel.knobParameters[j]];
                // A NaN or infinite value is shown as the parameter's default, as a slider cannot
                // place it. Only the display changes; the patch copy keeps what it was given.
                const float shown = std::isfinite(v) ? v : panel.spec->parameters[panel.knobParameters[j]].defaultValue;
                panel.knobs[j]->setValue(shown, juce::dontSendNotification);
                // setValue does nothing when the number is unchanged, so the text is renewed
                // separately.
                panel.knobs[j]->updateText();
            }
            refreshTypeButtons(panel);
            panel.updateSequencerEditors();
            panel.stillLayer.drop();
            panel.repaint();
        }
    }
    else
    {
        // A cable in mid-drag is given up, because the panel that holds its origin jack is about
        // to be replaced.
        cableDrag.reset();
        while (!panels.empty())
            panels.pop_back();
        for (const auto& module : patch.modules)
        {
            auto panel = std::make_unique<ModulePanel>(*this, processor, module);
            panel->setVisible(true);
            addChildComponent(*panel, -1);
            panels.push_back(std::move(panel));
        }
    }

    // This runs after an in-place update as well, since scenes, macros and MIDI bindings can
    // change while the modules stay the same.
    for (auto& panel : panels)
    {
        const auto id = panel->placement.id;
        for (std::size_t j = 0; j < panel->knobs.size(); ++j)
        {
            const auto p = panel->knobParameters[j];
            const bool sceneOwned = sceneOwnsParameter(patch.workshop, id, p);
            bool fixedMacro = false;
            for (const auto& macro : patch.workshop.macros)
                for (const auto& target : macro.targets)
                    fixedMacro = fixedMacro || (target.module == id && target.parameter == p && target.low == target.high);
            panel->knobs[j]->setEnabled(!sceneOwned && !fixedMacro);
            const auto& s = panel->spec->parameters[p];
            juce::String tip = juce::String(std::string(s.label));
            if (!s.unit.empty())
                tip << " | " << juce::String(std::string(s.unit));
            // When both locks apply, only the scene's reason is shown.
            if (sceneOwned)
                tip << " | Scene morph owns this control. Disable morph in Workshop to edit.";
            else if (fixedMacro)
                tip << " | Fixed macro range. Edit the mapping in Workshop.";
            const MidiLearnBinding* midi = findMidiBinding(patch, { id, p });
            if (midi != nullptr)
                tip << " | MIDI " << midiControllerText(*midi);
            if (auto* knob = dynamic_cast<RackKnob*>(panel->knobs[j].get()))
                knob->setMidiMark(midi != nullptr);
            panel->knobs[j]->setTooltip(tip);
        }
    }

    showSummedCables();
    // The size follows the patch with a margin on each side: 84 columns and 2 rows give 84 * 16 +
    // 56 = 1400 by 2 * 408 + 56 = 872 pixels.
    setBounds(getX(), getY(), patch.columns * pixelsPerHp + 2 * rackMargin, patch.rows * rackRowHeight + 2 * rackMargin);
    // setBounds calls resized only when the size changes, so a module moved within a rack of the
    // same size would keep its old place without this call.
    placePanels();
    repaint();
}

void RackCanvas::showSummedCables()
{
    // One sorted list of cable targets, so that each input finds its count without a pass over the cables.
    std::vector<std::uint64_t> targets;
    targets.reserve(patch.cables.size());
    // The port fills the low 8 bits and the module id the bits above, so two different inputs
    // never share a key: module 3, port 2 gives 3 * 256 + 2 = 770.
    const auto targetKey = [](std::uint32_t module, std::uint8_t port) { return (std::uint64_t { module } << 8) | std::uint64_t { port }; };
    for (const auto& cable : patch.cables)
        targets.push_back(targetKey(cable.target, cable.targetPort));
    std::sort(targets.begin(), targets.end());
    for (auto& panel : panels)
        for (auto& jack : panel->jacks)
        {
            // Equal keys lie side by side after the sort, so the length of the run is the number
            // of cables; an empty run gives 0.
            const auto [first, last] = std::equal_range(targets.begin(), targets.end(), targetKey(jack->key.moduleId, jack->key.portIndex));
            jack->showSummedCables(static_cast<int>(last - first));
        }
}

juce::RectangleList<int> RackCanvas::repaintChangedReadings()
{
    // What is scrolled out of view is painted afresh when it comes into it.
    auto visible = getLocalBounds();
    // The view area is in the coordinates of the viewport's content, which need not be this
    // canvas, so it is converted first. Without a viewport the whole canvas counts as visible.
    if (const auto* view = findParentComponentOfClass<juce::Viewport>(); view != nullptr && view->getViewedComponent() != nullptr)
        visible = visible.getIntersection(getLocalArea(view->getViewedComponent(), view->getViewArea()));
    meterPanelsInView(visible);
    juce::RectangleList<int> repainted;
    for (auto& panel : panels)
        if (panel->getBounds().intersects(visible))
            panel->repaintChangedReadings(repainted, visible - panel->getPosition());
    return repainted;
}

// Runs on each tick, so a panel scrolled into view is metered from the next tick on.
void RackCanvas::meterPanelsInView(juce::Rectangle<int> visible)
{
    for (const auto& panel : panels)
        processor.engine->setModuleMetered(panel->placement.id, panel->getBounds().intersects(visible));
}

void RackCanvas::placePanels()
{
    // The module is looked up by id, and a panel without one keeps its bounds. A module 8 HP wide
    // at column 10 of row 1 lands at x = 28 + 160 = 188, y = 28 + 408 = 436 and is 128 pixels
    // wide.
    for (auto& panel : panels)
        if (const auto* module = patch.findModule(panel->placement.id))
            panel->setBounds(rackMargin + module->xHp * pixelsPerHp, rackMargin + module->row * rackRowHeight,
                             widthOf(module->type) * pixelsPerHp, rackRowHeight);
}

void RackCanvas::resized() { placePanels(); }

// ---- Painting ----

void RackCanvas::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto W = static_cast<float>(w);
    juce::ColourGradient wood(juce::Colour(0xFF82522Fu), 0.0f, 0.0f, juce::Colour(0xFF3F291Cu), W, 0.0f, false);
    wood.addColour(0.28, juce::Colour(0xFFA16A3Bu));
    wood.addColour(0.72, juce::Colour(0xFF684025u));
    g.setGradientFill(wood);
    g.fillAll();

    if (h >= 4)
    {
        g.setColour(juce::Colour(0x241C0C05u));
        for (int y = 3, k = 111; y < h; y += 9, k += 333)
        {
            // A grain line stays within y - 2 .. y + 2, its width and smoothing a pixel or two beyond.
            if (!g.clipRegionIntersects({ 0, y - 4, w, 9 }))
                continue;
            // The offset comes from a fixed sequence rather than a random one, so a partial
            // repaint draws the same grain as its surroundings: k = 111, 444, 777 start at x = 19,
            // 7, 18.
            const auto x1 = static_cast<float>(k % 23);
            const auto fy = static_cast<float>(y);
            g.drawLine(x1, fy, W - 0.4f * x1, fy + 2.0f * std::sin(fy), 1.0f);
        }
    }

    for (int r = 0; r < patch.rows; ++r)
    {
        g.setColour(juce::Colour(0xFF090A0Bu));
        // The literals here and below repeat rackMargin and rackRowHeight and must change with
        // them. Each row of 408 holds a 24 pixel rail at its top and bottom with a well of 360
        // between: the first row's rails start at 28 and 412, its well at 52.
        g.fillRect(28, 52 + 408 * r, w - 56, 360);
        for (const int y0 : { 28 + 408 * r, 412 + 408 * r })
        {
            const auto fy = static_cast<float>(y0);
            juce::ColourGradient rail(juce::Colour(0xFF303438u), 0.0f, fy, juce::Colour(0xFF0E1012u), 0.0f, fy + 24.0f, false);
            rail.addColour(0.45, juce::Colour(0xFF181B1Eu));
            g.setGradientFill(rail);
            g.fillRect(28, y0, w - 56, 24);
            juce::ColourGradient strip(juce::Colour(0xFF7B8082u), 0.0f, fy + 8.0f, juce::Colour(0xFF34383Au), 0.0f, fy + 16.0f, false);
            strip.addColour(0.38, juce::Colour(0xFFB4B7B6u));
            g.setGradientFill(strip);
            g.fillRect(28, y0 + 8, w - 56, 8);
            if (w > 56)
            {
                g.setColour(juce::Colour(0x21FFFFFFu));
                g.drawHorizontalLine(y0 + 8, 28.0f, W - 28.0f);
                g.setColour(juce::Colour(0x8C000000u));
                g.drawHorizontalLine(y0 + 15, 28.0f, W - 28.0f);
            }
            for (int i = 0; i < patch.columns; ++i)
            {
                // One screw hole sits in the middle of each HP: the margin of 28 plus half of 16
                // gives 36 for the first.
                const float cx = 36.0f + 16.0f * static_cast<float>(i);
                const float cy = fy + 12.0f;
                if (!g.clipRegionIntersects(juce::Rectangle<float>(8.0f, 8.0f).withCentre({ cx, cy }).getSmallestIntegerContainer()))
                    continue;
                g.setColour(juce::Colour(0xFF060708u));
                g.fillEllipse(cx - 2.7f, cy - 2.7f, 5.4f, 5.4f);
                g.setColour(juce::Colour(0xFFA2A6A7u));
                g.drawEllipse(cx - 2.1f, cy - 2.1f, 4.2f, 4.2f, 0.7f);
            }
        }
    }

    if (dropPreviewActive && dragModuleType)
        paintDropPreview(g);
}

void RackCanvas::paintDropPreview(juce::Graphics& g)
{
    const auto type = *dragModuleType;
    const int w = widthOf(type);
    // addModuleAt places the module by the same rule, so the frame shows the place after pushing
    // right, not the bare pointer position.
    const auto at = placeModule(dragPosition, w, patch.rows, patch.modules);
    const bool allowed = canAddModule(type);
    const auto colour = juce::Colour(allowed ? 0xFF72DFA1u : 0xFFEF665Fu);
    const int pw = std::max(w * 16, 4);
    // The frame is inset 2 pixels on each side of the module's place: column 5, row 1, width 8
    // gives x = 110, y = 438 and 124 by 404 pixels.
    const juce::Rectangle<int> area(at.column * 16 + 30, at.row * 408 + 30, pw - 4, 404);
    g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x2E)));
    g.fillRect(area);
    const auto strong = colour.withAlpha(static_cast<juce::uint8>(0xF2));
    g.setColour(strong);
    g.drawRect(area.toFloat(), 2.0f);
    g.setFont(editorFont(11.0f, true));
    const auto& spec = moduleSpec(type);
    const juce::String text = allowed ? juce::String(std::string(spec.name)) + " | " + juce::String(w) + " HP"
                                      : juce::String("MODULE LIMIT");
    g.drawFittedText(text, at.column * 16 + 38, at.row * 408 + 38, std::max(w * 16, 20) - 20, 20,
                     juce::Justification::centred, 1);
}

// Callers take (0, 0) to mean that there is no such jack. A real jack does not get there, as
// placePanels puts every panel at least rackMargin in from the top left.
juce::Point<float> RackCanvas::jackCentre(JackKey key) const
{
    for (const auto& panel : panels)
    {
        if (panel->placement.id != key.moduleId)
            continue;
        for (const auto& jack : panel->jacks)
            if (jack->key.portIndex == key.portIndex && jack->key.direction == key.direction)
                return getLocalPoint(jack.get(), jack->getLocalBounds().toFloat().getCentre());
        return {};
    }
    return {};
}

// Cables are drawn here rather than in paint because they must lie over the panels, which are
// child components.
void RackCanvas::paintOverChildren(juce::Graphics& g)
{
    if (!highlightedModules.empty() && !patch.modules.empty())
    {
        g.setColour(juce::Colour(0xFFFFD57Bu));
        for (const auto id : highlightedModules)
            for (const auto& m : patch.modules)
                if (m.id == id)
                    g.drawRoundedRectangle(static_cast<float>(28 + 16 * m.xHp + 3), static_cast<float>(28 + 408 * m.row + 3),
                                           static_cast<float>(std::max(0, widthOf(m.type) * 16 - 6)), 402.0f, 3.0f, 3.0f);
    }

    const juce::Point<float> none;
    // One outline slot belongs to each cable by index, so the list must have the same length as
    // patch.cables before the loop takes references into it.
    cableOutlines.resize(patch.cables.size());
    for (std::size_t i = 0; i < patch.cables.size(); ++i)
    {
        const auto& cable = patch.cables[i];
        // The cable being replugged is left out at its old place and drawn to the pointer at the
        // end instead. Until the drag counts as moved, it stays where it was.
        if (cableDrag && cableDrag->moved && cableDrag->moving && cableDrag->moving->id == cable.id)
            continue;
        const auto start = jackCentre({ cable.source, cable.sourcePort, portDirectionOutput });
        const auto end = jackCentre({ cable.target, cable.targetPort, portDirectionInput });
        if (start == none || end == none)
            continue;
        float alpha = cablesDimmed ? 0.28f : 0.78f;
        // A highlight overrides dimming: listed cables become fully opaque and the others fade to
        // 0.1. The thickness still follows cablesDimmed.
        if (!highlightedCables.empty())
            alpha = std::find(highlightedCables.begin(), highlightedCables.end(), cable.id) != highlightedCables.end() ? 1.0f : 0.1f;
        paintCable(g, start, end, juce::Colour(cableColours[cable.colour % 6]), cablesDimmed ? 2.7f : 4.2f, alpha, cableOutlines[i]);
    }

    if (!cableDrag || !cableDrag->moved)
        return;
    const auto& drag = *cableDrag;
    auto colour = drag.moving ? juce::Colour(cableColours[drag.moving->colour % 6]) : juce::Colour(0xFFF3C76Au);
    if (const auto* hit = jackAtCanvasPoint(*this, drag.current))
    {
        // The jack shows red when it is on the origin's own module, has the same direction, or
        // when a new cable would exceed the limit. Moving an existing cable adds none, so the
        // limit does not count there.
        const bool invalid = hit->key.moduleId == drag.origin.moduleId || hit->key.direction == drag.origin.direction
                             || (!drag.moving && patch.cables.size() >= patchMaxCables);
        colour = juce::Colour(invalid ? 0xFFEF665Fu : 0xFF72E59Au);
        g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x47)));
        g.fillEllipse(juce::Rectangle<float>(16.0f, 16.0f).withCentre(getLocalPoint(hit, hit->getLocalBounds().toFloat().getCentre())));
    }
    drawCable(g, jackCentre(drag.origin), drag.current, colour, 3.6f, 0.92f);
}

void RackCanvas::drawCable(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour,
                           float thickness, float alpha) const
{
    paintCable(g, from, to, colour, thickness, alpha);
}

std::optional<std::uint32_t> RackCanvas::cableAt(juce::Point<float> point, float) const
{
    // Later cables are painted over earlier ones, so the search runs backwards and finds the one
    // that looks topmost where several cross.
    for (auto it = patch.cables.rbegin(); it != patch.cables.rend(); ++it)
    {
        const auto start = jackCentre({ it->source, it->sourcePort, portDirectionOutput });
        const auto end = jackCentre({ it->target, it->targetPort, portDirectionInput });
        if (start == juce::Point<float>() || end == juce::Point<float>())
            continue;
        if (distanceToCableCurve(cableCurve(start, end), point) <= cableHitDistance)
            return it->id;
    }
    return std::nullopt;
}

// ---- Presses on the canvas ----

void RackCanvas::mouseDown(const juce::MouseEvent& event)
{
    // This test comes first, so Ctrl with Shift disconnects the cable rather than recolouring it.
    if (event.mods.isPopupMenu() || event.mods.isRightButtonDown() || event.mods.isCtrlDown())
    {
        const auto id = cableAt(event.position);
        if (!id)
            return;
        // The snapshot must be taken before the disconnect, so that undo brings the cable back.
        processor.rememberProjectEdit(processor.projectHistorySnapshot());
        if (processor.disconnect(*id))
            refreshFromModel();
        return;
    }
    if (event.mods.isShiftDown() && event.mods.isLeftButtonDown())
    {
        const auto id = cableAt(event.position);
        if (!id)
            return;
        const auto local = std::find_if(patch.cables.begin(), patch.cables.end(), [&](const auto& c) { return c.id == *id; });
        if (local == patch.cables.end())
            return;
        // Steps through the six cable colours and wraps round: 4 goes to 5, and 5 goes back to 0.
        const auto next = static_cast<std::uint8_t>((local->colour + 1) % 6);
        processor.rememberProjectEdit(processor.projectHistorySnapshot());
        bool changed = false;
        {
            std::scoped_lock lock(processor.model.mutex);
            // The cable is searched for again by id because the live patch may differ from the
            // canvas's copy. If it is gone or already has the new colour, the revision stays as it
            // is and no refresh follows. A colour needs no engine rebuild, unlike a new module.
            for (auto& cable : processor.model.current.cables)
                if (cable.id == *id && cable.colour != next)
                {
                    cable.colour = next;
                    processor.model.bumpRevision();
                    changed = true;
                    break;
                }
        }
        if (changed)
            refreshFromModel();
    }
}

// ---- Module drop ----

bool RackCanvas::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.toString().startsWith("module:");
}

void RackCanvas::itemDragEnter(const SourceDetails& details)
{
    const auto text = details.description.toString();
    // The type is read once on entering and kept for the preview; later moves only update the
    // position.
    dragModuleType = moduleTypeOfDescription(text);
    dropPreviewActive = text.startsWith("module:") && dragModuleType.has_value();
    dragPosition = details.localPosition.toFloat();
    repaint();
}

void RackCanvas::itemDragMove(const SourceDetails& details)
{
    dragPosition = details.localPosition.toFloat();
    repaint();
}

void RackCanvas::itemDragExit(const SourceDetails&)
{
    dropPreviewActive = false;
    dragModuleType.reset();
    repaint();
}

void RackCanvas::itemDropped(const SourceDetails& details)
{
    // The preview state is cleared first, so the repaints after the drop show no frame. The type
    // is then read again from the description, as the stored one is gone.
    dropPreviewActive = false;
    dragModuleType.reset();
    if (const auto type = moduleTypeOfDescription(details.description.toString()))
        addModuleAt(*type, details.localPosition.toFloat());
    repaint();
}

std::optional<RackPlacement> RackCanvas::addModuleAt(ModuleType type, juce::Point<float> point)
{
    // Refusing here, before the snapshot, keeps a drop over the limit from leaving an undo step
    // that changes nothing.
    if (!canAddModule(type))
        return std::nullopt;
    processor.rememberProjectEdit(processor.projectHistorySnapshot());
    const auto& spec = moduleSpec(type);
    const int w = spec.widthHp;
    // With an empty module list this gives only the row and column under the point. Pushing past
    // neighbours waits for the lock, where the live modules are known.
    const auto unpushed = placeModule(point, w, patch.rows, {});
    std::optional<RackPlacement> added;
    {
        std::scoped_lock lock(processor.model.mutex);
        auto& current = processor.model.current;
        if (mayAdd(current.modules, type))
        {
            ModulePlacement placement;
            // Ids come from a running counter kept in the patch, not from the module's index, so
            // they stay valid when the list changes.
            placement.id = current.nextModuleId++;
            placement.type = type;
            placement.xHp = unpushed.column;
            // The row was worked out from the copy's row count, so it is limited again to the live
            // one.
            placement.row = unpushed.row < 0 ? 0 : std::min(current.rows - 1, unpushed.row);
            placement.parameters.fill(0.0f);
            for (std::size_t i = 0; i < spec.parameters.size() && i < placement.parameters.size(); ++i)
                placement.parameters[i] = spec.parameters[i].defaultValue;
            PatchModel::normaliseSequencer(placement);
            // The column is turned back into pixels so that placeModule finds the same column
            // again and then pushes it right: column 5 gives x = 108, and (108 - 28) / 16 is 5.
            placement.xHp = placeModule({ static_cast<float>(rackMargin + placement.xHp * pixelsPerHp),
                                          static_cast<float>(rackMargin + placement.row * rackRowHeight) },
                                        w, current.rows, current.modules).column;
            // Keeps at least 2 HP free to the right of the new module and never narrows the rack.
            // With 84 columns, a module of width 8 at column 80 widens it to 90, and even one that
            // just fits at 76 widens it to 86.
            current.columns = std::max(current.columns, placement.xHp + w + 2);
            added = RackPlacement { placement.xHp, placement.row };
            current.modules.push_back(std::move(placement));
            processor.model.bumpRevision();
        }
    }
    // The rebuild waits until the lock is released and is skipped when nothing was added.
    if (added)
        processor.rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, 0);
    // Refreshes after a refusal too: the copy allowed the module and the live patch did not, so
    // the copy is out of date.
    refreshFromModel();
    return added;
}

juce::String RackCanvas::addModuleAtFirstFreePlace(ModuleType type)
{
    const auto& spec = moduleSpec(type);
    const juce::String name(std::string(spec.name));
    // canAddModule also fails on a full rack, so the total is tested first to give the message
    // that fits.
    if (patch.modules.size() >= patchMaxModules)
        return "Rack full: " + juce::String(static_cast<int>(patchMaxModules)) + " modules";
    if (!canAddModule(type))
        return name + " limit: " + juce::String(moduleInstanceLimit(type)) + " per rack";
    // Searches only within the present width, so a rack without a gap is reported as full,
    // although a drop by hand could still widen it.
    const auto place = firstFreePlace(spec.widthHp, patch.columns, patch.rows, patch.modules);
    if (!place)
        return "Rack full: no room for " + name;
    const auto added = addModuleAt(type, { static_cast<float>(rackMargin + place->column * pixelsPerHp),
                                           static_cast<float>(rackMargin + place->row * rackRowHeight) });
    if (!added)
        return name + " not added";
    // The row is counted from 1 for the reader and the column from 0: row 0, column 12 reads "row
    // 1, 12 HP".
    return name + " added: row " + juce::String(added->row + 1) + ", " + juce::String(added->column) + " HP";
}

} // namespace kelto::morva
