// PHASE CANOPY's monitor: settings rows, one LFO cycle of both channels' all-pass stage frequency on
// a log-frequency axis with the current position, the plot's range, and the three output meters.
// Without a live reading the view comes from the panel's knobs at phase 0.
#include "canvas/ModulePanel.h"
#include "canvas/PaintFingerprint.h"
#include "modules/shared/PhaseCanopySweep.h"
#include "monitors/MonitorDrawing.h"
#include "monitors/MonitorReadings.h"
#include "monitors/MonitorRowTexts.h"
#include "plugin/MorvaProcessor.h"

#include <cmath>

namespace kelto::morva
{
namespace
{
using namespace monitor;

constexpr juce::uint32 upperColour = 0xffa4dec0;
constexpr juce::uint32 lowerColour = 0xff8aaf9e;
// The first two entries also colour the left and right curves and their position dots, so each
// meter matches its curve.
constexpr std::array<juce::uint32, 3> portColours { 0xff8ed8b4, 0xffe6c178, 0xff87cde5 };
constexpr std::array<const char*, 3> outputNames { "LEFT", "RIGHT", "WET" };

// Turns a 0..1 fraction into whole percent without the sign, so 0.42 gives "42" and the callers
// add "%".
juce::String percent(float v) { return juce::String(roundEven(double(v * 100.0f))); }

// Every row ends 8 px short of the area's right edge.
void drawRow(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, int dy, float height, bool bold,
             juce::uint32 colour)
{
    // The offset doubles as the mark of the top row, which starts 14 px in instead of 8. Moving
    // that row away from offset 4 would also lose its wider indent.
    const bool first = dy == 4;
    drawTextRow(g, text,
                box(area.getX() + (first ? 14 : 8), area.getY() + dy, area.getWidth() - (first ? 22 : 16), 13),
                juce::Colour(colour), bold ? boldFont(height) : plainFont(height));
}

} // namespace

// The fields are listed by hand, so a new float in the reading needs an entry here. Counts and
// flags are left as they are.
void sanitiseReading(PhaseCanopyReading& r) noexcept
{
    for (float* v : { &r.rate, &r.lfoPhase, &r.centre, &r.depth, &r.span, &r.feedback, &r.mix, &r.stereo, &r.level,
                      &r.sampleRate, &r.leftFrequency, &r.rightFrequency, &r.leftCoefficient, &r.rightCoefficient })
        *v = finiteOr(*v);
}

// The knob indexes follow the catalog order, so reordering the module's parameters means changing
// them here too.
PhaseCanopyReading phaseCanopyKnobView(std::span<const float> parameters, double sampleRate)
{
    auto p = [parameters](std::size_t i) { return knobAt(parameters, i); };
    PhaseCanopyReading r;
    r.rate = p(0);
    r.depth = p(1);
    r.centre = p(2);
    r.span = p(3);
    r.feedback = p(4);
    r.mix = p(5);
    r.stereo = p(6);
    // The clamp comes before the narrowing, so a value outside 1..6 cannot wrap in the byte. A
    // knob at 2.5 gives 3 stages, one at 0 gives 1.
    r.stages = std::uint8_t(std::clamp(roundHalfAway(double(p(7))), 1, 6));
    r.level = p(8);
    r.sampleRate = knobViewSampleRate(sampleRate);
    // Runs before the sweep so that a non-finite knob does not reach it, and once more below for
    // the two frequencies the sweep returns.
    sanitiseReading(r);
    // The ceiling is the same 0.42 x the sample rate that the painter uses for its curves, 20160
    // Hz at 48 kHz, so the dots and the curves agree.
    const auto f = phaseCanopyFrequencies(0.0, r.centre, r.span, r.depth, r.stereo, 0.42f * r.sampleRate);
    r.leftFrequency = f[0];
    r.rightFrequency = f[1];
    r.rightUnpatched = true;
    sanitiseReading(r);
    return r;
}

// The unit is chosen before rounding, so 999.96 still prints as "1000.0" and not as "1.00k".
juce::String phaseCanopyFrequencyText(float f)
{
    return f < 1000.0f ? juce::String(double(f), 1) : juce::String(double(f * 0.001f), 2) + "k";
}

// The painter picks rows by index and gives each its own offset, so the order here is fixed. Of
// the six, the first alone changes with live; it leaves out the channel count in the BASE view,
// where the reading has none to show.
std::array<juce::String, 6> phaseCanopyRows(const PhaseCanopyReading& r, bool live)
{
    return {
        live ? juce::String(r.rightUnpatched ? "MONO L>R" : "STEREO") + " / GLOBAL CV1 / " + juce::String(int(r.channels)) + " CH"
             : juce::String("BASE / NO AUDIO"),
        juce::String(double(r.rate), 2) + " Hz / " + juce::String(int(r.stages)) + " STAGES" + (r.crossfading ? " >" : "")
            + " / FDBK " + juce::String(double(r.feedback), 2),
        "LEFT " + phaseCanopyFrequencyText(r.leftFrequency) + " / RIGHT " + phaseCanopyFrequencyText(r.rightFrequency) + " Hz",
        "DEP " + percent(r.depth) + "% / SPR " + juce::String(double(r.span), 2) + " oct / MIX " + percent(r.mix) + "% / LVL "
            + percent(r.level) + "%",
        juce::String("ONE LFO CYCLE / TUNING Hz (LOG)") + (r.resetHigh ? " / RESET" : ""),
        "LEFT / RIGHT / PHASE " + percent(r.lfoPhase) + "%",
    };
}

// With no fresh reading the last one is shown again, its valid flag included, so the view stays
// live until a reading arrives that is not valid. The rest of the method works from r alone,
// whether it came from the engine or from the knobs, except for the output meters.
void RackCanvas::ModulePanel::paintPhaseCanopyMonitor(juce::Graphics& g, juce::Rectangle<int> area)
{
    if (processor.engine == nullptr)
        return;
    const RackEngine& engine = *processor.engine;
    const std::uint32_t id = placement.id;
    PhaseCanopyReading r = latestReading(engine.phaseCanopyReading(id), lastPhaseCanopy);
    sanitiseReading(r);
    const bool live = r.valid;
    // Replaces the whole reading, so nothing of the cached one, such as its phase or reset flag,
    // leaks into the BASE view.
    if (!live)
        r = phaseCanopyKnobView(placement.parameters, processor.getSampleRate());
    const float maxFrequency = 0.42f * r.sampleRate;
    const auto rows = phaseCanopyRows(r, live);

    drawRow(g, area, rows[0], 4, 10.0f, true, upperColour);
    drawRow(g, area, rows[1], 20, 12.0f, true, upperColour);
    drawRow(g, area, rows[2], 37, 11.0f, false, upperColour);
    drawRow(g, area, rows[3], 52, 10.0f, false, upperColour);
    drawRow(g, area, rows[4], 67, 10.0f, false, lowerColour);

    // The 46 px on the left hold the two 38 px range labels; 8 px stay free on the right.
    const juce::Rectangle<float> plot(float(area.getX() + 46), float(area.getY() + 85), float(area.getWidth() - 54), 62.0f);
    const float top = plot.getY(), bottom = top + 62.0f;
    g.setColour(juce::Colour(0xff0b1b17));
    g.fillRect(plot);

    // Half the height of the axis in octaves: the sweep's reach plus a 0.15 margin. Depth 0.5 with
    // span 2 gives 1.15 octaves to either side of the centre; depth 0 would give 0.15 and is
    // raised to 0.5, so a still sweep is not magnified.
    const float half = std::max(r.depth * r.span + 0.15f, 0.5f);
    const float low = std::max(r.centre * std::exp2(-half), 20.0f);
    const float high = std::min(r.centre * std::exp2(half), maxFrequency);
    const double range = std::log(double(high) / double(low));
    // A centre of 0 makes low 20 and high 0, whose logarithm is not finite, and a high below low
    // gives a negative range. Either way the axis has no usable scale and yOf puts everything on
    // the middle line.
    const bool scaled = std::isfinite(range) && range > 0.0;
    auto yOf = [&](float f) {
        if (!scaled)
            return top + 31.0f;
        // Equal frequency ratios take equal heights: low lands on the bottom edge, high on the top
        // edge, and their geometric mean 31 px up.
        return bottom - float(62.0 * std::log(double(f) / double(low)) / range);
    };
    const float position = plot.getX() + float(r.lfoPhase) * plot.getWidth();
    auto& props = getProperties();

    for (int side = 0; side < 2; ++side)
    {
        juce::Path curve;
        // The 129 points include both ends, so the curve reaches the right edge at t = 1.
        for (int i = 0; i <= 128; ++i)
        {
            const double t = double(i) / 128.0;
            // The sweep returns both channels at once and side picks one. Using the same function
            // as the knob view keeps the BASE dots on their curves at phase 0.
            const float f = phaseCanopyFrequencies(t, r.centre, r.span, r.depth, r.stereo, maxFrequency)[std::size_t(side)];
            const juce::Point<float> point(plot.getX() + plot.getWidth() * float(i) / 128.0f, yOf(f));
            if (i == 0)
                curve.startNewSubPath(point);
            else
                curve.lineTo(point);
        }
        g.setColour(juce::Colour(portColours[std::size_t(side)]));
        strokeCurve(g, curve, juce::PathStrokeType(1.3f));
        const float current = side == 0 ? r.leftFrequency : r.rightFrequency;
        // A frequency of 0 or less has no place on a log axis, so its dot rests on the bottom
        // edge.
        const float dotY = current > 0.0f ? yOf(current) : bottom;
        if (std::isfinite(dotY))
            g.fillEllipse(position - 2.5f, dotY - 2.5f, 5.0f, 5.0f);
        props.set("phaseCanopyFrequency" + juce::String(side), double(current));
    }

    // Drawn after both curves, so the phase line lies over them and their dots.
    g.setColour(juce::Colour(0x59ffffff));
    g.drawVerticalLine(juce::roundToInt(position), top, bottom);
    drawTextRow(g, phaseCanopyFrequencyText(high), box(area.getX() + 3, juce::roundToInt(top), 38, 12), juce::Colour(lowerColour),
                plainFont(10.0f), centredRight);
    drawTextRow(g, phaseCanopyFrequencyText(low), box(area.getX() + 3, juce::roundToInt(bottom) - 12, 38, 12), juce::Colour(lowerColour),
                plainFont(10.0f), centredRight);
    drawRow(g, area, rows[5], 158, 10.0f, false, lowerColour);

    // The painted state is also published as panel properties; the tuning text is the very string
    // drawn in the third row.
    props.set("phaseCanopyPlot",
                   juce::Rectangle<int>(juce::roundToInt(plot.getX()), juce::roundToInt(plot.getY()), juce::roundToInt(plot.getWidth()), 62)
                       .toString());
    props.set("phaseCanopyPhase", double(r.lfoPhase));
    props.set("phaseCanopyTuningText", rows[2]);
    props.set("phaseCanopyRightNormalled", r.rightUnpatched);
    props.set("phaseCanopyResetHeld", r.resetHigh);

    const auto o = filterOutputBounds;
    g.setColour(juce::Colour(0xff06120f));
    g.fillRoundedRectangle(o.toFloat(), 2.0f);
    for (int port = 0; port < 3; ++port)
    {
        // The meters read the output ports directly and not through r, so they follow the engine
        // even while the rows above show the BASE view.
        const auto reading = engine.outputReading(id, std::size_t(port));
        const float v = finiteOr(reading.value);
        // Each meter keeps 6 px free on both sides of its third. A 300 px box gives 88 px bars
        // starting at 6, 106 and 206.
        const int cx = o.getX() + (o.getWidth() * port) / 3 + 6;
        const int cw = o.getWidth() / 3 - 12;
        const auto colour = juce::Colour(portColours[std::size_t(port)]);
        const auto text = juce::String(outputNames[std::size_t(port)]) + " " + voltageText(v, reading.channels);
        drawTextRow(g, text, box(cx, o.getY() + 3, cw, 12), colour, plainFont(10.0f));
        g.setColour(juce::Colour(0xff193129));
        g.fillRect(cx, o.getY() + 21, cw, 6);
        g.setColour(colour);
        // The bar shows magnitude without sign and is full at 10 V, so -5 V fills half of it.
        g.fillRect(cx, o.getY() + 21, juce::roundToInt(float(cw) * std::clamp(std::abs(v) * 0.1f, 0.0f, 1.0f)), 6);
        props.set("phaseCanopyOutputText" + juce::String(port), text);
    }
}

} // namespace kelto::morva
