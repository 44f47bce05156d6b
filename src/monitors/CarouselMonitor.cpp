// VOLTAGE CAROUSEL monitor: step window, order, run state and clock in a header row, the five
// output readouts and a timing summary, from the panel's cached reading (or the knobs while the
// module has published nothing) and the engine's output readings.
#include "canvas/ModulePanel.h"
#include "canvas/ParameterValueText.h"
#include "engine/RackEngine.h"
#include "monitors/MonitorDrawing.h"
#include "monitors/MonitorTexts.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>

namespace kelto::morva
{
namespace
{
using namespace monitor;

constexpr const char* directionNames[5] { "FORWARD", "REVERSE", "PENDULUM", "RANDOM", "ADDRESS" };
constexpr const char* outputNames[5] { "CV", "GATE", "TRIG", "CLOCK", "END" };

// Clamping keeps the table index within 0..4 for whatever value a caller passes.
const char* directionName(int direction) noexcept { return directionNames[std::clamp(direction, 0, 4)]; }
} // namespace

// Chooses one source for the whole view: the published reading when it is valid, else the knobs.
// In both cases first and step are zero-based while length is a count, so code that prints a step
// adds 1.
CarouselView carouselView(const CarouselReading& reading, const std::array<float, 32>& p)
{
    CarouselView v;
    v.live = reading.valid;
    if (v.live)
    {
        // Live integers are only capped from above, so that later table lookups and window
        // arithmetic stay within 8 steps and 5 orders.
        v.first = std::min<int>(reading.firstStep, 7);
        v.length = std::min<int>(reading.length, 8);
        v.step = std::min<int>(reading.currentStep, 7);
        v.direction = std::min<int>(reading.order, 4);
        v.running = reading.running;
        v.gateWidth = finiteOr(reading.gateWidth);
        v.tempo = finiteOr(reading.runningTempo);
    }
    else
    {
        // This knob counts steps from 1, so 1 comes off before rounding: a knob at 3 gives index
        // 2, which the monitor prints as 3 again.
        v.first = std::clamp(roundHalfAway(static_cast<double>(p[25]) - 1.0), 0, 7);
        v.length = std::clamp(roundHalfAway(p[1]), 1, 8);
        // Without a reading there is no playing position, so the step rests on the first one of
        // the window.
        v.step = v.first;
        v.direction = std::clamp(roundHalfAway(p[2]), 0, 4);
        v.running = p[7] >= 0.5f;
        v.gateWidth = finiteOr(p[3]);
        v.tempo = finiteOr(p[0]);
    }
    return v;
}

// Lists the window in ascending step order, wrapping after step 8: first 6 and length 4 give
// "7>8>1>2". The direction has no influence here; it is shown separately by name.
juce::String carouselOrderText(int first, int length)
{
    juce::String order;
    for (int k = 0; k < length; ++k)
    {
        if (k > 0)
            order << ">";
        order << ((first + k) % 8 + 1);
    }
    return order;
}

// Sets one bit per step in the window, bit 0 being step 1, with the same wrap as the order text.
// First 6 and length 4 set bits 6, 7, 0 and 1, which is 195; length 8 gives 255 from any first
// step.
int carouselWindowMask(int first, int length) noexcept
{
    int mask = 0;
    for (int k = 0; k < length; ++k)
        mask |= 1 << ((first + k) % 8);
    return mask;
}

// Picks the unit by size: BPM below 6000, then cycles per second, then thousands of them. 6000 BPM
// reads "100.0 Hz" and 60000 BPM reads "1.0 kHz".
juce::String carouselTempoText(float tempo)
{
    // The negated test also catches a value that is not a number, which a plain tempo <= 0 would
    // let through.
    if (!(tempo > 0.0f))
        return "--";
    if (tempo < 6000.0f)
        return juce::String(static_cast<double>(tempo), tempo < 10.0f ? 2 : 1) + " BPM";
    const float f = tempo / 60.0f;
    if (f < 1000.0f)
        return juce::String(static_cast<double>(f), 1) + " Hz";
    return juce::String(static_cast<double>(f * 0.001f), 1) + " kHz";
}

// Joins the set width, the last step's actual width and gate time, and the gate time still to run.
// The width comes from the view, so it follows the knob while nothing is published; the rest comes
// from the reading.
juce::String carouselTimingText(const CarouselView& view, const CarouselReading& reading)
{
    juce::String text = "WIDTH " + juce::String(roundEven(view.gateWidth * 100.0f)) + "%";
    if (reading.stepped)
    {
        text << " / LAST " << roundEven(finiteOr(reading.stepWidth) * 100.0f) << "% ";
        // A step that opened no gate has no length to report and reads REST. The factor 0.001
        // converts the reading's gate length before formatting; the carouselEventMs property
        // carries it unscaled.
        text << (reading.lastStepGated ? formatTimeValue(static_cast<double>(finiteOr(reading.gateLength) * 0.001f))
                                       : juce::String("REST"));
    }
    else
    {
        text << " / LAST --";
    }
    text << " / LEFT " << formatTimeValue(static_cast<double>(finiteOr(reading.gateRemaining) * 0.001f));
    return text;
}

void RackCanvas::ModulePanel::paintCarouselMonitor(juce::Graphics& g, juce::Rectangle<int> R)
{
    const auto& C = carouselReading;
    const auto view = carouselView(C, placement.parameters);
    const auto order = carouselOrderText(view.first, view.length);
    const auto mask = carouselWindowMask(view.first, view.length);
    auto& props = getProperties();

    juce::String cell1 = juce::String(view.live ? "LIVE CV1" : "BASE") + " / STEP " + juce::String(view.step + 1)
                         + " / POS " + juce::String(C.windowPosition + 1) + "/" + juce::String(view.length);
    juce::String cell2 = "FIRST " + juce::String(view.first + 1) + " / LEN " + juce::String(view.length) + " / " + order;
    juce::String cell3 = juce::String(directionName(view.direction)) + (view.running ? " RUN" : " STOP") + " / "
                         + (view.live ? (C.clockPatched ? "EXT " : "INT ") : "BASE ") + carouselTempoText(view.tempo)
                         + (C.resetPending ? " WAIT" : "");
    // The summary is not drawn. It is stored at the end as the carouselMonitorText property, in
    // wording of its own, so a change to a header cell does not reach it.
    juce::String summary = juce::String(view.live ? "LIVE" : "BASE") + " / STEP " + juce::String(view.step + 1)
                           + " / FIRST " + juce::String(view.first + 1) + " / LEN " + juce::String(view.length) + " / "
                           + order + " / " + directionName(view.direction) + (view.running ? " / RUN" : " / STOP")
                           + (C.resetPending ? " / RESET WAIT" : "");

    const juce::Colour colour(0xFFA4DEC0u);
    const auto bold = boldFont(11.0f);
    // Three header columns share the width: 624 pixels give c = 200, with cells at offsets 14, 208
    // and 408, each 190 wide.
    const int c = (R.getWidth() - 24) / 3;
    drawTextRow(g, cell1, box(R.getX() + 14, R.getY() + 2, c - 10, 13), colour, bold);
    drawTextRow(g, cell2, box(R.getX() + 8 + c, R.getY() + 2, c - 10, 13), colour, bold);
    drawTextRow(g, cell3, box(R.getX() + 8 + 2 * c, R.getY() + 2, c - 10, 13), colour, bold);
    props.set("carouselClockSource", view.live ? (C.clockPatched ? "EXTERNAL" : "INTERNAL") : "BASE");

    const auto plain = plainFont(10.0f);
    for (int k = 0; k < 5; ++k)
    {
        // Declared inside the loop so that without an engine each output shows a default reading.
        OutputReading out;
        if (processor.engine != nullptr)
            out = processor.engine->outputReading(placement.id, static_cast<std::size_t>(k));
        const juce::String text = juce::String(outputNames[k]) + " " + voltageText(out.value, out.channels);
        // Cells are 82 apart and 78 wide, so the fifth ends at offset 414, clear of the timing
        // text that starts at 426.
        drawTextRow(g, text, box(R.getX() + 8 + 82 * k, R.getY() + 16, 78, 11), colour, plain);
        props.set("carouselOutputText" + juce::String(k), text);
    }

    const auto timing = carouselTimingText(view, C);
    drawTextRow(g, timing, box(R.getX() + 426, R.getY() + 16, R.getWidth() - 434, 11), juce::Colour(0xFF8AAF9Eu), plain);

    props.set("carouselTempo", static_cast<double>(view.tempo));
    props.set("carouselWidth", static_cast<double>(view.gateWidth));
    props.set("carouselEventWidth", static_cast<double>(C.stepWidth));
    props.set("carouselEventMs", static_cast<double>(C.gateLength));
    props.set("carouselTimingText", timing);
    // First and step are stored counting from 1, as printed, while bit 0 of the mask stands for
    // step 1.
    props.set("carouselFirst", view.first + 1);
    props.set("carouselLength", view.length);
    props.set("carouselStep", view.step + 1);
    props.set("carouselMask", mask);
    props.set("carouselOrder", order);
    props.set("carouselMonitorText", summary);
}

} // namespace kelto::morva
