// HARMONIC BASIN's monitor: settings rows, the sixteen partial levels in dB down to -48 dB as bars,
// and the four output readouts. Without a live reading the spectrum comes from the panel's knobs.
#include "canvas/ModulePanel.h"
#include "modules/shared/HarmonicVoice.h"
#include "monitors/MonitorDrawing.h"
#include "monitors/MonitorReadings.h"
#include "monitors/MonitorRowTexts.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{
namespace
{
using namespace monitor;

constexpr juce::uint32 textColour = 0xffa4dec0;
constexpr juce::uint32 scaleColour = 0xff85a99b;
// Indexed by output port number: the readout loop draws ports 0 and 1 on the upper line and 2 and
// 3 on the lower, so the order must match the engine's ports.
constexpr std::array<const char*, 4> outputNames { "MAIN", "ODD", "EVEN", "SUB" };

// The row at offset 4 shares its height with the activity lamp, which covers x + 4 to x + 13, so
// its text starts at 14 instead of 8. The other rows lie below the lamp.
void drawRow(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, int offset, bool emphasis)
{
    const int x = area.getX() + (offset == 4 ? 14 : 8);
    drawTextRow(g, text, box(x, area.getY() + offset, area.getWidth() - 22, 13), juce::Colour(textColour),
                emphasis ? boldFont(11.0f) : plainFont(10.0f));
}

} // namespace

// Turns every non-finite float of the reading into 0 in place; counts and flags are left alone. It
// runs before values reach text, logarithms or rectangles.
void sanitiseReading(HarmonicReading& r) noexcept
{
    for (float* v : { &r.frequency, &r.tilt, &r.focus, &r.width, &r.stretch, &r.fold, &r.level, &r.sampleRate })
        *v = finiteOr(*v);
    for (float& w : r.partials)
        w = finiteOr(w);
}

// Builds a reading from the knobs for the time when no live one is valid. The reading comes in by
// value, so fields not set here, such as voiceCount and the flags, keep what the caller passed.
HarmonicReading harmonicKnobView(HarmonicReading r, std::span<const float> parameters, double sampleRate)
{
    auto p = [parameters](std::size_t i) { return knobAt(parameters, i); };
    // Parameters 0 and 1 add up in semitones around middle C: a sum of 12 gives about 523.25 Hz, a
    // sum of -12 about 130.81 Hz.
    r.frequency = 261.62558f * std::exp2((p(0) + p(1)) / 12.0f);
    r.tilt = p(3);
    r.focus = p(4);
    r.width = p(5);
    r.stretch = p(6);
    r.fold = p(7);
    r.level = p(8);
    r.sampleRate = knobViewSampleRate(sampleRate);
    // Must come before the settings are filled, so that a non-finite knob or an overflowing exp2
    // reaches the spectrum as 0.
    sanitiseReading(r);
    // Halves round up here, so 2.5 asks for 3 partials. The clamp keeps the count within the
    // sixteen slots and above zero.
    const int n = std::clamp(roundHalfAway(double(p(2))), 1, 16);
    r.partialCount = std::uint8_t(n);

    HarmonicSettings settings;
    settings.frequency = r.frequency;
    settings.tilt = r.tilt;
    settings.focus = r.focus;
    settings.width = r.width;
    settings.stretch = r.stretch;
    settings.sampleRate = r.sampleRate;
    HarmonicSpectrumCache spectrum;
    // The weights are copied out at once, because the cache they come from ends with this call.
    r.partials = spectrum.get(settings, n)->all;
    // A second pass covers the freshly computed weights before they are counted.
    sanitiseReading(r);
    // Counts weights strictly above zero, so ACTIVE can be lower than the requested count.
    r.activePartialCount = std::uint8_t(std::count_if(r.partials.begin(), r.partials.end(), [](float w) { return w > 0.0f; }));
    return r;
}

std::array<juce::String, 4> harmonicRows(const HarmonicReading& r, bool live)
{
    const float f = r.frequency;
    // 440 Hz reads "440.0 Hz" and 1500 Hz reads "1.50 kHz".
    const juce::String frequency = f < 1000.0f ? juce::String(double(f), 1) + " Hz" : juce::String(double(f * 0.001f), 2) + " kHz";
    // A running count fade takes the place of the sync text, so the two are never shown together.
    return {
        juce::String(live ? "LIVE CV1 / " : "BASE / ") + frequency + " / " + juce::String(int(r.voiceCount)) + " CH",
        "REQ " + juce::String(int(r.partialCount)) + " / ACTIVE " + juce::String(int(r.activePartialCount))
            + (r.crossfading ? " / COUNT FADE" : (r.syncHigh ? " / SYNC HIGH" : "")),
        "TILT " + juce::String(double(r.tilt), 2) + " / FOCUS " + juce::String(double(r.focus), 2) + " / WIDTH "
            + juce::String(double(r.width), 2),
        "STR " + juce::String(double(r.stretch), 3) + " / FOLD " + juce::String(double(r.fold), 2) + " / LVL "
            + juce::String(roundEven(double(r.level * 100.0f))) + "%",
    };
}

void RackCanvas::ModulePanel::paintHarmonicMonitor(juce::Graphics& g, juce::Rectangle<int> area)
{
    // Without an engine nothing is painted and the properties keep their earlier values.
    if (processor.engine == nullptr)
        return;
    const RackEngine& engine = *processor.engine;
    const std::uint32_t id = placement.id;
    HarmonicReading r = latestReading(engine.harmonicReading(id), lastHarmonic);
    sanitiseReading(r);
    const bool live = r.valid;
    // From here on the painting code treats live and knob readings alike; only the first row's
    // prefix tells them apart.
    if (!live)
        r = harmonicKnobView(r, placement.parameters, processor.getSampleRate());

    auto& props = getProperties();
    const int x = area.getX(), y = area.getY();
    const auto rows = harmonicRows(r, live);
    drawRow(g, area, rows[0], 4, true);
    drawRow(g, area, rows[1], 20, false);
    drawRow(g, area, rows[2], 35, false);
    drawRow(g, area, rows[3], 50, false);

    const juce::Rectangle<float> plot(float(x + 28), float(y + 69), float(area.getWidth() - 40), 59.0f);
    const float bottom = plot.getBottom();
    g.setColour(juce::Colour(0xff0a1c17));
    g.fillRect(plot);
    g.setFont(plainFont(10.0f));
    drawTextRow(g, "0", box(x + 4, y + 65, 20, 13), juce::Colour(scaleColour), plainFont(10.0f), centredRight);
    drawTextRow(g, "-48", box(x + 2, y + 119, 23, 13), juce::Colour(scaleColour), plainFont(10.0f), centredRight);

    for (std::size_t i = 0; i < 16; ++i)
    {
        const float w = r.partials[i];
        // The floor of 1e-12 keeps the logarithm finite for a silent partial; it stands at -240
        // dB, far below the scale.
        const double db = 20.0 * std::log10(std::max(double(w * r.level), 1e-12));
        // Maps -48..0 dB to 0..1 and holds louder partials at full height. A product of 0.25 is
        // about -12.04 dB, which gives 0.749 and a bar of about 44 of the 59 pixels.
        const double h = db < -48.0 ? 0.0 : (std::min(db, 0.0) + 48.0) / 48.0;
        const float cx = plot.getX() + (float(i) + 0.5f) * plot.getWidth() / 16.0f;
        if (w > 0.0f)
        {
            // Index 0 is partial 1, so even indices colour the odd-numbered partials.
            g.setColour(juce::Colour(i % 2 == 0 ? 0xff79cbb7 : 0xffd9ba79));
            const float barHeight = float(59.0 * h);
            // At least one pixel is drawn, so a partial below -48 dB still differs from an absent
            // one, which gets the narrower dim mark.
            g.fillRect(juce::Rectangle<float>(cx - 3.0f, bottom - barHeight, 6.0f, std::max(barHeight, 1.0f)));
        }
        else
        {
            g.setColour(juce::Colour(0xff31443d));
            g.fillRect(juce::Rectangle<float>(cx - 2.0f, bottom - 1.0f, 4.0f, 1.0f));
        }
        if (i == 0 || i == 3 || i == 7 || i == 11 || i == 15)
            drawTextRow(g, juce::String(int(i) + 1), box(roundEven(double(cx)) - 10, y + 130, 20, 13), juce::Colour(scaleColour),
                        plainFont(10.0f), centred);
        // The property holds the weight before the level is applied, unlike the bar, which shows
        // their product.
        props.set("harmonicWeight" + juce::String(int(i)), double(w));
        props.set("harmonicPartialFrequency" + juce::String(int(i)),
                       double(r.frequency * harmonicPartialRatio(r.stretch, int(i) + 1)));
    }

    drawRow(g, area, "PRE FOLD / MAIN / dB re 5 V / PARTIAL INDEX", 150, false);

    const auto o = filterOutputBounds;
    g.setColour(juce::Colour(0xff06110e));
    g.fillRoundedRectangle(o.toFloat(), 3.0f);
    for (std::size_t port = 0; port < 4; ++port)
    {
        // Readouts are fetched per port and do not depend on the knob view; a port without
        // channels shows "-- V".
        const auto reading = engine.outputReading(id, port);
        const auto text = juce::String(outputNames[port]) + " " + voltageText(finiteOr(reading.value), reading.channels);
        drawTextRow(g, text, box(o.getX() + (port % 2 == 0 ? 8 : 156), o.getY() + (port < 2 ? 3 : 18), 140, 13),
                    juce::Colour(textColour), plainFont(10.0f));
        props.set("harmonicOutputText" + juce::String(int(port)), text);
    }

    props.set("harmonicFrequency", double(r.frequency));
    props.set("harmonicSelected", int(r.partialCount));
    props.set("harmonicActive", int(r.activePartialCount));
    props.set("harmonicFading", r.crossfading);
    props.set("harmonicStretch", double(r.stretch));
    props.set("harmonicChannels", int(r.voiceCount));
}

} // namespace kelto::morva
