// The state tree reader: defaults for absent properties, width and range rules, what is dropped,
// and the only two refusals (wrong root, malformed grain bank).
#include "StateFixtures.h"

#include "plugin/patch/SequencerBlob.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelto::morva
{
namespace
{
using namespace state_test;

// A negative schema leaves the property out altogether, so root(-1) is a bare root without a
// single property, while root(5) and root(7) stand for other schema numbers.
juce::ValueTree root(int schema = 6)
{
    juce::ValueTree r("KELTO_REDIVAD_MORVA_PATCH");
    if (schema >= 0)
        r.setProperty("schema", schema, nullptr);
    return r;
}

// Properties are set in list order, and a name given twice keeps its first position but takes the
// later value.
juce::ValueTree node(const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree n(type);
    for (const auto& [name, value] : properties)
        n.setProperty(name, value, nullptr);
    return n;
}

// A ValueTree is a handle to shared data, so although parent is passed by value the children are
// added to the caller's tree too. A node can have only one parent, so a child handed in here
// should not already sit in another tree.
juce::ValueTree with(juce::ValueTree parent, std::initializer_list<juce::ValueTree> children)
{
    for (const juce::ValueTree& c : children)
        parent.addChild(c, -1, nullptr);
    return parent;
}

// For trees that must be accepted. A refusal is recorded by EXPECT, because ASSERT cannot be used
// in a function that returns a value, and the test then goes on with a default snapshot instead of
// reading an empty optional.
PatchSnapshot read(const juce::ValueTree& tree)
{
    auto s = MorvaProcessor::valueTreeToSnapshot(tree);
    EXPECT_TRUE(s.has_value());
    return s.value_or(PatchSnapshot {});
}

// Lays each word down low byte first whatever the host's byte order, so 0x01020304 becomes 04 03
// 02 01. The block is sized at four bytes a word, which keeps the index 4 * i + k inside it.
juce::var bytesVar(const std::vector<std::uint32_t>& words)
{
    juce::MemoryBlock block(words.size() * 4, true);
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k)
            static_cast<std::uint8_t*>(block.getData())[4 * i + static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(words[i] >> (8 * k));
    return juce::var(block);
}

// Builds a module of type 90 with one bank property, whose name carries the bank number. The value
// is any var, so callers can put text, numbers or malformed blocks where binary data belongs.
juce::ValueTree citadel(std::int64_t id, int bank, juce::var value)
{
    juce::ValueTree m = node("MODULE", { { "type", 90 }, { "id", static_cast<juce::int64>(id) } });
    m.setProperty(juce::Identifier("grainBank" + juce::String(bank)), value, nullptr);
    return m;
}
} // namespace

TEST(PluginStateReader, RefusesOnlyAWrongRoot)
{
    EXPECT_FALSE(MorvaProcessor::valueTreeToSnapshot(juce::ValueTree()));
    // The root's type name is compared with its case, so the same letters in lower case are
    // refused.
    EXPECT_FALSE(MorvaProcessor::valueTreeToSnapshot(juce::ValueTree("kelto_redivad_morva_patch")));
    EXPECT_FALSE(MorvaProcessor::valueTreeToSnapshot(juce::ValueTree("PATCH")));

    // With no schema and no other property the root is still accepted, and each value comes from
    // the defaults of PatchSnapshot.
    const PatchSnapshot s = read(root(-1));
    EXPECT_EQ(s.columns, 84);
    EXPECT_EQ(s.rows, 2);
    EXPECT_EQ(s.nextModuleId, 1u);
    EXPECT_EQ(s.nextCableId, 1u);
    EXPECT_TRUE(s.modules.empty());
    EXPECT_TRUE(s.cables.empty());
    EXPECT_TRUE(samePatch(s, PatchSnapshot {}));
}

TEST(PluginStateReader, RootValuesPassUncheckedWithTheirWidthRules)
{
    juce::ValueTree r = root();
    r.setProperty("columns", -3, nullptr);
    r.setProperty("rows", 0, nullptr);
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits leaves 1. The next value, 4000000000, is
    // above the largest signed 32-bit number, 2147483647, and must come through as unsigned rather
    // than be clamped or turned negative.
    r.setProperty("nextModuleId", static_cast<juce::int64>(4294967297ll), nullptr);
    r.setProperty("nextCableId", static_cast<juce::int64>(4000000000ll), nullptr);
    const PatchSnapshot s = read(r);
    // Neither a negative width nor zero rows is repaired or refused at this stage; code that uses
    // the snapshot gets the numbers as stored.
    EXPECT_EQ(s.columns, -3);
    EXPECT_EQ(s.rows, 0);
    EXPECT_EQ(s.nextModuleId, 1u);
    EXPECT_EQ(s.nextCableId, 4000000000u);
}

TEST(PluginStateReader, ModulesAreDroppedForBadTypeOrZeroIdAndTakeCatalogDefaults)
{
    const auto& spec = moduleSpec(ModuleType::multiple);
    (void) spec;
    // A type with parameters: pick the first with at least 3.
    int type3 = -1;
    // Types 90 and 18 are passed over because they carry grain banks and sequencer data. At least
    // three parameters are needed so that p0 and p1 can be given below while p2 is left to its
    // catalogue default.
    for (int t = 0; t < static_cast<int>(moduleTypeCount) && type3 < 0; ++t)
        if (moduleSpec(static_cast<ModuleType>(t)).parameters.size() >= 3 && t != 90 && t != 18)
            type3 = t;
    const auto params = moduleSpec(static_cast<ModuleType>(type3)).parameters;
    // Four of the eight nodes are dropped: no type, a type equal to moduleTypeCount, type -1, and
    // no id. The kept ones cover a full set of parameter cases, a type given as text, an id given
    // as text that is wider than 32 bits, and a zero-filled block of an encoded bank's length on a
    // type 10 module.
    const juce::ValueTree tree = with(root(), {
        node("MODULE", { { "id", 1 } }),
        node("MODULE", { { "id", 2 }, { "type", static_cast<int>(moduleTypeCount) } }),
        node("MODULE", { { "id", 3 }, { "type", -1 } }),
        node("MODULE", { { "type", 5 } }),
        node("MODULE", { { "id", 5 }, { "type", type3 }, { "p0", 0.5 }, { "p1", std::numeric_limits<double>::infinity() },
                         { "p31", 9.0 }, { "xHp", -4 } }),
        node("MODULE", { { "id", 5 }, { "type", juce::String(type3) } }),
        node("MODULE", { { "id", juce::String("4294967297") }, { "type", 18 }, { "sequence", juce::var("text") } }),
        node("MODULE", { { "id", 7 }, { "type", 10 }, { "sequence", juce::var(juce::MemoryBlock(22087, true)) } }),
    });
    const PatchSnapshot s = read(tree);
    // The order of the kept modules is the order of their nodes, so the indexes below count only
    // the four that survive.
    ASSERT_EQ(s.modules.size(), 4u);
    const ModulePlacement& m = s.modules[0];
    EXPECT_EQ(m.id, 5u);
    EXPECT_EQ(m.xHp, -4);
    EXPECT_EQ(m.parameters[0], 0.5f);
    // An infinite parameter passes through the reader unchanged; it is not replaced by the
    // default.
    EXPECT_TRUE(std::isinf(m.parameters[1]));
    if (params.size() > 2)
    {
        EXPECT_EQ(m.parameters[2], params[2].defaultValue);
    }
    // Slots past the type's own parameter count stay at zero. For a type with fewer than 32
    // parameters this includes p31, whose stored 9.0 is ignored.
    for (std::size_t i = params.size(); i < 32; ++i)
        EXPECT_EQ(m.parameters[i], 0.0f);
    EXPECT_EQ(s.modules[1].id, 5u); // duplicates are kept for installation to settle
    EXPECT_EQ(static_cast<int>(s.modules[1].type), type3);
    EXPECT_EQ(s.modules[2].id, 1u); // low 32 bits
    // The sequence property held text, not binary data. That costs the module its sequencer, but
    // the module itself is kept.
    EXPECT_EQ(s.modules[2].sequencer, nullptr);
    EXPECT_EQ(s.modules[3].sequencer, nullptr);
}

TEST(PluginStateReader, SequencerBlobOfAnyVersionGivesTheModuleItsBank)
{
    SequencerBank bank = makeDefaultSequencerBank();
    // Moves the bank away from its default, so a reader that fell back to a default bank would
    // fail the comparison below.
    bank.selectedPattern = 3;
    const std::vector<std::uint8_t> blob = encodeSequencerBytes(bank);
    const PatchSnapshot s = read(with(root(), { node("MODULE", { { "id", 1 }, { "type", 18 },
                                                                 { "sequence", juce::var(juce::MemoryBlock(blob.data(), blob.size())) } }) }));
    ASSERT_EQ(s.modules.size(), 1u);
    ASSERT_NE(s.modules[0].sequencer, nullptr);
    // Compares the banks themselves, since the decoded one is a new object behind its own pointer.
    EXPECT_TRUE(*s.modules[0].sequencer == bank);
}

TEST(PluginStateReader, GrainBanksAreRefusedWhenMalformedWhateverTheId)
{
    const juce::var good = bytesVar(grainBank(false, 3));
    std::vector<std::uint32_t> badWords = grainBank(true, 3);
    badWords[8] = 0; // quality byte differs from the time
    // The cases are text, a block that is not a whole number of words (10 bytes), one that is
    // (131076 bytes, or 32769 words) but is still refused, a bank with one wrong word, and a plain
    // number.
    const juce::var refused[] = {
        juce::var("text"), juce::var(juce::MemoryBlock(10, true)), juce::var(juce::MemoryBlock(131076, true)),
        bytesVar(badWords), juce::var(12)
    };
    for (const juce::var& v : refused)
    {
        // One bad bank refuses the whole tree, even when other children such as this cable come
        // before it.
        EXPECT_FALSE(MorvaProcessor::valueTreeToSnapshot(with(root(), { node("CABLE", { { "id", 1 } }), citadel(9, 2, v) })));
        // A module with id 0 would otherwise just be dropped. Its bank is examined before that
        // happens, so the malformed data still refuses the tree.
        EXPECT_FALSE(MorvaProcessor::valueTreeToSnapshot(with(root(), { citadel(0, 2, v) })));
        // Out-of-range types are dropped before their banks are looked at; other types ignore them.
        juce::ValueTree dropped = citadel(9, 2, v);
        dropped.setProperty("type", static_cast<int>(moduleTypeCount), nullptr);
        // Type 89 is a valid type that has no use for grainBank2, so the same bad value does no
        // harm there.
        juce::ValueTree other = citadel(9, 2, v);
        other.setProperty("type", 89, nullptr);
        EXPECT_TRUE(MorvaProcessor::valueTreeToSnapshot(with(root(), { dropped, other })));
    }

    // An empty block and a void value both count as no bank, not as a malformed one. The modules
    // are kept and their grainBanks pointer stays null.
    const PatchSnapshot none = read(with(root(), { citadel(4, 0, juce::var(juce::MemoryBlock())), citadel(5, 1, juce::var()) }));
    ASSERT_EQ(none.modules.size(), 2u);
    EXPECT_EQ(none.modules[0].grainBanks, nullptr);
    EXPECT_EQ(none.modules[1].grainBanks, nullptr);

    const PatchSnapshot one = read(with(root(), { citadel(4, 2, good) }));
    ASSERT_NE(one.modules[0].grainBanks, nullptr);
    // The bank lands at the index in its property name, and the other entries of the array are
    // left empty.
    EXPECT_EQ(one.modules[0].grainBanks->at(2), grainBank(false, 3));
    EXPECT_TRUE(one.modules[0].grainBanks->at(0).empty());
}

TEST(PluginStateReader, SampleAssetsFollowTheirSlotsAndRules)
{
    // Slot 8 lies past the last slot, 7, and is dropped, as is an asset with no slot. Slot 2
    // appears twice and the later node replaces the earlier one, the opposite of host controls,
    // where the first wins.
    const juce::ValueTree m = with(node("MODULE", { { "id", 1 }, { "type", 10 } }), {
        node("SAMPLE_ASSET", { { "slot", 8 }, { "location", "/a.wav" } }),
        node("SAMPLE_ASSET", { { "location", "/b.wav" } }),
        node("SAMPLE_ASSET", { { "slot", 2 }, { "location", "/first.wav" } }),
        node("SAMPLE_ASSET", { { "slot", 2 }, { "location", "/second.wav" }, { "frames", static_cast<juce::int64>(-1) },
                               { "sampleRate", -5 }, { "channels", 300 }, { "storage", 257 } }),
        node("OTHER", { { "slot", 3 }, { "location", "/c.wav" } }),
    });
    const PatchSnapshot s = read(with(root(), { m }));
    ASSERT_EQ(s.modules.size(), 1u);
    SampleAssetReference raw;
    raw.location = "/second.wav";
    // Channels keeps the low byte of the stored number: 300 - 256 = 44. Storage does the same, 257
    // - 256 = 1, which is the managed kind. Frames and sample rate are left at their defaults here
    // because the negative stored values must end up equal to them after normalising.
    raw.channels = 44;
    raw.storage = SampleStorage::managed;
    EXPECT_EQ(s.modules[0].samples[2], normaliseSampleAssetReference(raw));
    // Slot 0 shows that a missing slot is not read as 0, slot 7 that 8 is not clamped down to it,
    // and slot 3 that a child of another type is ignored.
    for (std::size_t i : { 0u, 1u, 3u, 7u })
        EXPECT_TRUE(s.modules[0].samples[i].location.empty());
}

TEST(PluginStateReader, HostControlsFollowTheSchemaAndTheirRepairTable)
{
    // Starts from a valid, bound control, and then overwrites or adds the extra properties, so
    // each case below differs from a good node only in what it names.
    const auto hc = [](int slot, std::initializer_list<std::pair<const char*, juce::var>> extra) {
        juce::ValueTree n = node("HOST_CONTROL", { { "slot", slot }, { "module", 12 }, { "type", 18 }, { "parameter", 3 },
                                                   { "reserved", true }, { "value", 0.5 } });
        for (const auto& [name, value] : extra)
            n.setProperty(name, value, nullptr);
        return n;
    };
    // Host controls are ignored when the schema is absent or 5, even though the node is valid.
    // They are read at 7 below, a number above the 6 that is written today.
    for (int schema : { -1, 5 })
    {
        const PatchSnapshot old = read(with(root(schema), { hc(7, {}) }));
        EXPECT_EQ(old.hostControls[7], HostControlBinding {});
    }
    juce::ValueTree noValue = hc(11, {});
    noValue.removeProperty("value", nullptr);
    juce::ValueTree noReserved = hc(12, {});
    noReserved.removeProperty("reserved", nullptr);
    // With no binding and no reserved property, this slot shows the default for reserved alone,
    // which is true.
    noReserved.setProperty("module", 0, nullptr);
    const PatchSnapshot s = read(with(root(7), {
        hc(7, { { "type", 99 } }), hc(7, {}),
        hc(1, { { "parameter", 300 } }), hc(2, { { "parameter", -3 } }),
        hc(3, { { "value", 1.5 } }), hc(4, { { "value", -0.25 } }), hc(8, { { "value", -0.0 } }),
        hc(5, { { "value", std::numeric_limits<double>::quiet_NaN() } }),
        hc(6, { { "reserved", false } }), hc(64, {}), noValue, noReserved,
        hc(13, { { "module", static_cast<juce::int64>(4000000000ll) } }),
    }));
    EXPECT_EQ(s.hostControls[7].module, 0u);             // first node for the slot wins, unbound by its bad type
    EXPECT_EQ(s.hostControls[7].type, ModuleType::midiCv);
    // Parameter numbers are clamped to 0..255: 300 becomes 255, not the low byte 44 that sample
    // channels and cable ports would give.
    EXPECT_EQ(s.hostControls[1].parameter, 255);
    EXPECT_EQ(s.hostControls[2].parameter, 0);
    EXPECT_EQ(s.hostControls[3].value, 1.0f);
    EXPECT_EQ(s.hostControls[4].value, 0.0f);
    EXPECT_EQ(s.hostControls[8].module, 12u);
    // Compares bits because -0.0f == 0.0f is true and would hide a kept sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.hostControls[8].value), 0u) << "-0 is read as +0";
    EXPECT_EQ(s.hostControls[5].value, 0.0f);
    // A value that is not a number becomes 0 and also unbinds the slot. A missing value unbinds it
    // too, as slot 11 shows, whereas one that is merely out of range is clamped and keeps its
    // module.
    EXPECT_EQ(s.hostControls[5].module, 0u);
    // The node says false, but a slot bound to a module is read as reserved.
    EXPECT_TRUE(s.hostControls[6].reserved);
    EXPECT_EQ(s.hostControls[11].module, 0u);
    EXPECT_TRUE(s.hostControls[12].reserved);
    EXPECT_EQ(s.hostControls[13].module, 4000000000u);
    // Slot 64 is one past the end and must be dropped; wrapped round to 64 slots it would have
    // landed here.
    EXPECT_EQ(s.hostControls[0], HostControlBinding {});
}

TEST(PluginStateReader, CablesGuidesAndUnknownChildren)
{
    juce::String title;
    // Each of these characters takes two bytes in UTF-8, so a limit counted in characters can be
    // told from one counted in bytes: 128 characters are 256 bytes.
    for (int i = 0; i < 200; ++i)
        title += juce::String::charToString(static_cast<juce::juce_wchar>(0x00e9));
    const PatchSnapshot s = read(with(root(), {
        node("CABLE", { { "id", 0 }, { "source", 1 } }),
        node("CABLE", { { "id", 3 }, { "source", 99 }, { "sourcePort", 300 }, { "colour", 9 } }),
        node("PATCH_GUIDE", { { "title", title }, { "seed", "00ff" }, { "inspired", true } }),
        node("UNKNOWN", { { "id", 4 } }),
    }));
    // The cable with id 0 is dropped. The other is kept although no module 99 exists, so the
    // reader does not check cable ends against the modules.
    ASSERT_EQ(s.cables.size(), 1u);
    EXPECT_EQ(s.cables[0].source, 99u);
    // The port keeps the low byte, 300 - 256 = 44.
    EXPECT_EQ(s.cables[0].sourcePort, 44);
    EXPECT_EQ(s.cables[0].colour, 9);
    EXPECT_EQ(juce::String::fromUTF8(s.guide.title.c_str()).length(), 128);
    EXPECT_EQ(s.guide.title.size(), 256u); // whole two-byte characters
    EXPECT_EQ(s.guide.seed, 255u);

    const PatchSnapshot later = read(with(root(), {
        node("PATCH_GUIDE", { { "title", "first" }, { "seed", "x1y2" }, { "inspired", true } }),
        node("PATCH_GUIDE", { { "route", "second" } }),
    }));
    // A later guide replaces the earlier one completely. Properties it lacks return to their
    // defaults, so the first title, seed and inspired flag do not linger.
    EXPECT_EQ(later.guide.title, "");
    EXPECT_EQ(later.guide.route, "second");
    EXPECT_FALSE(later.guide.inspired);
    EXPECT_EQ(later.guide.seed, 0u);
    // Characters that are not hex digits are skipped: x1y2 reads as 12 in hex, which is 18.
    EXPECT_EQ(read(with(root(), { node("PATCH_GUIDE", { { "seed", "x1y2" } }) })).guide.seed, 18u);
}

} // namespace kelto::morva

namespace kelto::morva
{

TEST(PluginStateReader, SampleNamesAreCutBetweenCharactersAndLongPathsAreRefused)
{
    // The two-byte character fills bytes 512 and 513 of the name. A cut after 512 bytes would
    // split it, so it goes as a whole and 511 letters remain.
    const juce::String name = juce::String::repeatedString("n", 511) + juce::String::charToString(0x00e9) + "tail";
    // With its leading slash this path is 4097 characters long.
    const juce::String longPath = "/" + juce::String::repeatedString("p", 4096);
    juce::ValueTree m("MODULE");
    m.setProperty("id", 1, nullptr);
    m.setProperty("type", 10, nullptr);
    for (int slot : { 0, 1 })
    {
        juce::ValueTree s("SAMPLE_ASSET");
        s.setProperty("slot", slot, nullptr);
        s.setProperty("location", slot == 0 ? juce::String("/a.wav") : longPath, nullptr);
        s.setProperty("name", name, nullptr);
        m.addChild(s, -1, nullptr);
    }
    juce::ValueTree root("KELTO_REDIVAD_MORVA_PATCH");
    root.addChild(m, -1, nullptr);
    const auto s = MorvaProcessor::valueTreeToSnapshot(root);
    ASSERT_TRUE(s && s->modules.size() == 1);
    EXPECT_EQ(s->modules[0].samples[0].name, std::string(511, 'n'));
    // The long path is not shortened, which would point at another file. The whole asset is
    // refused, so its name is gone as well and the slot equals a default reference.
    EXPECT_EQ(s->modules[0].samples[1], SampleAssetReference {});
}

} // namespace kelto::morva
