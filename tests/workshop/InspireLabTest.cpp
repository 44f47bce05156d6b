// INSPIRE LAB: seeds, the six partial variations and NEW PATCH.
#include "WorkshopFixture.h"

#include "engine/HostControlMapping.h"
#include "workshop/LabVariation.h"

#include <set>

using namespace workshop_test;

namespace
{
using InspireLab = WorkshopFixture;

// Looks parameters up by id so that tests do not depend on their order in the catalog. An unknown
// id records a failure and returns 0, which lets the test run on with a valid index for any type
// that has parameters.
std::size_t parameterIndex(ModuleType type, std::string_view id)
{
    const auto& parameters = moduleSpec(type).parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id == id)
            return i;
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

// Adds one sequencer of each kind to the voice patch. nextModuleId is raised to 8 so that it stays
// above the ids 6 and 7 used here.
PatchSnapshot withSequencers()
{
    PatchSnapshot s = voicePatch();
    s.modules.push_back(placement(6, ModuleType::voltageCarousel, 70));
    s.modules.push_back(placement(7, ModuleType::matrixSequencer, 0, 1));
    s.nextModuleId = 8;
    return s;
}
} // namespace

TEST(LabSeed, ReadsHexDigitsAndSkipsTheRest)
{
    // Characters that are not hex digits are skipped rather than ending the number, so "1-2 x3"
    // reads as 0x123, and text without any digit gives 0. Overlong input keeps its last 16 digits.
    const std::pair<const char*, std::uint64_t> cases[] = {
        { "ff", 0xff }, { "00FF", 0xff }, { "zz", 0 }, { "1-2 x3", 0x123 },
        { "fffffffffffffffff1", 0xfffffffffffffff1ull }, // wraps modulo 2^64
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(labSeedFromText(text), value) << text;
}

// Both refusals hold for every kind and report their own message: an enabled morph stops the plan,
// and a patch of just MIDI CV and audio output offers nothing to vary.
TEST(LabVariationPlan, MorphOrNothingEligibleLeavesThePatch)
{
    PatchSnapshot morphing = voicePatch();
    morphing.workshop.enabled = true;
    PatchSnapshot bare;
    bare.modules = { placement(1, ModuleType::midiCv, 0), placement(2, ModuleType::audioOutput, 12) };
    for (int kind = 0; kind < labVariationKindCount; ++kind)
    {
        const auto refused = planLabVariation(morphing, kind, 7);
        EXPECT_FALSE(refused.changed);
        EXPECT_EQ(refused.message, labMorphRefusal);
        const auto empty = planLabVariation(bare, kind, 7);
        EXPECT_FALSE(empty.changed);
        EXPECT_EQ(empty.message, labNothingVaried);
    }
}

TEST(LabVariationPlan, VariedValuesStayInsideTheirSafeBounds)
{
    PatchSnapshot s = voicePatch();
    auto& vcf = *s.findModule(vcfId);
    const auto cutoff = parameterIndex(ModuleType::vcf, "cutoff");
    const auto resonance = parameterIndex(ModuleType::vcf, "resonance");
    const auto drive = parameterIndex(ModuleType::vcf, "drive");
    // Starts the filter above its safe limits, so the checks prove that a variation pulls values
    // back into bounds and does not merely stay near the old ones.
    vcf.parameters[cutoff] = 20000.0f;
    vcf.parameters[resonance] = 0.98f;
    vcf.parameters[drive] = 1.0f;
    s.findModule(lfoId)->parameters[1] = 0.0f; // depth at its minimum
    // Runs 40 seeds for each of four kinds, 160 plans in all, because a single draw could land
    // inside the bounds by luck.
    for (std::uint64_t seed = 0; seed < 40; ++seed)
        for (const int kind : { 0, 1, 2, 5 })
        {
            const auto result = planLabVariation(s, kind, seed);
            ASSERT_TRUE(result.changed);
            if (kind == 2 || kind == 5)
            {
                // A depth of zero has to come up to at least 10 * 0.02 = 0.2, otherwise the
                // modulation would remain silent. The 1e-6 allows for float rounding.
                EXPECT_GE(result.patch.findModule(lfoId)->parameters[1], 10.0f * 0.02f - 1e-6f);
            }
            if (kind == 2)
                continue; // the filter is not a modulation source
            const auto& v = *result.patch.findModule(vcfId);
            EXPECT_GE(v.parameters[cutoff], 180.0f);
            EXPECT_LE(v.parameters[cutoff], 8500.0f);
            EXPECT_LE(v.parameters[resonance], 0.55f);
            EXPECT_LE(v.parameters[drive], 0.92f + 1e-6f);
        }
}

// Sets up three kinds of protection or binding side by side: a locked module, a parameter targeted
// by a macro, and a parameter bound to a host control. The first two must keep their values, while
// the third may vary if the control follows.
TEST(LabVariationPlan, KeepsLocksMappedParametersWiringAndLevels)
{
    PatchSnapshot s = voicePatch();
    s.workshop.locks = { vcfId };
    s.workshop.macros[0].targets.push_back({ lfoId, ModuleType::lfo, 0, 0.0f, 1.0f, 1.0f });
    s.hostControls[3] = { vcoId, ModuleType::vco, 2, true, 0.5f, 0 };
    for (const int kind : { 0, 2, 5 })
    {
        const auto result = planLabVariation(s, kind, 99);
        ASSERT_TRUE(result.changed) << kind;
        const auto& p = result.patch;
        EXPECT_EQ(p.findModule(vcfId)->parameters, s.findModule(vcfId)->parameters);
        // Only parameter 0 is a macro target, so only that one is compared; the LFO's other
        // parameters are free to change.
        EXPECT_EQ(p.findModule(lfoId)->parameters[0], s.findModule(lfoId)->parameters[0]);
        // Level and coarse tuning are neither locked nor mapped here, yet they must keep their
        // values, so a variation changes neither loudness nor pitch through them.
        EXPECT_EQ(p.findModule(vcoId)->parameters[parameterIndex(ModuleType::vco, "level")], 0.8f);
        EXPECT_EQ(p.findModule(vcoId)->parameters[parameterIndex(ModuleType::vco, "coarse")], 0.0f);
        EXPECT_EQ(p.workshop.locks, s.workshop.locks);
        ASSERT_EQ(p.cables.size(), s.cables.size());
        for (std::size_t i = 0; i < p.modules.size(); ++i)
            EXPECT_EQ(p.modules[i].xHp, s.modules[i].xHp);
        // The bound control reports the varied pulse width.
        const auto* width = parameterSpec(ModuleType::vco, 2);
        // The control's stored 0.5 has to be recomputed from the new raw value, or the host would
        // show a position that no longer matches the parameter.
        EXPECT_FLOAT_EQ(p.hostControls[3].value, rawToHostControl(*width, p.findModule(vcoId)->parameters[2]));
        EXPECT_EQ(p.guide.seed, 99u);
        EXPECT_EQ(p.guide.title, "Lab variation / Voice");
    }
}

TEST(LabVariationPlan, SequencerMelodyAndRhythm)
{
    const PatchSnapshot s = withSequencers();
    const auto oldBank = s.findModule(7)->sequencer;
    // A copy by value, needed because oldBank points at the bank that the patch itself uses.
    // Comparing through the pointer alone would compare the bank with itself.
    const SequencerBank oldCopy = *oldBank;
    const auto& oldPattern = oldBank->patterns[oldBank->selectedPattern];

    const auto rhythm = planLabVariation(s, 4, 5);
    // Of the 265 values, 9 belong to the carousel, as the test after this one counts on its own,
    // which leaves 256 for the rest of the patch.
    EXPECT_EQ(rhythm.message, "265 values varied. Wiring and locked modules preserved.");
    const auto& carousel = *rhythm.patch.findModule(6);
    // Gates 1 and 5 are on whatever the seed, so a drawn rhythm keeps its main beats and can never
    // be empty.
    EXPECT_EQ(carousel.parameters[parameterIndex(ModuleType::voltageCarousel, "gate1")], 1.0f);
    EXPECT_EQ(carousel.parameters[parameterIndex(ModuleType::voltageCarousel, "gate5")], 1.0f);
    const auto width = carousel.parameters[parameterIndex(ModuleType::voltageCarousel, "gateWidth")];
    EXPECT_TRUE(width >= 0.2f && width < 0.75f);
    const auto& bank = *rhythm.patch.findModule(7)->sequencer;
    EXPECT_TRUE(*oldBank == oldCopy); // the shared bank is never changed in place
    const auto& pattern = bank.patterns[bank.selectedPattern];
    for (std::size_t t = 0; t < sequencerTrackCount; ++t)
    {
        // The first step of each track always sounds; the remaining gates are left to the draw and
        // are not checked.
        EXPECT_EQ(pattern.steps[t][0].gate, 1);
        for (std::size_t k = 0; k < sequencerStepCount; ++k)
        {
            // Rhythm leaves the notes alone, and the melody check further down is the mirror
            // image: notes change and gates stay.
            EXPECT_EQ(pattern.steps[t][k].note, oldPattern.steps[t][k].note);
            EXPECT_GE(pattern.steps[t][k].gateLength, 25);
            EXPECT_LE(pattern.steps[t][k].gateLength, 75);
        }
    }

    const auto melody = planLabVariation(s, 3, 5);
    const auto& melodic = melody.patch.findModule(7)->sequencer->patterns[bank.selectedPattern];
    // Counted from 48, the permitted notes are the offsets 0, 2, 3, 5, 7, 10 and 12, so a melody
    // stays in one scale within a single octave.
    const std::set<int> notes { 48, 50, 51, 53, 55, 58, 60 };
    for (std::size_t t = 0; t < sequencerTrackCount; ++t)
        for (std::size_t k = 0; k < sequencerStepCount; ++k)
        {
            EXPECT_EQ(melodic.steps[t][k].gate, oldPattern.steps[t][k].gate);
            EXPECT_TRUE(notes.count(melodic.steps[t][k].note));
        }
}

// The message counts values drawn, not values that differ. The same seed on its own result moves
// nothing, and the count is still 9.
TEST(LabVariationPlan, CarouselRhythmCountsNineEvenWhenNothingMoves)
{
    PatchSnapshot s;
    s.modules = { placement(1, ModuleType::voltageCarousel, 0) };
    s = planLabVariation(s, 4, 11).patch;
    const auto again = planLabVariation(s, 4, 11); // same draws: every value already equal
    EXPECT_EQ(again.message, "9 values varied. Wiring and locked modules preserved.");
}

// The prefix "Lab variation / " has 16 bytes. Starting from "T", seven clicks give 1 + 7 * 16 =
// 113 bytes; the eighth would give 129 and is cut to 128, where the length then stays.
TEST(LabVariationPlan, TitlePrefixRepeatsUpTo128Bytes)
{
    PatchSnapshot s = voicePatch();
    s.guide.title = "T";
    for (int click = 1; click <= 12; ++click)
    {
        s = planLabVariation(s, 0, static_cast<std::uint64_t>(click)).patch;
        EXPECT_LE(s.guide.title.size(), 128u);
    }
    EXPECT_EQ(s.guide.title.size(), 128u);
    EXPECT_EQ(s.guide.title.rfind("Lab variation / Lab variation / ", 0), 0u);

    // A cut never splits a character: "é" (2 bytes) straddling byte 128 is dropped whole.
    s.guide.title = std::string(111, 'x') + "\xc3\xa9";
    const auto cut = planLabVariation(s, 0, 1).patch.guide.title;
    EXPECT_EQ(cut.size(), 127u);
    EXPECT_EQ(cut.substr(16), std::string(111, 'x'));
}

// The typed seed stays in the field after undo, so a second click on the restored patch must
// reproduce the first result exactly.
TEST_F(InspireLab, TypedSeedRepeatsAfterUndoAndOneStepRestoresThePatch)
{
    panel->seedEditor.setText("c0ffee");
    const auto before = live();
    const auto steps = undoSteps();
    panel->variationButtons[0].onClick();
    // A variation is one undo step however many values it changes, which is why a single undo
    // below brings back title, seed and parameters together.
    EXPECT_EQ(undoSteps(), steps + 1);
    const auto first = live();
    EXPECT_EQ(first.guide.seed, 0xc0ffeeu);
    EXPECT_EQ(panel->statusLabel.getText(), panel->statusLabel.getTooltip());
    EXPECT_TRUE(panel->statusLabel.getText().endsWith(" values varied. Wiring and locked modules preserved."));
    ASSERT_EQ(patchChanges, std::vector<bool> { false });

    ASSERT_TRUE(processor.undoProjectEdit());
    EXPECT_EQ(live().guide.title, before.guide.title);
    EXPECT_EQ(live().guide.seed, before.guide.seed);
    EXPECT_EQ(live().findModule(vcfId)->parameters, before.findModule(vcfId)->parameters);
    panel->variationButtons[0].onClick();
    EXPECT_EQ(live().findModule(vcfId)->parameters, first.findModule(vcfId)->parameters);
    EXPECT_EQ(live().findModule(vcoId)->parameters, first.findModule(vcoId)->parameters);
}

TEST_F(InspireLab, SeedFieldEmptyGivesFreshSeedsAndNonHexGivesZero)
{
    // With the field empty each call draws a new seed, so two calls in a row differ.
    EXPECT_NE(panel->seed(), panel->seed());
    // Text without hex digits is not treated as empty: it gives the fixed seed 0, so the result is
    // repeatable.
    panel->seedEditor.setText("zz");
    EXPECT_EQ(panel->seed(), 0u);
}

// Even when nothing varies the callback still fires with false and the status gives the reason,
// but no undo step is recorded, so the user never undoes an empty edit.
TEST_F(InspireLab, NothingToVaryRecordsNoStep)
{
    PatchSnapshot bare;
    bare.modules = { placement(1, ModuleType::midiCv, 0), placement(2, ModuleType::audioOutput, 12) };
    bare.nextModuleId = 3;
    install(bare);
    const auto steps = undoSteps();
    panel->variationButtons[3].onClick();
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(panel->statusLabel.getText(), labNothingVaried);
    EXPECT_EQ(patchChanges, std::vector<bool> { false });
}

TEST_F(InspireLab, NewPatchReplacesTheRackAsOneStep)
{
    panel->seedEditor.setText("1");
    // Selects the second mode without notification, so the button click below is the only action.
    // The mode then shows up as selfPlaying being false.
    panel->inspireMode.setSelectedId(2, juce::dontSendNotification);
    const auto steps = undoSteps();
    panel->newPatchButton.onClick();
    EXPECT_EQ(undoSteps(), steps + 1);
    // True tells the listener that the whole rack was replaced, unlike the false sent after a
    // variation.
    ASSERT_EQ(patchChanges, std::vector<bool> { true });
    const auto now = live();
    EXPECT_TRUE(now.guide.inspired);
    EXPECT_FALSE(now.guide.selfPlaying);
    EXPECT_EQ(now.guide.seed, 1u);
    EXPECT_FALSE(panel->statusLabel.getText().isEmpty());
    // The panel keeps its own snapshot of the patch, which has to be refreshed along with the live
    // one.
    EXPECT_EQ(panel->patch.modules.size(), now.modules.size());
}

TEST_F(InspireLab, NewPatchWithExhaustedIdsChangesNothing)
{
    PatchSnapshot s = voicePatch();
    // Only 16 values are left from here to the top of the 32-bit range, too few for a new patch,
    // so the request is refused as a whole.
    s.nextModuleId = 0xFFFFFFF0u;
    install(s);
    // Makes sure that installing the patch kept the high id; otherwise the test would pass through
    // a patch that never reached the limit.
    ASSERT_EQ(live().nextModuleId, 0xFFFFFFF0u);
    const auto steps = undoSteps();
    panel->newPatchButton.onClick();
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(patchChanges, std::vector<bool> { false });
    EXPECT_EQ(panel->statusLabel.getText(), "Patch identity space is exhausted.");
    EXPECT_EQ(live().modules.size(), 5u);
}
