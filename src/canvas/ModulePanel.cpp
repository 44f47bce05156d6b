/*
 * Builds and runs one module's panel on the rack canvas. The constructor turns the module's spec
 * into child components: a knob for each parameter that parameterHasKnob admits, a jack per port,
 * then the pads, buttons and sequencer editor its type needs. Knob changes go straight to the
 * processor, while drag start and end bracket them with an undo step and a host gesture. Painting
 * is split into a cached still layer and live parts. A full paint records what the live parts
 * showed, and repaintChangedReadings compares against that record so that a tick repaints only
 * what differs.
 */
#include "canvas/ModulePanel.h"

#include "canvas/RackKnob.h"
#include "canvas/ParameterValueText.h"
#include "editor/EditorFont.h"
#include "editor/HostControlMenus.h"
#include "editor/ModuleBrowser.h"
#include "faces/FaceDesign.h"
#include "faces/PanelFace.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
int typeNumber(ModuleType type) noexcept { return static_cast<int>(type); }

bool inList(int type, std::initializer_list<int> list) noexcept
{
    return std::find(list.begin(), list.end(), type) != list.end();
}

// Three tiers by type number, tested in order: the light list plus 57..85, then the middle list,
// then the darkest grey for the rest, such as 86 or 90.
juce::Colour knobAccent(int type) noexcept
{
    const bool light = inList(type, { 5, 11, 13, 19, 21, 25, 27, 28, 29, 30, 32, 33, 34, 35, 36, 39, 40, 42, 43, 44, 45,
                                      46, 47, 49, 50, 53, 54, 55, 87 })
                       || (type >= 57 && type <= 85);
    if (light)
        return juce::Colour(0xFFAAA99Fu);
    if (inList(type, { 12, 15, 20, 22, 23, 24, 26, 31, 37, 38, 41, 52, 56 }))
        return juce::Colour(0xFF4B5355u);
    return juce::Colour(0xFF353A3Du);
}

float brightness(juce::Colour c) noexcept
{
    const float r = c.getRed() / 255.0f, g = c.getGreen() / 255.0f, b = c.getBlue() / 255.0f;
    return std::sqrt(0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}
} // namespace

// i is the position in spec->parameters, counted from 0. A parameter refused here gets no slider
// from the constructor, so something else on the panel has to edit it.
bool parameterHasKnob(ModuleType type, std::size_t i) noexcept
{
    switch (typeNumber(type))
    {
        case 18: return i != 0 && i != 2;
        case 27: return i < 6;
        case 30: return i != 3 && i != 7 && i != 11 && i != 15;
        case 31: return i != 0;
        case 33: return i < 4;
        case 42: return i == 1 || i == 2 || i == 3 || i == 4 || i == 6;
        case 49: return i != 0;
        case 84: return i != 7 && !(i >= 16 && i <= 24);
        case 90: return i < 20;
        default: return true;
    }
}

RackCanvas::ModulePanel::ModulePanel(RackCanvas& owner, MorvaProcessor& proc, const ModulePlacement& module)
    : canvas(owner), processor(proc), placement(module), spec(&moduleSpec(module.type))
{
    // Other types leave prismWaves null.
    if (typeNumber(placement.type) == 25)
        prismWaves = prismWaveBank();
    // The face covers every pixel, so the rack behind a panel is not painted for its repaints.
    setOpaque(true);
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus(true);
    setTooltip(juce::String::fromUTF8(spec->description.data(), static_cast<int>(spec->description.size())));

    removeButton.setTooltip("Remove module and its cables");
    removeButton.onClick = [this] {
        // Read everything first: the refresh deletes this panel and its button.
        auto& history = processor;
        auto& rack = canvas;
        const auto id = placement.id;
        // The snapshot is taken before the removal, so the undo step still contains the module.
        history.rememberProjectEdit(history.projectHistorySnapshot());
        history.removeModule(id);
        rack.refreshFromModel();
    };
    addAndMakeVisible(removeButton);

    for (std::size_t i = 0; i < spec->parameters.size(); ++i)
        if (parameterHasKnob(placement.type, i))
            addParameterKnob(i);

    addGrainCitadelPads();

    // Iterates by reference because each jack is handed the port's address; the address of a loop
    // copy would be good for one pass only.
    for (const auto& port : spec->ports)
        addJack(port);

    addTypeButtons();

    if (placement.type == ModuleType::matrixSequencer)
        setUpSequencerEditor();
}

RackCanvas::ModulePanel::~ModulePanel() = default;

void RackCanvas::ModulePanel::addParameterKnob(std::size_t index)
{
    const ParameterSpec& s = spec->parameters[index];
    auto knob = std::make_unique<RackKnob>();
    auto* k = knob.get();
    k->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    k->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 70, 17);
    if (typeNumber(placement.type) == 90)
    {
        // These knobs have no text box, so the value appears in a popup bubble on drag and hover
        // instead.
        k->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
        k->setPopupDisplayEnabled(true, true, this, 2000);
    }
    k->setRange(s.minimum, s.maximum, 0.0);
    k->setNumDecimalPlacesToDisplay(s.maximum >= 100.0f ? 1 : s.maximum >= 10.0f ? 2 : 3);
    configureNamedParameter(*k, placement.type, s.id);
    if (s.unit == "s")
        setTimeValue(*k);
    // A logarithmic scale has no position for zero or below, so such a parameter keeps the linear
    // range set above.
    if (s.logarithmic != 0 && s.minimum > 0.0f)
        k->setNormalisableRange(parameterProportionRange(s));
    k->setDoubleClickReturnValue(true, s.defaultValue);
    const float v = placement.parameters[index];
    // Set after the range, because a slider constrains its value to the range it has at that
    // moment. A stored NaN or infinity falls back to the default, and no notification is sent, so
    // building a panel never writes to the processor.
    k->setValue(std::isfinite(v) ? v : s.defaultValue, juce::dontSendNotification);
    k->updateText();

    juce::String tip = juce::String(std::string(s.label));
    if (!s.unit.empty())
        tip << " | " << juce::String(std::string(s.unit));
    k->setTooltip(tip);

    const auto face = faceColourOf(typeNumber(placement.type));
    const auto accent = knobAccent(typeNumber(placement.type));
    const bool lightAccent = brightness(accent) > 0.48f;
    k->setColour(juce::Slider::textBoxTextColourId,
                 faceIsLight(face) ? juce::Colour(0xFF202224u) : juce::Colour(0xFFE9DFCBu));
    k->setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    k->setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    k->setColour(juce::Slider::rotarySliderFillColourId, accent);
    k->setColour(juce::Slider::rotarySliderOutlineColourId,
                 lightAccent ? juce::Colour(0xFF555953u) : juce::Colour(0xFF8D9495u));
    k->setColour(juce::Slider::thumbColourId, lightAccent ? juce::Colour(0xFF282B2Cu) : juce::Colour(0xFFF0C46Fu));

    const auto parameter = static_cast<std::uint8_t>(index);
    k->onValueChange = [this, parameter, k] {
        processor.setModuleParameter(placement.id, parameter, static_cast<float>(k->getValue()));
    };
    k->onDragStart = [this, parameter] {
        // A second click on a knob waiting for MIDI learn cancels the learning.
        if (processor.armedMidiLearnTarget() == MidiLearnTarget { placement.id, parameter })
            processor.cancelMidiLearn();
        // Recorded once per drag and before the first change, so one undo takes back the whole
        // drag.
        recordUndoStep();
        endPendingHostGestures();
        beginHostGesture(parameter);
    };
    k->onDragEnd = [this, parameter] {
        endPendingHostGestures();
        endHostGesture(parameter);
    };
    k->onRightClick = [this, parameter, k] { showParameterHostControlMenu(processor, placement.id, parameter, *k); };

    addAndMakeVisible(k);
    // Moving the unique_ptr leaves the slider where it is, so the raw k in the callbacks stays
    // valid. knobs and knobParameters grow together: for type 18, which skips 0 and 2, knobs[0]
    // edits parameter 1 and knobs[1] parameter 3.
    knobs.push_back(std::move(knob));
    knobParameters.push_back(parameter);
}

void RackCanvas::ModulePanel::addJack(const PortSpec& port)
{
    auto jack = std::make_unique<PortJack>(&canvas, JackKey { placement.id, port.index, port.direction }, &port);
    jack->setTooltip(jack->portLine());
    jack->setMouseCursor(juce::MouseCursor::CrosshairCursor);
    jack->setWantsKeyboardFocus(true);
    addAndMakeVisible(*jack);
    jacks.push_back(std::move(jack));
}

// ---- Plain face: designed faces replace painting, layout and panel input. ----

void RackCanvas::ModulePanel::paint(juce::Graphics& g)
{
    // A paint of the whole face shows what its live parts draw now (a clipped one may leave older parts).
    if (g.getClipBounds().contains(getLocalBounds()))
        shownLiveParts = liveFaceParts(*this);
    const int variant = stillFaceVariant(*this);
    stillLayer.draw(g, getLocalBounds(), variant, [this, variant](juce::Graphics& layer) { paintStillFace(*this, layer, variant); });
    paintLiveFace(*this, g);
}

void RackCanvas::ModulePanel::repaintChangedReadings(juce::RectangleList<int>& repainted, juce::Rectangle<int> visible)
{
    auto parts = liveFaceParts(*this, visible);
    // The changed bands of one area repaint as one rectangle, from the first to the last: a few
    // rectangles keep the repaint's clip simple for everything painted under and over them.
    juce::Rectangle<int> pending;
    std::uint32_t pendingArea = 0;
    const auto flush = [this, &repainted, &pending] {
        if (pending.isEmpty())
            return;
        repaint(pending);
        // The part's bounds are relative to the panel; adding the panel's position turns them into
        // canvas coordinates.
        repainted.add(pending + getPosition());
        pending = {};
    };
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        // Parts are matched by index, so one beyond the end of the previous list counts as
        // changed.
        if (i < shownLiveParts.size() && shownLiveParts[i].state == part.state && shownLiveParts[i].bounds == part.bounds)
            continue;
        // Only neighbours in the list are merged: changed parts of areas 1, 1, 2 give two
        // rectangles, while 1, 2, 1 would give three.
        if (pending.isEmpty() || part.area != pendingArea)
        {
            flush();
            pendingArea = part.area;
        }
        pending = pending.isEmpty() ? part.bounds : pending.getUnion(part.bounds);
    }
    // The loop flushes only when the area changes, so the last rectangle is still waiting here.
    flush();
    // Stored at once, without waiting for the paint, so the next tick does not request the same
    // areas again.
    shownLiveParts = std::move(parts);
    // The bounds test comes first, so a jack outside visible is not asked about its lamp. The
    // lamp's area needs two offsets, jack to panel and panel to canvas.
    for (auto& jack : jacks)
        if (jack->getBounds().intersects(visible) && jack->repaintIfLampChanged())
            repainted.add(jack->lampBounds() + jack->getPosition() + getPosition());
}

void RackCanvas::ModulePanel::resized()
{
    // The cached layer was drawn for the old layout and must go before the next paint.
    stillLayer.drop();
    layoutModulePanel(*this);
}

void RackCanvas::ModulePanel::mouseMove(const juce::MouseEvent& e) { handleSequencerFaceMove(e); }

void RackCanvas::ModulePanel::mouseExit(const juce::MouseEvent&)
{
    // -1 means no cell is hovered. Leaving a hovered cell puts the module's description back as
    // the tooltip; otherwise the exit costs no repaint.
    if (hoveredCell >= 0)
    {
        hoveredCell = -1;
        setTooltip(juce::String::fromUTF8(spec->description.data(), static_cast<int>(spec->description.size())));
        repaint();
    }
}

bool RackCanvas::ModulePanel::keyPressed(const juce::KeyPress& key) { return handleSequencerFaceKey(key); }
void RackCanvas::ModulePanel::focusGained(FocusChangeType) { repaint(); }
void RackCanvas::ModulePanel::focusLost(FocusChangeType) { repaint(); }

} // namespace kelto::morva
