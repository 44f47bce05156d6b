/*
 * Builds a module panel's readout as one string in two stages. readoutInputsOf gathers a snapshot
 * of the panel's settings and the engine's live values, and readoutLineText then picks a format by
 * the module type's number, reaching back to the panel only through the borrowed knob pointer.
 * Several formats show the engine's display value while it is above zero and otherwise work the
 * figure out from the parameters. Types without a case of their own end in defaultLine, which
 * describes the first knob.
 */
#include "faces/PanelReadouts.h"

#include "canvas/ParameterValueText.h"
#include "engine/RackEngine.h"
#include "monitors/MonitorDrawing.h"
#include "plugin/MorvaProcessor.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{
namespace
{
using monitor::roundEven;
using monitor::roundHalfAway;

constexpr const char* noteNames[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
// Frequency in Hz of note 60, the point from which pitchHz counts octaves.
constexpr double middleC = 261.625565;

juce::String text(double x, int decimals) { return juce::String(x, decimals); }

// Zeros fill up to the given width and longer numbers keep their digits: with two digits, 7 gives
// "07" and 128 stays "128".
juce::String padded(int n, int digits) { return juce::String(n).paddedLeft('0', digits); }

// Callers divide semitones by 12 first, so 12 semitones arrive as 1.0 and double middleC to about
// 523.3 Hz.
double pitchHz(float octaves)
{
    return middleC * static_cast<double>(std::pow(2.0f, octaves));
}

juce::String hz(double f) { return f < 1000.0 ? text(f, 1) + " Hz" : text(f, 0) + " Hz"; }

juce::String khz(float f) { return text(static_cast<double>(f * 0.001f), 2) + " kHz"; }

// Formats the value with the first knob's own text function. in.firstKnob must not be null, which
// firstKnobLine and defaultLine both make sure of. The finiteOr call is needed because
// readoutLineText cleans its own copy of the parameters, not the ones in the inputs.
juce::String knobValueText(const ReadoutInputs& in, int parameter)
{
    const float value = in.parameters[static_cast<std::size_t>(std::clamp(parameter, 0, 31))];
    return in.firstKnob->getTextFromValue(static_cast<double>(monitor::finiteOr(value)));
}

juce::String firstKnobLine(const ReadoutInputs& in, const char* fallback)
{
    return in.firstKnob != nullptr ? knobValueText(in, 0) : juce::String(fallback);
}

juce::String defaultLine(const ReadoutInputs& in)
{
    // The spec is looked up only when a knob exists, so the one null test below covers both a
    // missing knob and a missing spec.
    const auto* parameter = in.firstKnob != nullptr
                                ? parameterSpec(in.type, static_cast<std::size_t>(in.firstKnobParameter))
                                : nullptr;
    if (parameter == nullptr)
        return in.type == ModuleType::busBranch ? "4 CASCADED BUSES" : "BUFFERED 1 > 4";
    juce::String line = juce::String(std::string(parameter->label)) + " " + knobValueText(in, in.firstKnobParameter);
    if (!parameter->unit.empty() && parameter->unit != "s")
        line << " " << juce::String(std::string(parameter->unit));
    return line;
}

// With tempo 120, pattern 0, track 0, step 4 and pitch 60 this gives "120.0 BPM  P1 T01 S05  C4".
// The indices are zero-based and gain one for display.
juce::String sequencerLine(const ReadoutInputs& in, float v)
{
    const double tempo = v > 0.0f ? v : monitor::finiteOr(in.parameters[1]);
    const int selected = in.hasBank ? in.selectedPattern + 1 : 1;
    juce::String pattern;
    // While a chain plays, the edited and the playing pattern can differ, so both are shown:
    // selected 2 and playing 0 read "E3/P1". A negative playing pattern drops back to the plain
    // form.
    if (in.hasBank && in.chainEnabled && in.playingPattern >= 0)
        pattern << "E" << selected << "/P" << (in.playingPattern + 1);
    else
        pattern << "P" << selected;
    return text(tempo, 1) + " BPM  " + pattern + " T" + padded(in.selectedTrack + 1, 2) + " S"
           + padded(in.selectedStep + 1, 2) + "  " + noteName(std::clamp(in.pitch, 0, 127));
}

juce::String rasterLine(const ReadoutInputs& in, float v)
{
    const int r = roundHalfAway(v);
    int bits = 0, division = 0;
    // The display value can pack both numbers as bits * 256 + division. The limits 512 and 4351
    // hold bits to 2 to 16, and a zero remainder is refused because it would mean a division of 0.
    // For example 2052 unpacks to 8 bits and division 4. Anything else falls back to the clamped
    // parameters.
    if (r >= 512 && r <= 4351 && r % 256 > 0)
    {
        bits = r / 256;
        division = r % 256;
    }
    else
    {
        bits = std::clamp(roundHalfAway(in.parameters[0]), 2, 16);
        division = std::clamp(roundHalfAway(in.parameters[1]), 1, 128);
    }
    return juce::String(bits) + " bit / " + juce::String(division) + "x";
}

// The display value packs controller * 1000 + amount, with the amount running from 0 to 999. 74500
// splits into 74 and 500 and reads "CC 074 50%".
juce::String controlBankLine(float v)
{
    if (!(v > 0.0f))
        return "CC --";
    // The quotient is capped before the cast because converting a double too large for int is
    // undefined.
    const int c = std::clamp(static_cast<int>(std::min(static_cast<double>(v) / 1000.0, 1.0e6)), 0, 127);
    // The clamp catches a remainder that rounds up to 1000, and the large remainder left once the
    // controller has been held at 127.
    const int a = std::clamp(roundHalfAway(static_cast<double>(v) - c * 1000.0), 0, 999);
    return "CC " + padded(c, 3) + " " + juce::String(roundEven(a * 100.0 / 999.0)) + "%";
}
} // namespace

// Negative notes are treated as 0. Integer division by 12 gives the octave, less one so that note
// 60 lands in octave 4: 61 has remainder 1 and quotient 5, hence "C#4".
juce::String noteName(int note)
{
    const int n = std::max(note, 0);
    return juce::String(noteNames[n % 12]) + juce::String(n / 12 - 1);
}

juce::String readoutLineText(const ReadoutInputs& in)
{
    const float v = monitor::finiteOr(in.display);
    // A cleaned copy, so the cases below can round and compare parameters without meeting a NaN or
    // infinity.
    auto p = in.parameters;
    for (auto& x : p)
        x = monitor::finiteOr(x);
    switch (static_cast<int>(static_cast<std::uint8_t>(in.type)))
    {
        case 1: case 36: case 39: case 47:
            return hz(v > 0.0f ? static_cast<double>(v) : pitchHz((p[0] + p[1]) / 12.0f));
        case 60:
            // Here p[1] counts cents, 1200 to the octave, unlike the cases above where both
            // parameters are semitones.
            return hz(v > 0.0f ? static_cast<double>(v) : pitchHz(p[0] / 12.0f + p[1] / 1200.0f));
        case 4:
            return text(v > 0.0f ? v : p[0], 2) + " Hz";
        case 11: return firstKnobLine(in, "ENGINE");
        case 12: case 26: return firstKnobLine(in, "MODEL");
        case 17: return firstKnobLine(in, "MODE");
        case 18: return sequencerLine(in, v);
        case 19: case 20: case 38: return text(v, 2) + " V";
        case 24: return "BUS " + text(v, 2) + " V";
        case 56: return text(v, 2) + " V ENV";
        case 21:
        {
            const int r = roundHalfAway(v);
            // Without a positive note from the engine, p[2] is an offset from note 60, so -12
            // gives note 48, "C3".
            const int n = r > 0 ? r : roundHalfAway(p[2]) + 60;
            return noteName(std::clamp(n, 0, 127));
        }
        case 22: case 41:
            return v > 0.0f ? text(v, 1) + " BPM" : juce::String("--- BPM");
        case 23:
            return juce::String(p[18] >= 0.5f ? "H " : "I ") + text(v > 0.0f ? v : p[0], 1) + " BPM";
        case 68:
            return juce::String(p[2] >= 0.5f ? "H " : "M ") + (v > 0.0f ? text(v, 1) + " BPM" : juce::String("WAIT"));
        case 27:
        {
            int count = 0;
            // Parameters 6 to 17 are twelve on/off switches. With all of them off the line still
            // reads 1 note.
            for (std::size_t k = 6; k <= 17; ++k)
                if (p[k] >= 0.5f)
                    ++count;
            return juce::String(noteNames[std::clamp(roundHalfAway(p[0]), 0, 11)]) + " / "
                   + juce::String(std::max(count, 1)) + " NOTES";
        }
        case 31:
            return juce::String(p[0] >= 0.5f ? "4>1  S" : "1>4  S") + juce::String(std::max(roundHalfAway(v), 1));
        case 33:
        {
            if (!in.sampleAssigned)
                return "NO SAMPLE";
            const float x = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            return "POS " + juce::String(roundEven(x * 100.0f)) + "%";
        }
        case 37: return juce::String(std::clamp(roundHalfAway(v), 0, 4)) + " / 4";
        // The fallback scales p[0] by a factor that is 0.75 at p[1] = 0, 1 at 0.5 and 1.25 at 1.
        case 40: return text(v > 0.0f ? v : p[0] * (p[1] * 0.5f + 0.75f), 1) + " Hz";
        case 42:
        {
            const int r = roundHalfAway(v);
            // The display value counts from 1 while p[0] counts from 0, hence the added one. Since
            // s stays within 1 to 8, the switch read below is one of p[7] to p[14].
            const int s = r >= 1 && r <= 8 ? r : std::clamp(roundHalfAway(p[0]), 0, 7) + 1;
            return "S" + juce::String(s) + (p[static_cast<std::size_t>(6 + s)] >= 0.5f ? "  <" : "  >");
        }
        case 49:
        {
            const int r = roundHalfAway(v);
            return "CELL " + juce::String(r >= 1 && r <= 8 ? r : std::clamp(roundHalfAway(p[0]), 0, 7) + 1);
        }
        case 50:
        {
            const int r = roundHalfAway(v);
            return r <= 0 ? juce::String("IDLE") : "STAGE " + juce::String(std::min(r, 4));
        }
        case 63: return rasterLine(in, v);
        case 69: return juce::String(v >= 0.0f ? "+" : "") + text(v, 2) + " st";
        case 70: case 71: return text(v > 0.0f ? v : p[0], v < 10.0f ? 2 : 1) + " Hz";
        case 72:
        {
            const float b = p[0] + p[1] * 0.01f;
            // A display value of practically zero gives way to the set transposition when that is
            // not zero itself: p[0] = 7 and p[1] = -25 read "+6.75 st".
            const float x = std::abs(b) >= 0.0001f && std::abs(v) < 0.0001f ? b : v;
            return juce::String(x >= 0.0f ? "+" : "") + text(x, 2) + " st";
        }
        case 74: return controlBankLine(v);
        case 75: return juce::String(std::clamp(roundHalfAway(v), 0, 8)) + " ACTIVE";
        case 76:
        {
            const float f = v > 0.0f ? v : p[0];
            return f >= 1000.0f ? khz(f) : (f < 100.0f ? text(f, 1) : text(f, 0)) + " Hz";
        }
        case 77:
            return v > 0.0f ? (v < 100.0f ? text(v, 1) : text(v, 0)) + " Hz" : juce::String("-- Hz");
        case 85:
        {
            const float f = v > 0.0f ? v : p[0];
            return f >= 1000.0f ? khz(f) : (f < 10.0f ? text(f, 3) : text(f, 1)) + " Hz";
        }
        case 86:
            // Reports the first of the four curves only; paintFunctionDisplays reads the same p[0]
            // as that curve's time.
            return "A " + formatTimeValue(p[0]) + (p[5] >= 0.5f ? " / CYCLE" : " / TRIGGER");
        case 10: return "BUFFERED 1 > 4";
        case 51: return "4 CASCADED BUSES";
        default: return defaultLine(in);
    }
}

ReadoutInputs readoutInputsOf(const RackCanvas::ModulePanel& panel)
{
    ReadoutInputs in;
    in.type = panel.placement.type;
    in.parameters = panel.placement.parameters;
    // Without an engine the defaults stay: display 0 and playing pattern -1.
    if (const auto* engine = panel.processor.engine.get())
    {
        in.display = engine->moduleDisplayValue(panel.placement.id);
        // Going through a signed 32-bit value turns an all-ones result into -1, which
        // sequencerLine treats as nothing playing.
        in.playingPattern = static_cast<int>(static_cast<std::int32_t>(engine->activeSequencerPattern(panel.placement.id)));
    }
    if (!panel.knobs.empty() && !panel.knobParameters.empty())
    {
        // Borrowed from the panel, so the inputs must not be kept beyond the life of the knob.
        in.firstKnob = panel.knobs.front().get();
        in.firstKnobParameter = panel.knobParameters.front();
    }
    in.sampleAssigned = !panel.placement.samples[0].location.empty();
    if (panel.placement.sequencer != nullptr)
    {
        in.hasBank = true;
        in.selectedPattern = std::min<int>(panel.placement.sequencer->selectedPattern, 7);
        in.chainEnabled = (panel.placement.sequencer->chainEnabled & 1u) != 0;
    }
    in.selectedTrack = static_cast<int>(panel.selectedTrack % 16);
    in.selectedStep = static_cast<int>(panel.selectedStepIndex % 16);
    if (static_cast<int>(static_cast<std::uint8_t>(panel.placement.type)) == 18)
        in.pitch = panel.selectedStep().note;
    return in;
}

juce::String panelReadoutLine(const RackCanvas::ModulePanel& panel) { return readoutLineText(readoutInputsOf(panel)); }

} // namespace kelto::morva
