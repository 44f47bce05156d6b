// The filter monitor's texts: summary rows per filter, output readouts, the diode and twin analysis
// columns and the panel's two base fields.
#include "MonitorFixture.h"

#include "monitors/FilterResponseMonitor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelto::morva;

namespace
{
using monitors_test::Knobs;
using monitors_test::knobs;

// The rate is fixed at 48 kHz, since these tests look at texts and not at the rate handling.
FilterResponseModel knobModel(ModuleType type, const Knobs& changes = {})
{
    return FilterResponseModel(FilterResponseModel::readingFromParameters(type, knobs(type, changes), 48000.0));
}

CascadeResponseReading cascadeAt(float cutoff)
{
    CascadeResponseReading r;
    r.cutoff = cutoff;
    r.q = 0.7f;
    // The reading holds the drive as a gain, 1 + 8 x 0.25 = 3, and the summary has to turn it back
    // into the knob's 25%.
    r.drive = 1.0f + 8.0f * 0.25f;
    r.sampleRate = 48000.0f;
    r.channels = 2;
    r.valid = 1;
    return r;
}

// Left and right get equal shelf gains, so a row can differ between the sides only by its label.
// The normalled flag picks the mono or the stereo mode text.
ToneResponseReading toneWith(float low, float high, bool normalled)
{
    ToneResponseReading r;
    r.pivot = 2500.0f;
    r.coefficient = 0.3f;
    r.leftLowGain = r.rightLowGain = low;
    r.leftHighGain = r.rightHighGain = high;
    r.drive = 0.2f;
    r.mix = 1.0f;
    r.level = 0.8f;
    r.sampleRate = 48000.0f;
    r.channels = 2;
    r.rightUnpatched = normalled ? 1 : 0;
    r.valid = 1;
    return r;
}
} // namespace

TEST(FilterReadouts, CascadeRowsShowLiveChannelsAndCutoffUnits)
{
    auto rows = filterSummaryRows(FilterResponseModel(cascadeAt(1000.0f)), true);
    EXPECT_EQ(rows.count, 4);
    EXPECT_EQ(rows.rows[0], "LIVE CH1 / 2 CH");
    EXPECT_EQ(rows.rows[1], "1.00 kHz");
    EXPECT_EQ(rows.rows[2], "Q 0.7  DRV 25%");
    EXPECT_EQ(rows.rows[3], "SMALL SIGNAL / dB");
    // Just under the switch to kHz: 999.5 is shown in Hz with one decimal, 1000 as kHz with two.
    EXPECT_EQ(filterSummaryRows(FilterResponseModel(cascadeAt(999.5f)), true).rows[1], "999.5 Hz");
    // The reading still says two channels, but the second argument decides whether the row may
    // call itself live.
    EXPECT_EQ(filterSummaryRows(FilterResponseModel(cascadeAt(999.5f)), false).rows[0], "BASE / NO AUDIO");
}

TEST(FilterReadouts, ToneRowsShowModeShelvesAndPivot)
{
    // Unity shelf gains must read +0.0 dB. Drive is a plain 0..1 amount here, unlike the cascade's
    // gain, so 0.2 shows as 20%.
    const auto mono = filterSummaryRows(FilterResponseModel(toneWith(1.0f, 1.0f, true)), true);
    EXPECT_EQ(mono.rows[0], "MONO L>R / CV CH1 / 2 CH");
    EXPECT_EQ(mono.rows[1], "PIVOT 2.50k Hz / D 20% / MIX 100% / LVL 80%");
    EXPECT_EQ(mono.rows[2], "LEFT  BASS +0.0 / TREBLE +0.0 dB");
    EXPECT_EQ(mono.rows[4], "LOW/HIGH FROM MID / SMALL SIGNAL / dB");
    // Gains of 0.5 and 2 are -6.02 and +6.02 dB, which also proves that bass and treble are not
    // swapped.
    const auto stereo = filterSummaryRows(FilterResponseModel(toneWith(0.5f, 2.0f, false)), true);
    EXPECT_EQ(stereo.rows[0], "STEREO / CV CH1 / 2 CH");
    EXPECT_EQ(stereo.rows[3], "RIGHT  BASS -6.0 / TREBLE +6.0 dB");
    // Without audio the mode gives way to the base text, although the reading has the normalled
    // flag set.
    EXPECT_EQ(filterSummaryRows(FilterResponseModel(toneWith(1.0f, 1.0f, true)), false).rows[0], "BASE / NO AUDIO / CV CH1");
}

TEST(FilterReadouts, RowsOfTheOtherFiltersFromKnobs)
{
    // One expected row per entry; knobs not listed keep the values the fixture supplies.
    struct Case
    {
        ModuleType type;
        Knobs knobs;
        int row;
        const char* text;
    };
    // Ladder: feedback 4.784 oscillates, 0.7728 is the small-signal case. The percentages round a
    // half to the even number, so 12.5 shows 12 and 13.5 shows 14. Vowel 1.5 lies halfway from E
    // to I, while 4 is exactly U and shows a single letter. Spectral ridges at one octave of
    // spread are 410, 820 and 1640 Hz.
    const std::vector<Case> cases {
        { ModuleType::ladderMorva, { { 1, 1.0f }, { 2, 0.6f }, { 4, 0.75f } }, 3, "OSC / LVL 75%" },
        { ModuleType::ladderMorva, { { 1, 0.35f }, { 2, 0.2f }, { 4, 0.75f } }, 3, "SMALL / LVL 75%" },
        { ModuleType::ladderMorva, { { 1, 0.125f }, { 2, 0.135f } }, 2, "RES 12% D 14%" },
        { ModuleType::formantChamber, { { 0, 110.0f }, { 1, 1.5f } }, 1, "ROOT 110.0 Hz / E>I 50.0%" },
        { ModuleType::formantChamber, { { 0, 110.0f }, { 1, 4.0f } }, 1, "ROOT 110.0 Hz / U" },
        { ModuleType::twinMorph, { { 0, 1000.0f }, { 3, 0.0f } }, 1, "A 1.00k / B 1.00k Hz" },
        { ModuleType::spectralDelta, { { 0, 820.0f }, { 1, 1.0f }, { 2, 0.5f } }, 2, "A 410.0 / B 820.0 / C 1.64k Hz" },
        { ModuleType::spectralDelta, { { 0, 820.0f }, { 2, 0.5f } }, 1, "820.0 Hz / RES 50%" },
        { ModuleType::diodeRidge, { { 3, -0.15f }, { 5, 0.9f } }, 3, "CHAR -0.15 / LVL 90%" },
    };
    for (const auto& c : cases)
    {
        // Passing false makes row 0 the base text for each of these filters.
        const auto rows = filterSummaryRows(knobModel(c.type, c.knobs), false);
        EXPECT_EQ(rows.rows[std::size_t(c.row)], c.text) << int(c.type);
        EXPECT_EQ(rows.rows[0], "BASE / NO AUDIO");
    }
}

TEST(FilterReadouts, AnalysisColumnsOfDiodeAndTwin)
{
    // The column describes the shaper's response to a sine: a bias from the character knob makes
    // it asymmetric, which gives a DC offset and a second harmonic.
    const auto defaults = filterAnalysisLines(knobModel(ModuleType::diodeRidge, { { 2, 0.3f }, { 3, 0.15f } }));
    EXPECT_EQ(defaults[0], "SHAPER / LOW SINE");
    EXPECT_EQ(defaults[1], "DC/A +0.068");
    EXPECT_EQ(defaults[2], "H2/F 1.8%");
    // Without drive the shaper adds neither offset nor harmonic, however far the character is
    // turned.
    const auto undriven = filterAnalysisLines(knobModel(ModuleType::diodeRidge, { { 2, 0.0f }, { 3, 0.7f } }));
    EXPECT_EQ(undriven[1], "DC/A +0.000");
    EXPECT_EQ(undriven[2], "H2/F 0.0%");
    // Zero character is symmetric. The rounded zero has to carry a plus sign, never a minus.
    EXPECT_EQ(filterAnalysisLines(knobModel(ModuleType::diodeRidge, { { 2, 0.8f }, { 3, 0.0f } }))[1], "DC/A +0.000");
    // Turning the character negative flips the sign of the offset.
    EXPECT_TRUE(filterAnalysisLines(knobModel(ModuleType::diodeRidge, { { 2, 0.5f }, { 3, -0.5f } }))[1].startsWith("DC/A -0."));

    struct Case { float morph; const char* line; };
    // A runs from LP over BP to HP while B runs the other way, so they meet at BP for 0.5. A
    // position between two shapes, such as 0.25, names both ends with an arrow.
    for (const Case c : { Case { 0.0f, "A LP / B HP" }, Case { 0.5f, "A BP / B BP" }, Case { 0.25f, "A LP>BP / B BP>HP" },
                          Case { 1.0f, "A HP / B LP" } })
    {
        const auto lines = filterAnalysisLines(knobModel(ModuleType::twinMorph, { { 0, 2500.0f }, { 2, c.morph }, { 6, 0.5f } }));
        EXPECT_EQ(lines[0], "COMPLEMENTARY MORPH");
        EXPECT_EQ(lines[1], c.line);
        EXPECT_EQ(lines[2], "COMMON 2.50k Hz / LVL 50%");
    }
    // Filters without an analysis column give empty lines, not an error.
    EXPECT_EQ(filterAnalysisLines(knobModel(ModuleType::vcf))[0], "");
}

TEST(FilterReadouts, OutputTexts)
{
    // The pair is voltage and channel count. -0.004 rounds to zero and must lose its minus sign.
    EXPECT_EQ(filterOutputText("LP", { -0.004f, 1 }), "LP 0.00 V");
    EXPECT_EQ(filterOutputText("LP", { -1.234f, 2 }), "LP -1.23 V");
    // With no channels the voltage means nothing, so dashes replace the 3.0.
    EXPECT_EQ(filterOutputText("RIDGE A", { 3.0f, 0 }), "RIDGE A -- V");
}

TEST(FilterBaseFields, TwoTextsPerFilterAndNoneForOtherTypes)
{
    struct Case
    {
        ModuleType type;
        Knobs knobs;
        const char* first;
        const char* second;
    };
    // Signed knobs keep their sign in percent, as in CHAR -15%, while spreads read in octaves and
    // the tone tilt in dB. The ladder row meets the same rounding of halves as the summary.
    const std::vector<Case> cases {
        { ModuleType::vcf, { { 1, 0.25f }, { 2, 0.15f } }, "RES 25%", "DRIVE 15%" },
        { ModuleType::ladderMorva, { { 1, 0.125f }, { 2, 0.135f } }, "RES 12%", "DRIVE 14%" },
        { ModuleType::diodeRidge, { { 1, 0.5f }, { 3, -0.15f } }, "RES 50%", "CHAR -15%" },
        { ModuleType::twinMorph, { { 2, 0.4f }, { 3, 0.6f } }, "MORPH 40%", "SPR 0.60 oct" },
        { ModuleType::formantChamber, { { 1, 0.0f }, { 2, 0.7f } }, "VOWEL A", "FOCUS 70%" },
        { ModuleType::spectralDelta, { { 1, 1.25f }, { 3, -0.5f } }, "SPR 1.25 oct", "TILT -50%" },
        { ModuleType::toneHorizon, { { 1, -3.0f }, { 4, 0.5f } }, "TILT -3.0 dB", "MIX 50%" },
    };
    for (const auto& c : cases)
    {
        // Knobs not listed are zero here, not the module's defaults.
        std::array<float, maxModuleParameters> p {};
        for (const auto& [i, v] : c.knobs)
            p[std::size_t(i)] = v;
        const auto fields = filterBaseMonitorFields(c.type, p);
        // The fields are dereferenced next, so an empty result has to end the test.
        ASSERT_TRUE(fields.has_value()) << int(c.type);
        EXPECT_EQ((*fields)[0], c.first);
        EXPECT_EQ((*fields)[1], c.second);
    }
    const std::array<float, maxModuleParameters> p {};
    // Besides modules that are not filters, the list holds 97 and 200, which lie beyond the type
    // numbers 0 to 96 the display tests walk through; they must give no fields either.
    for (int type : { 0, 1, 44, 78, 84, 96, 97, 200 })
        EXPECT_FALSE(filterBaseMonitorFields(static_cast<ModuleType>(type), p).has_value()) << type;
}
