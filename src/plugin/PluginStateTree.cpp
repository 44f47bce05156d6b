// The plug-in state tree, schema 6, in both directions. Writing stores every value as the snapshot
// holds it, with fixed var types (they are part of the stored bytes); reading is lenient, takes a
// default for every absent property and refuses a tree only for a wrong root or a malformed grain bank.
#include "plugin/PluginStateTree.h"

#include "dsp/ClampLanes.h"
#include "engines/GrainCitadelPool.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/StateReading.h"
#include "plugin/StateStreamCheck.h"
#include "plugin/WorkshopStateTree.h"
#include "plugin/patch/PatchModel.h"
#include "plugin/patch/SequencerBlob.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <span>

namespace kelto::morva
{

namespace
{
namespace sr = state_reading;

// The guide and sample limits act on reading only; the writer stores these texts at whatever
// length the snapshot holds.
constexpr int guideTitleLimit = 128;
constexpr int guideTextLimit = 512;
constexpr std::size_t sampleLocationLimit = 4096; // bytes
constexpr std::size_t sampleNameLimit = 512;      // bytes

// At most limit bytes of UTF-8 text, never ending inside a character.
std::string cutUtf8(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx), the
    // cut would split a character, so end steps back to that character's lead byte. With limit 512
    // and a three-byte character at 511 to 513, end moves from 512 to 511 and the whole character
    // goes.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0u) == 0x80u)
        --end;
    text.resize(end);
    return text;
}

// juce::String's plain const char* constructor expects ASCII, so stored text has to come through
// here to keep accented characters intact.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// A var has no unsigned type, and as an int an id above 2147483647 would turn negative. An int64
// holds the full range up to 4294967295.
juce::int64 widened(std::uint32_t value)
{
    return static_cast<juce::int64>(value);
}

// Lower-case hex without leading zeros, which readGuide parses back. Digits fill the buffer from
// its end, and text[16] stays zero as the terminator. Seed 31 writes "f" at index 15, then "1" at
// 14, giving "1f"; seed 0 gives "0", because a digit is written before the end is tested.
juce::String seedText(std::uint64_t seed)
{
    static constexpr char digits[] = "0123456789abcdef";
    char text[17] {};
    std::size_t first = 16;
    for (;;)
    {
        text[--first] = digits[seed & 0xfu];
        // Taken before the shift: a seed of 15 or less has just had its last digit written.
        const bool last = seed <= 15;
        seed >>= 4;
        if (last)
            break;
    }
    return juce::String(text + first);
}

// snapshotToValueTree writes no node for such a binding. Type and parameter are not looked at, so
// a slot that differs from the default only in those loses them on saving.
bool emptyHostControl(const HostControlBinding& b)
{
    return !b.reserved && b.module == 0 && b.value == 0.0f;
}

// Words are stored low byte first whatever the machine's own byte order: 0x11223344 becomes 44 33
// 22 11. readGrainBanks relies on exactly this layout. The block starts uninitialised because the
// loop fills every byte.
juce::MemoryBlock grainBankBlock(const std::vector<std::uint32_t>& words)
{
    juce::MemoryBlock block(words.size() * 4, false);
    auto* bytes = static_cast<std::uint8_t*>(block.getData());
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        bytes[4 * i] = static_cast<std::uint8_t>(words[i]);
        bytes[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        bytes[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 16);
        bytes[4 * i + 3] = static_cast<std::uint8_t>(words[i] >> 24);
    }
    return block;
}

// Writer and reader share these names, and they are part of saved states: after a rename, the
// bindings in existing states would be passed over in silence.
constexpr const char* moduleMidiBindingType = "MIDI_BINDING";
constexpr const char* rackControlMidiBindingType = "RACK_CONTROL_MIDI_BINDING";

// One learned binding; targetName is "parameter" for a module's, "slot" for a Rack Control's.
juce::ValueTree midiBindingNode(const char* type, const char* targetName, const MidiLearnBinding& b)
{
    juce::ValueTree node(type);
    node.setProperty("channel", static_cast<int>(b.channel), nullptr);
    node.setProperty("controller", static_cast<int>(b.controller), nullptr);
    node.setProperty(targetName, static_cast<int>(b.target), nullptr);
    node.setProperty("scale", static_cast<int>(b.scale), nullptr);
    return node;
}

// A number outside 0..255, or one that does not read as a whole number, becomes 255, out of range
// for every field, so the patch's repair drops the binding rather than taking a real one for it.
MidiLearnBinding readMidiBinding(const juce::ValueTree& node, const char* targetName)
{
    const auto byte = [&](const char* name) {
        const std::optional<juce::int64> n = sr::readWholeNumber(node, name);
        return static_cast<std::uint8_t>(n && *n >= 0 && *n <= 255 ? *n : 255);
    };
    return MidiLearnBinding { byte("channel"), byte("controller"), byte(targetName), static_cast<MidiLearnScale>(byte("scale")) };
}

// Plain values become properties; samples and learned bindings become children. A tree's stream
// keeps properties in the order they were first set, so moving a setProperty line changes the
// saved bytes, though not what readModule gets from them.
juce::ValueTree moduleNode(const ModulePlacement& m)
{
    juce::ValueTree node("MODULE");
    node.setProperty("id", widened(m.id), nullptr);
    node.setProperty("type", static_cast<int>(m.type), nullptr);
    node.setProperty("xHp", static_cast<int>(m.xHp), nullptr);
    node.setProperty("row", static_cast<int>(m.row), nullptr);
    // An empty bank gets no property, and readGrainBanks takes a missing property as an empty
    // bank.
    if (m.type == ModuleType::grainCitadel && m.grainBanks != nullptr)
        for (std::size_t k = 0; k < m.grainBanks->size(); ++k)
            if (!(*m.grainBanks)[k].empty())
                node.setProperty(sr::indexedName("grainBank", static_cast<int>(k)), grainBankBlock((*m.grainBanks)[k]), nullptr);
    // The smaller count keeps the index inside both the catalog's list and the placement's
    // storage. A type with 12 catalog parameters stores indices 0 to 11 and nothing beyond.
    // Widening a float to double is exact, so the value survives the way back.
    const std::size_t count = std::min(moduleSpec(m.type).parameters.size(), m.parameters.size());
    for (std::size_t i = 0; i < count; ++i)
        node.setProperty(sr::indexedName("p", static_cast<int>(i)), static_cast<double>(m.parameters[i]), nullptr);
    if (m.type == ModuleType::matrixSequencer && m.sequencer != nullptr)
        node.setProperty("sequence", encodeSequencer(*m.sequencer), nullptr);
    for (std::size_t slot = 0; slot < m.samples.size(); ++slot)
    {
        const SampleAssetReference& r = m.samples[slot];
        // An empty location marks an unused slot. Skipping it does not shift the others, since
        // each node carries its own slot number.
        if (r.location.empty())
            continue;
        juce::ValueTree sample("SAMPLE_ASSET");
        sample.setProperty("slot", static_cast<int>(slot), nullptr);
        sample.setProperty("storage", static_cast<int>(r.storage), nullptr);
        sample.setProperty("location", utf8(r.location), nullptr);
        sample.setProperty("hash", utf8(r.hash), nullptr);
        sample.setProperty("name", utf8(r.name), nullptr);
        sample.setProperty("frames", static_cast<juce::int64>(r.frames), nullptr);
        sample.setProperty("sampleRate", static_cast<int>(r.sampleRate), nullptr);
        sample.setProperty("channels", static_cast<int>(r.channels), nullptr);
        node.addChild(sample, -1, nullptr);
    }
    for (const MidiLearnBinding& b : m.midiBindings)
        node.addChild(midiBindingNode(moduleMidiBindingType, "parameter", b), -1, nullptr);
    return node;
}

void readGuide(const juce::ValueTree& node, PatchGuide& guide)
{
    guide.title = sr::readText(node, "title", guideTitleLimit);
    guide.route = sr::readText(node, "route", guideTextLimit);
    for (std::size_t i = 0; i < guide.tips.size(); ++i)
        guide.tips[i] = sr::readText(node, sr::indexedName("tip", static_cast<int>(i)), guideTextLimit);
    // getHexValue64 returns a signed number, and the cast brings back seeds with the top bit set:
    // "ffffffffffffffff" parses as -1 and becomes 18446744073709551615 again.
    guide.seed = node.hasProperty("seed") ? static_cast<std::uint64_t>(node.getProperty("seed").toString().getHexValue64()) : 0;
    guide.inspired = sr::readBool(node, "inspired", false);
    guide.selfPlaying = sr::readBool(node, "selfPlaying", false);
}

// A location of exactly 4096 bytes is kept, a longer one comes back empty. An over-long name is
// merely cut, since it does not decide which file is meant.
SampleAssetReference readSample(const juce::ValueTree& node)
{
    SampleAssetReference r;
    r.storage = static_cast<SampleStorage>(static_cast<std::uint8_t>(sr::readInt(node, "storage", 0)));
    r.location = sr::readText(node, "location", -1);
    r.hash = sr::readText(node, "hash", -1);
    r.name = cutUtf8(sr::readText(node, "name", -1), sampleNameLimit);
    // Negative numbers become 0 before the unsigned cast; otherwise -1 frames would turn into
    // 18446744073709551615.
    r.frames = static_cast<std::uint64_t>(std::max<juce::int64>(sr::readInt64(node, "frames", 0), 0));
    r.sampleRate = static_cast<std::uint32_t>(std::max(sr::readInt(node, "sampleRate", 0), 0));
    r.channels = static_cast<std::uint8_t>(std::max(sr::readInt(node, "channels", 0), 0));
    // A path that is too long is refused rather than cut into another path.
    if (r.location.size() > sampleLocationLimit)
        r.location.clear();
    return r;
}

// Reads the four grain banks of a GRAIN CITADEL node; false refuses the whole tree.
bool readGrainBanks(const juce::ValueTree& node, ModulePlacement& m)
{
    // The banks gather in a local array, so m stays untouched until every one of them has passed.
    GrainBankArray banks;
    bool any = false;
    for (std::size_t k = 0; k < banks.size(); ++k)
    {
        const juce::Identifier name = sr::indexedName("grainBank", static_cast<int>(k));
        // A missing or void bank is not an error; it stays empty.
        if (!node.hasProperty(name) || node.getProperty(name).isVoid())
            continue;
        const juce::MemoryBlock* block = node.getProperty(name).getBinaryData();
        // getBinaryData gives null for a value of another type, so text in this place refuses the
        // tree. The size is checked before the resize below, which bounds a bank at 131072 / 4 =
        // 32768 words, and a length such as 6 bytes is refused because it is no whole number of
        // words.
        if (block == nullptr || block->getSize() > grainBankByteLimit || block->getSize() % 4 != 0)
            return false;
        const auto* bytes = static_cast<const std::uint8_t*>(block->getData());
        std::vector<std::uint32_t>& words = banks[k];
        words.resize(block->getSize() / 4);
        // The reverse of grainBankBlock. Each byte is widened to 32 bits before its shift, since a
        // plain byte promotes to signed int and one of 128 or more shifted by 24 would not fit.
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint32_t>(bytes[4 * i]) | (static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8)
                     | (static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16) | (static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24);
        if (!validGrainCitadelBank(std::span<const std::uint32_t>(words)))
            return false;
        any = any || !words.empty();
    }
    // The banks become shared and immutable only when at least one holds words; otherwise the
    // pointer stays as it was, and moduleNode tests it for null.
    if (any)
        m.grainBanks = std::make_shared<const GrainBankArray>(std::move(banks));
    return true;
}

// Reads one MODULE node into snapshot.modules; false refuses the whole tree.
bool readModule(const juce::ValueTree& node, PatchSnapshot& snapshot)
{
    const int type = sr::readInt(node, "type", -1);
    // An unknown type skips this module alone: returning true lets the rest of the patch load. The
    // range test has to come before the cast and the moduleSpec lookup.
    if (type < 0 || type >= static_cast<int>(moduleTypeCount))
        return true;
    ModulePlacement m {};
    m.id = sr::readU32(node, "id", 0);
    m.type = static_cast<ModuleType>(type);
    m.xHp = sr::readInt(node, "xHp", 0);
    m.row = sr::readInt(node, "row", 0);
    // A parameter absent from the node takes its catalog default, so a state saved with fewer
    // parameters for this type still loads.
    const auto parameters = moduleSpec(m.type).parameters;
    const std::size_t count = std::min(parameters.size(), m.parameters.size());
    for (std::size_t i = 0; i < count; ++i)
        m.parameters[i] = static_cast<float>(
            sr::readDouble(node, sr::indexedName("p", static_cast<int>(i)), static_cast<double>(parameters[i].defaultValue)));
    // A missing or undecodable sequence leaves the pointer unset and keeps the module, unlike a
    // malformed grain bank, which refuses the tree.
    if (m.type == ModuleType::matrixSequencer)
        if (auto bank = decodeSequencer(node.getProperty("sequence")))
            m.sequencer = std::make_shared<const SequencerBank>(*bank);
    // Building an Identifier looks its name up in JUCE's string pool; static objects do that once
    // instead of for each module.
    static const juce::Identifier sampleType("SAMPLE_ASSET"), midiType(moduleMidiBindingType);
    for (const juce::ValueTree& child : node)
    {
        if (child.hasType(midiType))
            m.midiBindings.push_back(readMidiBinding(child, "parameter"));
        if (!child.hasType(sampleType))
            continue;
        const int slot = sr::readInt(child, "slot", -1);
        if (slot < 0 || slot >= static_cast<int>(moduleSampleSlots))
            continue;
        // When two nodes name the same slot, the later one wins. Host controls do the opposite and
        // keep the first.
        m.samples[static_cast<std::size_t>(slot)] = normaliseSampleAssetReference(readSample(child));
    }
    // This runs before the id test below, so a malformed bank refuses the tree even in a module
    // that would be dropped for its id.
    if (m.type == ModuleType::grainCitadel && !readGrainBanks(node, m))
        return false;
    // Id 0 stands for no module, and it is also what a missing id reads as. Duplicate ids are not
    // looked for here.
    if (m.id != 0)
        snapshot.modules.push_back(std::move(m));
    return true;
}

// The first node for a slot wins. The slot is marked as read before its fields are examined, so a
// first node with bad fields still shuts out a later one. Bad fields clear the module but leave
// the slot's reservation standing.
void readHostControl(const juce::ValueTree& node, PatchSnapshot& snapshot, std::bitset<patchHostControlCount>& read)
{
    const int slot = sr::readInt(node, "slot", -1);
    if (slot < 0 || slot >= static_cast<int>(patchHostControlCount) || read[static_cast<std::size_t>(slot)])
        return;
    read.set(static_cast<std::size_t>(slot));
    HostControlBinding& b = snapshot.hostControls[static_cast<std::size_t>(slot)];
    b.module = sr::readU32(node, "module", 0);
    const int type = sr::readInt(node, "type", -1);
    if (type >= 0 && type < static_cast<int>(moduleTypeCount))
        b.type = static_cast<ModuleType>(type);
    else
        b.module = 0;
    // Clamped before narrowing: 256 becomes 255, where a bare cast would wrap it to 0 and point at
    // the first parameter.
    b.parameter = static_cast<std::uint8_t>(std::clamp(sr::readInt(node, "parameter", 255), 0, 255));
    // The stored module number is read again because b.module may just have been cleared. A node
    // with module 7, an unknown type and reserved false ends up with module 0 but reserved true,
    // so the slot is not taken for a free one.
    b.reserved = sr::readBool(node, "reserved", true) || sr::readInt64(node, "module", 0) != 0;
    // A binding without a stored value is unbound rather than left driving its parameter with an
    // invented 0.
    if (!node.hasProperty("value"))
        b.module = 0;
    const float value = static_cast<float>(sr::readDouble(node, "value", 0.0));
    // Tested after narrowing to float, so a double beyond float's range, such as 1e300, is caught
    // along with NaN and infinity.
    if (!std::isfinite(value))
    {
        b.value = 0.0f;
        b.module = 0;
    }
    else
    {
        b.value = fast::clampLanes(value, 0.0f, 1.0f);
    }
}

// Absent fields read as 0, and the caller drops a cable whose id is 0. Whether source and target
// name existing modules is not checked here, as a cable may stand before its modules in the tree.
CablePlacement readCable(const juce::ValueTree& node)
{
    CablePlacement c;
    c.id = sr::readU32(node, "id", 0);
    c.source = sr::readU32(node, "source", 0);
    c.sourcePort = static_cast<std::uint8_t>(sr::readInt(node, "sourcePort", 0));
    c.target = sr::readU32(node, "target", 0);
    c.targetPort = static_cast<std::uint8_t>(sr::readInt(node, "targetPort", 0));
    c.colour = static_cast<std::uint8_t>(sr::readInt(node, "colour", 0));
    return c;
}
} // namespace

juce::MemoryBlock encodeSequencer(const SequencerBank& bank)
{
    const std::vector<std::uint8_t> bytes = encodeSequencerBytes(bank);
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.write(bytes.data(), bytes.size());
    // The stream grows the block beyond what was written and trims it on flush. It is still alive
    // when block is returned, so without this call the result could carry extra bytes, and
    // decoding refuses a wrong size.
    out.flush();
    return block;
}

std::optional<SequencerBank> decodeSequencer(const juce::var& value)
{
    // An absent property arrives as a void var and gives null here, so readModule need not test
    // for it first.
    const juce::MemoryBlock* block = value.getBinaryData();
    if (block == nullptr || block->getSize() == 0)
        return std::nullopt;
    return decodeSequencerBytes(
        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(block->getData()), block->getSize()));
}

// The order in which children are added is part of the saved bytes. The reader goes by each
// child's type and takes them in any order, but modules, bindings and cables keep their relative
// order within their own lists.
juce::ValueTree MorvaProcessor::snapshotToValueTree(const PatchSnapshot& snapshot)
{
    juce::ValueTree root(pluginStateRootType);
    root.setProperty("schema", pluginStateSchema, nullptr);
    root.setProperty("columns", static_cast<int>(snapshot.columns), nullptr);
    root.setProperty("rows", static_cast<int>(snapshot.rows), nullptr);
    root.setProperty("nextModuleId", widened(snapshot.nextModuleId), nullptr);
    root.setProperty("nextCableId", widened(snapshot.nextCableId), nullptr);

    const PatchGuide& guide = snapshot.guide;
    // The title decides for the whole guide: with an empty one, the route, tips and seed are not
    // stored either.
    if (!guide.title.empty())
    {
        juce::ValueTree node("PATCH_GUIDE");
        node.setProperty("title", utf8(guide.title), nullptr);
        node.setProperty("route", utf8(guide.route), nullptr);
        node.setProperty("inspired", guide.inspired, nullptr);
        node.setProperty("selfPlaying", guide.selfPlaying, nullptr);
        node.setProperty("seed", seedText(guide.seed), nullptr);
        for (std::size_t i = 0; i < guide.tips.size(); ++i)
            node.setProperty(sr::indexedName("tip", static_cast<int>(i)), utf8(guide.tips[i]), nullptr);
        root.addChild(node, -1, nullptr);
    }

    writeWorkshop(root, snapshot.workshop);

    for (const ModulePlacement& m : snapshot.modules)
        root.addChild(moduleNode(m), -1, nullptr);

    // Empty slots are left out, so each node has to carry its slot number.
    for (std::size_t s = 0; s < snapshot.hostControls.size(); ++s)
    {
        const HostControlBinding& b = snapshot.hostControls[s];
        if (emptyHostControl(b))
            continue;
        juce::ValueTree node("HOST_CONTROL");
        node.setProperty("slot", static_cast<int>(s), nullptr);
        node.setProperty("module", widened(b.module), nullptr);
        node.setProperty("type", static_cast<int>(b.type), nullptr);
        node.setProperty("parameter", static_cast<int>(b.parameter), nullptr);
        node.setProperty("reserved", b.reserved, nullptr);
        node.setProperty("value", static_cast<double>(b.value), nullptr);
        root.addChild(node, -1, nullptr);
    }

    for (const MidiLearnBinding& b : snapshot.rackControlMidiBindings)
        root.addChild(midiBindingNode(rackControlMidiBindingType, "slot", b), -1, nullptr);

    for (const CablePlacement& c : snapshot.cables)
    {
        juce::ValueTree node("CABLE");
        node.setProperty("id", widened(c.id), nullptr);
        node.setProperty("source", widened(c.source), nullptr);
        node.setProperty("sourcePort", static_cast<int>(c.sourcePort), nullptr);
        node.setProperty("target", widened(c.target), nullptr);
        node.setProperty("targetPort", static_cast<int>(c.targetPort), nullptr);
        node.setProperty("colour", static_cast<int>(c.colour), nullptr);
        root.addChild(node, -1, nullptr);
    }
    return root;
}

// Turns the tree into a snapshot without checking the parts against each other; for example, the
// two next-id counters are taken as stored and not compared with the ids in use.
std::optional<PatchSnapshot> MorvaProcessor::valueTreeToSnapshot(const juce::ValueTree& tree)
{
    if (!tree.isValid() || tree.getType().toString() != juce::String(pluginStateRootType))
        return std::nullopt;

    PatchSnapshot snapshot;
    snapshot.columns = sr::readInt(tree, "columns", 84);
    snapshot.rows = sr::readInt(tree, "rows", 2);
    // Counting starts at 1 because 0 means no module or no cable.
    snapshot.nextModuleId = sr::readU32(tree, "nextModuleId", 1);
    snapshot.nextCableId = sr::readU32(tree, "nextCableId", 1);
    // Host control nodes count only from the current schema on. In a tree with a lower or missing
    // schema they are ignored and the slots keep their defaults, while a higher schema is read
    // like the current one.
    const bool readHostControls = sr::readInt(tree, "schema", 0) >= pluginStateSchema;

    static const juce::Identifier workshopType("WORKSHOP"), guideType("PATCH_GUIDE"), moduleType("MODULE"),
        hostControlType("HOST_CONTROL"), cableType("CABLE"), rackMidiType(rackControlMidiBindingType);
    // Lives for the whole loop, so that readHostControl can recognise a repeated slot.
    std::bitset<patchHostControlCount> hostControlRead;
    for (const juce::ValueTree& child : tree)
    {
        if (child.hasType(workshopType))
            readWorkshop(child, snapshot.workshop);
        else if (child.hasType(guideType))
            readGuide(child, snapshot.guide);
        else if (child.hasType(moduleType))
        {
            if (!readModule(child, snapshot))
                return std::nullopt;
        }
        else if (child.hasType(hostControlType))
        {
            if (readHostControls)
                readHostControl(child, snapshot, hostControlRead);
        }
        else if (child.hasType(rackMidiType))
            snapshot.rackControlMidiBindings.push_back(readMidiBinding(child, "slot"));
        else if (child.hasType(cableType))
        {
            CablePlacement cable = readCable(child);
            if (cable.id != 0)
                snapshot.cables.push_back(cable);
        }
    }
    return snapshot;
}

juce::MemoryBlock writePluginStateBytes(const PatchSnapshot& snapshot)
{
    juce::MemoryBlock bytes;
    {
        // The inner scope ends the stream before bytes is returned; its destructor trims the block
        // to the length really written.
        juce::MemoryOutputStream out(bytes, false);
        MorvaProcessor::snapshotToValueTree(snapshot).writeToStream(out);
    }
    return bytes;
}

juce::ValueTree readPluginStateTree(const void* data, std::size_t size) noexcept
{
    // The function is noexcept, so an exception that escaped, such as a failed allocation, would
    // end the process.
    try
    {
        if (!checkStateStream(data, size))
            return {};
        // The stream reads the caller's memory without copying it, so data has to stay valid until
        // the tree is built.
        juce::MemoryInputStream in(data, size, false);
        return juce::ValueTree::readFromStream(in);
    }
    catch (...)
    {
        return {};
    }
}

std::optional<PatchSnapshot> readPluginState(const void* data, std::size_t size) noexcept
{
    try
    {
        const juce::ValueTree tree = readPluginStateTree(data, size);
        // Refused bytes arrive as an invalid tree, which valueTreeToSnapshot answers with nullopt,
        // so no test is needed in between. That call allocates too, which is why this function has
        // its own try block.
        return MorvaProcessor::valueTreeToSnapshot(tree);
    }
    catch (...)
    {
        return std::nullopt;
    }
}

} // namespace kelto::morva
