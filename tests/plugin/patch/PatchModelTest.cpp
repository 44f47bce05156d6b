/*
 * Checks PatchModel as the gate that snapshots pass through: replace() takes a possibly malformed
 * snapshot, and snapshot() returns the repaired one. The tests feed in bad ids, positions, cables,
 * values, bindings, samples and banks, and pin down whether each is dropped, clamped or reset to a
 * default. Setters are held to a further rule: a refused edit returns false and leaves the
 * revision counter alone. Sequencer and grain banks are held by shared pointer, so several tests
 * compare addresses to see when a bank is shared and when it is replaced. The last test covers the
 * mapping between raw parameter values and 0..1 host control positions.
 */
#include "engine/HostControlMapping.h"
#include "plugin/patch/PatchModel.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelto::morva;

namespace
{
// Positions default to 0, 0, so modules built this way often overlap on purpose or by default.
// That is acceptable because the model moves them apart when it installs them.
ModulePlacement makeModule(std::uint32_t id, ModuleType type, std::int32_t x = 0, std::int32_t row = 0)
{
    return test_support::defaultPlacement(id, type, x, row);
}

// Sends a snapshot through replace() and returns what the model made of it. The argument is a
// copy, so the caller's snapshot keeps its original values for comparison.
PatchSnapshot installed(PatchSnapshot s)
{
    PatchModel model;
    model.replace(std::move(s));
    return model.snapshot();
}
} // namespace

// An empty snapshot has its own defaults, 84 columns and no modules, which differ from the
// 56-column default patch that a PatchModel installs. In a host control, module 0 means unbound,
// which is why valid ids start at 1.
TEST(PatchSnapshot, DefaultConstructedIsEmptyRack)
{
    const PatchSnapshot s;
    EXPECT_EQ(s.columns, 84);
    EXPECT_EQ(s.rows, 2);
    EXPECT_EQ(s.nextModuleId, 1u);
    EXPECT_EQ(s.nextCableId, 1u);
    EXPECT_TRUE(s.modules.empty());
    EXPECT_TRUE(s.cables.empty());
    for (const auto& b : s.hostControls)
        EXPECT_EQ(b.module, 0u);
    EXPECT_EQ(s.workshop.b, 1);
    EXPECT_EQ(s.workshop.depth, 1.0f);
}

// Copying a snapshot copies only the pointer to a sequencer bank. An edit must therefore put a new
// bank in the model instead of writing into the shared one, or snapshots taken earlier would
// change.
TEST(PatchSnapshot, CopySharesSequencerBankAndModelEditLeavesSourceAlone)
{
    PatchSnapshot s;
    s.modules.push_back(makeModule(1, ModuleType::matrixSequencer));
    PatchModel model;
    model.replace(s);
    const PatchSnapshot before = model.snapshot();
    const PatchSnapshot copy = before;
    ASSERT_TRUE(before.modules[0].sequencer);
    EXPECT_EQ(copy.modules[0].sequencer.get(), before.modules[0].sequencer.get());

    SequencerStep step;
    step.gate = 1;
    step.note = 40;
    // The arguments are module 1, pattern 2 and then the two step indices 3 and 4, the same place
    // read back below through patterns[2].steps[3][4].
    ASSERT_TRUE(model.setSequencerStepInPattern(1, 2, 3, 4, step));
    EXPECT_EQ(before.modules[0].sequencer->patterns[2].steps[3][4].gate, 0);
    EXPECT_EQ(model.snapshot().modules[0].sequencer->patterns[2].steps[3][4].note, 40);
}

// Equality must look beyond the location: two references to the same file with different channel
// counts are not interchangeable.
TEST(PatchSnapshot, SampleReferencesDifferingInChannelsAreUnequal)
{
    SampleAssetReference a;
    a.location = "x.wav";
    SampleAssetReference b = a;
    b.channels = 2;
    EXPECT_NE(a, b);
}

// A new model already stands at revision 2, so code that watches for changes must compare with an
// earlier reading and not with zero. The ids, order and positions pinned here are relied on by
// other tests that address default modules by id or index.
TEST(PatchModel, ConstructionInstallsDefaultPatchAtRevisionTwo)
{
    PatchModel model;
    EXPECT_EQ(model.revision.load(), 2u);
    const PatchSnapshot s = model.snapshot();
    EXPECT_EQ(s.columns, 56);
    EXPECT_EQ(s.rows, 2);
    EXPECT_EQ(s.nextModuleId, 9u);
    EXPECT_EQ(s.nextCableId, 9u);
    ASSERT_EQ(s.modules.size(), 8u);
    ASSERT_EQ(s.cables.size(), 8u);
    // Eight modules with ids 1..8 in list order, so module id n sits at index n - 1 and the next
    // free id is 9.
    const struct
    {
        std::uint32_t id;
        ModuleType type;
        int x, row;
    } expected[] = { { 1, ModuleType::midiCv, 0, 0 }, { 2, ModuleType::vco, 10, 0 }, { 3, ModuleType::vcf, 26, 0 },
                     { 4, ModuleType::vca, 44, 0 }, { 5, ModuleType::audioOutput, 40, 1 }, { 6, ModuleType::adsr, 0, 1 },
                     { 7, ModuleType::lfo, 12, 1 }, { 8, ModuleType::mixer, 24, 1 } };
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(s.modules[i].id, expected[i].id);
        EXPECT_EQ(s.modules[i].type, expected[i].type);
        EXPECT_EQ(s.modules[i].xHp, expected[i].x) << "module " << i;
        EXPECT_EQ(s.modules[i].row, expected[i].row);
    }
    EXPECT_EQ(s.cables[3].source, 7u);
    EXPECT_EQ(s.cables[3].targetPort, 1);
    EXPECT_EQ(s.cables[3].colour, 2);
    // Values are positions from 0 to 1, not raw settings. Coarse 0 in -48..48 gives 48/96 = 0.5,
    // and a cutoff of 1800 Hz in 20..20000 gives log(90)/log(1000) = 0.6514.
    const float values[] = { 0.5f, 0.6514142f, 0.0f, 0.5333333f };
    const std::uint32_t ids[] = { 2, 3, 4, 5 };
    for (std::size_t slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ(s.hostControls[slot].module, ids[slot]);
        EXPECT_EQ(s.hostControls[slot].parameter, 0);
        EXPECT_TRUE(s.hostControls[slot].reserved);
        EXPECT_NEAR(s.hostControls[slot].value, values[slot], 1e-6f);
    }
    // The remaining slots, up to index 63, start unbound.
    for (std::size_t slot = 4; slot < 64; ++slot)
        EXPECT_EQ(s.hostControls[slot].module, 0u);
}

// Modules are taken in list order: the first holder of an id wins, later ones are dropped, and a
// type stops being accepted once its limit is reached.
TEST(PatchModel, ReplaceKeepsFirstDuplicateIdAndHonoursInstanceLimits)
{
    PatchSnapshot s;
    s.rows = 8;
    s.columns = 240;
    s.modules.push_back(makeModule(5, ModuleType::vco));
    s.modules.push_back(makeModule(5, ModuleType::vcf));
    // Nine voices with ids 10..18, one more than the eight that are kept.
    for (std::uint32_t i = 0; i < 9; ++i)
        s.modules.push_back(makeModule(10 + i, ModuleType::spectrumVoice, 0, static_cast<int>(i % 8)));
    // Id 0 is reserved for "no module", so this one is dropped.
    s.modules.push_back(makeModule(0, ModuleType::vco));
    const PatchSnapshot r = installed(s);
    ASSERT_EQ(r.modules.size(), 9u);
    EXPECT_EQ(r.modules[0].type, ModuleType::vco);
    // Derived from the modules that survive: the highest kept id is 17, because the ninth voice
    // with id 18 was refused.
    EXPECT_EQ(r.nextModuleId, 18u);

    PatchSnapshot many;
    many.rows = 8;
    for (std::uint32_t i = 1; i <= 70; ++i)
        many.modules.push_back(makeModule(i, ModuleType::multiple, 0, static_cast<int>(i % 8)));
    // Six of the seventy are dropped, leaving 64.
    EXPECT_EQ(installed(many).modules.size(), 64u);
}

// Placement is repaired in steps that depend on each other: the row is clamped, overlaps are
// resolved, and then the rack is widened to fit.
TEST(PatchModel, OverlappingModulesEndSideBySideAndRackWidens)
{
    PatchSnapshot s;
    s.columns = 0;
    s.rows = 2;
    // Row 7 does not exist in a two-row rack and becomes row 1. Only then does this module collide
    // with the second one at position 30.
    s.modules.push_back(makeModule(1, ModuleType::vco, 30, 7));
    s.modules.push_back(makeModule(2, ModuleType::vcf, 30, 1));
    const PatchSnapshot r = installed(s);
    EXPECT_EQ(r.modules[0].row, 1);
    // The later module gives way and lands directly after the first, whose width is 16.
    EXPECT_EQ(r.modules[1].xHp, 30 + 16);
    // The second module starts at 46 and is 18 wide, so it ends at 64; two spare columns make 66.
    EXPECT_EQ(r.columns, 30 + 16 + 18 + 2);

    PatchSnapshot wide;
    wide.columns = 1000;
    // Rack sizes are clamped: at most 240 columns, at least 42, and no more than 8 rows.
    EXPECT_EQ(installed(wide).columns, 240);
    PatchSnapshot narrow;
    narrow.columns = 0;
    narrow.rows = 20;
    EXPECT_EQ(installed(narrow).columns, 42);
    EXPECT_EQ(installed(narrow).rows, 8);
}

// The fields are id, source module, source port, target module, target port and colour. One good
// cable is followed by four that each break a different rule, and a cable that breaks one is
// dropped, not mended.
TEST(PatchModel, CablesAreCheckedAgainstPortsAndColoursWrap)
{
    PatchSnapshot s;
    s.modules.push_back(makeModule(1, ModuleType::vco, 0));
    s.modules.push_back(makeModule(2, ModuleType::vcf, 20));
    s.cables.push_back({ 1, 1, 1, 2, 0, 9 });
    s.cables.push_back({ 2, 1, 1, 2, 37, 0 }); // no such input
    s.cables.push_back({ 1, 1, 1, 2, 1, 0 });  // duplicate id
    s.cables.push_back({ 3, 1, 1, 9, 0, 0 });  // missing module
    s.cables.push_back({ 0, 1, 1, 2, 0, 0 });  // id 0
    const PatchSnapshot r = installed(s);
    ASSERT_EQ(r.cables.size(), 1u);
    // An out-of-range colour is no reason to drop a cable. It wraps instead of clamping: 9 modulo
    // 6 is 3.
    EXPECT_EQ(r.cables[0].colour, 3);
    // Rejected cables do not use up ids: only id 1 survived, so 2 is next.
    EXPECT_EQ(r.nextCableId, 2u);
}

// Two kinds of bad value are treated differently. A NaN has no nearest legal value and becomes the
// parameter's default, while a finite value out of range is clamped to the nearer end.
TEST(PatchModel, ParametersAreRepairedToDefaultsAndRanges)
{
    PatchSnapshot s;
    ModulePlacement vcf = makeModule(1, ModuleType::vcf);
    vcf.parameters[0] = std::numeric_limits<float>::quiet_NaN();
    ModulePlacement vco = makeModule(2, ModuleType::vco, 30);
    vco.parameters[0] = 500.0f;
    s.modules = { vcf, vco };
    const PatchSnapshot r = installed(s);
    EXPECT_EQ(r.modules[0].parameters[0], 1800.0f);
    EXPECT_EQ(r.modules[1].parameters[0], 48.0f);

    PatchModel model;
    // setParameter accepts a bad number and repairs it by the same rules as replace(), returning
    // true. Module id 3 of the default patch is read back at index 2.
    EXPECT_TRUE(model.setParameter(3, 0, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(model.snapshot().modules[2].parameters[0], 1800.0f);
    EXPECT_TRUE(model.setParameter(3, 0, 1e9f));
    EXPECT_EQ(model.snapshot().modules[2].parameters[0], 20000.0f);
    const auto revision = model.revision.load();
    // A bad address is refused, unlike a bad value: there is no module 99 and no parameter 31, and
    // neither attempt may advance the revision.
    EXPECT_FALSE(model.setParameter(99, 0, 1.0f));
    EXPECT_FALSE(model.setParameter(3, 31, 1.0f));
    EXPECT_EQ(model.revision.load(), revision);
}

// One parameter may be bound to only one slot. Slots 3 and 7 claim the same one, and slots are
// settled from the lowest up.
TEST(PatchModel, DuplicateHostBindingsLowerSlotWins)
{
    PatchSnapshot s;
    s.modules.push_back(makeModule(1, ModuleType::vco));
    HostControlBinding b;
    b.module = 1;
    b.type = ModuleType::vco;
    b.value = 2.0f;
    s.hostControls[3] = b;
    b.value = -1.0f;
    s.hostControls[7] = b;
    b.type = ModuleType::vcf; // wrong type
    s.hostControls[9] = b;
    const PatchSnapshot r = installed(s);
    EXPECT_EQ(r.hostControls[3].module, 1u);
    // A position above 1 is clamped, so 2.0 becomes 1.0.
    EXPECT_EQ(r.hostControls[3].value, 1.0f);
    EXPECT_EQ(r.hostControls[7].module, 0u);
    // The losing slot is unbound but stays reserved, and its value is reset to 0 instead of
    // keeping the -1 it arrived with.
    EXPECT_TRUE(r.hostControls[7].reserved);
    EXPECT_EQ(r.hostControls[7].value, 0.0f);
    EXPECT_EQ(r.hostControls[9].module, 0u);
}

// Unlike replace(), which settles duplicates by itself, the setter refuses one and leaves the
// existing binding in place.
TEST(PatchModel, SetHostControlRefusesSecondBindingOfOneParameter)
{
    PatchModel model;
    HostControlBinding b;
    b.module = 2;
    b.type = ModuleType::vco;
    b.parameter = 0;
    const auto revision = model.revision.load();
    EXPECT_FALSE(model.setHostControl(9, b)); // slot 0 already binds it
    // There are 64 slots, so 64 is the first invalid index, and it is refused even for an empty
    // binding.
    EXPECT_FALSE(model.setHostControl(64, HostControlBinding {}));
    EXPECT_EQ(model.revision.load(), revision);
    b.parameter = 1;
    // An infinite position is not clamped to 1. The binding is accepted and its value falls back
    // to 0.
    b.value = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(model.setHostControl(9, b));
    EXPECT_TRUE(model.snapshot().hostControls[9].reserved);
    EXPECT_EQ(model.snapshot().hostControls[9].value, 0.0f);
}

// Storage 1 takes only relative paths that stay below their root, so a leading slash, a drive
// letter and a ".." component are each rejected. "a/b..c" passes because its dots are part of a
// name. Storage 0 keeps absolute paths and "..", and has only its backslashes turned into slashes.
TEST(PatchModel, SampleReferencesAreRepaired)
{
    struct Case
    {
        std::uint8_t storage;
        const char* location;
        const char* expectedLocation;
    } cases[] = {
        { 1, "/abs/file.wav", "" },      { 1, "c:file.wav", "" },         { 1, "a/../b.wav", "" },
        { 1, "..", "" },                 { 1, "a/b..c/d.wav", "a/b..c/d.wav" }, { 0, "/abs/../x.wav", "/abs/../x.wav" },
        { 0, "dir\\file.wav", "dir/file.wav" }, { 3, "dir\\f.wav", "dir/f.wav" },
    };
    for (const Case& c : cases)
    {
        SampleAssetReference r;
        r.storage = static_cast<SampleStorage>(c.storage);
        r.location = c.location;
        // Given a valid channel count on purpose, so that a rejected location can be seen to clear
        // the other fields as well.
        r.channels = 1;
        const SampleAssetReference n = normaliseSampleAssetReference(r);
        EXPECT_EQ(n.location, c.expectedLocation) << c.location;
        // A storage value outside the enumeration, 3 in this table, falls back to linked.
        if (c.storage > 1)
        {
            EXPECT_EQ(n.storage, SampleStorage::linked) << c.location;
        }
        if (n.location.empty())
        {
            EXPECT_EQ(n, SampleAssetReference {});
        }
    }
    SampleAssetReference r;
    r.location = "x.wav";
    r.hash = std::string(64, 'A');
    r.sampleRate = 1000;
    r.channels = 3;
    // Fields are repaired one by one: the hash is lowercased, an unusable sample rate or channel
    // count becomes 0 for unknown, and an excessive frame count is clamped to 2^48.
    r.frames = ~std::uint64_t { 0 };
    SampleAssetReference n = normaliseSampleAssetReference(r);
    EXPECT_EQ(n.hash, std::string(64, 'a'));
    EXPECT_EQ(n.sampleRate, 0u);
    EXPECT_EQ(n.channels, 0);
    EXPECT_EQ(n.frames, std::uint64_t { 1 } << 48);
    // A hash must have exactly 64 characters; one of 63 is dropped whole.
    r.hash = std::string(63, 'a');
    EXPECT_TRUE(normaliseSampleAssetReference(r).hash.empty());
}

// Covers three cases: a sequencer without a bank gets a filled starter bank, another module type
// loses the bank it carries, and a supplied bank is repaired in a copy.
TEST(PatchModel, SequencerBanksAreGivenAndNormalised)
{
    PatchSnapshot s;
    s.modules.push_back(makeModule(1, ModuleType::matrixSequencer));
    ModulePlacement field = makeModule(2, ModuleType::granularField, 40);
    field.sequencer = std::make_shared<SequencerBank>();
    s.modules.push_back(field);
    ModulePlacement seq = makeModule(3, ModuleType::matrixSequencer, 0, 1);
    auto bank = std::make_shared<SequencerBank>();
    bank->patterns[1].steps[0][0].ratchet = 0;
    bank->patterns[1].steps[0][0].gateLength = 0;
    bank->patterns[1].steps[0][0].timingOffset = -100;
    // Out-of-range fields are not all treated alike: the timing offset is clamped from -100 to
    // -45, while the condition 9 is reset to 0.
    bank->patterns[1].steps[0][0].condition = 9;
    bank->recordReplace = 1;
    seq.sequencer = bank;
    s.modules.push_back(seq);
    const PatchSnapshot r = installed(s);

    const SequencerBank& fresh = *r.modules[0].sequencer;
    EXPECT_EQ(fresh.patterns[0].steps[0][4].note, 64);
    EXPECT_EQ(fresh.patterns[0].steps[0][12].gate, 1);
    // The starter bank numbers its chain entries in order, so entry 7 names pattern 7. The
    // supplied bank below keeps its zeros, because repair does not turn it into a starter bank.
    EXPECT_EQ(fresh.chainPatterns[7], 7);
    EXPECT_EQ(fresh.chainLength, 1);
    EXPECT_EQ(fresh.chainEnabled, 0);
    EXPECT_FALSE(r.modules[1].sequencer);

    const SequencerBank& repaired = *r.modules[2].sequencer;
    // The repaired bank must be a new object, since the caller and older snapshots may still hold
    // the original.
    EXPECT_NE(r.modules[2].sequencer.get(), bank.get());
    const SequencerStep& step = repaired.patterns[1].steps[0][0];
    EXPECT_EQ(step.ratchet, 1);
    EXPECT_EQ(step.gateLength, 1);
    EXPECT_EQ(step.timingOffset, -45);
    EXPECT_EQ(step.condition, 0);
    EXPECT_EQ(repaired.recordReplace, 0);
    EXPECT_EQ(repaired.patternRepeats[3], 1);
    EXPECT_EQ(repaired.chainPatterns[3], 0);
    EXPECT_EQ(bank->recordReplace, 1); // the source bank is never written

    PatchModel model;
    model.replace(r);
    const auto revision = model.revision.load();
    // Module 2 is not a sequencer and has no bank to edit. The next call addresses step index 16,
    // one past the end. Both must leave the revision unchanged.
    EXPECT_FALSE(model.setSequencerStepInPattern(2, 0, 0, 0, SequencerStep {}));
    EXPECT_FALSE(model.setSequencerStepInPattern(1, 0, 16, 0, SequencerStep {}));
    EXPECT_EQ(model.revision.load(), revision);
}

// Grain banks are kept or dropped as a whole array, and only a grainCitadel may hold them.
TEST(PatchModel, InvalidGrainBanksAreDropped)
{
    PatchSnapshot s;
    ModulePlacement citadel = makeModule(1, ModuleType::grainCitadel);
    auto banks = std::make_shared<GrainBankArray>();
    citadel.grainBanks = banks;
    ModulePlacement bad = makeModule(2, ModuleType::grainCitadel, 0, 1);
    auto badBanks = std::make_shared<GrainBankArray>();
    (*badBanks)[2] = std::vector<std::uint32_t>(10, 7);
    bad.grainBanks = badBanks;
    ModulePlacement other = makeModule(3, ModuleType::vco, 60);
    other.grainBanks = banks;
    s.modules = { citadel, bad, other };
    const PatchSnapshot r = installed(s);
    // A valid array is passed on by pointer without being copied.
    EXPECT_EQ(r.modules[0].grainBanks.get(), banks.get());
    EXPECT_FALSE(r.modules[1].grainBanks);
    EXPECT_FALSE(r.modules[2].grainBanks);
}

// The cutoff stands for the logarithmic mapping and coarse for the linear one.
TEST(HostControlMapping, RoundTripsLinearAndLogarithmicRanges)
{
    const ParameterSpec& cutoff = *parameterSpec(ModuleType::vcf, 0);
    EXPECT_NEAR(rawToHostControl(cutoff, 1800.0f), 0.6514142f, 1e-6f);
    EXPECT_EQ(hostControlToRaw(cutoff, 0.0f), 20.0f);
    EXPECT_EQ(hostControlToRaw(cutoff, 1.0f), 20000.0f);
    // A NaN position counts as 0 and so gives the minimum. In the other direction, a NaN raw value
    // maps to the position of the parameter's default.
    EXPECT_EQ(hostControlToRaw(cutoff, std::numeric_limits<float>::quiet_NaN()), 20.0f);
    // The round trip runs through float logarithms, so it is held to 0.05 Hz and not to equality.
    EXPECT_NEAR(hostControlToRaw(cutoff, rawToHostControl(cutoff, 1800.0f)), 1800.0f, 0.05f);
    const ParameterSpec& coarse = *parameterSpec(ModuleType::vco, 0);
    EXPECT_EQ(rawToHostControl(coarse, std::numeric_limits<float>::quiet_NaN()), rawToHostControl(coarse, coarse.defaultValue));
    // -48 + 0.75 * 96 = 24 semitones.
    EXPECT_EQ(hostControlToRaw(coarse, 0.75f), 24.0f);
    // Raw values beyond the range are clamped, so the position never exceeds 1 here.
    EXPECT_EQ(rawToHostControl(coarse, 1000.0f), 1.0f);
}
