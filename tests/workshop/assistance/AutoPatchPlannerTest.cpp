/*
 * Checks planAutoPatch, which takes a rack and returns a copy with the missing cables appended,
 * together with a message and counts. One table of racks goes through a single loop that compares
 * the new cables as text, in order, with the message and the number of modules left over. The
 * remaining tests look at what the table does not show: cable ids and colours, the guide text, the
 * end of the id range and the parts of the patch that must stay as they were. Expected cables name
 * modules by id, and the racks number their modules from 1 in the order they are added.
 */
#include "workshop/assistance/AutoPatchPlanner.h"

#include "RackBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::describe;
using test::RackBuilder;
using T = ModuleType;

// Lists only the cables behind the ones that were already there, in the order they were planned.
// This relies on the planner appending: if it removed or reordered existing cables, the tail read
// here would no longer be the new ones.
std::vector<std::string> addedCables(const PatchSnapshot& before, const PatchSnapshot& after)
{
    std::vector<std::string> added;
    for (std::size_t i = before.cables.size(); i < after.cables.size(); ++i)
        added.push_back(describe(after, after.cables[i]));
    return added;
}

// Fills the patch with cables between modules that are not in it, up to count.
void fillWithForeignCables(PatchSnapshot& patch, std::size_t count)
{
    // Each pass adds one cable, so the loop ends exactly at count. A patch that already has that
    // many is left alone.
    while (patch.cables.size() < count)
    {
        CablePlacement c;
        // Ids come from the patch's own counter, so the filler stays unique and the planner
        // continues after it.
        c.id = patch.nextCableId++;
        // The growing cable count makes each pair of ends different. With at most 256 cables the
        // sources stay within 1000 to 1255 and the targets within 5000 to 5255, far from the small
        // ids of the rack, so no real port becomes occupied.
        c.source = 1000 + static_cast<std::uint32_t>(patch.cables.size());
        c.target = 5000 + static_cast<std::uint32_t>(patch.cables.size());
        patch.cables.push_back(c);
    }
}

// Adds the modules in list order, which fixes their ids: in { midiCv, vco, audioOutput } the VCO
// is 2 and the output 3. The expected cable texts depend on this.
RackBuilder rack(std::initializer_list<T> types)
{
    RackBuilder b;
    for (const auto type : types)
        b.add(type);
    return b;
}

// One rack and the full result expected for it. The patch is built by a function so that each case
// can prepare its own samples, cables or id counter. An empty list of added cables also means that
// the plan must report no change.
struct AutoPatchCase
{
    const char* name;
    std::function<PatchSnapshot()> build;
    // Order matters: pitch and gate cables come first, then control voltages, then the audio path.
    std::vector<std::string> added;
    std::string message;
    // Modules the planner found no use for. The message names the same number when it is not 0,
    // except for the racks that stop early for want of an output or a source.
    std::uint64_t modulesLeft;
};

// The table is a function-local static, so it is built once, on the first call, and the returned
// reference stays valid for the rest of the run.
const std::vector<AutoPatchCase>& autoPatchCases()
{
    static const std::vector<AutoPatchCase> cases {
        { "empty rack", [] { return PatchSnapshot {}; }, {}, "Add MAIN OUTPUT, then try Auto Patch.", 0 },
        { "main output only", [] { return rack({ T::audioOutput }).patch; }, {},
          "Add a VCO / Synth or a loaded sample source, then try Auto Patch.", 1 },
        { "empty sample player is no source", [] { return rack({ T::clipCell, T::audioOutput }).patch; }, {},
          "Add a VCO / Synth or a loaded sample source, then try Auto Patch.", 2 },
        { "loaded sample player goes to the output",
          [] {
              auto b = rack({ T::clipCell, T::audioOutput });
              // One filled slot is enough to make the player a sound source, and it need not be
              // the first. The case before this one has the same rack without a sample and gets no
              // cables.
              b.module(1).samples[3].location = "kick.wav";
              return b.patch;
          },
          { "1.left>2.left", "1.right>2.right" },
          "2 connections added. "
          "Add MIDI / a sequencer for note and envelope control.", 0 },
        { "basic voice", [] { return rack({ T::midiCv, T::vco, T::vcf, T::vca, T::adsr, T::audioOutput }).patch; },
          { "1.pitch>2.pitch", "1.gate>5.gate", "5.envelope>4.cv", "2.saw>3.audio", "3.lowpass>4.audio",
            "4.audio>6.left", "4.audio>6.right" },
          "7 connections added. Play MIDI or run the sequencer.", 0 },
        { "gate opens the VCA without an envelope",
          [] { return rack({ T::midiCv, T::vco, T::vcf, T::vca, T::audioOutput }).patch; },
          { "1.pitch>2.pitch", "1.gate>4.cv", "2.saw>3.audio", "3.lowpass>4.audio", "4.audio>5.left",
            "4.audio>5.right" },
          "6 connections added. Play MIDI or run the sequencer.", 0 },
        { "stereo source passes over mono stages",
          [] { return rack({ T::midiCv, T::impulseTerrain, T::vcf, T::vca, T::audioOutput }).patch; },
          { "1.pitch>2.pitch", "1.gate>2.trigger", "1.gate>4.cv", "2.left>5.left", "2.right>5.right" },
          "5 connections added. Play MIDI or run the sequencer. 1 modules left for manual exploration.", 1 },
        { "stereo source with a mono output feeds the filter",
          [] { return rack({ T::midiCv, T::swarmHelix, T::vcf, T::vca, T::audioOutput }).patch; },
          { "1.pitch>2.pitch", "1.gate>4.cv", "2.mono>3.audio", "3.lowpass>4.audio", "4.audio>5.left",
            "4.audio>5.right" },
          "6 connections added. Play MIDI or run the sequencer.", 0 },
        { "two sources gathered in QUAD MIX",
          [] { return rack({ T::midiCv, T::vco, T::vco, T::mixer, T::vcf, T::vca, T::audioOutput }).patch; },
          { "1.pitch>2.pitch", "1.pitch>3.pitch", "1.gate>6.cv", "2.saw>4.in1", "3.saw>4.in2", "4.mix>5.audio",
            "5.lowpass>6.audio", "6.audio>7.left", "6.audio>7.right" },
          "9 connections added. Play MIDI or run the sequencer.", 0 },
        { "without QUAD MIX only the first source is chained",
          [] { return rack({ T::midiCv, T::vco, T::vco, T::vcf, T::vca, T::audioOutput }).patch; },
          { "1.pitch>2.pitch", "1.pitch>3.pitch", "1.gate>5.cv", "2.saw>4.audio", "4.lowpass>5.audio",
            "5.audio>6.left", "5.audio>6.right" },
          "7 connections added. Play MIDI or run the sequencer. "
          "1 sound sources need QUAD MIX or a separate voice chain.",
          0 },
        { "a chain that bypasses the mixer switches the mixer stage off",
          [] {
              auto b = rack({ T::midiCv, T::vco, T::vco, T::mixer, T::vcf, T::vca, T::audioOutput });
              // VCO 2 already feeds the filter, so the mixer's usual destination is taken and the
              // mixer cannot be placed in front of it. VCO 3 then has no way into the chain: it is
              // reported as needing QUAD MIX, and mixer 4 is the one module left over.
              b.cable(2, "saw", 5, "audio");
              return b.patch;
          },
          { "1.pitch>2.pitch", "1.pitch>3.pitch", "1.gate>6.cv", "5.lowpass>6.audio", "6.audio>7.left",
            "6.audio>7.right" },
          "6 connections added. Play MIDI or run the sequencer. "
          "1 sound sources need QUAD MIX or a separate voice chain. 1 modules left for manual exploration.",
          1 },
        { "occupied mixer inputs are skipped",
          [] {
              auto b = rack({ T::midiCv, T::noise, T::vco, T::vco, T::mixer, T::vca, T::audioOutput });
              // The noise source holds the first mixer input. The two VCOs therefore move up to
              // in2 and in3, and the existing cable is neither replaced nor doubled.
              b.cable(2, "pink", 5, "in1");
              return b.patch;
          },
          { "1.pitch>3.pitch", "1.pitch>4.pitch", "1.gate>6.cv", "3.saw>5.in2", "4.saw>5.in3", "5.mix>6.audio",
            "6.audio>7.left", "6.audio>7.right" },
          "8 connections added. Play MIDI or run the sequencer.", 0 },
        { "an ungated envelope gives no level CV",
          [] { return rack({ T::vco, T::vca, T::adsr, T::audioOutput }).patch; },
          { "1.saw>2.audio", "2.audio>4.left", "2.audio>4.right" },
          "3 connections added. Add MIDI / a sequencer for note and envelope control. "
          "1 modules left for manual exploration.", 1 },
        { "an externally gated envelope still drives the VCA",
          [] {
              auto b = rack({ T::clockwork, T::vco, T::vca, T::adsr, T::audioOutput });
              // The clock gates envelope 4, so the envelope may open the VCA although the rack has
              // no note source. In the case before this one nothing gates the envelope, and the
              // same VCA gets no level CV. The message still asks for MIDI, because a clock gives
              // no notes.
              b.cable(1, "divide2", 4, "gate");
              return b.patch;
          },
          { "4.envelope>3.cv", "2.saw>3.audio", "3.audio>5.left", "3.audio>5.right" },
          "4 connections added. Add MIDI / a sequencer for note and envelope control.", 0 },
        { "a half-wired stereo effect is completed",
          [] {
              auto b = rack({ T::vco, T::echoAtlas, T::audioOutput });
              // Only the left side is wired. The planner adds the missing right side from the same
              // saw output and then both effect outputs, three cables in all.
              b.cable(1, "saw", 2, "left");
              return b.patch;
          },
          { "1.saw>2.right", "2.leftOut>3.left", "2.rightOut>3.right" },
          "3 connections added. Add MIDI / a sequencer for note and envelope control.", 0 },
        { "an existing cable from another output narrows the signal",
          [] {
              auto b = rack({ T::vco, T::vcf, T::audioOutput });
              // The sine holds the filter's audio input, so the saw that would normally go there
              // is not added. The chain carries on from the filter, and only its two cables to the
              // output are new.
              b.cable(1, "sine", 2, "audio");
              return b.patch;
          },
          { "2.lowpass>3.left", "2.lowpass>3.right" },
          "2 connections added. "
          "Add MIDI / a sequencer for note and envelope control.", 0 },
        { "the last sequencer drives the voice through the pitch processors",
          [] {
              auto b = rack({ T::midiCv, T::chanceGarden, T::pitchCompass, T::intervalLedger, T::vco, T::audioOutput });
              // Added last and on row 1, this sequencer gets id 7. It takes over the pitch line
              // from both the MIDI module and the earlier sequencer, modules 1 and 2, and those
              // are the two left over.
              b.add(T::voltageCarousel, 1);
              return b.patch;
          },
          { "7.cv>3.pitch", "3.pitch>4.pitch", "4.root>5.pitch", "5.saw>6.left", "5.saw>6.right" },
          "5 connections added. Play MIDI or run the sequencer. 2 modules left for manual exploration.", 2 },
        { "each filter takes the next LFO in line",
          [] {
              auto b = rack({ T::vco, T::vcf, T::diodeRidge, T::ladderMorva, T::lfo, T::chaosOrbit, T::audioOutput,
                              T::attenuverter });
              // The attenuverter holds the cutoff input of filter 2, so that filter gets no LFO.
              // It does not use one up either: filter 3 takes LFO 5 and filter 4 takes module 6.
              b.cable(8, "signal", 2, "cutoffCv");
              return b.patch;
          },
          { "1.saw>2.audio", "2.lowpass>3.audio", "3.lowpass>4.audio", "4.fourPole>7.left", "4.fourPole>7.right",
            "5.sine>3.cutoffCv", "6.x>4.cutoffCv" },
          "7 connections added. Add MIDI / a sequencer for note and envelope control.", 0 },
        { "a two-channel gate takes both channels",
          [] { return rack({ T::midiCv, T::vco, T::emberGate, T::adsr, T::audioOutput }).patch; },
          { "1.pitch>2.pitch", "1.gate>4.gate", "4.envelope>3.cvA", "1.gate>3.strikeA", "4.envelope>3.cvB",
            "2.saw>3.inputA", "2.saw>3.inputB", "3.outputA>5.left", "3.outputB>5.right" },
          "9 connections added. Play MIDI or run the sequencer.", 0 },
        { "STAGE MIX gets its level CVs but no stereo signal",
          [] {
              // Envelope 4 reaches the two gate channels and all four level inputs of module 6.
              // The audio runs from the gate through effect 5 straight to output 7, so module 6
              // gets no sound, yet it counts as used and none are left over.
              return rack({ T::midiCv, T::vco, T::emberGate, T::adsr, T::echoAtlas, T::stageMix, T::audioOutput })
                  .patch;
          },
          { "1.pitch>2.pitch", "1.gate>4.gate", "4.envelope>3.cvA", "1.gate>3.strikeA", "4.envelope>3.cvB",
            "4.envelope>6.levelCvA", "4.envelope>6.levelCvB", "4.envelope>6.levelCvC", "4.envelope>6.levelCvD",
            "2.saw>3.inputA", "2.saw>3.inputB", "3.outputA>5.left", "3.outputB>5.right", "5.leftOut>7.left",
            "5.rightOut>7.right" },
          "15 connections added. Play MIDI or run the sequencer.", 0 },
        { "utilities are left for manual wiring",
          [] {
              auto b = rack({ T::midiCv, T::vco, T::audioOutput });
              // Seven utilities, none of which gets a cable, so all seven count as left over while
              // the voice around them is wired as usual.
              for (int i = 0; i < 7; ++i)
                  b.add(T::attenuverter);
              return b.patch;
          },
          { "1.pitch>2.pitch", "2.saw>3.left", "2.saw>3.right" },
          "3 connections added. Play MIDI or run the sequencer. 7 modules left for manual exploration.", 7 },
        { "a full cable list takes nothing",
          [] {
              auto b = rack({ T::midiCv, T::vco, T::audioOutput });
              // With 256 cables the list is full, so even the pitch cable is refused and all three
              // modules are left over. The source is still reported as lacking a chain.
              fillWithForeignCables(b.patch, 256);
              return b.patch;
          },
          {},
          "No safe missing connections. Play MIDI or run the sequencer. "
          "1 sound sources need QUAD MIX or a separate voice chain. 3 modules left for manual exploration.",
          3 },
        { "two free cable places take only the pitch cable",
          [] {
              auto b = rack({ T::midiCv, T::vco, T::audioOutput });
              // Two places are free and the pitch cable takes one. The output needs a left and a
              // right cable, and one place cannot hold both, so neither is added and the output is
              // the module left over.
              fillWithForeignCables(b.patch, 254);
              return b.patch;
          },
          { "1.pitch>2.pitch" },
          "1 connections added. Play MIDI or run the sequencer. "
          "1 sound sources need QUAD MIX or a separate voice chain. 1 modules left for manual exploration.",
          1 },
        { "cable ids near the end of their space",
          [] {
              auto b = rack({ T::midiCv, T::vco, T::audioOutput });
              // The pitch cable takes this id. The left and right pair is not started after it, so
              // the result is the same as with two free cable places.
              b.patch.nextCableId = 0xFFFFFFFCu;
              return b.patch;
          },
          { "1.pitch>2.pitch" },
          "1 connections added. Play MIDI or run the sequencer. "
          "1 sound sources need QUAD MIX or a separate voice chain. 1 modules left for manual exploration.",
          1 },
        { "the last cable id is never handed out",
          [] {
              auto b = rack({ T::midiCv, T::vco, T::audioOutput });
              // This id can still be used, and the pitch cable gets it. The counter then stands at
              // 0xFFFFFFFF, which is not given to a cable, so planning ends there.
              b.patch.nextCableId = 0xFFFFFFFEu;
              return b.patch;
          },
          { "1.pitch>2.pitch" },
          "1 connections added. Play MIDI or run the sequencer. "
          "1 sound sources need QUAD MIX or a separate voice chain. 1 modules left for manual exploration.",
          1 },
        { "a cable id of 0 hands out nothing",
          [] {
              auto b = rack({ T::midiCv, T::vco, T::audioOutput });
              // 0 is not a usable cable id, so the planner adds nothing and does not start
              // counting from 1. The outcome matches the full cable list.
              b.patch.nextCableId = 0;
              return b.patch;
          },
          {},
          "No safe missing connections. Play MIDI or run the sequencer. "
          "1 sound sources need QUAD MIX or a separate voice chain. 3 modules left for manual exploration.",
          3 },
    };
    return cases;
}

// Each case is planned from its own fresh patch. The input is kept beside the result, because the
// new cables are found by comparing the two.
TEST(AutoPatchPlanner, PlansTheTemplateForEachRack)
{
    for (const auto& c : autoPatchCases())
    {
        // Adds the case name to any failure below, since the loop gives every case the same source
        // line.
        SCOPED_TRACE(c.name);
        const auto input = c.build();
        const auto result = planAutoPatch(input);
        // Compares content and order, so a cable planned in a different sequence fails too.
        EXPECT_EQ(addedCables(input, result.patch), c.added);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.modulesLeft, c.modulesLeft);
        // The count and the changed flag must agree with the cables really added, not just with
        // the message.
        EXPECT_EQ(result.connectionsAdded, c.added.size());
        EXPECT_EQ(result.changed, !c.added.empty());
        if (!result.changed)
        {
            // A plan without new cables must leave the guide alone, so an unsuccessful try does
            // not overwrite the user's title.
            EXPECT_EQ(result.patch.guide.title, input.guide.title);
        }
    }
}

TEST(AutoPatchPlanner, BasicVoiceGetsConsecutiveIdsColoursAndTheStandardGuide)
{
    auto b = rack({ T::midiCv, T::vco, T::vcf, T::vca, T::adsr, T::audioOutput });
    // A title that has to disappear, which shows that a plan with new cables replaces the guide.
    b.patch.guide.title = "Before";
    const auto result = planAutoPatch(b.patch);
    ASSERT_EQ(result.patch.cables.size(), 7u);
    // In cable order: pitch 3, gate 4, envelope 2, then four audio cables with 0.
    const std::vector<std::uint8_t> colours { 3, 4, 2, 0, 0, 0, 0 };
    for (std::size_t i = 0; i < 7; ++i)
    {
        // The rack starts without cables, so the ids run from 1 to 7 and the counter ends at 8.
        EXPECT_EQ(result.patch.cables[i].id, i + 1);
        EXPECT_EQ(result.patch.cables[i].colour, colours[i]) << i;
    }
    EXPECT_EQ(result.patch.nextCableId, 8u);
    const auto& guide = result.patch.guide;
    EXPECT_EQ(guide.title, "Auto Patch");
    // The route is a fixed opening sentence followed by the same message the plan returns.
    EXPECT_EQ(guide.route, "Existing cables and settings kept. 7 connections added. Play MIDI or run the sequencer.");
    EXPECT_EQ(guide.tips[0], "Follow the audio cables from your sound source through VCF and VCA to MAIN OUTPUT.");
    EXPECT_EQ(guide.tips[1], "Gate opens the envelope; the envelope controls loudness at the VCA.");
    EXPECT_EQ(guide.tips[2],
              "Move filter cutoff, envelope decay and LFO rate one at a time. Undo restores the previous routing.");
    EXPECT_EQ(guide.seed, 0u);
    EXPECT_FALSE(guide.inspired);

    // Planning the result again must find nothing, as every input the template wants is now taken.
    // The title stays "Auto Patch" because an unchanged plan keeps the guide it was given.
    const auto again = planAutoPatch(result.patch);
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.message, "No safe missing connections. Play MIDI or run the sequencer.");
    EXPECT_EQ(again.patch.guide.title, "Auto Patch");
    EXPECT_EQ(again.patch.cables.size(), 7u);
}

TEST(AutoPatchPlanner, PitchChainColoursFollowTheSourcePortKind)
{
    // The pitch chain rack from the table, whose first three cables are 7.cv to 3.pitch, 3.pitch
    // to 4.pitch and 4.root to 5.pitch.
    auto b = rack({ T::midiCv, T::chanceGarden, T::pitchCompass, T::intervalLedger, T::vco, T::audioOutput });
    b.add(T::voltageCarousel, 1);
    const auto result = planAutoPatch(b.patch);
    ASSERT_GE(result.patch.cables.size(), 3u);
    EXPECT_EQ(result.patch.cables[0].colour, 2); // VOLTAGE CAROUSEL cv is a CV port
    // This cable ends at a pitch input like the next two, yet it has a different colour, so the
    // colour comes from the source port.
    EXPECT_EQ(result.patch.cables[1].colour, 3);
    EXPECT_EQ(result.patch.cables[2].colour, 3);
}

TEST(AutoPatchPlanner, ManualTipNamesTheFirstFiveLeftModules)
{
    auto b = rack({ T::midiCv, T::vco, T::audioOutput });
    // Seven modules stay unwired, two more than the tip names, so the list has to be cut after
    // five. Repeated names are kept and not merged.
    for (int i = 0; i < 7; ++i)
        b.add(T::attenuverter);
    const auto result = planAutoPatch(b.patch);
    // With modules left over, the third tip gives way to this one. The basic voice leaves none and
    // gets the advice about cutoff, decay and rate there instead.
    EXPECT_EQ(result.patch.guide.tips[2],
              "Manual exploration: POLARIZER, POLARIZER, POLARIZER, POLARIZER, POLARIZER. Utilities, logic and external "
              "clocks need a deliberate role; they are not connected arbitrarily.");
}

TEST(AutoPatchPlanner, CableIdsStopBeforeTheLastId)
{
    auto b = rack({ T::midiCv, T::vco, T::audioOutput });
    b.patch.nextCableId = 0xFFFFFFFCu;
    auto result = planAutoPatch(b.patch);
    // Only the pitch cable is planned. It takes the counter's value, and the counter moves on by
    // one.
    ASSERT_EQ(result.patch.cables.size(), 1u);
    EXPECT_EQ(result.patch.cables[0].id, 0xFFFFFFFCu);
    EXPECT_EQ(result.patch.nextCableId, 0xFFFFFFFDu);

    // The same rack can be used again because planning works on a copy: the source patch still has
    // no cables.
    b.patch.nextCableId = 0xFFFFFFFEu;
    result = planAutoPatch(b.patch);
    ASSERT_EQ(result.patch.cables.size(), 1u);
    EXPECT_EQ(result.patch.cables[0].id, 0xFFFFFFFEu);
    // The counter may reach the highest value but may not hand it out, so the next plan, made from
    // this result, adds nothing.
    EXPECT_EQ(result.patch.nextCableId, 0xFFFFFFFFu);
    EXPECT_FALSE(planAutoPatch(result.patch).changed);
}

TEST(AutoPatchPlanner, KeepsEverythingButCablesAndGuide)
{
    auto b = rack({ T::midiCv, T::vco, T::vcf, T::vca, T::adsr, T::audioOutput });
    // Values unlike the defaults, here and in the lines below, so that a planner that rebuilt
    // modules or reset settings would be noticed.
    b.module(2).parameters[0] = -7.0f;
    b.module(3).xHp = 77;
    // The binding points at module 3, the VCF, so it also has to survive the new cables at that
    // module.
    b.patch.hostControls[4] = HostControlBinding { 3, T::vcf, 1, true, 0.25f, 9 };
    b.patch.workshop.locks = { 2, 3 };
    b.patch.workshop.depth = -1.5f;
    b.patch.columns = 123;
    const auto result = planAutoPatch(b.patch);
    // Without this the comparisons below would prove little, since an unchanged plan keeps
    // everything anyway.
    ASSERT_TRUE(result.changed);
    // The sizes must match before the loop, which reads both lists by the same index.
    ASSERT_EQ(result.patch.modules.size(), b.patch.modules.size());
    for (std::size_t i = 0; i < b.patch.modules.size(); ++i)
    {
        const auto& x = b.patch.modules[i];
        const auto& y = result.patch.modules[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.xHp, y.xHp);
        EXPECT_EQ(x.row, y.row);
        EXPECT_EQ(x.parameters, y.parameters);
    }
    EXPECT_EQ(result.patch.hostControls, b.patch.hostControls);
    EXPECT_EQ(result.patch.workshop.locks, b.patch.workshop.locks);
    EXPECT_EQ(result.patch.workshop.depth, b.patch.workshop.depth);
    EXPECT_EQ(result.patch.columns, 123);
    // The plan adds cables only, so no module id may be used up.
    EXPECT_EQ(result.patch.nextModuleId, b.patch.nextModuleId);
}

} // namespace
} // namespace kelto::morva
