// PATCH DOCTOR and LEARN: lessons from the patch's cables, the lesson display, the live line, the
// doctor's live findings, AUTO PATCH and finding highlights.
#include "WorkshopFixture.h"

using namespace workshop_test;

namespace
{
using DoctorLearn = WorkshopFixture;
using Ids = std::vector<std::uint32_t>;
} // namespace

// Groups cables by the kind of the output they leave, not by the input they enter. Cable 6 shows
// the difference: it ends in a CV input but belongs to the pitch lesson.
TEST(PatchLessons, FollowTheSourcePortKind)
{
    PatchSnapshot s = voicePatch();
    s.cables.push_back(cable(6, midiId, 0, vcfId, 2)); // pitch output into a CV input: a pitch lesson cable
    const auto lessons = buildPatchLessons(s);
    ASSERT_EQ(lessons.size(), 4u);
    // The order is fixed: pitch, gate, audio, modulation. A module is listed once per lesson even
    // if several cables touch it; the filter is at the end of cable 2 and the start of cable 3 but
    // appears once.
    const std::pair<Ids, Ids> expected[] = {
        { { 1, 6 }, { midiId, vcoId, vcfId } },        // pitch
        { { 5 }, { midiId, vcoId } },                  // gate
        { { 2, 3 }, { vcoId, vcfId, outputId } },      // audio
        { { 4 }, { vcfId, lfoId } },                   // modulation
    };
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(lessons[i].cables, expected[i].first) << i;
        EXPECT_EQ(lessons[i].modules, expected[i].second) << i;
        EXPECT_EQ(lessons[i].explanation, std::string(workshopLessons[i].explanation));
    }

    s.cables = { cable(2, vcoId, 1, vcfId, 0) };
    const auto audioOnly = buildPatchLessons(s);
    // A lesson without cables keeps its place in the list, so indexes stay valid, and its
    // explanation gains one extra sentence.
    EXPECT_TRUE(audioOnly[0].cables.empty() && audioOnly[0].modules.empty());
    EXPECT_EQ(audioOnly[0].explanation, std::string(workshopLessons[0].explanation) + std::string(lessonNoCablesSentence));
}

// Requests outside 0 to 3 are clamped, so -5 shows the first lesson and 99 the last, and the
// button that would lead past the end is disabled.
TEST_F(DoctorLearn, LessonIndexClampsAndHighlightsItsCables)
{
    panel->selectPage(2);
    struct Case
    {
        int index, shown;
        bool previous, next;
    };
    for (const Case c : { Case { -5, 0, false, true }, Case { 99, 3, true, false }, Case { 1, 1, true, true } })
    {
        SCOPED_TRACE(c.index);
        // Cleared in each round so that the size check proves one highlight callback per lesson
        // change.
        highlights.clear();
        panel->lesson(c.index);
        EXPECT_EQ(panel->currentLesson, c.shown);
        EXPECT_EQ(panel->previousLessonButton.isEnabled(), c.previous);
        EXPECT_EQ(panel->nextLessonButton.isEnabled(), c.next);
        ASSERT_EQ(highlights.size(), 1u);
        EXPECT_EQ(highlights[0].cables, panel->lessons[static_cast<std::size_t>(c.shown)].cables);
        EXPECT_EQ(highlights[0].modules, panel->lessons[static_cast<std::size_t>(c.shown)].modules);
    }
    // The last case left lesson 1 showing, so one step back reaches index 0, which the text
    // numbers from one as "1 / 4".
    panel->previousLessonButton.onClick();
    EXPECT_EQ(panel->lessonText.getText(),
              "1 / 4    Pitch: choose the note\n\nPitch CV sets the oscillator frequency. One volt raises pitch by one "
              "octave.\n\nTRY THIS\nPlay two notes an octave apart, or change one sequencer step.");
}

// Renders audio before reading, so that the saw output has channels to report. The expected text
// is then built from the engine's own readings instead of fixed voltages.
TEST_F(DoctorLearn, LiveLineReadsTheFirstTwoCablesOfTheLesson)
{
    render(4);
    panel->selectPage(2);
    panel->lesson(2); // audio: cables 2 (VCO SAW) and 3 (VCF LP)
    panel->tick();
    // Read after tick with no render in between, so the label and the expectation describe the
    // same engine state.
    const auto saw = processor.engine->outputReading(vcoId, 1);
    const auto lowpass = processor.engine->outputReading(vcfId, 0);
    EXPECT_GT(saw.channels, 0);
    const juce::String expected = "LIVE: MORVA VCO " + juce::String(static_cast<double>(saw.value), 2) + " V / "
                                  + juce::String(saw.channels) + " ch   CASCADE VCF "
                                  + juce::String(static_cast<double>(lowpass.value), 2) + " V / "
                                  + juce::String(lowpass.channels) + " ch   ";
    EXPECT_EQ(panel->liveLabel.getText(), expected);

    PatchSnapshot s = voicePatch();
    // With no cables in the patch only the bare prefix may remain; readings from the previous
    // patch must not linger.
    s.cables.clear();
    install(s);
    panel->tick();
    EXPECT_EQ(panel->liveLabel.getText(), "LIVE: ");
}

TEST_F(DoctorLearn, DoctorTickDiagnosesTheRunningPatchAndRowsHighlight)
{
    panel->selectPage(1);
    // Emptied first, so whatever is found afterwards was put there by tick.
    panel->findings.clear();
    panel->tick();
    const auto expected = diagnosePatch(panel->patch, panel->engineProbe());
    ASSERT_EQ(panel->findings.size(), expected.size());
    EXPECT_EQ(panel->getNumRows(), static_cast<int>(expected.size()));

    // Replaces the real findings with two known rows. Module id 0 stands for a finding tied to no
    // module, and clicking it sends an empty highlight, which still counts as a callback.
    panel->findings = { { vcfId, "A", "a", true }, { 0, "B", "b", false } };
    highlights.clear();
    panel->rowClicked(0);
    panel->rowClicked(1);
    panel->rowClicked(2); // out of range: nothing
    ASSERT_EQ(highlights.size(), 2u);
    EXPECT_EQ(highlights[0].modules, Ids { vcfId });
    EXPECT_TRUE(highlights[1].modules.empty() && highlights[1].cables.empty());

    // The callback is optional, so a click must check it before calling.
    panel->onHighlight = nullptr;
    panel->rowClicked(0); // no callback: nothing happens
}

// The callback receives false here, as after a variation; NEW PATCH passes true. The tooltip
// repeats the status text in full.
TEST_F(DoctorLearn, AutoPatchAlwaysReportsAndNotifies)
{
    panel->selectPage(1);
    panel->autoPatchButton.onClick();
    EXPECT_EQ(patchChanges, std::vector<bool> { false });
    EXPECT_FALSE(panel->statusLabel.getText().isEmpty());
    EXPECT_EQ(panel->statusLabel.getTooltip(), panel->statusLabel.getText());
}
