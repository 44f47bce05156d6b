// Knob value texts: named steps, percentages, times, vowels, contours and counts in both directions.
#include "canvas/ParameterValueText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelto::morva;

namespace
{
// Neither this helper nor parse calls setValue, so where a test below expects a clamped number,
// the text conversion itself has to clamp.
juce::String textOf(juce::Slider& knob, double v) { return knob.getTextFromValue(v); }
double parse(juce::Slider& knob, const char* t) { return knob.getValueFromText(t); }

std::string_view idOf(ModuleType type, std::size_t index) { return moduleSpec(type).parameters[index].id; }

// An unknown id reports a failure without stopping the test and gives index 0, so the caller goes
// on with the module's first parameter and may report further mismatches.
std::size_t indexOf(ModuleType type, std::string_view id)
{
    const auto& ps = moduleSpec(type).parameters;
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (ps[i].id == id)
            return i;
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

// The catalog range goes in first with interval 0, because configureNamedParameter may replace it:
// named values end with interval 1. In the reverse order setRange would put the interval back to
// 0.
void configure(juce::Slider& knob, int type, std::string_view id)
{
    const auto t = static_cast<ModuleType>(type);
    const auto& s = moduleSpec(t).parameters[indexOf(t, id)];
    knob.setRange(s.minimum, s.maximum, 0.0);
    configureNamedParameter(knob, t, id);
}
} // namespace

TEST(TimeText, WritesMillisecondsBelowOneSecondAndTrimsZeros)
{
    // Values below one second are multiplied by 1000, so 0.0025 gives 2.5 ms. Rounding can reach a
    // whole number, as 0.0099999 does with 10 ms. Trimming zeros must stop at the decimal point,
    // or 100 s would shrink to 1 s.
    const std::pair<double, const char*> cases[] = {
        { 0.0025, "2.5 ms" }, { 0.02, "20 ms" },   { 0.45, "450 ms" }, { 1.5, "1.5 s" },     { 12.25, "12.25 s" },
        { 0.0, "0 ms" },      { 0.0099999, "10 ms" }, { 9.9999, "10 s" }, { 100.0, "100 s" }, { -0.5, "-500 ms" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatTimeValue(seconds), juce::String(text)) << seconds;
}

TEST(TimeText, ReadsSecondsOrMillisecondsClampedToTheKnob)
{
    juce::Slider knob;
    knob.setRange(0.001, 10.0, 0.0);
    setTimeValue(knob);
    // A number without a unit is seconds, and ms divides by 1000 whatever its case or the spaces
    // around it. 99 is held to the maximum, 10, and text without a number ends at the minimum,
    // 0.001.
    EXPECT_DOUBLE_EQ(parse(knob, "250ms"), 0.25);
    EXPECT_DOUBLE_EQ(parse(knob, " 250 MS "), 0.25);
    EXPECT_DOUBLE_EQ(parse(knob, "0.25"), 0.25);
    EXPECT_DOUBLE_EQ(parse(knob, "99"), 10.0);
    EXPECT_DOUBLE_EQ(parse(knob, "abc"), 0.001);
    EXPECT_EQ(textOf(knob, 0.45), "450 ms");
}

TEST(VowelText, NamesVowelsAndMorphsBetweenThem)
{
    // The vowels sit at 0 to 4 and the fraction between two becomes the percentage. The snap to a
    // plain name works just above a vowel: 0.000005 shows A, while 3.999999 keeps its pair and
    // rounds 99.9999 to 100.0%.
    const std::pair<double, const char*> cases[] = {
        { 4.0, "U" }, { 3.999999, "O>U 100.0%" }, { -1.0, "A" }, { 0.000005, "A" }, { 1.35, "E>I 35.0%" }, { 9.0, "U" },
    };
    for (const auto& [p, text] : cases)
        EXPECT_EQ(formatVowelPosition(p), juce::String(text)) << p;
}

TEST(VowelText, ReadsVowelsMorphsAndNumbers)
{
    juce::Slider knob;
    configure(knob, 83, "vowel");
    EXPECT_EQ(textOf(knob, 1.35), "E>I 35.0%");
    EXPECT_NEAR(parse(knob, "e>i 35.0%"), 1.35, 1e-12);
    EXPECT_DOUBLE_EQ(parse(knob, " i "), 2.0);
    EXPECT_DOUBLE_EQ(parse(knob, "U"), 4.0);
    // 250% on from O at 3 would reach 5.5, so the result is held at U, 4.
    EXPECT_DOUBLE_EQ(parse(knob, "O>U 250%"), 4.0);
    EXPECT_DOUBLE_EQ(parse(knob, "7"), 4.0);
    EXPECT_DOUBLE_EQ(parse(knob, "x"), 0.0);
}

TEST(NamedValues, RoundsHalfAwayFromZeroAndClampsTheIndex)
{
    juce::Slider knob;
    configure(knob, 14, "mode"); // AD, LOOP, AR
    EXPECT_EQ(knob.getMinimum(), 0.0);
    EXPECT_EQ(knob.getMaximum(), 2.0);
    EXPECT_EQ(knob.getInterval(), 1.0);
    // The 0.5 case below is the telling one, since rounding to even would give 0 and AD; 1.5 gives
    // 2 under both rules. NaN must be caught before the conversion to an index, which C++ leaves
    // undefined for it.
    EXPECT_EQ(textOf(knob, 1.5), "AR");
    EXPECT_EQ(textOf(knob, 0.5), "LOOP");
    EXPECT_EQ(textOf(knob, -4.0), "AD");
    EXPECT_EQ(textOf(knob, 100.0), "AR");
    EXPECT_EQ(textOf(knob, std::numeric_limits<double>::quiet_NaN()), "AD");
    EXPECT_DOUBLE_EQ(parse(knob, "lOoP"), 1.0);
    EXPECT_DOUBLE_EQ(parse(knob, "7"), 2.0);
    EXPECT_DOUBLE_EQ(parse(knob, "abc"), 0.0);
    EXPECT_DOUBLE_EQ(parse(knob, "loop "), 0.0); // names compare the text as typed
}

TEST(NamedValues, TablesMatchTheCatalogRanges)
{
    const std::pair<int, const char*> named[] = {
        { 11, "engine" }, { 12, "model" }, { 13, "media" }, { 14, "outputMode" }, { 14, "clockRatio" }, { 15, "model" },
        { 15, "scale" },  { 16, "carrierShape" }, { 17, "quality" }, { 18, "root" }, { 21, "scale" }, { 22, "mode" },
        { 24, "modeA" },  { 26, "model" }, { 27, "mode" }, { 31, "direction" }, { 34, "modeB" }, { 50, "mode" },
        { 68, "source" }, { 84, "range" }, { 84, "direction" }, { 85, "mode" }, { 87, "mode" }, { 89, "writeMode" },
        { 91, "clockDivision" }, { 93, "style" }, { 94, "polarity" },
    };
    // configure sets the catalog range first, so a difference here means that
    // configureNamedParameter replaced it with other limits, for instance a range sized to a
    // longer name list.
    for (const auto& [type, id] : named)
    {
        const auto t = static_cast<ModuleType>(type);
        const auto& s = moduleSpec(t).parameters[indexOf(t, id)];
        juce::Slider knob;
        configure(knob, type, id);
        EXPECT_EQ(knob.getMaximum(), static_cast<double>(s.maximum)) << type << " " << id;
        EXPECT_EQ(knob.getMinimum(), static_cast<double>(s.minimum)) << type << " " << id;
    }
}

TEST(NamedValues, ShowsTheFirstAndLastNames)
{
    juce::Slider knob;
    configure(knob, 11, "engine");
    EXPECT_EQ(textOf(knob, 0), "VA VCF");
    EXPECT_EQ(textOf(knob, 23), "HI-HAT");
    EXPECT_DOUBLE_EQ(parse(knob, "fm c"), 4.0);
    juce::Slider root;
    configure(root, 21, "root");
    EXPECT_EQ(textOf(root, 1), "C#");
    juce::Slider division;
    configure(division, 91, "clockDivision");
    EXPECT_EQ(textOf(division, 3), "3/2");
}

TEST(PercentText, RoundsHalfToEvenAndReadsBackThreeWays)
{
    juce::Slider knob;
    knob.setRange(0.0, 1.0, 0.0);
    setPercentageValue(knob);
    EXPECT_EQ(textOf(knob, 0.35), "35%");
    EXPECT_EQ(textOf(knob, 1.05), "105%");
    // 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true ties and go to the even
    // numbers 12 and 38.
    EXPECT_EQ(textOf(knob, 0.125), "12%");
    EXPECT_EQ(textOf(knob, 0.375), "38%");
    // Without a percent sign the size of the number decides: 35 is divided by 100, 0.35 is the
    // proportion itself. 120 becomes 1.2 and is held to 1, though the display direction shows 105%
    // unclamped.
    EXPECT_DOUBLE_EQ(parse(knob, "35"), 0.35);
    EXPECT_DOUBLE_EQ(parse(knob, "35%"), 0.35);
    EXPECT_DOUBLE_EQ(parse(knob, "0.35"), 0.35);
    EXPECT_DOUBLE_EQ(parse(knob, "120"), 1.0);

    juce::Slider bipolar;
    bipolar.setRange(-1.0, 1.0, 0.0);
    setPercentageValue(bipolar);
    EXPECT_DOUBLE_EQ(parse(bipolar, "0.5"), 0.5);
    EXPECT_DOUBLE_EQ(parse(bipolar, "50"), 0.5);
    EXPECT_DOUBLE_EQ(parse(bipolar, "-300%"), -1.0);
}

TEST(ContourText, NamesContoursWithTheirMorphAmount)
{
    juce::Slider knob;
    configure(knob, 86, std::string(idOf(ModuleType(86), indexOf(ModuleType(86), "shapeA"))).c_str());
    // The whole part picks the contour and the fraction is shown in hundredths. At 1.996 the
    // fraction rounds to 100 without moving on to the next name.
    const std::pair<double, const char*> cases[] = {
        { 1.0, "BELL" }, { 1.35, "BELL+35" }, { 7.0, "ARCH" }, { 6.5, "NOTCH+50" }, { 1.996, "BELL+100" }, { -3.0, "TRI" }, { 9.0, "ARCH" },
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(textOf(knob, v), juce::String(text)) << v;
    EXPECT_DOUBLE_EQ(parse(knob, "arch"), 7.0);
    // The amount is not held to 100: 250 adds 2.5 to TWIN at 3, which still lies inside the range.
    EXPECT_DOUBLE_EQ(parse(knob, "TWIN+250"), 5.5);
    EXPECT_NEAR(parse(knob, "bell+35"), 1.35, 1e-12);
    EXPECT_DOUBLE_EQ(parse(knob, "PLAT"), 2.0);
    EXPECT_DOUBLE_EQ(parse(knob, "12"), 7.0);
}

TEST(CountTexts, StepCountsRotationsAndIntegers)
{
    juce::Slider hits, rotate, voices;
    configure(hits, 23, "hitsA");
    configure(rotate, 23, "rotateA");
    configure(voices, 0, "voices");
    EXPECT_EQ(textOf(hits, 16), "16/16");
    // A half stays at 12 here, unlike the named values, where it moves away from zero.
    EXPECT_EQ(textOf(hits, 12.5), "12/16");
    EXPECT_EQ(textOf(rotate, 3), "R 03");
    EXPECT_EQ(textOf(rotate, 12), "R 12");
    EXPECT_EQ(textOf(rotate, 40), "R 15");
    EXPECT_EQ(voices.getMinimum(), 1.0);
    EXPECT_EQ(voices.getMaximum(), 16.0);
    EXPECT_EQ(voices.getNumDecimalPlacesToDisplay(), 0);
}

TEST(FixedTexts, CvDepthsAndDecimals)
{
    juce::Slider rate, width, fine, shift;
    configure(rate, 84, "rateCvDepth");
    configure(width, 84, "widthCvDepth");
    configure(fine, 88, "fine");
    configure(shift, 88, "shift");
    EXPECT_EQ(textOf(rate, 1.0), "1.00 oct/V");
    EXPECT_EQ(textOf(width, 10.0), "10.0 %/V");
    EXPECT_DOUBLE_EQ(parse(rate, "2.5 oct/V"), 2.5);
    EXPECT_EQ(textOf(fine, 0.5), "0.50");
    // 3.25 is an exact tie at one decimal and goes to the even digit.
    EXPECT_EQ(textOf(shift, 3.25), "3.2");
}

TEST(UnconfiguredKnobs, KeepTheDefaultText)
{
    juce::Slider knob;
    knob.setRange(20.0, 20000.0, 0.0);
    knob.setNumDecimalPlacesToDisplay(1);
    // This parameter gets no special text, so the one-decimal display set beforehand has to
    // survive the call.
    configureNamedParameter(knob, ModuleType::vco, idOf(ModuleType::vco, 0));
    EXPECT_EQ(textOf(knob, 1800.0), "1800.0");
}

TEST(ProportionMapping, LogarithmicAndLinearParameters)
{
    // The last field selects the curve, and 1 gives the logarithmic one. The range spans a factor
    // of 1000, so half way is 20 * 1000^0.5 = 632.4555.
    const ParameterSpec cutoff { "cutoff", "CUTOFF", 20.0f, 20000.0f, 1000.0f, "Hz", 1 };
    EXPECT_NEAR(parameterValueAtProportion(cutoff, 0.5), 632.4555, 1e-3);
    EXPECT_DOUBLE_EQ(parameterProportionOfValue(cutoff, 20000.0), 1.0);
    EXPECT_DOUBLE_EQ(parameterProportionOfValue(cutoff, 5.0), 0.0);
    EXPECT_DOUBLE_EQ(parameterValueAtProportion(cutoff, std::nan("")), 20.0);
    EXPECT_DOUBLE_EQ(parameterValueAtProportion(cutoff, -1.0), 20.0);
    EXPECT_DOUBLE_EQ(parameterValueAtProportion(cutoff, 3.0), 20000.0);
    // A NaN value falls back to the default, 1000, so the result is ln(1000 / 20) / ln(20000 /
    // 20), about 0.566. A NaN proportion gives the minimum instead.
    EXPECT_NEAR(parameterProportionOfValue(cutoff, std::nan("")), std::log(50.0) / std::log(1000.0), 1e-12);

    // With equal limits the span is zero and cannot be divided by, so the proportion has to be 0.
    const ParameterSpec flat { "x", "X", 2.0f, 2.0f, 2.0f, "", 1 };
    EXPECT_EQ(parameterProportionOfValue(flat, 2.0), 0.0);
    EXPECT_EQ(parameterProportionOfValue(flat, 100.0), 0.0);

    const ParameterSpec linear { "y", "Y", -1.0f, 1.0f, 0.0f, "", 0 };
    EXPECT_DOUBLE_EQ(parameterValueAtProportion(linear, 0.25), -0.5);
    EXPECT_DOUBLE_EQ(parameterProportionOfValue(linear, 0.0), 0.5);

    juce::Slider knob;
    knob.setNormalisableRange(parameterProportionRange(cutoff));
    EXPECT_NEAR(knob.proportionOfLengthToValue(0.5), 632.4555, 1e-3);
}
