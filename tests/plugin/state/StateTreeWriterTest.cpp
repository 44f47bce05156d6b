// The state tree writer: exact stream bytes (var type markers and property order), the golden file,
// and the writer's rules for what is written and what is left out.
#include "StateFixtures.h"

#include "plugin/patch/SequencerBlob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kelto::morva
{
namespace
{
using namespace state_test;

// Test-side builder of JUCE's ValueTree stream form, written from the format, not from JUCE.
struct Bytes
{
    // Grows only at the end, so calls must follow stream order: node, its properties, the number
    // of children, then each child in full.
    std::vector<std::uint8_t> b;

    // Strings carry no length of their own; the zero byte ends them.
    void text(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    // JUCE's compressed integer: one byte with the number of digits, then the digits low byte
    // first. 0 is the single byte 0, 5 is 1 5, and 300 is 2 44 1.
    void count(std::uint32_t v)
    {
        std::vector<std::uint8_t> digits;
        for (; v > 0; v >>= 8)
            digits.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(digits.size()));
        b.insert(b.end(), digits.begin(), digits.end());
    }
    // Writes the low n bytes of v, lowest first. n must not exceed 8, since a shift by 64 bits is
    // undefined.
    void raw(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // The caller must add exactly this many properties next and then call count for the children,
    // even when there are none. Nothing here checks it.
    void node(const std::string& type, std::uint32_t properties)
    {
        text(type);
        count(properties);
    }
    void i32(const std::string& name, std::int32_t v)
    {
        text(name);
        // The length covers the type marker as well as the value: 1 + 4 here, and 1 + 8 for the
        // 64-bit forms below.
        count(5);
        b.push_back(1);
        raw(static_cast<std::uint32_t>(v), 4);
    }
    void i64(const std::string& name, std::int64_t v)
    {
        text(name);
        count(9);
        b.push_back(6);
        raw(static_cast<std::uint64_t>(v), 8);
    }
    void f64(const std::string& name, double v)
    {
        text(name);
        count(9);
        b.push_back(4);
        std::uint64_t bits = 0;
        // Copies the bit pattern, so the comparison is exact to the last bit and tells -0 from 0.
        std::memcpy(&bits, &v, 8);
        raw(bits, 8);
    }
    void flag(const std::string& name, bool v)
    {
        text(name);
        // A bool has no bytes after its marker. The marker itself holds the value, so the length
        // is 1.
        count(1);
        b.push_back(v ? 2 : 3);
    }
    void str(const std::string& name, const std::string& v)
    {
        text(name);
        // The two extra bytes are the marker and the closing zero, so "kick" has length 6 and an
        // empty string 2. The size counts UTF-8 bytes, not characters.
        count(static_cast<std::uint32_t>(v.size() + 2));
        b.push_back(5);
        text(v);
    }
    void blob(const std::string& name, const std::vector<std::uint8_t>& v)
    {
        text(name);
        // Binary data has no closing zero, so only the marker is added to the size.
        count(static_cast<std::uint32_t>(v.size() + 1));
        b.push_back(8);
        b.insert(b.end(), v.begin(), v.end());
    }
};

std::vector<std::uint8_t> wordBytes(const std::vector<std::uint32_t>& words)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return out;
}

// The every-node-kind patch laid down by hand from the tree's tables.
std::vector<std::uint8_t> handBuiltEveryNodeKind()
{
    // Supplies only the bulky data: sequencer parameters, the sequencer bank and grain bank 1. The
    // other values are written out as literals, so a change to the fixture must be repeated here
    // by hand.
    const PatchSnapshot p = everyNodeKindPatch();
    Bytes o;
    o.node("KELTO_REDIVAD_MORVA_PATCH", 5);
    o.i32("schema", 6);
    o.i32("columns", 96);
    o.i32("rows", 3);
    // Ids are written as 64-bit values because they are unsigned 32-bit numbers, and 4000000000
    // does not fit a signed 32-bit one.
    o.i64("nextModuleId", 4000000000ll);
    o.i64("nextCableId", 7);
    // The count comes before the children, ten in all, which must then follow in the order of the
    // sum.
    o.count(1 + 1 + 3 + 3 + 2); // guide, workshop, 3 modules, 3 host controls, 2 cables

    o.node("PATCH_GUIDE", 8);
    // The accented letters are spelt as UTF-8 bytes. The hex escape before the t ends there
    // because t is not a hex digit.
    o.str("title", "Glass Harbour \xc3\xa9t\xc3\xa9");
    o.str("route", "VCO into VCF");
    o.flag("inspired", true);
    o.flag("selfPlaying", false);
    o.str("seed", "1f2e3d4c5b6a7988");
    o.str("tip0", "Turn the cutoff");
    // An empty tip is still written once the guide itself is, so the guide has eight properties.
    o.str("tip1", "");
    o.str("tip2", "Play low");
    o.count(0);

    o.node("WORKSHOP", 7);
    o.i32("version", 1);
    o.i32("a", 0);
    o.i32("b", 2);
    o.flag("enabled", true);
    o.i64("cv", 3999999999ll);
    o.i32("port", 2);
    o.f64("depth", 0.75);
    // Two locks, two macros and one scene. Macros and scenes that hold only defaults are left out,
    // so each one written carries its index.
    o.count(2 + 2 + 1);
    for (std::int64_t id : { 11, 12 })
    {
        o.node("LOCK", 1);
        o.i64("id", id);
        o.count(0);
    }
    o.node("MACRO", 2);
    o.i32("index", 1);
    o.str("name", "Bright");
    o.count(1);
    o.node("TARGET", 6);
    o.i64("module", 11);
    o.i32("type", 18);
    o.i32("parameter", 3);
    o.f64("low", 0.125);
    o.f64("high", 0.875);
    o.f64("curve", 2.0);
    o.count(0);
    o.node("MACRO", 2);
    o.i32("index", 4);
    o.str("name", "Empty macro");
    o.count(0);
    o.node("SCENE", 10);
    o.i32("index", 2);
    o.str("name", "Calm");
    // All eight macro values are written for a scene, zeros included, which with index and name
    // makes the ten properties.
    for (int k = 0; k < 8; ++k)
        o.f64("macro" + std::to_string(k), k == 0 ? 0.5 : k == 7 ? 1.0 : 0.0);
    o.count(1);
    o.node("VALUE", 4);
    o.i64("module", 12);
    o.i32("type", 90);
    o.i32("parameter", 5);
    // The float is widened to double, giving the double nearest to nothing but 0.3f itself; the
    // literal 0.3 would have different bits.
    o.f64("raw", static_cast<double>(0.3f));
    o.count(0);

    const ModulePlacement& seq = p.modules[0];
    const std::size_t seqParams = moduleSpec(ModuleType::matrixSequencer).parameters.size();
    o.node("MODULE", static_cast<std::uint32_t>(4 + seqParams + 1));
    o.i64("id", 11);
    o.i32("type", 18);
    o.i32("xHp", 4);
    o.i32("row", 0);
    for (std::size_t i = 0; i < seqParams; ++i)
        o.f64("p" + std::to_string(i), static_cast<double>(seq.parameters[i]));
    // The sequence follows the parameters, whereas grain banks come before them in the next
    // module. Swapping either would change the bytes.
    o.blob("sequence", encodeSequencerBytes(*seq.sequencer));
    o.count(1);
    o.node("SAMPLE_ASSET", 8);
    o.i32("slot", 5);
    o.i32("storage", 0);
    o.str("location", "/tmp/kick.wav");
    o.str("hash", std::string(64, 'a'));
    o.str("name", "kick");
    o.i64("frames", 44100);
    o.i32("sampleRate", 44100);
    o.i32("channels", 2);
    o.count(0);

    o.node("MODULE", 4 + 1 + 32);
    o.i64("id", 12);
    o.i32("type", 90);
    o.i32("xHp", -2);
    o.i32("row", 1);
    // Only bank 1 holds data. Empty banks are left out, and the number in the name tells the
    // reader where this one belongs.
    o.blob("grainBank1", wordBytes((*p.modules[1].grainBanks)[1]));
    for (int i = 0; i < 32; ++i)
    {
        std::string name = "p";
        name += std::to_string(i);
        // 0.03125 is 1/32, so each product is exact in a float and p31 is 0.96875.
        o.f64(name, static_cast<double>(0.03125f * static_cast<float>(i)));
    }
    o.count(0);

    o.node("MODULE", 4);
    o.i64("id", 4000000000ll);
    o.i32("type", 10);
    o.i32("xHp", 0);
    o.i32("row", 0);
    o.count(0);

    auto hostControl = [&](int slot, std::int64_t module, int type, int parameter, bool reserved, double value) {
        o.node("HOST_CONTROL", 6);
        o.i32("slot", slot);
        o.i64("module", module);
        o.i32("type", type);
        o.i32("parameter", parameter);
        o.flag("reserved", reserved);
        o.f64("value", value);
        o.count(0);
    };
    // Slot 9 is written for its value alone and slot 63 for its reserved flag alone. The empty
    // slots between them produce no node.
    hostControl(0, 11, 18, 2, true, 0.25);
    hostControl(9, 0, 0, 0, false, 0.5);
    hostControl(63, 0, 0, 0, true, 0.0);

    auto cable = [&](std::int64_t id, std::int64_t source, int sourcePort, std::int64_t target, int targetPort, int colour) {
        o.node("CABLE", 6);
        o.i64("id", id);
        o.i64("source", source);
        o.i32("sourcePort", sourcePort);
        o.i64("target", target);
        o.i32("targetPort", targetPort);
        o.i32("colour", colour);
        o.count(0);
    };
    cable(1, 11, 0, 12, 1, 3);
    cable(4000000001ll, 12, 2, 11, 0, 9);
    return o.b;
}

std::vector<std::uint8_t> toVector(const juce::MemoryBlock& block)
{
    const auto* d = static_cast<const std::uint8_t*>(block.getData());
    return { d, d + block.getSize() };
}

juce::File goldenFile()
{
    return sourceTreeFolder("tests/plugin/state/golden").getChildFile("every-node-kind.state");
}
} // namespace

TEST(PluginStateWriter, EveryNodeKindMatchesTheHandBuiltBytesAndTheGoldenFile)
{
    const std::vector<std::uint8_t> written = toVector(writePluginStateBytes(everyNodeKindPatch()));
    const std::vector<std::uint8_t> expected = handBuiltEveryNodeKind();
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);

    const juce::File golden = goldenFile();
    // With this variable set to any text the golden file is overwritten before it is loaded, so
    // the last check compares the new bytes with themselves. The hand-built comparison above is
    // then the one that still tests the writer, and a size mismatch there stops the test before
    // the file is touched.
    if (juce::SystemStats::getEnvironmentVariable("MORVA_WRITE_GOLDEN", {}).isNotEmpty())
        golden.replaceWithData(written.data(), written.size());
    juce::MemoryBlock stored;
    ASSERT_TRUE(golden.loadFileAsData(stored)) << golden.getFullPathName();
    EXPECT_TRUE(toVector(stored) == written) << "golden bytes differ";
}

TEST(PluginStateWriter, GoldenFileReadsBackAsTheSamePatch)
{
    juce::MemoryBlock stored;
    ASSERT_TRUE(goldenFile().loadFileAsData(stored));
    const auto read = readPluginState(stored.getData(), stored.getSize());
    ASSERT_TRUE(read);
    const PatchSnapshot expected = everyNodeKindPatch();
    EXPECT_TRUE(samePatch(*read, expected));
    ASSERT_EQ(read->modules.size(), 3u);
    // Compares what the pointers lead to, as the loaded patch owns separate objects.
    EXPECT_TRUE(*read->modules[0].sequencer == *expected.modules[0].sequencer);
    EXPECT_EQ(read->modules[1].grainBanks->at(1), expected.modules[1].grainBanks->at(1));
    EXPECT_TRUE(read->modules[1].grainBanks->at(0).empty());
    EXPECT_EQ(read->modules[0].samples[5], expected.modules[0].samples[5]);
    EXPECT_EQ(read->guide.seed, expected.guide.seed);
    EXPECT_EQ(read->nextModuleId, 4000000000u);
    EXPECT_EQ(read->cables[1].id, 4000000001u);
    // Widening a float to double and narrowing it back returns the same float, so exact equality
    // is right here.
    EXPECT_EQ(read->workshop.scenes[2].values[0].raw, 0.3f);
}

TEST(PluginStateWriter, EmptyPatchIsTheRootWithItsFiveProperties)
{
    PatchSnapshot empty;
    // A guide is written only when it has a title, so route, tip and seed alone produce no node.
    // The -0 in slot 4 equals 0 and leaves that slot empty too.
    empty.guide.route = "route without title";
    empty.guide.tips[0] = "tip";
    empty.guide.seed = 5;
    empty.hostControls[4].value = -0.0f;
    const juce::ValueTree tree = MorvaProcessor::snapshotToValueTree(empty);
    EXPECT_EQ(tree.getNumProperties(), 5);
    EXPECT_EQ(tree.getNumChildren(), 0);
    Bytes o;
    o.node("KELTO_REDIVAD_MORVA_PATCH", 5);
    o.i32("schema", 6);
    o.i32("columns", 84);
    o.i32("rows", 2);
    o.i64("nextModuleId", 1);
    o.i64("nextCableId", 1);
    o.count(0);
    EXPECT_TRUE(toVector(stateBytes(tree)) == o.b);
}

TEST(PluginStateWriter, SeedIsLowerCaseHexWithoutLeadingZeros)
{
    const std::pair<std::uint64_t, const char*> cases[] = {
        { 0, "0" }, { 255, "ff" }, { 4096, "1000" }, { ~0ull, "ffffffffffffffff" }, { 15, "f" }, { 16, "10" }
    };
    for (const auto& [seed, text] : cases)
    {
        PatchSnapshot p;
        // Without a title the guide would be left out and there would be no seed to read.
        p.guide.title = "t";
        p.guide.seed = seed;
        const juce::ValueTree tree = MorvaProcessor::snapshotToValueTree(p);
        EXPECT_EQ(tree.getChildWithName("PATCH_GUIDE").getProperty("seed").toString(), juce::String(text));
    }
}

TEST(PluginStateWriter, ModulePropertiesFollowTheTypeAndItsData)
{
    PatchSnapshot p;
    ModulePlacement seq {};
    seq.id = 1;
    seq.type = ModuleType::matrixSequencer;
    ModulePlacement citadel {};
    citadel.id = 2;
    citadel.type = ModuleType::grainCitadel;
    GrainBankArray banks;
    banks[0] = grainBank(true, 1);
    banks[2] = grainBank(false, 2);
    citadel.grainBanks = std::make_shared<const GrainBankArray>(banks);
    ModulePlacement branch {};
    branch.id = 3;
    branch.type = ModuleType::busBranch;
    branch.samples[2].hash = "abc";
    branch.samples[2].name = "no location";
    p.modules = { seq, citadel, branch };
    const juce::ValueTree tree = MorvaProcessor::snapshotToValueTree(p);

    // No bank means no property at all, not an empty blob, which the stream check refuses.
    EXPECT_FALSE(tree.getChild(0).hasProperty("sequence"));
    const juce::ValueTree c = tree.getChild(1);
    // Indexes 0 to 3 are id, type, xHp and row. The banks follow in index order with the empty
    // bank 1 passed over, and the parameters start after the last bank.
    EXPECT_EQ(c.getPropertyName(4).toString(), "grainBank0");
    EXPECT_EQ(c.getPropertyName(5).toString(), "grainBank2");
    EXPECT_EQ(c.getPropertyName(6).toString(), "p0");
    EXPECT_EQ(c.getNumProperties(), 4 + 2 + 32);
    const juce::MemoryBlock* bank0 = c.getProperty("grainBank0").getBinaryData();
    ASSERT_NE(bank0, nullptr);
    EXPECT_EQ(bank0->getSize(), 29707u * 4u);
    // Words are stored low byte first, so byte 0 is the lowest byte of the first word and byte 3
    // its highest.
    EXPECT_EQ(static_cast<const std::uint8_t*>(bank0->getData())[0], 0x42);
    EXPECT_EQ(static_cast<const std::uint8_t*>(bank0->getData())[3], 0x4B);
    const juce::ValueTree b = tree.getChild(2);
    EXPECT_EQ(b.getNumProperties(), 4);
    // The sample in slot 2 has a hash and a name but no location, and a slot without a location is
    // not written.
    EXPECT_EQ(b.getNumChildren(), 0);

    p.modules[0].sequencer = std::make_shared<const SequencerBank>(makeDefaultSequencerBank());
    const juce::var sequence = MorvaProcessor::snapshotToValueTree(p).getChild(0).getProperty("sequence");
    ASSERT_NE(sequence.getBinaryData(), nullptr);
    EXPECT_EQ(sequence.getBinaryData()->getSize(), 22087u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(sequence.getBinaryData()->getData())[0], 15);
}

TEST(PluginStateWriter, HostControlSlotsAreSkippedOnlyWhenEmpty)
{
    PatchSnapshot p;
    p.hostControls[1].value = -0.0f;
    p.hostControls[2].value = 0.5f;
    p.hostControls[3].reserved = true;
    // NaN is unequal to zero, so the slot counts as used and is written, while -0 compares equal
    // to zero and slot 1 is skipped.
    p.hostControls[4].value = std::numeric_limits<float>::quiet_NaN();
    const juce::ValueTree tree = MorvaProcessor::snapshotToValueTree(p);
    ASSERT_EQ(tree.getNumChildren(), 3);
    EXPECT_EQ(static_cast<int>(tree.getChild(0).getProperty("slot")), 2);
    // A slot that is not bound still writes its module, as 0.
    EXPECT_EQ(static_cast<juce::int64>(tree.getChild(0).getProperty("module")), 0);
    EXPECT_EQ(static_cast<int>(tree.getChild(1).getProperty("slot")), 3);
    EXPECT_EQ(static_cast<int>(tree.getChild(2).getProperty("slot")), 4);
}

} // namespace kelto::morva
