// Patches as text: round trips over the examples, a full rack and every node kind, the stable
// layout, and the sentence of every refused hand edit.
#include "StateFixtures.h"

#include "plugin/ExampleFolder.h"
#include "plugin/PatchFile.h"
#include "plugin/PatchText.h"
#include "plugin/PluginStateTree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace kelto::morva;

namespace
{
// Compares a patch's text form with its binary state form, using the state bytes as the measure of
// equality. Snapshots leave through treeOf and patchTextOfTree and return through readText, which
// stops at the first stage that fails and hands back its error. The edit tests start from the text
// of a newly constructed processor and change one spot in it, so they depend on the modules and
// cables that processor starts with. The file tests go through saving and loading on real
// processors instead.
juce::ValueTree treeOf(const PatchSnapshot& snapshot) { return MorvaProcessor::snapshotToValueTree(snapshot); }

// Text → tree → snapshot, as the PATCH menu's load reads it.
PatchFileReading readText(const std::string& text)
{
    const auto reading = treeOfPatchText(text);
    // A failure in the text stage is reported in the same type as one in the tree stage, so
    // callers only have to test snapshot and read error.
    if (!reading.tree)
        return { std::nullopt, juce::String::fromUTF8(reading.error.c_str()) };
    return readPatchTree(*reading.tree);
}

// Binary → text → binary gives the same state bytes; text → binary → text the same text.
void expectRoundTrips(const PatchSnapshot& snapshot, const std::string& label)
{
    const auto bytes = writePluginStateBytes(snapshot);
    // The text is made from a tree read back out of the bytes, not from the snapshot, so a field
    // lost by the binary form shows up here too.
    const auto text = patchTextOfTree(readPluginStateTree(bytes.getData(), bytes.getSize()));
    const auto reading = readText(text);
    // ASSERT leaves only this helper, before the empty snapshot would be dereferenced; the calling
    // test goes on with its next patch.
    ASSERT_TRUE(reading.snapshot) << label << ": " << reading.error;
    EXPECT_EQ(writePluginStateBytes(*reading.snapshot), bytes) << label;
    EXPECT_EQ(patchTextOfTree(treeOf(*reading.snapshot)), text) << label;
}

// 64 modules in a row of every kind, 256 cables from each output to inputs further on.
PatchSnapshot fullRack()
{
    PatchSnapshot p;
    p.rows = 8;
    p.columns = 400;
    std::mt19937 random(7);
    for (std::uint32_t i = 0; i < 64; ++i)
    {
        ModulePlacement m {};
        m.id = i + 1;
        // 29 and 91 share no factor, so the 64 modules get 64 different types: i = 1 gives 29, i =
        // 4 gives 116 % 91 = 25.
        m.type = static_cast<ModuleType>((i * 29) % 91); // no instance-limited stereo effects
        m.row = static_cast<std::int32_t>(i / 8);
        // Eight modules to a row, 40 apart: the last one, i = 63, stands in row 7 at 280, inside
        // the 400 columns.
        m.xHp = static_cast<std::int32_t>((i % 8) * 40);
        if (m.type == ModuleType::matrixSequencer)
            m.sequencer = std::make_shared<const SequencerBank>(makeDefaultSequencerBank());
        const auto parameters = moduleSpec(m.type).parameters;
        for (std::size_t k = 0; k < parameters.size(); ++k)
        {
            const float t = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            // Scales t from the minimum at 0 to the maximum at 1. The text reader refuses a value
            // outside its parameter's range, so a plain random number would not come back.
            m.parameters[k] = parameters[k].minimum + t * (parameters[k].maximum - parameters[k].minimum);
        }
        p.modules.push_back(m);
    }
    // Collects the ports' own index values, which are what a cable stores, not their positions in
    // the list.
    const auto portsOf = [](ModuleType type, std::uint8_t direction) {
        std::vector<std::uint8_t> ports;
        for (const auto& port : moduleSpec(type).ports)
            if (port.direction == direction)
                ports.push_back(port.index);
        return ports;
    };
    // Counts finished cables, not attempts: a pair without an output or an input is skipped and c
    // moves on to the next pair.
    for (std::uint32_t c = 0; p.cables.size() < 256; ++c)
    {
        const auto& source = p.modules[c % 63];
        // Targets cycle through modules[1], [8], [15] up to [57]; c = 10 joins modules[10] to
        // modules[8]. A module is never joined to itself: that would need 6c to leave 62 when
        // divided by 63, but 6c and 63 are multiples of 3 and 62 is not.
        const auto& target = p.modules[1 + (c * 7) % 63];
        const auto outputs = portsOf(source.type, portDirectionOutput);
        const auto inputs = portsOf(target.type, portDirectionInput);
        if (outputs.empty() || inputs.empty())
            continue;
        // The id comes from the list's size, so ids run from 1 to 256 without gaps even when pairs
        // were skipped.
        p.cables.push_back({ static_cast<std::uint32_t>(p.cables.size() + 1), source.id, outputs[c % outputs.size()], target.id,
                             inputs[c % inputs.size()], static_cast<std::uint8_t>(c % 6) });
    }
    // Both counters stand one past the highest id in use, 64 modules and 256 cables.
    p.nextModuleId = 65;
    p.nextCableId = 257;
    return p;
}

std::string defaultText()
{
    MorvaProcessor processor;
    return patchTextOfTree(treeOf(processor.model.snapshot()));
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match is edited. If there is none, the test is marked as failed and the text
    // returned unchanged, because ASSERT cannot be used in a function that returns a value.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}
} // namespace

TEST(PatchText, EveryExampleRoundTripsToTheSameBytesAndText)
{
    const auto files = installedExamplesFolder().findChildFiles(juce::File::findFiles, false, "*.kmmpatch");
    // The exact count keeps an empty or wrong folder from passing with nothing checked; it has to
    // change when an example is added or removed.
    ASSERT_EQ(files.size(), 18);
    for (const auto& file : files)
    {
        const auto reading = readPatchFile(file);
        ASSERT_TRUE(reading.snapshot) << file.getFileName();
        expectRoundTrips(*reading.snapshot, file.getFileName().toStdString());
    }
}

TEST(PatchText, AFullRackAndEveryNodeKindRoundTrip)
{
    expectRoundTrips(fullRack(), "64 modules, 256 cables");
    // As a rack holds it: the model brings parameters into their ranges.
    MorvaProcessor processor;
    processor.applyPatchSnapshot(state_test::everyNodeKindPatch(), GraphUpdateKind::fullReplacement, false);
    expectRoundTrips(processor.model.snapshot(), "every node kind");
}

TEST(PatchText, NamesParametersAndPortsAndPutsOneModuleToABlock)
{
    const auto text = defaultText();
    // rfind from position 0 can only match at the very start, so this fixes the order of the first
    // two fields and the indent as well as their values.
    EXPECT_EQ(text.rfind("{\n  \"format\": \"Kelto Redivad Morva patch\",\n  \"version\": 1,\n", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("\"type\": \"vcf\""), std::string::npos);
    EXPECT_NE(text.find("\"cutoff\": "), std::string::npos);
    EXPECT_NE(text.find("{ \"id\": 1, \"from\": { \"module\": 1, \"port\": \"pitch\" }, \"to\": { \"module\": 2, \"port\": \"pitch\" }, \"colour\": 3 }"), std::string::npos) << "a cable to a line";
    EXPECT_NE(text.find("    {\n      \"id\": 1,\n      \"type\": \"midi-cv\",\n"), std::string::npos) << "a module to a block";
    EXPECT_NE(text.find("\"port\": \"pitch\""), std::string::npos);
    EXPECT_EQ(text.find("\"p0\""), std::string::npos) << "parameters by name, not number";
    // 0.15f widened to double is 0.15000000596..., which is what a float printed with a double's
    // digits would show.
    EXPECT_EQ(text.find("0.15000000596"), std::string::npos) << "floats by their shortest digits";
}

TEST(PatchText, AFloatReadsBackAsTheSameFloatThroughItsShortestDigits)
{
    std::mt19937 random(3);
    PatchSnapshot p;
    ModulePlacement m {};
    m.id = 1;
    m.type = ModuleType::vcf;
    p.modules.push_back(m);
    const auto& parameters = moduleSpec(m.type).parameters;
    for (int round = 0; round < 2000; ++round)
    {
        for (std::size_t k = 0; k < parameters.size(); ++k)
            p.modules[0].parameters[k] = std::uniform_real_distribution<float>(parameters[k].minimum, parameters[k].maximum)(random);
        const auto reading = readText(patchTextOfTree(treeOf(p)));
        ASSERT_TRUE(reading.snapshot) << reading.error;
        // Compares without a tolerance, since the text has to return the very float that was
        // written.
        ASSERT_EQ(reading.snapshot->modules[0].parameters, p.modules[0].parameters) << round;
    }
}

TEST(PatchText, AHostileEditIsRefusedWithItsLineAndField)
{
    const auto text = defaultText();
    const auto lineOf = [&](const std::string& needle) {
        const auto at = text.find(needle);
        return std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    struct Case
    {
        std::string edited;
        std::string error;
    };
    const Case cases[] = {
        { replaced(text, "\"type\": \"vcf\"", "\"type\": \"vcff\""),
          "Line " + lineOf("\"type\": \"vcf\"") + ": modules[2].type \"vcff\" is not a module type of this build." },
        { replaced(text, "\"cutoff\": ", "\"cutof\": "),
          "Line " + lineOf("\"cutoff\": ") + ": modules[2].parameters: CASCADE VCF has no parameter \"cutof\"." },
        { replaced(text, "\"port\": \"pitch\" }", "\"port\": \"pitchh\" }"),
          "Line " + lineOf("\"port\": \"pitch\" }") + ": cables[0].from.port: MIDI POLY CV has no output \"pitchh\"." },
        { replaced(text, "\"format\": \"Kelto Redivad Morva patch\",", "\"format\": \"Kelto Redivad Morva patch\""),
          "Line 3 is not valid JSON: syntax error while parsing object - unexpected string literal; expected '}'." },
        { "[1, 2]", "This is not a Kelto Redivad Morva patch text." },
        { "", "Line 1 is not valid JSON: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal." },
    };
    for (const auto& c : cases)
    {
        const auto reading = readText(c.edited);
        EXPECT_FALSE(reading.snapshot);
        EXPECT_EQ(reading.error.toStdString(), c.error);
    }

    // The old value moves to a key named unused, which keeps the JSON valid with a single cutoff.
    // The range error must be the one reported, not the unknown name after it.
    const auto outOfRange = readText(replaced(text, "\"cutoff\": ", "\"cutoff\": 1e9, \"unused\": "));
    EXPECT_TRUE(outOfRange.error.contains("modules[2].parameters.cutoff is 1e+09, outside CASCADE VCF CUTOFF's range"))
        << outOfRange.error;
    // The digits go in front of the old id, so a cable to module 2 now points to 9992; the
    // expected text matches the start of that number.
    const auto dangling = readText(replaced(text, "\"to\": { \"module\": ", "\"to\": { \"module\": 999"));
    EXPECT_TRUE(dangling.error.contains("cables[0].to.module 999"));
}

TEST(PatchText, AHundredMegabyteStringIsRefusedNamingItsLineAndField)
{
    PatchSnapshot titled;
    titled.guide.title = "Short";
    // The needle leaves out the closing quote, so the one already in the text ends the new string
    // of 104,857,600 characters.
    auto text = replaced(patchTextOfTree(treeOf(titled)), "\"title\": \"Short", "\"title\": \"" + std::string(100u << 20, 'x'));
    const auto reading = readText(text);
    EXPECT_FALSE(reading.snapshot);
    EXPECT_EQ(reading.error.toStdString().rfind("Line ", 0), 0u) << reading.error;
    EXPECT_TRUE(reading.error.contains(": the text of guide.title is longer than any patch needs")) << reading.error;
}

TEST(PatchText, TheLoadFlowReadsATextFileAndKeepsTheRackWhenItIsRefused)
{
    juce::TemporaryFile good(".json"), bad(".json");
    MorvaProcessor source;
    ASSERT_EQ(savePatchText(source, good.getFile()), juce::String());
    EXPECT_TRUE(looksLikePatchText(good.getFile()));

    MorvaProcessor target;
    target.applyPatchSnapshot(fullRack(), GraphUpdateKind::fullReplacement, false);
    // Taken from the model after the rack was applied, so any change the model made to the values
    // is already in the reference.
    const auto before = writePluginStateBytes(target.model.snapshot());
    // Format and version are right, so the refusal comes from the type of modules and not from the
    // header.
    ASSERT_TRUE(bad.getFile().replaceWithText("{ \"format\": \"Kelto Redivad Morva patch\", \"version\": 1, \"modules\": 3 }"));
    EXPECT_EQ(loadPatchFile(target, bad.getFile()), "Line 1: modules must be a list in brackets.");
    EXPECT_EQ(writePluginStateBytes(target.model.snapshot()), before) << "a refused file changes nothing";

    EXPECT_EQ(loadPatchFile(target, good.getFile()), juce::String());
    // The target still held the full rack, so equal bytes also show that loading replaces the
    // patch and leaves none of it behind.
    EXPECT_EQ(writePluginStateBytes(target.model.snapshot()), writePluginStateBytes(source.model.snapshot()));
}

TEST(PatchText, TheExampleInTheFormatsDocumentReads)
{
    const char* root = std::getenv("MORVA_SOURCE_DIR");
    if (root == nullptr)
        GTEST_SKIP() << "MORVA_SOURCE_DIR names the source tree when ctest runs this test";
    const auto document = juce::File(root).getChildFile("docs/formats.md").loadFileAsString().toStdString();
    const auto start = document.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    const auto end = document.find("```", start + 8);
    ASSERT_NE(end, std::string::npos);
    // The opening fence with its line break is 8 characters long: found at 100 with the closing
    // fence at 150, the text starts at 108 and is 42 long. Only the first JSON block in the
    // document is read.
    const auto reading = readText(document.substr(start + 8, end - start - 8));
    ASSERT_TRUE(reading.snapshot) << reading.error;
    EXPECT_EQ(reading.snapshot->modules.size(), 2u);
    EXPECT_EQ(reading.snapshot->cables.size(), 1u);
}
