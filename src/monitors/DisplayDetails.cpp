// Generic information display: knob values in the top band of wide displays, an output grid with
// values and activity bars (or two level meters for a module without outputs), a summary line.
#include "canvas/ModulePanel.h"
#include "engine/RackEngine.h"
#include "monitors/InformationDisplay.h"
#include "monitors/MonitorDrawing.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelto::morva
{
namespace
{
using namespace monitor;

// One output port with its meter data, gathered before drawing because the summary needs totals
// over all outputs. The port pointer refers into the module's spec and owns nothing; without an
// engine the other fields keep their defaults.
struct OutputSurvey
{
    const PortSpec* port = nullptr;
    float activity = 0.0f;
    OutputReading reading {};
};

// Label, value and unit of knob k. The position k selects the knob, and knobParameters maps it to
// the parameter index that the spec and the stored value use. Empty when either the parameter spec
// or the knob is missing.
juce::String knobText(const RackCanvas::ModulePanel& panel, std::size_t k)
{
    const auto index = panel.knobParameters[k];
    const auto* parameter = parameterSpec(panel.placement.type, index);
    if (parameter == nullptr || panel.knobs[k] == nullptr)
        return {};
    const auto value = static_cast<double>(finiteOr(panel.placement.parameters[index]));
    juce::String text = juce::String(std::string(parameter->label)) + " " + panel.knobs[k]->getTextFromValue(value);
    // A unit of "s" is not appended; other non-empty units follow the knob's own text.
    if (!parameter->unit.empty() && parameter->unit != "s")
        text << " " << juce::String(std::string(parameter->unit));
    return text;
}

// An unlit meter segment keeps only a trace of its zone colour, so a silent meter reads as off.
constexpr float unlitSegmentDivisor = 4.5f;

// Activity as decibels relative to 1: 1.0 gives 0.0 and 0.5 gives -6.0. The floor of 0.00001 keeps
// the logarithm finite, so silence reads -100.0.
juce::String levelText(float activity)
{
    return juce::String(20.0 * std::log10(std::max(static_cast<double>(activity), 0.00001)), 1);
}
} // namespace

void RackCanvas::ModulePanel::paintDisplayDetails(juce::Graphics& g, juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int W = std::max(w - 16, 0);
    const auto font = plainFont(10.0f);
    const auto* engine = processor.engine.get();
    const auto id = placement.id;

    // Both lists are indexed with the same k, so the shorter one sets the bound.
    const std::size_t knobCount = std::min(knobs.size(), knobParameters.size());
    if (w >= 340 && knobCount >= 2)
    {
        const juce::Colour colour(0xFF9DCBB9u);
        drawTextRow(g, knobText(*this, 1), box(x + 204, y + 3, 112, 13), colour, font);
        // Knob k ends at offset 198 + 118k, so this test keeps 12 pixels free on the right. At w =
        // 564, knob 3 just fits, ending at 552. Knob 0 is not part of this band.
        for (std::size_t k = 2; k < knobCount && 118 * static_cast<int>(k) <= w - 210; ++k)
            drawTextRow(g, knobText(*this, k), box(x + 322 + 118 * (static_cast<int>(k) - 2), y + 3, 112, 13), colour, font);
    }

    std::vector<OutputSurvey> outputs;
    for (const auto& port : spec->ports)
        if (port.direction == portDirectionOutput)
        {
            OutputSurvey s;
            s.port = &port;
            if (engine != nullptr)
            {
                // The bar width is activity times the cell width, so limiting it to 0..1 here
                // keeps the bar inside its track.
                s.activity = std::clamp(finiteOr(engine->outputActivity(id, port.index)), 0.0f, 1.0f);
                s.reading = engine->outputReading(id, port.index);
                s.reading.value = finiteOr(s.reading.value);
            }
            outputs.push_back(s);
        }
    int active = 0;
    int widest = 0;
    for (const auto& o : outputs)
    {
        if (o.activity > 0.015f)
            ++active;
        widest = std::max(widest, static_cast<int>(o.reading.channels));
    }

    float left = 0.0f, right = 0.0f;
    juce::String summary;
    if (!outputs.empty())
    {
        summary << active << "/" << static_cast<int>(outputs.size()) << " OUT  "
                << (widest > 0 ? juce::String(widest) + " CH" : juce::String("IDLE"));
    }
    else
    {
        if (engine != nullptr)
        {
            // A module without output ports is still asked for activity 0 and 1, which serve as
            // the left and right levels.
            left = std::clamp(finiteOr(engine->outputActivity(id, 0)), 0.0f, 1.0f);
            right = std::clamp(finiteOr(engine->outputActivity(id, 1)), 0.0f, 1.0f);
        }
        summary << "L " << levelText(left) << "  R " << levelText(right) << " dB";
    }
    const juce::Colour summaryColour(0xFF8FB9ACu);

    // Height decides the layout: from 60 up a grid or meters with the summary below, from 28 to 59
    // a single row, and under 28 nothing beyond the knob band.
    if (h >= 60)
    {
        if (!outputs.empty())
        {
            // Wide displays are fixed at 8 columns; others get one per 84 pixels, at least one. w
            // = 348 gives 4 columns, each 83 wide with 75 for text.
            const int columns = w >= 684 ? 8 : std::max((w - 12) / 84, 1);
            const int rows = std::max((h - 38) / 30, 1);
            // Outputs that do not fit the grid are left undrawn, yet the summary still counts
            // them.
            const std::size_t shown = std::min(outputs.size(), static_cast<std::size_t>(rows * columns));
            const int cw = (w - 16) / columns;
            const int tw = cw - 8;
            for (std::size_t k = 0; k < shown; ++k)
            {
                const auto& o = outputs[k];
                const int cx = x + 8 + static_cast<int>(k % static_cast<std::size_t>(columns)) * cw;
                const int cy = y + 23 + static_cast<int>(k / static_cast<std::size_t>(columns)) * 30;
                const auto kind = signalKindColour(o.port->kind);
                drawTextRow(g, juce::String(std::string(o.port->label)), box(cx, cy, tw, 11),
                            kind.withAlpha(static_cast<juce::uint8>(0xE6)), font);
                drawTextRow(g, o.reading.channels >= 1 ? juce::String(o.reading.value, 2) + " V" : juce::String("-- V"),
                            box(cx, cy + 11, tw, 12), juce::Colour(0xFFC0EBD7u), font);
                // Very narrow displays can leave no text width at all; then the bar is skipped.
                if (tw > 0)
                {
                    g.setColour(juce::Colour(0xFF203C34u));
                    g.fillRect(juce::Rectangle<int>(cx, cy + 25, tw, 2));
                    g.setColour(kind.withAlpha(static_cast<juce::uint8>(0xD9)));
                    g.fillRect(juce::Rectangle<int>(cx, cy + 25, roundEven(o.activity * static_cast<float>(tw)), 2));
                }
            }
        }
        else
        {
            // Distance from the left meter down to the right one. The minimum of 16 exceeds the
            // 12-pixel row, so the two never overlap; h = 100 gives 29.
            const int gap = std::max(16, (h - 42) / 2);
            const float s = static_cast<float>(w - 36) / 12.0f;
            const juce::Colour label(0xFFB5DEC9u);
            auto meter = [&](const juce::String& name, int dy, float level) {
                drawTextRow(g, name, box(x + 8, y + 26 + dy, 12, 12), label, font);
                for (int i = 0; i < 12; ++i)
                {
                    const juce::Colour lit(i <= 8 ? 0xFF86D9B5u : (i <= 10 ? 0xFFE5C66Bu : 0xFFED7267u));
                    // Segment thresholds rise in 5 dB steps from -55 dB for the first to 0 dB for
                    // the twelfth. A level of 0.5, about -6 dB, lights ten segments; the last
                    // needs the full level of 1.
                    const bool on = level >= std::pow(10.0f, static_cast<float>(5 * (i + 1) - 60) / 20.0f);
                    g.setColour(on ? lit : dimmedColour(lit, unlitSegmentDivisor));
                    g.fillRoundedRectangle(static_cast<float>(x) + 25.0f + static_cast<float>(i) * s,
                                           static_cast<float>(y + 27 + dy), std::max(s - 1.5f, 1.0f), 10.0f, 1.0f);
                }
            };
            meter("L", 0, left);
            meter("R", gap, right);
        }
        drawTextRow(g, summary, box(x + 8, y + h - 13, W, 11), summaryColour, font, centredRight);
    }
    else if (h >= 28)
    {
        // The summary takes its measured width plus 4, at most the whole row, and what remains on
        // its left goes to the first output. That needs 54 pixels for the value alone and 100 to
        // add the label.
        const int sw = std::min(roundEven(font.getStringWidthFloat(summary)) + 4, W);
        drawTextRow(g, summary, box(x + 8 + W - sw, y + h - 13, sw, 11), summaryColour, font, centredRight);
        const int rest = W - sw;
        if (!outputs.empty() && rest >= 54)
        {
            const auto& first = outputs.front();
            juce::String text;
            if (rest >= 100)
                text << juce::String(std::string(first.port->label)) << " ";
            text << (first.reading.channels >= 1 ? juce::String(first.reading.value, 2) + " V" : juce::String("--"));
            drawTextRow(g, text, box(x + 8, y + h - 13, rest, 11), summaryColour, font);
        }
    }
}

} // namespace kelto::morva
