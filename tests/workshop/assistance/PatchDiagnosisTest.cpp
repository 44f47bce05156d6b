/*
 * Runs diagnosePatch on small patches built by hand and compares its findings, order included,
 * with expected rows. RackBuilder numbers modules from 1 in the order they are added, which is why
 * cables and expected rows can use plain ids. A table of cases covers the checks that need only
 * the patch, while separate tests pin the detail texts and the live rows that a probe adds. Each
 * test builds its own patches and probe; what they share is constant.
 */
#include "workshop/assistance/PatchDiagnosis.h"

#include "RackBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackBuilder;
using T = ModuleType;

// (module id, title, blocking) of every finding, in order.
struct Row
{
    // 0 marks a finding about the whole patch, such as a missing main output.
    std::uint32_t module;
    std::string title;
    bool blocking;
    // Lets EXPECT_EQ compare whole vectors of rows.
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Without it a failed comparison would print the rows as raw bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << "{" << row.module << ", \"" << row.title << "\", " << row.blocking << "}";
}

// Leaves out the detail text, so the case table does not depend on its wording; the tests further
// down check that.
std::vector<Row> rows(const std::vector<PatchDiagnostic>& findings)
{
    std::vector<Row> out;
    for (const auto& f : findings)
        out.push_back({ f.moduleId, f.title, f.blocking });
    return out;
}

// A fake probe that records its calls and answers a fixed reading.
struct FakeProbe
{
    // The default shows up in a live row as "0.00 V / 1 channels".
    OutputReading reading { 0.0f, 1 };
    std::vector<std::pair<std::uint32_t, std::size_t>> calls;

    PatchOutputProbe function()
    {
        // Captures this, so the FakeProbe must outlive the returned function and stay where it is.
        // The reading is fetched at each call, so a value set before the diagnosis runs is the one
        // reported.
        return [this](std::uint32_t module, std::size_t port) {
            calls.emplace_back(module, port);
            return reading;
        };
    }
};

// Holds no callable, and diagnosePatch then adds no live rows.
const PatchOutputProbe noProbe;

// Looks a parameter up by id, so the cases do not depend on parameter order. An unknown id marks
// the test as failed but still returns 0, because a fatal assertion cannot be used in a function
// that returns a value.
std::size_t parameterIndex(T type, std::string_view id)
{
    const auto parameters = moduleSpec(type).parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id == id)
            return i;
    ADD_FAILURE() << id;
    return 0;
}

// A sequencer's trigger strikes EMBER GATE at `strike`; channel A carries a VCO to MAIN OUTPUT.
PatchSnapshot struckGate(std::string_view strike)
{
    // The gate is the third module added, so a finding about it carries id 3. Its CV input is left
    // without a cable whichever strike is chosen.
    RackBuilder b;
    const auto clock = b.add(T::voltageCarousel);
    const auto vco = b.add(T::vco);
    const auto gate = b.add(T::emberGate);
    const auto out = b.add(T::audioOutput);
    b.cable(vco, "saw", gate, "inputA");
    b.cable(clock, "trigger", gate, strike);
    b.cable(gate, "outputA", out, "left");
    return b.patch;
}

// MIDI POLY CV at `voices` plays a VCO through a QUAD MIX and an enveloped VCA into every audio input
// of `into`, whose `left` and `right` outputs (by id) reach MAIN OUTPUT; `into` is module 6.
PatchSnapshot voicesInto(float voices, T into, std::string_view left, std::string_view right)
{
    // The order of modules and cables matters to callers: the table rewrites modules[0], cables[0]
    // and cables[1], and addresses the mixer as module 4.
    RackBuilder b;
    const auto midi = b.add(T::midiCv);
    // The knob is a float, so cases can also set values between whole voices, such as 1.4 and 1.5.
    b.module(midi).parameters[parameterIndex(T::midiCv, "voices")] = voices;
    const auto vco = b.add(T::vco);
    const auto contour = b.add(T::adsr);
    const auto mix = b.add(T::mixer);
    const auto vca = b.add(T::vca);
    const auto effect = b.add(into);
    const auto out = b.add(T::audioOutput);
    b.cable(midi, "pitch", vco, "pitch");
    b.cable(midi, "gate", contour, "gate");
    b.cable(vco, "saw", mix, "in1");
    b.cable(mix, "mix", vca, "audio");
    // With this cable and the gate cable above, neither the VCA nor the contour raises a blocker,
    // which leaves the voice count as the only thing to find.
    b.cable(contour, "envelope", vca, "cv");
    // Taking the inputs from the spec lets one helper serve effects with different inputs, such as
    // VELVET CHOIR with LEFT and RIGHT or RESONANT BODY with IN.
    for (const auto& port : moduleSpec(into).ports)
        if (port.direction == portDirectionInput && port.kind == SignalKind::audio)
            b.cable(vca, "audio", effect, port.id);
    b.cable(effect, left, out, "left");
    b.cable(effect, right, out, "right");
    return b.patch;
}

struct DiagnosisCase
{
    const char* name;
    // Called inside the test loop rather than when the table is made, so a failure raised while
    // building is reported under the name of its case.
    std::function<PatchSnapshot()> build;
    std::vector<Row> expected;
};

// The table is made on the first call instead of during static initialization.
const std::vector<DiagnosisCase>& diagnosisCases()
{
    static const std::vector<DiagnosisCase> cases {
        { "empty patch", [] { return PatchSnapshot {}; },
          { { 0, "No sound source", true }, { 0, "No main output", true } } },
        { "unfed main output",
          [] {
              // The finding of module 1 comes before the one about the whole patch, which has id
              // 0.
              RackBuilder b;
              b.add(T::audioOutput);
              return b.patch;
          },
          { { 1, "Output has no input", true }, { 0, "No sound source", true } } },
        { "source through a filter reaches the output",
          [] {
              // Only the left side of the output is wired, and that is enough for the all-clear
              // row.
              RackBuilder b;
              b.add(T::vco);
              b.add(T::vcf);
              b.add(T::audioOutput);
              b.cable(1, "saw", 2, "audio");
              b.cable(2, "lowpass", 3, "left");
              return b.patch;
          },
          { { 0, "No basic wiring blockers found", false } } },
        { "the target port's kind is not looked at",
          [] {
              // The saw goes into the CV input and the VCA's audio input stays empty. That one
              // cable counts both as the path of the source and as the control cable of the VCA.
              RackBuilder b;
              b.add(T::vco);
              b.add(T::vca);
              b.add(T::audioOutput);
              b.cable(1, "saw", 2, "cv");
              b.cable(2, "audio", 3, "left");
              return b.patch;
          },
          { { 0, "No basic wiring blockers found", false } } },
        { "a CV output does not carry a source to the output",
          [] {
              RackBuilder b;
              b.add(T::noise);
              b.add(T::audioOutput);
              // The cable does end at the main output, but the kind of the source port decides, so
              // the path stops here.
              b.cable(1, "sample", 2, "left");
              return b.patch;
          },
          { { 1, "Source does not reach an output", true } } },
        { "VCA without its CV cable",
          [] {
              // The audio path is complete, so the missing cable into "cv" is the only finding,
              // and it replaces the all-clear row.
              RackBuilder b;
              b.add(T::vco);
              b.add(T::vca);
              b.add(T::audioOutput);
              b.cable(1, "saw", 2, "audio");
              b.cable(2, "audio", 3, "left");
              return b.patch;
          },
          { { 2, "VCA has no envelope cable", true } } },
        { "a low-pass gate struck at its gate input needs no CV cable", [] { return struckGate("strikeA"); },
          { { 0, "No basic wiring blockers found", false } } },
        { "a low-pass gate struck only on its second channel still needs its CV cable",
          [] { return struckGate("strikeB"); }, { { 3, "VCA has no envelope cable", true } } },
        { "stopped sequencer and silent level",
          [] {
              RackBuilder b;
              const auto seq = b.add(T::matrixSequencer);
              // 0.4 lies below the threshold of 0.5 and counts as stopped. The sequencer is wired
              // to nothing and is reported all the same.
              b.module(seq).parameters[parameterIndex(T::matrixSequencer, "run")] = 0.4f;
              const auto vco = b.add(T::vco);
              const auto vcf = b.add(T::twinMorph);
              b.module(vcf).parameters[parameterIndex(T::twinMorph, "level")] = 0.0f;
              const auto out = b.add(T::audioOutput);
              b.cable(vco, "saw", vcf, "audio");
              b.cable(vcf, "mix", out, "left");
              return b.patch;
          },
          { { 1, "Transport is stopped", true }, { 3, "Level is zero", true } } },
        { "thresholds of run and level",
          [] {
              RackBuilder b;
              const auto seq = b.add(T::matrixSequencer);
              // Exactly 0.5 already counts as running, and the level of 0.0001 below is tiny but
              // not zero, so neither check reports anything.
              b.module(seq).parameters[parameterIndex(T::matrixSequencer, "run")] = 0.5f;
              const auto vco = b.add(T::vco);
              const auto vcf = b.add(T::twinMorph);
              b.module(vcf).parameters[parameterIndex(T::twinMorph, "level")] = 0.0001f;
              const auto out = b.add(T::audioOutput);
              b.cable(vco, "saw", vcf, "audio");
              b.cable(vcf, "mix", out, "left");
              return b.patch;
          },
          { { 0, "No basic wiring blockers found", false } } },
        { "empty and loaded sample players",
          [] {
              RackBuilder b;
              const auto empty = b.add(T::clipCell);
              const auto loaded = b.add(T::sliceHarbor);
              // Fills slot 7 rather than the first one, and with a path that need not exist: the
              // location text alone makes the player count as loaded.
              b.module(loaded).samples[7].location = "missing/file.wav";
              const auto out = b.add(T::audioOutput);
              b.cable(empty, "left", out, "left");
              b.cable(loaded, "left", out, "right");
              return b.patch;
          },
          { { 1, "Sample player is empty", true } } },
        { "six voices into a stereo effect that hears one",
          [] { return voicesInto(6, T::velvetChoir, "leftOut", "rightOut"); },
          { { 0, "No basic wiring blockers found", false }, { 6, "Input hears one voice", false } } },
        { "a VOICES knob of 1.5 rounds to two voices",
          [] { return voicesInto(1.5f, T::echoAtlas, "leftOut", "rightOut"); },
          { { 0, "No basic wiring blockers found", false }, { 6, "Input hears one voice", false } } },
        { "one voice into the same effect",
          [] { return voicesInto(1, T::velvetChoir, "leftOut", "rightOut"); },
          { { 0, "No basic wiring blockers found", false } } },
        { "a VOICES knob of 1.4 rounds to one voice",
          [] { return voicesInto(1.4f, T::velvetChoir, "leftOut", "rightOut"); },
          { { 0, "No basic wiring blockers found", false } } },
        { "six voices into an effect that runs every voice",
          [] { return voicesInto(6, T::phaseCanopy, "leftOut", "rightOut"); },
          { { 0, "No basic wiring blockers found", false } } },
        { "a keyboard's dedicated voice into the effect",
          [] {
              // Swaps the source under the finished wiring: modules[0] is the MIDI module,
              // cables[0] its pitch and cables[1] its gate.
              auto patch = voicesInto(6, T::velvetChoir, "leftOut", "rightOut");
              patch.modules[0].type = T::keybedBridge; // its output 0 is POLY PITCH, with four voices
              // A voice count taken from the module instead of the port would see four voices and
              // report the effect. "pitchA" carries one voice, so nothing is reported.
              patch.cables[0].sourcePort = test::portIndex(T::keybedBridge, "pitchA", portDirectionOutput);
              patch.cables[1].sourcePort = test::portIndex(T::keybedBridge, "gateA", portDirectionOutput);
              return patch;
          },
          { { 0, "No basic wiring blockers found", false } } },
        { "voices from a module listed later, through a feedback loop, reach the effect",
          [] {
              // On its own this patch has one voice and no finding. The six voices come from a
              // module listed after the mixer they feed, so a single pass in list order would miss
              // them, and the mixer's cable into itself must not keep the search going forever.
              RackBuilder b;
              b.patch = voicesInto(1, T::velvetChoir, "leftOut", "rightOut");
              const auto poly = b.add(T::midiCv);
              b.module(poly).parameters[parameterIndex(T::midiCv, "voices")] = 6;
              b.cable(poly, "velocity", 4, "in2"); // into the mixer, which also feeds itself
              b.cable(4, "mix", 4, "in3");
              return b.patch;
          },
          { { 0, "No basic wiring blockers found", false }, { 6, "Input hears one voice", false } } },
        { "a cable from a module that is not in the patch is ignored",
          [] {
              RackBuilder b;
              b.add(T::vco);
              b.add(T::audioOutput);
              // Placed by hand because module 77 does not exist. The cable gives VCO 1 no path, so
              // its finding stays.
              CablePlacement c;
              c.id = 9;
              c.source = 77;
              c.target = 2;
              b.patch.cables.push_back(c);
              return b.patch;
          },
          { { 1, "Source does not reach an output", true } } },
    };
    return cases;
}

TEST(PatchDiagnosis, FindsTheBlockersOfEachPatchInOrder)
{
    for (const auto& c : diagnosisCases())
    {
        SCOPED_TRACE(c.name);
        // EXPECT lets the remaining cases run after a failure. An extra row, a missing row or
        // another order fails the case.
        EXPECT_EQ(rows(diagnosePatch(c.build(), noProbe)), c.expected);
    }
}

TEST(PatchDiagnosis, DetailsBeginWithTheDisplayName)
{
    RackBuilder b;
    b.add(T::adsr);
    b.add(T::clipCell);
    const auto findings = diagnosePatch(b.patch, noProbe);
    // Four rows: one for the contour, two for the sample player and one for the patch. "No sound
    // source" is absent because CLIP CELL counts as a source. The assertion guards the indexing
    // below.
    ASSERT_EQ(findings.size(), 4u);
    EXPECT_EQ(findings[0].detail, "CONTOUR: connect MIDI / sequencer GATE, not the pitch output.");
    EXPECT_EQ(findings[1].detail, "CLIP CELL: follow its AUDIO output through VCF / VCA to MAIN OUTPUT.");
    EXPECT_EQ(findings[2].detail, "CLIP CELL: load an audio file before triggering it.");
    EXPECT_EQ(findings[3].title, "No main output");
    EXPECT_EQ(findings[3].detail, "Add MAIN OUTPUT to send rack audio to the host.");
    EXPECT_EQ(findings[3].moduleId, 0u);
}

TEST(PatchDiagnosis, OneVoiceFindingNamesTheInputsTheVoicesAndTheFix)
{
    // Both cases end with this same text. It is a plain character pointer, so the first part has
    // to be a std::string before the two can be joined.
    const auto fix = " Sum the voices first: build them apart and add them in a QUAD MIX, or set the voice source to "
                     "one voice.";
    // Six voices into two inputs and three into one pin both the inserted number and the way one
    // or several input names are written.
    const struct
    {
        PatchSnapshot patch;
        std::string detail;
    } cases[] = {
        { voicesInto(6, T::velvetChoir, "leftOut", "rightOut"),
          std::string("VELVET CHOIR: LEFT and RIGHT take only the first channel, so of the up to 6 voices arriving "
                      "there one is heard.")
              + fix },
        { voicesInto(3, T::resonantBody, "main", "aux"),
          std::string("RESONANT BODY: IN takes only the first channel, so of the up to 3 voices arriving there one is "
                      "heard.")
              + fix },
    };
    for (const auto& c : cases)
    {
        const auto findings = diagnosePatch(c.patch, noProbe);
        // The finding does not block, so the all-clear row stays at index 0 and the voice row
        // follows at index 1.
        ASSERT_EQ(findings.size(), 2u);
        EXPECT_EQ(findings[1].moduleId, 6u);
        EXPECT_EQ(findings[1].detail, c.detail);
    }
}

TEST(PatchDiagnosis, LiveRowsFollowTheirModuleFindings)
{
    RackBuilder b;
    const auto contour = b.add(T::adsr);
    FakeProbe probe;
    const auto findings = diagnosePatch(b.patch, probe.function());
    // The live row comes directly after the finding of its own module and ahead of the rows for
    // the whole patch.
    const std::vector<Row> expected { { contour, "Envelope has no gate", true },
                                      { contour, "Live control signal", false },
                                      { 0, "No sound source", true },
                                      { 0, "No main output", true } };
    EXPECT_EQ(rows(findings), expected);
    EXPECT_EQ(findings[1].detail, "CONTOUR: 0.00 V / 1 channels. Zero can be normal between notes.");
    // One reading per envelope is expected, taken from its "envelope" output.
    ASSERT_EQ(probe.calls.size(), 1u);
    EXPECT_EQ(probe.calls[0].first, contour);
    EXPECT_EQ(probe.calls[0].second, test::portIndex(T::adsr, "envelope", portDirectionOutput));
}

TEST(PatchDiagnosis, MidiGateIsProbedOnlyWithAProbe)
{
    RackBuilder b;
    const auto midi = b.add(T::midiCv);
    // The two rows are the missing source and the missing output: a MIDI module is no sound source
    // and has no finding of its own.
    EXPECT_EQ(rows(diagnosePatch(b.patch, noProbe)).size(), 2u);
    FakeProbe probe;
    // A negative value and many channels show that the sign is kept and two decimals are written:
    // -2.5 becomes "-2.50 V / 16 channels".
    probe.reading = { -2.5f, 16 };
    const auto findings = diagnosePatch(b.patch, probe.function());
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].moduleId, midi);
    EXPECT_EQ(findings[0].detail, "MIDI POLY CV: -2.50 V / 16 channels. Zero can be normal between notes.");
    ASSERT_EQ(probe.calls.size(), 1u);
    // The gate is the only MIDI output read; pitch is not probed.
    EXPECT_EQ(probe.calls[0].second, test::portIndex(T::midiCv, "gate", portDirectionOutput));
}

TEST(PatchDiagnosis, AWiredVoiceLeadsWithTheAllClearRow)
{
    RackBuilder b;
    const auto midi = b.add(T::midiCv);
    const auto vco = b.add(T::vco);
    const auto contour = b.add(T::adsr);
    const auto vca = b.add(T::vca);
    const auto out = b.add(T::audioOutput);
    b.cable(midi, "pitch", vco, "pitch");
    b.cable(midi, "gate", contour, "gate");
    b.cable(contour, "envelope", vca, "cv");
    b.cable(vco, "saw", vca, "audio");
    b.cable(vca, "audio", out, "left");
    b.cable(vca, "audio", out, "right");
    FakeProbe probe;
    const auto findings = diagnosePatch(b.patch, probe.function());
    // The all-clear row has id 0 but leads the list, unlike the blockers about the whole patch,
    // which come last. Live rows follow in module order, and the VCO, VCA and output get none.
    const std::vector<Row> expected { { 0, "No basic wiring blockers found", false },
                                      { midi, "Live control signal", false },
                                      { contour, "Live control signal", false } };
    EXPECT_EQ(rows(findings), expected);
    EXPECT_EQ(findings[0].detail, "Play MIDI or run your sequencer. Live zero readings can be normal; this check does "
                                  "not prove every custom patch will sound.");
}

TEST(PatchDiagnosis, TwoModulesOfOneTypeGiveSeparateRows)
{
    RackBuilder b;
    const auto first = b.add(T::vca);
    const auto second = b.add(T::vca);
    const auto findings = diagnosePatch(b.patch, noProbe);
    // A lower bound is enough, because rows about the whole patch may follow the two compared
    // here.
    ASSERT_GE(findings.size(), 2u);
    EXPECT_EQ(findings[0].moduleId, first);
    EXPECT_EQ(findings[1].moduleId, second);
    // Both details begin with the same display name and read alike, so only moduleId tells the two
    // modules apart.
    EXPECT_EQ(findings[0].detail, findings[1].detail);
}

} // namespace
} // namespace kelto::morva
