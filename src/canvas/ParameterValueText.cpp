/*
 * Converts parameter values to the text a slider shows, and typed text back to values.
 * configureNamedParameter picks a setter by module type number and parameter id; the setter
 * installs a pair of conversion functions on the slider and, in some cases, its range. Those
 * functions run long after the setter has returned, so they hold copies, static tables or a
 * SafePointer instead of references to the caller's data. The proportion functions at the end
 * stand apart from this: they map a ParameterSpec's range to slider travel and back.
 */
#include "canvas/ParameterValueText.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
constexpr std::array<std::string_view, 5> formantVowelNames { "A", "E", "I", "O", "U" };

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. The result doesn't
// depend on the current floating-point rounding mode.
double roundHalfEven(double v) noexcept
{
    const double lower = std::floor(v);
    const double diff = v - lower;
    if (diff > 0.5)
        return lower + 1.0;
    if (diff < 0.5)
        return lower;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

// Leading decimal number of a text, 0 when there is none.
double leadingNumber(const juce::String& text) { return text.getDoubleValue(); }

// The last argument turns scientific notation off, so small values still read as plain decimals.
juce::String fixedDecimals(double value, int decimals) { return juce::String(value, decimals, false); }

// A string_view need not end in a null, so the length is passed along.
juce::String fromView(std::string_view s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); }

// Reads the range when called, so a later setRange on the knob counts. Once the knob is gone the
// value passes through unclamped.
double clampToKnob(const juce::Component::SafePointer<juce::Slider>& knob, double value)
{
    if (knob == nullptr)
        return value;
    return std::clamp(value, knob->getMinimum(), knob->getMaximum());
}

void setIntegerKnob(juce::Slider& knob, double lo, double hi)
{
    // An interval of 1 makes the slider snap to whole numbers.
    knob.setRange(lo, hi, 1.0);
    knob.setNumDecimalPlacesToDisplay(0);
}

// Takes the limits from the module catalogue instead of constants here. An id the catalogue
// doesn't have leaves the knob as it was.
void setCatalogIntegerKnob(juce::Slider& knob, ModuleType type, std::string_view id)
{
    for (const auto& p : moduleSpec(type).parameters)
        if (p.id == id)
        {
            setIntegerKnob(knob, p.minimum, p.maximum);
            return;
        }
}

// A position from 0 to 7 whose whole part names a shape and whose fraction is the way to the next
// one: 2.35 reads "PLAT+35". The range itself is not set here.
void setContourValue(juce::Slider& knob)
{
    static constexpr std::array<std::string_view, 8> names { "TRI", "BELL", "PLAT", "TWIN", "STEP", "RIPPLE", "NOTCH", "ARCH" };
    knob.setNumDecimalPlacesToDisplay(0);
    knob.textFromValueFunction = [](double value) {
        // NaN and infinity become 0 before the cast, which would be undefined for them; the clamp
        // keeps i within the eight names.
        const double v = std::isfinite(value) ? std::clamp(value, 0.0, 7.0) : 0.0;
        const int i = static_cast<int>(v);
        const int n = static_cast<int>(roundHalfEven((v - i) * 100.0));
        auto text = fromView(names[static_cast<std::size_t>(i)]);
        // A fraction that rounds to zero hundredths is left out, so 2.004 reads "PLAT".
        if (n >= 1)
            text << "+" << n;
        return text;
    };
    knob.valueFromTextFunction = [](const juce::String& typed) {
        const auto t = typed.trim();
        for (std::size_t k = 0; k < names.size(); ++k)
            if (t.startsWithIgnoreCase(fromView(names[k])))
            {
                // "plat+35" is 2 + 0.01 * 35 = 2.35. A sum beyond the last shape is held at 7.
                if (t.containsChar('+'))
                    return std::clamp(static_cast<double>(k) + 0.01 * leadingNumber(t.fromFirstOccurrenceOf("+", false, false)), 0.0, 7.0);
                return static_cast<double>(k);
            }
        // Text without a shape name is read as the position itself: "3.5" gives 3.5, and text
        // without a number gives 0.
        return std::clamp(leadingNumber(t), 0.0, 7.0);
    };
}

// Reads back what formatVowelPosition writes, in either case, and also takes bare positions. The
// zero interval leaves the knob continuous.
void setVowelValue(juce::Slider& knob)
{
    knob.setRange(0.0, 4.0, 0.0);
    knob.textFromValueFunction = [](double value) { return formatVowelPosition(value); };
    knob.valueFromTextFunction = [](const juce::String& typed) {
        const auto t = typed.trim().toUpperCase();
        // Stops at four because each of these vowels has a successor to form a pair with; the last
        // vowel is handled after the loop.
        for (std::size_t i = 0; i < 4; ++i)
        {
            const auto vowel = fromView(formantVowelNames[i]);
            if (t == vowel)
                return static_cast<double>(i);
            if (t.startsWith(vowel + ">" + fromView(formantVowelNames[i + 1]) + " "))
            {
                // For "I>O 25.0%" the part after the last space gives 25, so the result is 2 +
                // 0.25 = 2.25. Percentages beyond 100 stop at the next vowel.
                const double g = std::clamp(leadingNumber(t.fromLastOccurrenceOf(" ", false, false)) * 0.01, 0.0, 1.0);
                return static_cast<double>(i) + g;
            }
        }
        if (t == "U")
            return 4.0;
        // Anything else counts as a position, held between 0 and 4.
        return std::clamp(leadingNumber(t), 0.0, 4.0);
    };
}

void setStepCountValue(juce::Slider& knob)
{
    setIntegerKnob(knob, 0.0, 16.0);
    knob.textFromValueFunction = [](double value) {
        // The value is rounded and clamped before it is written, so 5 reads "5/16" and NaN reads
        // "0/16".
        const double v = std::isfinite(value) ? std::clamp(roundHalfEven(value), 0.0, 16.0) : 0.0;
        return juce::String(static_cast<int>(v)) + "/16";
    };
    // Without a function the slider parses text itself and takes the leading number, so "5/16"
    // comes back as 5.
    knob.valueFromTextFunction = nullptr;
}

void setRotationValue(juce::Slider& knob)
{
    setIntegerKnob(knob, 0.0, 15.0);
    knob.textFromValueFunction = [](double value) {
        const double v = std::isfinite(value) ? std::clamp(roundHalfEven(value), 0.0, 15.0) : 0.0;
        // Padded to two digits so the text keeps its width: 3 reads "R 03".
        return "R " + juce::String(static_cast<int>(v)).paddedLeft('0', 2);
    };
    knob.valueFromTextFunction = nullptr;
}

// Both units share this setter: 0.5 reads "0.50 oct/V" with octaves set, and 12.5 reads "12.5 %/V"
// without it.
void setCvDepthValue(juce::Slider& knob, bool octaves)
{
    knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 84, 17);
    knob.textFromValueFunction = [octaves](double value) {
        return octaves ? fixedDecimals(value, 2) + " oct/V" : fixedDecimals(value, 1) + " %/V";
    };
    // Parsing ends where the number does, so the unit may stay in the typed text or be left out.
    knob.valueFromTextFunction = [](const juce::String& t) { return leadingNumber(t); };
}

void setFixedDecimals(juce::Slider& knob, int decimals)
{
    // decimals is captured by value, as the slider calls this after the setter has returned.
    knob.textFromValueFunction = [decimals](double value) { return fixedDecimals(value, decimals); };
    knob.valueFromTextFunction = [](const juce::String& t) { return leadingNumber(t); };
}

// substr shortens itself at the end of id, so an id shorter than the prefix simply compares
// unequal.
bool begins(std::string_view id, std::string_view prefix) noexcept { return id.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view id, std::string_view part) noexcept { return id.find(part) != std::string_view::npos; }
} // namespace

juce::String formatTimeValue(double seconds)
{
    double number = seconds;
    int decimals = 0;
    const char* unit = " s";
    // Written as a negation so that NaN takes this branch too. The unit is chosen before rounding,
    // so 0.99996 reads "1000 ms".
    if (!(seconds >= 1.0))
    {
        number = seconds * 1000.0;
        decimals = number < 10.0 ? 2 : 1;
        unit = " ms";
    }
    else
        decimals = number < 10.0 ? 3 : 2;
    auto text = fixedDecimals(number, decimals);
    // Zeros go first, then the point: "250.0" becomes "250." and then "250". The text always has
    // decimals here, so the point stops the first trim before it can eat zeros of the whole
    // number.
    text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    // Keeps a digit in front of the unit should trimming leave none.
    if (text.isEmpty() || text == "-")
        text = text + "0";
    return text + unit;
}

// Writes 2 as "I" and 2.25 as "I>O 25.0%". setVowelValue parses this exact form, so the two have
// to change together.
juce::String formatVowelPosition(double position)
{
    const double p = std::isfinite(position) ? std::clamp(position, 0.0, 4.0) : 0.0;
    const int i = static_cast<int>(std::floor(p));
    const double f = p - i;
    // The small tolerance shows a position that is whole but for rounding error as a plain vowel;
    // i < 4 keeps i + 1 inside the table.
    if (f > 0.00001 && i < 4)
        return fromView(formantVowelNames[static_cast<std::size_t>(i)]) + ">" + fromView(formantVowelNames[static_cast<std::size_t>(i + 1)])
               + " " + fixedDecimals(f * 100.0, 1) + "%";
    return fromView(formantVowelNames[static_cast<std::size_t>(i)]);
}

// Makes the knob a selector whose value is the index into names, from 0 to N - 1. The body is in
// this source file, so other files can use only the sizes instantiated below.
template <std::size_t N>
void setNamedValues(juce::Slider& knob, const std::array<std::string_view, N>& names)
{
    setIntegerKnob(knob, 0.0, static_cast<double>(N - 1));
    // The lambda keeps its own copy of the array of views. The characters are not copied, so the
    // names must refer to text that lasts, such as literals.
    knob.textFromValueFunction = [names](double value) {
        // std::round sends halves away from zero, so 1.5 shows entry 2. NaN and infinity show the
        // first entry.
        const double v = std::isfinite(value) ? std::clamp(std::round(value), 0.0, static_cast<double>(N - 1)) : 0.0;
        return fromView(names[static_cast<std::size_t>(v)]);
    };
    knob.valueFromTextFunction = [names](const juce::String& t) {
        // Names are tried before numbers, since many begin with a digit or contain one: with the
        // pulse rates "x2" gives 5.
        for (std::size_t i = 0; i < N; ++i)
            if (t.equalsIgnoreCase(fromView(names[i])))
                return static_cast<double>(i);
        // A bare number is an index, not part of a name: "5" gives 5, and "40" stops at the last
        // entry.
        const double n = leadingNumber(t);
        return std::isfinite(n) ? std::clamp(n, 0.0, static_cast<double>(N - 1)) : 0.0;
    };
}

// One line for each table length in use. A caller elsewhere with another length compiles but
// doesn't link until its size is added here.
template void setNamedValues<2>(juce::Slider&, const std::array<std::string_view, 2>&);
template void setNamedValues<3>(juce::Slider&, const std::array<std::string_view, 3>&);
template void setNamedValues<4>(juce::Slider&, const std::array<std::string_view, 4>&);
template void setNamedValues<5>(juce::Slider&, const std::array<std::string_view, 5>&);
template void setNamedValues<6>(juce::Slider&, const std::array<std::string_view, 6>&);
template void setNamedValues<7>(juce::Slider&, const std::array<std::string_view, 7>&);
template void setNamedValues<8>(juce::Slider&, const std::array<std::string_view, 8>&);
template void setNamedValues<11>(juce::Slider&, const std::array<std::string_view, 11>&);
template void setNamedValues<12>(juce::Slider&, const std::array<std::string_view, 12>&);
template void setNamedValues<17>(juce::Slider&, const std::array<std::string_view, 17>&);
template void setNamedValues<24>(juce::Slider&, const std::array<std::string_view, 24>&);

// Shows a fraction as a whole percentage: 0.5 reads "50%". The range is left alone, and the stored
// value keeps its finer part.
void setPercentageValue(juce::Slider& knob)
{
    knob.setNumDecimalPlacesToDisplay(0);
    knob.textFromValueFunction = [](double value) {
        // A tie goes to the even percentage, so 0.125 reads "12%".
        const double v = std::isfinite(value) ? roundHalfEven(value * 100.0) : 0.0;
        return juce::String(static_cast<juce::int64>(v)) + "%";
    };
    // Becomes null when the slider is deleted, which a captured reference to knob could not show.
    juce::Component::SafePointer<juce::Slider> safe(&knob);
    knob.valueFromTextFunction = [safe](const juce::String& t) {
        double n = leadingNumber(t);
        // With a maximum of 1, "35" and "35%" both give 0.35, as 35 lies beyond the range. "0.35"
        // is taken as it stands, and "1" means the full 1 while "1%" means 0.01.
        if (t.containsChar('%') || (safe != nullptr && n > safe->getMaximum()))
            n *= 0.01;
        return clampToKnob(safe, n);
    };
}

void setTimeValue(juce::Slider& knob)
{
    knob.textFromValueFunction = [](double value) { return formatTimeValue(value); };
    juce::Component::SafePointer<juce::Slider> safe(&knob);
    knob.valueFromTextFunction = [safe](const juce::String& text) {
        // Lower case first, so "250 MS" is recognised below as well.
        const auto t = text.trim().toLowerCase();
        double value = leadingNumber(t);
        // Seconds are the default: "250 ms" gives 0.25, while "1.5 s" and "1.5" both give 1.5.
        if (t.endsWith("ms"))
            value *= 0.001;
        return clampToKnob(safe, value);
    };
}

// The type is matched before the id because ids repeat: "mode", "range" and "scale" choose
// different tables on different modules. An id that isn't listed for its type leaves the knob
// untouched.
void configureNamedParameter(juce::Slider& knob, ModuleType type, std::string_view id)
{
    // In this and the tables below, the position of an entry is the parameter value it stands for.
    // Adding or moving an entry anywhere but at the end renames the values after it.
    static constexpr std::array<std::string_view, 24> spectrumEngines { "VA VCF", "PHASE DS", "FM A", "FM B", "FM C", "TERRAIN",
                                                                        "STRINGS", "CHIP", "VA", "WAVE SHP", "FM", "GRAIN",
                                                                        "ADDITIVE", "WAVETBL", "CHORD", "SPEECH", "SWARM", "NOISE",
                                                                        "PARTICLE", "STRING", "MODAL", "KICK", "SNARE", "HI-HAT" };
    static constexpr std::array<std::string_view, 6> resonatorModels { "MODAL", "SYMP STR", "STRING", "FM VOICE", "QNT STR", "STR+VERB" };
    static constexpr std::array<std::string_view, 4> particleMedia { "DIRTY", "CLEAN", "VINT DIG", "DIGITAL" };
    static constexpr std::array<std::string_view, 3> tidalModes { "AD", "LOOP", "AR" };
    static constexpr std::array<std::string_view, 4> tidalOutputModes { "GATES", "AMP", "SLOPE/PH", "FREQ" };
    static constexpr std::array<std::string_view, 2> tidalRanges { "CONTROL", "AUDIO" };
    // "1x" sits at index 8, in the middle of the 17 entries, with division below it and
    // multiplication above.
    static constexpr std::array<std::string_view, 17> tidalClockRatios { "1/16", "1/8", "1/6", "1/4", "1/3", "1/2", "2/3", "3/4", "1x",
                                                                         "4/3", "3/2", "2x", "3x", "4x", "6x", "8x", "16x" };
    static constexpr std::array<std::string_view, 7> chanceModels { "COMPL B", "CLUSTERS", "DRUMS", "INDEP B", "DIVIDER", "3-STATES", "MARKOV" };
    static constexpr std::array<std::string_view, 3> chanceRanges { "1/4x", "1x", "4x" };
    static constexpr std::array<std::string_view, 6> chanceScales { "UNQUANT", "MAJOR", "CHROMATIC", "MINOR", "PENTA", "WHOLE" };
    static constexpr std::array<std::string_view, 4> carrierShapes { "SINE", "TRIANGLE", "SAW", "PULSE" };
    static constexpr std::array<std::string_view, 4> granularModes { "GRANULAR", "STRETCH", "LOOP DLY", "SPECTRAL" };
    static constexpr std::array<std::string_view, 4> granularQuality { "STEREO 16", "MONO 16", "STEREO 8", "MONO 8" };
    static constexpr std::array<std::string_view, 2> switchValues { "OFF", "ON" };
    static constexpr std::array<std::string_view, 2> sequencerSources { "MIDI IN", "SEQ" };
    static constexpr std::array<std::string_view, 7> sequencerScales { "OFF", "MAJOR", "MINOR", "DORIAN", "PENTA", "WHOLE", "HARM MIN" };
    // Differs from sequencerScales only in entry 0, "CHROMATIC" instead of "OFF".
    static constexpr std::array<std::string_view, 7> quantizerScales { "CHROMATIC", "MAJOR", "MINOR", "DORIAN", "PENTA", "WHOLE", "HARM MIN" };
    static constexpr std::array<std::string_view, 3> clockModes { "INT", "HOST", "MIDI" };
    static constexpr std::array<std::string_view, 2> dividerModes { "PULSE", "SQUARE" };
    static constexpr std::array<std::string_view, 11> pulseRates { "/16", "/8", "/4", "/2", "x1", "x2", "x3", "x4", "x6", "x8", "x16" };
    // As long as pulseRates but shifted: index 4 is "/2" here and "x1" there. Swapping the two
    // tables would compile and show wrong rates.
    static constexpr std::array<std::string_view, 11> meshRatios { "/8", "/6", "/4", "/3", "/2", "x1", "x2", "x3", "x4", "x6", "x8" };
    static constexpr std::array<std::string_view, 5> pulseShapes { "GATE", "RAMP", "TRI", "SINE", "RANDOM" };
    static constexpr std::array<std::string_view, 4> arcModes { "AD", "CYCLE", "SLEW", "FOLLOW" };
    static constexpr std::array<std::string_view, 6> impactModels { "KICK", "SNARE", "CLAP", "HAT", "METAL", "TOM" };
    static constexpr std::array<std::string_view, 3> quantizerDirections { "NEAREST", "DOWN", "UP" };
    static constexpr std::array<std::string_view, 4> pathfinderDirections { "FORWARD", "REVERSE", "PENDULUM", "RANDOM" };
    static constexpr std::array<std::string_view, 3> memoryModes { "TOGGLE", "SR LATCH", "D CLOCK" };
    static constexpr std::array<std::string_view, 3> waypointModes { "ONE", "LOOP", "GATE" };
    static constexpr std::array<std::string_view, 2> shiftDirections { "FORWARD", "REVERSE" };
    static constexpr std::array<std::string_view, 5> analogDirections { "FORWARD", "REVERSE", "PENDULUM", "RANDOM", "ADDRESS" };
    static constexpr std::array<std::string_view, 4> analogRanges { "1 V", "2 V", "4 V", "8 V" };
    static constexpr std::array<std::string_view, 2> analogPolarities { "UNIPOLAR", "BIPOLAR" };
    static constexpr std::array<std::string_view, 4> phaseAtlasModes { "FREE", "PHASE", "DIVIDE", "MULTIPLY" };
    static constexpr std::array<std::string_view, 5> phaseAtlasShapes { "SINE", "TRI", "RAMP", "PULSE", "RANDOM" };
    static constexpr std::array<std::string_view, 2> pulseClockModes { "INTERNAL", "HOST" };
    static constexpr std::array<std::string_view, 2> bridgeSources { "MIDI", "HOST" };
    // Indexed by semitones above C and shared by the root parameters of three module types.
    static constexpr std::array<std::string_view, 12> noteNames { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    auto is = [id](std::string_view s) { return id == s; };
    // The labels are the numeric values of ModuleType, so renumbering that enum would attach these
    // settings to other modules.
    switch (static_cast<int>(type))
    {
        case 0: if (is("voices")) setIntegerKnob(knob, 1, 16); return;
        case 11: if (is("engine")) setNamedValues(knob, spectrumEngines); return;
        case 12:
            // Ids other than these two keep the knob's existing text and range.
            if (is("model")) setNamedValues(knob, resonatorModels);
            else if (is("polyphony")) setIntegerKnob(knob, 1, 4);
            return;
        case 13: if (is("media")) setNamedValues(knob, particleMedia); return;
        case 14:
            if (is("mode")) setNamedValues(knob, tidalModes);
            else if (is("outputMode")) setNamedValues(knob, tidalOutputModes);
            else if (is("range")) setNamedValues(knob, tidalRanges);
            else if (is("clockRatio")) setNamedValues(knob, tidalClockRatios);
            return;
        case 15:
            if (is("model")) setNamedValues(knob, chanceModels);
            else if (is("range")) setNamedValues(knob, chanceRanges);
            else if (is("scale")) setNamedValues(knob, chanceScales);
            else if (is("length")) setIntegerKnob(knob, 1, 16);
            return;
        case 16: if (is("carrierShape")) setNamedValues(knob, carrierShapes); return;
        case 17:
            if (is("mode")) setNamedValues(knob, granularModes);
            else if (is("quality")) setNamedValues(knob, granularQuality);
            else if (is("freeze")) setNamedValues(knob, switchValues);
            return;
        case 18:
            if (is("run")) setNamedValues(knob, switchValues);
            else if (is("root")) setNamedValues(knob, noteNames);
            else if (is("scale")) setNamedValues(knob, sequencerScales);
            else if (is("clockMode")) setNamedValues(knob, clockModes);
            else if (is("source")) setNamedValues(knob, sequencerSources);
            return;
        case 21:
            if (is("scale")) setNamedValues(knob, quantizerScales);
            else if (is("root")) setNamedValues(knob, noteNames);
            return;
        case 22: if (is("mode")) setNamedValues(knob, dividerModes); return;
        case 23:
            // Matching by prefix lets one line serve a whole group of ids that differ only in
            // their ending. "rate" and "rotate" don't clash, as neither begins with the other.
            if (begins(id, "rate")) setNamedValues(knob, pulseRates);
            else if (begins(id, "shape")) setNamedValues(knob, pulseShapes);
            else if (begins(id, "hits")) setStepCountValue(knob);
            else if (begins(id, "rotate")) setRotationValue(knob);
            else if (is("swing")) setPercentageValue(knob);
            else if (is("clockMode")) setNamedValues(knob, pulseClockModes);
            else if (begins(id, "chance")) setPercentageValue(knob);
            return;
        case 24: if (is("modeA") || is("modeB")) setNamedValues(knob, arcModes); return;
        case 26: if (is("model")) setNamedValues(knob, impactModels); return;
        case 27:
            if (is("root")) setNamedValues(knob, noteNames);
            else if (is("mode")) setNamedValues(knob, quantizerDirections);
            return;
        case 31: if (is("direction")) setNamedValues(knob, pathfinderDirections); return;
        case 34: if (is("modeA") || is("modeB")) setNamedValues(knob, memoryModes); return;
        case 35:
            if (is("chanceA") || is("chanceB")) setPercentageValue(knob);
            else if (is("repeatsA") || is("repeatsB")) setIntegerKnob(knob, 1, 8);
            return;
        case 41:
            // Looks for the word anywhere in the id, so it may follow a prefix.
            if (contains(id, "ratio")) setNamedValues(knob, meshRatios);
            else if (contains(id, "phase") || contains(id, "width")) setPercentageValue(knob);
            return;
        case 43:
            // On this type whatever is not a chance becomes a whole number within its catalogue
            // limits.
            if (contains(id, "chance")) setPercentageValue(knob);
            else setCatalogIntegerKnob(knob, type, id);
            return;
        case 44: if (is("partials")) setIntegerKnob(knob, 1, 16); return;
        case 50: if (is("mode")) setNamedValues(knob, waypointModes); return;
        case 59:
            if (is("loop")) setNamedValues(knob, switchValues);
            else if (is("length")) setIntegerKnob(knob, 1, 8);
            else if (is("direction")) setNamedValues(knob, shiftDirections);
            return;
        case 60: if (is("voices")) setIntegerKnob(knob, 1, 7); return;
        case 63: if (is("division") || is("bits")) setCatalogIntegerKnob(knob, type, id); return;
        case 64: if (is("transpose") || is("voices")) setCatalogIntegerKnob(knob, type, id); return;
        case 68: if (is("source")) setNamedValues(knob, bridgeSources); return;
        // 0 to 127 is the range of a MIDI data byte.
        case 74: if (begins(id, "cc")) setIntegerKnob(knob, 0, 127); return;
        case 75: if (begins(id, "note")) setIntegerKnob(knob, 0, 127); return;
        case 78: if (is("stages")) setIntegerKnob(knob, 1, 6); return;
        case 83: if (is("vowel")) setVowelValue(knob); return;
        case 84:
            // "range" here selects a voltage span by index, so 2 stands for "4 V"; the rate depth
            // is shown in octaves and the width depth in percent.
            if (is("run")) setNamedValues(knob, switchValues);
            else if (is("first") || is("length")) setIntegerKnob(knob, 1, 8);
            else if (is("range")) setNamedValues(knob, analogRanges);
            else if (is("bipolar")) setNamedValues(knob, analogPolarities);
            else if (is("direction")) setNamedValues(knob, analogDirections);
            else if (is("gateWidth")) setPercentageValue(knob);
            else if (is("rateCvDepth")) setCvDepthValue(knob, true);
            else if (is("widthCvDepth")) setCvDepthValue(knob, false);
            return;
        case 85:
            if (is("mode")) setNamedValues(knob, phaseAtlasModes);
            else if (begins(id, "ratio")) setNamedValues(knob, meshRatios);
            else if (begins(id, "shape")) setNamedValues(knob, phaseAtlasShapes);
            else if (begins(id, "phase")) setPercentageValue(knob);
            return;
        case 86:
            // "shape" is a continuous contour position on this type, unlike types 23 and 85, where
            // it picks from a table.
            if (begins(id, "cycle")) setNamedValues(knob, switchValues);
            else if (begins(id, "shape")) setContourValue(knob);
            return;
        case 87:
        {
            // The braces give the case a scope of its own; modes and names recur below with other
            // contents and sizes.
            static constexpr std::array<std::string_view, 3> modes { "TRIGGER", "LOOP", "DRONE" };
            if (is("mode")) setNamedValues(knob, modes);
            else if (is("width") || is("level") || is("travel") || is("accent") || is("ampRise")) setPercentageValue(knob);
            return;
        }
        case 88:
            // Three kinds of display: percent for mix and level, two decimals for fine, one for
            // shift, spread and the shift depth.
            if (is("mix") || is("level")) setPercentageValue(knob);
            else if (is("fine")) setFixedDecimals(knob, 2);
            else if (is("shift") || is("spread") || is("shiftCvDepth")) setFixedDecimals(knob, 1);
            return;
        case 89:
        {
            static constexpr std::array<std::string_view, 2> modes { "SNAP", "TRACK" };
            // writeMode and the two write limits are whole numbers. readPosition gets two decimals
            // and no new interval, so this code doesn't force it onto whole steps.
            if (is("writeMode")) setNamedValues(knob, modes);
            else if (is("writeFirst") || is("writeLength")) setIntegerKnob(knob, 1, 8);
            else if (is("readPosition")) knob.setNumDecimalPlacesToDisplay(2);
            return;
        }
        case 91:
        {
            // The value is the index and not the ratio: 3 stands for "3/2" and 7 for "8".
            static constexpr std::array<std::string_view, 8> names { "1/4", "1/2", "1", "3/2", "2", "3", "4", "8" };
            if (is("freeze")) setNamedValues(knob, switchValues);
            else if (is("clockDivision")) setNamedValues(knob, names);
            return;
        }
        case 92: if (is("freeze")) setNamedValues(knob, switchValues); return;
        case 93:
        {
            static constexpr std::array<std::string_view, 3> names { "SOFT", "FOLD", "CLIP" };
            if (is("style")) setNamedValues(knob, names);
            return;
        }
        case 94:
        {
            static constexpr std::array<std::string_view, 2> names { "NORMAL", "INVERT" };
            if (is("polarity")) setNamedValues(knob, names);
            return;
        }
        case 95: if (is("voices")) setIntegerKnob(knob, 1, 4); return;
        case 97:
        {
            static constexpr std::array<std::string_view, 3> modes { "FREE", "X/1", "EXT" };
            static constexpr std::array<std::string_view, 2> views { "TIME", "XY" };
            // triggerMode and xy are both stored as indices, so the view switch uses a two-name
            // table like the on and off parameters.
            if (is("triggerMode")) setNamedValues(knob, modes);
            else if (is("xy")) setNamedValues(knob, views);
            return;
        }
        // Types without a case keep whatever the knob was given before.
        default: return;
    }
}

// Turns slider travel from 0 to 1 into a value, along a straight line or, for logarithmic
// parameters, by equal ratios. parameterProportionOfValue is its inverse and has to use the same
// test for the curve.
double parameterValueAtProportion(const ParameterSpec& s, double p) noexcept
{
    const double lo = s.minimum, hi = s.maximum;
    // Catches NaN and both infinities too, so a positive infinity also gives the minimum.
    if (!std::isfinite(p) || p < 0.0)
        return lo;
    p = std::min(p, 1.0);
    if (p == 0.0)
        return lo;
    // Both ends are returned exactly, so rounding in pow can't carry the value past the maximum.
    if (p == 1.0)
        return hi;
    // A ratio needs a minimum above zero; otherwise the straight line is used even for a
    // logarithmic parameter. From 20 to 20000, the middle is 20 * sqrt(1000), about 632.5.
    if (s.logarithmic != 0 && lo > 0.0 && hi > lo)
        return lo * std::pow(hi / lo, p);
    // From -12 to 12, a quarter of the way gives -6. The span is written just as in the inverse,
    // so the two use the same number.
    return lo + static_cast<double>(s.maximum - s.minimum) * p;
}

double parameterProportionOfValue(const ParameterSpec& s, double v) noexcept
{
    const double lo = s.minimum, hi = s.maximum;
    // An empty or reversed range gives 0, which also rules out a division by zero below.
    if (!(hi > lo))
        return 0.0;
    // A value that is not finite is replaced by the default before clamping, since clamp would let
    // NaN through.
    if (!std::isfinite(v))
        v = s.defaultValue;
    v = std::clamp(v, lo, hi);
    // From 20 to 20000, a value of 632.5 gives log(31.6) / log(1000), about 0.5.
    if (lo > 0.0 && s.logarithmic != 0)
        return std::log(v / lo) / std::log(hi / lo);
    return (v - lo) / static_cast<double>(s.maximum - s.minimum);
}

juce::NormalisableRange<double> parameterProportionRange(const ParameterSpec& spec)
{
    // Copied because the range and its two functions may outlive the reference passed in.
    const ParameterSpec s = spec;
    // JUCE takes the function from proportion to value first and its inverse second. Both ignore
    // the limits JUCE hands them and use the copied spec.
    return juce::NormalisableRange<double>(
        s.minimum, s.maximum, [s](double, double, double p) { return parameterValueAtProportion(s, p); },
        [s](double, double, double v) { return parameterProportionOfValue(s, v); });
}

} // namespace kelto::morva
