// The twelve patch command kinds, their refusals and the routing lists.
#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// Builds a command with just the kind and module id filled in; the other fields keep their default
// image, such as pattern 255 and chain length 1, so a test sets only what it is about. The default
// id 0 serves the kinds that are sent here without a module, reset and bindHostControl.
PatchCommand commandOf(PatchCommandKind kind, std::uint32_t moduleId = 0)
{
    PatchCommand c;
    c.kind = static_cast<std::uint8_t>(kind);
    c.moduleId = moduleId;
    return c;
}

// Counts through the slot's routing list and not the cable table, so a check with it also shows
// that the list was brought up to date by the last command. It takes a slot, not a module id: in
// most tests here module 2 is added second and sits in slot 1.
std::size_t cablesInto(const RackEngine& engine, std::size_t slot, std::uint8_t input)
{
    std::size_t n = 0;
    for (std::uint16_t record : engine.routingList(slot))
        n += engine.cable(record).destinationInput == input ? 1 : 0;
    return n;
}

class PatchCommands : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    // Refers into the harness above it. Members are initialised in the order they are declared, so
    // rack has to stay first.
    RackEngine& engine = rack.engine();
};

TEST_F(PatchCommands, DefaultImageHoldsTheDocumentedFields)
{
    const PatchCommand c;
    EXPECT_EQ(c.kind, 0);
    // 255 is no pattern number but stands for the selected pattern;
    // SetStepEditsTheNamedOrTheSelectedPattern sends it that way.
    EXPECT_EQ(c.pattern, 255);
    EXPECT_EQ(c.chainLength, 1);
    EXPECT_TRUE(c.sequencerStep == SequencerStep {});
    EXPECT_TRUE(c.trackSettings == SequencerTrackSettings {});
    EXPECT_EQ(c.hostValueWord, 0u);
}

TEST_F(PatchCommands, AddModuleTakesTheFirstFreeSlotWithCatalogDefaultsAndASeededRandomWord)
{
    rack.add(7, ModuleType::vcf);
    rack.add(9, ModuleType::vcf);
    ASSERT_EQ(engine.findModuleSlot(7), 0u);
    ASSERT_EQ(engine.findModuleSlot(9), 1u);
    const ModuleSlot& slot = engine.slot(0);
    EXPECT_EQ(slot.type, ModuleType::vcf);
    const auto parameters = moduleSpec(ModuleType::vcf).parameters;
    // Runs past the type's own parameter count: the values up to the count are catalog defaults,
    // the rest of the 32 must be 0.
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(slot.parameters[i], i < parameters.size() ? parameters[i].defaultValue : 0.0f) << i;
    // The seed depends on the module id alone and wraps at 32 bits: 7 times 0x85EBCA6B leaves
    // 0xA97288ED, and the XOR gives 0x3745F154. Two modules of one type therefore start with
    // different random words, as the next check shows for ids 7 and 9.
    EXPECT_EQ(slot.randomState, 0x9E3779B9u ^ (7u * 0x85EBCA6Bu));
    EXPECT_NE(engine.slot(0).randomState, engine.slot(1).randomState);
    EXPECT_EQ(engine.publishedModuleId(0), 7u);
    EXPECT_EQ(engine.activeModuleCount(), 2u);
}

TEST_F(PatchCommands, AddModuleRefusesIdZeroUnknownTypesDuplicatesAndAFullRack)
{
    rack.add(0, ModuleType::vco);
    rack.add(5, static_cast<ModuleType>(moduleTypeCount));
    EXPECT_EQ(engine.activeModuleCount(), 0u);

    rack.add(5, ModuleType::vco);
    rack.setParameter(5, 0, 12.0f);
    rack.add(5, ModuleType::lfo); // already in the rack: untouched
    EXPECT_EQ(engine.slot(0).type, ModuleType::vco);
    EXPECT_EQ(engine.slot(0).parameters[0], 12.0f);

    // Ids 100 to 162 are 63 modules; with module 5 they fill the 64 slots exactly.
    for (std::uint32_t id = 100; id < 163; ++id)
        rack.add(id, ModuleType::multiple);
    EXPECT_EQ(engine.activeModuleCount(), 64u);
    EXPECT_EQ(engine.findFreeModuleSlot(), -1);
    rack.add(500, ModuleType::multiple);
    EXPECT_EQ(engine.findModuleSlot(500), noSlot);
}

TEST_F(PatchCommands, AFifthMatrixSequencerIsRefusedAndLeavesItsSlotEmpty)
{
    for (std::uint32_t id = 1; id <= 4; ++id)
        rack.add(id, ModuleType::matrixSequencer);
    // Modules 1 to 4 take slots 0 to 3 and the banks are handed out in the same order, so slot and
    // bank numbers agree here.
    for (std::size_t b = 0; b < 4; ++b)
    {
        EXPECT_TRUE(engine.bankInUse(b));
        EXPECT_EQ(engine.slot(b).bankIndex, b);
    }
    // Slot 4 is free, but the four banks are taken. The refusal must leave nothing half added: no
    // id to find, none published and the slot inactive.
    rack.add(5, ModuleType::matrixSequencer);
    EXPECT_EQ(engine.activeModuleCount(), 4u);
    EXPECT_EQ(engine.findModuleSlot(5), noSlot);
    EXPECT_EQ(engine.publishedModuleId(4), 0u);
    EXPECT_EQ(engine.slot(4).active, 0);
}

// A module type and the number of its modules that one rack accepts.
struct PoolLimit
{
    ModuleType type;
    std::size_t limit;
};

TEST_F(PatchCommands, EngineAndEffectTypesAreRefusedWhenTheirPoolIsFull)
{
    const PoolLimit limits[] = {
        { ModuleType::spectrumVoice, 8 }, { ModuleType::resonantBody, 4 }, { ModuleType::particleLoom, 2 },
        { ModuleType::vectorFold, 8 },    { ModuleType::granularField, 2 }, { ModuleType::grainCitadel, 2 },
        { ModuleType::echoAtlas, 4 },     { ModuleType::triadFurnace, 4 },  { ModuleType::driftEnsemble, 4 },
    };
    for (const PoolLimit& pool : limits)
    {
        // Starts each type with an empty rack, so that slots count from 0 again and the module
        // count belongs to this type alone.
        rack.command(commandOf(PatchCommandKind::reset));
        // Asks for one module more than fits: with a limit of 8, ids 1 to 9 are sent, id 9 is
        // refused and slot 8, the next free one, publishes no id.
        for (std::uint32_t id = 1; id <= pool.limit + 1; ++id)
            rack.add(id, pool.type);
        EXPECT_EQ(engine.activeModuleCount(), pool.limit) << moduleSpec(pool.type).name;
        EXPECT_EQ(engine.findModuleSlot(static_cast<std::uint32_t>(pool.limit + 1)), noSlot);
        EXPECT_EQ(engine.publishedModuleId(pool.limit), 0u);
        // Removing one frees its pool place for another module.
        rack.remove(1);
        rack.add(100, pool.type);
        EXPECT_NE(engine.findModuleSlot(100), noSlot) << moduleSpec(pool.type).name;
    }
}

TEST_F(PatchCommands, NewMatrixSequencerGetsTheArpeggioBank)
{
    rack.add(3, ModuleType::matrixSequencer);
    const SequencerBank& bank = engine.bank(0);
    EXPECT_TRUE(bank == makeDefaultSequencerBank());
    // The arpeggio has a note on every fourth step, 60, 64, 67 and 72, so step 8 holds the third.
    EXPECT_EQ(bank.patterns[0].steps[0][8].note, 67);
    EXPECT_EQ(bank.chainPatterns[7], 7);
}

TEST_F(PatchCommands, RemoveModuleDropsItsCablesFreesItsBankAndClearsItsReadings)
{
    rack.add(1, ModuleType::lfo);
    rack.add(2, ModuleType::matrixSequencer);
    rack.add(3, ModuleType::mixer);
    // Cables 1, 2 and 5 leave module 1, and cables 3 and 5 enter it, 5 being a loop on the module
    // itself. Removing module 1 must take these four and leave cable 4.
    rack.connect(1, 1, 0, 3, 0);
    rack.connect(2, 1, 1, 3, 1);
    rack.connect(3, 3, 0, 1, 1);
    rack.connect(4, 3, 0, 3, 2);
    rack.connect(5, 1, 2, 1, 0);
    rack.render(64);
    // The reading has to exist before the removal, or finding it cleared afterwards would prove
    // nothing.
    ASSERT_NE(engine.outputReading(1, 0).channels, 0);

    rack.remove(1);
    EXPECT_EQ(engine.findModuleSlot(1), noSlot);
    EXPECT_EQ(engine.activeCableCount(), 1u) << "only the mixer's cable to itself stays";
    // Module 1 had slot 0, which is the first free slot again after the removal. A cable still
    // naming it would be joined to whichever module is added next.
    for (std::size_t c = 0; c < rackCableCount; ++c)
        if (engine.cable(c).active == 1)
        {
            EXPECT_NE(engine.cable(c).sourceSlot, 0);
            EXPECT_NE(engine.cable(c).destinationSlot, 0);
        }
    EXPECT_EQ(engine.outputReading(1, 0).channels, 0);
    EXPECT_EQ(engine.publishedModuleId(0), 0u);
    EXPECT_EQ(cablesInto(engine, 2, 0), 0u);

    // The setters take a slot and the getters a module id: module 2 sits in slot 1, so what is
    // written for slot 1 is read back for id 2.
    engine.setSequencerPlayhead(1, 3, 7);
    engine.setActiveSequencerPattern(1, 2);
    EXPECT_EQ(engine.sequencerPlayhead(2, 3), 7u);
    EXPECT_EQ(engine.activeSequencerPattern(2), 2u);
    rack.remove(2);
    // All bits set is the answer when there is no value to give: for a module that has left the
    // rack, and below for track 16 of the mixer.
    EXPECT_EQ(engine.sequencerPlayhead(2, 3), 0xFFFFFFFFu);
    EXPECT_EQ(engine.activeSequencerPattern(2), 0xFFFFFFFFu);
    EXPECT_EQ(engine.sequencerPlayhead(3, 16), 0xFFFFFFFFu);
    EXPECT_FALSE(engine.moduleResetPending(0));
    EXPECT_FALSE(engine.moduleResetPending(3));
    EXPECT_FALSE(engine.bankInUse(0));
    EXPECT_TRUE(engine.bank(0) == SequencerBank {});
    rack.remove(77); // not in the rack
    EXPECT_EQ(engine.activeModuleCount(), 1u);
}

TEST_F(PatchCommands, ConnectReplaceLeavesOneCableAndConnectStackAddsBeside)
{
    rack.add(1, ModuleType::lfo);
    rack.add(2, ModuleType::mixer);
    rack.connect(1, 1, 0, 2, 0);
    rack.connect(2, 1, 1, 2, 0);
    EXPECT_EQ(cablesInto(engine, 1, 0), 2u);
    rack.connect(3, 1, 2, 2, 0);
    EXPECT_EQ(cablesInto(engine, 1, 0), 3u);
    // The last argument asks for a replace: the three cables stacked on input 0 go and the new one
    // stays alone. Without it each connect adds beside the others.
    rack.connect(4, 1, 3, 2, 0, true);
    EXPECT_EQ(cablesInto(engine, 1, 0), 1u);
    EXPECT_EQ(engine.activeCableCount(), 1u);
}

TEST_F(PatchCommands, ConnectWithAnExistingCableIdMovesThatCable)
{
    rack.add(1, ModuleType::lfo);
    rack.add(2, ModuleType::mixer);
    rack.connect(9, 1, 0, 2, 0);
    // The id is already in use, so its cable is moved from input 0 to input 2 and gets a new
    // source output; no second record is taken.
    rack.connect(9, 1, 3, 2, 2);
    EXPECT_EQ(engine.activeCableCount(), 1u);
    const CableRecord& cable = engine.cable(engine.findCableSlot(9));
    EXPECT_EQ(cable.sourceOutput, 3);
    EXPECT_EQ(cable.destinationInput, 2);
}

TEST_F(PatchCommands, ConnectWithAMissingModuleRemovesNothing)
{
    rack.add(1, ModuleType::lfo);
    rack.add(2, ModuleType::mixer);
    rack.connect(1, 1, 0, 2, 0);
    // Both commands ask for a replace, and this one names an input that has a cable. The missing
    // source must be noticed before the old cable is dropped, or the input would end up with none.
    rack.connect(2, 44, 0, 2, 0, true);
    rack.connect(3, 1, 0, 44, 0, true);
    EXPECT_EQ(engine.activeCableCount(), 1u);
    EXPECT_EQ(cablesInto(engine, 1, 0), 1u);
}

TEST_F(PatchCommands, ConnectIsRefusedWhenAll256RecordsAreActive)
{
    rack.add(1, ModuleType::lfo);
    rack.add(2, ModuleType::mixer);
    // All 256 cables stack on one input, which fills the cable table and also shows that one
    // slot's routing list can hold every record.
    for (std::uint32_t id = 1; id <= 256; ++id)
        rack.connect(id, 1, 0, 2, 1);
    EXPECT_EQ(engine.activeCableCount(), 256u);
    EXPECT_EQ(engine.findFreeCableSlot(), noSlot);
    rack.connect(300, 1, 0, 2, 0);
    EXPECT_EQ(engine.findCableSlot(300), noSlot);
    EXPECT_EQ(engine.routingList(1).size(), 256u);
}

TEST_F(PatchCommands, DisconnectRemovesOnlyThatCable)
{
    rack.add(1, ModuleType::lfo);
    rack.add(2, ModuleType::mixer);
    rack.connect(1, 1, 0, 2, 0);
    rack.connect(2, 1, 0, 2, 1);
    rack.disconnect(1);
    rack.disconnect(99);
    EXPECT_EQ(engine.activeCableCount(), 1u);
    EXPECT_EQ(engine.findCableSlot(1), noSlot);
    // The freed record goes back to its default image. The other cable is not moved down: the
    // routing list holds record numbers, and cable 2 keeps record 1.
    EXPECT_EQ(engine.cable(0), CableRecord {});
    ASSERT_EQ(engine.routingList(1).size(), 1u);
    EXPECT_EQ(engine.routingList(1)[0], 1);
}

TEST_F(PatchCommands, RoutingListsFollowCableTableOrder)
{
    rack.add(1, ModuleType::lfo);
    rack.add(2, ModuleType::mixer);
    rack.connect(10, 1, 0, 2, 3);
    rack.connect(11, 1, 1, 1, 0);
    rack.connect(12, 1, 2, 2, 0);
    const auto list = engine.routingList(1);
    // Cables 10, 11 and 12 take records 0, 1 and 2. Record 1 goes into module 1, so slot 1 lists
    // records 0 and 2, in table order and not by input number.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 2);
    EXPECT_EQ(engine.routingList(0).size(), 1u);
}

TEST_F(PatchCommands, SetParameterClampsAndTakesNonFiniteAsZero)
{
    rack.add(1, ModuleType::vcf);
    // A value that is not finite becomes 0 first and is clamped after that, so infinity ends at
    // the minimum of 20 and not at the maximum of 20000.
    struct Case
    {
        float value;
        float stored;
    } cases[] = { { NAN, 20.0f }, { 1e9f, 20000.0f }, { -5.0f, 20.0f }, { 440.0f, 440.0f }, { INFINITY, 20.0f } };
    for (const Case& c : cases)
    {
        rack.setParameter(1, 0, c.value);
        EXPECT_EQ(engine.slot(0).parameters[0], c.stored) << c.value;
    }
    rack.setParameter(1, 4, 1.0f);  // CASCADE VCF has four parameters
    rack.setParameter(1, 40, 1.0f); // above 31
    rack.setParameter(2, 0, 1.0f);  // not in the rack
    EXPECT_EQ(engine.slot(0).parameters[4], 0.0f);
}

// Adds a matrix sequencer as module 1, which gets slot 0 and bank 0, and a VCO as module 2, a
// target that has no bank to edit.
class SequencerCommands : public PatchCommands
{
protected:
    void SetUp() override
    {
        rack.add(1, ModuleType::matrixSequencer);
        rack.add(2, ModuleType::vco);
    }
    // A setStep command for module 1 whose gate, note and ratchet differ from a default step, so
    // that a stored edit shows.
    PatchCommand step(std::uint8_t pattern, std::uint8_t track, std::uint8_t stepIndex)
    {
        PatchCommand c = commandOf(PatchCommandKind::setStep, 1);
        c.pattern = pattern;
        c.track = track;
        c.step = stepIndex;
        c.sequencerStep.gate = 1;
        c.sequencerStep.note = 99;
        c.sequencerStep.ratchet = 0; // stored as sent
        return c;
    }
};

TEST_F(SequencerCommands, SetStepEditsTheNamedOrTheSelectedPattern)
{
    // Bank settings also carry the selection: after this command pattern 2 is the one that 255
    // stands for.
    PatchCommand select = commandOf(PatchCommandKind::setBankSettings, 1);
    select.pattern = 2;
    rack.command(select);
    rack.command(step(255, 4, 5));
    EXPECT_EQ(engine.bank(0).patterns[2].steps[4][5].note, 99);
    EXPECT_EQ(engine.bank(0).patterns[2].steps[4][5].ratchet, 0);
    rack.command(step(3, 4, 5));
    EXPECT_EQ(engine.bank(0).patterns[3].steps[4][5].note, 99);
}

TEST_F(SequencerCommands, EditsOutOfRangeOrOnOtherTypesAreIgnored)
{
    // A copy, not a reference, so that the bank can be compared with its state before the
    // commands.
    const SequencerBank before = engine.bank(0);
    rack.command(step(0, 16, 0));
    rack.command(step(0, 0, 16));
    // Track and step are valid here; only the module's type is wrong.
    PatchCommand other = step(0, 0, 0);
    other.moduleId = 2;
    rack.command(other);
    PatchCommand lane = commandOf(PatchCommandKind::setLaneValue, 1);
    // Tracks run from 0 to 15, but there are just four lanes, so 4 is the first lane number out of
    // range.
    lane.track = 4;
    lane.value = 10.0f;
    rack.command(lane);
    PatchCommand track = commandOf(PatchCommandKind::setTrackSettings, 1);
    track.track = 16;
    rack.command(track);
    EXPECT_TRUE(engine.bank(0) == before);
}

TEST_F(SequencerCommands, SetLaneValueRoundsHalvesAwayAndClamps)
{
    // Rounding comes before the clamp: 127.5 goes to 128 and is then held at 127, 0.5 goes up to
    // 1, and -0.4 becomes 0.
    struct Case
    {
        float value;
        std::uint8_t stored;
    } cases[] = { { 127.5f, 127 }, { 0.5f, 1 }, { -0.4f, 0 }, { NAN, 0 }, { 63.49f, 63 }, { 500.0f, 127 } };
    for (const Case& c : cases)
    {
        PatchCommand lane = commandOf(PatchCommandKind::setLaneValue, 1);
        lane.pattern = 1;
        lane.track = 3;
        lane.step = 15;
        lane.value = c.value;
        rack.command(lane);
        EXPECT_EQ(engine.bank(0).patterns[1].laneValues[3][15], c.stored) << c.value;
    }
}

TEST_F(SequencerCommands, SetTrackSettingsStoresAllSevenFieldsAsSent)
{
    PatchCommand c = commandOf(PatchCommandKind::setTrackSettings, 1);
    c.pattern = 0;
    c.track = 15;
    // Values are kept without limits here, unlike those of setBankSettings: the 20 in the first
    // field comes back as 20.
    c.trackSettings = SequencerTrackSettings { 20, 0, 5, 3, 1, 1, 0 };
    rack.command(c);
    EXPECT_TRUE(engine.bank(0).patterns[0].tracks[15] == c.trackSettings);
}

TEST_F(SequencerCommands, SetBankSettingsLimitsItsFieldsAndClearsHeldNotesWhenRecordingStops)
{
    PatchCommand c = commandOf(PatchCommandKind::setBankSettings, 1);
    // Pattern numbers are held to 0 to 7, so 12 selects 7 and chain entry 9 becomes 7. Length and
    // repeats have a floor of 1, repeats a ceiling of 16, and record track 20 becomes 15. The
    // chain switch and the masks are stored as sent.
    c.pattern = 12;
    c.chainLength = 0;
    c.chainEnabled = 3;
    c.patternRepeats = { 0, 20, 5, 16, 1, 2, 3, 4 };
    c.chainEntries = { 9, 1, 2, 3, 4, 5, 6, 7 };
    c.chainMuteScenes[2] = 0xF00F;
    c.recordEnabled = 1;
    c.recordTrack = 20;
    c.performanceFillMask = 0x0101;
    rack.command(c);
    const SequencerBank& bank = engine.bank(0);
    EXPECT_EQ(bank.selectedPattern, 7);
    EXPECT_EQ(bank.chainLength, 1);
    EXPECT_EQ(bank.chainEnabled, 3);
    EXPECT_EQ(bank.patternRepeats[0], 1);
    EXPECT_EQ(bank.patternRepeats[1], 16);
    EXPECT_EQ(bank.patternRepeats[2], 5);
    EXPECT_EQ(bank.chainPatterns[0], 7);
    EXPECT_EQ(bank.chainMutes[2], 0xF00F);
    EXPECT_EQ(bank.recordTrack, 15);
    EXPECT_EQ(bank.fillMask, 0x0101);
    c.chainLength = 9;
    rack.command(c);
    EXPECT_EQ(engine.bank(0).chainLength, 8);

    // A note held while recording stops gets no length.
    engine.slot(0).parameters[0] = 1.0f; // source: sequencer
    rack.noteOn(64);
    rack.render(1);
    // The note has to be held by the recorder first; the one rendered sample lets the engine take
    // it in.
    ASSERT_EQ(engine.heldRecordedNotes(0)[64].active, 1);
    // The same command goes out again with just the record switch changed, so the cleared note
    // comes from recording being stopped.
    c.recordEnabled = 0;
    rack.command(c);
    EXPECT_EQ(engine.heldRecordedNotes(0)[64].active, 0);
}

TEST_F(PatchCommands, BindHostControlStoresTheRecordAndTakesTheWordAsApplied)
{
    PatchCommand c = commandOf(PatchCommandKind::bindHostControl);
    // The last of the 64 bindings; index 64 below is the first one refused.
    c.index = 63;
    c.hostBinding = HostControlBinding { 5, ModuleType::vco, 2, true, 0.25f, 3 };
    c.hostValueWord = 0x1234;
    rack.command(c);
    EXPECT_TRUE(engine.hostControlBinding(63) == c.hostBinding);
    EXPECT_EQ(engine.hostControlBoundWord(63), 0x1234u);
    // The bound word and the last applied word start out equal, so a new binding has no difference
    // between them waiting to be applied.
    EXPECT_EQ(engine.lastAppliedHostWord(63), 0x1234u);
    c.index = 64;
    c.hostValueWord = 1;
    rack.command(c); // ignored
    for (std::size_t s = 0; s < 63; ++s)
        EXPECT_EQ(engine.hostControlBinding(s).module, 0u);
}

TEST_F(PatchCommands, ResetEmptiesTheRackAndUnknownKindsChangeNothing)
{
    rack.buildDefaultPatch();
    PatchCommand unknown = commandOf(PatchCommandKind::reset);
    // The command is a reset in all but its number, and 12 is the first number after the twelve
    // kinds. Eight modules still in the rack show that it was not carried out.
    unknown.kind = 12;
    rack.command(unknown);
    EXPECT_EQ(engine.activeModuleCount(), 8u);
    rack.command(commandOf(PatchCommandKind::reset));
    EXPECT_EQ(engine.activeModuleCount(), 0u);
    EXPECT_EQ(engine.activeCableCount(), 0u);
}

} // namespace
} // namespace kelto::morva
