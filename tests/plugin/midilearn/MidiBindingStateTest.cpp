// Learned bindings in the plug-in state tree: written only where they exist, read back whole,
// repaired when stored wrong, and node types a reader does not know (how a reader older than the
// bindings meets them) passed over.
#include "plugin/MorvaProcessor.h"
#include "plugin/PluginStateTree.h"
#include "plugin/StateStreamCheck.h"
#include "plugin/patch/MidiBindings.h"
#include "plugin/patch/PatchModel.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

using namespace kelto::morva;

namespace
{
// Puts bindings into patch snapshots and follows them through the value tree, the byte stream and
// the patch model. Bad data is stopped at two stages: checkStateStream refuses numbers that cannot
// be converted, and installing the snapshot in a PatchModel drops bindings that read well but are
// not valid. Tests of bad values therefore count the bindings after installed, not straight after
// reading.
juce::MemoryBlock bytesOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out(bytes, false);
    tree.writeToStream(out);
    return bytes;
}

PatchSnapshot defaultPatch()
{
    return PatchModel().snapshot();
}

// The snapshot as the patch model installs it.
PatchSnapshot installed(PatchSnapshot s)
{
    // Going through replace is what applies the repairs; the snapshot passed in still holds the
    // bindings as stored.
    PatchModel model;
    model.replace(std::move(s));
    return model.snapshot();
}
} // namespace

TEST(MidiBindingState, BindingsRoundTripThroughTheTree)
{
    PatchSnapshot s = defaultPatch();
    // A binding lists channel, controller, target and scale, with channels counted from zero. The
    // values here and below reach the upper ends: channel 15, controller 119 and rack slot 63.
    s.modules[2].midiBindings = { { 3, 74, 0, MidiLearnScale::logarithmic }, { 0, 1, 2, MidiLearnScale::linear } };
    s.modules[1].midiBindings = { { 15, 119, 0, MidiLearnScale::stepped } };
    s.rackControlMidiBindings = { { 9, 20, 63, MidiLearnScale::linear } };
    const auto read = MorvaProcessor::valueTreeToSnapshot(MorvaProcessor::snapshotToValueTree(s));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->modules[2].midiBindings, s.modules[2].midiBindings);
    EXPECT_EQ(read->modules[1].midiBindings, s.modules[1].midiBindings);
    EXPECT_EQ(read->rackControlMidiBindings, s.rackControlMidiBindings);
    EXPECT_TRUE(read->modules[0].midiBindings.empty());
}

TEST(MidiBindingState, ReaderPassesOverNodeTypesItDoesNotKnow)
{
    const PatchSnapshot s = defaultPatch();
    const juce::ValueTree plain = MorvaProcessor::snapshotToValueTree(s);
    juce::ValueTree later = plain.createCopy();
    juce::ValueTree unknown("LATER_BINDING");
    unknown.setProperty("controller", 7, nullptr);
    // One unknown node goes ahead of all known children and one goes last inside a module, so
    // neither place may disturb the reader. Each is a copy because a tree node can have only one
    // parent.
    later.addChild(unknown.createCopy(), 0, nullptr);
    later.getChildWithName("MODULE").addChild(unknown.createCopy(), -1, nullptr);
    const juce::MemoryBlock bytes = bytesOf(later);
    ASSERT_TRUE(checkStateStream(bytes.getData(), bytes.getSize()));
    const auto read = readPluginState(bytes.getData(), bytes.getSize());
    ASSERT_TRUE(read.has_value());
    // Writing the result out again and comparing bytes shows that nothing else was lost or changed
    // along with the unknown nodes.
    EXPECT_EQ(bytesOf(MorvaProcessor::snapshotToValueTree(*read)), bytesOf(plain));
}

TEST(MidiBindingState, StoredBindingsAreRepairedWhenInstalled)
{
    struct Case
    {
        const char* what;
        MidiLearnBinding binding;
        bool kept;
    };
    const Case cases[] = {
        { "a fine binding", { 0, 74, 0, MidiLearnScale::logarithmic }, true },
        { "channel 17", { 16, 74, 0, MidiLearnScale::linear }, false },
        { "a channel-mode controller", { 0, 120, 0, MidiLearnScale::linear }, false },
        { "a parameter the module lacks", { 0, 74, 40, MidiLearnScale::linear }, false },
        { "an unknown scale", { 0, 74, 0, static_cast<MidiLearnScale>(3) }, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PatchSnapshot s = defaultPatch();
        s.modules[2].midiBindings = { c.binding };
        EXPECT_EQ(installed(s).modules[2].midiBindings.size(), c.kept ? 1u : 0u);
    }

    PatchSnapshot s = defaultPatch();
    s.columns = 240;
    s.rows = 4;
    for (int i = 0; i < 4; ++i)
        for (const ModuleType type : { ModuleType::vco, ModuleType::vcf, ModuleType::lfo })
            s.modules.push_back(test_support::defaultPlacement(s.nextModuleId++, type, 100 + 12 * i, 3));
    s.modules[2].midiBindings = { { 0, 74, 0, MidiLearnScale::linear }, { 1, 75, 0, MidiLearnScale::linear } };
    for (std::uint8_t slot = 0; slot < 65; ++slot)
        s.rackControlMidiBindings.push_back({ 0, static_cast<std::uint8_t>(slot % 100), slot, MidiLearnScale::linear });
    // Counts what is stored: the 65 rack bindings and the two on module 2, then one for each
    // parameter of the other modules. Module 2 is left out of the loop so that its two bindings to
    // the same knob stay as set.
    std::size_t stored = s.rackControlMidiBindings.size() + 2;
    for (ModulePlacement& m : s.modules)
        for (std::uint8_t p = 0; p < moduleSpec(m.type).parameters.size() && &m != &s.modules[2]; ++p, ++stored)
            m.midiBindings.push_back({ 2, 9, p, MidiLearnScale::linear });
    // Two bindings fall away for other reasons, the second on one knob and the one for slot 64. At
    // least 130 are therefore needed for 128 to remain and the limit to be reached.
    ASSERT_GT(stored, midiLearnBindingLimit + 1);
    const PatchSnapshot repaired = installed(s);
    ASSERT_EQ(repaired.modules.size(), s.modules.size());
    EXPECT_EQ(repaired.modules[2].midiBindings, (std::vector<MidiLearnBinding> { { 0, 74, 0, MidiLearnScale::linear } }))
        << "one binding per knob: the first";
    EXPECT_EQ(repaired.rackControlMidiBindings.size(), patchHostControlCount) << "slot 64 does not exist";
    EXPECT_EQ(midiBindingCount(repaired), midiLearnBindingLimit) << "the first 128 stay";
    EXPECT_TRUE(repaired.modules.back().midiBindings.empty());
}

TEST(MidiBindingState, OutOfRangeNumbersAreRefusedOrDropped)
{
    PatchSnapshot s = defaultPatch();
    s.modules[2].midiBindings = { { 0, 74, 0, MidiLearnScale::linear } };
    juce::ValueTree tree = MorvaProcessor::snapshotToValueTree(s);
    // Only a starting value, which the loop replaces with a binding node; the type check below
    // fails if none was found. The handle shares its node with the tree, so setting a property on
    // it changes the tree.
    juce::ValueTree binding = tree.getChild(0);
    for (const auto& child : tree)
        if (child.getChildWithName("MIDI_BINDING").isValid())
            binding = child.getChildWithName("MIDI_BINDING");
    ASSERT_TRUE(binding.hasType("MIDI_BINDING"));

    // Far beyond any integer type, so converting it would be undefined. The stream check has to
    // refuse it before a reader gets that far.
    binding.setProperty("channel", 1.0e300, nullptr);
    juce::MemoryBlock bytes = bytesOf(tree);
    EXPECT_FALSE(checkStateStream(bytes.getData(), bytes.getSize())) << "no undefined conversion";

    // 259 cut to eight bits would be 3, a real channel. The stream itself is readable, so the
    // binding has to be dropped by its range.
    binding.setProperty("channel", 256 + 3, nullptr);
    bytes = bytesOf(tree);
    const auto read = readPluginState(bytes.getData(), bytes.getSize());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(midiBindingCount(installed(*read)), 0u) << "a channel past 255 never wraps onto a real one";
}

TEST(MidiBindingState, NumbersBelowRangeOrUnreadableAreDropped)
{
    PatchSnapshot s = defaultPatch();
    s.modules[2].midiBindings = { { 3, 74, 1, MidiLearnScale::linear } };
    s.rackControlMidiBindings = { { 3, 74, 5, MidiLearnScale::linear } };
    const juce::ValueTree tree = MorvaProcessor::snapshotToValueTree(s);
    const juce::MemoryBlock binaryValue("\x01\x02", 2);
    // Several of these would turn into valid numbers if simply converted: the large negative one
    // is -2^32, whose low 32 bits are zero, 2.5 would become 2 and a flag 1.
    const std::pair<const char*, juce::var> hostileValues[] = {
        { "-1", -1 }, { "a large negative number", juce::int64 { -4294967296 } }, { "-1.0", -1.0 },
        { "text", "three" }, { "a fraction", 2.5 }, { "binary data", binaryValue }, { "a flag", true },
    };
    for (const char* field : { "channel", "controller", "target", "scale" })
        for (const auto& [what, value] : hostileValues)
        {
            SCOPED_TRACE(juce::String(field) + " " + what);
            // A fresh copy for each case, so that one bad field at a time is tested.
            juce::ValueTree hostile = tree.createCopy();
            for (auto child : hostile)
            {
                juce::ValueTree binding = child.hasType("RACK_CONTROL_MIDI_BINDING") ? child : child.getChildWithName("MIDI_BINDING");
                if (binding.isValid())
                    binding.setProperty(std::string_view(field) != "target" ? field
                                        : binding.hasType("MIDI_BINDING")   ? "parameter"
                                                                            : "slot",
                                        value, nullptr);
            }
            const juce::MemoryBlock bytes = bytesOf(hostile);
            const auto read = readPluginState(bytes.getData(), bytes.getSize());
            // A bad binding must not cost the user the patch: the state still reads, and only the
            // bindings go.
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(midiBindingCount(installed(*read)), 0u);
        }
    // The same tree without a bad value keeps both bindings, so the zeros above come from the
    // values and not from the tree.
    const juce::MemoryBlock bytes = bytesOf(tree);
    const auto read = readPluginState(bytes.getData(), bytes.getSize());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(midiBindingCount(installed(*read)), 2u) << "the untouched bindings stay";
}
