// The readout line of the types without a monitor, as text.
#include "faces/PanelReadouts.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace kelto::morva;

namespace
{
struct ReadoutCase
{
    int type;
    float display;
    std::vector<std::pair<int, float>> parameters;
    const char* expected;
};

// Starts from the default value of each parameter in the type's spec and then overwrites those the
// case lists, so a case names just the parameters its text depends on. Fields not set here, such
// as the bank flag and the first knob, keep the initial values of ReadoutInputs.
ReadoutInputs inputsOf(const ReadoutCase& c)
{
    ReadoutInputs in;
    in.type = static_cast<ModuleType>(c.type);
    const auto& spec = moduleSpec(in.type);
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        in.parameters[i] = spec.parameters[i].defaultValue;
    // Runs after the defaults, which would otherwise overwrite the case's own values. The index is
    // used as it stands, so a case may only name one that in.parameters has.
    for (const auto& [index, value] : c.parameters)
        in.parameters[static_cast<std::size_t>(index)] = value;
    in.display = c.display;
    return in;
}
} // namespace

TEST(Readout, ValueDrivenLinesFollowTheirFormats)
{
    // Some displays pack two numbers: 74500 is controller 74 with 500 thousandths, shown as 50%,
    // and 3076 is 12 * 256 + 4, shown as 12 bit and 4x. Others combine parameters: 2 semitones and
    // 50 cents give +2.50 st, and 24 semitones above 261.6 Hz are two octaves, 1046.5 Hz. A
    // display that is not a number reads like 0 in the last row.
    const std::vector<ReadoutCase> cases {
        { 1, 0.0f, { { 0, 0.0f }, { 1, 0.0f } }, "261.6 Hz" },
        { 1, 0.0f, { { 0, 24.0f }, { 1, 0.0f } }, "1046.5 Hz" },
        { 4, 0.0f, { { 0, 1.0f } }, "1.00 Hz" },
        { 70, 0.0f, { { 0, 8.0f } }, "8.00 Hz" },
        { 70, 12.34f, {}, "12.3 Hz" },
        { 85, 2.5f, {}, "2.500 Hz" },
        { 85, 1500.0f, {}, "1.50 kHz" },
        { 77, 55.0f, {}, "55.0 Hz" },
        { 77, 220.0f, {}, "220 Hz" },
        { 77, 0.0f, {}, "-- Hz" },
        { 74, 74500.0f, {}, "CC 074 50%" },
        { 74, 0.0f, {}, "CC --" },
        { 69, 0.0f, {}, "+0.00 st" },
        { 69, -1.5f, {}, "-1.50 st" },
        { 63, 3076.0f, {}, "12 bit / 4x" },
        { 63, 3072.0f, { { 0, 12.0f }, { 1, 4.0f } }, "12 bit / 4x" },
        { 22, 0.0f, {}, "--- BPM" },
        { 22, 120.0f, {}, "120.0 BPM" },
        { 68, 0.0f, { { 2, 0.0f } }, "M WAIT" },
        { 37, 7.0f, {}, "4 / 4" },
        { 50, 0.0f, {}, "IDLE" },
        { 50, 6.0f, {}, "STAGE 4" },
        { 75, 3.4f, {}, "3 ACTIVE" },
        { 19, 0.0f, {}, "0.00 V" },
        { 24, 1.234f, {}, "BUS 1.23 V" },
        { 56, 2.0f, {}, "2.00 V ENV" },
        { 21, 60.0f, {}, "C4" },
        { 21, 0.0f, { { 2, 7.0f } }, "G4" },
        { 27, 0.0f, { { 0, 0.0f }, { 6, 0.0f }, { 7, 0.0f }, { 8, 0.0f }, { 9, 0.0f }, { 10, 0.0f }, { 11, 0.0f },
                      { 12, 0.0f }, { 13, 0.0f }, { 14, 0.0f }, { 15, 0.0f }, { 16, 0.0f }, { 17, 0.0f } }, "C / 1 NOTES" },
        { 42, 3.0f, { { 9, 1.0f } }, "S3  <" },
        { 49, 0.0f, { { 0, 2.5f } }, "CELL 4" },
        { 10, 0.0f, {}, "BUFFERED 1 > 4" },
        { 51, 0.0f, {}, "4 CASCADED BUSES" },
        { 86, 0.0f, { { 0, 1.0f }, { 5, 1.0f } }, "A 1 s / CYCLE" },
        { 72, 0.0f, { { 0, 2.0f }, { 1, 50.0f } }, "+2.50 st" },
        { 1, std::numeric_limits<float>::quiet_NaN(), { { 0, 0.0f }, { 1, 0.0f } }, "261.6 Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(readoutLineText(inputsOf(c)), juce::String(c.expected)) << "type " << c.type << " v " << c.display;
}

TEST(Readout, ClipCellWithoutSampleAndSequencerPatternParts)
{
    ReadoutInputs clip;
    clip.type = ModuleType::clipCell;
    // Beyond the end on purpose: the position is held at 100%, and without a sample it is not
    // shown at all.
    clip.display = 1.7f;
    EXPECT_EQ(readoutLineText(clip), "NO SAMPLE");
    clip.sampleAssigned = true;
    EXPECT_EQ(readoutLineText(clip), "POS 100%");

    ReadoutInputs seq;
    seq.type = ModuleType::matrixSequencer;
    seq.parameters[1] = 120.0f;
    // Patterns, tracks and steps count from 0 here and from 1 in the text. Without a bank the
    // playing pattern is left out; with one, selected 1 and playing 4 become E2/P5.
    seq.playingPattern = 4;
    EXPECT_EQ(readoutLineText(seq), "120.0 BPM  P1 T01 S01  C4");
    seq.hasBank = true;
    seq.selectedPattern = 1;
    seq.chainEnabled = true;
    seq.selectedTrack = 9;
    seq.selectedStep = 15;
    // The highest MIDI note: with 60 as C4, 127 lies five octaves and seven semitones higher, at
    // G9.
    seq.pitch = 127;
    EXPECT_EQ(readoutLineText(seq), "120.0 BPM  E2/P5 T10 S16  G9");
    // A negative index means that no pattern plays, so the selected one stands alone as P2.
    seq.playingPattern = -1;
    EXPECT_EQ(readoutLineText(seq), "120.0 BPM  P2 T10 S16  G9");
}

TEST(Readout, DefaultRuleUsesTheFirstKnobsLabelValueAndUnit)
{
    juce::Slider knob;
    knob.setRange(0.0, 10.0, 0.0);
    knob.setNumDecimalPlacesToDisplay(2);
    ReadoutInputs in;
    in.type = ModuleType::noise;
    in.parameters[0] = 5.0f;
    // Differs from parameter 0, so a line built from the wrong parameter would show 9.00.
    in.parameters[1] = 9.0f;
    in.firstKnob = &knob;
    in.firstKnobParameter = 0;
    const auto* parameter = parameterSpec(ModuleType::noise, 0);
    ASSERT_NE(parameter, nullptr);
    juce::String expected = juce::String(std::string(parameter->label)) + " 5.00";
    if (!parameter->unit.empty() && parameter->unit != "s")
        expected << " " << juce::String(std::string(parameter->unit));
    EXPECT_EQ(readoutLineText(in), expected);
    // Without a knob the rule has no label or value to show, and the line falls back to the text
    // that type 10 gives in the table above.
    in.firstKnob = nullptr;
    EXPECT_EQ(readoutLineText(in), "BUFFERED 1 > 4");
}
