// PRISM TABLE's monitor: settings rows, the terrain map with the current X/Y position, one frozen
// cycle of the MAIN and QUAD waves computed from the shared wave bank with a phase cursor (and the
// real output values as dots while live), the mip row, and the output readouts.
#include "canvas/ModulePanel.h"
#include "canvas/PaintFingerprint.h"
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

constexpr juce::uint32 mainColour = 0xff9ed8bd;
constexpr juce::uint32 quietColour = 0xff83aa98;
constexpr juce::uint32 quadColour = 0xffdaba79;

// The bold flag also sets the size, 11 for bold and 10 for plain.
void text(juce::Graphics& g, const juce::String& s, int x, int y, int width, juce::uint32 colour, bool bold)
{
    drawTextRow(g, s, box(x, y, width, 13), juce::Colour(colour), bold ? boldFont(11.0f) : plainFont(10.0f));
}

} // namespace

// The values are filled by position, so they must stay in the member order of PrismView. Limiting
// the mip to 0..6 here is what lets prismShapeOf turn it into table levels without a check of its
// own.
PrismView prismLiveView(const PrismReading& r)
{
    return { finiteOr(r.frequency), finiteOr(r.x), finiteOr(r.y), finiteOr(r.warp), finiteOr(r.edge),
             finiteOr(r.fmDepth), finiteOr(r.level), finiteOr(r.subLevel), std::clamp(finiteOr(r.harmonicLevel), 0.0, 6.0) };
}

PrismView prismKnobView(std::span<const float> parameters, double sampleRate)
{
    auto p = [parameters](std::size_t i) { return knobAt(parameters, i); };
    PrismView v;
    // The fallback of 21600 Hz is 0.45 x 48 kHz, so a missing sample rate behaves like 48 kHz.
    const double maxF = sampleRate > 0.0 ? 0.45 * sampleRate : 21600.0;
    // The first two knobs add up in semitones: a sum of 0 gives 261.63 Hz and a sum of 12 gives
    // twice that.
    const float f = finiteOr(261.62558f * std::exp2((p(0) + p(1)) / 12.0f));
    // A non-finite pitch has become 0 by now and is raised to 1 Hz, so the division for the mip
    // below has a divisor of at least 1.
    v.frequency = f < 1.0f ? 1.0f : float(std::min(double(f), maxF));
    v.x = finiteOr(p(2));
    v.y = finiteOr(p(3));
    v.warp = finiteOr(p(4));
    v.edge = finiteOr(p(5));
    v.fmDepth = finiteOr(p(6));
    v.level = finiteOr(p(7));
    v.subLevel = finiteOr(p(8));
    // Counts the octaves left between the note and the ceiling, after edge and warp have taken
    // their share. At 48 kHz and 261.63 Hz with both at 0 the ratio is 82.6, or 6.37 octaves,
    // limited to 6; with edge at 1 it is divided by 7 and gives about 3.56. The inner maximum of 1
    // keeps the logarithm from going below 0.
    const double mip = std::log2(std::max(1.0, maxF / double(v.frequency) / (1.0 + 6.0 * double(v.edge) + 4.0 * std::abs(double(v.warp)))));
    v.mip = std::clamp(finiteOr(mip), 0.0, 6.0);
    return v;
}

// Needs a mip in 0..6, which both view functions ensure; a negative one would not survive the
// unsigned cast. A mip of 3.56 blends levels 3 and 4 with 0.56 of the way to the upper one. At 6
// both levels are 6 and the mix is 0.
PrismShape prismShapeOf(const PrismView& v)
{
    PrismShape s;
    s.x = v.x;
    s.y = v.y;
    s.warp = v.warp;
    s.edge = v.edge;
    s.levelA = std::size_t(std::floor(v.mip));
    s.levelB = std::min<std::size_t>(s.levelA + 1, 6);
    s.levelMix = float(v.mip - std::floor(v.mip));
    return s;
}

// Settings come from the view, but phase, channel count and sync come from the reading even in the
// BASE view, where they are the last ones received.
PrismTexts prismTexts(const PrismView& v, const PrismReading& r, bool live)
{
    const PrismShape shape = prismShapeOf(v);
    const float f = v.frequency;
    const juce::String frequency = f < 1000.0f ? juce::String(double(f), 1) + " Hz" : juce::String(double(f * 0.001f), 2) + " kHz";
    const double phase = std::clamp(finiteOr(r.phase), 0.0, 1.0);
    PrismTexts t;
    t.status = juce::String(live ? "LIVE CV1 / " : "BASE / ") + frequency + " / " + juce::String(int(r.voiceCount)) + " CH"
               + (r.syncHigh ? " / SYNC" : "");
    t.terrain = "X " + juce::String(double(v.x), 2) + " / Y " + juce::String(double(v.y), 2) + " / WARP "
                + juce::String(double(v.warp), 2) + " / EDGE " + juce::String(double(v.edge), 2);
    // Mip 3.25 at phase 0.5 reads "MIP 3>4 / MIX 25% / PHASE 180 deg".
    t.mip = "MIP " + juce::String(int(shape.levelA)) + ">" + juce::String(int(shape.levelB)) + " / MIX "
            + juce::String(roundEven(double(shape.levelMix * 100.0f))) + "% / PHASE " + juce::String(roundEven(phase * 360.0))
            + " deg";
    t.controls = juce::String(live ? "LIVE " : "BASE ") + "FM " + juce::String(double(v.fmDepth), 2) + " / LVL "
                 + juce::String(roundEven(double(v.level * 100.0f))) + "% / SUB "
                 + juce::String(roundEven(double(v.subLevel * 100.0f))) + "%";
    return t;
}

// Works out the view once and feeds the same view and shape to the texts, the curves and the
// published properties, so they cannot disagree within one paint.
void RackCanvas::ModulePanel::paintPrismMonitor(juce::Graphics& g, juce::Rectangle<int> area)
{
    if (processor.engine == nullptr)
        return;
    const RackEngine& engine = *processor.engine;
    const PrismReading r = latestReading(engine.prismReading(placement.id), lastPrism);
    const bool live = r.valid;
    const PrismView v = live ? prismLiveView(r) : prismKnobView(placement.parameters, processor.getSampleRate());
    const PrismShape shape = prismShapeOf(v);
    const PrismTexts texts = prismTexts(v, r, live);
    // The wave bank is fetched on the first paint that gets this far and kept in the panel for
    // later ones. It has to be there before the reference below is taken.
    if (!prismWaves)
        prismWaves = prismWaveBank();
    const PrismWaveBank& bank = *prismWaves;
    // Limited just as in prismTexts, so the cursor stays inside the plot and matches the degrees
    // in the mip row.
    const double phase = std::clamp(finiteOr(r.phase), 0.0, 1.0);
    const int channels = r.voiceCount;
    const float mainOut = finiteOr(r.main), quadOut = finiteOr(r.quadrature), subOut = finiteOr(r.sub);

    const int x0 = area.getX(), y0 = area.getY(), W = area.getWidth();
    text(g, texts.status, x0 + 14, y0 + 4, W - 22, mainColour, true);
    text(g, texts.terrain, x0 + 8, y0 + 20, W - 16, mainColour, false);

    const juce::Rectangle<int> terrain(x0 + 12, y0 + 55, 110, 70);
    g.setColour(juce::Colour(0xff0a201b));
    g.fillRect(terrain);
    g.setColour(juce::Colour(0x5983aa98));
    g.drawRect(terrain, 1);
    text(g, "SINE", x0 + 12, y0 + 40, 55, quietColour, false);
    text(g, "RAMP", x0 + 80, y0 + 40, 45, quietColour, false);
    text(g, "HOLLOW", x0 + 12, y0 + 128, 55, quietColour, false);
    text(g, "SPARSE", x0 + 77, y0 + 128, 48, quietColour, false);
    g.setColour(juce::Colour(quadColour));
    // X runs to the right and Y downwards, so each corner label names a pure position: x = 1, y =
    // 0 puts the dot at RAMP and x = 0, y = 1 at HOLLOW. The 3 px taken off centre the 6 px dot on
    // the point.
    g.fillEllipse(float(x0 + 12) + 110.0f * v.x - 3.0f, float(y0 + 55) + 70.0f * v.y - 3.0f, 6.0f, 6.0f);

    const float lx = float(x0 + 144), pw = float(W - 156), pt = float(y0 + 53), cy = pt + 37.0f;
    g.setColour(juce::Colour(0xff071a14));
    g.fillRect(juce::Rectangle<float>(lx, pt, pw, 74.0f));
    text(g, "MAIN", x0 + 144, y0 + 38, 50, mainColour, false);
    text(g, "QUAD", x0 + 198, y0 + 38, 50, quadColour, false);

    const float amplitude = 5.0f * v.level;
    // Full scale is 5 V and moves 35.5 px from the centre line, which leaves about 1.5 px free at
    // the top and bottom of the 74 px plot. 2.5 V lies about 17.8 px above the centre; larger
    // voltages stay at the limit.
    auto heightOf = [cy](float volts) { return cy + 0.48f * (-74.0f * std::clamp(finiteOr(volts / 5.0f), -1.0f, 1.0f)); };
    // QUAD is the same wave read a quarter cycle ahead, so its phase argument runs up to 1.25 and
    // prismWave has to accept values above 1.
    for (const double offset : { 0.0, 0.25 })
    {
        juce::Path curve;
        for (int i = 0; i <= 256; ++i)
        {
            const double t = double(i) / 256.0;
            const juce::Point<float> point(lx + pw * float(t), heightOf(amplitude * prismWave(bank, shape, t + offset)));
            if (i == 0)
                curve.startNewSubPath(point);
            else
                curve.lineTo(point);
        }
        g.setColour(juce::Colour(offset == 0.0 ? mainColour : quadColour));
        strokeCurve(g, curve, juce::PathStrokeType(1.25f));
    }

    const float cx = lx + pw * float(phase);
    g.setColour(juce::Colour(0xa683aa98));
    g.drawVerticalLine(juce::roundToInt(cx), pt, pt + 74.0f);
    // The dots show output values taken from the reading, while the curves are computed from the
    // settings, so a dot can stand off its curve. The BASE view has no current output to mark and
    // omits them.
    if (live)
    {
        g.setColour(juce::Colour(mainColour));
        g.fillEllipse(cx - 2.5f, heightOf(mainOut) - 2.5f, 5.0f, 5.0f);
        g.setColour(juce::Colour(quadColour));
        g.fillEllipse(cx - 2.5f, heightOf(quadOut) - 2.5f, 5.0f, 5.0f);
    }
    text(g, "FROZEN CYCLE / +/-5 V", x0 + 144, y0 + 130, W - 156, quietColour, false);
    text(g, texts.mip, x0 + 8, y0 + 147, W - 16, mainColour, false);

    const auto o = filterOutputBounds;
    g.setColour(juce::Colour(0xff06110e));
    g.fillRoundedRectangle(o.toFloat(), 3.0f);
    auto& props = getProperties();
    const std::array<const char*, 3> names { "MAIN", "QUAD", "SUB" };
    const std::array<float, 3> outputs { mainOut, quadOut, subOut };
    for (int port = 0; port < 3; ++port)
    {
        // The channel argument only tells live from not live; the real channel count is in the
        // status row.
        const auto readout = juce::String(names[std::size_t(port)]) + " " + voltageText(outputs[std::size_t(port)], live ? 1 : 0);
        // The readouts sit at a fixed pitch of 85 px and do not spread with the width of the box.
        text(g, readout, o.getX() + 5 + 85 * port, o.getY() + 3, 82, mainColour, false);
        props.set("prismOutputText" + juce::String(port), readout);
    }
    text(g, texts.controls, o.getX() + 8, o.getY() + 19, o.getWidth() - 16, quietColour, false);

    props.set("prismFrequency", double(v.frequency));
    props.set("prismX", double(v.x));
    props.set("prismY", double(v.y));
    props.set("prismWarp", double(v.warp));
    props.set("prismEdge", double(v.edge));
    props.set("prismMip", v.mip);
    props.set("prismPhase", phase);
    props.set("prismChannels", channels);
    // Same formula as the curves but taken before the height limit, so these are the computed
    // volts under the cursor.
    props.set("prismMainAtCursor", double(amplitude * prismWave(bank, shape, phase)));
    props.set("prismQuadAtCursor", double(amplitude * prismWave(bank, shape, phase + 0.25)));
}

} // namespace kelto::morva
