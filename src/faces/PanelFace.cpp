/*
 * Lays out and paints a module panel's face from its type number and the rectangles kept on the
 * panel. The resize pass in layoutModulePanel must come first, because painting and change checks
 * read the rectangles it stores. faceSteps turns type and rectangles into an ordered list of still
 * and live steps, and paintSteps runs the whole list or one layer of it. liveFaceParts takes
 * another path: it has the live painters fingerprinted in thin bands, so that a tick can compare
 * states. Painting also writes to the panel, as component properties and the kept carousel
 * reading.
 */
#include "faces/PanelFace.h"

#include "editor/EditorFont.h"
#include "editor/ModuleBrowser.h"
#include "engine/RackEngine.h"
#include "canvas/PaintFingerprint.h"
#include "faces/PanelScrews.h"
#include "faces/SampleDisplays.h"
#include "monitors/InformationDisplay.h"
#include "monitors/MonitorTexts.h"
#include "faces/SequencerFace.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kelto::morva
{
namespace
{
int typeOf(const RackCanvas::ModulePanel& panel) { return static_cast<int>(static_cast<std::uint8_t>(panel.placement.type)); }

// A string_view need not end in a zero byte, so its length goes along; the bytes are read as
// UTF-8.
juce::String text(std::string_view s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); }

juce::Font captionFont(bool bold) { return editorFont(10.0f, bold); }

// Lists the jacks in panel order with borrowed component pointers. A jack without a port counts as
// an input with index 0 and an empty label, so the legend code needs no check for a missing port.
std::vector<FaceJack> faceJacksOf(const RackCanvas::ModulePanel& panel)
{
    std::vector<FaceJack> list;
    for (const auto& j : panel.jacks)
        list.push_back({ j.get(), j->port != nullptr ? text(j->port->label) : juce::String(),
                         j->port != nullptr && j->port->direction == portDirectionOutput,
                         j->port != nullptr ? j->port->index : 0 });
    return list;
}

// Paints from back to front: a diagonal gradient of the face colour, a faint side-to-side sheen,
// then thin edge lines. A light face gets stronger white and weaker black in the sheen, and a
// black outline where a dark face gets a white one.
void paintBackground(juce::Graphics& g, juce::Colour c, bool light, float W, float H)
{
    juce::ColourGradient main(c.brighter(light ? 0.18f : 0.12f), 0.0f, 0.0f, c.darker(light ? 0.24f : 0.20f), W, H, false);
    main.addColour(0.24, c.brighter(light ? 0.055f : 0.035f));
    main.addColour(0.62, c);
    main.addColour(0.86, c.darker(light ? 0.08f : 0.11f));
    g.setGradientFill(main);
    g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, W, H));

    juce::ColourGradient sheen(juce::Colours::white.withAlpha(static_cast<juce::uint8>(light ? 14 : 7)), 0.0f, 0.0f,
                               juce::Colours::black.withAlpha(static_cast<juce::uint8>(light ? 17 : 27)), W, 0.0f, false);
    sheen.addColour(0.18, juce::Colours::white.withAlpha(static_cast<juce::uint8>(0)));
    sheen.addColour(0.43, juce::Colours::white.withAlpha(static_cast<juce::uint8>(light ? 10 : 5)));
    sheen.addColour(0.68, juce::Colours::black.withAlpha(static_cast<juce::uint8>(0)));
    g.setGradientFill(sheen);
    g.fillRect(juce::Rectangle<float>(1.0f, 1.0f, std::max(W - 2.0f, 0.0f), std::max(H - 2.0f, 0.0f)));

    g.setColour(juce::Colour(light ? 0x55000000u : 0x66FFFFFFu));
    g.drawRect(juce::Rectangle<float>(0.5f, 0.5f, std::max(W - 1.0f, 0.0f), std::max(H - 1.0f, 0.0f)), 1.0f);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(light ? 31 : 17)));
    g.fillRect(juce::Rectangle<float>(2.0f, 2.0f, 1.0f, H - 4.0f));
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(light ? 41 : 61)));
    g.fillRect(juce::Rectangle<float>(W - 3.0f, 2.0f, 1.0f, H - 4.0f));
    g.setColour((light ? juce::Colours::white : c.brighter(0.4f)).withAlpha(static_cast<juce::uint8>(0x2E)));
    g.drawLine(1.0f, 1.0f, 1.0f, H - 1.0f, 1.0f);
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x3D)));
    g.drawLine(W - 1.0f, 1.0f, W - 1.0f, H - 1.0f, 1.0f);
    g.setColour((light ? juce::Colours::black : juce::Colours::white).withAlpha(static_cast<juce::uint8>(light ? 26 : 20)));
    g.drawRect(juce::Rectangle<float>(2.0f, 2.0f, std::max(W - 4.0f, 0.0f), std::max(H - 4.0f, 0.0f)), 0.7f);
}

juce::Colour withAlphaScaled(juce::Colour ink, double factor)
{
    // Rounds first, then caps at 255 so that a factor above 1 can't wrap in the uint8 cast. Opaque
    // ink at 0.76 gives 193.8, so 194; at 0.45 it gives 114.75, so 115.
    const int a = std::min(255, static_cast<int>(std::nearbyint(ink.getAlpha() * factor)));
    return ink.withAlpha(static_cast<juce::uint8>(a));
}

// The playing window and step: the live reading's, or the FIRST and LENGTH knobs' with no step
// playing while the module has published nothing (the same view the carousel monitor shows).
void paintCarouselStrip(RackCanvas::ModulePanel& panel, juce::Graphics& g, juce::Colour ink)
{
    const int W = panel.getWidth();
    const auto view = carouselView(panel.carouselReading, panel.placement.parameters);
    const int first = view.first;
    const int count = std::clamp(view.length, 1, 8);
    g.setFont(captionFont(true));
    // Eight equal columns between 16-pixel margins. At W 352 each is 40 wide and the first centre
    // is 36, which puts its lamp at x 6 and its label at x 20.
    const float d = static_cast<float>(W - 32) / 8.0f;
    for (int k = 0; k < 8; ++k)
    {
        const float cx = (static_cast<float>(k) + 0.5f) * d + 16.0f;
        g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0xD1)));
        g.fillEllipse(cx - 30.0f, 150.0f, 10.0f, 10.0f);
        // Position within the window, which may wrap past the last step. With first 6 and count 3,
        // k 6, 7 and 0 give 0, 1 and 2, labelled 1/3 to 3/3, while k 1 gives 3 and reads OUT.
        // Adding 8 keeps the remainder from going negative while first is at most 8.
        const int pos = (k - first + 8) % 8;
        const bool included = pos < count;
        const bool playing = view.live && k == view.step;
        g.setColour(juce::Colour(playing ? 0xFFFFBD58u : (included ? 0xFF68A184u : 0xFF282622u)));
        g.fillEllipse(cx - 28.3f, 151.7f, 6.6f, 6.6f);
        g.setColour(ink.withAlpha(static_cast<juce::uint8>(included ? 0xE6 : 0x8C)));
        const auto label = included ? juce::String(pos + 1) + "/" + juce::String(count) : juce::String("OUT");
        g.drawText(label, juce::Rectangle<int>(nearestEven(static_cast<double>(cx)) - 16, 148, 50, 14),
                   juce::Justification::centredLeft, true);
        // Each paint also leaves its result in the properties carouselIncluded0 to
        // carouselIncluded7, where it can be read without looking at pixels.
        panel.getProperties().set("carouselIncluded" + juce::String(k), included);
    }
}

// Places each caption from the bounds its knob or jack has now, so the panel must have been laid
// out first.
void paintLegends(RackCanvas::ModulePanel& panel, juce::Graphics& g, juce::Colour ink)
{
    const int type = typeOf(panel);
    const int W = panel.getWidth();
    const auto legendInk = ink.withAlpha(static_cast<juce::uint8>(0xC7));
    g.setColour(legendInk);
    g.setFont(faceLegendFont());
    for (std::size_t i = 0; i < panel.knobs.size(); ++i)
    {
        const auto* knob = panel.knobs[i].get();
        if (knob == nullptr || !knob->isVisible())
            continue;
        const auto* parameter = parameterSpec(panel.placement.type, panel.knobParameters[i]);
        if (parameter == nullptr)
            continue;
        const auto b = knob->getBounds();
        g.drawFittedText(text(parameter->label), b.getX() - 2, b.getY() - 13, b.getWidth() + 4, 13,
                         juce::Justification::centred, 1, 0.0f);
    }
    const auto jacks = faceJacksOf(panel);
    if (type == 18)
    {
        // Rings the two outputs of the selected track: with selectedTrack 5, output 5 in blue and
        // output 21 in green.
        for (const auto& j : jacks)
        {
            if (!j.output || (j.indexInDirection != static_cast<int>(panel.selectedTrack)
                              && j.indexInDirection != static_cast<int>(panel.selectedTrack) + 16))
                continue;
            const auto b = j.component->getBounds().toFloat();
            g.setColour(juce::Colour(j.indexInDirection < 16 ? 0xE068C4D8u : 0xE075CE83u));
            g.drawEllipse(b.getX() + 0.5f, b.getY() + 0.5f, std::max(b.getWidth() - 1.0f, 0.0f),
                          std::max(b.getHeight() - 1.0f, 0.0f), 1.4f);
        }
        g.setColour(legendInk); // legends keep the ink colour after the rings
    }
    for (const auto& j : jacks)
    {
        // On type 18, inputs and outputs 0 to 31 get no caption here; outputs from 32 on do.
        if (type == 18 && (!j.output || j.indexInDirection < 32))
            continue;
        if (type == 90 && !j.output && j.indexInDirection >= 8)
            continue;
        if (type == 90)
        {
            const auto b = j.component->getBounds().toFloat();
            // Inputs 2 and 3 read VCA whatever their port label says. The caption box is 40 wide
            // and centred on the jack, and this path sets no legendBounds property.
            const bool vca = !j.output && (j.indexInDirection == 2 || j.indexInDirection == 3);
            g.drawText(vca ? juce::String("VCA") : j.label,
                       juce::Rectangle<float>(b.getX() + b.getWidth() / 2.0f - 20.0f, b.getY() - 17.0f, 40.0f, 13.0f),
                       juce::Justification::centred, true);
            continue;
        }
        const auto r = type == 18 ? sequencerJackCaptionBounds(j.component->getBounds()) : jackLegendBounds(j, jacks, W);
        j.component->getProperties().set("legendBounds", r.toString());
        g.drawFittedText(j.label, r, juce::Justification::centred, 1, 0.0f);
    }
}

// The sequencer editor block; placed only when the panel has its "SELECTED STEP PITCH" knob.
void layoutSequencerEditor(RackCanvas::ModulePanel& panel)
{
    // Finds a knob by its exact tooltip, so the tooltips double as keys: after a change of text
    // the lookup returns nullptr, and put silently leaves that knob where it was.
    auto knob = [&panel](const char* tooltip) -> juce::Slider* {
        for (auto& k : panel.sequencerKnobs)
            if (k != nullptr && k->getTooltip() == tooltip)
                return k.get();
        return nullptr;
    };
    // The pitch knob stands for the whole block: without it not even the buttons are placed.
    if (knob("SELECTED STEP PITCH") == nullptr)
        return;
    auto put = [](juce::Component* c, int x, int y, int w, int h) {
        if (c != nullptr)
            c->setBounds(x, y, w, h);
    };
    const char* upper[] { "SELECTED STEP PITCH", "SELECTED STEP GATE", "SELECTED STEP TIMING OFFSET" };
    const char* lower[] { "SELECTED STEP VELOCITY", "SELECTED STEP PROBABILITY", "SELECTED STEP RATCHET" };
    // The two rows step at different widths: k 2 puts the upper knob at x 504 to 586 and the lower
    // one at x 472 to 544. Both end left of the button column at 598.
    for (int k = 0; k < 3; ++k)
    {
        put(knob(upper[k]), 312 + 96 * k, 196, 82, 58);
        put(knob(lower[k]), 312 + 80 * k, 267, 72, 56);
    }
    put(&panel.stepGateButton, 598, 199, 76, 20);
    put(&panel.stepConditionButton, 598, 226, 76, 20);
    put(&panel.stepSlideButton, 598, 253, 76, 18);
    put(&panel.stepSkipButton, 598, 278, 76, 18);
    put(knob("SELECTED TRACK LENGTH"), 706, 200, 74, 60);
    put(knob("SELECTED TRACK DIVISION"), 790, 200, 74, 60);
    put(knob("SELECTED TRACK START"), 872, 200, 120, 20);
    put(&panel.shiftEarlierButton, 706, 280, 74, 18);
    put(&panel.shiftLaterButton, 790, 280, 74, 18);
    put(&panel.liveFillButton, 872, 224, 58, 18);
    put(&panel.captureFillButton, 934, 224, 58, 18);
    put(&panel.fillFourButton, 872, 245, 58, 18);
    put(&panel.clearTrackButton, 934, 245, 58, 18);
    put(&panel.copyTrackButton, 872, 266, 58, 18);
    put(&panel.pasteTrackButton, 934, 266, 58, 18);
    put(&panel.trackMuteButton, 872, 287, 58, 18);
    put(&panel.trackSoloButton, 934, 287, 58, 18);
    put(&panel.trackDirectionButton, 872, 307, 58, 17);
    put(&panel.cvLinkButton, 934, 307, 58, 17);
    put(knob("SELECTED MODULATION LANE VALUE"), 1026, 200, 80, 70);
    put(&panel.laneSelectButton, 1118, 200, 100, 20);
    put(&panel.laneSlewButton, 1226, 200, 100, 20);
    put(&panel.laneLengthButton, 1118, 226, 100, 20);
    put(&panel.laneDivisionButton, 1226, 226, 100, 20);
    put(&panel.laneCurveButton, 1118, 252, 100, 20);
    put(&panel.laneDirectionButton, 1226, 252, 100, 20);
    put(&panel.laneCopyButton, 1118, 278, 100, 20);
    put(&panel.lanePasteButton, 1226, 278, 100, 20);
    put(knob("PATTERN CHAIN LENGTH"), 1078, 91, 72, 68);
    put(knob("SELECTED PATTERN REPEATS"), 1174, 91, 72, 68);
    put(&panel.rampUpButton, 1274, 91, 180, 18);
    put(&panel.rampDownButton, 1462, 91, 178, 18);
    put(&panel.triangleButton, 1274, 116, 180, 18);
    put(&panel.randomShapeButton, 1462, 116, 178, 18);
    put(&panel.sceneSelectButton, 1274, 141, 180, 19);
    put(&panel.sceneMuteButton, 1462, 141, 178, 19);
}
} // namespace

// The result borrows raw pointers to the panel's own controls, so it must not outlive them. Knob
// entries keep the panel's index order, null knobs included, and a knob with no matching
// knobParameters entry gets parameter 0.
FaceControls faceControlsOf(RackCanvas::ModulePanel& panel)
{
    FaceControls c;
    c.type = typeOf(panel);
    c.width = panel.getWidth();
    for (std::size_t i = 0; i < panel.knobs.size(); ++i)
        c.knobs.push_back({ panel.knobs[i].get(), i < panel.knobParameters.size() ? panel.knobParameters[i] : 0 });
    c.jacks = faceJacksOf(panel);
    c.removeButton = &panel.removeButton;
    for (auto& pad : panel.grainPads)
        c.grainPads.push_back(&pad);
    for (auto& b : panel.degreeButtons)
        c.degreeButtons.push_back(&b);
    for (auto& b : panel.muteButtons)
        c.muteButtons.push_back(&b);
    for (auto& b : panel.gateButtons)
        c.gateButtons.push_back(&b);
    for (auto& b : panel.slotButtons)
        c.slotButtons.push_back(&b);
    c.runButton = &panel.runButton;
    c.resetTimingButton = &panel.resetTimingButton;
    c.flowButton = &panel.flowButton;
    c.loadSampleButton = &panel.loadSampleButton;
    c.loopButton = &panel.loopButton;
    c.reverseButton = &panel.reverseButton;
    c.sequencerRunButton = &panel.sequencerRunButton;
    c.recordButton = &panel.recordButton;
    for (auto& b : panel.patternButtons)
        c.patternButtons.push_back(&b);
    c.chainButton = &panel.chainButton;
    c.chainOrderButton = &panel.chainOrderButton;
    c.copyPatternButton = &panel.copyPatternButton;
    c.pastePatternButton = &panel.pastePatternButton;
    c.mutateButton = &panel.mutateButton;
    c.patternUndoButton = &panel.patternUndoButton;
    return c;
}

void layoutModulePanel(RackCanvas::ModulePanel& panel)
{
    auto controls = faceControlsOf(panel);
    layoutInstrumentControls(controls);
    if (controls.type == 18)
        layoutSequencerEditor(panel);
    const auto rects = composeModuleFace(controls);
    // These rectangles decide what is painted later: faceSteps leaves out the information screen
    // or the sample display when its rectangle is empty.
    panel.informationBounds = rects.information;
    panel.sampleDisplayBounds = rects.sampleDisplay;
    panel.filterOutputBounds = rects.filterOutput;
    panel.functionDisplays = rects.functionDisplays;
    auto& props = panel.getProperties();
    // Written for generic faces alone; on other faces a value set earlier would stay.
    if (rects.generic)
        props.set("jackBayRaisedForHardware", rects.jackBayRaised);
    props.set("informationBounds", panel.informationBounds.toString());
    props.set("sampleDisplayBounds", panel.sampleDisplayBounds.toString());
    props.set("filterOutputBounds", panel.filterOutputBounds.toString());
    for (std::size_t i = 0; i < panel.functionDisplays.size(); ++i)
        props.set("functionDisplay" + juce::String(static_cast<int>(i)), panel.functionDisplays[i].toString());
}

namespace
{
// One drawing step of the face, in paint order. A live step draws what the engine's readings
// move and is painted afresh wherever it is repainted; a still step changes only with the layout
// and goes into the panel's cached still layer.
struct FaceStep
{
    bool live = false;
    juce::Rectangle<int> bounds; // panel coordinates; the step draws nothing outside
    std::function<void(juce::Graphics&)> paint;
};

// Fetches the newest reading for type 84. With no engine or no snapshot the last reading stays, so
// the strip goes on showing it.
void updateCarouselReading(RackCanvas::ModulePanel& panel)
{
    if (typeOf(panel) == 84 && panel.processor.engine != nullptr)
        if (const auto reading = panel.processor.engine->carouselSnapshot(panel.placement.id))
            panel.carouselReading = *reading;
}

void paintHeader(RackCanvas::ModulePanel& panel, juce::Graphics& g, juce::Colour ink)
{
    const int type = typeOf(panel);
    auto& props = panel.getProperties();
    const bool known = type < static_cast<int>(moduleTypeCount);
    const juce::String name = known ? text(panel.spec->name) : juce::String();
    const juce::String label = known ? text(moduleFunctionLabel(panel.placement.type)) : juce::String();
    const auto header = layoutFaceHeader(type, name, label, panel.removeButton.getX());
    g.setColour(ink);
    g.setFont(moduleNameFont());
    g.drawText(name, header.title, juce::Justification::centredLeft, false);
    // An empty function rectangle leaves out the label, and its separator dot with it.
    if (header.function.getWidth() >= 1 && header.function.getHeight() >= 1)
    {
        g.setColour(withAlphaScaled(ink, 0.76));
        g.setFont(moduleFunctionFont());
        g.drawText(label, header.function, juce::Justification::centredLeft, false);
        g.setColour(withAlphaScaled(ink, 0.45));
        g.fillEllipse(header.separator.toFloat());
    }
    // Stored even when the label was not drawn, so this text alone does not show that the label is
    // visible.
    props.set("moduleFunctionText", label);
    props.set("moduleTitleBounds", header.title.toString());
    props.set("moduleFunctionBounds", header.function.toString());
    props.set("moduleTitleStacked", header.stacked);

    g.setColour(ink.withAlpha(static_cast<juce::uint8>(0x94)));
    g.setFont(captionFont(false));
    // The category caption takes y 28 to 43, so it is drawn where the title is not stacked and the
    // screen starts at y 61 or further down. A default, empty informationBounds has y 0 and so
    // gets no caption.
    if (type != 18 && !header.stacked && panel.informationBounds.getY() >= 61)
    {
        const juce::String caption = type == 4 ? juce::String("LFO / MOD") : text(panel.spec->category);
        g.drawFittedText(caption, 10, 28, categoryCaptionWidth(type, panel.getWidth()), 15,
                         juce::Justification::centredLeft, 1);
    }
}

// What the information display's step draws over: the screen, the filters' output readouts, and
// for GRAIN CITADEL its lamps and pad captions across the face.
juce::Rectangle<int> informationStepBounds(const RackCanvas::ModulePanel& panel)
{
    if (typeOf(panel) == 90)
        return panel.getLocalBounds();
    // paintSteps skips a live step whose bounds miss the clip, so this area must cover everything
    // paintInformationContent draws. A spot left out could stay unpainted when it alone is
    // redrawn.
    auto area = panel.informationBounds.expanded(2, 3);
    if (!panel.filterOutputBounds.isEmpty())
        area = area.getUnion(panel.filterOutputBounds.expanded(2));
    return area;
}

// Where the information display's content changes: the screen and the filters' output readouts
// apart (the knobs between them stay as they are), or GRAIN CITADEL's own lamps and status line.
std::vector<juce::Rectangle<int>> informationLiveAreas(const RackCanvas::ModulePanel& panel)
{
    if (typeOf(panel) == 90)
    {
        const auto areas = grainCitadelLiveAreas(panel);
        return { areas.begin(), areas.end() };
    }
    // Separate rectangles become separate areas in addLiveBands, each with its own number.
    std::vector<juce::Rectangle<int>> areas { panel.informationBounds.expanded(2, 3) };
    if (!panel.filterOutputBounds.isEmpty())
        areas.push_back(panel.filterOutputBounds.expanded(2));
    return areas;
}

juce::Rectangle<int> functionDisplaysBounds(const RackCanvas::ModulePanel& panel)
{
    juce::Rectangle<int> area;
    for (const auto& r : panel.functionDisplays)
        area = area.isEmpty() ? r : area.getUnion(r);
    return area.expanded(1);
}

// Covers rows 146 to 164, around the lamps at 150 to 160 and the labels at 148 to 162. If
// paintCarouselStrip moves or grows, this must follow, or changes outside it go unseen by
// liveFaceParts.
juce::Rectangle<int> carouselStripBounds(const RackCanvas::ModulePanel& panel) { return { 0, 146, panel.getWidth(), 18 }; }

// The sequencer face and the carousel's reading are live steps drawn before the screen across
// it: there the screen stays live too. Elsewhere it is still, its light drawn as lampLit.
bool screenIsStill(int type) noexcept { return type != 18 && type != 84; }

// Builds the list afresh from the type and the current rectangles, in paint order. The steps
// capture a pointer to the panel, so a list must not be run after the panel is gone. lampLit
// matters for a still screen alone.
std::vector<FaceStep> faceSteps(RackCanvas::ModulePanel& panel, bool lampLit)
{
    const int type = typeOf(panel);
    const int W = panel.getWidth();
    const int H = panel.getHeight();
    const auto whole = panel.getLocalBounds();
    const auto face = faceColourOf(type);
    const bool light = faceIsLight(face);
    const auto ink = faceInkFor(face);
    auto* p = &panel;

    std::vector<FaceStep> steps;
    // Draws nothing: it fetches the reading once, ahead of the steps that show it, so they work
    // from the same one. Its bounds are the whole panel, so a repaint of any part of the face runs
    // it first.
    if (type == 84)
        steps.push_back({ true, whole, [p](juce::Graphics&) { updateCarouselReading(*p); } });
    steps.push_back({ false, whole, [face, light, W, H](juce::Graphics& g) {
                         paintBackground(g, face, light, static_cast<float>(W), static_cast<float>(H));
                     } });
    steps.push_back({ false, whole, [p, ink](juce::Graphics& g) { paintHeader(*p, g, ink); } });
    // The sequencer face follows its editor's selection and focus: painted afresh, never cached.
    if (type == 18)
        steps.push_back({ true, whole, [p, ink](juce::Graphics& g) { paintSequencerFace(*p, g, ink); } });
    if (type == 84)
        steps.push_back({ true, carouselStripBounds(panel), [p, ink](juce::Graphics& g) { paintCarouselStrip(*p, g, ink); } });
    if (!panel.informationBounds.isEmpty())
    {
        // A still screen is painted with the lamp state it is given, which is what tells the
        // cached variants apart; a live one looks up the state as it paints.
        const bool still = screenIsStill(type);
        steps.push_back({ !still, panel.informationBounds.expanded(2, 3), [p, still, lampLit](juce::Graphics& g) {
                             paintInformationScreen(*p, g, still ? lampLit : informationLampLit(*p));
                         } });
        // The content goes over the screen as a live step of its own, so a new reading does not
        // need a cached screen redrawn.
        steps.push_back({ true, informationStepBounds(panel), [p](juce::Graphics& g) { paintInformationContent(*p, g); } });
    }
    if (!panel.sampleDisplayBounds.isEmpty())
        steps.push_back({ true, panel.sampleDisplayBounds.expanded(1), [p](juce::Graphics& g) { paintSampleOverview(*p, g); } });
    if (type == 86)
        steps.push_back({ true, functionDisplaysBounds(panel), [p](juce::Graphics& g) { paintFunctionDisplays(*p, g); } });
    // The sequencer face and GRAIN CITADEL's display reach across the face; what is drawn over
    // them must be drawn after them on every paint.
    const bool overFaceWideParts = type == 18 || type == 90;
    // For types 18 and 90 this takes screws and legends out of the still layer; left in it, they
    // would end up under the live layer.
    steps.push_back({ overFaceWideParts, whole, [W](juce::Graphics& g) { paintPanelScrews(g, W); } });
    steps.push_back({ overFaceWideParts, whole, [p, ink](juce::Graphics& g) { paintLegends(*p, g, ink); } });
    return steps;
}

void paintSteps(RackCanvas::ModulePanel& panel, juce::Graphics& g, bool still, bool live, bool lampLit)
{
    // A live step runs when live is asked for and the clip touches its bounds; a still step runs
    // whenever still is asked for, whatever the clip. With both asked for, the two kinds stay
    // interleaved in list order.
    for (const auto& step : faceSteps(panel, lampLit))
        if (step.live ? live && g.clipRegionIntersects(step.bounds) : still)
            step.paint(g);
}
} // namespace

void paintModuleFace(RackCanvas::ModulePanel& panel, juce::Graphics& g)
{
    paintSteps(panel, g, true, true, informationLampLit(panel));
}
void paintStillFace(RackCanvas::ModulePanel& panel, juce::Graphics& g, int variant)
{
    paintSteps(panel, g, true, false, variant == 1);
}
// The false for lampLit has no effect here: still screens are skipped, and a live screen looks up
// its lamp itself.
void paintLiveFace(RackCanvas::ModulePanel& panel, juce::Graphics& g) { paintSteps(panel, g, false, true, false); }

int stillFaceVariant(const RackCanvas::ModulePanel& panel)
{
    // The lamp counts when it is part of the cached layer. Types 18 and 84 paint their screen
    // live, so they give 0 even while the lamp is lit, and their cached layer need not change with
    // it.
    const bool lampInLayer = !panel.informationBounds.isEmpty() && hasActivityLamp(panel.placement.type)
                             && screenIsStill(typeOf(panel));
    return lampInLayer && informationLampLit(panel) ? 1 : 0;
}

namespace
{
// Live areas are checked, and repainted, in bands of this many rows: a reading moves a line or
// two of a screen, not all of it.
constexpr int liveBandRows = 8;

// A part per band of the visible part of areas, each with what painter draws within it.
void addLiveBands(std::vector<LiveFacePart>& parts, const std::vector<juce::Rectangle<int>>& areas, juce::Rectangle<int> visible,
                  const std::function<void(juce::Graphics&)>& painter)
{
    std::vector<juce::Rectangle<int>> bands;
    std::vector<std::uint32_t> areaOfBand;
    // Numbers go on from the last part, so areas added by separate calls don't share one. A call
    // that adds no part leaves no gap behind, so an area's number can change with visible and is
    // no lasting name for it.
    auto number = parts.empty() ? 0u : parts.back().area;
    for (auto area : areas)
    {
        ++number;
        // Clips once, then cuts bands off the top until nothing is left; the last may be lower.
        // The carousel strip's 18 rows give bands of 8, 8 and 2 when fully visible. Bands start at
        // the clipped top, so their edges can shift with visible.
        for (area = area.getIntersection(visible); !area.isEmpty();)
        {
            bands.push_back(area.removeFromTop(liveBandRows));
            areaOfBand.push_back(number);
        }
    }
    if (bands.empty())
        return;
    // One call covers all the bands, and states is read by the same index, so it must hold one
    // state per band in the same order.
    const auto states = paintFingerprints(bands, painter);
    for (std::size_t i = 0; i < bands.size(); ++i)
        parts.push_back({ bands[i], states[i], areaOfBand[i] });
}
} // namespace

std::vector<LiveFacePart> liveFaceParts(RackCanvas::ModulePanel& panel) { return liveFaceParts(panel, panel.getLocalBounds()); }

std::vector<LiveFacePart> liveFaceParts(RackCanvas::ModulePanel& panel, juce::Rectangle<int> visible)
{
    const int type = typeOf(panel);
    const auto ink = faceInkFor(faceColourOf(type));
    auto* p = &panel;
    std::vector<LiveFacePart> parts;
    // Of the sequencer face this checks the matrix alone, though its paint step spans the whole
    // panel.
    if (type == 18)
        addLiveBands(parts, { sequencerMatrixBounds() }, visible, [p, ink](juce::Graphics& g) { paintSequencerMatrix(*p, g, ink); });
    if (type == 84)
    {
        // Must come before the strip is fingerprinted, or its bands would be compared on an old
        // reading. It runs even when the strip lies outside visible.
        updateCarouselReading(panel);
        addLiveBands(parts, { carouselStripBounds(panel) }, visible, [p, ink](juce::Graphics& g) { paintCarouselStrip(*p, g, ink); });
    }
    if (!panel.informationBounds.isEmpty())
    {
        // The lamp is compared by its lit state, 1 or 0, not by a fingerprint. It is added whole
        // even if it lies outside visible, and takes the next area number, or 1 when it comes
        // first.
        if (hasActivityLamp(panel.placement.type))
            parts.push_back({ informationLampBounds(panel), informationLampLit(panel) ? 1u : 0u, parts.empty() ? 1u : parts.back().area + 1 });
        // The content alone is fingerprinted. The screen under it does not enter these states, so
        // the lamp part above has to stand for the lamp's changes.
        addLiveBands(parts, informationLiveAreas(panel), visible, [p](juce::Graphics& g) { paintInformationContent(*p, g); });
    }
    if (!panel.sampleDisplayBounds.isEmpty())
        addLiveBands(parts, { panel.sampleDisplayBounds.expanded(1) }, visible, [p](juce::Graphics& g) { paintSampleOverview(*p, g); });
    // Uses the same rectangle as the paint step, so the bands cover all that step may draw.
    if (type == 86)
        addLiveBands(parts, { functionDisplaysBounds(panel) }, visible, [p](juce::Graphics& g) { paintFunctionDisplays(*p, g); });
    return parts;
}

// Takes the bounds from the paint steps, not from the finer areas of liveFaceParts. The false for
// lampLit does not matter, as nothing is painted. For type 84 the list begins with the whole
// panel, from the step that fetches the reading.
std::vector<juce::Rectangle<int>> liveFaceStepBounds(RackCanvas::ModulePanel& panel)
{
    std::vector<juce::Rectangle<int>> bounds;
    for (const auto& step : faceSteps(panel, false))
        if (step.live)
            bounds.push_back(step.bounds);
    return bounds;
}

} // namespace kelto::morva
